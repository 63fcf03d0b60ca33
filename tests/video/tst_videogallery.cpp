// Videos among the pictures: the table of formats tells them by their first bytes (and not a
// HEIC or an AVIF, which share their box structure), every picture function takes their
// poster frame upright, and a run makes a video's copies from it, a broken video failing by
// its name as a broken photo does, the same with one worker as with several.

#include "fakeprogress.h"
#include "image/jpegcodec.h"
#include "image/picturecodec.h"
#include "image/picturefiles.h"
#include "image/pictureformats.h"
#include "largevideo.h"
#include "meta/photocaption.h"
#include "meta/pictureorder.h"
#include "model/project.h"
#include "project/newproject.h"
#include "project/projectfile.h"
#include "run/galleryplan.h"
#include "run/galleryrun.h"
#include "run/outputcheck.h"
#include "testfiles.h"
#include "video/video.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeZone>

using namespace fotolist;
using namespace testfiles;

namespace {

QString fixture(const char *name)
{
    return QStringLiteral(FOTOLIST_SOURCE_DIR "/tests/data/video/") + QLatin1String(name);
}

// A box header of the given type and a 4-byte word after it, padded to 16 bytes.
QByteArray box(quint32 size, const char *type, const char *word)
{
    QByteArray bytes;
    for (int shift = 24; shift >= 0; shift -= 8)
        bytes.append(char((size >> shift) & 0xFF));
    bytes.append(type, 4);
    bytes.append(word, 4);
    bytes.append(4, '\0');
    return bytes;
}

QSize jpegSize(const QString &fileName)
{
    RgbImage image;
    if (!decodeJpeg(readAll(fileName), fileName, &image).ok())
        return {};
    return {image.width, image.height};
}

} // namespace

