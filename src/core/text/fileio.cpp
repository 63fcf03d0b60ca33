#include "text/fileio.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRandomGenerator>
#include <QSaveFile>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <new>

#if defined(Q_OS_UNIX)
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace fotolist::fileio {

QString reason(int error)
{
    switch (error) {
    case ENOENT:
        return QStringLiteral("файл или папка не найдены");
    case EACCES:
    case EPERM:
        return QStringLiteral("нет прав доступа");
    case ENOSPC:
        return QStringLiteral("на диске нет места");
#if defined(EDQUOT)
    case EDQUOT:
        return QStringLiteral("исчерпана дисковая квота");
#endif
    case EROFS:
        return QStringLiteral("файловая система доступна только для чтения");
    case ENAMETOOLONG:
        return QStringLiteral("слишком длинное имя");
    case EISDIR:
        return QStringLiteral("это папка, а не файл");
    case ENOTDIR:
        return QStringLiteral("часть пути не является папкой");
#if defined(ELOOP)
    case ELOOP:
        return QStringLiteral("слишком много символических ссылок подряд");
#endif
    case EMFILE:
    case ENFILE:
        return QStringLiteral("открыто слишком много файлов");
    case EIO:
        return QStringLiteral("ошибка ввода-вывода");
    case EEXIST:
        return QStringLiteral("файл уже существует");
    case ENOMEM:
        return QStringLiteral("не хватает памяти");
    case EFBIG:
        return QStringLiteral("файл слишком велик");
    default:
        return QString::fromLocal8Bit(std::strerror(error));
    }
}

QString notRegularReason(Entry entry)
{
    switch (entry) {
    case Entry::Missing:
        return reason(ENOENT);
    case Entry::Directory:
        return reason(EISDIR);
    case Entry::Special:
        return QStringLiteral("это не обычный файл (канал, устройство или сокет)");
    case Entry::Regular:
    case Entry::Link:
        break;
    }
    return QString();
}

QString fileNameOf(const QString &path)
{
#if defined(Q_OS_WIN)
    const qsizetype slash
        = std::max(path.lastIndexOf(QLatin1Char('/')), path.lastIndexOf(QLatin1Char('\\')));
#else
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
#endif
    return slash < 0 ? path : path.mid(slash + 1);
}

QString withSeparator(const QString &folder)
{
    return folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
}

#if defined(Q_OS_UNIX)

namespace {

QByteArray nativeName(const QString &fileName)
{
    return QFile::encodeName(fileName);
}

Made madeOf(const struct stat &st)
{
    Made made;
    made.identity.device = quint64(st.st_dev);
    made.identity.inode = quint64(st.st_ino);
    made.folder = S_ISDIR(st.st_mode);
    made.size = qint64(st.st_size);
    made.modified = qint64(st.st_mtim.tv_sec) * 1000000000 + qint64(st.st_mtim.tv_nsec);
    return made;
}

Entry entryOf(const struct stat &st)
{
    if (S_ISREG(st.st_mode))
        return Entry::Regular;
    if (S_ISLNK(st.st_mode))
        return Entry::Link;
    if (S_ISDIR(st.st_mode))
        return Entry::Directory;
    return Entry::Special;
}

QString folderOf(const QString &fileName)
{
    const qsizetype slash = fileName.lastIndexOf(QLatin1Char('/'));
    if (slash < 0)
        return QStringLiteral(".");
    return slash == 0 ? QStringLiteral("/") : fileName.left(slash);
}

// A new, empty file with a short name of its own in folder, created exclusively, so it never
// is an existing file or a link; its permissions are rw-rw-rw- less the umask.
int createTemporary(const QString &folder, QByteArray *name, int *error, bool readable = false)
{
    static const char Letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    const QByteArray prefix
        = nativeName(folder) + (folder.endsWith(QLatin1Char('/')) ? "" : "/") + ".fotolist-";
    // A generator of the thread's own: the shared one takes a lock for every letter, which
    // threads creating many small files at once wait for.
    thread_local QRandomGenerator letters(QRandomGenerator::global()->generate());
    for (int attempt = 0; attempt < 100; ++attempt) {
        QByteArray candidate = prefix;
        for (int i = 0; i < 6; ++i)
            candidate += Letters[letters.bounded(int(sizeof(Letters) - 1))];
        const int fd = ::open(
            candidate.constData(),
            (readable ? O_RDWR : O_WRONLY) | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
        if (fd >= 0) {
            *name = candidate;
            return fd;
        }
        if (errno != EEXIST) {
            *error = errno;
            return -1;
        }
    }
    *error = EEXIST;
    return -1;
}

// Writes bytes to a new temporary file beside fileName; its name goes to temporary, its
// identity to identity when given.
bool writeTemporary(const QString &fileName, const QByteArray &bytes, QByteArray *temporary,
                    QString *why, Made *made = nullptr)
{
    int error = 0;
    const int fd = createTemporary(folderOf(fileName), temporary, &error);
    if (fd < 0) {
        *why = reason(error);
        return false;
    }
    bool ok = writeAll(fd, bytes.constData(), bytes.size(), &error);
    if (ok && made) {
        struct stat st;
        if (::fstat(fd, &st) == 0) {
            *made = madeOf(st);
        } else {
            ok = false;
            error = errno;
        }
    }
    if (::close(fd) != 0 && ok) {
        ok = false;
        error = errno;
    }
    if (!ok) {
        ::unlink(temporary->constData());
        *why = reason(error);
    }
    return ok;
}

} // namespace

bool writeAll(int fd, const char *data, qint64 size, int *error)
{
    while (size > 0) {
        // At most 1 GiB a call: some systems refuse larger writes.
        const ssize_t written
            = ::write(fd, data, std::size_t(std::min<qint64>(size, qint64(1) << 30)));
        if (written < 0) {
            if (errno == EINTR)
                continue;
            *error = errno;
            return false;
        }
        // Nothing written and no error: the file can take no more (a full disk does this on
        // some file systems), and asking again would never end.
        if (written == 0) {
            *error = ENOSPC;
            return false;
        }
        data += written;
        size -= written;
    }
    return true;
}

Entry entryAt(const QString &path, Identity *identity)
{
    struct stat st;
    if (::lstat(nativeName(path).constData(), &st) != 0)
        return Entry::Missing;
    if (identity) {
        identity->device = quint64(st.st_dev);
        identity->inode = quint64(st.st_ino);
    }
    return entryOf(st);
}

Entry entryBehind(const QString &path)
{
    struct stat st;
    if (::stat(nativeName(path).constData(), &st) != 0)
        return entryAt(path) == Entry::Link ? Entry::Link : Entry::Missing;
    return entryOf(st);
}

qint64 sizeBehind(const QString &path)
{
    struct stat st;
    return ::stat(nativeName(path).constData(), &st) == 0 ? qint64(st.st_size) : -1;
}

bool identityOf(const QString &path, Identity *identity, bool followLinks)
{
    struct stat st;
    const QByteArray name = nativeName(path);
    if ((followLinks ? ::stat(name.constData(), &st) : ::lstat(name.constData(), &st)) != 0)
        return false;
    identity->device = quint64(st.st_dev);
    identity->inode = quint64(st.st_ino);
    return true;
}

int identitiesOf(const QString &path, Identity *own, Identity *behind)
{
    struct stat st;
    const QByteArray name = nativeName(path);
    if (::lstat(name.constData(), &st) != 0)
        return 0;
    own->device = quint64(st.st_dev);
    own->inode = quint64(st.st_ino);
    if (!S_ISLNK(st.st_mode)) {
        *behind = *own;
        return 2;
    }
    if (::stat(name.constData(), &st) != 0)
        return 1;
    behind->device = quint64(st.st_dev);
    behind->inode = quint64(st.st_ino);
    return 2;
}

bool readRegularFile(const QString &fileName, QByteArray *bytes, QString *why, qint64 limit,
                     qint64 maxSize)
{
    const QByteArray name = nativeName(fileName);
    struct stat st;
    if (::stat(name.constData(), &st) != 0) {
        *why = reason(errno);
        return false;
    }
    // Nothing but a regular file is opened: opening a FIFO waits for a writer, a device may
    // never end (or do something on opening).
    if (!S_ISREG(st.st_mode)) {
        *why = notRegularReason(entryOf(st));
        return false;
    }
    const int fd = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        *why = reason(errno);
        return false;
    }
    struct FdCloser {
        int fd;
        ~FdCloser() { ::close(fd); }
    } closer {fd};
    // Swapped for something else between the two looks.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        *why = notRegularReason(Entry::Special);
        return false;
    }
    if (maxSize >= 0 && st.st_size > maxSize) {
        *why = QStringLiteral("файл слишком велик (%1 МиБ, допускается не больше %2 МиБ)")
                   .arg(qint64(st.st_size) >> 20)
                   .arg(maxSize >> 20);
        return false;
    }
    const qint64 wanted
        = limit >= 0 ? std::min<qint64>(limit, qint64(st.st_size)) : qint64(st.st_size);
    QByteArray data;
    try {
        data.resize(wanted);
        qint64 got = 0;
        // A file read to its size is probed with a small read for more (files of the /proc
        // kind give no size, and a file may grow while it is read): its buffer grows only when
        // there is more, not to learn that it ends there.
        char probe[4096];
        for (;;) {
            const bool full = got == data.size();
            if (full && limit >= 0 && got >= limit)
                break;
            const qint64 room = full
                ? (limit >= 0 ? std::min<qint64>(sizeof probe, limit - got) : qint64(sizeof probe))
                : data.size() - got;
            const ssize_t n = ::read(fd, full ? probe : data.data() + got, std::size_t(room));
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                *why = reason(errno);
                return false;
            }
            if (n == 0)
                break;
            if (maxSize >= 0 && got + n > maxSize) {
                *why = QStringLiteral("файл слишком велик (допускается не больше %1 МиБ)")
                           .arg(maxSize >> 20);
                return false;
            }
            if (full) {
                qint64 grown = data.size() + std::max<qint64>(data.size(), qint64(64) * 1024);
                if (limit >= 0)
                    grown = std::min(grown, limit);
                if (maxSize >= 0)
                    grown = std::min(grown, maxSize);
                data.resize(std::max<qint64>(grown, got + n));
                std::memcpy(data.data() + got, probe, std::size_t(n));
            }
            got += n;
        }
        data.truncate(got);
    } catch (const std::bad_alloc &) {
        *why = reason(ENOMEM);
        return false;
    }
    *bytes = std::move(data);
    return true;
}

