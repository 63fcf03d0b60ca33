/*
 * Brings a remote folder in line with a local gallery, telling its own files from other people's
 * by the list kept there. Publish::run makes and lists the root, reads the list, lists the folders
 * needed, plans, checks the space, writes a journal, then creates folders, uploads, deletes and
 * writes the final list. RemoteTree holds the server's state as listed before gallery files
 * change, and plan turns it into members the later steps work through. The journal must precede
 * what it names, because the next publish recognises the remains of a cut-off one by it.
 */
#include "publisher.h"

#include "publishtext.h"
#include "sha256.h"

#include <QFile>
#include <QHash>
#include <QRandomGenerator>
#include <QSet>
#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <unistd.h>
#include <vector>

namespace fotolist {

namespace {

constexpr qint64 ManifestLimit = 64 * 1024 * 1024;
// What a file costs a file system beyond its bytes, for the check of free space.
constexpr qint64 BlockSize = 4096;

// An empty result stands for the remote folder itself: "a/b.jpg" gives "a", and "b.jpg" gives an
// empty path. The loops that climb with parentOf end on it.
QByteArray parentOf(const QByteArray &path)
{
    const int slash = path.lastIndexOf('/');
    return slash < 0 ? QByteArray() : path.left(slash);
}

QByteArray nameOf(const QByteArray &path)
{
    return path.mid(path.lastIndexOf('/') + 1);
}

// The remote folder is 0, "index.html" 1 and "a/1.html" 2. Sorting by this puts parents before
// children, or the reverse when folders are removed.
int depthOf(const QByteArray &path)
{
    return path.isEmpty() ? 0 : int(path.count('/')) + 1;
}

// Rounds up to whole blocks and adds one more: 1 byte and 4096 bytes both give 8192, 4097 gives
// 12288, and an empty file still counts 4096.
qint64 blocks(qint64 size)
{
    return (size + BlockSize - 1) / BlockSize * BlockSize + BlockSize;
}

bool isPage(const QByteArray &path)
{
    const QByteArray lower = path.toLower();
    return lower.endsWith(".htm") || lower.endsWith(".html");
}

// What a remote folder holds, listed without following links: a folder is listed only when
// its parent's listing shows it as a folder, so nothing below a link is ever reached.
class RemoteTree {
public:
    enum class State { Missing, Unreachable, Present };

    void setListing(const QByteArray &folder, const QList<RemoteEntry> &entries)
    {
        // operator[] creates the key even when entries is empty, so an empty folder still counts
        // as listed.
        QHash<QByteArray, RemoteEntry> &names = m_folders[folder];
        for (const RemoteEntry &entry : entries)
            names.insert(entry.name, entry);
    }
    void setEmpty(const QByteArray &folder) { m_folders[folder]; }
    bool isListed(const QByteArray &folder) const { return m_folders.contains(folder); }
    QList<QByteArray> listedFolders() const { return m_folders.keys(); }
    const QHash<QByteArray, RemoteEntry> &names(const QByteArray &folder) const
    {
        // The folder must have been listed: find gives the end iterator otherwise, and that may
        // not be dereferenced.
        return *m_folders.find(folder);
    }

    // The entry at path: present (with it), missing (its folder is listed and lacks it, or
    // its folder is missing) or unreachable (a link or a file stands where a folder would).
    State lookup(const QByteArray &path, RemoteEntry *entry) const
    {
        const QByteArray folder = parentOf(path);
        // An unlisted folder is judged by its own entry one level up, and so on to the root. For
        // "a/b/c.jpg" with only the root listed, a missing "a" makes the answer Missing and a link
        // called "a" makes it Unreachable. entry is written only for Present.
        if (!m_folders.contains(folder)) {
            if (folder.isEmpty())
                return State::Missing;
            RemoteEntry above;
            const State state = lookup(folder, &above);
            if (state != State::Present)
                return state;
            return above.type == RemoteEntry::Folder ? State::Missing : State::Unreachable;
        }
        const auto &names = *m_folders.find(folder);
        const auto it = names.find(nameOf(path));
        if (it == names.end())
            return State::Missing;
        *entry = it.value();
        return State::Present;
    }

private:
    QHash<QByteArray, QHash<QByteArray, RemoteEntry>> m_folders;
};

// One publish from start to end. An object serves a single run, since plan and the counters add to
// members that nothing clears. The gallery, hooks and file system are held by reference and must
// outlive it.
class Publish {
public:
    Publish(RemoteFs &fs, const QByteArray &root, const QString &host, const LocalGallery &gallery,
            PublishHooks &hooks)
        : m_fs(fs)
        , m_root(root)
        , m_host(host)
        , m_gallery(gallery)
        , m_hooks(hooks)
    {
    }

