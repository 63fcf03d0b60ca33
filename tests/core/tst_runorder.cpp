// However many workers prepare the pictures, a run writes the gallery that a run handling
// one picture after the other writes: the later of two same-named pictures wins, copies and
// thumbnails have the sizes worked out from the full upright source, a failure leaves exactly
// what had been written before it, and a re-run over marks remakes only what is missing.
// Each case runs with one worker and with several, a few times, and every file is compared
// byte for byte; the pictures are also checked against a model of the one-at-a-time run.
#include "fakeprogress.h"
#include "image/jpegcodec.h"
#include "image/picturecodec.h"
#include "image/picturefiles.h"
#include "image/picturescale.h"
#include "imagefixture.h"
#include "jpegfixture.h"
#include "model/project.h"
#include "pages/presets.h"
#include "run/galleryplan.h"
#include "run/galleryrun.h"
#include "run/outputnames.h"
#include "run/runprogress.h"
#include "testfiles.h"
#include "video/video.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QMap>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

using namespace fotolist;
using testfiles::readAll;
using testfiles::writeFile;

namespace {

// An APP1 segment with nothing but the EXIF orientation, big-endian.
QByteArray exifOrientation(int orientation)
{
    QByteArray tiff("MM\0*\0\0\0\x08", 8);
    tiff += QByteArray("\0\x01", 2); // one entry
    tiff += QByteArray("\x01\x12\0\x03\0\0\0\x01", 8); // orientation, SHORT, one value
    tiff += char(0);
    tiff += char(orientation);
    tiff += QByteArray(2, '\0');
    tiff += QByteArray(4, '\0'); // no next directory
    return QByteArray("Exif\0\0", 6) + tiff;
}

// A photograph-like picture (smooth gradients) of width x height, stored with the orientation
// and a colour profile of iccBytes.
QByteArray photo(int width, int height, int orientation = 1, int seed = 0, int iccBytes = 0)
{
    std::vector<std::uint8_t> samples(std::size_t(width) * std::size_t(height) * 3);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            std::uint8_t *p
                = samples.data() + (std::size_t(y) * std::size_t(width) + std::size_t(x)) * 3;
            p[0] = std::uint8_t((x * 255) / width);
            p[1] = std::uint8_t((y * 255) / height);
            p[2] = std::uint8_t((x + y + seed * 40) & 0xFF);
        }
    }
    JpegFixture format;
    if (orientation != 1)
        format.app1 = exifOrientation(orientation);
    format.icc = QByteArray(iccBytes, 'c');
    return writeJpegFixture(format, width, height, samples.data());
}

// The same smooth picture in another format: PNG or WebP (lossless or lossy), stored with the
// EXIF orientation.
QByteArray otherPhoto(int width, int height, char format, int orientation)
{
    imagefixture::Rgba rgba(width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            rgba.set(x, y, std::uint8_t((x * 255) / width), std::uint8_t((y * 255) / height),
                     std::uint8_t((x + y) & 0xFF));
    const QByteArray exif = orientation != 1 ? exifOrientation(orientation) : QByteArray();
    if (format == 'p') {
        imagefixture::PngOptions options {imagefixture::PngKind::Rgb};
        options.exif = exif;
        return imagefixture::png(rgba, options);
    }
    imagefixture::WebPOptions options {format == 'l', false};
    options.exif = exif;
    return imagefixture::webp(rgba, options);
}

// Every file below folder by its path relative to folder.
QMap<QString, QByteArray> filesBelow(const QString &folder)
{
    QMap<QString, QByteArray> files;
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString file = it.next();
        files.insert(QDir(folder).relativeFilePath(file), readAll(file));
    }
    return files;
}

QSize jpegSize(const QByteArray &bytes)
{
    RgbImage image;
    return decodeJpeg(bytes, QStringLiteral("copy"), &image).ok() ? QSize(image.width, image.height)
                                                                  : QSize();
}

// What one picture file of the gallery must be: a copy of a source, or a JPEG of a size.
struct Expected {
    QByteArray bytes; // when not empty: exactly these bytes
    QSize size;
    QString from; // for messages
};

// The one-at-a-time run's pictures, worked out from the project and what the output folder
// holds before the run: picture after picture in tree order, up to the picture that fails
// (stopAt, counted over the whole project; thumbFails: its large copy is still written).
QMap<QString, Expected> modelPictures(const Project &project,
                                      const QMap<QString, QByteArray> &before, int stopAt,
                                      bool thumbFails)
{
    QMap<QString, Expected> model;
    for (auto it = before.constBegin(); it != before.constEnd(); ++it) {
        if (it.key().endsWith(QLatin1String(".jpg")))
            model.insert(it.key(), {it.value(), {}, QStringLiteral("before the run")});
    }
    int position = 0;
    for (const KpNode *themeNode : project.ProjectNode()->children()) {
        const TZeZozirev *theme = zeObject(themeNode);
        QString folder = QDir::cleanPath(theme->Path());
        folder = folder == QLatin1String(".") ? QString() : folder + QLatin1Char('/');
        for (const KpNode *picNode : themeNode->children()) {
            const TZeZozirevPic *pic = picObject(picNode);
            const bool failing = position++ == stopAt;
            if (failing && !thumbFails)
                return model;
            const QString name = copyNameOf(QFileInfo(pic->Path()).fileName());
            const QString large = folder + name;
            const QString thumb = folder + QStringLiteral("tn_") + name;
            if (pic->Executed() && model.contains(large) && model.contains(thumb))
                continue;
            const QByteArray source = readAll(pic->Path());
            int width = 0;
            int height = 0;
            checkPictureFile(pic->Path(), &width, &height);
            const int largeBound = picSizeAt(pic->ResizeIndex()).Width;
            if (largeBound == 0) {
                if (!model.contains(large))
                    model.insert(large, {source, {}, pic->Path()});
            } else {
                model.insert(large, {{}, scaledSize(width, height, largeBound), pic->Path()});
            }
            if (failing)
                return model;
            model.insert(thumb,
                         {{},
                          scaledSize(width, height, thumbSizeAt(theme->ResizeIndex()).Width),
                          pic->Path()});
        }
    }
    return model;
}

