// Publishing to a real OpenSSH server on 127.0.0.1, in-process and through fotolist-build.

#include "galleryfixture.h"
#include "manifest.h"
#include "publishjob.h"
#include "sshdfixture.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

using namespace fotolist;
using galleryfixture::files;

namespace {

// The folder comes from the build as a string literal that the compiler joins with the name, so
// the tests run the builder of this build and not one found in PATH.
const QString Builder = QStringLiteral(FOTOLIST_BIN_DIR "/fotolist-build");

// What a finished builder leaves behind, with both streams kept apart: the tests look for the
// summary in out and for the reasons of a failure in err.
struct BuilderRun {
    int exitCode = -1;
    QString out;
    QString err;
};

// With HOME replaced, the builder finds the fixture's key and known_hosts instead of those of the
// person running the tests. The agent is taken away because its keys could log in where a test
// expects a refusal; the one test that wants an agent puts the variable back.
QProcessEnvironment builderEnvironment(const QString &home)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("HOME", home);
    env.remove("SSH_AUTH_SOCK");
    return env;
}

// The builder asks for a password on the terminal it was started from. Started from a test
// run in a shell's background (or under timeout), that terminal is not its own and the read
// would stop it; in a session of its own it has none, and says so, as in CI.
void withoutTerminal(QProcess &process)
{
    // The modifier runs in the child between fork and exec, so the builder is in its new session
    // before its own code starts.
    process.setChildProcessModifier([] { ::setsid(); });
}

// Blocks until the builder ends, which is fine against sshd, a process of its own. It must not be
// used with PausingRelay: the relay works in this process's event loop, which stands still during
// the wait.
BuilderRun runBuilder(const QString &home, const QStringList &args)
{
    QProcess process;
    withoutTerminal(process);
    process.setProcessEnvironment(builderEnvironment(home));
    process.start(Builder, args);
    process.waitForFinished(120000);
    return {process.exitCode(), QString::fromLocal8Bit(process.readAllStandardOutput()),
            QString::fromLocal8Bit(process.readAllStandardError())};
}

// Looks at the last part of each path, so a temporary file is found in a subfolder as well. root
// is a folder on this machine, which works for the remote side because the server runs here.
QStringList temporaryFiles(const QString &root)
{
    QStringList found;
    const QMap<QString, QByteArray> all = testfiles::snapshot(root);
    for (auto it = all.cbegin(); it != all.cend(); ++it) {
        if (QFileInfo(it.key()).fileName().startsWith(TemporaryPrefix))
            found << it.key();
    }
    return found;
}

} // namespace

