// Load-to-shown time of the main window for a large project: a project file with many
// pictures is written, opened through the window's own open command, and the tree is
// scrolled, a picture edited and a theme put in order. Prints the figures in milliseconds.
#include "dialogs.h"
#include "mainwindow.h"
#include "model/project.h"
#include "project/projectfile.h"
#include "projecttreeview.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <cstdio>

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

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    const int pictures = argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : 10000;
    const int themes = 10;
    QTemporaryDir dir;
    qputenv("TEMP", dir.path().toUtf8());

    Project source;
    source.NewProject(dir.path());
    for (int t = 0; t < themes; ++t) {
        source.setThemeNode(source.AddThemeNode());
        for (int p = 0; p < pictures / themes; ++p)
            source.AddPicNode(QStringLiteral("/фото/тема%1/снимок%2.jpg").arg(t).arg(p), false);
    }
    BenchDialogs dialogs;
    dialogs.file = dir.filePath(QStringLiteral("big.kpg"));
    QString error;
    if (!SaveProject(source, dialogs.file, &error)) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }

    TfrmMain window(dir.path(), &dialogs);
    window.show();
    if (!QTest::qWaitForWindowExposed(&window))
        return 1;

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
    std::printf("load to shown: %lld ms (target under 2000)\n", static_cast<long long>(loaded));
    std::printf("scroll through 21 positions: %lld ms\n", static_cast<long long>(scrolled));
    std::printf("select and edit the last picture: %lld ms\n", static_cast<long long>(edited));
    std::printf("order a theme of %d pictures by file name: %lld ms\n", theme->childCount(),
                static_cast<long long>(sorted));
    window.project()->SetModified(false);
    return 0;
}
