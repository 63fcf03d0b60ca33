#include "project/projectsave.h"

#include "text/fileio.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QThread>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fotolist {

namespace {

QString reason(int error)
{
    return fileio::reason(error);
}

QString writeError(const QString &fileName, const QString &why)
{
    return QStringLiteral("Unable to write to %1: %2").arg(fileName, why);
}

FileStamp stampOf(const struct stat &st)
{
    FileStamp stamp;
    stamp.known = true;
    stamp.exists = true;
    stamp.device = quint64(st.st_dev);
    stamp.inode = quint64(st.st_ino);
    stamp.modifiedNs = qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    stamp.size = qint64(st.st_size);
    return stamp;
}

// The file a save replaces: the target of a symbolic link, so the link stays a link.
QString targetOf(const QString &fileName)
{
    const QFileInfo info(fileName);
    if (info.isSymLink()) {
        QString target = info.canonicalFilePath();
        if (!target.isEmpty())
            return target;
        // A dangling link: the file is made where it points.
        return QFileInfo(info.symLinkTarget()).absoluteFilePath();
    }
    return info.absoluteFilePath();
}

int fsyncRetrying(int fd)
{
    int rc;
    do {
        rc = ::fsync(fd);
    } while (rc != 0 && errno == EINTR);
    return rc;
}

// A short name that fits any folder, whatever the length of the project's own name.
QByteArray temporaryName()
{
    static const char alphabet[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    QByteArray name(".kpg");
    for (int i = 0; i < 8; ++i)
        name.append(alphabet[QRandomGenerator::global()->bounded(36)]);
    return name;
}

} // namespace

FileStamp diskStamp(const QString &fileName)
{
    FileStamp stamp;
    stamp.known = true;
    struct stat st;
    if (::stat(QFile::encodeName(fileName).constData(), &st) == 0)
        stamp = stampOf(st);
    return stamp;
}

QString ProjectSaveLock::lockFileName(const QString &fileName)
{
    const QFileInfo info(fileName);
    QString name = QLatin1Char('.') + info.fileName() + QLatin1String(".lock");
    // A name near the length limit of a folder entry gets a short name of its own.
    if (QFile::encodeName(name).size() > 200) {
        const QByteArray hash
            = QCryptographicHash::hash(QFile::encodeName(info.fileName()), QCryptographicHash::Sha1)
                  .toHex()
                  .left(16);
        name = QLatin1String(".kpg-") + QString::fromLatin1(hash) + QLatin1String(".lock");
    }
    return info.absoluteDir().filePath(name);
}

namespace {

bool sameEntry(const struct stat &a, const struct stat &b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Why what stands under a lock file's name cannot be the lock. Nothing is opened, created or
// written through it: a link could lead anywhere (as root, to /etc/nologin).
QString notALockFile(const QString &lockPath, mode_t mode)
{
    if (S_ISLNK(mode))
        return QStringLiteral(
                   "файл блокировки %1 - символическая ссылка, а не обычный файл; по ссылке "
                   "ничего не записано (уберите её и попробуйте снова)")
            .arg(lockPath);
    if (S_ISDIR(mode))
        return QStringLiteral(
                   "файл блокировки %1 - папка, а не файл (уберите её и попробуйте снова)")
            .arg(lockPath);
    return QStringLiteral("файл блокировки %1 - не обычный файл, а канал, устройство или сокет "
                          "(уберите его и попробуйте снова)")
        .arg(lockPath);
}

} // namespace

ProjectSaveLock::ProjectSaveLock(const QString &fileName, int waitMs)
    : ProjectSaveLock(-1, fileName, waitMs)
{
}

ProjectSaveLock::ProjectSaveLock(int folder, const QString &fileName, int waitMs)
    : m_path(lockFileName(fileName))
    , m_name(QFile::encodeName(fileio::fileNameOf(m_path)))
{
    m_folder = folder >= 0 ? ::fcntl(folder, F_DUPFD_CLOEXEC, 0)
                           : ::open(QFile::encodeName(QFileInfo(m_path).absolutePath()).constData(),
                                    O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (m_folder < 0) {
        m_error = writeError(fileName, reason(errno));
        return;
    }
    const auto failed = [&](int why) {
        m_error = writeError(fileName,
                             QStringLiteral("файл блокировки %1: %2").arg(m_path, reason(why)));
    };
    // Only a regular file of that name, never what a link there points to. Looked at first, so
    // that a FIFO or a device is not even opened; then opened without following a link and
    // without waiting, and looked at again, for whatever took the name in between.
    const auto refusedEntry = [&] {
        struct stat there;
        if (::fstatat(m_folder, m_name.constData(), &there, AT_SYMLINK_NOFOLLOW) != 0
            || S_ISREG(there.st_mode))
            return false;
        m_error = writeError(fileName, notALockFile(m_path, there.st_mode));
        return true;
    };
    int waited = 0;
    for (;;) {
        if (refusedEntry())
            return;
        const int fd
            = ::openat(m_folder, m_name.constData(),
                       O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0600);
        if (fd < 0) {
            const int why = errno;
            if (!refusedEntry())
                failed(why);
            return;
        }
        struct stat locked;
        if (::fstat(fd, &locked) != 0) {
            const int why = errno;
            ::close(fd);
            failed(why);
            return;
        }
        if (!S_ISREG(locked.st_mode)) {
            ::close(fd);
            m_error = writeError(fileName, notALockFile(m_path, locked.st_mode));
            return;
        }
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            const int why = errno;
            ::close(fd);
            if (why != EWOULDBLOCK && why != EINTR) {
                failed(why);
                return;
            }
            if (waited >= waitMs) {
                m_error = writeError(
                    fileName, QStringLiteral("проект сохраняет другая программа (%1)").arg(m_path));
                return;
            }
            QThread::msleep(10);
            waited += 10;
            continue;
        }
        // The holder before us removes the lock file as it lets go: our lock is then on a file
        // nobody else will open, and we try again on the name.
        struct stat named;
        if (::fstatat(m_folder, m_name.constData(), &named, AT_SYMLINK_NOFOLLOW) == 0
            && sameEntry(locked, named)) {
            m_fd = fd;
            return;
        }
        ::close(fd);
    }
}

ProjectSaveLock::~ProjectSaveLock()
{
    if (m_fd >= 0) {
        // Removed while still held, so whoever waits for it finds out and locks the next one;
        // only while the name is still the file locked here, and in the folder it was made in.
        struct stat locked;
        struct stat named;
        if (::fstat(m_fd, &locked) == 0
            && ::fstatat(m_folder, m_name.constData(), &named, AT_SYMLINK_NOFOLLOW) == 0
            && sameEntry(locked, named))
            ::unlinkat(m_folder, m_name.constData(), 0);
        ::close(m_fd);
    }
    if (m_folder >= 0)
        ::close(m_folder);
}

WriteOutcome writeProjectBytes(const QString &fileName, const QByteArray &bytes,
                               const FileStamp *expected, FileStamp *written, QString *error)
{
    const auto fail = [&](const QString &why) {
        if (error)
            *error = writeError(fileName, why);
        return WriteOutcome::Failed;
    };
    const QString target = targetOf(fileName);
    const QFileInfo info(target);
    if (info.isDir())
        return fail(QStringLiteral("это папка, а не файл"));

    const QByteArray folder = QFile::encodeName(info.absolutePath());
    const QByteArray name = QFile::encodeName(info.fileName());
    const int dir = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0)
        return fail(reason(errno));
    struct DirCloser {
        int fd;
        ~DirCloser() { ::close(fd); }
    } dirCloser {dir};

