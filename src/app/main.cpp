#include "appsetup.h"
#include "mainwindow.h"
#include "projectfilecommands.h"
#include "text/memorylimits.h"
#include "text/names.h"
#include "video/video.h"

#include <QApplication>
#include <QFileInfo>

int main(int argc, char *argv[])
{
    fotolist::memorylimits::fitAllocatorToLimits();
    QApplication app(argc, argv);
    // Videos are shown and copied by their poster frames everywhere pictures are read.
    fotolist::video::installPosterReader();
    QApplication::setApplicationName(QStringLiteral("fotolist"));
    // The desktop entry the windows belong to: docks and task managers find the program's
    // icon and its run's progress by it.
    QGuiApplication::setDesktopFileName(QStringLiteral("fotolist"));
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