    PublishResult run();

private:
    QByteArray remote(const QByteArray &path) const
    {
        // Every path the server is given: the folder and a checked relative path.
        Q_ASSERT(path.isEmpty() || isSafeRelativePath(path));
        return path.isEmpty() ? m_root : m_root + '/' + path;
    }
    // A temporary name in a folder of the gallery: the one other kind of path sent.
    QByteArray remoteTemporary(const QByteArray &path) const
    {
        Q_ASSERT(isTemporaryName(nameOf(path))
                 && (parentOf(path).isEmpty() || isSafeRelativePath(parentOf(path))));
        return m_root + '/' + path;
    }
    QString shown(const QByteArray &path) const { return QString::fromUtf8(remote(path)); }
    bool fail(PublishOutcome outcome, const QString &text)
    {
        m_result.outcome = outcome;
        m_result.error = text;
        return false;
    }
    bool failRemote(const QString &what, const QByteArray &path, const RemoteError &error);
    bool stopped()
    {
        if (!m_hooks.stopRequested())
            return false;
        return fail(PublishOutcome::Stopped, QStringLiteral("остановлено"));
    }

    bool makeRoot();
    bool readManifest();
    bool listFolders();
    bool plan();
    bool checkSpace();
    bool writeManifest(const Manifest &manifest);
    bool uploadBatch(const QList<int> &indexes);
    QByteArray temporaryPath(const QByteArray &folder) const;

    RemoteFs &m_fs;
    QByteArray m_root;
    QString m_host;
    const LocalGallery &m_gallery;
    PublishHooks &m_hooks;
    PublishResult m_result;

    // The list as read at the start. It stays unchanged after that; the journal is built on a
    // copy.
    Manifest m_old;
    // The list's text as it last stood on the server, empty when there was none. writeManifest
    // compares with it and updates it.
    QByteArray m_oldBytes;
    QHash<QByteArray, ManifestEntry> m_ours; // files and pending entries by path
    QSet<QByteArray> m_ourFolders;
    RemoteTree m_tree;