    ProjectSaveLock lock(dir, target);
    if (!lock.locked()) {
        if (error)
            *error = lock.error();
        return WriteOutcome::Failed;
    }

    struct stat old;
    const bool oldExists = ::fstatat(dir, name.constData(), &old, 0) == 0;
    if (expected && expected->known) {
        const FileStamp now = oldExists ? stampOf(old) : diskStamp(target);
        if (!now.sameFile(*expected))
            return WriteOutcome::ChangedOnDisk;
    }

    QByteArray temporary;
    int fd = -1;
    for (int attempt = 0; fd < 0; ++attempt) {
        temporary = temporaryName();
        fd = ::openat(dir, temporary.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && (errno != EEXIST || attempt > 100))
            return fail(reason(errno));
    }
    const auto dropTemporary = [&](int why) {
        if (fd >= 0)
            ::close(fd);
        ::unlinkat(dir, temporary.constData(), 0);
        return fail(reason(why));
    };

    int why = 0;
    if (!fileio::writeAll(fd, bytes.constData(), bytes.size(), &why))
        return dropTemporary(why);
    // The new file keeps the old one's permissions (umask decided them for a new one).
    if (oldExists && ::fchmod(fd, old.st_mode & 07777) != 0)
        return dropTemporary(errno);
    if (fsyncRetrying(fd) != 0)
        return dropTemporary(errno);
    struct stat made;
    if (::fstat(fd, &made) != 0)
        return dropTemporary(errno);
    const int closed = ::close(fd);
    fd = -1;
    if (closed != 0)
        return dropTemporary(errno);
    if (::renameat(dir, temporary.constData(), dir, name.constData()) != 0)
        return dropTemporary(errno);

    if (written)
        *written = stampOf(made);
    // The rename itself reaches the disk with the folder. Some file systems cannot flush a
    // folder (EINVAL); they have nothing to flush.
    if (fsyncRetrying(dir) != 0 && errno != EINVAL && errno != ENOTSUP)
        return fail(reason(errno));
    return WriteOutcome::Written;
}

} // namespace fotolist
