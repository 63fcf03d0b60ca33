// A theme's pictures in the order they were taken or by their file names in natural order:
// the keys, stability, the project's mark and the moves a view follows.

#include "meta/pictureorder.h"
#include "metafixture.h"
#include "model/project.h"
#include "model/treemodel.h"
#include "testfiles.h"
#include "text/naturalcompare.h"

#include <QAbstractItemModelTester>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <memory>
#include <numeric>
#include <utime.h>

using namespace fotolist;
using namespace metafixture;

namespace {

// Both tags refine the original date: one holds the fraction of its second, the other its distance
// from UTC.
constexpr quint16 SubSecTimeOriginal = 0x9291;
constexpr quint16 OffsetTimeOriginal = 0x9011;

// "name|EXIF date|sub-seconds|offset|file time": the EXIF fields may be empty, the file time
// is days since 2000-01-01 (empty: the file is not there at all).
struct Photo {
    QString name;
    QByteArray date;
    QByteArray subSec;
    QByteArray offset;
    QString fileDays;
};

// Empty fields survive the split, and value() gives an empty string for a field past the end, so a
// short row is no error. "b||||7305" yields a name, three empty EXIF fields and a file time.
Photo parse(const QString &row)
{
    const QStringList f = row.split(QLatin1Char('|'));
    return {f.value(0), f.value(1).toLatin1(), f.value(2).toLatin1(), f.value(3).toLatin1(),
            f.value(4)};
}

// Reads the theme's present order back for comparison, folders cut away. The children must all be
// picture nodes, since the result of picObject() is used unchecked.
QStringList namesIn(const KpNode *theme)
{
    QStringList names;
    for (const KpNode *node : theme->children())
        names.append(QFileInfo(picObject(node)->Path()).fileName());
    return names;
}

// A project with one theme holding the files, in the order given.
KpNode *themeOf(Project &project, const QStringList &files)
{
    // AddPicNode() is not told a theme, so the new theme node is made the project's current one
    // before the pictures are added.
    project.NewProject(QStringLiteral("/p"));
    project.setThemeNode(project.AddThemeNode());
    for (const QString &file : files)
        project.AddPicNode(file, false);
    // Clears the mark left by the building, so that a mark seen later comes from the ordering.
    project.SetModified(false);
    return project.ThemeNode();
}

} // namespace

// Each test that orders pictures builds its own project, so nothing is carried over from one test
// or data row to the next.
class tst_PictureOrder : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void naturalOrder_data();
    void naturalOrder();
    void byDate_data();
    void byDate();
    void byName_data();
    void byName();
    void movesAndMark();
    void sortKeysAsCompare();
    void byNameAsOneCompareAtATime();
};

void tst_PictureOrder::naturalOrder_data()
{
    QTest::addColumn<QString>("a");
    QTest::addColumn<QString>("b");
    // The expected sign for a against b; 0 means that the order sees no difference, and a stable
    // sort then leaves the two as they were.
    QTest::addColumn<int>("order");
    QTest::newRow("numbers by value") << "IMG_2.jpg"
                                      << "IMG_10.jpg" << -1;
    QTest::newRow("leading zeros aside") << "IMG_002.jpg"
                                         << "IMG_2.jpg" << 0;
    QTest::newRow("letter case aside") << "img_2.JPG"
                                       << "IMG_2.jpg" << 0;
    QTest::newRow("Cyrillic case aside") << "Фото 3.jpg"
                                         << "фото 20.jpg" << -1;
    QTest::newRow("a longer name after its start") << "IMG_10.jpg"
                                                   << "IMG_10a.jpg" << -1;
    // Neither number fits 64 bits, so the digits cannot be turned into an integer first; the
    // longer run is the greater number.
    QTest::newRow("numbers beyond 64 bits") << "x99999999999999999999.jpg"
                                            << "x100000000000000000000.jpg" << -1;
    QTest::newRow("number against a letter") << "a1"
                                             << "ab" << -1;
    QTest::newRow("empty first") << ""
                                 << "a" << -1;
}

