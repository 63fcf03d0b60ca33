#pragma once

// Checks that need permission bits to stop the program: a file it may not read, a folder it
// may not write. Root passes them regardless (and CI runs the suite as root), so where they do
// not stop this process, such checks run without the capabilities that override them:
// in-process in a forked child that gives up every capability, a program through setpriv
// (util-linux) with none to inherit and an empty bounding set. The user stays the same, so every
// file the test made is reachable as before; only its permission bits now hold.
//
// In a test function:
//     RUN_WITHOUT_PRIVILEGES([&] { ...the case's checks... });
// and for a program: unprivileged::commandPrefix() gives the words to start it with.

#include <QByteArray>
#include <QDebug>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>
#include <QTemporaryFile>
#include <QTest>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <linux/capability.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace unprivileged {

// A file of this process's own without any permission bits, to try them on.
class Probe {
public:
    Probe() { m_ok = m_file.open() && m_file.setPermissions(QFileDevice::Permissions()); }
    bool isValid() const { return m_ok; }
    QString why() const
    {
        return QStringLiteral("cannot make a file to try permissions on: ") + m_file.errorString();
    }
    QString fileName() const { return m_file.fileName(); }
    // Whether this process opens it for reading all the same.
    bool opens() const
    {
        const int fd
            = ::open(QFile::encodeName(m_file.fileName()).constData(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            return false;
        ::close(fd);
        return true;
    }

private:
    QTemporaryFile m_file;
    bool m_ok = false;
};

struct Outcome {
    enum Kind { Passed, Failed, Impossible };
    Kind kind = Failed;
    QString message; // what the child wrote, when it failed or could not drop its privileges
};

// The exit status of a child that could not give up its privileges.
constexpr int CannotDrop = 77;

// In the forked child: gives up every capability (and running a program cannot bring them
// back), checks that permission bits now stop it, runs body and ends by its result. It ends
// with _exit, so nothing of the parent's (its leak check under LeakSanitizer included) runs.
[[noreturn]] inline void runInChild(const std::function<void()> &body, const QByteArray &probe)
{
    __user_cap_header_struct header {_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct none[_LINUX_CAPABILITY_U32S_3] = {};
    if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0
        || ::syscall(SYS_capset, &header, none) != 0) {
        std::fprintf(stderr, "cannot give up the capabilities: %s\n", std::strerror(errno));
        ::_exit(CannotDrop);
    }
    const int fd = ::open(probe.constData(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
        std::fprintf(stderr,
                     "permission bits do not stop this process even without capabilities\n");
        ::_exit(CannotDrop);
    }
    body();
    std::fflush(nullptr);
    ::_exit(QTest::currentTestFailed() ? 1 : 0);
}

// Runs body, a lambda of a case's QtTest checks, where permission bits stop it: right here when
// they stop this process, else in a forked child without privileges, whose output (a failed
// check's message) comes back through a pipe. What body changes in memory stays in the child;
// the files it writes are there for the test afterwards. body must not skip: in the child a
// skip would pass for a pass.
inline Outcome run(const std::function<void()> &body)
{
    const Probe probe;
    if (!probe.isValid())
        return {Outcome::Impossible, probe.why()};
    if (!probe.opens()) {
        body();
        return {QTest::currentTestFailed() ? Outcome::Failed : Outcome::Passed, {}};
    }
    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0)
        return {Outcome::Failed,
                QStringLiteral("pipe: ") + QString::fromLocal8Bit(std::strerror(errno))};
    std::fflush(nullptr); // nothing buffered to be written twice
    const pid_t pid = ::fork();
    if (pid < 0) {
        const int forkError = errno;
        ::close(pipeFds[0]);
        ::close(pipeFds[1]);
        return {Outcome::Failed,
                QStringLiteral("fork: ") + QString::fromLocal8Bit(std::strerror(forkError))};
    }
    if (pid == 0) {
        ::dup2(pipeFds[1], STDOUT_FILENO);
        ::dup2(pipeFds[1], STDERR_FILENO);
        runInChild(body, QFile::encodeName(probe.fileName()));
    }
    ::close(pipeFds[1]);
    QByteArray output;
    char buffer[4096];
    for (;;) {
        const ssize_t got = ::read(pipeFds[0], buffer, sizeof buffer);
        if (got > 0)
            output.append(buffer, got);
        else if (got == 0 || errno != EINTR)
            break;
    }
    ::close(pipeFds[0]);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) { }
    const QString text = QString::fromLocal8Bit(output).trimmed();
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) {
        if (!text.isEmpty())
            qInfo().noquote() << "without privileges:" << text;
        return {Outcome::Passed, {}};
    }
    if (WIFEXITED(status) && WEXITSTATUS(status) == CannotDrop)
        return {Outcome::Impossible, QStringLiteral("cannot run without privileges here: ") + text};
    const QString how = WIFSIGNALED(status)
        ? QStringLiteral("killed by signal %1").arg(WTERMSIG(status))
        : QStringLiteral("exit status %1").arg(WEXITSTATUS(status));
    return {Outcome::Failed, QStringLiteral("run without privileges, %1:\n%2").arg(how, text)};
}

