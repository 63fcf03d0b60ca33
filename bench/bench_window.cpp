// The main window with large projects. First a project file with many pictures is written,
// opened through the window's own open command, and the tree is scrolled, a picture edited and
// a theme put in order. Then a project of real photos (3,000 by default: 24 photos of 12
// megapixels under as many names) is opened twice, with the thumbnails' cache empty and then
// filled: the time until the window has painted its tree, and how long input waits while the
// thumbnails come in as the tree is paged through. Last, what undo costs on that project.
// Prints the figures in milliseconds.
//
// Usage: bench_window [pictures, 10000] [photos, 3000; 0 for none]
#include "dialogs.h"
#include "image/jpegcodec.h"
#include "mainwindow.h"
#include "model/project.h"
#include "model/treemodel.h"
#include "photogen.h"
#include "project/projectfile.h"
#include "projecttreeview.h"
#include "treethumbnails.h"
#include "undohistory.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QKeyEvent>
#include <QLineEdit>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

using namespace fotolist;

namespace {

// Answers the open dialog with the project file; nothing else is asked.
class BenchDialogs : public Dialogs {
public:
    QString file;
    QStringList openFileNames(QWidget *, const FileDialogRequest &) override { return {file}; }
    QString saveFileName(QWidget *, const FileDialogRequest &) override { return QString(); }
    QString existingDirectory(QWidget *, const QString &, const QString &) override
    {
        return QString();
    }
    bool question(QWidget *, const QString &, const QString &) override { return false; }
    void warning(QWidget *, const QString &, const QString &) override { }
    void error(QWidget *, const QString &, const QString &text) override
    {
        std::fprintf(stderr, "error: %s\n", qPrintable(text));
    }
    int chooseSize(QWidget *) override { return -1; }
};

long long ms(qint64 value)
{
    return static_cast<long long>(value);
}

// Notes when a posted key reaches the tree: the time from posting is what the window kept the
// user waiting.
class Arrival : public QObject {
public:
    QElapsedTimer clock;
    qint64 postedAt = -1;
    std::vector<double> waits;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::KeyPress && postedAt >= 0) {
            waits.push_back((clock.nsecsElapsed() - postedAt) / 1e6);
            postedAt = -1;
        }
        return false;
    }
};

double percentile(std::vector<double> values, double p)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, std::size_t(p * double(values.size())))];
}

// Runs the event loop for a while, as a user's window does between two key presses.
void idleFor(int milliseconds)
{
    QEventLoop loop;
    QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
    loop.exec();
}

void manyPictures(const QString &folder, int pictures)
{
    const int themes = 10;
    Project source;
    source.NewProject(folder);
    for (int t = 0; t < themes; ++t) {
        source.setThemeNode(source.AddThemeNode());
        for (int p = 0; p < pictures / themes; ++p)
            source.AddPicNode(QStringLiteral("/фото/тема%1/снимок%2.jpg").arg(t).arg(p), false);
    }
    BenchDialogs dialogs;
    dialogs.file = QDir(folder).filePath(QStringLiteral("big.kpg"));
    QString error;
    if (!SaveProject(source, dialogs.file, &error)) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return;
    }

    TfrmMain window(folder, &dialogs);
    window.show();
    if (!QTest::qWaitForWindowExposed(&window))
        return;

    QElapsedTimer timer;
    timer.start();
    window.findChild<QAction *>(QStringLiteral("acOpen"))->trigger();
    // Shown: the window has laid out and painted the new tree.
    window.tvTree()->viewport()->repaint();
    QCoreApplication::processEvents();
    const qint64 loaded = timer.elapsed();

    timer.restart();
    QScrollBar *bar = window.tvTree()->verticalScrollBar();
    for (int i = 0; i <= 20; ++i) {
        bar->setValue(bar->maximum() * i / 20);
        window.tvTree()->viewport()->repaint();
    }
    const qint64 scrolled = timer.elapsed();

    timer.restart();
    KpNode *last = window.project()->ProjectNode()->lastChild()->lastChild();
    window.tvTree()->selectNode(last);
    window.findChild<QLineEdit *>(QStringLiteral("mePicCaption"))->setText(QStringLiteral("Новый"));
    window.tvTree()->viewport()->repaint();
    const qint64 edited = timer.elapsed();

    // The last theme in the reverse of its names' order, then put in order by the command:
    // every picture moves, and the view follows each move.
    KpNode *theme = last->parent();
    for (int i = 0; i + 1 < theme->childCount(); ++i)
        window.project()->tree()->moveBefore(theme->lastChild(), theme->child(i));
    window.tvTree()->viewport()->repaint();
    timer.restart();
    window.findChild<QAction *>(QStringLiteral("acSortByName"))->trigger();
    window.tvTree()->viewport()->repaint();
    const qint64 sorted = timer.elapsed();

    std::printf("pictures: %d\n", window.project()->pictureCount());
    std::printf("load to shown: %lld ms (target under 2000)\n", ms(loaded));
    std::printf("scroll through 21 positions: %lld ms\n", ms(scrolled));
    std::printf("select and edit the last picture: %lld ms\n", ms(edited));
    std::printf("order a theme of %d pictures by file name: %lld ms\n", theme->childCount(),
                ms(sorted));
    window.project()->SetModified(false);
}