struct Source {
    QString path; // below the sources folder
    QByteArray bytes;
};

// How a run is made: picture workers, and threads that create new files ahead (-1: as a run
// chooses, 0: none). The first is the one-at-a-time run the others are held to.
struct Mode {
    int threads;
    int writers;
};

QList<Mode> modes()
{
    return {{1, 0}, {2, -1}, {8, -1}, {0, -1}, {1, 1}, {8, 4}, {0, 2}, {0, 4}, {0, 4}};
}

// The run's messages, warnings and marks, in order, and whether it changed the project; the
// output folder is named OUT.
QStringList reportOf(const Project &project, const FakeProgress &progress, const QString &out)
{
    QStringList report;
    for (const RunError &error : progress.errors)
        report << QStringLiteral("error %1: %2 (%3) %4")
                      .arg(int(error.kind))
                      .arg(error.message, error.fileName, error.detail);
    for (const QString &warning : progress.warnings)
        report << QStringLiteral("warning: ") + warning;
    QString marks;
    for (const KpNode *themeNode : project.ProjectNode()->children()) {
        for (const KpNode *picNode : themeNode->children())
            marks += picObject(picNode)->Executed() ? QLatin1Char('x') : QLatin1Char('.');
        marks += QLatin1Char('|');
    }
    report << QStringLiteral("marks %1, modified %2").arg(marks).arg(project.Modified());
    report.replaceInStrings(out, QStringLiteral("OUT"));
    return report;
}

} // namespace

class tst_RunOrder : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    QString m_tpl;

    QString source(const QString &relative) const
    {
        return m_dir.filePath(QStringLiteral("src/") + relative);
    }

    void writeSources(const QList<Source> &sources)
    {
        for (const Source &s : sources) {
            QDir().mkpath(QFileInfo(source(s.path)).path());
            QVERIFY(writeFile(source(s.path), s.bytes));
        }
    }

    // One project: a theme per entry of themes, each a list of (source, size row).
    void makeProject(Project &project, const QString &out,
                     const QList<QPair<QString, QList<QPair<QString, int>>>> &themes)
    {
        project.NewProject(m_dir.path());
        project.projectObject()->SetCaption(QStringLiteral("Проект"));
        project.projectObject()->SetPath(out);
        project.projectObject()->SetTemplate(m_tpl + QStringLiteral("list.htm"));
        int t = 0;
        for (const auto &theme : themes) {
            KpNode *node = project.AddThemeNode();
            project.setThemeNode(node);
            TZeZozirev *object = zeObject(node);
            object->SetCaption(QStringLiteral("Тема %1").arg(++t));
            object->SetPath(theme.first);
            object->SetTemplate(m_tpl + QStringLiteral("theme.htm"));
            object->SetPicTemplate(m_tpl + QStringLiteral("pic.htm"));
            object->SetResizeIndex(t % 2);
            for (const auto &pic : theme.second) {
                KpNode *picNode = project.AddPicNode(source(pic.first), false);
                QVERIFY(picNode);
                picObject(picNode)->SetResizeIndex(pic.second);
            }
        }
    }