// The words to put before a program so that permission bits stop it: none where they stop this
// process, else setpriv with no capabilities to inherit and an empty bounding set, so the program
// starts with none. False, saying why, where that cannot be done.
inline bool commandPrefix(QStringList *prefix, QString *why)
{
    prefix->clear();
    const Probe probe;
    if (!probe.isValid()) {
        *why = probe.why();
        return false;
    }
    if (!probe.opens())
        return true;
    const QString setpriv = QStandardPaths::findExecutable(QStringLiteral("setpriv"));
    if (setpriv.isEmpty()) {
        *why = QStringLiteral("setpriv (util-linux) is not installed");
        return false;
    }
    const QStringList words {setpriv, QStringLiteral("--inh-caps=-all"),
                             QStringLiteral("--bounding-set=-all"), QStringLiteral("--")};
    const auto exitCode = [&](const QStringList &command, QString *err) {
        QProcess process;
        process.start(words.first(), words.mid(1) + command);
        const bool finished = process.waitForFinished(-1);
        *err = finished ? QString::fromLocal8Bit(process.readAllStandardError()).trimmed()
                        : process.errorString();
        return finished && process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    };
    QString err;
    if (exitCode({QStringLiteral("true")}, &err) != 0) {
        *why = QStringLiteral("setpriv cannot start a program without capabilities here: ") + err;
        return false;
    }
    const QStringList readProbe {QStringLiteral("head"), QStringLiteral("-c"), QStringLiteral("0"),
                                 probe.fileName()};
    if (exitCode(readProbe, &err) == 0) {
        // setpriv says nothing when it cannot empty the bounding set.
        *why = QStringLiteral("setpriv leaves a program its capabilities here (emptying the "
                              "bounding set needs CAP_SETPCAP)");
        return false;
    }
    *prefix = words;
    return true;
}

} // namespace unprivileged

// Runs a lambda of QtTest checks where permission bits stop it (see unprivileged::run): a check
// failing there fails the case with its message; where privileges cannot be given up, the case
// is skipped, saying why.
#define RUN_WITHOUT_PRIVILEGES(...)                                                                \
    do {                                                                                           \
        const unprivileged::Outcome unprivilegedOutcome_ = unprivileged::run(__VA_ARGS__);         \
        if (QTest::currentTestFailed())                                                            \
            return;                                                                                \
        if (unprivilegedOutcome_.kind == unprivileged::Outcome::Impossible)                        \
            QSKIP(qPrintable(unprivilegedOutcome_.message));                                       \
        if (unprivilegedOutcome_.kind != unprivileged::Outcome::Passed)                            \
            QFAIL(qPrintable(unprivilegedOutcome_.message));                                       \
    } while (false)