RegularFile::~RegularFile()
{
    close();
}

void RegularFile::close()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
}

bool RegularFile::open(const QString &fileName, QString *why)
{
    close();
    m_data = QByteArray();
    m_size = 0;
    m_ended = false;
    const QByteArray name = nativeName(fileName);
    struct stat st;
    if (::stat(name.constData(), &st) != 0) {
        *why = reason(errno);
        return false;
    }
    // As in readRegularFile: nothing but a regular file is opened, and one swapped for
    // something else between the two looks is refused.
    if (!S_ISREG(st.st_mode)) {
        *why = notRegularReason(entryOf(st));
        return false;
    }
    const int fd = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        *why = reason(errno);
        return false;
    }
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        *why = notRegularReason(Entry::Special);
        return false;
    }
    m_fd = fd;
    m_size = qint64(st.st_size);
    return true;
}

bool RegularFile::readTo(qint64 bytes, QString *why)
{
    const qint64 wanted = std::min(bytes, m_size);
    if (m_data.size() >= wanted || m_ended)
        return true;
    if (m_fd < 0) {
        *why = reason(EBADF);
        return false;
    }
    qint64 got = m_data.size();
    try {
        m_data.resize(wanted);
    } catch (const std::bad_alloc &) {
        m_data.truncate(got);
        *why = reason(ENOMEM);
        return false;
    }
    while (got < wanted) {
        const ssize_t n = ::read(m_fd, m_data.data() + got, std::size_t(wanted - got));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            m_data.truncate(got);
            *why = reason(errno);
            return false;
        }
        if (n == 0) {
            m_ended = true;
            break;
        }
        got += n;
    }
    m_data.truncate(got);
    return true;
}