    QList<int> m_uploads; // indexes of gallery files
    QSet<int> m_newNames; // uploads to names not in the manifest as published files
    QList<int> m_unchanged;
    // Missing folders on the way to uploads, parents before children.
    QList<QByteArray> m_folderMakes;
    // Listed files that the gallery lacks and whose size on the server still matches the list.
    QList<ManifestEntry> m_deletes;
    // Server sizes of the files that uploads will replace; checkSpace counts them as freed.
    qint64 m_replacedBytes = 0;
    // Both counters run on through all calls of uploadBatch, so the hooks see totals for the whole
    // publish.
    int m_filesDone = 0;
    qint64 m_bytesDone = 0;
};

// Turns an error of the remote side into the outcome and text of the result. path is relative to
// the remote folder, and empty for the folder itself, because shown adds the root.
bool Publish::failRemote(const QString &what, const QByteArray &path, const RemoteError &error)
{
    if (error.kind == RemoteError::Stopped)
        return fail(PublishOutcome::Stopped, QStringLiteral("остановлено"));
    QString reason = error.text;
    switch (error.kind) {
    case RemoteError::NoSpace:
        reason = QStringLiteral("на диске сервера нет места (No space left on device; сервер "
                                "ответил: %1)")
                     .arg(error.text);
        break;
    case RemoteError::PermissionDenied:
        reason = QStringLiteral("нет прав (%1)").arg(error.text);
        break;
    case RemoteError::ConnectionLost:
        reason = QStringLiteral("соединение потеряно (%1)").arg(error.text);
        break;
    case RemoteError::Failure: {
        // OpenSSH says only "Failure" for a full disk; the server's free space tells.
        qint64 bytes = -1;
        qint64 files = -1;
        m_fs.freeSpace(m_root, &bytes, &files);
        // Both start at -1 for unknown, so only a plain 0 turns the vague failure into a full
        // disk.
        if (bytes == 0 || files == 0)
            reason = QStringLiteral("на диске сервера нет места (No space left on device; "
                                    "сервер ответил: %1)")
                         .arg(error.text);
        break;
    }
    default:
        break;
    }
    return fail(PublishOutcome::RemoteFailed,
                QStringLiteral("%1: %2 %3: %4").arg(m_host, what, shown(path), reason));
}

bool Publish::makeRoot()
{
    RemoteEntry entry;
    RemoteError error;
    if (m_fs.stat(m_root, &entry, &error)) {
        if (entry.type != RemoteEntry::Folder)
            return fail(PublishOutcome::RemoteFailed,
                        QStringLiteral("%1: %2 - не папка").arg(m_host, QString::fromUtf8(m_root)));
        return true;
    }
    // Only a folder reported as absent is created; a stat that failed for another reason ends
    // here.
    if (error.kind != RemoteError::NoSuchFile)
        return failRemote(QStringLiteral("не открывается папка"), QByteArray(), error);
    // A missing folder is made, and every missing folder above it.
    const QByteArrayList parts = m_root.split('/');
    // The path is built up from '/', so m_root is taken to be absolute: "/srv/www" tries "/srv",
    // then "/srv/www". Empty parts from doubled or closing slashes are passed over. Folders made
    // here do not enter the list, so no later publish removes them.
    QByteArray path;
    for (const QByteArray &part : parts) {
        if (part.isEmpty())
            continue;
        path += '/' + part;
        if (m_fs.stat(path, &entry, &error)) {
            if (entry.type != RemoteEntry::Folder)
                return fail(
                    PublishOutcome::RemoteFailed,
                    QStringLiteral("%1: %2 - не папка").arg(m_host, QString::fromUtf8(path)));
            continue;
        }
        // makeFolder runs only after NoSuchFile, and either way error holds the failure that the
        // text reports.
        if (error.kind != RemoteError::NoSuchFile || !m_fs.makeFolder(path, &error))
            return fail(PublishOutcome::RemoteFailed,
                        QStringLiteral("%1: не удалось создать папку %2: %3")
                            .arg(m_host, QString::fromUtf8(path), error.text));
    }
    return true;
}

bool Publish::readManifest()
{
    RemoteEntry entry;
    const RemoteTree::State state = m_tree.lookup(ManifestName, &entry);
    // A first publish: m_old and m_oldBytes stay empty, so nothing on the server counts as ours.
    // Unreachable cannot occur here, as the root is already listed.
    if (state == RemoteTree::State::Missing)
        return true;
    if (entry.type != RemoteEntry::File)
        return fail(PublishOutcome::RemoteFailed,
                    QStringLiteral("%1: %2 - не файл; список опубликованного туда не записать, "
                                   "ничего не изменено")
                        .arg(m_host, QString::fromUtf8(m_root + '/' + ManifestName)));
    RemoteError error;
    if (!m_fs.readFile(m_root + '/' + ManifestName, ManifestLimit, &m_oldBytes, &error))
        return fail(PublishOutcome::RemoteFailed,
                    QStringLiteral("%1: не читается %2/%3: %4")
                        .arg(m_host, QString::fromUtf8(m_root), QString::fromLatin1(ManifestName),
                             error.text));
    QStringList warnings;
    QString why;
    // Going on without a readable list would make earlier published files look foreign, and would
    // later overwrite a file that may belong to someone else.
    if (!parseManifest(m_oldBytes, &m_old, &warnings, &why))
        return fail(PublishOutcome::RemoteFailed,
                    QStringLiteral("%1: %2 - %3; файл оставлен как есть, ничего не изменено")
                        .arg(m_host, QString::fromUtf8(m_root + '/' + ManifestName), why));
    for (const QString &warning : std::as_const(warnings))
        m_hooks.warning(QStringLiteral("%1: %2, %3")
                            .arg(m_host, QString::fromUtf8(m_root + '/' + ManifestName), warning));
    // Files and folders part ways here: plan looks up files by path, while folders matter when the
    // journal is built and when empty ones are removed.
    for (const ManifestEntry &e : std::as_const(m_old.entries)) {
        if (e.kind == ManifestEntry::Folder)
            m_ourFolders.insert(e.path);
        else
            m_ours.insert(e.path, e);
    }
    return true;
}

bool Publish::listFolders()
{
    // Every folder a gallery file or a manifest entry lies in, and those above them.
    QSet<QByteArray> wanted;
    // For "a/b/c.jpg" this adds "a/b" and "a", but neither the path itself nor the root, which run
    // has listed already.
    const auto addAncestors = [&](QByteArray path) {
        while (!(path = parentOf(path)).isEmpty())
            wanted.insert(path);
    };
    for (const LocalFile &file : m_gallery.files)
        addAncestors(file.path);
    for (const ManifestEntry &entry : std::as_const(m_old.entries)) {
        addAncestors(entry.path);
        if (entry.kind == ManifestEntry::Folder)
            wanted.insert(entry.path);
    }
    QList<QByteArray> folders(wanted.begin(), wanted.end());
    // Shallow folders come first because the lookup below needs the parent's listing to tell a
    // folder from a link. Names break ties to give a fixed order.
    std::sort(folders.begin(), folders.end(), [](const QByteArray &a, const QByteArray &b) {
        return depthOf(a) != depthOf(b) ? depthOf(a) < depthOf(b) : a < b;
    });
    for (const QByteArray &folder : std::as_const(folders)) {
        if (stopped())
            return false;
        RemoteEntry entry;
        // A folder that is missing, or has a link or file in its place, stays unlisted; lookup
        // later answers Missing or Unreachable for what lies under it.
        if (m_tree.lookup(folder, &entry) != RemoteTree::State::Present
            || entry.type != RemoteEntry::Folder)
            continue;
        QList<RemoteEntry> entries;
        RemoteError error;
        if (!m_fs.list(remote(folder), &entries, &error))
            return failRemote(QStringLiteral("не открывается папка"), folder, error);
        m_tree.setListing(folder, entries);
    }
    return true;
}

// Sorts the gallery files into left alone, upload, unchanged and foreign, then settles the foreign
// ones, the folders to make, the files to delete and the order of uploads. Nothing changes on the
// server here. The list and the folder listings must be complete beforehand, or files would
// wrongly look missing.
bool Publish::plan()
{
    QStringList foreign;
    QList<int> foreignIndexes;
    QSet<QByteArray> galleryPaths;
    QSet<QByteArray> blockedFolders;
    for (int i = 0; i < m_gallery.files.size(); ++i) {
        const LocalFile &file = m_gallery.files.at(i);
        // Recorded before any decision, so a file that ends up left alone is not mistaken below
        // for one the gallery no longer has.
        galleryPaths.insert(file.path);
        RemoteEntry remoteEntry;
        const RemoteTree::State state = m_tree.lookup(file.path, &remoteEntry);
        const auto known = m_ours.constFind(file.path);
        const bool ours = known != m_ours.constEnd();
        if (state == RemoteTree::State::Unreachable
            || (state == RemoteTree::State::Present && remoteEntry.type != RemoteEntry::File)) {
            // A folder, a link or something else under the name, or on the way to it: never
            // replaced, never followed.
            m_result.leftAlone.append(shown(file.path));
            blockedFolders.insert(parentOf(file.path));
            continue;
        }
        if (state == RemoteTree::State::Missing) {
            m_uploads.append(i);
            // A name that the list already holds as published needs no new claim; the others go
            // into the journal first.
            if (!ours || known->kind != ManifestEntry::File)
                m_newNames.insert(i);
            continue;
        }
        // Something stands there that the list does not name, so it waits for confirmReplace even
        // if its bytes happen to match.
        if (!ours) {
            foreign.append(shown(file.path));
            foreignIndexes.append(i);
            continue;
        }
        // An earlier publish claimed this name but may not have written it. The file is sent again
        // without asking, and what stands there is not compared.
        if (known->kind == ManifestEntry::Pending) {
            m_uploads.append(i);
            m_newNames.insert(i);
            m_replacedBytes += remoteEntry.size;
            continue;
        }
        // The server's side is judged by its size against the list; the hash in the list then
        // tells whether the gallery's file has changed since. A file changed locally is replaced
        // without asking, because the one on the server is ours.
        if (remoteEntry.size == known->size) {
            if (known->sha256 == file.sha256 && known->size == file.size)
                m_unchanged.append(i);
            else {
                m_uploads.append(i);
                m_replacedBytes += remoteEntry.size;
            }
            continue;
        }
        // With 1000 in the list and 1200 in the gallery, a server size of 1200 is sent again
        // without a question, while 1100 falls through to the foreign files.
        if (remoteEntry.size == file.size) {
            // Most likely this file's bytes, sent by a publish cut off before its manifest.
            m_uploads.append(i);
            m_replacedBytes += remoteEntry.size;
            continue;
        }
        // Changed on the server since it was published: someone else's now.
        foreign.append(shown(file.path));
        foreignIndexes.append(i);
    }
    if (!foreign.isEmpty()) {
        // One question covers all foreign files. On a yes they also enter m_newNames, so the
        // journal claims them as pending before they are replaced. On a no they are reported as
        // left alone.
        if (m_hooks.confirmReplace(m_host, foreign)) {
            for (const int i : std::as_const(foreignIndexes)) {
                m_uploads.append(i);
                m_newNames.insert(i);
                RemoteEntry entry;
                m_tree.lookup(m_gallery.files.at(i).path, &entry);
                m_replacedBytes += entry.size;
            }
        } else {
            m_result.leftAlone.append(foreign);
        }
        if (stopped())
            return false;
    }

    // Folders to make for the files that go, from the top down.
    QSet<QByteArray> making;
    for (const int i : std::as_const(m_uploads)) {
        QByteArrayList above;
        QByteArray folder = m_gallery.files.at(i).path;
        while (!(folder = parentOf(folder)).isEmpty())
            above.prepend(folder);
        for (const QByteArray &f : std::as_const(above)) {
            RemoteEntry entry;
            // Uploads can share folders, and making keeps each from being added twice. Nothing
            // above an upload can be a link or a file here, since gallery files below such a name
            // were left alone earlier.
            if (m_tree.lookup(f, &entry) == RemoteTree::State::Missing && !making.contains(f)) {
                making.insert(f);
                m_folderMakes.append(f);
            }
        }
    }
    std::stable_sort(
        m_folderMakes.begin(), m_folderMakes.end(),
        [](const QByteArray &a, const QByteArray &b) { return depthOf(a) < depthOf(b); });

    // Files a publish put there that the gallery no longer has: removed while they are
    // still the file it put there (a regular file of the size it had).
    for (const ManifestEntry &entry : std::as_const(m_old.entries)) {
        if (entry.kind == ManifestEntry::Folder || galleryPaths.contains(entry.path))
            continue;
        RemoteEntry remoteEntry;
        const RemoteTree::State state = m_tree.lookup(entry.path, &remoteEntry);
        // Already gone from the server: there is nothing to delete, and the entry drops out
        // because the final list is built anew.
        if (state != RemoteTree::State::Present)
            continue;
        // Pending entries are treated the same way. Where the size differs the file stays, and
        // once the final list is written it is no longer named there, so it counts as foreign from
        // then on.
        if (remoteEntry.type == RemoteEntry::File && remoteEntry.size == entry.size)
            m_deletes.append(entry);
        else
            m_hooks.warning(QStringLiteral("%1: %2 изменён на сервере после публикации; он "
                                           "оставлен как есть")
                                .arg(m_host, shown(entry.path)));
    }

    // Pictures and every other file before the pages, the deepest pages before the list page,
    // so that a page goes online after what it shows.
    std::stable_sort(m_uploads.begin(), m_uploads.end(), [this](int a, int b) {
        const QByteArray &pa = m_gallery.files.at(a).path;
        const QByteArray &pb = m_gallery.files.at(b).path;
        const bool pageA = isPage(pa);
        const bool pageB = isPage(pb);
        // For index.html, a/2.html, a/b/1.html and z.jpg the order becomes z.jpg, a/b/1.html,
        // a/2.html, index.html.
        if (pageA != pageB)
            return !pageA;
        if (pageA && depthOf(pa) != depthOf(pb))
            return depthOf(pa) > depthOf(pb);
        // Indexes follow the order of the gallery; comparing them also puts confirmed foreign
        // files, which were appended last, back in their places.
        return a < b;
    });
    return true;
}

bool Publish::checkSpace()
{
    if (m_uploads.isEmpty())
        return true;
    qint64 freeBytes = -1;
    qint64 freeFiles = -1;
    m_fs.freeSpace(m_root, &freeBytes, &freeFiles);
    // A value still negative means the free space is unknown. The publish then goes on, and a full
    // disk would show up as an upload error.
    if (freeBytes < 0)
        return true;
    qint64 need = 0;
    qint64 largest = 0;
    for (const int i : std::as_const(m_uploads)) {
        need += blocks(m_gallery.files.at(i).size);
        largest = qMax(largest, blocks(m_gallery.files.at(i).size));
    }
    // While a file goes its old one is still there; what is replaced is freed after.
    need = need - m_replacedBytes + largest + blocks(m_oldBytes.size() + 64 * 1024);
    // One new file of 10000 bytes and no old list: 16384 for the file, 16384 again as the largest,
    // and 69632 for the list with its 64 KiB of room to grow, 102400 in all.
    if (need <= freeBytes)
        return true;
    return fail(PublishOutcome::RemoteFailed,
                QStringLiteral("%1: на диске сервера мало места для %2: нужно %3, свободно %4 "
                               "(No space left on device). Ничего не изменено.")
                    .arg(m_host, QString::fromUtf8(m_root), sizeText(need), sizeText(freeBytes)));
}

// The number is padded to 16 digits, as isTemporaryName demands: 0x1f becomes "000000000000001f".
// An empty folder means the remote folder itself.
QByteArray Publish::temporaryPath(const QByteArray &folder) const
{
    const QByteArray name = TemporaryPrefix
        + QByteArray::number(QRandomGenerator::system()->generate64(), 16).rightJustified(16, '0');
    return folder.isEmpty() ? name : folder + '/' + name;
}

bool Publish::writeManifest(const Manifest &manifest)
{
    const QByteArray bytes = manifestBytes(manifest);
    // Saves a write when the server already holds this text, as after a publish with nothing to
    // do. Without an earlier list m_oldBytes is empty, while bytes has at least the header, so a
    // list is then written.
    if (bytes == m_oldBytes)
        return true;
    const QByteArray temporary = temporaryPath(QByteArray());
    qint64 at = 0;
    // Hands out the text piece by piece; n is 0 once all is given, like the read of a file at its
    // end.
    const auto read = [&](char *data, qint64 max) {
        const qint64 n = qMin(max, qint64(bytes.size()) - at);
        std::memcpy(data, bytes.constData() + at, size_t(n));
        at += n;
        return n;
    };
    RemoteError error;
    // Writing under a temporary name first means that a cut during the write leaves the old list
    // whole. replace is tried only after the write has succeeded.
    if (!m_fs.writeNewFile(remoteTemporary(temporary), read, {}, true, &error)
        || !m_fs.replace(remoteTemporary(temporary), m_root + '/' + ManifestName, &error)) {
        RemoteError ignored;
        // On a lost connection a removal could not get through; the next publish finds the
        // leftover by its name.
        if (error.kind != RemoteError::ConnectionLost)
            m_fs.remove(remoteTemporary(temporary), &ignored);
        return fail(PublishOutcome::RemoteFailed,
                    QStringLiteral("%1: не удалось записать %2/%3: %4")
                        .arg(m_host, QString::fromUtf8(m_root), QString::fromLatin1(ManifestName),
                             error.text));
    }
    // From now on the comparison above is with this text, so the final list is measured against
    // the journal and not against the list read at the start.
    m_oldBytes = bytes;
    return true;
}

bool Publish::uploadBatch(const QList<int> &indexes)
{
    // Each file is read from a descriptor that does not follow a link, opened when its turn
    // comes, and hashed again as it goes: the manifest says what was sent.
    struct Source {
        int fd = -1;
        Sha256 hash;
        qint64 read = 0;
        QString error;
    };
    // Each Source is allocated on its own because the callbacks keep plain pointers to it, and
    // those must survive the growth of the vector. The sources also have to outlive the call of
    // uploadFiles.
    std::vector<std::unique_ptr<Source>> sources;
    QList<RemoteFs::Upload> uploads;
    for (const int index : indexes) {
        const LocalFile &file = m_gallery.files.at(index);
        sources.push_back(std::make_unique<Source>());
        Source *source = sources.back().get();
        RemoteFs::Upload upload;
        // The temporary name lies in the folder of its target, so moving it into place stays
        // within one folder.
        upload.temporary = remoteTemporary(temporaryPath(parentOf(file.path)));
        upload.target = remote(file.path);
        upload.read = [this, source, &file](char *data, qint64 max) -> qint64 {
            // Opening waits until data is first asked for, so a batch of thousands does not hold a
            // descriptor for each file from the start.
            if (source->fd < 0) {
                m_hooks.fileStarted(QString::fromUtf8(file.path));
                const QByteArray name = QFile::encodeName(file.fileName);
                source->fd
                    = ::open(name.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
                if (source->fd < 0) {
                    source->error = QStringLiteral("не читается %1: %2")
                                        .arg(file.fileName, qt_error_string(errno));
                    return -1;
                }
            }
            for (;;) {
                const ssize_t got = ::read(source->fd, data, size_t(max));
                if (got < 0 && errno == EINTR)
                    continue;
                if (got < 0) {
                    source->error = QStringLiteral("не читается %1: %2")
                                        .arg(file.fileName, qt_error_string(errno));
                    return -1;
                }
                // Hashes exactly the bytes handed on. At the end of the file got is 0, which adds
                // nothing and is passed on as the end.
                source->hash.addData(data, qsizetype(got));
                source->read += got;
                return got;
            }
        };
        upload.complete = [source, &file] {
            if (source->fd >= 0) {
                ::close(source->fd);
                source->fd = -1;
            }
            // The bytes sent must equal those scanGallery hashed, because the final list records
            // the scanned hash and size. An edit between the scan and the upload is caught here.
            if (source->hash.result() == file.sha256 && source->read == file.size)
                return true;
            source->error = QStringLiteral("%1 изменился во время публикации; опубликуйте снова")
                                .arg(file.fileName);
            return false;
        };
        uploads.append(upload);
    }
    const auto sent = [this](qint64 bytes) {
        m_bytesDone += bytes;
        m_hooks.transferred(m_filesDone, m_bytesDone);
        return !m_hooks.stopRequested();
    };
    const auto done = [this](int) {
        ++m_filesDone;
        m_hooks.transferred(m_filesDone, m_bytesDone);
    };
    int failed = -1;
    RemoteError error;
    const bool ok = m_fs.uploadFiles(uploads, sent, done, &failed, &error);
    for (const auto &source : sources) {
        // A file whose upload broke off before complete still has its descriptor open.
        if (source->fd >= 0)
            ::close(source->fd);
    }
    if (ok)
        return true;
    // failed may still be -1 when the error belongs to no single file; value then falls back to
    // the first index. The batch must not be empty, which run sees to by passing over empty turns.
    const LocalFile &file = m_gallery.files.at(indexes.value(failed, indexes.first()));
    if (error.kind == RemoteError::LocalRead) {
        const QString why = failed >= 0 ? sources.at(size_t(failed))->error : QString();
        return fail(PublishOutcome::LocalFailed,
                    why.isEmpty() ? QStringLiteral("не читается %1").arg(file.fileName) : why);
    }
    return failRemote(QStringLiteral("не удалось записать"), file.path, error);
}

PublishResult Publish::run()
{
    m_hooks.stage(QStringLiteral("Сравнение с %1...").arg(m_host));
    if (!makeRoot() || stopped())
        return m_result;
    QList<RemoteEntry> rootEntries;
    RemoteError error;
    if (!m_fs.list(m_root, &rootEntries, &error)) {
        failRemote(QStringLiteral("не открывается папка"), QByteArray(), error);
        return m_result;
    }
    // The empty path stands for the root. Every lookup climbs towards this listing, so it has to
    // be in place before readManifest asks the tree.
    m_tree.setListing(QByteArray(), rootEntries);
    // The order matters: listFolders needs the entries of the list, plan needs the listings, and
    // checkSpace needs the uploads and the replaced bytes.
    if (!readManifest() || !listFolders() || !plan() || !checkSpace())
        return m_result;

    qint64 bytes = 0;
    for (const int i : std::as_const(m_uploads))
        bytes += m_gallery.files.at(i).size;
    m_hooks.transferStarted(int(m_uploads.size()), bytes);

    // What is about to be created is ours from now on, whatever cuts the publish off.
    if (!m_newNames.isEmpty() || !m_folderMakes.isEmpty()) {
        Manifest journal = m_old;
        for (const int i : std::as_const(m_uploads)) {
            // Replacements of published files are not journaled. The old entry still names them,
            // and if the publish is cut off, plan recognises the new size while the gallery stays
            // the same.
            if (!m_newNames.contains(i))
                continue;
            const LocalFile &file = m_gallery.files.at(i);
            // parseManifest keeps the first of two entries for a path, so the old one has to go or
            // the pending one would be dropped.
            journal.entries.erase(
                std::remove_if(journal.entries.begin(), journal.entries.end(),
                               [&](const ManifestEntry &e) { return e.path == file.path; }),
                journal.entries.end());
            journal.entries.append({ManifestEntry::Pending, file.path, file.size, file.sha256});
        }
        for (const QByteArray &folder : std::as_const(m_folderMakes)) {
            // A folder that was ours but vanished from the server already has its entry in the
            // copy.
            if (!m_ourFolders.contains(folder))
                journal.entries.append({ManifestEntry::Folder, folder, 0, QByteArray()});
        }
        if (!writeManifest(journal))
            return m_result;
    }

    // What a publish cut off left under temporary names.
    for (const QByteArray &folder : m_tree.listedFolders()) {
        for (const RemoteEntry &entry : m_tree.names(folder)) {
            if (entry.type != RemoteEntry::File || !isTemporaryName(entry.name))
                continue;
            const QByteArray path = folder.isEmpty() ? entry.name : folder + '/' + entry.name;
            // A name of the listing that has the temporary form, in a folder reached without
            // a link: the only path built without remote(), which refuses such names.
            RemoteError ignored;
            m_fs.remove(m_root + '/' + path, &ignored);
        }
    }

    for (const QByteArray &folder : std::as_const(m_folderMakes)) {
        if (stopped())
            return m_result;
        if (!m_fs.makeFolder(remote(folder), &error)) {
            // Made meanwhile by someone else is as good; anything else is not.
            RemoteEntry entry;
            RemoteError ignored;
            if (!m_fs.stat(remote(folder), &entry, &ignored) || entry.type != RemoteEntry::Folder) {
                failRemote(QStringLiteral("не удалось создать папку"), folder, error);
                return m_result;
            }
        }
        // The folder counts as ours even when it was there already, in keeping with the journal,
        // which has claimed it.
        m_ourFolders.insert(folder);
    }
    // In turns: pictures and the other files, then the pages of the folders, then those
    // beside the list page: a page goes online after what it shows.
    QList<QList<int>> turns(3);
    for (const int i : std::as_const(m_uploads)) {
        const QByteArray &path = m_gallery.files.at(i).path;
        // Each turn is a separate call of uploadBatch, so the order between turns does not rest on
        // how uploadFiles works through one batch. a/1.jpg goes in turn 0, a/1.html in turn 1 and
        // index.html in turn 2.
        turns[!isPage(path) ? 0 : depthOf(path) > 1 ? 1 : 2].append(i);
    }
    for (const QList<int> &turn : std::as_const(turns)) {
        if (turn.isEmpty())
            continue;
        if (stopped() || !uploadBatch(turn))
            return m_result;
    }
    m_result.stats.sent = m_filesDone;
    m_result.stats.sentBytes = m_bytesDone;

    QHash<QByteArray, ManifestEntry> kept; // removals that failed stay ours
    if (!m_deletes.isEmpty())
        m_hooks.stage(QStringLiteral("Удаление того, чего в галерее больше нет..."));
    // Deletion comes after all uploads, so the new pages are in place before files that older
    // pages may have shown disappear.
    for (const ManifestEntry &entry : std::as_const(m_deletes)) {
        if (stopped())
            return m_result;
        // Someone else may have removed the file since the listing; that counts as removed too.
        if (m_fs.remove(remote(entry.path), &error) || error.kind == RemoteError::NoSuchFile) {
            ++m_result.stats.removed;
            continue;
        }
        // The list on the server still names these files, so the next publish can take up the
        // work: it passes over those already gone and deletes the rest.
        if (error.kind == RemoteError::ConnectionLost || error.kind == RemoteError::Stopped) {
            failRemote(QStringLiteral("не удалось удалить"), entry.path, error);
            return m_result;
        }
        m_hooks.warning(QStringLiteral("%1: не удалось удалить %2: %3")
                            .arg(m_host, shown(entry.path), error.text));
        // The entry goes into the final list, so that the next publish tries the removal again.
        kept.insert(entry.path, {ManifestEntry::File, entry.path, entry.size, entry.sha256});
    }

    // Folders a publish made that nothing of the gallery needs: removed when empty.
    QSet<QByteArray> needed;
    // Built from all gallery files, including those left alone, so the folders above them are not
    // tried either.
    for (const LocalFile &file : m_gallery.files) {
        QByteArray folder = file.path;
        while (!(folder = parentOf(folder)).isEmpty())
            needed.insert(folder);
    }
    for (auto it = kept.cbegin(); it != kept.cend(); ++it) {
        QByteArray folder = it.key();
        while (!(folder = parentOf(folder)).isEmpty())
            needed.insert(folder);
    }
    QList<QByteArray> ourFolders(m_ourFolders.begin(), m_ourFolders.end());
    // Deepest first: "a/b" has to go before "a" can be empty.
    std::sort(ourFolders.begin(), ourFolders.end(), [](const QByteArray &a, const QByteArray &b) {
        return depthOf(a) != depthOf(b) ? depthOf(a) > depthOf(b) : a < b;
    });
    QList<QByteArray> stillOurs;
    for (const QByteArray &folder : std::as_const(ourFolders)) {
        if (needed.contains(folder)) {
            stillOurs.append(folder);
            continue;
        }
        RemoteEntry entry;
        // The tree does not know the folders made in this run, but those lie above uploads and are
        // therefore in needed. A folder that vanished, or whose name now belongs to a link or a
        // file, is neither removed nor listed any longer.
        if (m_tree.lookup(folder, &entry) == RemoteTree::State::Present
            && entry.type == RemoteEntry::Folder && !m_fs.removeFolder(remote(folder), &error)) {
            if (error.kind == RemoteError::ConnectionLost) {
                failRemote(QStringLiteral("не удалось удалить папку"), folder, error);
                return m_result;
            }
            stillOurs.append(folder); // something else lies in it: it stays, and stays ours
        }
    }

    Manifest final;
    QSet<int> done(m_uploads.begin(), m_uploads.end());
    done.unite(QSet<int>(m_unchanged.begin(), m_unchanged.end()));
    for (int i = 0; i < m_gallery.files.size(); ++i) {
        // Files left alone are not listed, so an earlier claim on them ends here and the next
        // publish treats them as foreign.
        if (!done.contains(i))
            continue;
        const LocalFile &file = m_gallery.files.at(i);
        final.entries.append({ManifestEntry::File, file.path, file.size, file.sha256});
    }
    for (auto it = kept.cbegin(); it != kept.cend(); ++it)
        final.entries.append(it.value());
    // A fixed order lets an unchanged gallery give the same text again when no removal failed, and
    // writeManifest then sends nothing.
    std::sort(stillOurs.begin(), stillOurs.end());
    for (const QByteArray &folder : std::as_const(stillOurs))
        final.entries.append({ManifestEntry::Folder, folder, 0, QByteArray()});
    // This write turns pending entries into published ones. If it fails, the new files are online
    // but still pending in the journal, so the next publish sends them again.
    if (!writeManifest(final))
        return m_result;

    m_result.stats.unchanged = int(m_unchanged.size());
    m_result.stats.leftAlone = int(m_result.leftAlone.size());
    m_result.outcome
        = m_result.leftAlone.isEmpty() ? PublishOutcome::Done : PublishOutcome::LeftAlone;
    return m_result;
}

} // namespace

// The gallery should come from scanGallery: its paths have passed isSafeRelativePath, which remote
// only asserts, and its sorting fixes the order of uploads and of the list. remoteFolder has to be
// an absolute path, as makeRoot builds missing folders from '/'.
PublishResult publishGallery(RemoteFs &fs, const QByteArray &remoteFolder, const QString &host,
                             const LocalGallery &gallery, PublishHooks &hooks)
{
    Publish publish(fs, remoteFolder, host, gallery, hooks);
    return publish.run();
}

} // namespace fotolist