void tst_PictureOrder::naturalOrder()
{
    QFETCH(QString, a);
    QFETCH(QString, b);
    QFETCH(int, order);
    // A comparison promises only the sign of its result, not its size, so it is brought down to
    // -1, 0 or 1. Swapping the names must turn the sign round, or sorting by it would be
    // undefined.
    const auto sign = [](int v) { return v < 0 ? -1 : v > 0 ? 1 : 0; };
    QCOMPARE(sign(naturalNameCompare(a, b)), order);
    QCOMPARE(sign(naturalNameCompare(b, a)), -order);
}

void tst_PictureOrder::byDate_data()
{
    QTest::addColumn<QStringList>("photos"); // Photo specs, in the theme's order
    QTest::addColumn<QStringList>("expected");

    // Every file time contradicts the EXIF date, so only a missing date lets it count.
    QTest::newRow("equal dates keep their order")
        << QStringList {"a|2020:05:01 10:00:00|||9000", "b|2019:05:01 10:00:00|||9000",
                        "c|2020:05:01 10:00:00|||1", "d|2018:05:01 10:00:00|||9000"}
        << QStringList {"d", "b", "a", "c"};
    // EXIF dates and file times meet on one time line: c is 2019, b 2020, a 2021 and d 2022. The
    // file times of a and c, day 1 and day 9000, would put them the other way round.
    QTest::newRow("no EXIF: the file time")
        << QStringList {"a|2021:06:01 12:00:00|||1", "b||||7305", "c|2019:01:01 12:00:00|||9000",
                        "d||||8036"}
        << QStringList {"c", "b", "a", "d"}; // b: 2020-01-01, d: 2022-01-01
    // Day 100 puts b in April 2000, before a's EXIF year 2020. By file times alone a, at day 1,
    // would come first, so the order shows that only b falls back.
    QTest::newRow("a date no calendar has: the file time")
        << QStringList {"a|2020:05:01 10:00:00|||1", "b|0000:00:00 00:00:00|||100"}
        << QStringList {"b", "a"};
    // The digits are read as decimals: c has no fraction, b is at 0.2 s and a at 0.50 s.
    QTest::newRow("fractions of a second order a burst")
        << QStringList {"a|2020:05:01 10:00:00|50||1", "b|2020:05:01 10:00:00|2||1",
                        "c|2020:05:01 10:00:00|||1"}
        << QStringList {"c", "b", "a"};
    // 10:00 at +03:00 is 07:00 UTC, so b comes before a's 08:00 UTC although its clock shows a
    // later hour.
    QTest::newRow("offsets from UTC")
        << QStringList {"a|2020:05:01 08:00:00||+00:00|1", "b|2020:05:01 10:00:00||+03:00|1"}
        << QStringList {"b", "a"};
    QTest::newRow("no file at all: last, in order")
        << QStringList {"gone1||||", "a|2020:05:01 10:00:00|||1", "gone2||||",
                        "b|2019:05:01 10:00:00|||1"}
        << QStringList {"b", "a", "gone1", "gone2"};
}

void tst_PictureOrder::byDate()
{
    QFETCH(QStringList, photos);
    QFETCH(QStringList, expected);
    QTemporaryDir dir;
    QStringList files;
    for (const QString &row : photos) {
        const Photo photo = parse(row);
        const QString file = dir.filePath(photo.name + QStringLiteral(".jpg"));
        // The path is kept before the check below, so a photo without a file still becomes a
        // picture of the project.
        files.append(file);
        if (photo.fileDays.isEmpty())
            continue;
        QList<Tag> exif;
        if (!photo.date.isEmpty())
            exif.append({DateTimeOriginal, 2, ascii(photo.date)});
        if (!photo.subSec.isEmpty())
            exif.append({SubSecTimeOriginal, 2, ascii(photo.subSec)});
        if (!photo.offset.isEmpty())
            exif.append({OffsetTimeOriginal, 2, ascii(photo.offset)});
        // Without tags the JPEG gets no EXIF segment at all, not an empty one.
        QVERIFY(testfiles::writeFile(file,
                                     jpegWith(exif.isEmpty()
                                                  ? QList<QByteArray> {}
                                                  : QList<QByteArray> {exifSegment({}, exif)})));
        // The constant is 2000-01-01 00:00 UTC in Unix seconds. Day 7305 adds 631152000 and gives
        // 1577836800, which is 2020-01-01. The time is set after the writing, which would
        // otherwise replace it with the present.
        const time_t when = time_t(946684800) + time_t(photo.fileDays.toLongLong()) * 86400;
        const utimbuf times {when, when};
        QCOMPARE(::utime(QFile::encodeName(file).constData(), &times), 0);
    }
    for (QString &name : expected)
        name += QStringLiteral(".jpg");

    Project project;
    KpNode *theme = themeOf(project, files);
    orderPictures(project, theme, PictureOrder::DateTaken);
    QCOMPARE(namesIn(theme), expected);
}