QByteArray RegularFile::take()
{
    close();
    return std::move(m_data);
}

int createTemporaryBeside(const QString &fileName, QByteArray *name, QString *why)
{
    int error = 0;
    const int fd = createTemporary(folderOf(fileName), name, &error, true);
    if (fd < 0)
        *why = reason(error);
    return fd;
}

bool replaceFile(const QString &fileName, const QByteArray &bytes, QString *why)
{
    // rename() refuses to replace a folder (EISDIR); a FIFO, device or socket at the name is
    // replaced like any file, never opened. The run refuses both before it writes anything.
    QByteArray temporary;
    if (!writeTemporary(fileName, bytes, &temporary, why))
        return false;
    // rename() replaces the target in one step: a link at the target is replaced, not followed.
    if (::rename(temporary.constData(), nativeName(fileName).constData()) != 0) {
        const int error = errno;
        ::unlink(temporary.constData());
        *why = reason(error);
        return false;
    }
    return true;
}

namespace {

// A digest that tells a file the program created from one put in its place: seeded once per
// process, so nobody can make other bytes with the same digest beforehand.
quint64 digestOf(const char *data, qint64 size)
{
    static const std::size_t seed = std::size_t(QRandomGenerator::system()->generate64());
    return quint64(qHashBits(data, std::size_t(size), seed)) ^ quint64(size);
}

quint64 digestOf(const QByteArray &bytes)
{
    return digestOf(bytes.constData(), bytes.size());
}

// The permissions a new file gets, rw-rw-rw- less the umask; -1 when the system does not say.
// Read from the process's status, since setting the umask to learn it would change it for
// every thread meanwhile.
int newFileMode()
{
    static const int mode = [] {
        QByteArray status;
        QString why;
        if (!readRegularFile(QStringLiteral("/proc/self/status"), &status, &why, qint64(64) * 1024))
            return -1;
        const qsizetype at = status.indexOf("\nUmask:");
        if (at < 0)
            return -1;
        const qsizetype end = status.indexOf('\n', at + 1);
        bool ok = false;
        const int mask = status.mid(at + 7, end < 0 ? -1 : end - at - 7).trimmed().toInt(&ok, 8);
        return ok ? 0666 & ~mask : -1;
    }();
    return mode;
}

} // namespace

