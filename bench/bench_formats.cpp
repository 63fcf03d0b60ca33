// What each source format costs a run: one generated 12-megapixel photograph (4000 x 3000)
// saved as JPEG, PNG, PNG with alpha, WebP (lossy, and lossless with alpha) and HEIC, and for
// each the time of the decode alone and of a picture's whole preparation (read, decode, scale
// to the large copy 1024 and the thumbnail 160, encode both), the best of a few rounds.
//
// WebP at a scale: a still WebP decoded by libwebp's scaler for the usual copies against the
// full decode, in time and in the PSNR of the large copy and the thumbnail made from each.
//
// Videos (where the ffmpeg tool is there to make them, into a temporary folder): a 30 s
// 1080p H.264 clip with AAC sound as a phone holds it upright, and a 10 s 4K HEVC clip; for
// each the probe, the poster frame, the poster's copies (1024 and 160, scaled and encoded),
// the copy for the web, and the peak memory the poster took.
//
// usage: bench_formats [rounds] [--no-videos]   (default 3 rounds)

#include "image/picturecodec.h"
#include "image/pictureformats.h"
#include "image/picturescale.h"
#include "imagefixture.h"
#include "photogen.h"
#include "run/pictureoutput.h"
#include "run/pictureworkers.h"
#include "video/video.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/resource.h>
#include <thread>
#include <vector>

using namespace fotolist;

namespace {

// Reads the steady clock, which does not jump when the system time is set. It leaves start
// untouched, so one start can be read twice: benchWebPAtScale takes first the decode and then the
// decode with its copies from the same moment.
double msSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
        .count();
}

// With cutOut false every pixel gets alpha 255, so the same type serves the opaque formats and the
// transparent ones, and both hold the colours of one photograph.
imagefixture::Rgba withAlpha(const RgbImage &photo, bool cutOut)
{
    imagefixture::Rgba rgba(photo.width, photo.height);
    for (int y = 0; y < photo.height; ++y) {
        const std::uint8_t *p = photo.row(y);
        for (int x = 0; x < photo.width; ++x, p += 3) {
            // A soft transparent band across the middle, as a cut-out picture has.
            const int distance = std::abs(y - photo.height / 2);
            // For 3000 rows the band is 375 rows either side of row 1500: the alpha is 0 at the
            // middle row, 187 * 255 / 375 = 127 halfway out, 254 at distance 374, and 255 from 375
            // on. A picture under 8 rows has a band of 0 rows, so the comparison fails first and
            // the division by zero is never reached.
            const std::uint8_t a = cutOut && distance < photo.height / 8
                ? std::uint8_t(distance * 255 / (photo.height / 8))
                : 255;
            rgba.set(x, y, p[0], p[1], p[2], a);
        }
    }
    return rgba;
}

// Peak signal-to-noise ratio over all colour samples together, higher for closer pictures.
// Pictures of different sizes cannot be compared sample by sample and give 0. If each sample is
// off by 5, the mean square is 25 and the result is 10 * log10(65025 / 25), about 34.2 dB.
double psnr(const RgbImage &a, const RgbImage &b)
{
    if (a.width != b.width || a.height != b.height)
        return 0;
    double sum = 0;
    for (std::size_t i = 0; i < a.pixels.size(); ++i) {
        const double d = double(a.pixels[i]) - double(b.pixels[i]);
        sum += d * d;
    }
    const double mse = sum / double(a.pixels.size());
    // Equal pictures have no error to divide by, so 99 stands in for infinity and keeps the
    // printed column readable.
    return mse == 0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / mse);
}

// The value is a high-water mark for the whole process: it rises and never falls, so a step can be
// measured only by what it adds to the mark. RUSAGE_SELF leaves out child processes, so the ffmpeg
// runs that make the clips do not count. Linux gives the figure in kilobytes, hence the division.
long peakRssMb()
{
    struct rusage usage { };
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024;
}

// The copies a poster gives: the large one and the thumbnail, scaled and encoded.
bool posterCopies(const RgbImage &poster)
{
    // Both copies are scaled from the full poster, not the thumbnail from the large copy. The
    // encoded bytes are dropped, since only the time and the success matter to the caller.
    for (const int bound : {1024, 160}) {
        QByteArray jpeg;
        QString error;
        if (!encodeJpeg(resample(poster, scaledSize(poster.width, poster.height, bound)), 90, &jpeg,
                        &error))
            return false;
    }
    return true;
}

