#pragma once

#include <QByteArray>
#include <QString>

namespace fotolist {

class Project;

// The largest count a project file may name (themes, pictures of a theme, back-link rows,
// and all nodes together). Far above any real gallery; it keeps a hostile file from making
// the program allocate without end.
constexpr int MaxProjectCount = 1000000;

// Replaces the project with the one in fileName: a new project first, then the file's
// values, each missing or invalid value taking its default. A file that does not exist gives
// the defaults. On failure returns false with a message; what was read before the failure
// stays in the project, bound to fileName. An existing file that cannot be read fails before
// the project is touched.
bool LoadProject(Project &project, const QString &fileName, const QString &programFolder,
                 QString *error);
// The same from bytes already read.
bool LoadProjectFromBytes(Project &project, const QByteArray &bytes, const QString &fileName,
                          const QString &programFolder, QString *error);

// The whole project as file bytes: code page 1251 when every value fits, otherwise UTF-8
// with a byte-order mark. A file name the project read from a file is written as it was read
// (relative names stay relative) while it still leads to the same file from the folder of the
// project's file name; any other is written as the project holds it.
QByteArray projectFileBytes(const Project &project);

enum class SaveOutcome {
    Saved,
    Failed, // nothing replaced; the error says why
    ChangedOnDisk, // another program saved the file since the project read or wrote it
};
enum class SaveCheck {
    KeepChangesOnDisk, // refuse when the project's own file changed on the disk meanwhile
    Overwrite, // replace whatever is there (the user chose to)
};

// Writes the project to fileName (see writeProjectBytes: a new file beside the old one that
// replaces it only once it is complete and on the disk; each step checked; an advisory lock
// against a second Fotolist saving the same project). The project then names the file,
// holds its stamp and is no longer modified.
// With KeepChangesOnDisk, a file the project has read or written before must be as it left
// it: when another program saved it meanwhile, nothing is written and ChangedOnDisk
// returned, with a message naming the file. A name holding a line break (which the file
// cannot keep) fails the save with a message showing the name escaped. On a write failure
// the error is "Unable to write to <file>: <the system's reason>". On any failure the old
// file stays as it was and the project stays modified and names fileName.
SaveOutcome saveProjectFile(Project &project, const QString &fileName, SaveCheck check,
                            QString *error);
// saveProjectFile with KeepChangesOnDisk; true when saved.
bool SaveProject(Project &project, const QString &fileName, QString *error);

// A file or folder name holding a line break comes back from a project file as another name
// (a line holds one value): such names are refused where they would enter a project.
bool hasLineBreak(const QString &name);
// The name with CR and LF shown as \r and \n, for messages.
QString escapedLineBreaks(const QString &name);
// The first file or folder name of the project that holds a line break (pictures, templates,
// folders, back-link files), or an empty string.
QString nameWithLineBreak(const Project &project);

} // namespace fotolist
