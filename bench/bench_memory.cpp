// The builder under a limit on its address space (prlimit --as=1500000000), one picture at a
// time and on every core, over the pictures whose decoders need the most memory: 15 HEICs of
// 640 x 480 (libde265 starts threads of its own), 15 PNGs of 3464 x 3464 in RGB noise (36 MB
// files, as large as their pixels) and a 94-byte animated WebP (one 8 x 8 frame on a 16383 x 16383
// canvas). For each: exit code, seconds and peak memory at --jobs 1 and at every core, and
// whether both runs succeed and build the same gallery ("met").
//
// usage: bench_memory [limit-bytes]   (default 1500000000)

#include "imagefixture.h"
#include "testfiles.h"

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <cstdio>

using namespace imagefixture;

namespace {

Rgba noise(int width, int height, std::uint32_t seed)
{
    Rgba image(width, height);
    for (std::uint8_t &sample : image.samples) {
        seed = seed * 1103515245u + 12345u;
        sample = std::uint8_t(seed >> 24);
    }
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.at(x, y)[3] = 255;
    return image;
}

struct Outcome {
    int exitCode = -1;
    double seconds = 0;
    double peakMiB = 0;
};

// One run of the builder under the limit, timed by /usr/bin/time (wall seconds, peak RSS).
Outcome build(const QString &builder, const QString &project, const QString &limit, int jobs,
              const QString &timeFile)
{
    QProcess process;
    process.start(QStringLiteral("prlimit"),
                  {QStringLiteral("--as=") + limit, QStringLiteral("--"),
                   QStringLiteral("/usr/bin/time"), QStringLiteral("-f"), QStringLiteral("%e %M"),
                   QStringLiteral("-o"), timeFile, builder, QStringLiteral("--quiet"),
                   QStringLiteral("--no-save"), QStringLiteral("--jobs"), QString::number(jobs),
                   project});
    Outcome outcome;
    if (!process.waitForFinished(600000)) {
        process.kill();
        process.waitForFinished();
        return outcome;
    }
    outcome.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    QFile file(timeFile);
    if (file.open(QIODevice::ReadOnly)) {
        // The last line: /usr/bin/time puts a note on the child's signal before it.
        const QList<QByteArray> lines = file.readAll().trimmed().split('\n');
        const QList<QByteArray> fields = lines.last().split(' ');
        if (fields.size() == 2) {
            outcome.seconds = fields[0].toDouble();
            outcome.peakMiB = fields[1].toDouble() / 1024;
        }
    }
    return outcome;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QString limit = argc > 1 ? QString::fromLatin1(argv[1]) : QStringLiteral("1500000000");
    const QString builder
        = QCoreApplication::applicationDirPath() + QStringLiteral("/fotolist-build");
    const int cores = QThread::idealThreadCount();
    QTemporaryDir dir;
    if (!dir.isValid())
        return 1;

    struct Case {
        const char *name;
        QString kind;
        int count;
    };
    const Case cases[] = {
        {"15 HEICs of 640 x 480", QStringLiteral("heic"), 15},
        {"15 PNGs of 3464 x 3464 noise", QStringLiteral("png"), 15},
        {"a 94-byte WebP: 8 x 8 on 16383 x 16383", QStringLiteral("webp"), 1},
    };
    std::printf("under prlimit --as=%s, %d cores\n", qPrintable(limit), cores);
    std::printf("%-42s | %7s | %5s | %4s | %8s | %9s | %s\n", "case", "file MB", "jobs", "exit",
                "seconds", "peak MiB", "both succeed, same gallery");
    bool allMet = true;
    for (const Case &c : cases) {
        QByteArray bytes;
        if (c.kind == QLatin1String("heic")) {
            if (!canWriteHeic()) {
                std::printf("%-42s | libheif has no HEIC encoder here\n", c.name);
                continue;
            }
            bytes = heic(noise(640, 480, 7), {});
        } else if (c.kind == QLatin1String("png")) {
            bytes = png(noise(3464, 3464, 9), {PngKind::Rgb});
        } else {
            Rgba frame(8, 8);
            for (int y = 0; y < 8; ++y)
                for (int x = 0; x < 8; ++x)
                    frame.set(x, y, 200, 30, 30);
            const QByteArray bitstream = webpBitstream(frame, true, false);
            bytes = webpAnimation({{bitstream}, {bitstream}}, 16383, 16383);
        }
        const QString photos = dir.filePath(c.kind);
        QDir().mkpath(photos);
        for (int i = 1; i <= c.count; ++i)
            testfiles::writeFile(photos + QStringLiteral("/p%1.").arg(i) + c.kind, bytes);
        QProcess made;
        made.start(builder, {QStringLiteral("--new-project"), photos});
        if (!made.waitForFinished(60000) || made.exitCode() != 0)
            return 1;
        const QString gallery = photos + QStringLiteral("/gallery");
        QMap<QString, QByteArray> first;
        bool met = true;
        for (const int jobs : {1, cores}) {
            QDir(gallery).removeRecursively();
            const Outcome outcome = build(builder, photos + QStringLiteral("/gallery.kpg"), limit,
                                          jobs, dir.filePath(QStringLiteral("time")));
            const QMap<QString, QByteArray> files = testfiles::snapshot(gallery);
            met = met && outcome.exitCode == 0 && (jobs == 1 || files == first);
            if (jobs == 1)
                first = files;
            std::printf("%-42s | %7.1f | %5d | %4d | %8.2f | %9.0f | %s\n", c.name,
                        double(bytes.size()) / 1e6, jobs, outcome.exitCode, outcome.seconds,
                        outcome.peakMiB, jobs == 1 ? "" : (met ? "met" : "NOT MET"));
            std::fflush(stdout);
        }
        allMet = allMet && met;
    }
    return allMet ? 0 : 1;
}