// photos names under folder/photos, a project of them in folder/photos.kpg.
QString writePhotoProject(const QString &folder, int photos)
{
    const int distinct = 24;
    const int themes = 10;
    QDir(folder).mkpath(QStringLiteral("sources"));
    QStringList sources;
    for (int i = 0; i < distinct; ++i) {
        const RgbImage image = makePhoto(4000, 3000, std::uint64_t(i) + 1);
        QByteArray bytes;
        QString error;
        if (!encodeJpeg(image, 90, &bytes, &error))
            return QString();
        sources << QDir(folder).filePath(QStringLiteral("sources/%1.jpg").arg(i));
        QFile out(sources.last());
        if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size())
            return QString();
    }
    Project project;
    project.NewProject(folder);
    for (int t = 0; t < themes; ++t) {
        project.setThemeNode(project.AddThemeNode());
        const QString themeFolder = QDir(folder).filePath(QStringLiteral("photos/t%1").arg(t));
        QDir().mkpath(themeFolder);
        for (int p = t; p < photos; p += themes) {
            const QString name = QDir(themeFolder).filePath(QStringLiteral("p%1.jpg").arg(p));
            // Every name a file of its own to the cache (its own path), the bytes shared.
            const QByteArray from = QFile::encodeName(sources.at(p % distinct));
            if (::link(from.constData(), QFile::encodeName(name).constData()) != 0)
                QFile::copy(sources.at(p % distinct), name);
            project.AddPicNode(name, false);
        }
    }
    const QString file = QDir(folder).filePath(QStringLiteral("photos.kpg"));
    QString error;
    if (!SaveProject(project, file, &error)) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return QString();
    }
    return file;
}

// Opens the project in a new window and pages through the tree while the thumbnails come.
void pageThrough(const QString &folder, const QString &file, const char *cache)
{
    BenchDialogs dialogs;
    dialogs.file = file;
    TfrmMain window(folder, &dialogs);
    window.show();
    if (!QTest::qWaitForWindowExposed(&window))
        return;
    TreeThumbnails *thumbnails = window.thumbnails();
    std::atomic<int> made {0};
    std::atomic<int> fromCache {0};
    const TreeThumbnails::Maker real = thumbnails->maker();
    thumbnails->setMaker([&, real](const QString &photo, const FileStamp &known) {
        ThumbnailCache::Result result = real(photo, known);
        if (result.source == ThumbnailCache::Source::Made)
            ++made;
        else if (result.source == ThumbnailCache::Source::Cache)
            ++fromCache;
        return result;
    });
    ProjectTreeView *tree = window.tvTree();

    QElapsedTimer timer;
    timer.start();
    window.findChild<QAction *>(QStringLiteral("acOpen"))->trigger();
    tree->expandAll();
    tree->viewport()->repaint();
    const qint64 firstPaint = timer.elapsed();

    // Page down every 40 ms, as a user holding the key: each press waits behind whatever the
    // window's thread is doing with the thumbnails that came.
    Arrival arrival;
    arrival.clock.start();
    tree->setFocus();
    tree->installEventFilter(&arrival);
    const int pages = 60;
    for (int i = 0; i < pages; ++i) {
        arrival.postedAt = arrival.clock.nsecsElapsed();
        QCoreApplication::postEvent(
            tree, new QKeyEvent(QEvent::KeyPress, Qt::Key_PageDown, Qt::NoModifier));
        idleFor(40);
    }
    tree->removeEventFilter(&arrival);
    const qint64 paged = timer.elapsed();
    // The rows in sight at the end.
    const QRect sight = tree->viewport()->rect();
    QStringList inSight;
    for (QModelIndex index = tree->indexAt(sight.topLeft()); index.isValid();
         index = tree->indexBelow(index)) {
        if (tree->visualRect(index).top() > sight.bottom())
            break;
        if (const TZeZozirevPic *pic = picObject(window.treeModel()->nodeOf(index)))
            inSight << pic->Path();
    }
    const auto allShown = [&] {
        for (const QString &photo : std::as_const(inSight)) {
            if (thumbnails->status(photo) == TreeThumbnails::Status::Waiting)
                return false;
        }
        return true;
    };
    while (!allShown() && timer.elapsed() < 60000) {
        tree->viewport()->repaint();
        idleFor(5);
    }
    const qint64 shown = timer.elapsed() - paged;

    std::printf("thumbnails, %s cache: first paint after open %lld ms; input waited median "
                "%.1f ms, 95th %.1f ms, most %.1f ms over %d pages; rows in sight filled %lld ms "
                "after the last page; %d made, %d from the cache\n",
                cache, ms(firstPaint), percentile(arrival.waits, 0.5),
                percentile(arrival.waits, 0.95), percentile(arrival.waits, 1.0),
                int(arrival.waits.size()), ms(shown), made.load(), fromCache.load());
    window.project()->SetModified(false);
}

