#include "mainwindow.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("fotolist"));
    QApplication::setApplicationDisplayName(fotolist::ApplicationTitle);
    fotolist::TfrmMain window(QCoreApplication::applicationDirPath());
    window.show();
    return app.exec();
}