// Videos first, while the process is small: the peak memory then says what a poster takes.
int benchVideos(const QTemporaryDir &dir, int rounds)
{
    QProcess probe;
    probe.start(QStringLiteral("ffmpeg"), {QStringLiteral("-version")});
    // A program that cannot be started also makes waitForFinished return false, so a missing tool
    // ends up here. The return value is 0, not an error, so that main goes on to the picture
    // formats.
    if (!probe.waitForFinished(10000) || probe.exitCode() != 0) {
        std::printf("videos: skipped (no ffmpeg tool to make the clips)\n\n");
        return 0;
    }
    struct Clip {
        const char *label;
        QString file;
        QStringList arguments;
    };
    const QString tone = QStringLiteral("sine=frequency=440:sample_rate=48000:duration=%1");
    // Each clip lists its inputs and encoder settings only; the output file is added when ffmpeg
    // is started. Both clips have a key frame at least every 30 frames, which is one a second at
    // their 30 frames a second.
    const std::vector<Clip> clips = {
        {"1080p H.264 30 s, AAC, upright on its side",
         dir.filePath("h264.mov"),
         {"-f",
          "lavfi",
          "-i",
          "testsrc2=size=1920x1080:rate=30:duration=30",
          "-f",
          "lavfi",
          "-i",
          tone.arg(30),
          "-c:v",
          "libx264",
          "-preset",
          "veryfast",
          "-g",
          "30",
          "-pix_fmt",
          "yuv420p",
          "-b:v",
          "16M",
          "-c:a",
          "aac",
          "-metadata:s:v:0",
          "rotate=90",
          "-metadata",
          "location=+55.7539+037.6208/"}},
        {"4K HEVC 10 s",
         dir.filePath("hevc.mp4"),
         {"-f", "lavfi", "-i", "testsrc2=size=3840x2160:rate=30:duration=10", "-c:v", "libx265",
          "-preset", "ultrafast", "-x265-params", "keyint=30:log-level=none", "-pix_fmt", "yuv420p",
          "-b:v", "40M", "-tag:v", "hvc1"}},
    };
    std::printf("videos, best of %d rounds | MB | probe ms | poster ms | poster + copies ms | "
                "web copy ms (MB/s) | poster peak MB (reckoned)\n",
                rounds);
    for (const Clip &clip : clips) {
        QProcess make;
        // The output name has to come last, after the options that apply to it. With -y ffmpeg
        // overwrites without asking, so it cannot sit waiting for an answer nobody gives, and at
        // log level error its error stream holds only what is worth printing on failure.
        make.start(QStringLiteral("ffmpeg"),
                   QStringList {"-hide_banner", "-loglevel", "error", "-y"} + clip.arguments
                       + QStringList {clip.file});
        if (!make.waitForFinished(600000) || make.exitCode() != 0) {
            std::fprintf(stderr, "ffmpeg failed: %s\n", make.readAllStandardError().constData());
            return 1;
        }
        const double mb = double(QFileInfo(clip.file).size()) / (1 << 20);
        // The best times start far above any real measurement, so the first round always replaces
        // them.
        double probeMs = 1e12, posterMs = 1e12, copiesMs = 1e12, remuxMs = 1e12;
        // Taken after the clip is made and before it is first opened. Because the mark never
        // falls, the second clip's figure is what it adds beyond everything the first clip needed.
        long before = peakRssMb();
        long posterPeak = 0;
        video::VideoInfo info;
        for (int round = 0; round < rounds; ++round) {
            auto start = std::chrono::steady_clock::now();
            if (!video::probeVideoFile(clip.file, &info).ok())
                return 1;
            probeMs = std::min(probeMs, msSince(start));
            start = std::chrono::steady_clock::now();
            RgbImage poster;
            const DecodeResult decoded = video::decodePosterFile(clip.file, &poster);
            if (!decoded.ok()) {
                std::fprintf(stderr, "%s\n", qPrintable(decoded.error));
                return 1;
            }
            posterMs = std::min(posterMs, msSince(start));
            // Only the first round can tell the poster's share. By the second, the copies and the
            // web copy have run too and may have raised the mark, so the difference would no
            // longer belong to the poster alone.
            if (round == 0)
                posterPeak = peakRssMb() - before;
            start = std::chrono::steady_clock::now();
            if (!posterCopies(poster))
                return 1;
            // The clock was restarted after the poster, so the best poster time so far is added
            // back. With posters of 40 and 38 ms and copies of 12 and 13 ms, the rounds give 52
            // and 51, and 51 is kept.
            copiesMs = std::min(copiesMs, posterMs + msSince(start));
            start = std::chrono::steady_clock::now();
            // Every round and clip uses the same output name, so the temporary folder does not
            // fill with a web copy for each round.
            const video::RemuxResult remuxed
                = video::remuxForWeb(clip.file, dir.filePath("web.mp4"));
            if (!remuxed.ok) {
                std::fprintf(stderr, "%s\n", qPrintable(remuxed.error));
                return 1;
            }
            remuxMs = std::min(remuxMs, msSince(start));
        }
        // The speed is the source size over the best time: 60 MB in 120 ms gives 60 / 120 * 1000 =
        // 500 MB/s. The last column puts info.posterBytes, brought to megabytes by the shift,
        // beside the measured growth.
        std::printf("%-42s | %6.1f | %8.2f | %9.1f | %18.1f | %8.0f (%4.0f) | %4ld (%lld)\n",
                    clip.label, mb, probeMs, posterMs, copiesMs, remuxMs, mb / remuxMs * 1000,
                    posterPeak, info.posterBytes >> 20);
    }
    std::printf("\n");
    return 0;
}

