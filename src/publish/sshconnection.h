#pragma once

#include "publishhooks.h"
#include "publishtarget.h"
#include "sftpclient.h"

#include <functional>

struct ssh_session_struct;
struct ssh_channel_struct;
struct ssh_event_struct;

namespace fotolist {

// An SSH connection by libssh (no ssh or sftp program is started) with the "sftp" subsystem
// open on it, as the transport of an SftpClient. The host key is checked against
// known_hosts in sshFolder; the keys tried are the agent's (SSH_AUTH_SOCK) and those in
// sshFolder, then a password or the server's questions through the hooks. ~/.ssh/config is
// not read: a ProxyCommand there would start a program.
class SshConnection : public SftpTransport {
public:
    SshConnection();
    ~SshConnection() override;
    SshConnection(const SshConnection &) = delete;
    SshConnection &operator=(const SshConnection &) = delete;

    // False with the outcome (ConnectFailed, HostKeyRefused, AuthFailed, Stopped) and why.
    bool open(const PublishTarget &target, const QString &sshFolder, PublishHooks &hooks,
              PublishOutcome *outcome, QString *why);

    // Asked while a send waits for the server to take more; true gives up (the session is
    // then of no more use).
    std::function<bool()> stopRequested;
    // How long the server may take nothing before the connection counts as lost.
    int silenceLimitMs = 60000;

    bool send(const char *data, int size, QString *why) override;
    int receive(char *data, int size, int timeoutMs, QString *why) override;

private:
    bool checkHostKey(const PublishTarget &target, const QString &knownHosts, PublishHooks &hooks,
                      QString *why);
    bool authenticate(const PublishTarget &target, const QString &sshFolder, PublishHooks &hooks,
                      PublishOutcome *outcome, QString *why);

    ssh_session_struct *m_session = nullptr;
    ssh_channel_struct *m_channel = nullptr;
    ssh_event_struct *m_event = nullptr;
};

} // namespace fotolist