class tst_VideoGallery : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { video::installPosterReader(); }

    // Which row of the table a file's first 16 bytes are taken for.
    void formatOfFirstBytes_data()
    {
        QTest::addColumn<QByteArray>("head");
        QTest::addColumn<QString>("row"); // the row's first name, empty for none
        QTest::newRow("MP4") << readAll(fixture("upright.mp4")).left(16) << "MP4";
        QTest::newRow("HEVC MP4") << readAll(fixture("hevc.mp4")).left(16) << "MP4";
        QTest::newRow("camera's QuickTime") << readAll(fixture("camera.mov")).left(16) << "MP4";
        QTest::newRow("Live Photo motion") << readAll(fixture("IMG_0001.MOV")).left(16) << "MP4";
        QTest::newRow("old QuickTime, movie first") << box(120, "moov", "mvhd") << "MP4";
        QTest::newRow("old QuickTime, wide first") << box(8, "wide", "\0\0\0\0") << "MP4";
        QTest::newRow("HEIC") << box(24, "ftyp", "heic") << "HEIC";
        QTest::newRow("HEIF of mif1") << box(24, "ftyp", "mif1") << "HEIC";
        QTest::newRow("AVIF is no video") << box(24, "ftyp", "avif") << "";
        QTest::newRow("AVIF sequence is no video") << box(24, "ftyp", "avis") << "";
        QTest::newRow("a box that cannot be") << box(5, "moov", "mvhd") << "";
        QTest::newRow("too short") << QByteArray("\0\0\0\x18", 4) + "ftyp"
                                   << "";
    }
    void formatOfFirstBytes()
    {
        QFETCH(QByteArray, head);
        QFETCH(QString, row);
        const PictureFormat *format = pictureFormatOf(head);
        QCOMPARE(format ? format->names.first() : QString(), row);
        if (format && row == QLatin1String("MP4"))
            QCOMPARE(format->kind, SourceKind::Video);
    }

    // The picture functions, file by file: the header's size and the decoded poster agree,
    // upright, and a broken video fails naming itself.
    void posterAsPicture_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QSize>("size"); // invalid: the file fails
        QTest::newRow("upright") << fixture("upright.mp4") << QSize(32, 16);
        QTest::newRow("quarter clockwise") << fixture("turned-cw90.mp4") << QSize(16, 32);
        QTest::newRow("quarter anticlockwise") << fixture("turned-ccw90.mp4") << QSize(16, 32);
        QTest::newRow("half turn") << fixture("turned-180.mp4") << QSize(32, 16);
        QTest::newRow("HEVC") << fixture("hevc.mp4") << QSize(64, 32);
        QTest::newRow("broken off before its index") << fixture("cut-before-moov.mp4") << QSize();
    }
    void posterAsPicture()
    {
        QFETCH(QString, file);
        QFETCH(QSize, size);
        int width = 0;
        int height = 0;
        const DecodeResult checked = checkPictureFile(file, &width, &height);
        RgbImage whole;
        const DecodeResult decoded = decodePictureFile(file, &whole);
        RgbImage seen;
        const DecodeResult looked = decodePictureFileToSee(file, &seen, 8);
        const JpegFootprint footprint = inspectPictureFile(file);
        if (!size.isValid()) {
            const QString name = QDir::toNativeSeparators(file);
            for (const DecodeResult *result : {&checked, &decoded, &looked}) {
                QVERIFY(!result->ok());
                QVERIFY2(result->error.contains(name), qPrintable(result->error));
            }
            QVERIFY(!footprint.ok);
            return;
        }
        QVERIFY2(checked.ok(), qPrintable(checked.error));
        QCOMPARE(QSize(width, height), size);
        QVERIFY2(decoded.ok(), qPrintable(decoded.error));
        QCOMPARE(QSize(whole.width, whole.height), size);
        QCOMPARE(QSize(decoded.width, decoded.height), size);
        // A look at a small place shrinks the poster within twice the place, upright still.
        QVERIFY2(looked.ok(), qPrintable(looked.error));
        QVERIFY(std::max(seen.width, seen.height) <= 16);
        QCOMPARE(seen.width > seen.height, size.width() > size.height());
        // The file is never held whole: only what decoding its poster takes is reckoned.
        QVERIFY(footprint.ok);
        QCOMPARE(footprint.fileBytes, qint64(0));
        QVERIFY(footprint.coefficientBytes >= qint64(size.width()) * size.height() * 3);
    }

    // A run over a photo and videos, the last broken: the videos' copies are their posters
    // upright, made before the broken one is an error naming it; one worker and four write
    // the same bytes.
    void runMakesPosterCopies()
    {
        QTemporaryDir dir;
        const QString src = dir.filePath("src/");
        QVERIFY(QDir().mkpath(src));
        for (const char *name : {"turned-cw90.mp4", "upright.mp4", "cut-before-moov.mp4"})
            QVERIFY(QFile::copy(fixture(name), src + QLatin1String(name)));
        QVERIFY(writeJpeg(src + "photo.jpg", 40, 30));
        QVERIFY(writeFile(dir.filePath("theme.htm"), "~InsertTable~\n"));
        QVERIFY(writeFile(dir.filePath("pic.htm"), "<img src=\"~fileLarge~\">\n"));

        QMap<QString, QByteArray> first;
        for (const int jobs : {1, 4}) {
            const QString outName = QStringLiteral("out%1").arg(jobs);
            Project project;
            project.NewProject(dir.path());
            project.projectObject()->SetPath(dir.filePath(outName));
            KpNode *theme = project.AddThemeNode();
            project.setThemeNode(theme);
            zeObject(theme)->SetTemplate(dir.filePath("theme.htm"));
            zeObject(theme)->SetPicTemplate(dir.filePath("pic.htm"));
            for (const char *name :
                 {"turned-cw90.mp4", "upright.mp4", "photo.jpg", "cut-before-moov.mp4"})
                project.AddPicNode(src + QLatin1String(name), false);

            FakeProgress progress;
            // The broken video ends the run as a broken photo does, by its name.
            QCOMPARE(RunGallery(project, progress, RunOptions {true, jobs}), RunOutcome::Failed);
            QCOMPARE(progress.errors.size(), 1);
            const QString broken = QDir::toNativeSeparators(src + "cut-before-moov.mp4");
            QVERIFY2(progress.errors.first().message.contains(broken)
                         || progress.errors.first().detail.contains(broken),
                     qPrintable(progress.errors.first().message));
            const QString out = dir.filePath(outName + "/gallery1/");
            QCOMPARE(jpegSize(out + "turned-cw90.jpg"), QSize(512, 1024));
            QCOMPARE(jpegSize(out + "upright.jpg"), QSize(1024, 512));
            QCOMPARE(jpegSize(out + "tn_turned-cw90.jpg"), QSize(80, 160));
            QCOMPARE(jpegSize(out + "tn_upright.jpg"), QSize(160, 80));
            QCOMPARE(jpegSize(out + "photo.jpg"), QSize(1024, 768));
            QVERIFY(!QFileInfo::exists(out + "cut-before-moov.jpg"));
            const QMap<QString, QByteArray> files = snapshot(dir.filePath(outName));
            if (first.isEmpty())
                first = files;
            else
                QCOMPARE(files, first);
        }
    }

    // A .mov is a Live Photo's motion when a HEIC or JPEG photo of its base name shares its
    // folder, in any letter case; any other video stays a picture of its own.
    void livePhotoMotion_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QStringList>("folder");
        QTest::addColumn<bool>("motion");
        const QStringList phone {"IMG_0001.HEIC", "IMG_0001.MOV", "IMG_0002.JPG",
                                 "IMG_0002.mov",  "IMG_0003.MOV", "IMG_0004.png",
                                 "IMG_0004.MOV",  "IMG_0005.mp4", "IMG_0005.heic"};
        QTest::newRow("beside its HEIC") << "IMG_0001.MOV" << phone << true;
        QTest::newRow("beside its JPEG, other case") << "IMG_0002.mov" << phone << true;
        QTest::newRow("alone") << "IMG_0003.MOV" << phone << false;
        QTest::newRow("beside a PNG") << "IMG_0004.MOV" << phone << false;
        QTest::newRow("an MP4 is never a motion") << "IMG_0005.mp4" << phone << false;
        QTest::newRow("the photo itself") << "IMG_0001.HEIC" << phone << false;
        QTest::newRow("a longer name that begins alike")
            << "IMG_1.MOV" << QStringList {"IMG_10.heic", "IMG_1.MOV"} << false;
    }
    void livePhotoMotion()
    {
        QFETCH(QString, name);
        QFETCH(QStringList, folder);
        QFETCH(bool, motion);
        QCOMPARE(isLivePhotoMotion(name, folder), motion);
        // The run finds the same motions by their photos.
        const LivePhotoMotions motions(folder);
        bool found = false;
        for (const QString &photo : std::as_const(folder))
            found = found || motions.motionOf(photo) == name;
        QCOMPARE(found, motion);
    }

    // A Live Photo in a gallery: its motion is written for the web beside the photo's copies
    // under the photo's name, without its metadata, and the pages offer it; a broken motion is
    // a warning naming it and the photo goes in without; a motion added to the theme as a
    // picture of its own is only that; the marks notice a missing motion and copy it alone;
    // the check sees it written over a video of the same name.
    void livePhotoInGallery()
    {
        QTemporaryDir dir;
        const QString src = dir.filePath("src/");
        QVERIFY(QDir().mkpath(src));
        QVERIFY(writeJpeg(src + "IMG_0001.JPG", 40, 30));
        QVERIFY(QFile::copy(fixture("IMG_0001.MOV"), src + "IMG_0001.MOV"));
        QVERIFY(writeJpeg(src + "IMG_0002.jpg", 40, 30));
        QVERIFY(QFile::copy(fixture("cut-in-data.mp4"), src + "IMG_0002.mov"));
        QVERIFY(writeJpeg(src + "IMG_0003.jpg", 40, 30));
        QVERIFY(writeFile(dir.filePath("theme.htm"), "~InsertPlainTable~\n"));
        QVERIFY(writeFile(dir.filePath("pic.htm"), "[~InsertMotion~|~fileMotion~]\n"));
        Project project;
        project.NewProject(dir.path());
        project.projectObject()->SetPath(dir.filePath("out"));
        project.setCell(QStringLiteral("<td>~fileMotion~|~PicKind~</td>"));
        project.setCellPic(QStringLiteral("<td>~PicKind~</td>"));
        KpNode *theme = project.AddThemeNode();
        project.setThemeNode(theme);
        zeObject(theme)->SetTemplate(dir.filePath("theme.htm"));
        zeObject(theme)->SetPicTemplate(dir.filePath("pic.htm"));
        for (const char *name : {"IMG_0001.JPG", "IMG_0002.jpg", "IMG_0003.jpg"})
            project.AddPicNode(src + QLatin1String(name), false);

        const GalleryPlan plan = planGallery(project, true);
        QStringList motions;
        for (const PlannedOutput &output : plan.outputs) {
            if (output.kind == OutputKind::Motion)
                motions << QDir(dir.path()).relativeFilePath(plan.pathOf(output));
        }
        QCOMPARE(motions, QStringList({"out/gallery1/IMG_0001.mp4", "out/gallery1/IMG_0002.mp4"}));
        QVERIFY(plan.inputs.contains(src + "IMG_0001.MOV"));

        FakeProgress progress;
        QCOMPARE(RunGallery(project, progress, RunOptions {true, 2}), RunOutcome::Finished);
        QVERIFY(progress.errors.isEmpty());
        QCOMPARE(progress.warnings.size(), 1);
        QVERIFY2(progress.warnings.first().contains(QDir::toNativeSeparators(src + "IMG_0002.mov")),
                 qPrintable(progress.warnings.first()));
        const QString out = dir.filePath("out/gallery1/");
        video::VideoInfo info;
        const DecodeResult probed = video::probeVideoFile(out + "IMG_0001.mp4", &info);
        QVERIFY2(probed.ok(), qPrintable(probed.error));
        QCOMPARE(info.container, QStringLiteral("mp4"));
        QVERIFY(!info.hasLocation);
        QVERIFY(info.contentIdentifier.isEmpty());
        QVERIFY(!QFileInfo::exists(out + "IMG_0002.mp4"));
        QVERIFY(!QFileInfo::exists(out + "IMG_0003.mp4"));
        QVERIFY(QFileInfo::exists(out + "IMG_0002.jpg"));
        const QString page = QString::fromUtf8(readAll(out + "theme0.htm"));
        QVERIFY2(page.contains("<td>IMG_0001.mp4|photo</td>"), qPrintable(page));
        QVERIFY2(page.contains("<td>|photo</td>\r\n<td>|photo</td>"), qPrintable(page));
        const QByteArray livePage = readAll(out + "IMG_0001.htm");
        QVERIFY2(livePage.startsWith("[<video class=\"motion\" controls muted loop playsinline "
                                     "preload=\"none\" poster=\"IMG_0001.JPG\" width=\"1024\" "
                                     "height=\"768\" aria-label=\""),
                 livePage.constData());
        QVERIFY2(livePage.endsWith("\"><source src=\"IMG_0001.mp4\" type=\"video/mp4\"></video>"
                                   "|IMG_0001.mp4]\r\n"),
                 livePage.constData());
        QCOMPARE(readAll(out + "IMG_0002.htm"), QByteArray("[|]\r\n"));

        // Marked, with the motion gone: it alone is copied again.
        for (KpNode *pic : theme->children())
            picObject(pic)->SetExecuted(true);
        QVERIFY(QFile::remove(out + "IMG_0001.mp4"));
        const QMap<QString, QByteArray> before = snapshot(out);
        FakeProgress again;
        QCOMPARE(RunGallery(project, again, RunOptions {false, 2}), RunOutcome::Finished);
        QVERIFY(again.errors.isEmpty());
        QMap<QString, QByteArray> after = snapshot(out);
        QVERIFY(after.contains("IMG_0001.mp4"));
        after.remove(QStringLiteral("IMG_0001.mp4"));
        QCOMPARE(after, before);

        // The motion added to the theme as a picture of its own: a video, and no motion of
        // the photo beside it.
        project.AddPicNode(src + "IMG_0001.MOV", false);
        for (const PlannedPicture &picture : planGallery(project, true).pictures)
            QCOMPARE(picture.task.motionName.isEmpty(),
                     !picture.task.source.endsWith(QLatin1String("IMG_0002.jpg")));

        // A video of the motion's name in the theme: one file written twice, which the check
        // tells.
        project.tree()->removeNode(theme->child(3));
        QVERIFY(QFile::copy(fixture("upright.mp4"), src + "IMG_0001.mp4"));
        project.AddPicNode(src + "IMG_0001.mp4", false);
        const GalleryOutputCheck check = checkGalleryOutputs(project, true);
        QVERIFY(check.refusal.isEmpty());
        QVERIFY2(check.collisions.filter("gallery1/IMG_0001.mp4'").size() == 1,
                 qPrintable(check.collisions.join('\n')));
    }

    // A long copy for the web in a run: its progress moves, and a stop asked for in its
    // middle ends the run there as a stop before that picture (nothing of the copy left, the
    // picture not marked); a stop the user takes back lets the copy finish.
    void stopInLongCopy_data()
    {
        QTest::addColumn<bool>("answerStop");
        QTest::addColumn<int>("jobs");
        QTest::newRow("stopped") << true << 1;
        QTest::newRow("stopped, many workers") << true << 4;
        QTest::newRow("taken back") << false << 2;
    }
    void stopInLongCopy()
    {
        QFETCH(bool, answerStop);
        QFETCH(int, jobs);
        QTemporaryDir dir;
        const QString src = dir.filePath("src/");
        QVERIFY(QDir().mkpath(src));
        QVERIFY(writeJpeg(src + "a.jpg", 40, 30));
        QVERIFY(writeJpeg(src + "b.jpg", 40, 30));
        QVERIFY(largevideo::write(src + "b.mov", 12));
        QVERIFY(writeJpeg(src + "c.jpg", 40, 30));
        Project project;
        project.NewProject(dir.path());
        project.projectObject()->SetPath(dir.filePath("out"));
        KpNode *theme = project.AddThemeNode();
        project.setThemeNode(theme);
        for (const char *name : {"a.jpg", "b.jpg", "c.jpg"})
            project.AddPicNode(src + QLatin1String(name), false);

        FakeProgress progress;
        progress.answerStop = answerStop;
        progress.onFileProgress = [&](double done) {
            if (done >= 0.25 && progress.questions == 0)
                progress.stop = true;
        };
        const RunOutcome outcome = RunGallery(project, progress, RunOptions {false, jobs});
        QCOMPARE(progress.questions, 1);
        QVERIFY(!progress.fileProgresses.isEmpty());
        for (const FakeProgress::FileProgress &step : std::as_const(progress.fileProgresses)) {
            QCOMPARE(step.what, RunProgress::LongFile::Video);
            QCOMPARE(step.fileName, src + "b.mov");
        }
        const QString out = dir.filePath("out/gallery1/");
        const QStringList written
            = QDir(out).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
        if (answerStop) {
            QCOMPARE(outcome, RunOutcome::Stopped);
            QVERIFY(progress.fileProgresses.last().done < 1.0);
            QVERIFY(!written.contains("b.mp4"));
            QVERIFY(!written.contains("c.jpg"));
            QCOMPARE(written.filter(QRegularExpression("^\\.|tmp")), QStringList());
            QVERIFY(picObject(theme->child(0))->Executed());
            QVERIFY(!picObject(theme->child(1))->Executed());
        } else {
            QCOMPARE(outcome, RunOutcome::Finished);
            QVERIFY(written.contains("b.mp4"));
            QVERIFY(written.contains("c.jpg"));
            QVERIFY(picObject(theme->child(1))->Executed());
        }
        QVERIFY(progress.errors.isEmpty());
    }

    // A phone's folder taken whole, by adding a folder and by a new project: videos come in
    // as pictures, a Live Photo's motion does not; a file that only looks like a video by
    // its name stays out of the new project.
    void phoneFolder()
    {
        QTemporaryDir dir;
        const QString photos = dir.filePath("photos/");
        QVERIFY(QDir().mkpath(photos));
        QVERIFY(writeJpeg(photos + "IMG_0001.JPG", 8, 8));
        QVERIFY(QFile::copy(fixture("IMG_0001.MOV"), photos + "IMG_0001.MOV"));
        QVERIFY(QFile::copy(fixture("turned-cw90.mp4"), photos + "IMG_0002.MP4"));
        QVERIFY(QFile::copy(fixture("camera.mov"), photos + "IMG_0003.mov"));
        QVERIFY(writeFile(photos + "notes.m4v", "not a video at all"));
        QStringList listed;
        for (const QString &file : pictureFilesIn(photos))
            listed << QFileInfo(file).fileName();
        QCOMPARE(listed,
                 QStringList({"IMG_0001.JPG", "IMG_0002.MP4", "IMG_0003.mov", "notes.m4v"}));

        NewProjectReport report;
        QString error;
        QCOMPARE(makeProjectFromFolder(photos,
                                       QStringLiteral(FOTOLIST_SOURCE_DIR "/data/templates"),
                                       &report, &error),
                 NewProjectOutcome::Made);
        Project project;
        QVERIFY2(LoadProject(project, report.projectFile, dir.path(), &error), qPrintable(error));
        QStringList got;
        for (const KpNode *pic : project.ProjectNode()->child(0)->children())
            got << QFileInfo(picObject(pic)->Path()).fileName();
        QCOMPARE(got, QStringList({"IMG_0001.JPG", "IMG_0002.MP4", "IMG_0003.mov"}));
    }

    // The copies for the web: one a video, beside its poster's copies, carrying no location;
    // a video no browser plays is a warning naming it; marked, a missing copy for the web is
    // made again and nothing else is rewritten; the check lists them and refuses one that
    // would replace its own source.
    void runWritesVideoCopies()
    {
        QTemporaryDir dir;
        const QString src = dir.filePath("src/");
        QVERIFY(QDir().mkpath(src));
        for (const char *name : {"located.mov", "turned-ccw90.mp4", "camera.mov"})
            QVERIFY(QFile::copy(fixture(name), src + QLatin1String(name)));
        QVERIFY(writeFile(dir.filePath("theme.htm"), "~InsertTable~\n"));
        QVERIFY(writeFile(dir.filePath("pic.htm"), "<img src=\"~fileLarge~\">\n"));
        Project project;
        project.NewProject(dir.path());
        project.projectObject()->SetPath(dir.filePath("out"));
        KpNode *theme = project.AddThemeNode();
        project.setThemeNode(theme);
        zeObject(theme)->SetTemplate(dir.filePath("theme.htm"));
        zeObject(theme)->SetPicTemplate(dir.filePath("pic.htm"));
        for (const char *name : {"located.mov", "turned-ccw90.mp4", "camera.mov"})
            project.AddPicNode(src + QLatin1String(name), false);

        const QString out = dir.filePath("out/gallery1/");
        const GalleryOutputCheck check = checkGalleryOutputs(project, true);
        QVERIFY2(check.refusal.isEmpty(), qPrintable(check.refusal));
        FakeProgress progress;
        QCOMPARE(RunGallery(project, progress, RunOptions {true, 2}), RunOutcome::Finished);
        QVERIFY(progress.errors.isEmpty());
        const QString camera = QDir::toNativeSeparators(src + "camera.mov");
        QCOMPARE(progress.warnings.filter(camera).size(), 1);
        QCOMPARE(progress.warnings.size(), 1);
        for (const char *name : {"located", "turned-ccw90", "camera"}) {
            const QString copy = out + QLatin1String(name) + ".mp4";
            video::VideoInfo info;
            const DecodeResult probed = video::probeVideoFile(copy, &info);
            QVERIFY2(probed.ok(), qPrintable(probed.error));
            QCOMPARE(info.container, QStringLiteral("mp4"));
            QVERIFY2(!info.hasLocation, name);
            QVERIFY(QFileInfo::exists(out + QLatin1String(name) + ".jpg"));
        }
        // The turn stays in the copy, so it plays upright as its poster shows.
        video::VideoInfo turned;
        QVERIFY(video::probeVideoFile(out + "turned-ccw90.mp4", &turned).ok());
        QCOMPARE(QSize(turned.width, turned.height), QSize(16, 32));

        // Marked, with one copy for the web gone: only that one is written again.
        for (KpNode *pic : theme->children())
            picObject(pic)->SetExecuted(true);
        QVERIFY(QFile::remove(out + "located.mp4"));
        const QMap<QString, QByteArray> before = snapshot(out);
        FakeProgress again;
        QCOMPARE(RunGallery(project, again, RunOptions {false, 2}), RunOutcome::Finished);
        QVERIFY(again.errors.isEmpty());
        QVERIFY(QFileInfo::exists(out + "located.mp4"));
        QMap<QString, QByteArray> after = snapshot(out);
        after.remove(QStringLiteral("located.mp4"));
        for (auto it = before.cbegin(); it != before.cend(); ++it) {
            if (!it.key().startsWith(QLatin1String("located")))
                QCOMPARE(after.value(it.key()), it.value());
        }

        // A theme folder that is the videos' own folder would have turned-ccw90.mp4 replace
        // its source: refused, nothing written.
        project.projectObject()->SetPath(dir.path());
        zeObject(theme)->SetPath(QStringLiteral("src"));
        const GalleryOutputCheck own = checkGalleryOutputs(project, true);
        QVERIFY(!own.refusal.isEmpty());
        QVERIFY2(own.refusal.contains(QDir::toNativeSeparators(src + "turned-ccw90.mp4")),
                 qPrintable(own.refusal));
    }

    // What a video says of itself for the date order and the captions: its recording time
    // (with the phone's offset from UTC, or in UTC), else the file's time; its description,
    // else its title.
    void videoMetadata_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QDateTime>("taken"); // invalid: the file's own time
        QTest::addColumn<QString>("caption");
        QTest::newRow("phone's QuickTime")
            << fixture("located.mov")
            << QDateTime(QDate(2024, 6, 1), QTime(18, 30, 5), QTimeZone(3 * 3600))
            << QString::fromUtf8("Лодки на закате");
        QTest::newRow("Android MP4, time in UTC")
            << fixture("located-android.mp4")
            << QDateTime(QDate(2023, 1, 2), QTime(3, 4, 5), QTimeZone::utc()) << QString();
        QTest::newRow("no time, no texts") << fixture("upright.mp4") << QDateTime() << QString();
    }
    void videoMetadata()
    {
        QFETCH(QString, file);
        QFETCH(QDateTime, taken);
        QFETCH(QString, caption);
        const QDateTime got = pictureDateTaken(file);
        QCOMPARE(got, taken.isValid() ? taken : QFileInfo(file).lastModified());
        const PhotoCaption made = photoCaption(file);
        QCOMPARE(made.text, caption);
        QCOMPARE(made.source == CaptionSource::VideoDescription, !caption.isEmpty());
    }

    // The video tags in a cell and on a picture page: a video's copy, length, kind and
    // player; a photo's large copy, no length, no player, so old links still lead to files.
    // Names go in encoded for a link.
    void videoTags()
    {
        QTemporaryDir dir;
        const QString src = dir.filePath("src/");
        QVERIFY(QDir().mkpath(src));
        QVERIFY(QFile::copy(fixture("upright.mp4"), src + "clip #1.mp4"));
        QVERIFY(writeJpeg(src + "photo.jpg", 40, 30));
        QVERIFY(writeFile(dir.filePath("theme.htm"), "~InsertPlainTable~\n"));
        QVERIFY(writeFile(dir.filePath("pic.htm"),
                          "[~InsertVideo~|~fileVideo~|~InsertVideoDuration~]\n"));
        Project project;
        project.NewProject(dir.path());
        project.projectObject()->SetPath(dir.filePath("out"));
        project.setCell(QStringLiteral("<td>~fileVideo~|~InsertVideoDuration~|~PicKind~</td>"));
        project.setCellPic(QStringLiteral("<td>~PicKind~</td>"));
        KpNode *theme = project.AddThemeNode();
        project.setThemeNode(theme);
        zeObject(theme)->SetTemplate(dir.filePath("theme.htm"));
        zeObject(theme)->SetPicTemplate(dir.filePath("pic.htm"));
        project.AddPicNode(src + "clip #1.mp4", false);
        project.AddPicNode(src + "photo.jpg", false);
        FakeProgress progress;
        QCOMPARE(RunGallery(project, progress, RunOptions {true, 2}), RunOutcome::Finished);
        QVERIFY(progress.errors.isEmpty());
        const QString out = dir.filePath("out/gallery1/");
        QVERIFY(QFileInfo::exists(out + "clip #1.mp4"));
        const QString page = QString::fromUtf8(readAll(out + "theme0.htm"));
        QVERIFY2(page.contains("<td>clip%20%231.mp4|0:02|video</td>"), qPrintable(page));
        QVERIFY2(page.contains("<td>photo.jpg||photo</td>"), qPrintable(page));
        const QString videoPage = QString::fromUtf8(readAll(out + "clip #1.htm"));
        QVERIFY2(videoPage.startsWith(
                     "[<video controls playsinline preload=\"metadata\" poster=\"clip%20%231.jpg\" "
                     "width=\"1024\" height=\"512\"><source src=\"clip%20%231.mp4\" "
                     "type=\"video/mp4\"></video>|clip%20%231.mp4|0:02]"),
                 qPrintable(videoPage));
        QCOMPARE(readAll(out + "photo.htm"), QByteArray("[|photo.jpg|]\r\n"));
    }
};

QTEST_GUILESS_MAIN(tst_VideoGallery)
#include "tst_videogallery.moc"