// A still WebP for the copies, by libwebp's scaler and in full: the usual copies (1024 and
// 160, which take a scale of 1/2 of a 12-megapixel picture), and smaller ones (1/4, 1/8).
void benchWebPAtScale(const std::vector<std::pair<const char *, QByteArray>> &files, int rounds)
{
    std::printf("\nWebP at a scale | scale | full decode ms | scaled decode ms | full decode + "
                "copies ms | scaled + copies ms | PSNR large dB | PSNR thumbnail 160 dB\n");
    for (const int largeBound : {1024, 600, 300}) {
        PictureTask task;
        task.largeBound = largeBound;
        task.thumbBound = 160;
        // The long side the decoder must at least deliver for these two bounds. The first
        // decodePicture call below leaves this argument out to get the full picture, the second
        // passes it and may get a smaller one.
        const int minLongSide = decodeLongSideFor(task);
        for (const auto &[label, bytes] : files) {
            const PictureFormat *format = pictureFormatOf(bytes);
            // The caller hands over all its files; those of other formats are passed over here, as
            // are bytes no format recognises.
            if (!format || format->names.first() != QLatin1String("WebP"))
                continue;
            double fullMs = 1e12;
            double scaledMs = 1e12;
            double fullCopiesMs = 1e12;
            double scaledCopiesMs = 1e12;
            // Both pictures are declared outside the rounds because the PSNR columns and the
            // printed scale are worked out from the last round's decodes.
            RgbImage full;
            RgbImage scaled;
            QSize large;
            QSize thumb;
            for (int round = 0; round < rounds; ++round) {
                auto start = std::chrono::steady_clock::now();
                decodePicture(bytes, QStringLiteral("a.webp"), &full);
                fullMs = std::min(fullMs, msSince(start));
                // Both target sizes come from the full picture and are used for the scaled one
                // too. If each decode computed its own, rounding could make them differ by a
                // pixel, and psnr would then return 0.
                large = scaledSize(full.width, full.height, largeBound);
                thumb = scaledSize(full.width, full.height, 160);
                const RgbImage copies[2] = {resample(full, large), resample(full, thumb)};
                fullCopiesMs = std::min(fullCopiesMs, msSince(start));
                start = std::chrono::steady_clock::now();
                decodePicture(bytes, QStringLiteral("a.webp"), &scaled, minLongSide);
                scaledMs = std::min(scaledMs, msSince(start));
                const RgbImage fromScaled[2] = {resample(scaled, large), resample(scaled, thumb)};
                scaledCopiesMs = std::min(scaledCopiesMs, msSince(start));
            }
            // The scale is the ratio of the widths: 4000 against 2000 prints 1/2. The max keeps
            // the division valid if the scaled decode left no picture. The copies are resampled
            // again for psnr, outside the timed rounds.
            std::printf("%-16s %4d | 1/%d | %13.1f | %16.1f | %24.1f | %18.1f | %13.1f | %20.1f\n",
                        label, largeBound, full.width / std::max(scaled.width, 1), fullMs, scaledMs,
                        fullCopiesMs, scaledCopiesMs,
                        psnr(resample(full, large), resample(scaled, large)),
                        psnr(resample(full, thumb), resample(scaled, thumb)));
        }
    }
}

} // namespace

