#pragma once

#include "model/project.h"

#include <QByteArray>
#include <QString>

namespace fotolist {

// The stamp of fileName as it is on the disk now: always known; exists is false when there
// is no such file. A symbolic link gives the stamp of the file it points to.
FileStamp diskStamp(const QString &fileName);

enum class WriteOutcome {
    Written,
    Failed, // nothing replaced; error says why
    ChangedOnDisk, // the file is not the one expected: nothing written
};

// Writes a project file: a new file with a short temporary name, created exclusively beside
// the old one, written, flushed to the disk and closed (each step checked), then renamed
// over the old one, and the folder flushed too. While it runs, an advisory lock beside the
// file keeps another Fotolist from writing the same project. When expected is given, the
// file on the disk must still be the one it describes; otherwise nothing is written and
// ChangedOnDisk returned. On success, written gets the new file's stamp. On failure the old
// file is untouched and error is "Unable to write to <file>: <the system's reason>".
WriteOutcome writeProjectBytes(const QString &fileName, const QByteArray &bytes,
                               const FileStamp *expected, FileStamp *written, QString *error);

// The advisory lock a project save holds (flock on ".<name>.lock" beside the project, removed
// again when the lock goes). A second holder waits for the first; after waitMs without the
// lock, locked() stays false and error() says why. The lock file is opened in the project's
// folder without following a symbolic link: anything but a regular file under its name (a
// link, wherever it points, a folder, a FIFO) is left as it is and the lock refused, with an
// error naming the lock file. At release only the file that was locked is removed, and only
// from the folder it was made in.
class ProjectSaveLock {
public:
    explicit ProjectSaveLock(const QString &fileName, int waitMs = 10000);
    // The same in folder, an open folder that holds fileName (the lock keeps a copy of it).
    ProjectSaveLock(int folder, const QString &fileName, int waitMs = 10000);
    ~ProjectSaveLock();
    ProjectSaveLock(const ProjectSaveLock &) = delete;
    ProjectSaveLock &operator=(const ProjectSaveLock &) = delete;

    bool locked() const { return m_fd >= 0; }
    const QString &error() const { return m_error; }

    // The lock file used for fileName.
    static QString lockFileName(const QString &fileName);

private:
    QString m_path;
    QByteArray m_name; // m_path's name in m_folder
    int m_folder = -1;
    int m_fd = -1;
    QString m_error;
};

} // namespace fotolist