// A test starts its own server in its own subfolder of m_dir, with its own HOME and project, so
// none depends on another having run. Some publish in this process, to see the result and the
// questions asked; the others run the builder, for exit codes, messages, signals and the terminal.
class tst_PublishSshd : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;

    // Publishes inside the test process. The .ssh folder is handed over because HOME here is still
    // that of the person running the tests. The address takes the server's present port, and hooks
    // answers the questions and records what happened.
    PublishResult publish(sshd::Server &server, const Project &project, const QString &remote,
                          galleryfixture::Hooks &hooks)
    {
        PublishRequest request
            = publishRequestFor(project, server.home() + "/.ssh", server.url(remote));
        return publishFolder(request, hooks);
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        // The variable is cleared for this process itself, as publish() runs here and an agent's
        // key could change which login succeeds.
        qunsetenv("SSH_AUTH_SOCK");
    }

    // The first publish puts the gallery there byte for byte beside what was there before,
    // which it never touches; publishing again sends nothing. A caption changed then sends
    // only the pages whose bytes changed, and a picture no longer in the gallery goes from
    // the server with all its files, while the foreign files stay.
    void publishesOnlyWhatChanged()
    {
        sshd::Server server(m_dir.filePath("changes"));
        START_SSHD(server.start(&startWhy));
        // Must follow the start: the known_hosts line is made of the port and the host key, and
        // both are settled only then.
        QVERIFY(server.trust());
        Project project;
        const QString folder = m_dir.filePath("changes/project");
        // The numbers have to leave room for what follows: a caption is set at child(1)->child(2),
        // and child(0)->child(1) is removed.
        QVERIFY(galleryfixture::makeProject(project, folder, 2, 3));
        QVERIFY(galleryfixture::build(project));
        const QString out = folder + "/out";

        const QString remote = m_dir.filePath("changes/remote/www/site");
        // The gallery has a folder theme0 too, so a foreign file and gallery files share it. A
        // publish that cleaned whole folders would be caught here.
        QVERIFY(QDir().mkpath(remote + "/theme0"));
        QVERIFY(QDir().mkpath(remote + "/own/deep"));
        QVERIFY(testfiles::writeFile(remote + "/notes.txt", "mine"));
        QVERIFY(testfiles::writeFile(remote + "/own/deep/a.htm", "mine too"));
        QVERIFY(testfiles::writeFile(remote + "/theme0/extra.jpg", "not the gallery's"));
        // Folders are listed as well, since files() reports them. theme0 itself is not here
        // because the gallery also has it.
        const QStringList foreign {"notes.txt", "own", "own/deep", "own/deep/a.htm",
                                   "theme0/extra.jpg"};
        // Taken before the first publish, so it holds only the foreign things; their contents are
        // compared with it twice below.
        const QMap<QString, QByteArray> foreignBefore = files(remote);

        galleryfixture::Hooks hooks;
        PublishResult result = publish(server, project, remote, hooks);
        QCOMPARE(int(result.outcome), int(PublishOutcome::Done));
        const QMap<QString, QByteArray> local = files(out);
        // files() gives a folder the value "dir". Those are left out of the count, as stats.sent
        // counts files only.
        QCOMPARE(result.stats.sent,
                 int(std::count_if(local.cbegin(), local.cend(),
                                   [](const QByteArray &v) { return v != "dir"; })));
        // With the foreign names and the manifest set aside, the two sides must be equal as maps:
        // a missing, extra or altered file fails alike.
        QCOMPARE(files(remote, foreign + QStringList {ManifestName}), local);
        for (const QString &name : foreign)
            QCOMPARE(files(remote).value(name), foreignBefore.value(name));
        // The key was already in known_hosts, so nobody may be asked about it.
        QVERIFY(hooks.fingerprints.isEmpty());
        QVERIFY(temporaryFiles(remote).isEmpty());

        // The manifest names every gallery file with its size and hash, nothing else.
        Manifest manifest;
        QStringList warnings;
        QString why;
        QVERIFY(parseManifest(testfiles::readAll(remote + "/" + ManifestName), &manifest, &warnings,
                              &why));
        QVERIFY(warnings.isEmpty());
        int listed = 0;
        for (const ManifestEntry &entry : manifest.entries) {
            // Folders have entries too, but no size or hash worth comparing with a local file.
            if (entry.kind != ManifestEntry::File)
                continue;
            ++listed;
            const QByteArray bytes = testfiles::readAll(out + "/" + QString::fromUtf8(entry.path));
            QCOMPARE(entry.size, qint64(bytes.size()));
            QCOMPARE(entry.sha256, QCryptographicHash::hash(bytes, QCryptographicHash::Sha256));
        }
        // With each entry already matched to a local file, equal counts show that no sent file is
        // missing from the manifest.
        QCOMPARE(listed, result.stats.sent);

        // Again, unchanged: nothing goes, the manifest stays as it was.
        const QByteArray manifestBefore = testfiles::readAll(remote + "/" + ManifestName);
        // The hooks collect over their lifetime, so they are emptied before a publish whose
        // records are looked at.
        hooks = {};
        result = publish(server, project, remote, hooks);
        QCOMPARE(int(result.outcome), int(PublishOutcome::Done));
        QCOMPARE(result.stats.sent, 0);
        // What was sent the first time has to be counted as unchanged now, so no file drops out of
        // both numbers.
        QCOMPARE(result.stats.unchanged, listed);
        QCOMPARE(testfiles::readAll(remote + "/" + ManifestName), manifestBefore);

        // One caption: the pages it shows on change, and only those go.
        picObject(project.ProjectNode()->child(1)->child(2))->SetCaption("Новая подпись");
        QVERIFY(galleryfixture::build(project));
        const QMap<QString, QByteArray> changedLocal = files(out);
        QStringList changed;
        for (auto it = changedLocal.cbegin(); it != changedLocal.cend(); ++it) {
            // value() gives an empty array for a name that was not there before, so a new file
            // with contents counts as changed as well.
            if (local.value(it.key()) != it.value())
                changed << it.key();
        }
        QVERIFY(!changed.isEmpty());
        hooks = {};
        result = publish(server, project, remote, hooks);
        QCOMPARE(int(result.outcome), int(PublishOutcome::Done));
        // Files are sent in the publisher's order and the map gives them by name, so both lists
        // are sorted and only their members compared.
        changed.sort();
        hooks.started.sort();
        // Equality works both ways: a changed page left behind fails, and so does an unchanged
        // file sent again.
        QCOMPARE(hooks.started, changed);
        for (const QString &page : std::as_const(changed))
            QVERIFY2(page.endsWith(".htm"), qPrintable(page));
        QCOMPARE(result.stats.sent, int(changed.size()));
        QCOMPARE(files(remote, foreign + QStringList {ManifestName}), changedLocal);

        // A picture gone from the project and from a gallery built anew: its files go.
        project.tree()->removeNode(project.ProjectNode()->child(0)->child(1));
        // The built folder is emptied first, so that files of the removed picture cannot linger in
        // it and still count as part of the gallery.
        QVERIFY(QDir(out).removeRecursively());
        QVERIFY(galleryfixture::build(project));
        const QMap<QString, QByteArray> smaller = files(out);
        QVERIFY(smaller.size() < changedLocal.size());
        hooks = {};
        result = publish(server, project, remote, hooks);
        QCOMPARE(int(result.outcome), int(PublishOutcome::Done));
        QVERIFY(result.stats.removed > 0);
        // Shows that the right files went, where the counter above only says that some did.
        QCOMPARE(files(remote, foreign + QStringList {ManifestName}), smaller);
        for (const QString &name : foreign)
            QCOMPARE(files(remote).value(name), foreignBefore.value(name));
    }

    // A file under a gallery file's name that no publish put there stays as it is, and its
    // gallery file unsent, unless the user says to replace it.
    void foreignFileUnderAGalleryName()
    {
        sshd::Server server(m_dir.filePath("foreign"));
        START_SSHD(server.start(&startWhy));
        QVERIFY(server.trust());
        Project project;
        const QString folder = m_dir.filePath("foreign/project");
        QVERIFY(galleryfixture::makeProject(project, folder, 1, 2));
        QVERIFY(galleryfixture::build(project));
        const QString remote = m_dir.filePath("foreign/remote");
        QVERIFY(QDir().mkpath(remote));
        // index.htm is a name the gallery also uses, and with no manifest on the server nothing
        // marks this file as published earlier.
        QVERIFY(testfiles::writeFile(remote + "/index.htm", "the host's own front page"));

        galleryfixture::Hooks hooks;
        PublishResult result = publish(server, project, remote, hooks);
        // The hooks' default answer is not to replace, and the outcome differs from Done so that a
        // caller can tell the user.
        QCOMPARE(int(result.outcome), int(PublishOutcome::LeftAlone));
        // The question is asked once and names the full path on the server, not the one relative
        // to the gallery.
        QCOMPARE(hooks.confirmQuestions, QStringList {remote + "/index.htm"});
        QCOMPARE(testfiles::readAll(remote + "/index.htm"),
                 QByteArray("the host's own front page"));
        QCOMPARE(result.leftAlone, QStringList {remote + "/index.htm"});
        // One file left alone does not hold up the rest of the gallery.
        QVERIFY(QFileInfo::exists(remote + "/theme0/theme0.htm"));

        hooks = {};
        hooks.replace = true;
        result = publish(server, project, remote, hooks);
        QCOMPARE(int(result.outcome), int(PublishOutcome::Done));
        // Once replacing is allowed, the server holds the gallery and nothing foreign is left, so
        // only the manifest is set aside.
        QCOMPARE(files(remote, {ManifestName}), files(folder + "/out"));
    }

    // What a manifest on the server says is outside input: an entry that leads out of the
    // remote folder, or through a link there, never makes a publish remove or write anything
    // but its own files.
    void hostileManifestEntries()
    {
        sshd::Server server(m_dir.filePath("hostile"));
        START_SSHD(server.start(&startWhy));
        QVERIFY(server.trust());
        Project project;
        const QString folder = m_dir.filePath("hostile/project");
        QVERIFY(galleryfixture::makeProject(project, folder, 1, 1));
        QVERIFY(galleryfixture::build(project));
        const QString base = m_dir.filePath("hostile/remote");
        const QString remote = base + "/site";
        const QString outside = base + "/outside";
        QVERIFY(QDir().mkpath(remote));
        QVERIFY(QDir().mkpath(outside));
        QVERIFY(testfiles::writeFile(outside + "/victim.txt", "12345"));
        QVERIFY(testfiles::writeFile(base + "/victim.txt", "12345"));
        // Two ways out that a check of the path's text cannot see: a link to a folder and a link
        // to a file, both inside the published folder and both leading outside.
        QVERIFY(QFile::link(outside, remote + "/linked"));
        QVERIFY(QFile::link(outside + "/victim.txt", remote + "/filelink.txt"));
        // A well-formed hash, so these lines are not thrown out for their form. It is not the
        // victim's real hash, but the size 5 in the entries is that of "12345": a check by size
        // alone would take the victim for a published file.
        const QByteArray hash(64, 'a');
        // None of these names is in the gallery, so to a publisher that believed them they would
        // be old files to remove. They go up plainly, escaped, with an escaped slash, by a full
        // path, through a link, from inside a folder and with backslashes; the "d" lines try the
        // same with folders.
        const QByteArray manifest = "fotolist-manifest 1\n"
                                    "f "
            + hash
            + " 5 ../victim.txt\n"
              "f "
            + hash
            + " 5 %2e%2e/victim.txt\n"
              "f "
            + hash
            + " 5 ..%2fvictim.txt\n"
              "f "
            + hash + " 5 /" + QFile::encodeName(outside)
            + "/victim.txt\n"
              "f "
            + hash
            + " 5 linked/victim.txt\n"
              "f "
            + hash
            + " 5 theme0/../../victim.txt\n"
              "f "
            + hash
            + " 5 filelink.txt\n"
              "d linked\n"
              "d ..\n"
              "f "
            + hash + " 5 a\\..\\..\\victim.txt\n";
        QVERIFY(testfiles::writeFile(remote + "/" + ManifestName, manifest));
        // Taken after everything is planted and before the publish, so a difference found later is
        // the publish's doing.
        const QMap<QString, QByteArray> before = files(base);

        galleryfixture::Hooks hooks;
        const PublishResult result = publish(server, project, remote, hooks);
        // Bad entries are no reason to fail: the gallery is still published in full.
        QCOMPARE(int(result.outcome), int(PublishOutcome::Done));
        QCOMPARE(testfiles::readAll(outside + "/victim.txt"), QByteArray("12345"));
        QCOMPARE(testfiles::readAll(base + "/victim.txt"), QByteArray("12345"));
        // The links themselves must stay, neither removed as old entries nor replaced by real
        // files.
        QVERIFY(QFileInfo(remote + "/linked").isSymLink());
        QVERIFY(QFileInfo(remote + "/filelink.txt").isSymLink());
        // Beside the remote folder, nothing changed at all.
        const auto besides = [](QMap<QString, QByteArray> all) {
            // erase() returns the following entry, so the iterator is moved in exactly one of the
            // two branches and no entry is skipped.
            for (auto it = all.begin(); it != all.end();)
                it = it.key() == "site" || it.key().startsWith("site/") ? all.erase(it)
                                                                        : std::next(it);
            return all;
        };
        QCOMPARE(besides(files(base)), besides(before));
        QCOMPARE(files(remote, {ManifestName, "linked", "filelink.txt"}), files(folder + "/out"));
        // The entries that lead elsewhere were told, and the new manifest has none of them.
        QVERIFY(!hooks.warnings.isEmpty());
        const QByteArray written = testfiles::readAll(remote + "/" + ManifestName);
        // "victim" and "linked" are parts of the planted names, so a plain search covers the
        // different spellings at once.
        QVERIFY(!written.contains("victim"));
        QVERIFY(!written.contains("linked"));
    }

    // A server whose key is not the one known_hosts holds is refused, whatever is said, and
    // nothing there changes; an unknown one is refused by the builder until its key is named.
    void hostKeys()
    {
        sshd::Server server(m_dir.filePath("keys"));
        START_SSHD(server.start(&startWhy));
        Project project;
        const QString folder = m_dir.filePath("keys/project");
        QVERIFY(galleryfixture::makeProject(project, folder, 1, 1));
        QVERIFY(galleryfixture::build(project));
        const QString kpg = folder + "/p.kpg";
        const QString remote = m_dir.filePath("keys/remote");
        // Made once and used to the end of the test: it stays right after the restart only because
        // keepPort() holds the port.
        const QString url = server.url(remote);
        const QString knownHosts = server.home() + "/.ssh/known_hosts";
        // Starts with no known_hosts at all, so the server is unknown and not merely different.
        QVERIFY(server.trust(false));

        // There is nobody to ask, so the builder refuses. The message has to give the fingerprint
        // and the option, which together are all a user needs for the next call.
        BuilderRun run = runBuilder(server.home(), {"--publish", url, "--no-build", kpg});
        QCOMPARE(run.exitCode, 5);
        QVERIFY2(run.err.contains(server.fingerprint()), qPrintable(run.err));
        QVERIFY2(run.err.contains("--accept-host-key"), qPrintable(run.err));
        // The refusal comes before the first change: not even the target folder was made.
        QVERIFY(!QFileInfo::exists(remote));
        // A fingerprint that is not this server's: naming some key must not be taken for consent
        // to whatever key comes.
        run = runBuilder(server.home(),
                         {"--publish", url, "--no-build", "--accept-host-key",
                          "SHA256:AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA", kpg});
        QCOMPARE(run.exitCode, 5);
        QVERIFY(!QFileInfo::exists(remote));
        run = runBuilder(
            server.home(),
            {"--publish", url, "--no-build", "--accept-host-key", server.fingerprint(), kpg});
        QCOMPARE(run.exitCode, 0);
        QVERIFY2(run.out.contains("Отправлено: "), qPrintable(run.out));
        // The accepted key is written down under the address with its port, which is what lets the
        // next call do without the option.
        QVERIFY(testfiles::readAll(knownHosts).contains(QByteArray::number(server.port())));
        run = runBuilder(server.home(), {"--publish", url, "--no-build", kpg});
        QCOMPARE(run.exitCode, 0);

        // The same address with another key.
        const QMap<QString, QByteArray> before = files(remote);
        // Kept byte for byte, to show at the end that a refused key neither replaced the old line
        // nor added another.
        const QByteArray known = testfiles::readAll(knownHosts);
        // Must come before the new start. On another port the address would simply be unknown, and
        // the test would see the wrong refusal.
        server.keepPort();
        QString why;
        // No key file of this name exists yet, so start() makes a new pair, and fingerprint()
        // speaks of the new key from here on.
        QVERIFY2(server.start(&why, "otherkey"), qPrintable(why));
        // Gives the publish something to send. Otherwise an untouched server could also mean that
        // there was nothing to do.
        picObject(project.ProjectNode()->child(0)->child(0))->SetCaption("changed");
        QVERIFY(galleryfixture::build(project));
        // The second call names the new key's true fingerprint. That helps with an unknown server,
        // but not against a known_hosts line that says otherwise.
        for (const QStringList &extra :
             {QStringList {}, QStringList {"--accept-host-key", server.fingerprint()}}) {
            run = runBuilder(server.home(),
                             QStringList {"--publish", url, "--no-build"} + extra
                                 + QStringList {kpg});
            QCOMPARE(run.exitCode, 5);
            QVERIFY2(run.err.contains("REMOTE HOST IDENTIFICATION HAS CHANGED"),
                     qPrintable(run.err));
            QVERIFY2(run.err.contains(QString("127.0.0.1:%1").arg(server.port())),
                     qPrintable(run.err));
        }
        galleryfixture::Hooks hooks;
        // The hook would say yes, yet the empty list of fingerprints below shows that it was not
        // even asked.
        hooks.acceptHost = true;
        const PublishResult result = publish(server, project, remote, hooks);
        QCOMPARE(int(result.outcome), int(PublishOutcome::HostKeyRefused));
        QVERIFY(hooks.fingerprints.isEmpty());
        QCOMPARE(files(remote), before);
        QCOMPARE(testfiles::readAll(knownHosts), known);
    }

    // The builder's errors name the host; each has its own exit code.
    void connectionAndLoginFailures()
    {
        sshd::Server server(m_dir.filePath("fail"));
        // Passwords are off, so the key is the only way in, and taking it away is sure to end in a
        // refused login.
        START_SSHD(server.start(&startWhy, "hostkey", "PasswordAuthentication no"));
        QVERIFY(server.trust());
        Project project;
        const QString folder = m_dir.filePath("fail/project");
        QVERIFY(galleryfixture::makeProject(project, folder, 1, 1));
        QVERIFY(galleryfixture::build(project));
        const QString kpg = folder + "/p.kpg";
        const QString remote = m_dir.filePath("fail/remote");

        // The probe closes its listener before it returns, so nothing answers on this port and the
        // connection is refused.
        const int closedPort = sshd::freePort();
        BuilderRun run = runBuilder(
            server.home(), {"--publish", server.url(remote, closedPort), "--no-build", kpg});
        // 4 is the code for no connection, as against 6 below for a refused login.
        QCOMPARE(run.exitCode, 4);
        QVERIFY2(run.err.contains(QString("127.0.0.1:%1").arg(closedPort)), qPrintable(run.err));

        // No key the server takes, and no password allowed.
        QVERIFY(QFile::rename(server.home() + "/.ssh/id_ed25519", server.home() + "/.ssh/away"));
        run = runBuilder(server.home(), {"--publish", server.url(remote), "--no-build", kpg});
        // Put back before the run is judged, as the agent part needs the file in its place for
        // ssh-add.
        QVERIFY(QFile::rename(server.home() + "/.ssh/away", server.home() + "/.ssh/id_ed25519"));
        QCOMPARE(run.exitCode, 6);
        QVERIFY2(run.err.contains(QString("127.0.0.1:%1").arg(server.port())), qPrintable(run.err));
        QVERIFY2(run.err.contains("Permission denied"), qPrintable(run.err));
        QVERIFY(!QFileInfo::exists(remote));

        // The key in the agent alone does.
        if (!QStandardPaths::findExecutable("ssh-agent").isEmpty()) {
            const QString socket = m_dir.filePath("fail/agent.sock");
            QProcess agent;
            // With -D the agent stays in the foreground and remains this QProcess's child, so it
            // can be killed below.
            agent.start("ssh-agent", {"-D", "-a", socket});
            QVERIFY(agent.waitForStarted());
            // A started agent has not necessarily made its socket yet, and ssh-add would fail if
            // it came too early.
            QTRY_VERIFY(QFileInfo::exists(socket));
            QProcess add;
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            // Only ssh-add gets this variable; the test process itself goes on without an agent.
            env.insert("SSH_AUTH_SOCK", socket);
            add.setProcessEnvironment(env);
            add.start("ssh-add", {server.home() + "/.ssh/id_ed25519"});
            QVERIFY(add.waitForFinished());
            QCOMPARE(add.exitCode(), 0);
            // The agent holds the key in memory now. With the file out of the way, a login can
            // succeed only through the agent.
            QVERIFY(
                QFile::rename(server.home() + "/.ssh/id_ed25519", server.home() + "/.ssh/away"));
            QProcess builder;
            withoutTerminal(builder);
            QProcessEnvironment withAgent = builderEnvironment(server.home());
            // builderEnvironment() has just removed this variable, so it must be set after that
            // call.
            withAgent.insert("SSH_AUTH_SOCK", socket);
            builder.setProcessEnvironment(withAgent);
            builder.start(Builder, {"--publish", server.url(remote), "--no-build", kpg});
            QVERIFY(builder.waitForFinished(60000));
            QVERIFY(
                QFile::rename(server.home() + "/.ssh/away", server.home() + "/.ssh/id_ed25519"));
            // The agent is stopped and the key file back in place before the result is checked, so
            // the last part starts from the usual state.
            agent.kill();
            agent.waitForFinished();
            QVERIFY2(builder.exitCode() == 0, builder.readAllStandardError().constData());
            QCOMPARE(files(remote, {ManifestName}), files(folder + "/out"));
        }

        // A gallery not built yet: said before any connection.
        QVERIFY(QDir(folder + "/out").removeRecursively());
        // The address leads to the closed port on purpose: an attempt to connect would give code 4
        // and name the port. Code 7 without the port shows that the local folder was looked at
        // first.
        run = runBuilder(server.home(),
                         {"--publish", server.url(remote, closedPort), "--no-build", kpg});
        QCOMPARE(run.exitCode, 7);
        QVERIFY2(run.err.contains(folder + "/out"), qPrintable(run.err));
        QVERIFY2(!run.err.contains(QString::number(closedPort)), qPrintable(run.err));

        // No project target and none given: a bad call.
        run = runBuilder(server.home(), {"--publish", "--no-build", kpg});
        QCOMPARE(run.exitCode, 2);
        run = runBuilder(server.home(), {"--publish", "ftp://x/y", "--no-build", kpg});
        QCOMPARE(run.exitCode, 2);
        // Calls that contradict themselves: options that mean something only with --publish, a
        // publish together with --check, and a sort order given along with --no-build. They get
        // the same code as a bad address.
        for (const QStringList &call :
             {QStringList {"--no-build", kpg}, QStringList {"--replace-existing", kpg},
              QStringList {"--publish", "--check", kpg},
              QStringList {"--publish", "--no-build", "--sort-by", "name", kpg}}) {
            run = runBuilder(server.home(), call);
            QVERIFY2(run.exitCode == 2, qPrintable(call.join(' ')));
        }
        run = runBuilder(server.home(), {"--help"});
        // The help is the only place where a user can look up the exit codes, so these pieces tie
        // its text to the numbers the tests above expect.
        for (const char *said :
             {"--publish", "--no-build", "--accept-host-key", "--replace-existing", "4 - ", "5 - ",
              "6 - ", "7 - ", "8 - ", "known_hosts"})
            QVERIFY2(run.out.contains(QString::fromUtf8(said)), said);
    }

    // A password is asked on the terminal with the echo off, each time, and is written
    // nowhere.
    void passwordOnTheTerminal()
    {
        sshd::Server server(m_dir.filePath("password"));
        // The client has a key, so keys are switched off to bring it to the password. Ten tries on
        // the server's side leave the limit of three to the builder, and root is let in because
        // the tests may run as root.
        START_SSHD(server.start(
            &startWhy, "hostkey",
            "PasswordAuthentication yes\nPubkeyAuthentication no\nPermitRootLogin yes\n"
            "MaxAuthTries 10"));
        QVERIFY(server.trust());
        Project project;
        const QString folder = m_dir.filePath("password/project");
        QVERIFY(galleryfixture::makeProject(project, folder, 1, 1));
        QVERIFY(galleryfixture::build(project));
        // All strings are turned into bytes before the fork, so the child has nothing left to do
        // but a few C calls before it becomes the builder.
        const QByteArray kpg = QFile::encodeName(folder + "/p.kpg");
        const QByteArray url = server.url(m_dir.filePath("password/remote")).toUtf8();
        const QByteArray home = QFile::encodeName(server.home());
        const QByteArray builder = QFile::encodeName(Builder);
        // Wrong as a password and unlikely to occur by chance, so finding it in a file or on the
        // screen means that it leaked.
        const QByteArray secret = "not-the-password-4711";

        int master = -1;
        // The child gets a new terminal as its own, with its three standard streams on it; what it
        // shows there is read from master, and what is written to master arrives as typed keys.
        const pid_t child = forkpty(&master, nullptr, nullptr, nullptr);
        QVERIFY(child >= 0);
        if (child == 0) {
            setenv("HOME", home.constData(), 1);
            unsetenv("SSH_AUTH_SOCK");
            execl(builder.constData(), builder.constData(), "--publish", url.constData(),
                  "--no-build", kpg.constData(), static_cast<char *>(nullptr));
            // Reached only when the builder could not be started. _exit leaves without running the
            // destructors and exit handlers of the test process this child was copied from.
            _exit(127);
        }
        QByteArray screen;
        int prompts = 0;
        bool echoWasOff = true;
        // Up to 400 rounds of at most a tenth of a second's waiting, so a builder that stays
        // silent is given up after about 40 seconds.
        for (int round = 0; round < 400; ++round) {
            pollfd p {master, POLLIN, 0};
            if (poll(&p, 1, 100) <= 0)
                continue;
            char buffer[512];
            const ssize_t got = read(master, buffer, sizeof buffer);
            // On Linux a read from master fails once the other side is closed, so this is the
            // usual way out of the loop after the builder has ended.
            if (got <= 0)
                break;
            screen.append(buffer, int(got));
            // Counted over all that has appeared so far, because one read may bring half a prompt.
            // When the rest arrives the count goes up by one.
            const int seen = int(screen.count("Пароль для"));
            while (prompts < seen) {
                termios mode {};
                // On Linux, asking master gives the settings of the terminal the builder sees.
                // This is done before the answer is typed, so the echo must be off by the time the
                // prompt is visible.
                QVERIFY(tcgetattr(master, &mode) == 0);
                // One prompt with the echo on is enough to turn this false for good.
                echoWasOff = echoWasOff && !(mode.c_lflag & ECHO);
                const QByteArray line = secret + '\n';
                QCOMPARE(write(master, line.constData(), size_t(line.size())),
                         ssize_t(line.size()));
                ++prompts;
            }
        }
        // A builder still waiting at a prompt nobody answers fails the test, never hangs it.
        int status = 0;
        pid_t ended = 0;
        // 600 waits of a tenth of a second, so a minute at most, without blocking in waitpid.
        for (int wait = 0; wait < 600 && ended == 0; ++wait) {
            ended = waitpid(child, &status, WNOHANG);
            if (ended == 0)
                QTest::qWait(100);
        }
        if (ended == 0) {
            ::kill(child, SIGKILL);
            // After SIGKILL the child is sure to end, so this wait may block; it collects the dead
            // process. ended stays 0, and that makes the check below fail.
            waitpid(child, &status, 0);
        }
        close(master);
        QVERIFY2(ended == child, screen.constData());
        QVERIFY2(WIFEXITED(status), screen.constData());
        // The same code as for a key the server does not take: a refused login.
        QCOMPARE(WEXITSTATUS(status), 6);
        // A wrong answer is followed by a new question, three in all, and then the builder gives
        // up.
        QCOMPARE(prompts, 3);
        QVERIFY(echoWasOff);
        // Guards against the builder printing the password itself, which would show it even with
        // the echo off.
        QVERIFY2(!screen.contains(secret), screen.constData());
        // Covers the project, the HOME with its .ssh, the server's files and the remote side, as
        // all of them lie under this folder.
        const QMap<QString, QByteArray> everything
            = testfiles::snapshot(m_dir.filePath("password"), false);
        for (auto it = everything.cbegin(); it != everything.cend(); ++it)
            QVERIFY2(!it.value().contains(secret), qPrintable(it.key()));
    }

    // A publish killed in the middle of a file leaves its temporary file and its journal;
    // the next one finishes the gallery and leaves no temporary file.
    void killedPublishIsFinishedByTheNext()
    {
        sshd::Server server(m_dir.filePath("kill"));
        START_SSHD(server.start(&startWhy));
        QVERIFY(server.trust());
        Project project;
        const QString folder = m_dir.filePath("kill/project");
        QVERIFY(galleryfixture::makeProject(project, folder, 1, 2));
        QVERIFY(galleryfixture::build(project));
        // A large file of the gallery's own (a video, say) to be cut in the middle of.
        QByteArray large(8 * 1024 * 1024, Qt::Uninitialized);
        // Contents that vary along the file: the index is multiplied in unsigned arithmetic, which
        // may wrap, and the top byte kept. A piece lost, doubled or moved would show in the final
        // comparison, which a file of equal bytes would hide.
        for (int i = 0; i < large.size(); ++i)
            large[i] = char((i * 2654435761u) >> 24);
        QVERIFY(testfiles::writeFile(folder + "/out/a-large.bin", large));
        const QString kpg = folder + "/p.kpg";
        const QString remote = m_dir.filePath("kill/remote");

        // Half the size of the large file. The count covers all the client sends, with the
        // handshake and any file sent earlier, so the pause comes before 8 MiB of file contents
        // can have gone through.
        sshd::PausingRelay relay(server.port(), 4 * 1024 * 1024);
        QProcess builder;
        withoutTerminal(builder);
        builder.setProcessEnvironment(builderEnvironment(server.home()));
        // The relay's port is another address to known_hosts: it is named for it.
        builder.start(Builder,
                      {"--publish", server.url(remote, relay.port()), "--no-build",
                       "--accept-host-key", server.fingerprint(), kpg});
        QVERIFY(builder.waitForStarted());
        // QTRY runs the event loop while it waits, and the relay depends on that to pass bytes on
        // at all.
        QTRY_VERIFY_WITH_TIMEOUT(relay.paused(), 60000);
        // The relay may pause before the server has written what it received, so the file is
        // waited for on the disk as well. Only then is the kill sure to leave something behind.
        QTRY_VERIFY_WITH_TIMEOUT(!temporaryFiles(remote).isEmpty(), 30000);
        ::kill(pid_t(builder.processId()), SIGKILL);
        QVERIFY(builder.waitForFinished(10000));
        // Only after the builder is dead: cut earlier, it could notice the lost connection and
        // tidy up, and this would be another test.
        relay.cut();
        // CrashExit means ended by a signal, so the builder had no chance to clean up after
        // itself.
        QCOMPARE(builder.exitStatus(), QProcess::CrashExit);
        // The manifest is on the server before the gallery is complete. Through it the next
        // publish can tell its own unfinished files from foreign ones.
        QVERIFY(QFileInfo::exists(remote + "/" + ManifestName));

        // Straight to the server this time, without the relay. known_hosts has had this address
        // since trust(), so no fingerprint is needed.
        const BuilderRun again
            = runBuilder(server.home(), {"--publish", server.url(remote), "--no-build", kpg});
        QVERIFY2(again.exitCode == 0, qPrintable(again.err));
        QVERIFY(temporaryFiles(remote).isEmpty());
        QCOMPARE(files(remote, {ManifestName}), files(folder + "/out"));
    }

    // SIGTERM while the connection hangs in the middle of a file: the builder stops within
    // moments with its exit code, and the next publish finishes.
    void stoppedWhileTheConnectionHangs()
    {
        sshd::Server server(m_dir.filePath("term"));
        START_SSHD(server.start(&startWhy));
        QVERIFY(server.trust());
        Project project;
        const QString folder = m_dir.filePath("term/project");
        QVERIFY(galleryfixture::makeProject(project, folder, 1, 1));
        QVERIFY(galleryfixture::build(project));
        QVERIFY(
            testfiles::writeFile(folder + "/out/a-large.bin", QByteArray(8 * 1024 * 1024, 'z')));
        const QString kpg = folder + "/p.kpg";
        const QString remote = m_dir.filePath("term/remote");

        // A quarter of the file's size, so the builder still has plenty to send when the bytes
        // stop moving.
        sshd::PausingRelay relay(server.port(), 2 * 1024 * 1024);
        QProcess builder;
        withoutTerminal(builder);
        builder.setProcessEnvironment(builderEnvironment(server.home()));
        builder.start(Builder,
                      {"--publish", server.url(remote, relay.port()), "--no-build",
                       "--accept-host-key", server.fingerprint(), kpg});
        QVERIFY(builder.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(relay.paused(), 60000);
        ::kill(pid_t(builder.processId()), SIGTERM);
        // The relay still holds the connection open, so the builder has to break off its own wait.
        // The limit is well above what "moments" means, to allow for a slow machine.
        QTRY_VERIFY_WITH_TIMEOUT(builder.state() == QProcess::NotRunning, 15000);
        // NormalExit shows that the signal was caught and the builder left by itself, where an
        // uncaught SIGTERM would count as a crash.
        QCOMPARE(builder.exitStatus(), QProcess::NormalExit);
        // 128 + 15, the shell's way of writing "ended by SIGTERM".
        QCOMPARE(builder.exitCode(), 143);
        // Cut only after the builder has stopped, so the end of the connection cannot be what
        // stopped it.
        relay.cut();
        const BuilderRun again
            = runBuilder(server.home(), {"--publish", server.url(remote), "--no-build", kpg});
        QVERIFY2(again.exitCode == 0, qPrintable(again.err));
        // Whatever the stopped run left on the server, the finished publish has to have cleared
        // away.
        QVERIFY(temporaryFiles(remote).isEmpty());
        QCOMPARE(files(remote, {ManifestName}), files(folder + "/out"));
    }

    // The connection dropped in the middle of a file (a pulled cable): the builder says so,
    // naming the host and the file, and the next publish finishes with nothing left over.
    void droppedConnection()
    {
        sshd::Server server(m_dir.filePath("drop"));
        START_SSHD(server.start(&startWhy));
        QVERIFY(server.trust());
        Project project;
        const QString folder = m_dir.filePath("drop/project");
        QVERIFY(galleryfixture::makeProject(project, folder, 1, 1));
        QVERIFY(galleryfixture::build(project));
        QVERIFY(
            testfiles::writeFile(folder + "/out/a-large.bin", QByteArray(8 * 1024 * 1024, 'q')));
        const QString kpg = folder + "/p.kpg";
        const QString remote = m_dir.filePath("drop/remote");

        sshd::PausingRelay relay(server.port(), 2 * 1024 * 1024);
        QProcess builder;
        withoutTerminal(builder);
        builder.setProcessEnvironment(builderEnvironment(server.home()));
        builder.start(Builder,
                      {"--publish", server.url(remote, relay.port()), "--no-build",
                       "--accept-host-key", server.fingerprint(), kpg});
        QVERIFY(builder.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(relay.paused(), 60000);
        // Both sides are aborted at once, so the builder meets a broken connection, in contrast to
        // the silent hang in the test before.
        relay.cut();
        QTRY_VERIFY_WITH_TIMEOUT(builder.state() == QProcess::NotRunning, 15000);
        // 7 and not 4, although the connection is what failed: 4 is for a server that was not
        // reached in the first place.
        QCOMPARE(builder.exitCode(), 7);
        const QString err = QString::fromLocal8Bit(builder.readAllStandardError());
        // The address is the relay's, as that is the one the builder was given.
        QVERIFY2(err.contains(QString("127.0.0.1:%1").arg(relay.port())), qPrintable(err));
        // The slash after the folder asks for the path of something inside it; which file was on
        // its way is left open.
        QVERIFY2(err.contains(remote + "/"), qPrintable(err));
        QVERIFY2(err.contains("соединение"), qPrintable(err));

        const BuilderRun again
            = runBuilder(server.home(), {"--publish", server.url(remote), "--no-build", kpg});
        QVERIFY2(again.exitCode == 0, qPrintable(again.err));
        QVERIFY(temporaryFiles(remote).isEmpty());
        QCOMPARE(files(remote, {ManifestName}), files(folder + "/out"));
    }

    // A server disk that fills up: a gallery that does not fit is refused before anything
    // changes; one whose files run out of room on the way stops with an error that names the
    // host and the file, and the gallery published before is there as it was, with no
    // temporary file.
    void smallDiskFillsUp()
    {
        // The mount point lies in the test's folder: the mount itself is the server's alone.
        const QString at = m_dir.filePath("disk/mnt");
        sshd::Server server(m_dir.filePath("disk"));
        {
            // Written out instead of START_SSHD because a failed start means something else here:
            // without the right to mount, the test is skipped and not failed.
            const QString missingWhy = sshd::Server::missing();
            if (!missingWhy.isEmpty())
                QSKIP(qPrintable(missingWhy));
            QString why;
            // The disk gets two limits, one for each half of the test: 1 MiB of room for the file
            // that is too large, and 40 inodes for the many small ones.
            if (!server.start(&why, "hostkey", QString(), "size=1m,nr_inodes=40", at))
                QSKIP(qPrintable("no file system of its own for the server (unshare and mount "
                                 "of a tmpfs need CAP_SYS_ADMIN): "
                                 + why));
        }
        QVERIFY(server.trust());
        Project project;
        const QString folder = m_dir.filePath("disk/project");
        QVERIFY(galleryfixture::makeProject(project, folder, 1, 2));
        QVERIFY(galleryfixture::build(project));
        // A path as the server sees it. In the test's own view of the file system nothing is
        // mounted there, so reading it back has to go through server.local().
        const QString remote = at + "/site";
        galleryfixture::Hooks hooks;
        PublishResult result = publish(server, project, remote, hooks);
        QCOMPARE(int(result.outcome), int(PublishOutcome::Done));
        // The state that both failed publishes below are measured against.
        const QMap<QString, QByteArray> published = files(server.local(remote));
        const QMap<QString, QByteArray> gallery = files(folder + "/out");

        // More bytes than there is room for: refused before the first change.
        QByteArray large(2 * 1024 * 1024, 'x');
        // 2 MiB on a disk of 1 MiB cannot fit, whatever else is there, so the refusal does not
        // depend on the gallery's size.
        QVERIFY(testfiles::writeFile(folder + "/out/large.bin", large));
        hooks = {};
        result = publish(server, project, remote, hooks);
        QCOMPARE(int(result.outcome), int(PublishOutcome::RemoteFailed));
        QVERIFY2(result.error.contains(QString("127.0.0.1:%1").arg(server.port())),
                 qPrintable(result.error));
        // The server's own wording for a full disk is expected in both halves, whether the lack is
        // found beforehand or on the way.
        QVERIFY2(result.error.contains("No space left on device"), qPrintable(result.error));
        // The whole listing is compared, with the manifest: a publish refused in advance has not
        // even begun its journal.
        QCOMPARE(files(server.local(remote)), published);
        // Taken away so that the next publish gets past the check of the bytes and fails for want
        // of inodes.
        QVERIFY(QFile::remove(folder + "/out/large.bin"));

        // Room for the bytes, not for the files: the disk fills up on the way.
        for (int i = 0; i < 60; ++i)
            QVERIFY(testfiles::writeFile(
                        folder + QString("/out/more/f%1.txt").arg(i, 2, 10, QChar('0')),
                        QByteArray(100, 'y'))
                    || (QDir().mkpath(folder + "/out/more")
                        && testfiles::writeFile(
                            folder + QString("/out/more/f%1.txt").arg(i, 2, 10, QChar('0')),
                            QByteArray(100, 'y'))));
        // Sixty files of 100 bytes are only 6000 bytes, far below 1 MiB, but more files than the
        // 40 inodes allow. The lack can show only when one of them is created.
        hooks = {};
        result = publish(server, project, remote, hooks);
        QCOMPARE(int(result.outcome), int(PublishOutcome::RemoteFailed));
        QVERIFY2(result.error.contains(QString("127.0.0.1:%1").arg(server.port())),
                 qPrintable(result.error));
        // The name ends at "f" because which of the sixty is the first without room depends on how
        // many inodes the gallery already uses.
        QVERIFY2(result.error.contains(remote + "/more/f"), qPrintable(result.error));
        QVERIFY2(result.error.contains("No space left on device"), qPrintable(result.error));
        const QMap<QString, QByteArray> after = files(server.local(remote));
        for (auto it = published.cbegin(); it != published.cend(); ++it) {
            // The manifest is left out because a publish that has begun may have changed it; the
            // gallery's files may not differ.
            if (it.key() != ManifestName)
                QCOMPARE(after.value(it.key()), it.value());
        }
        // The failed file must not leave its temporary one behind, as that would hold on to an
        // inode the full disk is short of.
        QVERIFY(temporaryFiles(server.local(remote)).isEmpty());
        Q_UNUSED(gallery);
    }
};

// Qt's event loop without a window: the relay and the QTRY waits need the loop, and nothing here
// needs a display.
QTEST_GUILESS_MAIN(tst_PublishSshd)
#include "tst_publishsshd.moc"
