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
// with a byte-order mark.
QByteArray projectFileBytes(const Project &project);

// Writes the project to fileName, replacing the previous file only once the new one is
// complete. The project then names the file and is no longer modified. On failure returns
// false with "Unable to write to <file>"; the project stays modified and names the file.
bool SaveProject(Project &project, const QString &fileName, QString *error);

} // namespace fotolist
