// Thumbnails of the photos: the disk cache (a hit, a miss, a photo changed by its time or size,
// a damaged or foreign cache file made again), broken and missing photos, and the tree's
// thumbnails made off the window's thread for the rows in sight, dropped when the project
// changes and looked at again when the window comes back.
#include "thumbnailcache.h"
#include "treethumbnails.h"
#include "windowfixture.h"

#include <QImageReader>
#include <QMutex>
#include <QScrollBar>
#include <QSet>
#include <QThread>
#include <sys/time.h>

using Source = ThumbnailCache::Source;
Q_DECLARE_METATYPE(ThumbnailCache::Source)

namespace {

// The grey of a thumbnail's middle, as the photos here are flat grey.
int greyOf(const QImage &image)
{
    return image.isNull() ? -1 : qGray(image.pixel(image.width() / 2, image.height() / 2));
}

bool near(int grey, int wanted)
{
    return std::abs(grey - wanted) <= 6;
}

// Moves the file's time of change by seconds, as a photo edited elsewhere has.
bool touch(const QString &file, int seconds)
{
    QFileInfo info(file);
    QFile handle(file);
    return handle.open(QIODevice::ReadWrite)
        && handle.setFileTime(info.lastModified().addSecs(seconds),
                              QFileDevice::FileModificationTime);
}

// Records on which threads the thumbnails were made, and where they came from.
struct MakerLog {
    QMutex mutex;
    QList<QThread *> threads;
    QStringList files;
    QList<Source> sources;

    void wrap(TreeThumbnails *thumbnails)
    {
        const TreeThumbnails::Maker real = thumbnails->maker();
        thumbnails->setMaker([this, real](const QString &file, const FileStamp &known) {
            ThumbnailCache::Result result = real(file, known);
            QMutexLocker lock(&mutex);
            threads << QThread::currentThread();
            files << file;
            sources << result.source;
            return result;
        });
    }
    int count(const QString &file)
    {
        QMutexLocker lock(&mutex);
        return int(files.count(file));
    }
};

} // namespace

