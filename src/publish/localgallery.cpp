/*
 * Turns a folder on disk into a sorted list of files with size and SHA-256, ready to be compared
 * with a server. scanGallery first runs walk on one thread, which fills files and leftOut and goes
 * down into folders by recursion. It then sorts the files and lets a pool of threads fill in size
 * and hash through hashFile. The walk and the sort must be over before the threads start, since
 * they address the list by index.
 */
#include "localgallery.h"

#include "manifest.h"
#include "sha256.h"
#include "text/fileio.h"

#include <QDir>
#include <QFileInfo>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <thread>
#include <unistd.h>

namespace fotolist {

namespace {

struct Walk {
    const QStringList *keepHere;
    LocalGallery *gallery;
    QString *why;
};

bool walk(const QString &folder, const QByteArray &prefix, Walk &state, int depth)
{
    // The starting folder has depth 0, so 64 levels below it are read and a 65th fails the whole
    // scan instead of being skipped.
    if (depth > 64) {
        *state.why = QStringLiteral("слишком глубоко вложенные папки в %1").arg(folder);
        return false;
    }
    QDir dir(folder);
    const QFileInfoList entries = dir.entryInfoList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Unsorted);
    // An unreadable folder gives an empty list just as an empty one does. Passing over it would
    // drop its files from the gallery, and a publish would then delete them from the server.
    if (!dir.exists() || !dir.isReadable()) {
        *state.why = QStringLiteral("не читается папка %1").arg(folder);
        return false;
    }
    for (const QFileInfo &info : entries) {
        const QByteArray name = QFile::encodeName(info.fileName());
        const QByteArray path = prefix.isEmpty() ? name : prefix + '/' + name;
        const QString shown = QString::fromUtf8(path);
        if (name.startsWith('.')) {
            state.gallery->leftOut.append(QStringLiteral("%1: скрытое имя").arg(shown));
            continue;
        }
        // This has to come before isDir and isFile, which look through a link at its target.
        if (info.isSymLink()) {
            state.gallery->leftOut.append(QStringLiteral("%1: ссылка").arg(shown));
            continue;
        }
        if (info.isDir()) {
            if (!walk(info.filePath(), path, state, depth + 1))
                return false;
            continue;
        }
        if (!info.isFile()) {
            state.gallery->leftOut.append(QStringLiteral("%1: не файл").arg(shown));
            continue;
        }
        // The comparison is by exact text, so keepHere must hold absolute names in the form
        // absoluteFilePath gives.
        if (state.keepHere->contains(info.absoluteFilePath())) {
            state.gallery->leftOut.append(QStringLiteral("%1: файл проекта").arg(shown));
            continue;
        }
        if (!isSafeRelativePath(path)) {
            state.gallery->leftOut.append(
                QStringLiteral("%1: такое имя на сервер не отправляется").arg(shown));
            continue;
        }
        LocalFile file;
        file.path = path;
        file.fileName = info.absoluteFilePath();
        state.gallery->files.append(file);
    }
    return true;
}

} // namespace

bool hashFile(const QString &fileName, QByteArray *sha256, qint64 *size, QString *why)
{
    const QByteArray name = QFile::encodeName(fileName);
    // O_NOFOLLOW refuses a name that became a link after the walk, and O_NONBLOCK keeps the open
    // from waiting when a FIFO stands there.
    const int fd = ::open(name.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        *why = QStringLiteral("не читается %1: %2").arg(fileName, fileio::reason(errno));
        return false;
    }
    Sha256 hash;
    QByteArray buffer(1 << 20, Qt::Uninitialized);
    qint64 total = 0;
    for (;;) {
        const ssize_t got = ::read(fd, buffer.data(), size_t(buffer.size()));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            *why = QStringLiteral("не читается %1: %2").arg(fileName, fileio::reason(errno));
            ::close(fd);
            return false;
        }
        if (got == 0)
            break;
        hash.addData(buffer.constData(), qsizetype(got));
        // The size is the count of bytes hashed, so both values describe the same read even if the
        // file changes meanwhile.
        total += got;
    }
    ::close(fd);
    *sha256 = hash.result();
    *size = total;
    return true;
}

bool scanGallery(const QString &folder, const QStringList &keepHere, LocalGallery *gallery,
                 QString *why, const std::function<bool()> &stop)
{
    gallery->files.clear();
    gallery->leftOut.clear();
    if (!QFileInfo(folder).isDir()) {
        *why = QStringLiteral("нет папки галереи %1: соберите галерею перед публикацией")
                   .arg(QDir::toNativeSeparators(folder));
        return false;
    }
    Walk state {&keepHere, gallery, why};
    if (!walk(QFileInfo(folder).absoluteFilePath(), QByteArray(), state, 0))
        return false;
    std::sort(gallery->files.begin(), gallery->files.end(),
              [](const LocalFile &a, const LocalFile &b) { return a.path < b.path; });

    // Reading and hashing is what a publish of an unchanged gallery costs: every core helps.
    std::atomic<int> next {0};
    std::atomic<bool> failed {false};
    QString firstError;
    std::atomic_flag errorTaken = ATOMIC_FLAG_INIT;
    const int count = int(gallery->files.size());
    const auto work = [&] {
        for (;;) {
            // Each index is handed out once, so no two threads work on the same element and no
            // lock is taken.
            const int i = next.fetch_add(1);
            if (i >= count || failed.load())
                return;
            LocalFile &file = gallery->files[i];
            QString error;
            if (!hashFile(file.fileName, &file.sha256, &file.size, &error)) {
                // The flag lets one thread alone write firstError; it is read after the joins.
                if (!errorTaken.test_and_set())
                    firstError = error;
                failed.store(true);
                return;
            }
        }
    };
    // hardware_concurrency may return 0, which becomes 1. With 8 cores and 3 files the limit is 3:
    // two in the pool and the calling thread.
    const int threads
        = std::clamp(int(std::thread::hardware_concurrency()), 1, std::min(16, qMax(1, count)));
    std::vector<std::thread> pool;
    for (int t = 1; t < threads; ++t) {
        try {
            pool.emplace_back(work);
        } catch (const std::system_error &) {
            break; // fewer threads than asked: those there are do the rest
        }
    }
    work();
    for (std::thread &thread : pool)
        thread.join();
    if (failed.load()) {
        *why = firstError;
        return false;
    }
    if (stop && stop()) {
        *why = QStringLiteral("остановлено");
        return false;
    }
    return true;
}

} // namespace fotolist
