#pragma once

#include "publishcommand.h"

#include <QString>
#include <QStringList>

namespace fotolist {

// What fotolist-build is asked to do, as its command line says it.
struct BuildArguments {
    enum Action {
        Build, // build the project's gallery
        Check, // --check: list what a run would find, write nothing
        NewProject, // --new-project: a project from a folder of photos
    };
    Action action = Build;
    QString project; // the project file as given (Build and Check)
    QString folder; // the folder of photos (NewProject)
    bool picturesOnly = false;
    bool noSave = false;
    bool quiet = false;
    bool captionsFromPhotos = false;
    QString sortBy; // "date", "name", or empty for none
    int threads = 0; // --jobs; 0 for every core
    PublishOptions publishing; // --publish and the options beside it

    // The project is changed from its photos before the run.
    bool fromPhotos() const { return captionsFromPhotos || !sortBy.isEmpty(); }
};

// Reads the program's arguments (QCoreApplication::arguments(), the program first). --help
// and --version print and end the program, as Qt's parser does. A bad call gives false and
// the message to print (the program then exits with code 2).
bool readArguments(const QStringList &arguments, BuildArguments *read, QString *error);

} // namespace fotolist
