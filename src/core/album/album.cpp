// Albums through libzip, written into a temporary file of ours by a libzip source of our own:
// libzip's own file writing would make its temporary file and set its permissions itself.

#include "album/album.h"

#include "text/fileio.h"

#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QSet>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>
#include <zip.h>

namespace fotolist::album {

namespace {

// For messages only; file calls take the name as it was given.
QString shown(const QString &name)
{
    return QDir::toNativeSeparators(name);
}

// 2000-01-01 00:00:00 in MS-DOS form: fixed, and the same in every time zone (libzip would
// turn a time_t into local time).
constexpr zip_uint16_t DosTime = 0;
// The year since 1980 starts at bit 9, the month at bit 5, and the day fills the low bits: 20 *
// 512 + 32 + 1 = 10273.
constexpr zip_uint16_t DosDate = ((2000 - 1980) << 9) | (1 << 5) | 1;
// A regular file, rw-r--r--, as Unix unzippers read the high half.
constexpr zip_uint32_t UnixAttributes = zip_uint32_t(S_IFREG | 0644) << 16;

// The album's bytes going into the temporary file, or compared with the album already there.
struct Target {
    // Borrowed from writeAlbum's Temporary, which closes it; stays -1 when comparing.
    int fd = -1; // the temporary file written
    // Zero or more turns every write command into a comparison, so nothing is written. albumHolds
    // opens and closes it.
    int existing = -1; // or the album compared with
    qint64 existingSize = 0;
    // Written ranges [from, to) whose bytes differ from the album there so far: libzip writes
    // each entry's header before its bytes and again after them, once it knows their checksum,
    // so a difference there may still be mended by a later write.
    std::vector<std::pair<qint64, qint64>> differing;
    // Set when a write reaches past the end of the album there, when that album cannot be read in
    // full, or when too many bytes differ at once.
    bool differs = false; // a difference no later write can mend
    // Where the next write lands. Both writing and comparing move it, so libzip's seeks and tells
    // give the same answers in either mode.
    qint64 position = 0;
    // The furthest offset any write has reached. Going back to mend a header moves position but
    // never lowers this, so at the end it is the album's length.
    qint64 size = 0;
    // Set by libzip's commit command. buildAlbum asks for it besides a successful zip_close before
    // it calls the album built.
    bool committed = false;
    zip_error_t error;
};

// More differing bytes than a few headers' checksums and sizes: the album is another one.
constexpr qint64 MaxMendable = 4096;

// Takes [from, to) out of the ranges that differ: those bytes are written anew.
void forgetRange(Target *target, qint64 from, qint64 to)
{
    // Each old range is kept whole, trimmed or split. With [10, 50) on the list, forgetting [20,
    // 30) leaves [10, 20) and [30, 50).
    std::vector<std::pair<qint64, qint64>> kept;
    for (const auto &range : target->differing) {
        // The ranges are half open, so one that merely touches the rewritten bytes stays as it is.
        if (range.second <= from || range.first >= to) {
            kept.push_back(range);
            continue;
        }
        if (range.first < from)
            kept.emplace_back(range.first, from);
        if (range.second > to)
            kept.emplace_back(to, range.second);
    }
    target->differing = std::move(kept);
}

// Compares bytes written at the position with the album there, a piece at a time.
bool compareWrite(Target *target, const char *bytes, qint64 length)
{
    const qint64 from = target->position;
    // Bytes past the end of the album there have nothing to equal: with 1000 bytes there, a write
    // of 20 at 990 settles the matter without reading.
    if (from + length > target->existingSize) {
        target->differs = true;
        return false;
    }
    // The new bytes alone decide about this stretch, so older differences go first; the loop below
    // puts back what still differs. This is how a mended header leaves the list, and why the
    // ranges never overlap.
    forgetRange(target, from, from + length);
    constexpr qint64 Piece = qint64(64) * 1024;
    std::vector<char> there(std::size_t(std::min(length, Piece)));
    for (qint64 done = 0; done < length;) {
        const qint64 n = std::min(length - done, Piece);
        const ssize_t got
            = ::pread(target->existing, there.data(), std::size_t(n), off_t(from + done));
        // A signal came before anything was read; done has not moved, so the same piece is read
        // again.
        if (got < 0 && errno == EINTR)
            continue;
        // A short read counts as a difference as much as an error does, since the size checked
        // above promised these bytes.
        if (got != ssize_t(n)) {
            target->differs = true;
            return false;
        }
        if (std::memcmp(there.data(), bytes + done, std::size_t(n)) == 0) {
            done += n;
            continue;
        }
        // One range per piece, from the first differing byte to the last, with equal bytes between
        // them included. If only bytes 14 and 25 of the first piece differ in a write at 0, the
        // range is [14, 26) and counts as 12 bytes.
        qint64 first = -1;
        qint64 last = -1;
        for (qint64 i = 0; i < n; ++i) {
            if (there[std::size_t(i)] != bytes[done + i]) {
                if (first < 0)
                    first = i;
                last = i;
            }
        }
        if (first >= 0)
            target->differing.emplace_back(from + done + first, from + done + last + 1);
        done += n;
    }
    // Summed anew after every write, because a later write can shrink the list as well as lengthen
    // it.
    qint64 pending = 0;
    for (const auto &range : target->differing)
        pending += range.second - range.first;
    // Giving up here makes the write command fail, which ends zip_close early: a different album
    // is dismissed without reading all the sources.
    if (pending > MaxMendable) {
        target->differs = true;
        return false;
    }
    return true;
}

// libzip drives the whole output through this one function, with the caller's Target as state. A
// command that fails leaves its reason in target->error and returns -1; libzip then asks for that
// reason with ZIP_SOURCE_ERROR.
zip_int64_t targetCallback(void *state, void *data, zip_uint64_t length, zip_source_cmd_t command)
{
    auto *target = static_cast<Target *>(state);
    switch (command) {
    case ZIP_SOURCE_SUPPORTS:
        // The list of commands ends at -1. The reading commands are claimed because libzip opens
        // an archive only from a seekable source, though they are refused below.
        return zip_source_make_command_bitmap(
            ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT, ZIP_SOURCE_ERROR,
            ZIP_SOURCE_FREE, ZIP_SOURCE_SEEK, ZIP_SOURCE_TELL, ZIP_SOURCE_SUPPORTS,
            ZIP_SOURCE_BEGIN_WRITE, ZIP_SOURCE_COMMIT_WRITE, ZIP_SOURCE_REMOVE,
            ZIP_SOURCE_ROLLBACK_WRITE, ZIP_SOURCE_SEEK_WRITE, ZIP_SOURCE_TELL_WRITE,
            ZIP_SOURCE_WRITE, -1);
    // libzip takes ZIP_ER_READ with ENOENT to mean that no archive exists yet, which ZIP_CREATE
    // allows; another error would make the opening fail.
    case ZIP_SOURCE_STAT:
        // A new archive: nothing to read back.
        zip_error_set(&target->error, ZIP_ER_READ, ENOENT);
        return -1;
    case ZIP_SOURCE_OPEN:
    case ZIP_SOURCE_READ:
    case ZIP_SOURCE_SEEK:
        zip_error_set(&target->error, ZIP_ER_OPNOTSUPP, 0);
        return -1;
    // Nothing to release, not even on ZIP_SOURCE_FREE: the Target and its descriptors belong to
    // the caller, who still reads size and committed after libzip has let go of the source.
    case ZIP_SOURCE_TELL:
    case ZIP_SOURCE_CLOSE:
    case ZIP_SOURCE_FREE:
    case ZIP_SOURCE_REMOVE:
        return 0;
    case ZIP_SOURCE_ERROR:
        return zip_error_to_data(&target->error, data, length);
    case ZIP_SOURCE_BEGIN_WRITE:
        target->position = 0;
        target->size = 0;
        return 0;
    case ZIP_SOURCE_WRITE: {
        const auto *bytes = static_cast<const char *>(data);
        if (target->existing >= 0) {
            if (!compareWrite(target, bytes, qint64(length))) {
                zip_error_set(&target->error, ZIP_ER_WRITE, 0);
                return -1;
            }
            // Moves on just as a real write would, also over bytes that differ but may yet be
            // mended.
            target->position += qint64(length);
            target->size = std::max(target->size, target->position);
            return zip_int64_t(length);
        }
        zip_uint64_t done = 0;
        // pwrite may take only part of the bytes, so the loop goes on from where it stopped. The
        // offset is passed each time; the descriptor's own file position plays no part.
        while (done < length) {
            const ssize_t n = ::pwrite(target->fd, bytes + done, std::size_t(length - done),
                                       off_t(target->position + qint64(done)));
            if (n < 0 && errno == EINTR)
                continue;
            // A write of zero bytes sets no errno, so it is reported as a full disk to keep the
            // loop from turning forever.
            if (n <= 0) {
                zip_error_set(&target->error, ZIP_ER_WRITE, n < 0 ? errno : ENOSPC);
                return -1;
            }
            done += zip_uint64_t(n);
        }
        target->position += qint64(done);
        target->size = std::max(target->size, target->position);
        return zip_int64_t(done);
    }
    case ZIP_SOURCE_SEEK_WRITE: {
        // Works out the offset from the start, the current position or the end, as libzip's
        // request says, and sets the error itself when the result falls outside the bytes written
        // so far.
        const zip_int64_t to = zip_source_seek_compute_offset(zip_uint64_t(target->position),
                                                              zip_uint64_t(target->size), data,
                                                              length, &target->error);
        if (to < 0)
            return -1;
        target->position = to;
        return 0;
    }
    case ZIP_SOURCE_TELL_WRITE:
        return target->position;
    case ZIP_SOURCE_COMMIT_WRITE:
        target->committed = true;
        return 0;
    case ZIP_SOURCE_ROLLBACK_WRITE:
        target->committed = false;
        return 0;
    default:
        zip_error_set(&target->error, ZIP_ER_OPNOTSUPP, 0);
        return -1;
    }
}

// Handed to both callbacks as a bare pointer, so it must outlive zip_close.
struct ProgressState {
    const AlbumProgress *progress = nullptr;
    const std::atomic<bool> *stop = nullptr;
};

void progressCallback(zip_t *, double done, void *state)
{
    const auto *s = static_cast<ProgressState *>(state);
    // The function is empty when the caller gave none, and calling an empty std::function throws.
    if (s->progress && *s->progress)
        (*s->progress)(done);
}

int cancelCallback(zip_t *, void *state)
{
    const auto *s = static_cast<ProgressState *>(state);
    // A result other than 0 makes zip_close give up and fail. Relaxed order is enough, as no other
    // data is read on the strength of the flag.
    return s->stop && s->stop->load(std::memory_order_relaxed) ? 1 : 0;
}

// The system code is an errno only for errors of type ZIP_ET_SYS; for other types it may be a zlib
// code, so libzip words those itself.
QString zipReason(zip_error_t *error)
{
    if (zip_error_code_system(error) != 0 && zip_error_system_type(error) == ZIP_ET_SYS)
        return fileio::reason(zip_error_code_system(error));
    return QString::fromUtf8(zip_error_strerror(error));
}

// Closes and removes the temporary file on every early return of writeAlbum. A field set back to
// -1 or emptied means that its part is already dealt with.
struct Temporary {
    QByteArray name;
    int fd = -1;
    ~Temporary()
    {
        if (fd >= 0)
            ::close(fd);
        if (!name.isEmpty())
            ::unlink(name.constData());
    }
};

} // namespace

bool isAlbumEntryName(const QString &name)
{
    // The length is measured in UTF-8 because that is how the name is stored, and ZIP keeps a
    // name's length in 16 bits.
    if (name.isEmpty() || name.toUtf8().size() > 0xFFFF || name.contains(QLatin1Char('\\')))
        return false;
    for (const QChar c : name) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7F)
            return false;
    }
    // split keeps empty parts, so "/a", "a/" and "a//b" each yield one and are refused below.
    const QStringList parts = name.split(QLatin1Char('/'));
    for (const QString &part : parts) {
        if (part.isEmpty() || part == QLatin1String(".") || part == QLatin1String(".."))
            return false;
    }
    return true;
}

