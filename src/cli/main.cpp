// fotolist-build: builds the gallery of a project from a terminal, with the same engine as
// the window program. Reading the arguments is arguments.cpp's, doing what they ask
// builder.cpp's.

#include "arguments.h"
#include "builder.h"
#include "text/memorylimits.h"
#include "text/names.h"
#include "video/video.h"

#include <QCoreApplication>

using namespace fotolist;

int main(int argc, char *argv[])
{
    fotolist::memorylimits::fitAllocatorToLimits();
    QCoreApplication app(argc, argv);
    // Videos are shown and copied by their poster frames everywhere pictures are read.
    fotolist::video::installPosterReader();
    QCoreApplication::setApplicationName(QStringLiteral("fotolist-build"));
    QCoreApplication::setApplicationVersion(ProgramVersion);

    BuildArguments arguments;
    QString error;
    if (!readArguments(QCoreApplication::arguments(), &arguments, &error)) {
        printError(error);
        return ExitUsage;
    }
    return runBuilder(arguments);
}