int main(int argc, char **argv)
{
    int rounds = 3;
    bool videos = true;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--no-videos") == 0)
            videos = false;
        else
            rounds = std::max(1, std::atoi(argv[i]));
    }
    QTemporaryDir dir;
    if (!dir.isValid())
        return 1;
    // This has to stay ahead of makePhoto: the photograph alone takes 4000 * 3000 * 3 = 36 million
    // bytes, which would lift the peak before the posters are measured. A skipped video part
    // returns 0 and does not stop the rest.
    if (videos && benchVideos(dir, rounds) != 0)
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
        // The encoders above are not checked one by one; a format that produced no bytes is caught
        // here, before anything is timed for it.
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
            // Decodes from memory, so no file reading is counted, and with the long side a run
            // would ask for. A format that can decode at a scale is therefore timed at that scale,
            // not in full.
            const DecodeResult decoded
                = decodePicture(bytes, name, &image, decodeLongSideFor(task));
            decodeMs = std::min(decodeMs, msSince(start));
            if (!decoded.ok()) {
                std::fprintf(stderr, "%s\n", qPrintable(decoded.error));
                return 1;
            }
            start = std::chrono::steady_clock::now();
            // Starts again from task.source, so this time contains a decode of its own: the two
            // columns overlap and must not be added up.
            const PreparedPicture prepared = preparePicture(task);
            prepareMs = std::min(prepareMs, msSince(start));
            if (!prepared.ok() || prepared.thumb.isEmpty())
                return 1;
        }
        std::printf("%-20s | %7.2f | %9.1f | %9.1f\n", label, double(bytes.size()) / (1 << 20),
                    decodeMs, prepareMs);
    }

    benchWebPAtScale(files, rounds);

    // Every core: the run's workers (budget and threads as a run sizes them) preparing four
    // pictures a core, against the decoder alone on as many threads decoding the same files.
    const int cores = PictureWorkers::defaultThreads();
    // Several pictures a core even out the start and the tail, when some threads have nothing left
    // to do. On 8 cores that is 32 pictures.
    const int count = 4 * cores;
    std::printf("\nall %d cores, %d pictures | decoders in parallel ms | run's workers ms | "
                "ratio (target at most 1.1 for the formats decoded in full)\n",
                cores, count);
    for (std::size_t k = 0; k < files.size(); ++k) {
        const auto &[label, bytes] = files[k];
        std::vector<PictureTask> tasks;
        for (int i = 0; i < count; ++i) {
            PictureTask task;
            // Each task gets a source file of its own with the same bytes, named by format and
            // picture, so the threads do not all read one file.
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
            // The shared counter hands each index to exactly one thread, and a fast thread simply
            // takes more. Each thread stops on its first index past the end, so with 32 pictures
            // and 8 threads the counter ends at 40.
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
                        // The result is not looked at: the same bytes were decoded with the same
                        // bounds in the rounds above, where a failure ends the program.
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
            // The inner block destroys the workers before the clock is read, so their setting up
            // and winding down are counted, just as the creation and joining of the plain threads
            // are.
            PictureWorkers workers(tasks, 0);
            for (int i = 0; i < count; ++i) {
                if (!workers.take(i, {}).ok())
                    return 1;
            }
        }
        const double run = msSince(start);
        // A ratio of 1.10 means, for example, 440 ms for the workers against 400 ms for the bare
        // decoders: the scaling, the encoding and the handing over cost a tenth on top.
        std::printf("%-20s | %9.0f | %9.0f | %5.2f\n", label, alone, run, run / alone);
    }
    return 0;
}
