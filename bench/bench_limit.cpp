// What one picture of a gallery run costs, taken apart: each variant prepares the same
// pictures (a 1024-pixel copy and a 160-pixel thumbnail, quality 90) over the given number of
// threads, reading each file once, and prints the seconds it took:
//   floor   one decode at the DCT scale the run chooses and the two encodes, nothing else (no
//           resampling: the copies are cut from the decoded picture) - the machine's limit
//   rgb     the run's preparation through RGB rows, as every source but an upright YCbCr JPEG
//           goes: colour conversion and chroma upsampling in the decoder, resampling of RGB,
//           conversion and downsampling again in the encoder
//   planar  the run's preparation as it is: an upright YCbCr JPEG from jpeg_read_raw_data
//           through a resampler per plane (16-bit vertical pass where it shrinks) to
//           jpeg_write_raw_data
//   kept    planar, with the allocator told to keep what it was given (no fresh pages from the
//           system for every picture's coefficients and rows) and the file read into a buffer
//           each thread keeps: what page faults cost
// The variants are separate runs of this program (the allocator's settings are the process's).
//
// usage: bench_limit [floor|rgb|planar|kept] THREADS picture.jpg ...   default variant: floor

#include "image/jpegcodec.h"
#include "image/picturescale.h"
#include "run/pictureoutput.h"
#include "text/fileio.h"

#include <QFile>
#include <QString>
#include <QStringList>
#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <malloc.h>
#include <thread>
#include <vector>

using namespace fotolist;

namespace {

RgbImage cut(const RgbImage &source, QSize size)
{
    RgbImage out;
    out.width = std::min(size.width(), source.width);
    out.height = std::min(size.height(), source.height);
    out.pixels.resize(std::size_t(out.width) * std::size_t(out.height) * 3);
    for (int y = 0; y < out.height; ++y)
        std::copy_n(source.row(y), std::size_t(out.width) * 3, out.row(y));
    return out;
}

bool floorOf(const PictureTask &task, const QByteArray &bytes)
{
    RgbImage image;
    int w = 0;
    int h = 0;
    if (!checkJpegHead(bytes, task.source, &w, &h).ok()
        || !decodeJpeg(bytes, task.source, &image, decodeLongSideFor(task)).ok())
        return false;
    QByteArray out;
    QString error;
    encodeJpeg(cut(image, scaledSize(w, h, task.largeBound)), 90, &out, &error);
    encodeJpeg(cut(image, scaledSize(w, h, task.thumbBound)), 90, &out, &error);
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    int first = 1;
    QString variant = QStringLiteral("floor");
    if (argc > 1 && std::strchr("frpk", argv[1][0]) && !std::isdigit(argv[1][0])) {
        variant = QString::fromLatin1(argv[1]);
        first = 2;
    }
    if (argc < first + 2 || !QStringList {"floor", "rgb", "planar", "kept"}.contains(variant)) {
        std::fprintf(stderr,
                     "usage: bench_limit [floor|rgb|planar|kept] THREADS picture.jpg ...\n");
        return 2;
    }
    const bool kept = variant == QLatin1String("kept");
    if (kept) {
        // Freed memory stays with the process for the next picture.
        mallopt(M_MMAP_THRESHOLD, 256 << 20);
        mallopt(M_TRIM_THRESHOLD, 512 << 20);
    }
    const int threads = std::max(1, std::atoi(argv[first]));
    std::vector<QString> files;
    for (int i = first + 1; i < argc; ++i)
        files.push_back(QString::fromLocal8Bit(argv[i]));

    std::atomic<std::size_t> next {0};
    std::atomic<int> failures {0};
    const auto start = std::chrono::steady_clock::now();
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t) {
        pool.emplace_back([&] {
            PictureTask task;
            task.largeBound = 1024;
            task.thumbBound = 160;
            QByteArray buffer; // kept: the thread's own, grown to the largest file
            for (std::size_t i = next++; i < files.size(); i = next++) {
                task.source = files[i];
                task.fileName = QStringLiteral("copy.jpg");
                QByteArray bytes;
                QString why;
                if (kept) {
                    QFile f(task.source);
                    if (!f.open(QIODevice::ReadOnly)) {
                        ++failures;
                        continue;
                    }
                    buffer.resize(f.size());
                    if (f.read(buffer.data(), buffer.size()) != buffer.size()) {
                        ++failures;
                        continue;
                    }
                    bytes = QByteArray::fromRawData(buffer.constData(), buffer.size());
                } else if (!fileio::readRegularFile(task.source, &bytes, &why)) {
                    ++failures;
                    continue;
                }
                bool ok = true;
                if (variant == QLatin1String("floor"))
                    ok = floorOf(task, bytes);
                else
                    ok = preparePictureFrom(task, bytes, false, variant != QLatin1String("rgb"))
                             .encoded;
                if (!ok)
                    ++failures;
            }
        });
    }
    for (std::thread &thread : pool)
        thread.join();
    const double seconds
        = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("%.3f\n", seconds);
    return failures == 0 ? 0 : 1;
}
