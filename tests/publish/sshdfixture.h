#pragma once

// A private OpenSSH server on 127.0.0.1 for the publish tests: its own host key, config and
// authorized keys in a temporary folder, on a free port, stopped with the fixture. The client
// side gets a HOME of its own with the user's key in .ssh and, unless told otherwise, the
// server's key in .ssh/known_hosts.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <pwd.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace sshd {

inline QString sshdProgram()
{
    return QFileInfo::exists("/usr/sbin/sshd") ? QStringLiteral("/usr/sbin/sshd") : QString();
}

inline QString sftpServer()
{
    for (const char *path : {"/usr/lib/openssh/sftp-server", "/usr/libexec/openssh/sftp-server",
                             "/usr/libexec/sftp-server"}) {
        if (QFileInfo::exists(QString::fromLatin1(path)))
            return QString::fromLatin1(path);
    }
    return QString();
}

inline QString userName()
{
    const passwd *entry = getpwuid(getuid());
    return entry ? QString::fromLocal8Bit(entry->pw_name) : QString();
}

inline bool run(const QString &program, const QStringList &args, QByteArray *out = nullptr)
{
    QProcess process;
    process.start(program, args);
    if (!process.waitForFinished(30000))
        return false;
    if (out)
        *out = process.readAllStandardOutput();
    return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

// A new ed25519 key pair at path and path.pub.
inline bool makeKey(const QString &path)
{
    QFile::remove(path);
    QFile::remove(path + ".pub");
    return run("ssh-keygen", {"-q", "-t", "ed25519", "-N", "", "-C", "test", "-f", path});
}

// "SHA256:..." of a public key file.
inline QString fingerprintOf(const QString &publicKey)
{
    QByteArray out;
    if (!run("ssh-keygen", {"-l", "-E", "sha256", "-f", publicKey}, &out))
        return QString();
    return QString::fromLatin1(out.split(' ').value(1));
}

inline int freePort()
{
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost, 0))
        return 0;
    return probe.serverPort();
}

class Server {
public:
    explicit Server(const QString &folder)
        : m_folder(folder)
    {
        QDir().mkpath(m_folder);
        QDir().mkpath(home() + "/.ssh");
    }
    ~Server() { stop(); }

    // Why this machine cannot run the server, or empty.
    static QString missing()
    {
        if (sshdProgram().isEmpty())
            return QStringLiteral("no /usr/sbin/sshd (openssh-server) here");
        if (sftpServer().isEmpty())
            return QStringLiteral("no sftp-server (openssh-sftp-server) here");
        if (QStandardPaths::findExecutable("ssh-keygen").isEmpty())
            return QStringLiteral("no ssh-keygen (openssh-client) here");
        if (userName().isEmpty())
            return QStringLiteral("this user has no name");
        return QString();
    }

    QString folder() const { return m_folder; }
    QString home() const { return m_folder + "/home"; }
    QString hostKey() const { return m_folder + "/" + m_hostKeyName; }
    QString fingerprint() const { return fingerprintOf(hostKey() + ".pub"); }
    int port() const { return m_port; }
    qint64 pid() const { return m_process.processId(); }
    QString url(const QString &path, int port = 0) const
    {
        return QStringLiteral("sftp://%1@127.0.0.1:%2%3")
            .arg(userName())
            .arg(port ? port : m_port)
            .arg(path);
    }
    // Where the test sees a server path: through the server's own mount namespace when it
    // has a file system of its own.
    QString local(const QString &path) const
    {
        return m_ownMount ? QStringLiteral("/proc/%1/root%2").arg(pid()).arg(path) : path;
    }

    // Starts the server. hostKeyName picks the key file (made when missing), so a second
    // name gives the same address another key. extra goes into the config. smallDisk, when
    // set, are tmpfs options (size=..., nr_inodes=...) for a file system of its own mounted at
    // smallDiskAt for the server alone.
    bool start(QString *why, const QString &hostKeyName = "hostkey", const QString &extra = {},
               const QString &smallDisk = {}, const QString &smallDiskAt = {})
    {
        // A free port found is only free until the server binds it: another program (a second
        // copy of the suite) may take it first, and then a new one is tried.
        for (int attempt = 0;; ++attempt) {
            if (startOnce(why, hostKeyName, extra, smallDisk, smallDiskAt))
                return true;
            if (m_fixedPort || attempt == 4 || !why->contains("Address already in use"))
                return false;
        }
    }

