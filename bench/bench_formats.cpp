// What each source format costs a run: one generated 12-megapixel photograph (4000 x 3000)
// saved as JPEG, PNG, PNG with alpha, WebP (lossy, and lossless with alpha) and HEIC, and for
// each the time of the decode alone and of a picture's whole preparation (read, decode, scale
// to the large copy 1024 and the thumbnail 160, encode both), the best of a few rounds.
//
// usage: bench_formats [rounds]   (default 3)

#include "image/picturecodec.h"
#include "imagefixture.h"
#include "photogen.h"
#include "run/pictureoutput.h"
#include "run/pictureworkers.h"

#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

using namespace fotolist;

namespace {

double msSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
        .count();
}

imagefixture::Rgba withAlpha(const RgbImage &photo, bool cutOut)
{
    imagefixture::Rgba rgba(photo.width, photo.height);
    for (int y = 0; y < photo.height; ++y) {
        const std::uint8_t *p = photo.row(y);
        for (int x = 0; x < photo.width; ++x, p += 3) {
            // A soft transparent band across the middle, as a cut-out picture has.
            const int distance = std::abs(y - photo.height / 2);
            const std::uint8_t a = cutOut && distance < photo.height / 8
                ? std::uint8_t(distance * 255 / (photo.height / 8))
                : 255;
            rgba.set(x, y, p[0], p[1], p[2], a);
        }
    }
    return rgba;
}

} // namespace

int main(int argc, char **argv)
{
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    QTemporaryDir dir;
    if (!dir.isValid())
        return 1;
    const RgbImage photo = makePhoto(4000, 3000, 7919);
    const imagefixture::Rgba opaque = withAlpha(photo, false);
    const imagefixture::Rgba cutOut = withAlpha(photo, true);

    std::vector<std::pair<const char *, QByteArray>> files;
    {
        QByteArray jpeg;
        QString error;
        encodeJpeg(photo, 92, &jpeg, &error);
        files.emplace_back("JPEG q92", jpeg);
    }
    files.emplace_back("PNG RGB", imagefixture::png(opaque, {imagefixture::PngKind::Rgb}));
    files.emplace_back("PNG RGBA", imagefixture::png(cutOut, {imagefixture::PngKind::Rgba}));
    files.emplace_back("WebP lossy q90", imagefixture::webp(opaque, {false, false}));
    files.emplace_back("WebP lossless RGBA", imagefixture::webp(cutOut, {true, true}));
    if (imagefixture::canWriteHeic())
        files.emplace_back("HEIC q90", imagefixture::heic(opaque, {}));

    std::printf("4000 x 3000, best of %d rounds | file MB | decode ms | decode + scale + encode "
                "copies ms\n",
                rounds);
    for (const auto &[label, bytes] : files) {
        const QString name = dir.filePath(QStringLiteral("photo%1").arg(&label - &files[0].first));
        QFile f(name);
        if (bytes.isEmpty() || !f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
            return 1;
        f.close();
        PictureTask task;
        task.source = name;
        task.folder = dir.filePath("out/");
        task.fileName = QStringLiteral("copy.jpg");
        task.largeBound = 1024;
        task.thumbBound = 160;
        double decodeMs = 1e12;
        double prepareMs = 1e12;
        for (int round = 0; round < rounds; ++round) {
            RgbImage image;
            auto start = std::chrono::steady_clock::now();
            const DecodeResult decoded
                = decodePicture(bytes, name, &image, decodeLongSideFor(task));
            decodeMs = std::min(decodeMs, msSince(start));
            if (!decoded.ok()) {
                std::fprintf(stderr, "%s\n", qPrintable(decoded.error));
                return 1;
            }
            start = std::chrono::steady_clock::now();
            const PreparedPicture prepared = preparePicture(task);
            prepareMs = std::min(prepareMs, msSince(start));
            if (!prepared.ok() || prepared.thumb.isEmpty())
                return 1;
        }
        std::printf("%-20s | %7.2f | %9.1f | %9.1f\n", label, double(bytes.size()) / (1 << 20),
                    decodeMs, prepareMs);
    }

    // Every core: the run's workers (budget and threads as a run sizes them) preparing four
    // pictures a core, against the decoder alone on as many threads decoding the same files.
    const int cores = PictureWorkers::defaultThreads();
    const int count = 4 * cores;
    std::printf("\nall %d cores, %d pictures | decoders in parallel ms | run's workers ms | "
                "ratio (target at most 1.1 for the formats decoded in full)\n",
                cores, count);
    for (std::size_t k = 0; k < files.size(); ++k) {
        const auto &[label, bytes] = files[k];
        std::vector<PictureTask> tasks;
        for (int i = 0; i < count; ++i) {
            PictureTask task;
            task.source = dir.filePath(QStringLiteral("all%1-%2").arg(k).arg(i));
            QFile f(task.source);
            if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
                return 1;
            task.folder = dir.filePath("out/");
            task.fileName = QStringLiteral("copy.jpg");
            task.largeBound = 1024;
            task.thumbBound = 160;
            tasks.push_back(task);
        }
        auto start = std::chrono::steady_clock::now();
        {
            std::atomic<int> next {0};
            std::vector<std::thread> threads;
            for (int t = 0; t < cores; ++t) {
                threads.emplace_back([&] {
                    for (int i = next++; i < count; i = next++) {
                        QByteArray data;
                        QFile f(tasks[std::size_t(i)].source);
                        if (f.open(QIODevice::ReadOnly))
                            data = f.readAll();
                        RgbImage image;
                        decodePicture(data, tasks[std::size_t(i)].source, &image,
                                      decodeLongSideFor(tasks[std::size_t(i)]));
                    }
                });
            }
            for (std::thread &thread : threads)
                thread.join();
        }
        const double alone = msSince(start);
        start = std::chrono::steady_clock::now();
        {
            PictureWorkers workers(tasks, 0);
            for (int i = 0; i < count; ++i) {
                if (!workers.take(i, {}).ok())
                    return 1;
            }
        }
        const double run = msSince(start);
        std::printf("%-20s | %9.0f | %9.0f | %5.2f\n", label, alone, run, run / alone);
    }
    return 0;
}