bool holdsBytes(const QString &fileName, const QByteArray &bytes)
{
    const int mode = newFileMode();
    if (mode < 0)
        return false;
    const QByteArray name = nativeName(fileName);
    struct stat st;
    const auto likeNew = [&](const struct stat &s) {
        return S_ISREG(s.st_mode) && s.st_nlink == 1 && s.st_uid == ::geteuid()
            && int(s.st_mode & 07777) == mode && qint64(s.st_size) == bytes.size();
    };
    if (::lstat(name.constData(), &st) != 0 || !likeNew(st))
        return false;
    const int fd
        = ::open(name.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return false;
    struct FdCloser {
        int fd;
        ~FdCloser() { ::close(fd); }
    } closer {fd};
    const dev_t device = st.st_dev;
    const ino_t inode = st.st_ino;
    if (::fstat(fd, &st) != 0 || st.st_dev != device || st.st_ino != inode || !likeNew(st))
        return false;
    // One byte more than expected is asked for, so a file grown since is seen.
    QByteArray held;
    try {
        held.resize(bytes.size() + 1);
    } catch (const std::bad_alloc &) {
        return false;
    }
    qint64 got = 0;
    while (got < held.size()) {
        const ssize_t n = ::read(fd, held.data() + got, std::size_t(held.size() - got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        if (n == 0)
            break;
        got += n;
    }
    return got == bytes.size()
        && std::memcmp(held.constData(), bytes.constData(), std::size_t(got)) == 0;
}

bool makeFolders(const QString &path, QString *why, QStringList *made, bool likelyMissing)
{
    const QString clean = QDir::cleanPath(path);
    struct stat st;
    if (!likelyMissing && ::stat(nativeName(clean).constData(), &st) == 0 && S_ISDIR(st.st_mode))
        return true;
    // Most often only the last folder is missing (a theme's folder in the gallery's): one
    // mkdir. Otherwise the path is walked from its start, which names the part that fails.
    if (::mkdir(nativeName(clean).constData(), 0777) == 0) {
        if (made)
            made->append(clean);
        return true;
    }
    if (likelyMissing && errno == EEXIST && ::stat(nativeName(clean).constData(), &st) == 0
        && S_ISDIR(st.st_mode))
        return true;
    qsizetype from = clean.startsWith(QLatin1Char('/')) ? 1 : 0;
    for (;;) {
        const qsizetype slash = clean.indexOf(QLatin1Char('/'), from);
        const QString part = slash < 0 ? clean : clean.left(slash);
        const QByteArray name = nativeName(part);
        if (::mkdir(name.constData(), 0777) == 0) {
            if (made)
                made->append(part);
        } else {
            const int error = errno;
            if (error == EEXIST && ::stat(name.constData(), &st) == 0 && S_ISDIR(st.st_mode)) {
                // there already
            } else if (error == EEXIST) {
                *why = QStringLiteral("на месте папки '%1' лежит файл")
                           .arg(QDir::toNativeSeparators(part));
                return false;
            } else {
                *why = QStringLiteral("не могу создать папку '%1': %2")
                           .arg(QDir::toNativeSeparators(part), reason(error));
                return false;
            }
        }
        if (slash < 0)
            return true;
        from = slash + 1;
    }
}

bool createFileKeepingExisting(const QString &fileName, const QByteArray &bytes, QString *why)
{
    // Only a file of the gallery's own is kept; a link at the name, wherever it leads, is
    // replaced as a link, so the gallery never publishes what the link points to.
    if (entryAt(fileName) == Entry::Regular)
        return true;
    return replaceFile(fileName, bytes, why);
}

namespace {

#if defined(Q_OS_LINUX) && defined(O_TMPFILE)
enum class Unnamed { Created, Failed, Unsupported };

// How an unnamed file gets its name here: 0 not known yet, 1 by its descriptor (linkat with
// AT_EMPTY_PATH, which older kernels allow only to privileged processes), 2 through /proc, 3
// not at all (no O_TMPFILE on the file system, no /proc): temporary names then.
std::atomic<int> unnamedWay {0};

// Gives the unnamed file open at fd the name target, only if nothing is there: a link, even a
// dangling one, or a folder at target stays as it is (EEXIST).
bool nameUnnamed(int fd, const QByteArray &target, int *error)
{
    int way = unnamedWay.load(std::memory_order_relaxed);
    if (way <= 1) {
        if (::linkat(fd, "", AT_FDCWD, target.constData(), AT_EMPTY_PATH) == 0) {
            unnamedWay.store(1, std::memory_order_relaxed);
            return true;
        }
        *error = errno;
        if (*error != EPERM && *error != EACCES && *error != EINVAL && *error != ENOENT)
            return false;
        // A name missing on the way to target fails the same through /proc.
    }
    const QByteArray proc = "/proc/self/fd/" + QByteArray::number(fd);
    if (::linkat(AT_FDCWD, proc.constData(), AT_FDCWD, target.constData(), AT_SYMLINK_FOLLOW)
        == 0) {
        unnamedWay.store(2, std::memory_order_relaxed);
        return true;
    }
    *error = errno;
    return false;
}

// The bytes written to a new file that has no name until they are all there, then named in
// one step that fails when anything is at the name: the directory never holds a temporary
// name, which writing and renaming would add and take away again for every file.
Unnamed createUnnamed(const QString &fileName, const QByteArray &bytes, int *error)
{
    if (unnamedWay.load(std::memory_order_relaxed) == 3)
        return Unnamed::Unsupported;
    const int fd = ::open(nativeName(folderOf(fileName)).constData(),
                          O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
    if (fd < 0) {
        *error = errno;
        // A file system or kernel without unnamed files (an old kernel takes the flag for
        // O_DIRECTORY and refuses to write a folder).
        if (*error == EOPNOTSUPP || *error == EISDIR || *error == EINVAL) {
            unnamedWay.store(3, std::memory_order_relaxed);
            return Unnamed::Unsupported;
        }
        return Unnamed::Failed;
    }
    bool ok = writeAll(fd, bytes.constData(), bytes.size(), error);
    if (ok && !nameUnnamed(fd, nativeName(fileName), error)) {
        ok = false;
        // Neither way of naming it works here (no /proc): temporary names from now on.
        if (*error == ENOENT && ::access("/proc/self/fd", F_OK) != 0) {
            unnamedWay.store(3, std::memory_order_relaxed);
            ::close(fd);
            return Unnamed::Unsupported;
        }
    }
    if (::close(fd) != 0 && ok) {
        ok = false;
        *error = errno;
    }
    return ok ? Unnamed::Created : Unnamed::Failed;
}
#endif

} // namespace

bool createNewFile(const QString &fileName, const QByteArray &bytes, QString *why, Made *created)
{
    *created = Made();
    created->byBytes = true;
    created->size = bytes.size();
    created->digest = digestOf(bytes);
#if defined(Q_OS_LINUX) && defined(O_TMPFILE)
    int unnamedError = 0;
    switch (createUnnamed(fileName, bytes, &unnamedError)) {
    case Unnamed::Created:
        return true;
    case Unnamed::Failed:
        *why = reason(unnamedError);
        return false;
    case Unnamed::Unsupported:
        break;
    }
#endif
    QByteArray temporary;
    if (!writeTemporary(fileName, bytes, &temporary, why))
        return false;
    const QByteArray target = nativeName(fileName);
    // The name is taken in one step that fails when anything is there: renameat2 with
    // RENAME_NOREPLACE, or where the system or file system lacks it, a hard link.
    int error = 0;
    bool viaLink = true;
#if defined(Q_OS_LINUX) && defined(RENAME_NOREPLACE)
    if (::renameat2(AT_FDCWD, temporary.constData(), AT_FDCWD, target.constData(), RENAME_NOREPLACE)
        == 0)
        return true;
    error = errno;
    viaLink = error == EINVAL || error == ENOSYS || error == ENOTSUP;
#endif
    bool taken = false;
    if (viaLink) {
        taken = ::link(temporary.constData(), target.constData()) == 0;
        if (!taken)
            error = errno;
    }
    ::unlink(temporary.constData());
    if (!taken)
        *why = reason(error);
    return taken;
}

bool createsNewFiles()
{
    return true;
}

bool madeOf(const QString &path, Made *made)
{
    struct stat st;
    if (::lstat(nativeName(path).constData(), &st) != 0)
        return false;
    *made = madeOf(st);
    return true;
}

bool removeIfSame(const QString &path, const Made &made)
{
    const QByteArray name = nativeName(path);
    struct stat st;
    if (::lstat(name.constData(), &st) != 0)
        return false;
    const Made now = madeOf(st);
    if (made.byBytes) {
        if (!S_ISREG(st.st_mode) || now.size != made.size)
            return false;
        const int fd
            = ::open(name.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
        if (fd < 0)
            return false;
        QByteArray held;
        bool read = ::fstat(fd, &st) == 0 && madeOf(st).identity == now.identity;
        try {
            held.resize(made.size + 1);
        } catch (const std::bad_alloc &) {
            read = false;
        }
        qint64 got = 0;
        while (read && got < held.size()) {
            const ssize_t n = ::read(fd, held.data() + got, std::size_t(held.size() - got));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                read = n == 0;
                break;
            }
            got += n;
        }
        ::close(fd);
        if (!read || got != made.size || digestOf(held.constData(), got) != made.digest)
            return false;
        return ::unlink(name.constData()) == 0;
    }
    // A folder's size and time change with what is put in it; an empty one is removed.
    if (!(now.identity == made.identity) || now.folder != made.folder
        || (!made.folder && (now.size != made.size || now.modified != made.modified)))
        return false;
    return (made.folder ? ::rmdir(name.constData()) : ::unlink(name.constData())) == 0;
}

#else

RegularFile::~RegularFile()
{
    close();
}

void RegularFile::close() { }

bool RegularFile::open(const QString &fileName, QString *why)
{
    m_ended = false;
    if (!readRegularFile(fileName, &m_data, why))
        return false;
    m_size = m_data.size();
    return true;
}

bool RegularFile::readTo(qint64, QString *)
{
    return true;
}

QByteArray RegularFile::take()
{
    return std::move(m_data);
}

bool makeFolders(const QString &path, QString *why, QStringList *made, bool)
{
    Q_UNUSED(made);
    if (QDir().mkpath(path))
        return true;
    *why = QStringLiteral("не могу создать папку '%1'").arg(QDir::toNativeSeparators(path));
    return false;
}

Entry entryAt(const QString &path, Identity *)
{
    const QFileInfo info(path);
    if (info.isSymLink())
        return Entry::Link;
    if (!info.exists())
        return Entry::Missing;
    return info.isDir() ? Entry::Directory : info.isFile() ? Entry::Regular : Entry::Special;
}

Entry entryBehind(const QString &path)
{
    const QFileInfo info(path);
    if (!info.exists())
        return info.isSymLink() ? Entry::Link : Entry::Missing;
    return info.isDir() ? Entry::Directory : info.isFile() ? Entry::Regular : Entry::Special;
}

qint64 sizeBehind(const QString &path)
{
    const QFileInfo info(path);
    return info.exists() ? info.size() : -1;
}

bool identityOf(const QString &, Identity *, bool)
{
    return false;
}

int identitiesOf(const QString &, Identity *, Identity *)
{
    return 0;
}

bool readRegularFile(const QString &fileName, QByteArray *bytes, QString *why, qint64 limit,
                     qint64 maxSize)
{
    const Entry entry = entryBehind(fileName);
    if (entry != Entry::Regular) {
        *why = notRegularReason(entry);
        return false;
    }
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly)) {
        *why = file.errorString();
        return false;
    }
    if (maxSize >= 0 && file.size() > maxSize) {
        *why = QStringLiteral("файл слишком велик");
        return false;
    }
    *bytes = limit >= 0 ? file.read(limit) : file.readAll();
    if (file.error() != QFileDevice::NoError) {
        *why = file.errorString();
        return false;
    }
    return true;
}

bool replaceFile(const QString &fileName, const QByteArray &bytes, QString *why)
{
    const Entry entry = entryAt(fileName);
    if (entry == Entry::Directory || entry == Entry::Special) {
        *why = notRegularReason(entry);
        return false;
    }
    QSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        *why = file.errorString();
        return false;
    }
    return true;
}

bool createFileKeepingExisting(const QString &fileName, const QByteArray &bytes, QString *why)
{
    // Only a file of the gallery's own is kept; a link at the name, wherever it leads, is
    // replaced as a link, so the gallery never publishes what the link points to.
    if (entryAt(fileName) == Entry::Regular)
        return true;
    return replaceFile(fileName, bytes, why);
}

bool holdsBytes(const QString &, const QByteArray &)
{
    return false;
}

// Without file identities nothing can be created ahead and taken back: the run writes one
// file after the other.
bool createNewFile(const QString &, const QByteArray &, QString *why, Made *)
{
    *why = QStringLiteral("не поддерживается");
    return false;
}

bool createsNewFiles()
{
    return false;
}

bool madeOf(const QString &, Made *)
{
    return false;
}

bool removeIfSame(const QString &, const Made &)
{
    return false;
}

int createTemporaryBeside(const QString &, QByteArray *, QString *why)
{
    *why = QStringLiteral("временные файлы здесь не поддерживаются");
    return -1;
}

#endif

} // namespace fotolist::fileio