void tst_PictureOrder::byName_data()
{
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<QStringList>("expected");
    // Sorted by whole paths, the two files of /a would come first; only the names may count.
    QTest::newRow("natural order, folders aside")
        << QStringList {"/b/IMG_10.jpg", "/a/IMG_9.jpg", "/c/IMG_1.jpg", "/a/IMG_100.jpg"}
        << QStringList {"IMG_1.jpg", "IMG_9.jpg", "IMG_10.jpg", "IMG_100.jpg"};
    // img_2, IMG_02 and IMG_2 are equal once case and leading zeros are ignored, so they stay in
    // the order the theme had them.
    QTest::newRow("equal keys keep their order")
        << QStringList {"/x/img_2.jpg", "/x/IMG_1.jpg", "/y/IMG_02.jpg", "/z/IMG_2.jpg"}
        << QStringList {"IMG_1.jpg", "img_2.jpg", "IMG_02.jpg", "IMG_2.jpg"};
}

void tst_PictureOrder::byName()
{
    QFETCH(QStringList, files);
    QFETCH(QStringList, expected);
    // These paths are not created on disk: ordering by name has to work without opening a file.
    Project project;
    KpNode *theme = themeOf(project, files);
    orderPictures(project, theme, PictureOrder::FileName);
    QCOMPARE(namesIn(theme), expected);
}

void tst_PictureOrder::movesAndMark()
{
    Project project;
    QStringList files;
    for (int i = 12; i >= 1; --i)
        files.append(QStringLiteral("/p/IMG_%1.jpg").arg(i));
    KpNode *theme = themeOf(project, files);
    // The model and the spies are attached after the theme is filled, so they see nothing but the
    // moves of the ordering.
    TreeModel model(project.tree());
    // The tester checks the model at each of its signals, so a wrong row announced halfway fails
    // the test even if the final order is right.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    QSignalSpy treeMoves(project.tree(), &KpTree::nodeMoved);
    QSignalSpy modelMoves(&model, &QAbstractItemModel::rowsMoved);
    QSignalSpy marked(&project, &Project::modifiedChanged);
    KpNode *last = theme->lastChild();

    QVERIFY(orderPictures(project, theme, PictureOrder::FileName));
    QVERIFY(project.Modified());
    // However many pictures move, the project announces the change of its mark once.
    QCOMPARE(marked.count(), 1);
    QCOMPARE(treeMoves.count(), 11); // the last picture falls into its place
    QCOMPARE(modelMoves.count(), 11);
    QCOMPARE(theme->child(0), last); // the same node, moved
    const QModelIndex parent = model.indexOf(theme);
    // The model's text goes on after the file name, so only the part before the first space is
    // compared.
    for (int row = 0; row < 12; ++row)
        QCOMPARE(model.index(row, 0, parent).data().toString().section(QLatin1Char(' '), 0, 0),
                 QStringLiteral("IMG_%1.jpg").arg(row + 1));

    // In order already: nothing moves, the project is not marked.
    project.SetModified(false);
    // A second run must find nothing to do and say so by returning false; a null theme gives the
    // same answer.
    treeMoves.clear();
    QVERIFY(!orderPictures(project, theme, PictureOrder::FileName));
    QCOMPARE(treeMoves.count(), 0);
    QVERIFY(!project.Modified());
    QVERIFY(!orderPictures(project, nullptr, PictureOrder::DateTaken));
}