// isAlbumFile looks for exactly this text, so after a change here the albums already written would
// no longer be recognised.
const char AlbumComment[] = "Fotolist album";

namespace {

// Why entries cannot make an album; empty when they can.
QString refusalOf(const QString &album, const QList<AlbumEntry> &entries)
{
    if (entries.isEmpty())
        return QStringLiteral("Альбом '%1' не записан: в нём нет ни одного файла.").arg(album);
    QSet<QString> names;
    for (const AlbumEntry &entry : entries) {
        if (!isAlbumEntryName(entry.name))
            return QStringLiteral("Альбом '%1' не записан: имя '%2' не годится для файла в нём.")
                .arg(album, entry.name);
        if (names.contains(entry.name))
            return QStringLiteral("Альбом '%1' не записан: имя '%2' в нём дважды.")
                .arg(album, entry.name);
        names.insert(entry.name);
        // The name itself: a link among the copies (put there by someone else) would carry
        // whatever it leads to into an album for anyone to download.
        const fileio::Entry kind = fileio::entryAt(entry.source);
        if (kind != fileio::Entry::Regular) {
            const QString why = kind == fileio::Entry::Missing ? QStringLiteral("нет такого файла")
                : kind == fileio::Entry::Link
                ? QStringLiteral("это ссылка, а в альбом берутся только обычные файлы")
                : fileio::notRegularReason(kind);
            return QStringLiteral("Не могу открыть файл '%1': %2.").arg(shown(entry.source), why);
        }
    }
    return QString();
}

// How building an album went: nothing wrong, stopped, or the reason (naming the file).
struct Built {
    // Set only on the last step of buildAlbum, so every earlier return counts as a failure.
    bool ok = false;
    bool stopped = false;
    QString error;
};

// Builds the album of entries into target (its file written, or compared), each entry stored
// with its fixed time and permissions, the album's comment at its end.
Built buildAlbum(Target *target, const QString &album, const QList<AlbumEntry> &entries,
                 const std::atomic<bool> *stop, const AlbumProgress &progress)
{
    Built built;
    // Returns the shared built, so a stopped set before the call goes out along with the error.
    const auto fail = [&](const QString &error) {
        built.error = error;
        return built;
    };
    zip_error_t error;
    zip_error_init(&error);
    const auto cleanOpenError = qScopeGuard([&] { zip_error_fini(&error); });
    zip_source_t *source = zip_source_function_create(targetCallback, target, &error);
    if (!source)
        return fail(
            QStringLiteral("Не могу записать файл '%1': %2.").arg(album, zipReason(&error)));
    // On success the archive owns source and frees it; on failure it is still ours, hence the
    // zip_source_free below.
    zip_t *archive = zip_open_from_source(source, ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (!archive) {
        zip_source_free(source);
        return fail(
            QStringLiteral("Не могу записать файл '%1': %2.").arg(album, zipReason(&error)));
    }
    // Drops the archive with its sources and writes nothing. The error belongs to the archive, so
    // each caller copies the reason out before calling this.
    const auto discard = [&] {
        zip_discard(archive);
        archive = nullptr;
    };
    if (zip_set_archive_comment(archive, AlbumComment, zip_uint16_t(std::strlen(AlbumComment)))
        != 0) {
        const QString reason = zipReason(zip_get_error(archive));
        discard();
        return fail(QStringLiteral("Не могу записать файл '%1': %2.").arg(album, reason));
    }
    for (const AlbumEntry &entry : entries) {
        // Start 0 and length -1 take the whole file. Its bytes are read only in zip_close, so a
        // file that goes missing before then fails there.
        zip_source_t *file
            = zip_source_file(archive, QFile::encodeName(entry.source).constData(), 0, -1);
        if (!file) {
            const QString reason = zipReason(zip_get_error(archive));
            discard();
            return fail(
                QStringLiteral("Не могу открыть файл '%1': %2.").arg(shown(entry.source), reason));
        }
        const zip_int64_t index
            = zip_file_add(archive, entry.name.toUtf8().constData(), file, ZIP_FL_ENC_UTF_8);
        if (index < 0) {
            // Only a successful zip_file_add hands file over to the archive.
            zip_source_free(file);
            const QString reason = zipReason(zip_get_error(archive));
            discard();
            return fail(QStringLiteral("Не могу записать файл '%1': %2.").arg(album, reason));
        }
        const auto at = zip_uint64_t(index);
        // Left alone, libzip would pick a compression and take the time from the source file, and
        // the same pictures would give other bytes on another run.
        if (zip_set_file_compression(archive, at, ZIP_CM_STORE, 0) != 0
            || zip_file_set_dostime(archive, at, DosTime, DosDate, 0) != 0
            || zip_file_set_external_attributes(archive, at, 0, ZIP_OPSYS_UNIX, UnixAttributes)
                != 0) {
            const QString reason = zipReason(zip_get_error(archive));
            discard();
            return fail(QStringLiteral("Не могу записать файл '%1': %2.").arg(album, reason));
        }
    }
    ProgressState state {&progress, stop};
    // Reports at steps of about one hundredth of the work, not at every block.
    zip_register_progress_callback_with_state(archive, 0.01, progressCallback, nullptr, &state);
    zip_register_cancel_callback_with_state(archive, cancelCallback, nullptr, &state);
    // All the reading and writing happens in this call, through targetCallback. On success it
    // frees the archive; on failure the archive stays ours and must be discarded.
    if (zip_close(archive) != 0) {
        // A cancelled zip_close fails like any other, so the flag itself tells a stop from an
        // error.
        built.stopped = stop && stop->load();
        const QString reason = zipReason(zip_get_error(archive));
        discard();
        if (built.stopped)
            return fail(QStringLiteral("Запись альбома '%1' прервана.").arg(album));
        return fail(QStringLiteral("Не могу записать файл '%1': %2.").arg(album, reason));
    }
    if (!target->committed)
        return fail(QStringLiteral("Не могу записать файл '%1': %2.")
                        .arg(album, zipReason(&target->error)));
    built.ok = true;
    return built;
}

// The album there, opened for comparing; -1 when there is none that is a regular file.
int openExisting(const QString &zipFile, qint64 *size)
{
    // O_NOFOLLOW refuses a link at the name, and O_NONBLOCK keeps the opening of a pipe from
    // waiting for a writer before fstat can turn it down.
    const int fd = ::open(QFile::encodeName(zipFile).constData(),
                          O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return -1;
    struct stat st = {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return -1;
    }
    *size = qint64(st.st_size);
    return fd;
}

} // namespace

// Checks first, then builds into the temporary file, then sets its length, closes it and renames
// it. The rename comes last, so until then the album there is untouched.
AlbumResult writeAlbum(const QString &zipFile, const QList<AlbumEntry> &entries,
                       const std::atomic<bool> *stop, const AlbumProgress &progress)
{
    AlbumResult result;
    const QString album = shown(zipFile);
    const auto fail = [&](const QString &error) {
        result.error = error;
        return result;
    };
    const QString refusal = refusalOf(album, entries);
    if (!refusal.isEmpty())
        return fail(refusal);
    const fileio::Entry existing = fileio::entryAt(zipFile);
    // A missing file, a regular one and a link all pass, since the rename can put the album in
    // their place.
    if (existing == fileio::Entry::Directory || existing == fileio::Entry::Special)
        return fail(QStringLiteral("Не могу записать файл '%1': %2.")
                        .arg(album, fileio::notRegularReason(existing)));

    Temporary temporary;
    QString why;
    temporary.fd = fileio::createTemporaryBeside(zipFile, &temporary.name, &why);
    if (temporary.fd < 0) {
        // No file was made, so the destructor must have no name to remove.
        temporary.name.clear();
        return fail(QStringLiteral("Не могу записать файл '%1': %2.").arg(album, why));
    }

    Target target;
    target.fd = temporary.fd;
    zip_error_init(&target.error);
    const auto cleanError = qScopeGuard([&] { zip_error_fini(&target.error); });
    const Built built = buildAlbum(&target, album, entries, stop, progress);
    if (!built.ok)
        return fail(built.error);
    const int fd = temporary.fd;
    // Taken from the destructor because close is called here, where its failure can still stop the
    // rename: some write errors show only then.
    temporary.fd = -1;
    if (::ftruncate(fd, off_t(target.size)) != 0 || ::close(fd) != 0)
        return fail(
            QStringLiteral("Не могу записать файл '%1': %2.").arg(album, fileio::reason(errno)));
    // rename() replaces the album in one step; a link at its name is replaced, not followed.
    if (::rename(temporary.name.constData(), QFile::encodeName(zipFile).constData()) != 0)
        return fail(
            QStringLiteral("Не могу записать файл '%1': %2.").arg(album, fileio::reason(errno)));
    // The name no longer stands for a temporary file, so there is nothing left to remove.
    temporary.name.clear();
    result.ok = true;
    result.bytes = target.size;
    return result;
}

bool isAlbumFile(const QString &zipFile)
{
    qint64 size = 0;
    const int fd = openExisting(zipFile, &size);
    if (fd < 0)
        return false;
    const auto closeFile = qScopeGuard([fd] { ::close(fd); });
    // The end record: its signature, 18 bytes of counts and offsets, the comment's length, the
    // comment.
    constexpr qint64 RecordSize = 22;
    const auto commentSize = qint64(std::strlen(AlbumComment));
    // The comment has 14 characters, so anything under 22 + 14 = 36 bytes cannot be an album.
    if (size < RecordSize + commentSize)
        return false;
    QByteArray tail(int(RecordSize + commentSize), Qt::Uninitialized);
    if (::pread(fd, tail.data(), std::size_t(tail.size()), off_t(size - tail.size()))
        != ssize_t(tail.size()))
        return false;
    // Unsigned on purpose: a plain char above 0x7F could turn negative and spoil the sum below.
    const auto byteAt = [&](int i) { return quint8(tail.at(i)); };
    // The record must start exactly 36 bytes before the end. The comment's length is stored low
    // byte first, so bytes 20 and 21 must be 14 and 0.
    return tail.startsWith(QByteArrayLiteral("PK\x05\x06"))
        && (byteAt(20) | (byteAt(21) << 8)) == commentSize
        && tail.mid(int(RecordSize)) == QByteArray(AlbumComment);
}

// Runs the same buildAlbum as writeAlbum, with existing set in place of fd, so any change to how
// albums are built changes both alike.
bool albumHolds(const QString &zipFile, const QList<AlbumEntry> &entries,
                const std::atomic<bool> *stop, const AlbumProgress &progress)
{
    if (!refusalOf(shown(zipFile), entries).isEmpty())
        return false;
    Target target;
    target.existing = openExisting(zipFile, &target.existingSize);
    if (target.existing < 0)
        return false;
    const auto closeFile = qScopeGuard([&] { ::close(target.existing); });
    zip_error_init(&target.error);
    const auto cleanError = qScopeGuard([&] { zip_error_fini(&target.error); });
    const Built built = buildAlbum(&target, shown(zipFile), entries, stop, progress);
    // Each test catches what the others miss: a few differing bytes below MaxMendable do not fail
    // the build, and an album of 1200 bytes whose first 1000 match would show no difference except
    // in size.
    return built.ok && !target.differs && target.differing.empty()
        && target.size == target.existingSize;
}

} // namespace fotolist::album