// A letter typed into a caption (the history takes the project) and its undo.
void undoCost(const QString &folder, const QString &file)
{
    BenchDialogs dialogs;
    dialogs.file = file;
    TfrmMain window(folder, &dialogs);
    window.show();
    if (!QTest::qWaitForWindowExposed(&window))
        return;
    window.findChild<QAction *>(QStringLiteral("acOpen"))->trigger();
    KpNode *pic = window.project()->ProjectNode()->lastChild()->lastChild();
    window.tvTree()->selectNode(pic);
    auto *caption = window.findChild<QLineEdit *>(QStringLiteral("mePicCaption"));
    caption->setFocus();
    QElapsedTimer timer;
    std::vector<double> keys;
    for (const QChar c : QStringLiteral("Закат над морем")) {
        timer.start();
        QTest::sendKeyEvent(QTest::Click, caption, Qt::Key_unknown, QString(c), Qt::NoModifier);
        window.history()->commit();
        keys.push_back(timer.nsecsElapsed() / 1e6);
    }
    timer.start();
    window.history()->undo();
    window.tvTree()->viewport()->repaint();
    const double undone = timer.nsecsElapsed() / 1e6;
    timer.start();
    window.history()->redo();
    window.tvTree()->viewport()->repaint();
    const double redone = timer.nsecsElapsed() / 1e6;
    std::printf("undo, %d pictures: a typed letter %.1f ms (median of %d), undo %.1f ms, redo "
                "%.1f ms, history holds %.1f MiB\n",
                window.project()->pictureCount(), percentile(keys, 0.5), int(keys.size()), undone,
                redone, window.history()->heldBytes() / 1048576.0);
    window.project()->SetModified(false);
}

} // namespace

int main(int argc, char *argv[])
{
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    QTemporaryDir dir;
    // The settings and the thumbnails' cache in the scratch folder.
    qputenv("TEMP", dir.path().toUtf8());
    qputenv("XDG_CACHE_HOME", QDir(dir.path()).filePath(QStringLiteral("cache")).toUtf8());
    QApplication app(argc, argv);
    const int pictures = argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : 10000;
    const int photos = argc > 2 ? QString::fromLocal8Bit(argv[2]).toInt() : 3000;

    manyPictures(dir.path(), pictures);
    if (photos <= 0)
        return 0;

    QElapsedTimer timer;
    timer.start();
    const QString file = writePhotoProject(dir.path(), photos);
    if (file.isEmpty())
        return 1;
    std::printf("photos: %d (24 of 4000 x 3000 under as many names), written in %lld ms\n", photos,
                ms(timer.elapsed()));
    pageThrough(dir.path(), file, "empty");
    pageThrough(dir.path(), file, "filled");
    undoCost(dir.path(), file);
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("peak memory: %.1f MiB\n", usage.ru_maxrss / 1024.0);
    return 0;
}
