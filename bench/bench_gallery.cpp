// A whole gallery run over generated photographs: for each size (12 and 24 megapixels) it
// writes N sources, builds a project of one theme, runs the full generation (1024-pixel copy,
// 160-pixel thumbnail, picture pages, theme pages, list page) and prints pictures per second
// and the peak memory. A second run over the now marked pictures shows the cost of a re-run.
//
// usage: bench_gallery [pictures-per-size]   default 8

#include "image/jpegcodec.h"
#include "model/project.h"
#include "photogen.h"
#include "run/galleryrun.h"
#include "run/runprogress.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <cstdio>
#include <sys/resource.h>
#include <unistd.h>

using namespace fotolist;

namespace {

// Answers every question about stopping with no, so a timed run is never cut short from here.
// Errors go to the error stream and stay out of the figures on standard output.
class QuietProgress : public RunProgress {
public:
    void Start(const QString &, int) override { }
    void SetProgress(int) override { }
    bool StopRequested() const override { return false; }
    bool confirmStop() override { return false; }
    void clearStopRequest() override { }
    void reportError(const RunError &error) override
    {
        std::fprintf(stderr, "error: %s (%s)\n", qPrintable(error.message),
                     qPrintable(error.fileName));
    }
    void Finish() override { }
};

// The highest resident size the process has had since it started, which Linux reports in
// kilobytes. Dividing by 1024.0 and not 1024 keeps the fraction for the printed decimal.
double peakMiB()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024.0;
}

// A short write counts as failure. The file is closed as f leaves scope, so the bytes are flushed
// by the time the caller hands the name on.
bool writeFile(const QString &name, const QByteArray &bytes)
{
    QFile f(name);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    // Text that is no number reads as 0 and is raised to 1, so the divisions by count and by the
    // total of pixels below always have something to divide by.
    const int count = argc > 1 ? std::max(1, std::atoi(argv[1])) : 8;
    QTemporaryDir dir;
    writeFile(dir.filePath("theme.htm"),
              "<h1>~InsertThemeCaption~</h1>~InsertTable~~InsertNavigator~");
    writeFile(dir.filePath("pic.htm"),
              "<a href=\"~InsertPrior~\">&lt;</a>~InsertTable~<a href=\"~InsertNext~\">&gt;</a>");
    writeFile(dir.filePath("list.htm"),
              "<a href=\"~InsertPathTheme~\">~InsertListThemeCaption~</a>");

    struct Size {
        int width;
        int height;
    };
    for (const Size size : {Size {4000, 3000}, Size {6000, 4000}}) {
        // 4000 * 3000 gives "12mp" and 6000 * 4000 gives "24mp". The tag goes into the output
        // folder and the source names, which keeps the two sizes apart inside one temporary
        // folder.
        const QString tag = QStringLiteral("%1mp").arg(size.width * size.height / 1000000);
        qint64 sourceBytes = 0;
        Project project;
        project.NewProject(dir.path());
        project.projectObject()->SetPath(dir.filePath("out-" + tag));
        project.projectObject()->SetTemplate(dir.filePath("list.htm"));
        KpNode *theme = project.AddThemeNode();
        // AddPicNode takes no theme as an argument, so the theme the pictures belong to has to be
        // set before the loop adds them.
        project.setThemeNode(theme);
        zeObject(theme)->SetTemplate(dir.filePath("theme.htm"));
        zeObject(theme)->SetPicTemplate(dir.filePath("pic.htm"));
        for (int i = 0; i < count; ++i) {
            // The last argument changes with i, so the sources are not all one picture, yet it is
            // the same in every run of the bench, which keeps the results comparable. Picture and
            // bytes are released at the end of each pass; still, the 6000 * 4000 * 3 = 72 million
            // bytes of a large one count towards the peak printed at the end.
            const RgbImage photo = makePhoto(size.width, size.height, std::uint64_t(i + 1) * 7919);
            QByteArray jpeg;
            QString error;
            encodeJpeg(photo, 92, &jpeg, &error);
            const QString name = dir.filePath(QStringLiteral("%1-%2.jpg").arg(tag).arg(i));
            writeFile(name, jpeg);
            sourceBytes += jpeg.size();
            project.AddPicNode(name, false);
        }

        QuietProgress progress;
        QElapsedTimer clock;
        clock.start();
        const RunOutcome first = RunGallery(project, progress);
        const double seconds = clock.nsecsElapsed() / 1e9;
        clock.restart();
        // Runs on the same project object, with the copies of the first run still in the output
        // folder. Giving it a new project or folder would measure a first run again.
        const RunOutcome again = RunGallery(project, progress);
        const double rerun = clock.nsecsElapsed() / 1e9;
        if (first != RunOutcome::Finished || again != RunOutcome::Finished)
            return 1;
        // Eight 12-megapixel files of 36 million bytes together give 288 / 96 = 3.0 bits a pixel.
        // The cast makes the whole product floating point: as int, 24 million pixels times 90
        // pictures would already overflow.
        std::printf("%s: %d pictures %dx%d (%.1f bits/pixel): %.2f s, %.2f pictures/s; "
                    "re-run of marked pictures %.2f s\n",
                    qPrintable(tag), count, size.width, size.height,
                    sourceBytes * 8.0 / (double(size.width) * size.height * count), seconds,
                    count / seconds, rerun);
    }

    // A re-run over many marked pictures whose copies exist: only headers are read and the
    // pages written. The sources are hard links of one photograph, so the disk stays small.
    {
        constexpr int rerunCount = 1000;
        const QString original = dir.filePath("rerun-source.jpg");
        QByteArray jpeg;
        QString error;
        encodeJpeg(makePhoto(4000, 3000, 4242), 92, &jpeg, &error);
        writeFile(original, jpeg);
        Project project;
        project.NewProject(dir.path());
        project.projectObject()->SetPath(dir.filePath("out-rerun"));
        project.projectObject()->SetTemplate(dir.filePath("list.htm"));
        KpNode *theme = project.AddThemeNode();
        project.setThemeNode(theme);
        zeObject(theme)->SetTemplate(dir.filePath("theme.htm"));
        zeObject(theme)->SetPicTemplate(dir.filePath("pic.htm"));
        for (int i = 0; i < rerunCount; ++i) {
            const QString name = dir.filePath(QStringLiteral("rerun-%1.jpg").arg(i));
            // On Unix QFile::link makes a symbolic link. Only if that fails is a hard link tried,
            // and a real copy is the last resort, so all the names exist even where links are not
            // possible, at the price of disk space.
            if (!QFile::link(original, name) && ::link(qPrintable(original), qPrintable(name)) != 0)
                QFile::copy(original, name);
            project.AddPicNode(name, false);
        }
        QuietProgress progress;
        QElapsedTimer clock;
        clock.start();
        // The first run has to finish before the second is timed, because it makes the copies the
        // second is meant to find in place.
        if (RunGallery(project, progress) != RunOutcome::Finished)
            return 1;
        const double first = clock.nsecsElapsed() / 1e9;
        clock.restart();
        if (RunGallery(project, progress) != RunOutcome::Finished)
            return 1;
        std::printf(
            "re-run: %d marked pictures with their copies in place: %.2f s (first run %.2f s)\n",
            rerunCount, clock.nsecsElapsed() / 1e9, first);
    }
    // Covers the whole process: the generating of the photographs, both sizes and the re-runs, not
    // one gallery run alone.
    std::printf("peak memory: %.1f MiB\n", peakMiB());
    return 0;
}
