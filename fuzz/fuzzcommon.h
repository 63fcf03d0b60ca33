// What the fuzz targets share: failing loudly, a progress that answers nothing, the size a
// JPEG's header claims, and a scratch folder in memory.
#pragma once

#include "gallery/runprogress.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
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
// up as a different value. Plain readdir: QDirIterator's allocations cost more than the
// listing itself.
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

inline void listInto(const QByteArray &folder, const QByteArray &relative,
                     QMap<QByteArray, EntryStat> *entries)
{
    DIR *dir = ::opendir(folder.constData());
    if (!dir)
        return;
    while (const dirent *e = ::readdir(dir)) {
        const char *name = e->d_name;
        if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0)))
            continue;
        const QByteArray path = folder + '/' + name;
        struct stat st;
        if (::lstat(path.constData(), &st) != 0)
            continue;
        const QByteArray key = relative.isEmpty() ? QByteArray(name) : relative + '/' + name;
        const EntryStat value {quint64(st.st_mode), quint64(st.st_ino), qint64(st.st_size),
                               qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec,
                               qint64(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec};
        if (S_ISDIR(st.st_mode)) {
            entries->insert(key + '/', value);
            listInto(path, key, entries);
        } else {
            entries->insert(key, value);
        }
    }
    ::closedir(dir);
}

inline QMap<QByteArray, EntryStat> listTree(const QString &root)
{
    QMap<QByteArray, EntryStat> entries;
    listInto(QFile::encodeName(root), QByteArray(), &entries);
    return entries;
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
