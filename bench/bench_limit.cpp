// The machine's limit for a gallery run: every picture decoded once at the DCT scale the run
// chooses and the two copies (1024 and 160 pixels) encoded, with nothing else: no resampling
// (the copies are cut from the decoded picture), no pages, no files written. Spread over the
// given number of threads.
//
// usage: bench_limit THREADS picture.jpg ...

#include "image/jpegcodec.h"
#include "image/picturescale.h"
#include "run/pictureoutput.h"

#include <QString>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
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

} // namespace

int main(int argc, char **argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: bench_limit THREADS picture.jpg ...\n");
        return 2;
    }
    const int threads = std::max(1, std::atoi(argv[1]));
    std::vector<QString> files;
    for (int i = 2; i < argc; ++i)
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
            for (std::size_t i = next++; i < files.size(); i = next++) {
                RgbImage image;
                int w = 0;
                int h = 0;
                checkJpegFile(files[i], &w, &h);
                if (!decodeJpegFile(files[i], &image, decodeLongSideFor(task)).ok()) {
                    ++failures;
                    continue;
                }
                QByteArray out;
                QString error;
                encodeJpeg(cut(image, scaledSize(w, h, 1024)), 90, &out, &error);
                encodeJpeg(cut(image, scaledSize(w, h, 160)), 90, &out, &error);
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
