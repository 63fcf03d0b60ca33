// The builder under a limit on its address space (prlimit --as), one picture at a time and on
// many threads: pictures of every format that need memory for their decoders, their canvases
// or their rows build the same gallery either way, and never abort, hang or fail for memory
// the other threads held.
#include "imagefixture.h"
#include "testfiles.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>

using namespace fotolist;
using namespace imagefixture;

namespace {

const QString Builder = QStringLiteral(FOTOLIST_BIN_DIR "/fotolist-build");

// Noise, so the files are as large as their pixels.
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

// One small frame on a canvas of 16383 x 16383: a hundred bytes that an animation decoder
// would turn into two canvases of a gigabyte each.
QByteArray tinyFrameOnHugeCanvas()
{
    Rgba frame(8, 8);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            frame.set(x, y, 200, 30, 30);
    const QByteArray bitstream = webpBitstream(frame, true, false);
    return webpAnimation({{bitstream}, {bitstream}}, 16383, 16383);
}

struct Run {
    int exitCode = -1;
    bool finished = false;
    QString err;
};

Run build(const QString &project, const QString &limit, int jobs)
{
    QProcess process;
    process.start(QStringLiteral("prlimit"),
                  {QStringLiteral("--as=") + limit, QStringLiteral("--"), Builder,
                   QStringLiteral("--quiet"), QStringLiteral("--no-save"), QStringLiteral("--jobs"),
                   QString::number(jobs), project});
    Run run;
    run.finished = process.waitForFinished(240000);
    if (!run.finished)
        process.kill();
    process.waitForFinished();
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.err = QString::fromLocal8Bit(process.readAllStandardError());
    return run;
}

} // namespace

class tst_MemoryLimits : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void sameGalleryOnOneThreadAndMany_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("count");
        QTest::addColumn<QString>("limit");
        // 15 threads' stacks and heaps once reserved a gigabyte of address space by themselves.
        QTest::newRow("HEICs of 640 x 480") << "heic" << 15 << "700000000";
        QTest::newRow("16-bit PNGs of 2000 x 2000") << "png" << 16 << "500000000";
        QTest::newRow("an 8 x 8 WebP frame on a 16383 x 16383 canvas")
            << "webp" << 1 << "700000000";
        // Their posters through libavcodec, their copies for the web through libavformat.
        QTest::newRow("HEVC videos") << "mp4" << 15 << "700000000";
    }
    void sameGalleryOnOneThreadAndMany()
    {
        QFETCH(QString, kind);
        QFETCH(int, count);
        QFETCH(QString, limit);
#if defined(__SANITIZE_ADDRESS__)
        QSKIP("AddressSanitizer maps more address space than any of these limits");
#endif
        if (QStandardPaths::findExecutable(QStringLiteral("prlimit")).isEmpty())
            QSKIP("no prlimit here");
        if (kind == QLatin1String("heic") && !canWriteHeic())
            QSKIP("libheif has no HEIC encoder here");
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString photos = dir.filePath(QStringLiteral("photos"));
        QVERIFY(QDir().mkpath(photos));
        QByteArray bytes;
        if (kind == QLatin1String("heic"))
            bytes = heic(noise(640, 480, 7), {});
        else if (kind == QLatin1String("png"))
            bytes = png(noise(2000, 2000, 9), {PngKind::Rgb16});
        else if (kind == QLatin1String("mp4"))
            bytes = testfiles::readAll(
                QStringLiteral(FOTOLIST_SOURCE_DIR "/tests/data/video/hevc.mp4"));
        else
            bytes = tinyFrameOnHugeCanvas();
        QVERIFY(!bytes.isEmpty());
        for (int i = 1; i <= count; ++i)
            QVERIFY(testfiles::writeFile(photos + QStringLiteral("/p%1.").arg(i) + kind, bytes));
        QProcess made;
        made.start(Builder, {QStringLiteral("--new-project"), photos});
        QVERIFY(made.waitForFinished(60000));
        QCOMPARE(made.exitCode(), 0);
        const QString project = photos + QStringLiteral("/gallery.kpg");
        const QString gallery = photos + QStringLiteral("/gallery");

        QMap<QString, QByteArray> first;
        for (const int jobs : {1, 15}) {
            QDir(gallery).removeRecursively();
            const Run run = build(project, limit, jobs);
            QVERIFY2(run.finished, qPrintable(QStringLiteral("--jobs %1 hung").arg(jobs)));
            QVERIFY2(run.exitCode == 0,
                     qPrintable(QStringLiteral("--jobs %1: exit code %2: %3")
                                    .arg(jobs)
                                    .arg(run.exitCode)
                                    .arg(run.err)));
            const QMap<QString, QByteArray> files = testfiles::snapshot(gallery);
            const QStringList names = files.keys();
            QVERIFY2(std::any_of(names.begin(), names.end(),
                                 [](const QString &name) {
                                     return name.endsWith(QLatin1String("/tn_p1.jpg"));
                                 }),
                     qPrintable(names.join(QLatin1Char(' '))));
            if (jobs == 1)
                first = files;
            else
                QCOMPARE(files, first);
        }
    }
};

QTEST_GUILESS_MAIN(tst_MemoryLimits)
#include "tst_memorylimits.moc"
