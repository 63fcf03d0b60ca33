// What the fuzz targets share: failing loudly, a progress that answers nothing, the size a
// JPEG's header claims, and a scratch folder in memory.
#pragma once

#include "run/runprogress.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QString>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fuzzcommon {

[[noreturn]] inline void fail(const char *what, const QString &detail = QString())
{
    if (detail.isEmpty())
        std::fprintf(stderr, "%s\n", what);
    else
        std::fprintf(stderr, "%s: %s\n", what, detail.toLocal8Bit().constData());
    std::abort();
}

// A run's surroundings that never ask to stop and only count what they are told.
class QuietProgress : public fotolist::RunProgress {
public:
    void Start(const QString &, int) override { ++started; }
    void SetProgress(int) override { }
    bool StopRequested() const override { return false; }
    bool confirmStop() override { return true; }
    void clearStopRequest() override { }
    void reportError(const fotolist::RunError &error) override
    {
        ++errors;
        if (error.message.isEmpty())
            fail("a run reported an error without a message");
    }
    void reportWarning(const QString &) override { ++warnings; }
    void Finish() override { ++finished; }
    int started = 0;
    int errors = 0;
    int warnings = 0;
    int finished = 0;
};

struct ClaimedSize {
    int width = 0;
    int height = 0;
    qint64 pixels() const { return qint64(width) * height; }
};

// The largest picture any start-of-frame marker in the bytes claims (0 x 0 when there is
// none), of those up to maxPixels when it is given. Every FF Cn pair counts, not only the one
// the decoder will take, so a header hidden behind junk that libjpeg skips is counted as
// well; with maxPixels, one beyond what the decoder accepts does not hide a smaller one that
// it decodes.
inline ClaimedSize claimedJpegSize(const char *data, qsizetype size, qint64 maxPixels = -1)
{
    ClaimedSize largest;
    const auto *bytes = reinterpret_cast<const unsigned char *>(data);
    for (qsizetype i = 0; i + 8 < size; ++i) {
        if (bytes[i] != 0xFF)
            continue;
        const unsigned char m = bytes[i + 1];
        const bool sof = m >= 0xC0 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC;
        if (!sof)
            continue;
        const ClaimedSize claimed {(bytes[i + 7] << 8) | bytes[i + 8],
                                   (bytes[i + 5] << 8) | bytes[i + 6]};
        if (claimed.pixels() > largest.pixels() && (maxPixels < 0 || claimed.pixels() <= maxPixels))
            largest = claimed;
    }
    return largest;
}

inline void writeFile(const QString &fileName, const QByteArray &bytes)
{
    QFile f(fileName);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size())
        fail("cannot write a scratch file", fileName);
}

inline QByteArray readFile(const QString &fileName)
{
    QFile f(fileName);
    if (!f.open(QIODevice::ReadOnly))
        return QByteArray();
    return f.readAll();
}

// This process's folder in RAM, /dev/shm/fotolist-fuzz-<pid> (under the system's temporary
// folder where there is no /dev/shm): made on first use, removed at a normal exit. A crash
// leaves it behind; tools/fuzz.sh removes those of processes that are gone.
inline const QString &scratchRoot()
{
    static const QString root = [] {
        const QString base = QDir(QStringLiteral("/dev/shm")).exists() ? QStringLiteral("/dev/shm")
                                                                       : QDir::tempPath();
        const QString made = QStringLiteral("%1/fotolist-fuzz-%2").arg(base).arg(qint64(getpid()));
        QDir(made).removeRecursively();
        if (!QDir().mkpath(made))
            fail("cannot make the scratch folder", made);
        std::atexit([] { QDir(scratchRoot()).removeRecursively(); });
        return made;
    }();
    return root;
}

// A folder of the scratch root, made when missing.
inline QString scratchFolder(const QString &name)
{
    const QString folder = scratchRoot() + QLatin1Char('/') + name;
    if (!QDir().mkpath(folder))
        fail("cannot make a scratch folder", folder);
    return folder;
}

// Every file, folder and link under root (folder names end in '/'), by path relative to
// root, with what lstat says of it: kind, inode, size, and the times of the last change of
// its contents and of its entry. Anything written, replaced, renamed over or touched shows
// up as a different value. The folders are read with getdents64 into a buffer on the stack:
// opendir's buffer of 32 KiB, allocated, filled and quarantined by the sanitizer for each
// folder, cost more than the listing itself (as QDirIterator's allocations did before it).
struct EntryStat {
    quint64 mode = 0;
    quint64 inode = 0;
    qint64 size = 0;
    qint64 modified = 0; // ns
    qint64 changed = 0; // ns
    bool operator==(const EntryStat &o) const
    {
        return mode == o.mode && inode == o.inode && size == o.size && modified == o.modified
            && changed == o.changed;
    }
    bool operator!=(const EntryStat &o) const { return !(*this == o); }
};

// Calls visit(name, d_type) for every entry of the open folder fd but "." and "..". False
// when the folder cannot be read.
template<typename Visit> bool forEachEntry(int fd, Visit &&visit)
{
    alignas(8) char buffer[8192];
    for (;;) {
        const ssize_t got = ::getdents64(fd, buffer, sizeof buffer);
        if (got < 0)
            return false;
        if (got == 0)
            return true;
        for (ssize_t at = 0; at < got;) {
            const auto *e = reinterpret_cast<const struct dirent64 *>(buffer + at);
            at += e->d_reclen;
            const char *name = e->d_name;
            if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0)))
                continue;
            visit(name, e->d_type);
        }
    }
}

