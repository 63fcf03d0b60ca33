// How soon the main window answers after showing a picture whose preview is costly: a 1 MB
// PNG of 18900 x 18900 and a hundred-byte WebP whose 8 x 8 frame lies on a 16383 x 16383
// canvas. Each is selected in the tree; the figures are the time until the window can take
// input again (target under 100 ms), the time until the preview is there, and the process's
// peak memory.
#include "imagefixture.h"
#include "mainwindow.h"
#include "model/project.h"
#include "previewpicture.h"
#include "projecttreeview.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTest>
#include <cstdio>
#include <png.h>
#include <sys/resource.h>
#include <vector>

using namespace fotolist;

namespace {

// Writes one row over and over, so this side holds only 18900 x 3 = 56,700 bytes of pixels, while
// a full RGB decode of the result takes 18900 x 18900 x 3 bytes, about 1.07 GB.
bool writeHugePng(const QString &fileName, int side)
{
    FILE *file = std::fopen(QFile::encodeName(fileName).constData(), "wb");
    if (!file)
        return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // With no error handler given, libpng reports a failure by jumping back here, so a png_ call
    // that fails further down ends in this block, which frees both structs, closes the file and
    // returns false.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        std::fclose(file);
        return false;
    }
    png_init_io(png, file);
    png_set_compression_level(png, 9);
    png_set_IHDR(png, info, png_uint_32(side), png_uint_32(side), 8, PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    std::vector<png_byte> row(std::size_t(side) * 3);
    for (std::size_t x = 0; x < row.size(); x += 3) {
        row[x] = 40;
        row[x + 1] = 120;
        row[x + 2] = 200;
    }
    for (int y = 0; y < side; ++y)
        png_write_row(png, row.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    // Buffered bytes may reach the disk only at fclose, so its result counts as part of the write.
    return std::fclose(file) == 0;
}

// The cost lies in the canvas, not in the frame: at four bytes a pixel, 16383 x 16383 comes to
// about 1.07 GB. An empty result from the fixture, a failed open and a short write all give false.
bool writeTinyFrameOnHugeCanvas(const QString &fileName)
{
    imagefixture::Rgba frame(8, 8);
    const QByteArray bitstream = imagefixture::webpBitstream(frame, true, false);
    const QByteArray bytes = imagefixture::webpAnimation({{bitstream}, {bitstream}}, 16383, 16383);
    QFile out(fileName);
    return !bytes.isEmpty() && out.open(QIODevice::WriteOnly) && out.write(bytes) == bytes.size();
}

// ru_maxrss is in KiB on Linux and is the highest value since the process began, so it never
// falls. The second picture's figure therefore includes the first one's peak, which is why main
// also prints the value from before each selection.
double peakMiB()
{
    struct rusage usage;
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) / 1024.0;
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QTemporaryDir dir;
    const QString png = dir.filePath(QStringLiteral("huge.png"));
    const QString webp = dir.filePath(QStringLiteral("canvas.webp"));
    if (!writeHugePng(png, 18900) || !writeTinyFrameOnHugeCanvas(webp)) {
        std::fprintf(stderr, "cannot write the pictures\n");
        return 1;
    }
    std::printf("huge.png: %lld bytes, canvas.webp: %lld bytes\n",
                static_cast<long long>(QFileInfo(png).size()),
                static_cast<long long>(QFileInfo(webp).size()));

    TfrmMain window(dir.path());
    window.show();
    if (!QTest::qWaitForWindowExposed(&window))
        return 1;
    Project *project = window.project();
    KpNode *theme = project->AddThemeNode();
    project->setThemeNode(theme);
    // The order matters: the loop below reaches the pictures as child 0 and child 1 and picks the
    // printed name by the same index.
    project->AddPicNode(png, false);
    project->AddPicNode(webp, false);
    auto *preview = window.findChild<PreviewPicture *>(QStringLiteral("vPic"));
    bool allMet = true;
    for (int i = 0; i < 2; ++i) {
        // Going back to the theme makes each selection below a real change, and events already
        // waiting are handled before the clock starts.
        window.tvTree()->selectNode(theme);
        QCoreApplication::processEvents();
        const double before = peakMiB();
        QElapsedTimer timer;
        timer.start();
        window.tvTree()->selectNode(theme->child(i));
        // repaint() paints at once instead of queueing an update, so the tree's own drawing is
        // part of the answer time.
        window.tvTree()->viewport()->repaint();
        const qint64 answered = timer.elapsed();
        // qWait runs the event loop, which has not run since the clock started. The wait ends
        // after 120 s even without a preview.
        while (preview->image().isNull() && timer.elapsed() < 120000)
            QTest::qWait(5);
        const qint64 shown = timer.elapsed();
        // Only the answer time is judged, and 100 ms itself already misses the target. The preview
        // time and memory are just reported.
        const bool met = answered < 100;
        allMet = allMet && met;
        std::printf("%s: window answers after %lld ms (target under 100: %s), preview there "
                    "after %lld ms, %d x %d shown, peak memory %.0f MiB (%.0f before)\n",
                    i == 0 ? "huge.png" : "canvas.webp", static_cast<long long>(answered),
                    met ? "met" : "not met", static_cast<long long>(shown),
                    preview->image().width(), preview->image().height(), peakMiB(), before);
    }
    project->SetModified(false);
    return allMet ? 0 : 1;
}