namespace {

// Names where natural order is easy to get wrong: zeros, runs of digits of every length,
// digits of other scripts, letters whose case folding is special, surrogate pairs, and names
// that differ only in what the order ignores.
QStringList awkwardNames()
{
    // Near duplicates meet here: 0, 00 and 000 have one value, and the Kelvin sign folds to k as
    // the final sigma folds to the small one. Digits of other scripts show whether both ways of
    // comparing agree on what a digit is.
    return {QString(),
            QStringLiteral("0"),
            QStringLiteral("00"),
            QStringLiteral("000"),
            QStringLiteral("0a"),
            QStringLiteral("a"),
            QStringLiteral("A"),
            QStringLiteral("a0"),
            QStringLiteral("a00"),
            QStringLiteral("a01"),
            QStringLiteral("a1"),
            QStringLiteral("a001b"),
            QStringLiteral("a1b"),
            QStringLiteral("a1B2"),
            QStringLiteral("a10"),
            QStringLiteral("a 1"),
            QStringLiteral("a-1"),
            QStringLiteral("a.1"),
            QStringLiteral("1a"),
            QStringLiteral("IMG_2.jpg"),
            QStringLiteral("img_10.JPG"),
            QStringLiteral("IMG_010.jpg"),
            QStringLiteral("IMG_10.jpg"),
            QStringLiteral("IMG_10a.jpg"),
            QStringLiteral("IMG_9.jpeg"),
            QStringLiteral("x99999999999999999999.jpg"),
            QStringLiteral("x100000000000000000000.jpg"),
            QStringLiteral("x0099999999999999999999.jpg"),
            QString::fromUtf16(u"\u0663.jpg"), // ARABIC-INDIC DIGIT THREE
            QString::fromUtf16(u"\uff11\uff12.jpg"), // FULLWIDTH 1 2
            QString::fromUtf16(u"\uff112.jpg"),
            QString::fromUtf16(u"\u0c66\u0c67"), // TELUGU 0 1
            QString::fromUtf8("\xf0\x9d\x9f\x8f.jpg"), // MATHEMATICAL BOLD DIGIT ONE
            QString::fromUtf8("\xf0\x9f\x93\xb7 1.jpg"), // a camera
            QString::fromUtf8("\xf0\x90\x90\x80.jpg"), // DESERET CAPITAL LONG I
            QString::fromUtf8("\xf0\x90\x90\xa8.jpg"), // its small letter
            QString::fromUtf8("\xc3\x9f.jpg"), // sharp s
            QStringLiteral("ss.jpg"),
            QString::fromUtf8("\xce\xa3"), // capital sigma
            QString::fromUtf8("\xcf\x83"), // small sigma
            QString::fromUtf8("\xcf\x82"), // final sigma
            QString::fromUtf8("\xc4\xb0"), // I with a dot above
            QString::fromUtf8("\xe2\x84\xaa"), // Kelvin sign
            QStringLiteral("k"),
            QString::fromUtf8("\xc7\x84\xc7\x85\xc7\x86"), // DZ with caron, three cases
            QString::fromUtf8("\xd0\x81\xd0\xbb\xd0\xba\xd0\xb0 2"), // Ёлка 2
            QString::fromUtf8("\xd1\x91\xd0\xbb\xd0\xba\xd0\xb0 10"),
            QString::fromUtf8("\xd0\x85\xd1\x84\xd0\xbe\xd1\x82\xd0\xbe")};
}

} // namespace