class tst_Thumbnails : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_temp;

    // A theme of photos in the window, its rows in sight.
    static KpNode *themeOf(Fixture &f, const QStringList &files)
    {
        KpNode *theme = f.addTheme();
        f.addPictures(theme, files);
        f.window->tvTree()->expand(f.window->treeModel()->indexOf(theme));
        return theme;
    }

    static void paintTree(Fixture &f) { f.window->tvTree()->viewport()->repaint(); }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_temp.isValid());
        useTemporarySettings(m_temp);
    }

    void init() { QFile::remove(SettingsFile()); }

    void cacheHitAndMiss_data()
    {
        QTest::addColumn<QString>("what");
        QTest::addColumn<Source>("source");
        QTest::addColumn<int>("grey");
        QTest::newRow("unchanged: from the cache") << "nothing" << Source::Cache << 60;
        QTest::newRow("photo rewritten, later time") << "rewritten" << Source::Made << 200;
        QTest::newRow("same time, other size") << "grown" << Source::Made << 60;
        QTest::newRow("time moved back") << "earlier" << Source::Made << 60;
        QTest::newRow("cache file damaged") << "damaged" << Source::Made << 60;
        QTest::newRow("cache file cut short") << "truncated" << Source::Made << 60;
        QTest::newRow("cache file empty") << "empty" << Source::Made << 60;
        QTest::newRow("cache file of another photo") << "foreign" << Source::Made << 60;
    }

    // A thumbnail is made once and read from the cache after; a photo whose time of change or
    // size differs gets a new one, and a cache file that is no thumbnail of this photo is made
    // again (and right from then on).
    void cacheHitAndMiss()
    {
        QFETCH(QString, what);
        QFETCH(Source, source);
        QFETCH(int, grey);
        QTemporaryDir dir;
        const QString photo = dir.filePath("photo.jpg");
        const QString other = dir.filePath("other.jpg");
        QVERIFY(testfiles::writeJpeg(photo, 320, 240, 60));
        QVERIFY(testfiles::writeJpeg(other, 320, 240, 140));
        // Of one size and time: only the name written inside tells their thumbnails apart.
        const qint64 length = std::max(QFileInfo(photo).size(), QFileInfo(other).size());
        for (const QString &file : {photo, other}) {
            QFile padded(file);
            QVERIFY(padded.open(QIODevice::Append));
            padded.write(QByteArray(int(length - padded.size()), '\0'));
        }
        const QDateTime time = QFileInfo(photo).lastModified();
        for (const QString &file : {photo, other}) {
            QFile handle(file);
            QVERIFY(handle.open(QIODevice::ReadWrite));
            QVERIFY(handle.setFileTime(time, QFileDevice::FileModificationTime));
        }
        ThumbnailCache cache(dir.filePath("cache"));

        ThumbnailCache::Result first = cache.load(photo);
        QCOMPARE(first.source, Source::Made);
        QCOMPARE(first.image.size(), QSize(64, 48));
        QVERIFY(near(greyOf(first.image), 60));
        const QString cacheFile = cache.cacheFileFor(photo, first.stamp);
        QVERIFY(QFileInfo::exists(cacheFile));
        QCOMPARE(cache.load(other).source, Source::Made);

        if (what == "rewritten") {
            QVERIFY(testfiles::writeJpeg(photo, 320, 240, 200));
            QVERIFY(touch(photo, 10));
        } else if (what == "grown") {
            QFile file(photo);
            QVERIFY(file.open(QIODevice::Append));
            file.write("trailing bytes after the picture");
            QVERIFY(file.setFileTime(time, QFileDevice::FileModificationTime));
        } else if (what == "earlier") {
            QVERIFY(touch(photo, -3600));
        } else if (what == "damaged") {
            QVERIFY(testfiles::writeFile(cacheFile, QByteArray(2000, 'x')));
        } else if (what == "truncated") {
            QVERIFY(QFile::resize(cacheFile, QFileInfo(cacheFile).size() / 2));
        } else if (what == "empty") {
            QVERIFY(QFile::resize(cacheFile, 0));
        } else if (what == "foreign") {
            const ThumbnailCache::Result made = cache.load(other);
            QVERIFY(QFile::remove(cacheFile));
            QVERIFY(QFile::copy(cache.cacheFileFor(other, made.stamp), cacheFile));
        }
        const ThumbnailCache::Result second = cache.load(photo);
        QCOMPARE(second.source, source);
        QVERIFY2(near(greyOf(second.image), grey),
                 qPrintable(QString::number(greyOf(second.image))));
        // Made again means cached again: the next look is a hit.
        const ThumbnailCache::Result third = cache.load(photo);
        QCOMPARE(third.source, Source::Cache);
        QVERIFY(near(greyOf(third.image), grey));
        // A stamp still known reads nothing at all.
        QVERIFY(QFile::remove(cache.cacheFileFor(photo, third.stamp)));
        QCOMPARE(cache.load(photo, third.stamp).source, Source::Unchanged);
    }

    void sizes_data()
    {
        QTest::addColumn<QSize>("picture");
        QTest::addColumn<QSize>("thumbnail");
        QTest::newRow("landscape") << QSize(400, 200) << QSize(64, 32);
        QTest::newRow("portrait") << QSize(300, 1200) << QSize(16, 64);
        QTest::newRow("smaller than a thumbnail stays") << QSize(30, 20) << QSize(30, 20);
        QTest::newRow("a line") << QSize(2000, 3) << QSize(64, 1);
    }
    void sizes()
    {
        QFETCH(QSize, picture);
        QFETCH(QSize, thumbnail);
        QTemporaryDir dir;
        const QString photo = dir.filePath("p.jpg");
        QVERIFY(testfiles::writeJpeg(photo, picture.width(), picture.height()));
        ThumbnailCache cache(dir.filePath("cache"));
        QCOMPARE(cache.load(photo).image.size(), thumbnail);
        // The cache file holds exactly that.
        const ThumbnailCache::Result again = cache.load(photo);
        QCOMPARE(again.source, Source::Cache);
        QCOMPARE(again.image.size(), thumbnail);
    }

    void cannotBeShown_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("folder");
        QTest::newRow("not a picture") << QByteArray("just some text") << false;
        QTest::newRow("a JPEG cut after its header")
            << QByteArray("\xFF\xD8\xFF\xE0\x00\x10JFIF\x00", 11) << false;
        QTest::newRow("missing") << QByteArray() << false;
        QTest::newRow("a folder") << QByteArray() << true;
    }
    // A photo that cannot be shown fails with a message naming it and leaves no cache file.
    void cannotBeShown()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, folder);
        QTemporaryDir dir;
        const QString photo = dir.filePath("broken.jpg");
        if (folder)
            QVERIFY(QDir().mkpath(photo));
        else if (!bytes.isEmpty())
            QVERIFY(testfiles::writeFile(photo, bytes));
        ThumbnailCache cache(dir.filePath("cache"));
        const ThumbnailCache::Result result = cache.load(photo);
        QCOMPARE(result.source, Source::Failed);
        QVERIFY(result.image.isNull());
        QVERIFY2(result.error.contains("broken.jpg"), qPrintable(result.error));
        QVERIFY(QDir(dir.filePath("cache")).isEmpty());
    }

    // The cache folder is its user's alone: thumbnails show what the photos are.
    void cacheFolderIsPrivate()
    {
        QTemporaryDir dir;
        const QString photo = dir.filePath("p.jpg");
        QVERIFY(testfiles::writeJpeg(photo, 100, 100));
        ThumbnailCache cache(dir.filePath("cache/deeper"));
        QCOMPARE(cache.load(photo).source, Source::Made);
        QCOMPARE(QFileInfo(dir.filePath("cache/deeper")).permissions()
                     & (QFile::ReadGroup | QFile::ReadOther | QFile::ExeGroup | QFile::ExeOther),
                 QFileDevice::Permissions());
        // Nothing but the thumbnail is left there: the temporary file took its name.
        QCOMPARE(QDir(dir.filePath("cache/deeper")).entryList(QDir::Files).size(), 1);
    }

    // The tree shows the thumbnails of the rows in sight, made on other threads than the
    // window's, the crossed picture for a photo that cannot be shown; a second window reads
    // them from the cache.
    void treeShowsThumbnails()
    {
        // The logs outlive the windows whose threads write them.
        MakerLog log;
        MakerLog again;
        Fixture f;
        QStringList files;
        for (int i = 0; i < 3; ++i) {
            files << f.path(QStringLiteral("p%1.jpg").arg(i));
            QVERIFY(testfiles::writeJpeg(files.last(), 200, 150, std::uint8_t(50 + 60 * i)));
        }
        files << f.path("broken.jpg");
        QVERIFY(testfiles::writeFile(files.last(), "not a picture"));
        TreeThumbnails *thumbnails = f.window->thumbnails();
        log.wrap(thumbnails);
        themeOf(f, files);
        paintTree(f);
        for (int i = 0; i < 3; ++i)
            QTRY_COMPARE(thumbnails->status(files.at(i)), TreeThumbnails::Status::Ready);
        QTRY_COMPARE(thumbnails->status(files.last()), TreeThumbnails::Status::Broken);
        QCOMPARE(thumbnails->iconFor(files.last()).cacheKey(),
                 ImageList::il16()->icon(27).cacheKey());
        for (int i = 0; i < 3; ++i) {
            const QImage shown = thumbnails->iconFor(files.at(i)).pixmap(64, 48).toImage();
            QVERIFY(near(greyOf(shown), 50 + 60 * i));
        }
        for (QThread *thread : std::as_const(log.threads))
            QVERIFY(thread != QCoreApplication::instance()->thread());
        QVERIFY(log.sources.contains(Source::Made));

        // Saved and opened in a new window: the thumbnails come from the cache.
        f.dialogs.expectSave(f.path("t.kpg"));
        f.trigger("acSaveAs");
        f.window.reset();
        f.open();
        again.wrap(f.window->thumbnails());
        f.window->openProjectFile(f.path("t.kpg"));
        f.window->tvTree()->expandAll();
        paintTree(f);
        QTRY_COMPARE(f.window->thumbnails()->status(files.first()), TreeThumbnails::Status::Ready);
        QTRY_COMPARE(f.window->thumbnails()->status(files.last()), TreeThumbnails::Status::Broken);
        QTRY_COMPARE(f.window->thumbnails()->inFlight(), 0);
        for (int i = 0; i < again.files.size(); ++i) {
            if (again.files.at(i) != files.last())
                QCOMPARE(again.sources.at(i), Source::Cache);
        }
    }

    // Only the rows in sight are made, the last painted first; the rest when scrolled to.
    void onlyRowsInSight()
    {
        MakerLog log;
        Fixture f;
        QStringList files;
        for (int i = 0; i < 120; ++i) {
            files << f.path(QStringLiteral("p%1.jpg").arg(i, 3, 10, QLatin1Char('0')));
            QVERIFY(testfiles::writeJpeg(files.last(), 40, 30));
        }
        TreeThumbnails *thumbnails = f.window->thumbnails();
        log.wrap(thumbnails);
        themeOf(f, files);
        ProjectTreeView *tree = f.window->tvTree();
        tree->scrollToTop();
        paintTree(f);
        QTRY_COMPARE(thumbnails->status(files.first()), TreeThumbnails::Status::Ready);
        QTRY_COMPARE(thumbnails->inFlight() + thumbnails->queued(), 0);
        QVERIFY(log.files.size() < 40);
        QCOMPARE(thumbnails->status(files.last()), TreeThumbnails::Status::Waiting);
        QCOMPARE(log.count(files.last()), 0);

        tree->verticalScrollBar()->setValue(tree->verticalScrollBar()->maximum());
        paintTree(f);
        QTRY_COMPARE(thumbnails->status(files.last()), TreeThumbnails::Status::Ready);
        QCOMPARE(log.count(files.first()), 1);
    }

    // A new project drops what is queued for the old one.
    void cancelledWhenTheProjectChanges()
    {
        MakerLog log;
        Fixture f;
        QStringList files;
        for (int i = 0; i < 10; ++i) {
            files << f.path(QStringLiteral("p%1.jpg").arg(i));
            QVERIFY(testfiles::writeJpeg(files.last(), 40, 30));
        }
        TreeThumbnails *thumbnails = f.window->thumbnails();
        thumbnails->setPaused(true);
        log.wrap(thumbnails);
        themeOf(f, files);
        paintTree(f);
        QVERIFY(thumbnails->queued() > 0);
        f.project()->SetModified(false);
        f.trigger("acNewProject");
        QCOMPARE(thumbnails->queued(), 0);
        thumbnails->setPaused(false);
        QCoreApplication::processEvents();
        QCOMPARE(thumbnails->inFlight(), 0);
        QVERIFY(log.files.isEmpty());
    }

    // Back in the window after the photo was changed elsewhere, the tree shows the new one.
    void photoChangedElsewhere()
    {
        Fixture f;
        const QString photo = f.path("p.jpg");
        QVERIFY(testfiles::writeJpeg(photo, 200, 150, 40));
        TreeThumbnails *thumbnails = f.window->thumbnails();
        themeOf(f, {photo});
        paintTree(f);
        QTRY_COMPARE(thumbnails->status(photo), TreeThumbnails::Status::Ready);
        QVERIFY(near(greyOf(thumbnails->iconFor(photo).pixmap(64, 48).toImage()), 40));

        QVERIFY(testfiles::writeJpeg(photo, 200, 150, 220));
        QVERIFY(touch(photo, 5));
        QEvent activate(QEvent::WindowActivate);
        QApplication::sendEvent(f.window.get(), &activate);
        paintTree(f);
        QTRY_VERIFY(near(greyOf(thumbnails->iconFor(photo).pixmap(64, 48).toImage()), 220));

        // Gone meanwhile: the crossed picture.
        QVERIFY(QFile::remove(photo));
        QApplication::sendEvent(f.window.get(), &activate);
        paintTree(f);
        QTRY_COMPARE(thumbnails->status(photo), TreeThumbnails::Status::Broken);
    }
};

QTEST_MAIN(tst_Thumbnails)
#include "tst_thumbnails.moc"
