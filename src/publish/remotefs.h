#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <functional>

namespace fotolist {

// What went wrong on the server, in its own words where it gave some.
struct RemoteError {
    enum Kind {
        None,
        NoSuchFile,
        PermissionDenied,
        NoSpace, // the server's disk (or its quota) is full
        Failure, // anything else the server refused
        ConnectionLost, // the connection broke or the server stopped answering
        BadReply, // the server sent something that is not SFTP
        Unsupported,
        Stopped, // the user stopped the publish
        LocalRead, // a gallery file could not be read here
    };
    Kind kind = None;
    QString text; // the server's message or the system's reason, as shown to the user
};

// One name in a remote folder, as the server lists it (a link is a link, not what it names).
struct RemoteEntry {
    enum Type { File, Folder, Link, Other };
    QByteArray name;
    Type type = Other;
    qint64 size = 0;
};

// The files of a server as a publish sees them. Paths are absolute, '/' between folders;
// the publish makes every one of them from the remote folder and a checked relative path.
class RemoteFs {
public:
    virtual ~RemoteFs() = default;

    // The names in a folder, "." and ".." left out. NoSuchFile when it is not there.
    virtual bool list(const QByteArray &folder, QList<RemoteEntry> *entries, RemoteError *error)
        = 0;
    // What a path is, links followed (the remote folder itself may be a link).
    virtual bool stat(const QByteArray &path, RemoteEntry *entry, RemoteError *error) = 0;
    virtual bool makeFolder(const QByteArray &path, RemoteError *error) = 0;
    virtual bool removeFolder(const QByteArray &path, RemoteError *error) = 0;
    // The whole of a regular file of at most limit bytes.
    virtual bool readFile(const QByteArray &path, qint64 limit, QByteArray *bytes,
                          RemoteError *error)
        = 0;
    // Creates path, which must not exist, and fills it from read (which gives up to the size
    // asked, 0 at the end, -1 when the local file fails). sent is told of every piece the
    // server took; false from it stops the writing (error Stopped). sync asks the server to
    // put the file on its disk before the end. On failure the file may be left, part written.
    virtual bool
    writeNewFile(const QByteArray &path, const std::function<qint64(char *, qint64)> &read,
                 const std::function<bool(qint64)> &sent, bool sync, RemoteError *error)
        = 0;
    // Several files through temporary names: each is created at its temporary path (which
    // must not exist), filled from read, checked by complete (false drops it: the caller
    // says why), and renamed over its target. done is told of each file in place; sent of
    // every piece the server took, false from it stops (error Stopped). At the first failure
    // the rest are not begun, the temporary files not renamed are removed where the
    // connection allows, and failed says which file it was. Files may go at once; the ones
    // given are all in place at a true return. By default one after the other.
    struct Upload {
        QByteArray temporary;
        QByteArray target;
        std::function<qint64(char *, qint64)> read;
        std::function<bool()> complete;
    };
    virtual bool uploadFiles(const QList<Upload> &uploads, const std::function<bool(qint64)> &sent,
                             const std::function<void(int)> &done, int *failed, RemoteError *error);
    // Renames from over to at once, replacing a file there: a reader sees the old or the new.
    virtual bool replace(const QByteArray &from, const QByteArray &to, RemoteError *error) = 0;
    virtual bool remove(const QByteArray &path, RemoteError *error) = 0;
    // Bytes and file entries still free below path; -1 each where the server does not say.
    virtual void freeSpace(const QByteArray &path, qint64 *bytes, qint64 *files)
    {
        Q_UNUSED(path);
        *bytes = -1;
        *files = -1;
    }
};

inline bool RemoteFs::uploadFiles(const QList<Upload> &uploads,
                                  const std::function<bool(qint64)> &sent,
                                  const std::function<void(int)> &done, int *failed,
                                  RemoteError *error)
{
    for (int i = 0; i < uploads.size(); ++i) {
        const Upload &upload = uploads.at(i);
        *failed = i;
        bool ok = writeNewFile(upload.temporary, upload.read, sent, false, error);
        if (ok && upload.complete && !upload.complete()) {
            *error = {RemoteError::LocalRead, QString()};
            ok = false;
        }
        if (!ok || !replace(upload.temporary, upload.target, error)) {
            RemoteError ignored;
            if (error->kind != RemoteError::ConnectionLost && error->kind != RemoteError::BadReply)
                remove(upload.temporary, &ignored);
            return false;
        }
        done(i);
    }
    return true;
}

} // namespace fotolist