void tst_PictureOrder::sortKeysAsCompare()
{
    // Every pair of the table, both ways round: the keys give the comparison's very sign.
    const QStringList names = awkwardNames();
    // A key is made once per name and compared many times, which may replace comparing the names
    // only if the signs agree for each pair, a name against itself included.
    std::vector<NaturalSortKey> keys;
    for (const QString &name : names)
        keys.emplace_back(name);
    const auto sign = [](int v) { return v < 0 ? -1 : v > 0 ? 1 : 0; };
    for (int a = 0; a < names.size(); ++a) {
        for (int b = 0; b < names.size(); ++b) {
            const int byKeys = sign(NaturalSortKey::compare(keys[a], keys[b]));
            const int byNames = sign(naturalNameCompare(names.at(a), names.at(b)));
            // Comparing the signs alone would not tell which names disagree, so the failure
            // message carries both; the test ends at the first such pair.
            if (byKeys != byNames)
                QFAIL(qPrintable(QStringLiteral("'%1' against '%2': %3, not %4")
                                     .arg(names.at(a), names.at(b))
                                     .arg(byKeys)
                                     .arg(byNames)));
        }
    }
}

void tst_PictureOrder::byNameAsOneCompareAtATime()
{
    // The table twice over (so equal names meet), in folders of their own and shuffled: a theme
    // comes out as a stable sort comparing the names one pair at a time puts it, whether a
    // view follows the moves or nobody listens; the nodes are the same ones.
    QStringList files;
    // The folder number is the list's size at that moment, so paths differ even where names
    // repeat. The empty name becomes a path that ends in a slash.
    for (int copy = 0; copy < 2; ++copy) {
        for (const QString &name : awkwardNames())
            files.append(QStringLiteral("/f%1/").arg(files.size()) + name);
    }
    // A fixed seed makes the shuffles repeatable; each round shuffles the list left by the round
    // before.
    QRandomGenerator random(24);
    for (int round = 0; round < 6; ++round) {
        std::shuffle(files.begin(), files.end(), random);
        // Holds indices into files, not names: expected[row] tells which file belongs in that row,
        // so equal names can still be told apart.
        std::vector<int> expected(std::size_t(files.size()));
        std::iota(expected.begin(), expected.end(), 0);
        std::stable_sort(expected.begin(), expected.end(), [&](int a, int b) {
            return naturalNameCompare(QFileInfo(files.at(a)).fileName(),
                                      QFileInfo(files.at(b)).fileName())
                < 0;
        });
        for (const bool viewed : {false, true}) {
            Project project;
            KpNode *theme = themeOf(project, files);
            // Taken before the ordering, so nodes[i] belongs to files[i] and the check below can
            // demand the very same node, not one with an equal name.
            std::vector<KpNode *> nodes;
            for (KpNode *node : theme->children())
                nodes.push_back(node);
            // Destroyed in reverse order: the tester goes before the model it watches, and the
            // model before the project whose tree it shows.
            std::unique_ptr<TreeModel> model;
            std::unique_ptr<QAbstractItemModelTester> tester;
            if (viewed) {
                model = std::make_unique<TreeModel>(project.tree());
                tester = std::make_unique<QAbstractItemModelTester>(
                    model.get(), QAbstractItemModelTester::FailureReportingMode::QtTest);
            }
            // True means that something moved, so this relies on the shuffled list not being in
            // order already.
            QVERIFY(orderPictures(project, theme, PictureOrder::FileName));
            QVERIFY(project.Modified());
            QCOMPARE(theme->childCount(), files.size());
            for (int row = 0; row < files.size(); ++row) {
                QCOMPARE(theme->child(row), nodes[std::size_t(expected[std::size_t(row)])]);
                // A moved node must know its new row and still name the theme as its parent, or
                // the model's indexes would point elsewhere.
                QCOMPARE(theme->child(row)->indexInParent(), row);
                QCOMPARE(theme->child(row)->parent(), theme);
            }
            if (viewed) {
                const QModelIndex parent = model->indexOf(theme);
                for (int row = 0; row < files.size(); ++row)
                    QCOMPARE(model->nodeOf(model->index(row, 0, parent)), theme->child(row));
            }
        }
    }
}

QTEST_GUILESS_MAIN(tst_PictureOrder)
#include "tst_pictureorder.moc"
