// The workers' memory budget never stops a run: a picture larger than the whole budget starts
// alone, many small ones go by one at a time under a budget that fits none of them beside
// another, a file that fails costs nothing and fails as it would alone. Every picture comes
// out as preparePicture makes it on its own, in the run's order, at every number of threads.
// Also checks what the header says a decode will hold (inspectJpegFile).
#include "image/jpegcodec.h"
#include "jpegfixture.h"
#include "run/pictureoutput.h"
#include "run/pictureworkers.h"
#include "testfiles.h"

#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>
#include <vector>

using namespace fotolist;
using testfiles::writeFile;

namespace {

QByteArray picture(int width, int height, bool progressive, int seed)
{
    std::vector<std::uint8_t> samples(std::size_t(width) * std::size_t(height) * 3);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            std::uint8_t *p = &samples[(std::size_t(y) * std::size_t(width) + std::size_t(x)) * 3];
            p[0] = std::uint8_t((x * 255) / std::max(1, width - 1));
            p[1] = std::uint8_t((y * 255) / std::max(1, height - 1));
            p[2] = std::uint8_t((x + y + seed * 37) & 255);
        }
    }
    JpegFixture format;
    format.progressive = progressive;
    return writeJpegFixture(format, width, height, samples.data());
}

} // namespace

class TestPictureWorkers : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void footprint();
    void budget_data();
    void budget();
};

void TestPictureWorkers::footprint()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString baseline = dir.filePath("baseline.jpg");
    const QString progressive = dir.filePath("progressive.jpg");
    QVERIFY(writeFile(baseline, picture(800, 600, false, 1)));
    QVERIFY(writeFile(progressive, picture(800, 600, true, 1)));

    const JpegFootprint single = inspectJpegFile(baseline);
    QVERIFY(single.ok);
    QVERIFY(!single.multiScan);
    QCOMPARE(single.coefficientBytes, 0);
    QCOMPARE(single.fileBytes, QFileInfo(baseline).size());

    // 4:2:0: 100 x 76 luma blocks (rounded up to whole MCUs of 2 x 2), 50 x 38 of each chroma.
    const JpegFootprint multi = inspectJpegFile(progressive);
    QVERIFY(multi.ok);
    QVERIFY(multi.multiScan);
    QCOMPARE(multi.coefficientBytes, qint64(100 * 76 + 2 * 50 * 38) * 128);
    // At 1/4 the rows are a quarter as wide.
    QVERIFY(inspectJpegFile(progressive, 200).rowBytes < multi.rowBytes);

    QVERIFY(!inspectJpegFile(dir.filePath("missing.jpg")).ok);
    const QString text = dir.filePath("text.jpg");
    QVERIFY(writeFile(text, "not a picture"));
    QVERIFY(!inspectJpegFile(text).ok);
}

void TestPictureWorkers::budget_data()
{
    QTest::addColumn<QStringList>(
        "kinds"); // big (progressive, over the budget), small, missing, broken
    QTest::addColumn<qint64>("budget");
    QTest::newRow("one huge picture") << QStringList {"big"} << qint64(1);
    QTest::newRow("huge among small")
        << QStringList {"small", "big", "small", "big", "small"} << qint64(200 * 1024);
    QTest::newRow("many small, one at a time")
        << QStringList {"small", "small", "small", "small", "small", "small",
                        "small", "small", "small", "small", "small", "small",
                        "small", "small", "small", "small", "small", "small"}
        << qint64(1);
    QTest::newRow("failing ones") << QStringList {"missing", "big", "broken", "small", "missing"}
                                  << qint64(1);
    QTest::newRow("all fit") << QStringList {"big", "small", "big", "small"}
                             << qint64(1) * (1 << 30);
}

void TestPictureWorkers::budget()
{
    QFETCH(QStringList, kinds);
    QFETCH(qint64, budget);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(writeFile(dir.filePath("big.jpg"), picture(1600, 1200, true, 2)));
    QVERIFY(writeFile(dir.filePath("small.jpg"), picture(320, 240, false, 3)));
    QVERIFY(writeFile(dir.filePath("broken.jpg"), picture(320, 240, false, 4).left(300)));
    std::vector<PictureTask> tasks;
    for (const QString &kind : kinds) {
        PictureTask task;
        task.source = dir.filePath(kind + ".jpg");
        task.folder = dir.filePath("out") + '/';
        task.fileName = kind + ".jpg";
        task.largeBound = 400;
        task.thumbBound = 80;
        tasks.push_back(task);
    }
    std::vector<PreparedPicture> alone;
    for (const PictureTask &task : tasks)
        alone.push_back(preparePicture(task));

    for (int threads : {1, 2, 4, 8}) {
        PictureWorkers workers(tasks, threads, 0, budget);
        for (int i = 0; i < int(tasks.size()); ++i) {
            const PreparedPicture got = workers.take(i, {});
            const PreparedPicture &want = alone[std::size_t(i)];
            QCOMPARE(got.failure, want.failure);
            QCOMPARE(got.error, want.error);
            QCOMPARE(got.encoded, want.encoded);
            QVERIFY(got.large == want.large);
            QVERIFY(got.thumb == want.thumb);
        }
        // Never more in flight than the budget, but for a picture that had it to itself.
        qint64 big = 0;
        for (const PictureTask &task : tasks)
            big = std::max(big, PictureWorkers::reckonedCost(task));
        QVERIFY(workers.peakReckoned() <= std::max(budget, big));
    }
}

QTEST_GUILESS_MAIN(TestPictureWorkers)
#include "tst_pictureworkers.moc"