inline void listInto(int folderFd, const QByteArray &relative, QMap<QByteArray, EntryStat> *entries)
{
    forEachEntry(folderFd, [&](const char *name, unsigned char) {
        struct stat st;
        if (::fstatat(folderFd, name, &st, AT_SYMLINK_NOFOLLOW) != 0)
            return;
        const QByteArray key = relative.isEmpty() ? QByteArray(name) : relative + '/' + name;
        const EntryStat value {quint64(st.st_mode), quint64(st.st_ino), qint64(st.st_size),
                               qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec,
                               qint64(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec};
        if (S_ISDIR(st.st_mode)) {
            entries->insert(key + '/', value);
            const int fd
                = ::openat(folderFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (fd >= 0) {
                listInto(fd, key, entries);
                ::close(fd);
            }
        } else {
            entries->insert(key, value);
        }
    });
}

inline QMap<QByteArray, EntryStat> listTree(const QString &root)
{
    QMap<QByteArray, EntryStat> entries;
    const int fd = ::open(QFile::encodeName(root).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        listInto(fd, QByteArray(), &entries);
        ::close(fd);
    }
    return entries;
}

// How many entries the folder holds (-1 when it cannot be read).
inline int entryCount(const QString &folder)
{
    const int fd
        = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    int count = 0;
    const bool read = forEachEntry(fd, [&](const char *, unsigned char) { ++count; });
    ::close(fd);
    return read ? count : -1;
}

// Removes everything inside the open folder fd, links themselves and not what they point to.
// False when something stays.
inline bool removeInside(int fd)
{
    bool removed = true;
    forEachEntry(fd, [&](const char *name, unsigned char type) {
        struct stat st;
        if (type == DT_UNKNOWN && ::fstatat(fd, name, &st, AT_SYMLINK_NOFOLLOW) == 0)
            type = S_ISDIR(st.st_mode) ? DT_DIR : DT_REG;
        if (type == DT_DIR) {
            const int sub = ::openat(fd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            removed = sub >= 0 && removeInside(sub) && removed;
            if (sub >= 0)
                ::close(sub);
            removed = ::unlinkat(fd, name, AT_REMOVEDIR) == 0 && removed;
        } else {
            removed = ::unlinkat(fd, name, 0) == 0 && removed;
        }
    });
    // Entries removed while the folder was being read may hide others from that reading.
    bool empty = true;
    forEachEntry(fd, [&](const char *, unsigned char) { empty = false; });
    return removed && empty;
}

// The folder, emptied; made when missing. False when that cannot be done.
inline bool emptyFolder(const QString &folder)
{
    const QByteArray path = QFile::encodeName(folder);
    const int fd = ::open(path.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0) {
        const bool emptied = removeInside(fd);
        ::close(fd);
        if (emptied)
            return true;
    }
    // Something else stands at the name, or a folder inside could not be read: the slow way.
    QFileInfo info(folder);
    if (info.isSymLink() || (info.exists() && !info.isDir()))
        QFile::remove(folder);
    else
        QDir(folder).removeRecursively();
    return QDir().mkpath(folder)
        && QDir(folder).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::System
                                | QDir::NoDotAndDotDot);
}

// A regular file's bytes read whole with plain system calls; an empty array when it cannot be
// read.
inline QByteArray readRegular(const QString &fileName, qint64 size)
{
    QByteArray bytes;
    const int fd
        = ::open(QFile::encodeName(fileName).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return bytes;
    bytes.resize(qsizetype(size));
    qint64 done = 0;
    while (done < size) {
        const ssize_t got = ::read(fd, bytes.data() + done, std::size_t(size - done));
        if (got <= 0)
            break;
        done += got;
    }
    ::close(fd);
    bytes.truncate(qsizetype(done));
    return bytes;
}

} // namespace fuzzcommon

// A switch for the threads the run starts for its pictures. Starting, and above all ending,
// a thread costs more under the sanitizers (about 0.7 ms) than a whole small run does, and a
// run starts one even for a single picture. While refuseThreads is set, pthread_create (this
// definition takes the place of the sanitizer's, which it calls otherwise) fails with EAGAIN
// as under a low limit on processes, and the run prepares every picture on its own thread,
// which is what it does there.
namespace fuzzcommon {
inline std::atomic<bool> refuseThreads {false};
} // namespace fuzzcommon

// AddressSanitizer's own pthread_create, which the sanitizer also exports under the plain name
// as a weak symbol; absent in a build without it, where the C library's is looked up.
extern "C" int __interceptor_pthread_create(pthread_t *, const pthread_attr_t *, void *(*)(void *),
                                            void *) __attribute__((weak));

extern "C" int pthread_create(pthread_t *thread, const pthread_attr_t *attr, void *(*start)(void *),
                              void *arg)
{
    if (fuzzcommon::refuseThreads.load())
        return EAGAIN;
    if (__interceptor_pthread_create)
        return __interceptor_pthread_create(thread, attr, start, arg);
    using Create = int (*)(pthread_t *, const pthread_attr_t *, void *(*)(void *), void *);
    static const auto next = reinterpret_cast<Create>(dlsym(RTLD_NEXT, "pthread_create"));
    if (!next)
        return EAGAIN;
    return next(thread, attr, start, arg);
}
