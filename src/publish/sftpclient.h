#pragma once

#include "remotefs.h"

#include <QHash>
#include <QSet>
#include <functional>

namespace fotolist {

// The byte stream an SFTP session runs over: the SSH channel of the "sftp" subsystem, or a
// test's script of replies.
class SftpTransport {
public:
    virtual ~SftpTransport() = default;
    // All of the bytes, or false with why.
    virtual bool send(const char *data, int size, QString *why) = 0;
    // Up to size bytes: how many came, 0 when none came within timeoutMs, -1 at the end of
    // the stream or on an error (why).
    virtual int receive(char *data, int size, int timeoutMs, QString *why) = 0;
};

// An SFTP client (protocol version 3, as OpenSSH speaks it) over a transport, written here
// rather than taken from libssh for three things libssh's own lacks: a rename over an
// existing file (OpenSSH's posix-rename), writes kept in flight so a file goes at the
// line's speed, and replies read within bounds, since they are outside input.
class SftpClient : public RemoteFs {
public:
    explicit SftpClient(SftpTransport *transport);

    // Asked while the client waits for the server; true breaks the wait (error Stopped) and
    // leaves the session unusable.
    std::function<bool()> stopRequested;
    // How long the server may stay silent before the connection counts as lost.
    int silenceLimitMs = 60000;

    // The version exchange; must come first.
    bool start(RemoteError *error);
    bool hasExtension(const QByteArray &name) const { return m_extensions.contains(name); }

    bool list(const QByteArray &folder, QList<RemoteEntry> *entries, RemoteError *error) override;
    bool stat(const QByteArray &path, RemoteEntry *entry, RemoteError *error) override;
    bool makeFolder(const QByteArray &path, RemoteError *error) override;
    bool removeFolder(const QByteArray &path, RemoteError *error) override;
    bool readFile(const QByteArray &path, qint64 limit, QByteArray *bytes,
                  RemoteError *error) override;
    bool writeNewFile(const QByteArray &path, const std::function<qint64(char *, qint64)> &read,
                      const std::function<bool(qint64)> &sent, bool sync,
                      RemoteError *error) override;
    bool uploadFiles(const QList<Upload> &uploads, const std::function<bool(qint64)> &sent,
                     const std::function<void(int)> &done, int *failed,
                     RemoteError *error) override;
    bool replace(const QByteArray &from, const QByteArray &to, RemoteError *error) override;
    bool remove(const QByteArray &path, RemoteError *error) override;
    void freeSpace(const QByteArray &path, qint64 *bytes, qint64 *files) override;

private:
    struct Reply {
        quint8 type = 0;
        quint32 id = 0;
        QByteArray body; // after type and id
    };
    quint32 sendRequest(quint8 type, const QByteArray &payload, RemoteError *error);
    bool readReply(Reply *reply, RemoteError *error);
    bool waitFor(quint32 id, Reply *reply, RemoteError *error);
    bool call(quint8 type, const QByteArray &payload, Reply *reply, RemoteError *error);
    bool expectStatusOk(const Reply &reply, RemoteError *error);
    bool openHandle(const QByteArray &path, quint32 flags, QByteArray *handle, RemoteError *error);
    bool closeHandle(const QByteArray &handle, RemoteError *error);
    bool broken(RemoteError *error, RemoteError::Kind kind, const QString &text);

    SftpTransport *m_transport;
    QByteArray m_in; // bytes received and not yet taken
    quint32 m_nextId = 1;
    QSet<QByteArray> m_extensions;
    // Replies that came before the one waited for (a server may answer out of order).
    QHash<quint32, Reply> m_early;
    bool m_broken = false;
    RemoteError m_brokenError;
    int m_writeSize = 64 * 1024;
};

} // namespace fotolist
