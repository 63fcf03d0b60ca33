#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// Files as the program reads and writes them: only regular files are read (a FIFO or a device
// would block or never end), and a file is replaced through a short temporary name beside it,
// created exclusively and renamed over the target, so a failure or a kill never leaves a
// half-written file under the target's name, and a symbolic link at the target is replaced as
// a link, never written through.
namespace fotolist::fileio {

// Why a file operation failed, in words a user reads: Russian for the failures users meet
// (missing, no permission, full disk, read-only file system, name too long, ...), the
// system's own text otherwise.
QString reason(int error);

enum class Entry {
    Missing,
    Regular,
    Link, // a symbolic link, whatever it points to
    Directory,
    Special, // FIFO, device, socket
};

// What is at path itself, a symbolic link not followed; its identity too, when asked for and
// something is there.
struct Identity;

// The name after a path's last separator (empty when it ends in one), as
// QFileInfo::fileName() gives it, without building a QFileInfo.
QString fileNameOf(const QString &path);
// folder ending in "/": as it is when it does, with one added otherwise.
QString withSeparator(const QString &folder);
Entry entryAt(const QString &path, Identity *identity = nullptr);
// The same with links followed: what reading or copying path would meet.
Entry entryBehind(const QString &path);

// The size of what path leads to, links followed; -1 when nothing is there.
qint64 sizeBehind(const QString &path);

// Why a file that is not a regular file cannot be read or written as one ("это папка, а не
// файл", "это не обычный файл (канал, устройство или сокет)"); empty for a regular file.
QString notRegularReason(Entry entry);

// Reads a whole regular file, or its first limit bytes (limit >= 0). Files larger than
// maxSize (when >= 0) are refused before reading. On failure says why, without the name.
bool readRegularFile(const QString &fileName, QByteArray *bytes, QString *why, qint64 limit = -1,
                     qint64 maxSize = -1);

// A regular file opened once and read in pieces: a picture's header first, the rest once the
// memory for it is there, from the one open file (so the bytes checked are the bytes decoded).
// Only a regular file is opened, as readRegularFile opens it. It is read to the size it had
// when opened: a file that grows meanwhile is taken as it was, one that shrinks as it ends.
class RegularFile {
public:
    RegularFile() = default;
    ~RegularFile();
    RegularFile(const RegularFile &) = delete;
    RegularFile &operator=(const RegularFile &) = delete;

    // On failure says why, without the name, in readRegularFile's words.
    bool open(const QString &fileName, QString *why);
    // The size the file had when opened.
    qint64 size() const { return m_size; }
    // Reads until at least bytes are held or the file ends.
    bool readTo(qint64 bytes, QString *why);
    bool readAll(QString *why) { return readTo(m_size, why); }
    // Whether everything the file holds has been read.
    bool whole() const { return m_ended || m_data.size() >= m_size; }
    const QByteArray &data() const { return m_data; }
    // The bytes read; the file is closed.
    QByteArray take();
    void close();

private:
    int m_fd = -1;
    qint64 m_size = 0;
    bool m_ended = false;
    QByteArray m_data;
};

// Writes bytes to fileName through a temporary file in the same folder that is renamed over
// it. New files get the permissions the umask leaves of rw-rw-rw-. An existing folder at
// fileName is refused; a FIFO, device or socket there is replaced, never opened. On failure
// says why, without the name, and leaves no temporary file.
bool replaceFile(const QString &fileName, const QByteArray &bytes, QString *why);

// The same when fileName does not exist yet; an existing regular file stays as it is and
// counts as done. A link at fileName is replaced by the new file.
bool createFileKeepingExisting(const QString &fileName, const QByteArray &bytes, QString *why);

// Whether fileName is a regular file (not a link) holding exactly bytes, as a file written
// now by replaceFile would be: one name of its own, this user's, with the permissions the
// umask gives a new file. Such a file need not be written again, and keeps its time of
// change; false whenever that cannot be told (the file cannot be read, say), so the caller
// writes it as it would anyway. Nothing but a regular file is opened.
bool holdsBytes(const QString &fileName, const QByteArray &bytes);

// Makes a folder with every missing parent (permissions rwxrwxrwx less the umask); an
// existing folder is fine. On failure says why, naming the folder that could not be made.
// made, when given, gets each folder this call made itself, parents first. likelyMissing
// tries to make it before looking whether it is there: one call less where it is not.
bool makeFolders(const QString &path, QString *why, QStringList *made = nullptr,
                 bool likelyMissing = false);

// The (device, inode) of what path names, links followed or not; false when nothing is there.
struct Identity {
    quint64 device = 0;
    quint64 inode = 0;
    bool operator==(const Identity &other) const
    {
        return device == other.device && inode == other.inode;
    }
};
bool identityOf(const QString &path, Identity *identity, bool followLinks);
// Both at once: own gets what path names itself, behind what it leads to, from one look
// unless path is a link. Returns how many were found: 0 when nothing is at path, 1 for a link
// that leads nowhere, 2 otherwise (own and behind are the same for anything but a link).
int identitiesOf(const QString &path, Identity *own, Identity *behind);

// What a file or folder made by the program was when made: a folder that later has another
// identity is someone else's, and so is a file of another identity, size or time of change,
// or, where it was known by its bytes, of other bytes.
struct Made {
    Identity identity;
    bool folder = false;
    qint64 size = 0;
    qint64 modified = 0; // nanoseconds
    // Known by its size and a digest of its bytes rather than by identity and time: a file
    // created knows its bytes, and looking at it once more would cost a call for every file.
    bool byBytes = false;
    quint64 digest = 0;
};
bool madeOf(const QString &path, Made *made);

// Removes what path names, links not followed, while it still is what made describes: a file
// is unlinked, a folder removed when it is empty. Nothing else at path is touched.
bool removeIfSame(const QString &path, const Made &made);

// A new, empty file beside fileName under a short temporary name of its own (".fotolist-"
// and six letters), created exclusively, so it never is an existing file or a link; its
// permissions are rw-rw-rw- less the umask. Returns its descriptor, open for reading and
// writing (-1 on failure, with why said); name gets the name to write and rename it by.
int createTemporaryBeside(const QString &fileName, QByteArray *name, QString *why);

// Writes bytes to fileName, which must not exist, through a file without a name in its folder
// (or, where the system has none, a temporary file beside it) that takes the name only if
// nothing has appeared there meanwhile: whatever is at fileName (a file, a link, a folder)
// stays as it is and the call fails ("файл уже существует"). created gets what the new file
// is, by its bytes. Safe on any thread.
bool createNewFile(const QString &fileName, const QByteArray &bytes, QString *why, Made *created);
// Whether createNewFile and removeIfSame work on this system (they need file identities).
bool createsNewFiles();

// Writes all of data to the open file descriptor fd, again after an interruption; false with
// the error number in *error when a write fails, ENOSPC when one writes nothing at all.
bool writeAll(int fd, const char *data, qint64 size, int *error);

} // namespace fotolist::fileio
