/*
 * Builds the list of files for one theme's album from the plan, then makes the album file on disk
 * match that list. The list comes from planned names alone, without touching the disk, so the
 * copies it names must have been written before the album is compared or written. The outcome
 * starts as Failed, and each other ending sets its own kind.
 */
#include "run/albumoutput.h"

#include "run/galleryplan.h"
#include "run/outputnames.h"
#include "text/fileio.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>

namespace fotolist {

QList<album::AlbumEntry> albumEntriesOf(const GalleryPlan &plan, const PlannedTheme &theme,
                                        bool fullCopies)
{
    QList<album::AlbumEntry> entries;
    QSet<QString> names;
    for (int i = 0; i < theme.pictureCount; ++i) {
        // A theme's pictures lie together in the plan, one for each child node: with firstPicture
        // 40 and pictureCount 3 this reads 40, 41 and 42.
        const PlannedPicture &picture
            = plan.pictures[std::size_t(theme.firstPicture) + std::size_t(i)];
        const PictureTask &task = picture.task;
        // A child without a picture object is planned too, to keep the indexes in step, but its
        // task stays empty.
        if (task.source.isEmpty())
            continue;
        album::AlbumEntry entry;
        if (!task.videoName.isEmpty()) {
            entry.name = task.videoName;
            entry.source = task.folder + task.videoName;
        } else {
            entry.name = task.fileName;
            entry.source = fullCopies ? fullCopyName(task.folder, task.fileName)
                                      : largeName(task.folder, task.fileName);
        }
        if (names.contains(entry.name))
            continue;
        names.insert(entry.name);
        entries.append(entry);
    }
    return entries;
}

AlbumOutcome putAlbum(const QString &zipFile, const QList<album::AlbumEntry> &entries,
                      const std::atomic<bool> &stop, const album::AlbumProgress &progress)
{
    AlbumOutcome outcome;
    const fileio::Entry there = fileio::entryAt(zipFile);
    if (there != fileio::Entry::Missing) {
        if (!album::isAlbumFile(zipFile)) {
            outcome.error = QStringLiteral("Файл '%1' — не альбом, записанный программой, и не "
                                           "заменяется: уберите его или выберите для темы другой "
                                           "каталог.")
                                .arg(QDir::toNativeSeparators(zipFile));
            return outcome;
        }
        if (album::albumHolds(zipFile, entries, &stop, progress)) {
            outcome.kind = AlbumOutcome::Unchanged;
            outcome.bytes = QFileInfo(zipFile).size();
            return outcome;
        }
    }
    // A comparison cut short by a stop also ends up here, and must not lead to a rewrite.
    if (stop.load()) {
        outcome.kind = AlbumOutcome::Stopped;
        return outcome;
    }
    const album::AlbumResult written = album::writeAlbum(zipFile, entries, &stop, progress);
    // Success is tested before the stop, so an album completed just as the stop came still counts
    // as written.
    if (written.ok) {
        outcome.kind = AlbumOutcome::Written;
        outcome.bytes = written.bytes;
    } else if (stop.load()) {
        outcome.kind = AlbumOutcome::Stopped;
    } else {
        outcome.error = written.error;
    }
    return outcome;
}

} // namespace fotolist
