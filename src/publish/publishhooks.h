#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace fotolist {

// How a publish ended; the builder's exit codes follow it.
enum class PublishOutcome {
    Done,
    LeftAlone, // done, but files with gallery names that no publish put there were left alone
    Stopped,
    BadTarget, // no target, or one that cannot be read
    LocalFailed, // the gallery folder is missing or a file of it cannot be read
    ConnectFailed, // the host cannot be reached, refused, no such name
    HostKeyRefused, // an unknown host not accepted, or a host whose key changed
    AuthFailed,
    RemoteFailed, // the server refused a write, a rename, a removal; its disk is full...
};

// What a publish asks of and tells to its surroundings: the builder on a terminal, the
// window, the tests. Every call comes on the thread that publishes.
class PublishHooks {
public:
    virtual ~PublishHooks() = default;
    // A host that ~/.ssh/known_hosts does not know: true records its key there and goes on.
    virtual bool acceptHostKey(const QString &host, const QString &fingerprint) = 0;
    // A password, a key's passphrase or another question of the server; false cancels. The
    // answer is used once and wiped; nothing keeps it.
    virtual bool askSecret(const QString &prompt, bool echo, QByteArray *answer) = 0;
    // Files on the server under names of gallery files that are not in the manifest: true
    // replaces them, false leaves them as they are (and those gallery files unsent).
    virtual bool confirmReplace(const QString &host, const QStringList &paths) = 0;
    virtual bool stopRequested() = 0;
    // What is being done: connecting, comparing, removing.
    virtual void stage(const QString &text) { Q_UNUSED(text); }
    // The files that go and their bytes, once known.
    virtual void transferStarted(int files, qint64 bytes)
    {
        Q_UNUSED(files);
        Q_UNUSED(bytes);
    }
    virtual void fileStarted(const QString &path) { Q_UNUSED(path); }
    // Files finished and bytes sent so far.
    virtual void transferred(int files, qint64 bytes)
    {
        Q_UNUSED(files);
        Q_UNUSED(bytes);
    }
    virtual void warning(const QString &text) { Q_UNUSED(text); }
};

} // namespace fotolist
