#include "appsetup.h"
#include "mainwindow.h"
#include "projectfilecommands.h"
#include "text/names.h"

#include <QApplication>
#include <QFileInfo>

#ifdef __GLIBC__
#include <malloc.h>
#endif

int main(int argc, char *argv[])
{
#ifdef __GLIBC__
    // Blocks from 256 KiB up are mapped for themselves and given back when freed. glibc would
    // otherwise raise that bound to the largest block freed so far, and the workers' large
    // decoder buffers would settle in their per-thread heaps and pile up there over a run.
    mallopt(M_MMAP_THRESHOLD, 256 * 1024);
#endif
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("fotolist"));
    fotolist::setApplicationTitle(fotolist::ProgramTitle);
    fotolist::installQtTranslations();
    fotolist::TfrmMain window(QCoreApplication::applicationDirPath());
    window.show();
    // A project given as the one argument (a double-click in the file manager) replaces the
    // new project the window starts with.
    const QStringList args = QCoreApplication::arguments();
    if (args.size() == 2)
        window.fileCommands()->openFile(QFileInfo(args.at(1)).absoluteFilePath());
    return app.exec();
}
