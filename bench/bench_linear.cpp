// Hostile and huge inputs, each at a size and at a tenth of it: a project of many themes, a
// template of many links (with and without neighbour tags), many "<a" without "</a>", a
// template of a megabyte, many back-link rows. Prints the time per item at both sizes and
// their ratio; a pass that is linear in its input gives a ratio near 1 (the target is below 2).
// Rows with a bound on the whole time at the full size print it and whether it is met.
//
// usage: bench_linear [scale [name]]   (scale 1 = the full sizes: 100,000 themes, 20,000 links,
// ...; name: only the rows whose name holds it)

#include "image/jpegcodec.h"
#include "jpegfixture.h"
#include "model/project.h"
#include "pages/backlinks.h"
#include "pages/templatecheck.h"
#include "pages/templatemarks.h"
#include "project/projectfile.h"
#include "run/galleryrun.h"
#include "run/runprogress.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <cstdio>
#include <functional>

using namespace fotolist;

namespace {

// Never asks for a stop, so each run goes as far as it can. The message on the error stream is the
// only sign of a failed run, because timeRun does not look at the outcome.
class Quiet : public RunProgress {
public:
    void Start(const QString &, int) override { }
    void SetProgress(int) override { }
    bool StopRequested() const override { return false; }
    bool confirmStop() override { return true; }
    void clearStopRequest() override { }
    void reportError(const RunError &error) override
    {
        std::fprintf(stderr, "run failed: %s %s\n", qPrintable(error.message),
                     qPrintable(error.fileName));
    }
    void Finish() override { }
};

// A failed write is only reported; the row goes on and still gives a time, so a message here means
// that row's figures do not count.
void writeFile(const QString &name, const QByteArray &bytes)
{
    QFile f(name);
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
        std::fprintf(stderr, "cannot write %s\n", qPrintable(name));
}

// An evenly grey picture of 8 x 6 pixels, 144 bytes before encoding. It is this small so that the
// time spent on pictures does not hide the cost of the themes, links and tags being measured.
QByteArray tinyJpeg()
{
    RgbImage image;
    image.width = 8;
    image.height = 6;
    image.pixels.assign(8 * 6 * 3, 100);
    QByteArray bytes;
    QString error;
    encodeJpeg(image, 90, &bytes, &error);
    return bytes;
}

// A project under dir: themes themes of picturesPerTheme pictures, all of one tiny JPEG.
void makeProject(Project &project, const QString &dir, int themes, int picturesPerTheme,
                 const QString &themeTemplate, const QString &picTemplate,
                 const QString &listTemplate)
{
    project.NewProject(dir);
    project.projectObject()->SetPath(dir + QStringLiteral("/out"));
    project.projectObject()->SetTemplate(listTemplate);
    const QString jpeg = dir + QStringLiteral("/p.jpg");
    // One file serves every picture of the project, so 100,000 themes need no more than one source
    // on disk.
    writeFile(jpeg, tinyJpeg());
    for (int t = 0; t < themes; ++t) {
        KpNode *theme = project.AddThemeNode();
        // The theme is set before its pictures are added, since AddPicNode is told only the file
        // name and not where it belongs.
        project.setThemeNode(theme);
        zeObject(theme)->SetCaption(QStringLiteral("Тема %1").arg(t));
        // A path of its own for each theme, t0, t1 and so on, keeps the themes from sharing an
        // output folder.
        zeObject(theme)->SetPath(QStringLiteral("t%1").arg(t));
        zeObject(theme)->SetTemplate(themeTemplate);
        zeObject(theme)->SetPicTemplate(picTemplate);
        // Copied unchanged: the figures are those of the run around the pictures.
        for (int p = 0; p < picturesPerTheme; ++p)
            picObject(project.AddPicNode(jpeg, false))->SetResizeIndex(0);
    }
}

// Only the run is timed. The project and the templates are built by the caller beforehand and stay
// out of the figure.
double timeRun(Project &project)
{
    Quiet quiet;
    QElapsedTimer clock;
    clock.start();
    RunGallery(project, quiet);
    return double(clock.nsecsElapsed()) / 1e9;
}

// One measured input. The function builds an input of the given number of items, in the given
// folder if it needs files, and returns only the seconds of the pass under test, so building it
// does not blur the ratio.
struct Row {
    const char *name;
    const char *unit;
    int full; // items at scale 1
    std::function<double(int items, const QString &dir)> seconds;
    double bound = 0; // seconds the whole row may take at scale 1; 0: only the ratio counts
};

QByteArray repeated(const QByteArray &piece, int times)
{
    QByteArray out;
    // Reserving the full length once spares the growing and copying on the way: 20,000 pieces of
    // 22 bytes go into one block of 440,000.
    out.reserve(piece.size() * times);
    for (int i = 0; i < times; ++i)
        out += piece;
    return out;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const double scale = argc > 1 ? std::atof(argv[1]) : 1.0;

    // The functions capture nothing and share nothing, so a row can be added, removed or picked
    // alone without touching the others. A row that leaves out the last value has no time bound
    // and is judged by its ratio alone.
    const std::vector<Row> rows = {
        {"themes of one picture, whole run", "theme", 100000,
         [](int items, const QString &dir) {
             writeFile(dir + "/theme.htm", "~InsertTable~\n~InsertNavigator~\n");
             writeFile(dir + "/index.htm",
                       "<a href=\"~InsertPathTheme~\">~InsertListThemeCaption~</a>\n");
             Project project;
             makeProject(project, dir, items, 1, dir + "/theme.htm", QString(), dir + "/index.htm");
             return timeRun(project);
         },
         10.0},
        {"links without tags in a theme template", "link", 20000,
         [](int items, const QString &dir) {
             // The single ~InsertTable~ gives the page its pictures; every link after it holds no
             // tag and should pass through unchanged at a steady cost.
             writeFile(dir + "/theme.htm",
                       "~InsertTable~\n" + repeated("<a href=\"x.htm\">x</a>\n", items));
             Project project;
             makeProject(project, dir, 1, 9, dir + "/theme.htm", QString(), QString());
             return timeRun(project);
         },
         0.1}, // one page
        {"links holding ~InsertNext~ in a picture template", "link", 20000,
         [](int items, const QString &dir) {
             writeFile(dir + "/theme.htm", "~InsertTable~\n");
             writeFile(dir + "/pic.htm",
                       "~InsertTable~\n" + repeated("<a href=\"~InsertNext~\">&gt;</a>\n", items));
             Project project;
             // The two pictures give two pages that each hold all the links, and the theme page is
             // the third.
             makeProject(project, dir, 1, 2, dir + "/theme.htm", dir + "/pic.htm", QString());
             return timeRun(project);
         },
         0.3}, // three pages
        {"<a without </a> in a theme template", "<a", 40000,
         [](int items, const QString &dir) {
             // Each "<a" invites a search for an "</a>" that never comes. If every search ran to
             // the end of the text, 40,000 pieces of 12 bytes would mean reading about 9.6 billion
             // bytes, and the ratio would be near 10 instead of 1.
             writeFile(dir + "/theme.htm",
                       "~InsertTable~ ~InsertNext~\n" + repeated("<a href=\"x\">", items));
             Project project;
             makeProject(project, dir, 1, 1, dir + "/theme.htm", QString(), QString());
             return timeRun(project);
         }},
        {"template check of <a without </a>", "<a", 40000,
         [](int items, const QString &) {
             // The tag is spelt differently from the ~InsertTable~ of the other templates, so the
             // checker meets an unfamiliar tag inside every unclosed link. The text is built
             // before the clock starts, and both passes over it go into one figure.
             const QString text
                 = QString::fromLatin1(repeated("<a href=\"x\">~InsertTabel~ ", items));
             QElapsedTimer clock;
             clock.start();
             checkTemplate(text, {});
             templateMarks(text, {});
             return double(clock.nsecsElapsed()) / 1e9;
         }},
        {"1 MB templates, every tag, whole run", "KB", 1024,
         [](int items, const QString &dir) {
             const QByteArray piece = "<p>~InsertCaption~ ~InsertThemeCaption~ ~InsertInfo~ "
                                      "~InfoItem~/~InfoCount~ ~InsertBack0~ "
                                      "<a href=\"~InsertPrior~\">&lt;</a> <a "
                                      "href=\"~InsertNext~\">&gt;</a> ~InsertNavigator~</p>\n";
             // The items are kilobytes here, turned into whole pieces: 1024 * 1024 / 177 gives
             // 5924 pieces, just under a megabyte, and the tenth, 102 KB, gives 590.
             const int pieces = items * 1024 / int(piece.size());
             writeFile(dir + "/theme.htm", "~InsertTable~\n" + repeated(piece, pieces));
             writeFile(dir + "/pic.htm",
                       "~InsertTable~\n<a href=\"~InsertBack~\">^</a>" + repeated(piece, pieces));
             Project project;
             makeProject(project, dir, 1, 2, dir + "/theme.htm", dir + "/pic.htm", QString());
             // Added after makeProject, which begins the project with NewProject, so that there is
             // a back-link row when the pages are made.
             project.AddBackRow(1, QStringLiteral("index.htm"));
             return timeRun(project);
         }},
        {"back-link rows over a page of their tags", "row", 20000,
         [](int items, const QString &) {
             BackRows backRows;
             QString page;
             // Rows and page grow together, one tag for each row. A pass over the whole page for
             // every row would therefore show up as a ratio near 10. Only the replacing is timed,
             // not this loop.
             for (int i = 0; i < items; ++i) {
                 backRows.AddBackRow(1, QStringLiteral("main.htm"));
                 page += BackRow::tagFor(i) + QLatin1Char(' ');
             }
             QElapsedTimer clock;
             clock.start();
             replaceBackTags(backRows, page);
             return double(clock.nsecsElapsed()) / 1e9;
         }},
        // A 12-megapixel grey picture whose last scan is repeated: the time to the refusal
        // stays that of 16 scans however many follow.
        {"scan bomb of 12 MP, decode to the message", "scan", 10000,
         [](int items, const QString &) {
             // The bomb is written before the clock starts. As the time should not depend on the
             // number of scans, a good ratio here is near 0.1, not 1: 0.2 s over 10,000 scans is
             // 20 us each, over 1,000 it is 200.
             const QByteArray bomb = writeScanBomb(4000, 3000, items);
             QElapsedTimer clock;
             clock.start();
             RgbImage image;
             const DecodeResult result = decodeJpeg(bomb, QStringLiteral("bomb.jpg"), &image);
             const double seconds = double(clock.nsecsElapsed()) / 1e9;
             // A decode that succeeds means the scans were not refused; the row then says so on
             // the error stream and still returns its time.
             if (result.ok())
                 std::fprintf(stderr, "the scan bomb of %d scans decoded\n", items);
             return seconds;
         },
         1.0},
        {"project of many themes, save and load", "theme", 100000,
         [](int items, const QString &dir) {
             Project project;
             // No template file is written for this row, as no gallery is run: only the saving and
             // the loading into a second, fresh project are timed, together.
             makeProject(project, dir, items, 1, dir + "/theme.htm", QString(), QString());
             QElapsedTimer clock;
             clock.start();
             QString error;
             SaveProject(project, dir + "/p.kpg", &error);
             Project loaded;
             LoadProject(loaded, dir + "/p.kpg", dir, &error);
             return double(clock.nsecsElapsed()) / 1e9;
         }},
    };

    std::printf("%-50s %10s %12s %12s %8s  %s\n", "input", "items", "us/item", "us/item/10",
                "ratio", "whole row at full size");
    // The match is on part of the name and minds upper and lower case: "links" picks the two rows
    // that begin with it.
    const QString only = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QString();
    for (const Row &row : rows) {
        if (!only.isEmpty() && !QString::fromUtf8(row.name).contains(only))
            continue;
        // At least 10 items, so that the tenth is at least 1 and the division per item never meets
        // a zero. A scale of 0.01 turns 1024 into 10 and 1.
        const int full = std::max(10, int(row.full * scale));
        double perItem[2] = {0, 0};
        double whole = 0;
        const int sizes[2] = {full, full / 10};
        for (int k = 0; k < 2; ++k) {
            // A new folder for each size, removed at the end of the pass. In a shared one the
            // smaller run would find the pages and copies of the larger and have less to do.
            QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/bench_linear-XXXXXX"));
            const double seconds = row.seconds(sizes[k], dir.path());
            if (k == 0)
                whole = seconds;
            // Divided by the size really used, since the tenth is rounded down: 1024 gives 102.
            // Five seconds for 100,000 items are 50 us each.
            perItem[k] = seconds / sizes[k] * 1e6;
        }
        QByteArray bound;
        // The bounds are set for the full sizes, so at any other scale the column stays empty
        // instead of comparing a smaller input with them.
        if (row.bound > 0 && scale == 1.0)
            bound = QStringLiteral("%1 s, bound %2 s: %3")
                        .arg(whole, 0, 'f', 3)
                        .arg(row.bound)
                        .arg(whole < row.bound ? QStringLiteral("met") : QStringLiteral("NOT MET"))
                        .toUtf8();
        // Ten times the items in ten times the time gives a ratio of 1; a quadratic pass takes a
        // hundred times as long and gives 10. The limit of 2 leaves room for caches and noise
        // between the two.
        std::printf("%-50s %10d %12.2f %12.2f %8.2f%s  %s\n", row.name, full, perItem[0],
                    perItem[1], perItem[0] / perItem[1],
                    perItem[0] / perItem[1] < 2.0 ? "" : "  (not linear)", bound.constData());
        // Standard output is buffered when it goes to a file or a pipe, so each row is pushed out
        // at once and can be read while the slower ones still run.
        std::fflush(stdout);
    }
    return 0;
}
