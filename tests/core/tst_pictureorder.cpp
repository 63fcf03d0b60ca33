// A theme's pictures in the order they were taken or by their file names in natural order:
// the keys, stability, the project's mark and the moves a view follows.

#include "meta/pictureorder.h"
#include "metafixture.h"
#include "model/project.h"
#include "model/treemodel.h"
#include "testfiles.h"
#include "text/naturalcompare.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <utime.h>

using namespace fotolist;
using namespace metafixture;

namespace {

constexpr quint16 SubSecTimeOriginal = 0x9291;
constexpr quint16 OffsetTimeOriginal = 0x9011;

// "name|EXIF date|sub-seconds|offset|file time": the EXIF fields may be empty, the file time
// is days since 2000-01-01 (empty: the file is not there at all).
struct Photo {
    QString name;
    QByteArray date;
    QByteArray subSec;
    QByteArray offset;
    // Kept as text so that an empty field, meaning no file, differs from day 0.
    QString fileDays;
};

// Splitting keeps empty fields, so "b||||7305" still has its file time in the fifth place. value()
// gives an empty string past the end, so a short row is not an error.
Photo parse(const QString &row)
{
    const QStringList f = row.split(QLatin1Char('|'));
    return {f.value(0), f.value(1).toLatin1(), f.value(2).toLatin1(), f.value(3).toLatin1(),
            f.value(4)};
}

// Reads the order back from the tree itself. Folders are cut off, so the expected lists hold bare
// file names.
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
    project.NewProject(QStringLiteral("/p"));
    // The new theme is made the current one before pictures are added, as AddPicNode is not told
    // which theme to use.
    project.setThemeNode(project.AddThemeNode());
    for (const QString &file : files)
        project.AddPicNode(file, false);
    // Building the project must not count as a change: movesAndMark relies on starting from an
    // unmarked project.
    project.SetModified(false);
    return project.ThemeNode();
}

} // namespace

class tst_PictureOrder : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Qt Test calls each _data function first, then runs the test of the same name once for every
    // row it added.
    void naturalOrder_data();
    void naturalOrder();
    void byDate_data();
    void byDate();
    void byName_data();
    void byName();
    void movesAndMark();
};

void tst_PictureOrder::naturalOrder_data()
{
    QTest::addColumn<QString>("a");
    QTest::addColumn<QString>("b");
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
    // Twenty nines exceed what 64 bits hold, so digit runs cannot be compared by converting them
    // to an integer.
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
    // Only the sign of the result is part of the contract, not its size.
    const auto sign = [](int v) { return v < 0 ? -1 : v > 0 ? 1 : 0; };
    QCOMPARE(sign(naturalNameCompare(a, b)), order);
    // Swapping the arguments must flip the sign, and equal names must give 0 both ways; sorting
    // depends on this consistency.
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
    QTest::newRow("no EXIF: the file time")
        << QStringList {"a|2021:06:01 12:00:00|||1", "b||||7305", "c|2019:01:01 12:00:00|||9000",
                        "d||||8036"}
        << QStringList {"c", "b", "a", "d"}; // b: 2020-01-01, d: 2022-01-01
    // Day 100 is 2000-04-10, so b goes before the 2020 picture once its impossible date is passed
    // over.
    QTest::newRow("a date no calendar has: the file time")
        << QStringList {"a|2020:05:01 10:00:00|||1", "b|0000:00:00 00:00:00|||100"}
        << QStringList {"b", "a"};
    // The digits are a decimal fraction: c has none and counts as the full second, b is at .2 and
    // a at .50. The rows start in reverse, so ignoring the fractions would leave them as they are
    // and fail.
    QTest::newRow("fractions of a second order a burst")
        << QStringList {"a|2020:05:01 10:00:00|50||1", "b|2020:05:01 10:00:00|2||1",
                        "c|2020:05:01 10:00:00|||1"}
        << QStringList {"c", "b", "a"};
    // In UTC a was taken at 08:00 and b at 07:00, so b comes first although its local clock reads
    // later.
    QTest::newRow("offsets from UTC")
        << QStringList {"a|2020:05:01 08:00:00||+00:00|1", "b|2020:05:01 10:00:00||+03:00|1"}
        << QStringList {"b", "a"};
    // Pictures with neither an EXIF date nor a file time go to the end, keeping their order among
    // themselves.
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
        // The path joins the theme even when no file gets written; that is how the "gone" rows
        // make a picture whose file is absent.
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
        // With no tags the JPEG is written without any EXIF segment, rather than with an empty
        // one.
        QVERIFY(testfiles::writeFile(file,
                                     jpegWith(exif.isEmpty()
                                                  ? QList<QByteArray> {}
                                                  : QList<QByteArray> {exifSegment({}, exif)})));
        // 946684800 is 2000-01-01 00:00 UTC in Unix time and a day has 86400 seconds, so 7305 days
        // give 2020-01-01.
        const time_t when = time_t(946684800) + time_t(photo.fileDays.toLongLong()) * 86400;
        const utimbuf times {when, when};
        // Set after writing, since the write itself stamps the file with the current time.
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
    // Comparing whole paths would put both pictures from /a first; only the file name may decide.
    // These paths need not exist, as the names are enough for this order.
    QTest::newRow("natural order, folders aside")
        << QStringList {"/b/IMG_10.jpg", "/a/IMG_9.jpg", "/c/IMG_1.jpg", "/a/IMG_100.jpg"}
        << QStringList {"IMG_1.jpg", "IMG_9.jpg", "IMG_10.jpg", "IMG_100.jpg"};
    // img_2, IMG_02 and IMG_2 are equal once case and leading zeros are set aside, so they stay in
    // the order they were added.
    QTest::newRow("equal keys keep their order")
        << QStringList {"/x/img_2.jpg", "/x/IMG_1.jpg", "/y/IMG_02.jpg", "/z/IMG_2.jpg"}
        << QStringList {"IMG_1.jpg", "img_2.jpg", "IMG_02.jpg", "IMG_2.jpg"};
}