private Q_SLOTS:
    void initTestCase()
    {
        // The model reads a video's size from its poster, as the run does.
        video::installPosterReader();
        QVERIFY(m_dir.isValid());
        m_tpl = m_dir.filePath(QStringLiteral("tpl")) + QLatin1Char('/');
        QVERIFY(QDir().mkpath(m_tpl));
        QVERIFY(writeFile(
            m_tpl + "theme.htm",
            "<h1>~InsertThemeCaption~</h1> <a href=\"~InsertPrior~\">&lt;</a> ~InsertInfo~ "
            "<a href=\"~InsertNext~\">&gt;</a>\n~InsertTable~\n~InsertNavigator~\n"));
        QVERIFY(writeFile(
            m_tpl + "pic.htm",
            "<a href=\"~InsertPrior~\">&lt;</a> ~InsertInfo~ <a href=\"~InsertNext~\">&gt;</a>\n"
            "~InsertTable~\n<a href=\"~InsertBack~\">~InsertThemeCaption~</a>\n"));
        QVERIFY(writeFile(m_tpl + "list.htm",
                          "<h1>~InsertCaption~</h1>\n<a "
                          "href=\"~InsertPathTheme~\">~InsertListThemeCaption~</a>\n"));

        // 2048 x 1241 is decoded at half size for a 640 copy; the reduced decode would give
        // 640 x 389 and 160 x 98 where the full picture gives 640 x 388 and 160 x 97.
        writeSources({
            {QStringLiteral("a/x.jpg"), photo(2048, 1241)},
            {QStringLiteral("b/x.jpg"), photo(300, 500, 1, 1)},
            {QStringLiteral("c/x.jpg"), photo(2050, 1255, 6, 2)},
            {QStringLiteral("a/y.jpg"), photo(2049, 1230, 8, 3)},
            {QStringLiteral("a/tn_y.jpg"), photo(640, 480, 1, 4)},
            {QStringLiteral("b/tn_tn_y.jpg"), photo(333, 222, 1, 5)},
            {QStringLiteral("a/broken.jpg"), QByteArray("no picture here")},
            // Its profile is dropped with a warning.
            {QStringLiteral("w/icc.jpg"), photo(320, 240, 1, 6, (1 << 20) + 4096)},
        });
        for (int i = 0; i < 12; ++i)
            writeSources({{QStringLiteral("p/p%1.jpg").arg(i),
                           photo(400 + 37 * i, 300 + 11 * i, i % 8 + 1, i)}});
        // A lossless WebP decoded at half size by libwebp's scaler for a 640 copy (2049 x 1243
        // gives 1025 x 622), turned by its EXIF; a lossy one in full; a turned PNG.
        // A phone's folder: a Live Photo (a JPEG and its motion), one whose motion is
        // broken, a video turned by a quarter.
        const auto video = [](const char *name) {
            return readAll(QStringLiteral(FOTOLIST_SOURCE_DIR "/tests/data/video/")
                           + QLatin1String(name));
        };
        writeSources({
            {QStringLiteral("v/IMG_1.jpg"), photo(800, 600, 1, 7)},
            {QStringLiteral("v/IMG_1.MOV"), video("IMG_0001.MOV")},
            {QStringLiteral("v/IMG_2.JPG"), photo(600, 800, 1, 8)},
            {QStringLiteral("v/IMG_2.mov"), video("cut-in-data.mp4")},
            {QStringLiteral("v/clip.mp4"), video("turned-cw90.mp4")},
        });
        writeSources({
            {QStringLiteral("f/a.webp"), otherPhoto(2049, 1243, 'l', 6)},
            {QStringLiteral("f/b.webp"), otherPhoto(1301, 899, 'y', 3)},
            {QStringLiteral("f/c.png"), otherPhoto(641, 481, 'p', 8)},
        });
    }

    void sameGalleryOnEveryCore_data()
    {
        using Pics = QList<QPair<QString, int>>;
        using Themes = QList<QPair<QString, Pics>>;
        QTest::addColumn<Themes>("themes");
        QTest::addColumn<int>("stopAt"); // the picture that fails, -1 for none
        QTest::addColumn<QString>("obstacle"); // made below the output folder first: "dir:path" or
                                               // "file:path", ";" between
        QTest::addColumn<QStringList>("pages"); // the pages of a failed run, all of them

        // The big one first and the small one last: with workers racing, the small one would
        // be done first and the big one would land over it.
        QTest::newRow("same name, the later wins")
            << Themes {{QStringLiteral("t"), {{"a/x.jpg", 4}, {"b/x.jpg", 4}}},
                       {QStringLiteral("u"), {{"b/x.jpg", 2}, {"c/x.jpg", 4}, {"a/x.jpg", 4}}}}
            << -1 << QString() << QStringList();
        QTest::newRow("same name, an unchanged copy keeps the earlier file")
            << Themes {{QStringLiteral("t"), {{"a/x.jpg", 4}, {"b/x.jpg", 0}, {"c/x.jpg", 4}}},
                       {QStringLiteral("u"), {{"b/x.jpg", 0}, {"a/x.jpg", 0}}}}
            << -1 << QString() << QStringList();
        QTest::newRow("names that overlap thumbnails")
            << Themes {{QStringLiteral("t"),
                        {{"a/tn_y.jpg", 4}, {"a/y.jpg", 4}, {"b/tn_tn_y.jpg", 3}}},
                       {QStringLiteral("u"),
                        {{"a/y.jpg", 4}, {"a/tn_y.jpg", 0}, {"b/tn_tn_y.jpg", 4}}}}
            << -1 << QString() << QStringList();
        QTest::newRow("WebP at a scale, PNG and WebP turned by their EXIF")
            << Themes {{QStringLiteral("f"),
                        {{"f/a.webp", 4}, {"f/b.webp", 4}, {"f/c.png", 3}, {"f/a.webp", 2}}}}
            << -1 << QString() << QStringList();
        // The motion added alone to the second theme is a video there, and still the photo's
        // motion in the first; the broken motion is a warning.
        QTest::newRow("videos and Live Photos")
            << Themes {{QStringLiteral("t"),
                        {{"v/IMG_1.jpg", 3},
                         {"v/clip.mp4", 4},
                         {"v/IMG_2.JPG", 4},
                         {"a/y.jpg", 4}}},
                       {QStringLiteral("u"), {{"v/IMG_1.MOV", 4}, {"v/clip.mp4", 3}}}}
            << -1 << QString() << QStringList();
        QTest::newRow("sizes from the full upright picture")
            << Themes {{QStringLiteral("t"),
                        {{"a/x.jpg", 4}, {"c/x.jpg", 3}, {"a/y.jpg", 4}, {"a/tn_y.jpg", 1}}}}
            << -1 << QString() << QStringList();

        Pics twelve;
        for (int i = 0; i < 12; ++i)
            twelve << qMakePair(QStringLiteral("p/p%1.jpg").arg(i), i % 5);
        Pics brokenAt10 = twelve;
        brokenAt10[10] = {QStringLiteral("a/broken.jpg"), 4};
        QStringList firstTen;
        for (int i = 0; i < 10; ++i)
            firstTen << QStringLiteral("t/p%1.htm").arg(i);
        QTest::newRow("a picture that cannot be decoded")
            << Themes {{QStringLiteral("t"), brokenAt10}} << 10 << QString()
            << (firstTen + QStringList {QStringLiteral("t/theme0.htm")});
        Pics missingAt3 = twelve;
        missingAt3[3] = {QStringLiteral("p/nowhere.jpg"), 4};
        QTest::newRow("a picture that is missing")
            << Themes {{QStringLiteral("t"), missingAt3}} << 3 << QString() << firstTen.mid(0, 3);
        // A folder where a thumbnail goes: refused before anything is written.
        QTest::newRow("a folder at a thumbnail's name")
            << Themes {{QStringLiteral("t"), twelve}} << 0 << QStringLiteral("dir:t/tn_p7.jpg")
            << QStringList();
        // A file where the second theme's folder goes: its first copy cannot be written.
        QTest::newRow("a theme folder that cannot be made")
            << Themes {{QStringLiteral("s"), twelve.mid(0, 4)}, {QStringLiteral("t"), twelve}} << 4
            << QStringLiteral("file:t")
            << QStringList {"s/p0.htm", "s/p1.htm", "s/p2.htm", "s/p3.htm", "s/theme0.htm", "t"};
        // Written ahead, the third theme is there before the failure in the second is seen:
        // it is taken back, folder and all.
        QTest::newRow("a theme folder that cannot be made, a theme after it")
            << Themes {{QStringLiteral("s"), twelve.mid(0, 4)},
                       {QStringLiteral("t"), twelve.mid(4, 2)},
                       {QStringLiteral("u/v"), twelve.mid(6, 6)}}
            << 4 << QStringLiteral("file:t")
            << QStringList {"s/p0.htm", "s/p1.htm", "s/p2.htm", "s/p3.htm", "s/theme0.htm", "t"};
        // What the run tells before a failure is told once, before the failure.
        Pics warned = twelve.mid(0, 4);
        warned[1] = {QStringLiteral("w/icc.jpg"), 3};
        Pics warnedMissing = warned;
        warnedMissing[3] = {QStringLiteral("p/nowhere.jpg"), 4};
        QTest::newRow("a warning, then a missing picture")
            << Themes {{QStringLiteral("s"), warnedMissing}} << 3 << QString()
            << QStringList {"s/icc.htm", "s/p0.htm", "s/p2.htm"};
        QTest::newRow("a warning, then a theme folder that cannot be made")
            << Themes {{QStringLiteral("s"), warned},
                       {QStringLiteral("t"), twelve.mid(4, 2)},
                       {QStringLiteral("u"), warned}}
            << 4 << QStringLiteral("file:t")
            << QStringList {"s/icc.htm", "s/p0.htm", "s/p2.htm", "s/p3.htm", "s/theme0.htm", "t"};
        // A file to replace makes the run wait for what it wrote ahead, and tell the warning.
        QTest::newRow("a warning, a file replaced, then a theme folder that cannot be made")
            << Themes {{QStringLiteral("s"), warned},
                       {QStringLiteral("t"), twelve.mid(4, 2)},
                       {QStringLiteral("u"), warned}}
            << 4 << QStringLiteral("file:s/tn_p3.jpg;file:t")
            << QStringList {"s/icc.htm", "s/p0.htm", "s/p2.htm", "s/p3.htm", "s/theme0.htm", "t"};
        QTest::newRow("a failure in the second theme")
            << Themes {{QStringLiteral("s"), twelve.mid(0, 4)}, {QStringLiteral("t"), missingAt3}}
            << 7 << QString() << QStringList {"s/p0.htm",     "s/p1.htm", "s/p2.htm", "s/p3.htm",
                                              "s/theme0.htm", "t/p0.htm", "t/p1.htm", "t/p2.htm"};
    }

    void sameGalleryOnEveryCore()
    {
        using Pics = QList<QPair<QString, int>>;
        using Themes = QList<QPair<QString, Pics>>;
        QFETCH(Themes, themes);
        QFETCH(int, stopAt);
        QFETCH(QString, obstacle);
        QFETCH(QStringList, pages);

        const QString tag = QString::fromLatin1(QTest::currentDataTag())
                                .replace(QLatin1Char(' '), QLatin1Char('_'));
        QMap<QString, QByteArray> first;
        QStringList firstReport;
        int round = 0;
        for (const Mode &mode : modes()) {
            const int threads = mode.threads;
            const QString out = m_dir.filePath(QStringLiteral("out/%1-%2").arg(tag).arg(round++));
            QVERIFY(QDir().mkpath(out));
            for (const QString &thing : obstacle.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
                const QString path = out + QLatin1Char('/') + thing.section(QLatin1Char(':'), 1);
                if (thing.startsWith(QLatin1String("dir:")))
                    QVERIFY(QDir().mkpath(path));
                else
                    QVERIFY(QDir().mkpath(QFileInfo(path).path()) && writeFile(path, "in the way"));
            }
            Project project;
            makeProject(project, out, themes);
            const QMap<QString, Expected> model = modelPictures(project, {}, stopAt, false);
            FakeProgress progress;
            const RunOutcome outcome
                = RunGallery(project, progress, RunOptions {true, threads, mode.writers});
            QCOMPARE(outcome, stopAt < 0 ? RunOutcome::Finished : RunOutcome::Failed);
            QCOMPARE(progress.errors.size(), stopAt < 0 ? 0 : 1);
            // What the user is told and which pictures are marked: the same in every mode.
            const QStringList report = reportOf(project, progress, out);
            if (firstReport.isEmpty())
                firstReport = report;
            else
                QCOMPARE(report, firstReport);

            const QMap<QString, QByteArray> files = filesBelow(out);
            QStringList written;
            for (auto it = files.constBegin(); it != files.constEnd(); ++it) {
                if (!it.key().endsWith(QLatin1String(".jpg"))) {
                    written << it.key();
                    continue;
                }
                const auto expected = model.constFind(it.key());
                QVERIFY2(expected != model.constEnd(),
                         qPrintable(QStringLiteral("not written one at a time: ") + it.key()));
                if (!expected->bytes.isEmpty())
                    QVERIFY2(it.value() == expected->bytes,
                             qPrintable(it.key() + QStringLiteral(" is not ") + expected->from));
                else
                    QVERIFY2(jpegSize(it.value()) == expected->size,
                             qPrintable(it.key() + QStringLiteral(" from ") + expected->from));
            }
            for (auto it = model.constBegin(); it != model.constEnd(); ++it)
                QVERIFY2(files.contains(it.key()),
                         qPrintable(QStringLiteral("missing: ") + it.key()));
            if (stopAt >= 0) {
                QCOMPARE(written, pages);
            } else {
                QVERIFY(written.contains(QStringLiteral("list.htm")));
            }

            // Every file, pages and pictures, is the same at every number of workers.
            if (first.isEmpty()) {
                first = files;
            } else {
                QCOMPARE(files.keys(), first.keys());
                for (auto it = files.constBegin(); it != files.constEnd(); ++it)
                    QVERIFY2(it.value() == first.value(it.key()),
                             qPrintable(it.key() + QStringLiteral(" differs with threads ")
                                        + QString::number(threads) + QStringLiteral(", writers ")
                                        + QString::number(mode.writers)));
            }
        }
    }

    // The plan of a run names every file the run writes and nothing else, so the check of what
    // a run would write looks at exactly what it then writes: in a full run and a pictures-only
    // one, with and without the copies the cell templates and downloads ask for and the themes'
    // albums. A run that
    // fails writes only files of its plan.
    void planNamesWhatTheRunWrites_data() { sameGalleryOnEveryCore_data(); }

    void planNamesWhatTheRunWrites()
    {
        using Pics = QList<QPair<QString, int>>;
        using Themes = QList<QPair<QString, Pics>>;
        QFETCH(Themes, themes);
        QFETCH(int, stopAt);
        QFETCH(QString, obstacle);
        const QString tag = QString::fromLatin1(QTest::currentDataTag())
                                .replace(QLatin1Char(' '), QLatin1Char('_'));
        int round = 0;
        for (const bool full : {true, false}) {
            // 1: the copies the cell templates and downloads ask for, albums of them; 2: albums of
            // the large copies alone.
            for (const int extras : {0, 1, 2}) {
                const QString out
                    = m_dir.filePath(QStringLiteral("out/plan-%1-%2").arg(tag).arg(round++));
                QVERIFY(QDir().mkpath(out));
                QSet<QString> obstacles;
                for (const QString &thing : obstacle.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
                    const QString relative = thing.section(QLatin1Char(':'), 1);
                    const QString path = out + QLatin1Char('/') + relative;
                    obstacles.insert(relative);
                    if (thing.startsWith(QLatin1String("dir:")))
                        QVERIFY(QDir().mkpath(path));
                    else
                        QVERIFY(QDir().mkpath(QFileInfo(path).path())
                                && writeFile(path, "in the way"));
                }
                Project project;
                makeProject(project, out, themes);
                if (extras == 2)
                    project.setAlbums(Project::AlbumCopies::Large);
                if (extras == 1) {
                    project.setAlbums(Project::AlbumCopies::Full);
                    project.setCell(
                        QStringLiteral("<img src=\"~fileLarge~\" srcset=\"~fileLarge2x~ "
                                       "2x\">"));
                    project.setCellPic(QStringLiteral("<img srcset=\"~fileLargeSrcset~\">"));
                    project.setDownloads(true);
                }
                const GalleryPlan plan = planGallery(project, full);
                FakeProgress progress;
                const RunOutcome outcome = RunGallery(project, progress, RunOptions {full});
                // A Live Photo's motion that cannot be read is told, and not written.
                const QString warnings = progress.warnings.join(QLatin1Char('\n'));
                QStringList planned;
                for (const PlannedOutput &output : plan.outputs) {
                    const QString relative = QDir(out).relativeFilePath(plan.pathOf(output));
                    const QString &motion
                        = plan.pictures[std::size_t(std::max(output.picture, 0))].task.motionSource;
                    if (output.kind == OutputKind::Motion
                        && warnings.contains(QDir::toNativeSeparators(motion)))
                        continue;
                    if (!planned.contains(relative))
                        planned << relative;
                }
                planned.sort();
                QCOMPARE(outcome, stopAt < 0 ? RunOutcome::Finished : RunOutcome::Failed);
                QStringList written;
                for (const QString &file : filesBelow(out).keys()) {
                    if (!obstacles.contains(file))
                        written << file;
                }
                if (outcome == RunOutcome::Finished) {
                    QCOMPARE(written, planned);
                } else {
                    for (const QString &file : std::as_const(written))
                        QVERIFY2(planned.contains(file), qPrintable(file));
                }
            }
        }
    }

    // Stopped by the user before a picture: the files, messages and marks of the plain run
    // stopped there; a failure before that point, seen only once the run stops, ends it as a
    // failure at that point, as the plain run does, asking nothing more.
    void stopWritingAhead_data()
    {
        QTest::addColumn<int>("stopAt"); // the picture before which the user stops, from 1
        QTest::addColumn<QString>("obstacle");
        QTest::addColumn<int>("outcome");
        QTest::addColumn<bool>("albums"); // the themes' albums too, written before each stop
        QTest::newRow("stopped in the second theme")
            << 9 << QString() << int(RunOutcome::Stopped) << false;
        QTest::newRow("stopped at the first picture")
            << 1 << QString() << int(RunOutcome::Stopped) << false;
        QTest::newRow("stopped after a failure")
            << 11 << "file:t" << int(RunOutcome::Failed) << false;
        QTest::newRow("stopped in the second theme, albums")
            << 9 << QString() << int(RunOutcome::Stopped) << true;
        QTest::newRow("stopped after a failure, albums")
            << 11 << "file:t" << int(RunOutcome::Failed) << true;
    }

    void stopWritingAhead()
    {
        using Pics = QList<QPair<QString, int>>;
        QFETCH(int, stopAt);
        QFETCH(QString, obstacle);
        QFETCH(int, outcome);
        QFETCH(bool, albums);
        Pics twelve;
        for (int i = 0; i < 12; ++i)
            twelve << qMakePair(QStringLiteral("p/p%1.jpg").arg(i), i % 5);
        const QList<QPair<QString, Pics>> themes = {{QStringLiteral("s"), twelve.mid(0, 4)},
                                                    {QStringLiteral("t"), twelve.mid(4, 4)},
                                                    {QStringLiteral("u"), twelve}};

        // Asks to stop from the picture at on, each time it is asked.
        struct Stopping : FakeProgress {
            int at = 0;
            int position = 0;
            void SetProgress(int value) override { position = value; }
            bool StopRequested() const override { return position >= at; }
        };
        QMap<QString, QByteArray> first;
        QStringList firstReport;
        int round = 0;
        for (const Mode &mode : modes()) {
            const QString out = m_dir.filePath(
                QStringLiteral("out/stop-%1-%2")
                    .arg(
                        QString::fromLatin1(QTest::currentDataTag()).replace(QLatin1Char(' '), '_'))
                    .arg(round++));
            QVERIFY(QDir().mkpath(out));
            if (obstacle.startsWith(QLatin1String("file:")))
                QVERIFY(writeFile(out + QLatin1Char('/') + obstacle.mid(5), "in the way"));
            Project project;
            makeProject(project, out, themes);
            if (albums)
                project.setAlbums(Project::AlbumCopies::Large);
            Stopping progress;
            progress.at = stopAt;
            const int got
                = int(RunGallery(project, progress, RunOptions {true, mode.threads, mode.writers}));
            QVERIFY2(got == outcome,
                     qPrintable(QStringLiteral("outcome %1 with threads %2, writers %3")
                                    .arg(got)
                                    .arg(mode.threads)
                                    .arg(mode.writers)));
            QVERIFY(progress.questions <= 1);
            const QMap<QString, QByteArray> files = filesBelow(out);
            const QStringList report = reportOf(project, progress, out);
            if (first.isEmpty()) {
                first = files;
                firstReport = report;
            } else {
                QCOMPARE(files, first);
                QCOMPARE(report, firstReport);
            }
        }
    }

    // A second run over the marks remakes what went missing and nothing else, in tree order:
    // a marked picture whose copies an earlier same-named picture has just made writes nothing.
    void rerunOverMarks()
    {
        using Pics = QList<QPair<QString, int>>;
        const QList<QPair<QString, Pics>> themes = {
            {QStringLiteral("t"),
             {{"a/x.jpg", 4}, {"b/x.jpg", 4}, {"p/p1.jpg", 3}, {"p/p2.jpg", 4}, {"p/p3.jpg", 0}}}};
        QMap<QString, QByteArray> first;
        int round = 0;
        for (const Mode &mode : modes()) {
            const int threads = mode.threads;
            const QString out = m_dir.filePath(QStringLiteral("out/rerun-%1").arg(round++));
            Project project;
            makeProject(project, out, themes);
            FakeProgress progress;
            QCOMPARE(RunGallery(project, progress, RunOptions {true, threads, mode.writers}),
                     RunOutcome::Finished);
            // The first x.jpg is not marked any more and comes back; the second stays marked and
            // finds the copies the first has just made. p2's thumbnail and p3's copy are gone.
            picObject(project.ThemeNode()->child(0))->SetExecuted(false);
            QVERIFY(QFile::remove(out + QStringLiteral("/t/x.jpg")));
            QVERIFY(QFile::remove(out + QStringLiteral("/t/tn_p2.jpg")));
            QVERIFY(QFile::remove(out + QStringLiteral("/t/p3.jpg")));
            const QMap<QString, QByteArray> before = filesBelow(out);
            const QMap<QString, Expected> model = modelPictures(project, before, -1, false);
            QCOMPARE(RunGallery(project, progress, RunOptions {true, threads, mode.writers}),
                     RunOutcome::Finished);
            QVERIFY(progress.errors.isEmpty());
            const QMap<QString, QByteArray> files = filesBelow(out);
            for (auto it = model.constBegin(); it != model.constEnd(); ++it) {
                QVERIFY2(files.contains(it.key()), qPrintable(it.key()));
                if (!it->bytes.isEmpty())
                    QVERIFY2(files.value(it.key()) == it->bytes, qPrintable(it.key()));
                else
                    QCOMPARE(jpegSize(files.value(it.key())), it->size);
            }
            // x.jpg and its thumbnail come from a/x.jpg now (landscape), p1's copies untouched.
            QCOMPARE(jpegSize(files.value(QStringLiteral("t/tn_x.jpg"))), QSize(150, 91));
            QCOMPARE(files.value(QStringLiteral("t/p1.jpg")),
                     before.value(QStringLiteral("t/p1.jpg")));
            QCOMPARE(files.value(QStringLiteral("t/p3.jpg")),
                     readAll(source(QStringLiteral("p/p3.jpg"))));
            if (first.isEmpty())
                first = files;
            else
                QCOMPARE(files, first);
        }
    }

    // A re-run writes a page only where its bytes differ from what the page's name holds:
    // unchanged pages keep their file and time of change, so a copy of the gallery elsewhere
    // has nothing to fetch. Everything else is replaced as it always was: a page changed by
    // hand or by the project, a link at a page's name (never written through, even to a file
    // of the very bytes), a page with other permissions or a second name; a page written
    // twice ends as the later. At every number of workers and writers, the gallery is the one
    // a first run of the changed project makes, with the same messages.
    void rerunLeavesUnchangedPages()
    {
        using Pics = QList<QPair<QString, int>>;
        const QList<QPair<QString, Pics>> themes
            = {{QStringLiteral("t1"),
                {{"a/x.jpg", 4},
                 {"p/p1.jpg", 3},
                 {"b/x.jpg", 4},
                 {"p/p2.jpg", 0},
                 {"p/p3.jpg", 4},
                 {"p/p7.jpg", 3}}},
               {QStringLiteral("t2"), {{"p/p4.jpg", 3}, {"p/p5.jpg", 4}}},
               {QStringLiteral("t3"), {{"p/p6.jpg", 4}}}};
        struct Look {
            ino_t inode = 0;
            qint64 modified = 0;
            mode_t mode = 0;
            bool regular = false;
        };
        const auto look = [](const QString &path) {
            struct stat st;
            Look l;
            if (::lstat(QFile::encodeName(path).constData(), &st) == 0)
                l = {st.st_ino, qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec,
                     st.st_mode & 07777, S_ISREG(st.st_mode)};
            return l;
        };
        const mode_t mask = ::umask(022);
        ::umask(mask);
        QMap<QString, QByteArray> firstFiles;
        QStringList firstReport;
        int round = 0;
        for (const Mode &mode : modes()) {
            const QString out = m_dir.filePath(QStringLiteral("out/pages-%1").arg(round));
            const QString fresh = m_dir.filePath(QStringLiteral("out/pages-fresh-%1").arg(round));
            const QString aside = m_dir.filePath(QStringLiteral("out/pages-aside-%1").arg(round++));
            QVERIFY(QDir().mkpath(aside));
            Project project;
            makeProject(project, out, themes);
            FakeProgress progress;
            QCOMPARE(RunGallery(project, progress, RunOptions {true, mode.threads, mode.writers}),
                     RunOutcome::Finished);
            const QMap<QString, QByteArray> before = filesBelow(out);
            QStringList pages;
            for (const QString &name : before.keys()) {
                if (name.endsWith(QLatin1String(".htm")))
                    pages << name;
            }
            QVERIFY(pages.contains(QStringLiteral("t1/x.htm")));
            QMap<QString, Look> was;
            for (const QString &page : pages)
                was.insert(page, look(out + QLatin1Char('/') + page));

            // The pages of t1 but its theme page and the one written twice, each met in one way.
            QStringList t1Pages;
            for (const QString &page : pages) {
                if (page.startsWith(QLatin1String("t1/p")))
                    t1Pages << page;
            }
            QVERIFY(t1Pages.size() >= 4);
            const QString byHand = out + QLatin1Char('/') + t1Pages.at(0);
            const QString linked = out + QLatin1Char('/') + t1Pages.at(1);
            const QString otherMode = out + QLatin1Char('/') + t1Pages.at(2);
            const QString twoNames = out + QLatin1Char('/') + t1Pages.at(3);
            QVERIFY(writeFile(byHand, "changed by hand\n"));
            const QString target = aside + QStringLiteral("/target.htm");
            QVERIFY(writeFile(target, before.value(t1Pages.at(1))));
            const Look targetWas = look(target);
            QVERIFY(QFile::remove(linked));
            QVERIFY(QFile::link(target, linked));
            QVERIFY(QFile::setPermissions(otherMode, QFile::ReadOwner | QFile::WriteOwner));
            const QString secondName = aside + QStringLiteral("/second.htm");
            QCOMPARE(::link(QFile::encodeName(twoNames).constData(),
                            QFile::encodeName(secondName).constData()),
                     0);
            const Look secondWas = look(secondName);
            // t2's caption is on its every page and the list page.
            zeObject(project.ProjectNode()->child(1))->SetCaption(QStringLiteral("Другая"));

            FakeProgress again;
            QCOMPARE(RunGallery(project, again, RunOptions {true, mode.threads, mode.writers}),
                     RunOutcome::Finished);
            const QMap<QString, QByteArray> files = filesBelow(out);

            // The same as a first run of the project as it is now.
            project.projectObject()->SetPath(fresh);
            for (KpNode *theme : project.ProjectNode()->children()) {
                for (KpNode *pic : theme->children())
                    picObject(pic)->SetExecuted(false);
            }
            FakeProgress first;
            QCOMPARE(RunGallery(project, first, RunOptions {true, 1, 0}), RunOutcome::Finished);
            QCOMPARE(files, filesBelow(fresh));
            QCOMPARE(reportOf(project, again, out), reportOf(project, first, fresh));

            int kept = 0;
            for (const QString &page : pages) {
                const QString path = out + QLatin1Char('/') + page;
                const Look now = look(path);
                QVERIFY2(now.regular, qPrintable(page));
                QCOMPARE(now.mode, mode_t(0666 & ~mask));
                const bool replaced = path == byHand || path == linked || path == otherMode
                    || path == twoNames || page.startsWith(QLatin1String("t2/"))
                    || page == QStringLiteral("list.htm") // t2's caption is there too
                    || page == QStringLiteral("t1/x.htm"); // written twice
                const bool same = now.inode == was.value(page).inode
                    && now.modified == was.value(page).modified;
                QVERIFY2(same != replaced,
                         qPrintable(page
                                    + (replaced ? QStringLiteral(" not replaced")
                                                : QStringLiteral(" written again"))));
                kept += same ? 1 : 0;
            }
            QVERIFY(kept >= 3); // t3's pages and t1's theme page among them
            // Neither the link's target nor the page's other name were written through.
            QCOMPARE(readAll(target), before.value(t1Pages.at(1)));
            QCOMPARE(look(target).modified, targetWas.modified);
            QCOMPARE(readAll(secondName), before.value(t1Pages.at(3)));
            QCOMPARE(look(secondName).modified, secondWas.modified);

            if (firstFiles.isEmpty()) {
                firstFiles = files;
                firstReport = reportOf(project, again, out);
            } else {
                QCOMPARE(files, firstFiles);
                QCOMPARE(reportOf(project, again, out), firstReport);
            }
        }
    }

    // The list page links each theme's first page by the theme folder below the output
    // folder, normalised, whether the output folder is given absolute or relative.
    void listLinks_data()
    {
        QTest::addColumn<QString>("output");
        QTest::addColumn<QString>("themePath");
        QTest::addColumn<QString>("link");
        const QString absolute = m_dir.filePath(QStringLiteral("rel/abs"));
        QTest::newRow("absolute") << absolute << "t"
                                  << "t/theme0.htm";
        QTest::newRow("absolute with trailing slash") << absolute + "/"
                                                      << "t/"
                                                      << "t/theme0.htm";
        QTest::newRow("absolute, theme in the output folder") << absolute << ""
                                                              << "theme0.htm";
        QTest::newRow("relative") << "out"
                                  << "t"
                                  << "t/theme0.htm";
        QTest::newRow("relative with dot") << "./out/"
                                           << "a/./b"
                                           << "a/b/theme0.htm";
        QTest::newRow("relative, two levels") << "out//x/."
                                              << "a//b/"
                                              << "a/b/theme0.htm";
        QTest::newRow("the current folder") << "."
                                            << "t"
                                            << "t/theme0.htm";
        QTest::newRow("relative, theme is a dot") << "out"
                                                  << "./"
                                                  << "theme0.htm";
    }

    void listLinks()
    {
        QFETCH(QString, output);
        QFETCH(QString, themePath);
        QFETCH(QString, link);
        const QString work
            = m_dir.filePath(QStringLiteral("rel/") + QString::fromLatin1(QTest::currentDataTag()));
        QVERIFY(QDir().mkpath(work));
        const QString previous = QDir::currentPath();
        QVERIFY(QDir::setCurrent(work));
        Project project;
        makeProject(project, output, {{themePath, {{"p/p1.jpg", 4}, {"p/p2.jpg", 4}}}});
        FakeProgress progress;
        const RunOutcome outcome = RunGallery(project, progress);
        const QString outFolder = QDir(work).absoluteFilePath(output);
        const QByteArray list = readAll(outFolder + QStringLiteral("/list.htm"));
        const QByteArray themePage = readAll(QDir(outFolder).filePath(link));
        QVERIFY(QDir::setCurrent(previous));
        QCOMPARE(outcome, RunOutcome::Finished);
        QVERIFY2(list.contains("<a href=\"" + link.toUtf8() + "\">"), list.constData());
        QVERIFY(themePage.contains("~InsertTable~") == false && !themePage.isEmpty());
    }
};

QTEST_GUILESS_MAIN(tst_RunOrder)
#include "tst_runorder.moc"
