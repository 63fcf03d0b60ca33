// Publishing over SFTP to a private sshd on 127.0.0.1 (the tests' server): a gallery of 640
// generated photographs (20 themes of 32, 1024-pixel copies, thumbnails, pages) is published
// to an empty folder, then again unchanged, and the same files are copied by rsync -e ssh
// to another empty folder, first publish and rsync taking turns.
//
// usage: bench_publish [rounds]   default 3
// With --serve FOLDER it only builds the gallery in FOLDER, starts the server and prints the
// commands for a paired timing of a first publish against rsync; it serves until stopped.

#include "../tests/publish/galleryfixture.h"
#include "../tests/publish/sshdfixture.h"
#include "image/jpegcodec.h"
#include "photogen.h"
#include "publishjob.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>

using namespace fotolist;

namespace {

// Answers no to every question, so a publish works only if it needs none: the host key must
// already be known through server.trust(), and the login must need no typed secret. A run that
// would have to ask is refused instead of waiting at a prompt.
class Quiet : public PublishHooks {
public:
    bool acceptHostKey(const QString &, const QString &) override { return false; }
    bool askSecret(const QString &, bool, QByteArray *) override { return false; }
    bool confirmReplace(const QString &, const QStringList &) override { return false; }
    bool stopRequested() override { return false; }
};

// Drops all progress and never asks to stop, so makeGallery's run goes on to its own end. Errors
// still reach stderr, since the caller sees only that the gallery was not built.
class Silent : public RunProgress {
public:
    void Start(const QString &, int) override { }
    void SetProgress(int) override { }
    bool StopRequested() const override { return false; }
    bool confirmStop() override { return false; }
    void clearStopRequest() override { }
    void reportError(const RunError &error) override
    {
        std::fprintf(stderr, "error: %s\n", qPrintable(error.message));
    }
    void Finish() override { }
};

// Writes the templates, fills the project with themes and pictures, then runs the gallery into
// folder/out. True means that the run finished and the project was saved as p.kpg, the file that
// the commands printed by --serve name.
bool makeGallery(Project &project, const QString &folder, int themes, int pictures)
{
    QDir().mkpath(folder + "/src");
    for (const auto &[name, text] :
         {std::pair {"theme.htm", "<h1>~InsertThemeCaption~</h1>~InsertTable~~InsertNavigator~\n"},
          std::pair {"pic.htm", "<p>~InsertTable~</p><a href=\"~InsertNext~\">next</a>\n"},
          std::pair {"index.htm", "<a href=\"~InsertPathTheme~\">~InsertListThemeCaption~</a>\n"}})
        testfiles::writeFile(folder + "/" + name, text);
    project.NewProject(folder);
    project.projectObject()->SetPath(folder + "/out");
    project.projectObject()->SetTemplate(folder + "/index.htm");
    for (int t = 0; t < themes; ++t) {
        KpNode *theme = project.AddThemeNode(QStringLiteral("Тема %1").arg(t));
        project.setThemeNode(theme);
        zeObject(theme)->SetPath(QStringLiteral("theme%1").arg(t));
        zeObject(theme)->SetTemplate(folder + "/theme.htm");
        zeObject(theme)->SetPicTemplate(folder + "/pic.htm");
        zeObject(theme)->SetResizeIndex(2);
        for (int p = 0; p < pictures; ++p) {
            const QString file = QStringLiteral("%1/src/t%2p%3.jpg").arg(folder).arg(t).arg(p);
            // A photograph already there is kept, which spares the slow generation when --serve is
            // started again on the same folder. The seed is t * 1000 + p, so theme 3, picture 5
            // gets 3005; seeds stay distinct as long as a theme has at most 1000 pictures.
            if (!QFileInfo::exists(file)) {
                QByteArray jpeg;
                QString error;
                if (!encodeJpeg(makePhoto(1600, 1200, std::uint64_t(t * 1000 + p)), 90, &jpeg,
                                &error)
                    || !testfiles::writeFile(file, jpeg))
                    return false;
            }
            project.AddPicNode(file, false);
        }
    }
    Silent silent;
    QString error;
    // The project is saved only after a finished run, because && stops at the first failure.
    return RunGallery(project, silent) == RunOutcome::Finished
        && SaveProject(project, folder + "/p.kpg", &error);
}

// Takes the list by value because it sorts it, leaving the caller's order alone. With an even
// count it returns the upper of the two middle values: of four values, the one at index 2. The
// list must not be empty, which main ensures by running at least one round.
double median(QList<double> values)
{
    std::sort(values.begin(), values.end());
    return values.at(values.size() / 2);
}

// The keys of the snapshot are used as paths relative to the folder, and sizes are read from disk.
// Entries that are not files are left out of the sum, whereas main's count takes them all and so
// prints "entries".
qint64 bytesBelow(const QString &folder)
{
    qint64 total = 0;
    const QMap<QString, QByteArray> all = testfiles::snapshot(folder);
    for (auto it = all.cbegin(); it != all.cend(); ++it) {
        const QFileInfo info(folder + "/" + it.key());
        if (info.isFile())
            total += info.size();
    }
    return total;
}

// The order of the six arguments is fixed: --serve prints them by index and puts quotes round
// number 3, the ssh command, because it contains spaces. The slash after the source makes rsync
// copy the folder's contents and not the folder itself.
QStringList rsyncArguments(const sshd::Server &server, const QString &from, const QString &to)
{
    // ssh gets the test server's own key and known_hosts file. BatchMode makes it fail instead of
    // asking for a password, which would stall the timing.
    const QString ssh
        = QStringLiteral(
              "ssh -p %1 -i %2/.ssh/id_ed25519 -o UserKnownHostsFile=%2/.ssh/known_hosts "
              "-o StrictHostKeyChecking=yes -o BatchMode=yes")
              .arg(server.port())
              .arg(server.home());
    return {"-a", "--delete", "-e",
            ssh,  from + "/", QStringLiteral("%1@127.0.0.1:%2/").arg(sshd::userName(), to)};
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    // Without this, keys held by the user's running ssh agent could be offered to the server. The
    // rsync child inherits the changed environment, so it applies to both sides of the comparison.
    qunsetenv("SSH_AUTH_SOCK");
    const QStringList args = app.arguments();
    const bool serve = args.size() > 2 && args.at(1) == "--serve";
    // toInt() gives 0 for text that is no number, and max() lifts that to 1, so "0" and "abc" both
    // mean one round.
    const int rounds = !serve && args.size() > 1 ? std::max(1, args.at(1).toInt()) : 3;
    // A machine that lacks what the server needs counts as a skip, with exit code 0, not as a
    // failure.
    if (!sshd::Server::missing().isEmpty()) {
        std::printf("skipped: %s\n", qPrintable(sshd::Server::missing()));
        return 0;
    }
    QTemporaryDir temporary;
    // The temporary folder is deleted when its object goes at the end of main; a folder named with
    // --serve stays, along with its photographs.
    const QString folder = serve ? QDir(args.at(2)).absolutePath() : temporary.path();
    sshd::Server server(folder + "/sshd");
    QString why;
    if (!server.start(&why) || !server.trust()) {
        std::printf("the server did not start: %s\n", qPrintable(why));
        return 1;
    }
    Project project;
    QElapsedTimer clock;
    clock.start();
    if (!makeGallery(project, folder + "/project", 20, 32)) {
        std::printf("the gallery was not built\n");
        return 1;
    }
    const QString out = folder + "/project/out";
    const qint64 bytes = bytesBelow(out);
    const int fileCount = int(testfiles::snapshot(out).size());
    std::printf("gallery: 640 pictures, %d entries, %.1f MiB (built in %.1f s)\n", fileCount,
                bytes / 1048576.0, clock.elapsed() / 1000.0);

    if (serve) {
        const QString remote = folder + "/remote";
        std::printf("server on 127.0.0.1:%d, HOME=%s\n", server.port(), qPrintable(server.home()));
        // Each printed command clears its target first, so that every repetition is a first
        // publish, and --no-build keeps the building of the gallery out of the time.
        std::printf(
            "first publish:\n  sh -c 'rm -rf %s/a && exec env HOME=%s fotolist-build --quiet "
            "--publish %s --no-build %s/project/p.kpg'\n",
            qPrintable(remote), qPrintable(server.home()), qPrintable(server.url(remote + "/a")),
            qPrintable(folder));
        const QStringList rsync = rsyncArguments(server, out, remote + "/b");
        std::printf(
            "rsync:\n  sh -c 'rm -rf %s/b && mkdir -p %s/b && exec rsync %s %s %s \"%s\" %s %s'\n",
            qPrintable(remote), qPrintable(remote), qPrintable(rsync.at(0)),
            qPrintable(rsync.at(1)), qPrintable(rsync.at(2)), qPrintable(rsync.at(3)),
            qPrintable(rsync.at(4)), qPrintable(rsync.at(5)));
        // The loop below never returns, so without the flush the commands would stay in the buffer
        // when the output goes to a pipe or a file.
        std::fflush(stdout);
        for (;;)
            QThread::sleep(3600);
    }

    QList<double> first;
    QList<double> rsyncTimes;
    QList<double> again;
    for (int round = 0; round < rounds; ++round) {
        // Each round has a new remote folder, with a for the publish and b for rsync, so neither
        // finds files from an earlier round.
        const QString remote = QStringLiteral("%1/remote/round%2").arg(folder).arg(round);
        Quiet hooks;
        clock.restart();
        const PublishResult result = publishFolder(
            publishRequestFor(project, server.home() + "/.ssh", server.url(remote + "/a")), hooks);
        first << clock.elapsed() / 1000.0;
        if (result.outcome != PublishOutcome::Done) {
            std::printf("publish failed: %s\n", qPrintable(result.error));
            return 1;
        }
        // Made before the clock restarts, so that creating the target is not charged to rsync. The
        // time does include starting rsync and its ssh.
        QDir().mkpath(remote + "/b");
        QProcess rsync;
        clock.restart();
        rsync.start("rsync", rsyncArguments(server, out, remote + "/b"));
        rsync.waitForFinished(600000);
        rsyncTimes << clock.elapsed() / 1000.0;
        if (rsync.exitCode() != 0) {
            std::printf("rsync failed: %s\n", rsync.readAllStandardError().constData());
            return 1;
        }
        // Folder a now holds the full gallery, so these runs measure only finding out that nothing
        // changed. Three per round give nine samples at the default of three rounds. A file sent
        // here is reported but does not end the run.
        for (int i = 0; i < 3; ++i) {
            clock.restart();
            const PublishResult unchanged = publishFolder(
                publishRequestFor(project, server.home() + "/.ssh", server.url(remote + "/a")),
                hooks);
            again << clock.elapsed() / 1000.0;
            if (unchanged.stats.sent != 0)
                std::printf("an unchanged gallery sent %d files\n", unchanged.stats.sent);
        }
    }
    const double firstMedian = median(first);
    const double rsyncMedian = median(rsyncTimes);
    const double againMedian = median(again);
    std::printf("first publish:           %.3f s median of %d (%.0f MiB/s)\n", firstMedian, rounds,
                bytes / 1048576.0 / firstMedian);
    // A ratio below 1 means that the publish was faster: 2.0 s against rsync's 2.5 s prints 0.80.
    std::printf("rsync -a -e ssh:         %.3f s median of %d (first publish / rsync: %.2f)\n",
                rsyncMedian, rounds, firstMedian / rsyncMedian);
    std::printf("re-publish, unchanged:   %.3f s median of %lld (target < 1 s: %s)\n", againMedian,
                static_cast<long long>(again.size()), againMedian < 1.0 ? "met" : "not met");
    // A missed target does not change the exit code; only a failed setup, publish or rsync gives
    // 1.
    return 0;
}
