#include "mainwindow.h"
#include "projectfilecommands.h"

#include <QApplication>
#include <QFileInfo>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("fotolist"));
    QApplication::setApplicationDisplayName(fotolist::ApplicationTitle);
    fotolist::TfrmMain window(QCoreApplication::applicationDirPath());
    window.show();
    // A project given as the one argument (a double-click in the file manager) replaces the
    // new project the window starts with.
    const QStringList args = QCoreApplication::arguments();
    if (args.size() == 2)
        window.fileCommands()->openFile(QFileInfo(args.at(1)).absoluteFilePath());
    return app.exec();
}