    // The same port again on the next start (for a server that changed its key).
    void keepPort() { m_fixedPort = m_port; }

private:
    bool startOnce(QString *why, const QString &hostKeyName, const QString &extra,
                   const QString &smallDisk, const QString &smallDiskAt)
    {
        stop();
        m_hostKeyName = hostKeyName;
        if (!QFileInfo::exists(hostKey()) && !makeKey(hostKey())) {
            *why = "ssh-keygen failed";
            return false;
        }
        const QString userKey = home() + "/.ssh/id_ed25519";
        if (!QFileInfo::exists(userKey)) {
            if (!makeKey(userKey)) {
                *why = "ssh-keygen failed";
                return false;
            }
            QFile::copy(userKey + ".pub", m_folder + "/authorized_keys");
        }
        // Root's server wants its privilege separation folder, which the system's own
        // service makes at boot.
        if (geteuid() == 0)
            ::mkdir("/run/sshd", 0755);
        m_port = m_fixedPort ? m_fixedPort : freePort();
        QFile config(m_folder + "/sshd_config");
        if (!config.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return false;
        config.write(QStringLiteral("Port %1\nListenAddress 127.0.0.1\nHostKey %2\n"
                                    "AuthorizedKeysFile %3/authorized_keys\nStrictModes no\n"
                                    "UsePAM no\nPidFile none\nPermitUserRC no\nLogLevel INFO\n"
                                    "KbdInteractiveAuthentication no\nUseDNS no\n"
                                    "Subsystem sftp %4\n%5\n")
                         .arg(m_port)
                         .arg(hostKey(), m_folder, sftpServer(), extra)
                         .toLocal8Bit());
        config.close();
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        // A test that dies takes its server with it.
        m_process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
        const QStringList serverArgs {"-D", "-e", "-f", m_folder + "/sshd_config"};
        m_ownMount = !smallDisk.isEmpty();
        if (m_ownMount) {
            // A namespace of its own: the small disk goes with the server, whatever happens.
            m_process.start(
                "unshare",
                {"--mount", "--propagation", "private", "sh", "-c",
                 QStringLiteral("mkdir -p '%1' && mount -t tmpfs -o %2 tmpfs '%1' && "
                                "exec %3 -D -e -f '%4'")
                     .arg(smallDiskAt, smallDisk, sshdProgram(), m_folder + "/sshd_config")});
        } else {
            m_process.start(sshdProgram(), serverArgs);
        }
        if (!m_process.waitForStarted(10000)) {
            *why = "sshd does not start";
            return false;
        }
        QByteArray log;
        for (int i = 0; i < 100 && !log.contains("Server listening"); ++i) {
            if (m_process.state() != QProcess::Running)
                break;
            m_process.waitForReadyRead(100);
            log += m_process.readAll();
        }
        if (!log.contains("Server listening")) {
            *why = "sshd did not come up: " + QString::fromLocal8Bit(log + m_process.readAll());
            stop();
            return false;
        }
        return true;
    }

public:
    void stop()
    {
        if (m_process.state() != QProcess::NotRunning) {
            ::kill(pid_t(m_process.processId()), SIGTERM);
            if (!m_process.waitForFinished(5000)) {
                m_process.kill();
                m_process.waitForFinished(5000);
            }
        }
    }

    // known_hosts in the client's HOME holding this server's present key, or nothing.
    bool trust(bool known = true)
    {
        QFile file(home() + "/.ssh/known_hosts");
        if (!known)
            return !file.exists() || file.remove();
        QFile key(hostKey() + ".pub");
        if (!key.open(QIODevice::ReadOnly)
            || !file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return false;
        const QByteArrayList parts = key.readAll().trimmed().split(' ');
        file.write(QStringLiteral("[127.0.0.1]:%1 ").arg(m_port).toLatin1() + parts.value(0) + ' '
                   + parts.value(1) + '\n');
        return true;
    }

private:
    QString m_folder;
    QString m_hostKeyName = "hostkey";
    int m_port = 0;
    int m_fixedPort = 0;
    bool m_ownMount = false;
    QProcess m_process;
};

// Forwards one connection to the server and stops passing the client's bytes on after a
// given number: the client then hangs in the middle of whatever it was sending, as behind a
// pulled cable.
class PausingRelay : public QObject {
public:
    PausingRelay(int serverPort, qint64 pauseAfter)
        : m_serverPort(serverPort)
        , m_pauseAfter(pauseAfter)
    {
        m_listener.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&m_listener, &QTcpServer::newConnection, this, [this] { accept(); });
    }
    int port() const { return m_listener.serverPort(); }
    bool paused() const { return m_paused; }
    void cut()
    {
        if (m_client)
            m_client->abort();
        if (m_server)
            m_server->abort();
    }

private:
    void accept()
    {
        m_client = m_listener.nextPendingConnection();
        m_client->setReadBufferSize(64 * 1024);
        m_server = new QTcpSocket(this);
        m_server->connectToHost(QHostAddress::LocalHost, quint16(m_serverPort));
        QObject::connect(m_client, &QTcpSocket::readyRead, this, [this] { pass(); });
        QObject::connect(m_server, &QTcpSocket::connected, this, [this] { pass(); });
        QObject::connect(m_server, &QTcpSocket::readyRead, this,
                         [this] { m_client->write(m_server->readAll()); });
    }
    void pass()
    {
        if (m_server->state() != QAbstractSocket::ConnectedState || m_paused)
            return;
        const qint64 room = m_pauseAfter - m_passed;
        const QByteArray bytes = m_client->read(qMax<qint64>(0, room));
        m_passed += bytes.size();
        m_server->write(bytes);
        if (m_passed >= m_pauseAfter)
            m_paused = true;
    }

    QTcpServer m_listener;
    QTcpSocket *m_client = nullptr;
    QTcpSocket *m_server = nullptr;
    int m_serverPort;
    qint64 m_pauseAfter;
    qint64 m_passed = 0;
    bool m_paused = false;
};

} // namespace sshd

// Starts a server by the call given, which may use startWhy; skips where none can run here.
#define START_SSHD(startCall)                                                                      \
    do {                                                                                           \
        const QString missingWhy = sshd::Server::missing();                                        \
        if (!missingWhy.isEmpty())                                                                 \
            QSKIP(qPrintable(missingWhy));                                                         \
        QString startWhy;                                                                          \
        QVERIFY2(startCall, qPrintable(startWhy));                                                 \
    } while (false)