void tst_PictureOrder::byName()
{
    QFETCH(QStringList, files);
    QFETCH(QStringList, expected);
    Project project;
    KpNode *theme = themeOf(project, files);
    orderPictures(project, theme, PictureOrder::FileName);
    QCOMPARE(namesIn(theme), expected);
}

void tst_PictureOrder::movesAndMark()
{
    Project project;
    QStringList files;
    // Counting down from 12 gives the exact reverse of the wanted order, so all pictures but one
    // have to be moved.
    for (int i = 12; i >= 1; --i)
        files.append(QStringLiteral("/p/IMG_%1.jpg").arg(i));
    KpNode *theme = themeOf(project, files);
    TreeModel model(project.tree());
    // Checks the model's consistency while rows move and reports a broken signal or index as a
    // test failure.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    // The spies are attached after the theme is filled, so they count only what ordering causes.
    QSignalSpy treeMoves(project.tree(), &KpTree::nodeMoved);
    QSignalSpy modelMoves(&model, &QAbstractItemModel::rowsMoved);
    QSignalSpy marked(&project, &Project::modifiedChanged);
    // IMG_1.jpg, which must end up first. Keeping the pointer shows later that the node was moved,
    // not made anew.
    KpNode *last = theme->lastChild();

    QVERIFY(orderPictures(project, theme, PictureOrder::FileName));
    QVERIFY(project.Modified());
    // Eleven moves still announce the modified state just once.
    QCOMPARE(marked.count(), 1);
    QCOMPARE(treeMoves.count(), 11); // the last picture falls into its place
    QCOMPARE(modelMoves.count(), 11);
    QCOMPARE(theme->child(0), last); // the same node, moved
    const QModelIndex parent = model.indexOf(theme);
    // The display text is compared up to its first space, so whatever follows the file name does
    // not matter here.
    for (int row = 0; row < 12; ++row)
        QCOMPARE(model.index(row, 0, parent).data().toString().section(QLatin1Char(' '), 0, 0),
                 QStringLiteral("IMG_%1.jpg").arg(row + 1));

    // In order already: nothing moves, the project is not marked.
    project.SetModified(false);
    // The spy keeps its 11 earlier moves until cleared, which would hide whether the second call
    // moved anything.
    treeMoves.clear();
    QVERIFY(!orderPictures(project, theme, PictureOrder::FileName));
    QCOMPARE(treeMoves.count(), 0);
    QVERIFY(!project.Modified());
    // A null theme is accepted and reported as nothing changed.
    QVERIFY(!orderPictures(project, nullptr, PictureOrder::DateTaken));
}

QTEST_GUILESS_MAIN(tst_PictureOrder)
#include "tst_pictureorder.moc"
