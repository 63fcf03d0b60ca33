/*
 * Turns a project into a publish request and carries it out, from checking the target to handing
 * over to publishGallery. The cheap checks come first, so a bad target or a missing gallery folder
 * ends the run before anything is sent. Then a second thread scans the gallery while the calling
 * thread opens the connection, and the two meet at a join before either result is used. Only with
 * both in hand is SFTP started on that connection and the publish run.
 */
#include "publishjob.h"

#include "model/project.h"
#include "publishtarget.h"
#include "sshconnection.h"

#include <QDir>
#include <QFileInfo>
#include <atomic>
#include <thread>

namespace fotolist {

PublishRequest publishRequestFor(const Project &project, const QString &sshFolder,
                                 const QString &target)
{
    PublishRequest request;
    request.target = target.isEmpty() ? project.publishTarget() : target;
    // Without a project object the folder stays empty, which publishFolder answers with
    // LocalFailed.
    if (const TZeZozirev *root = project.projectObject())
        request.galleryFolder = root->Path();
    request.sshFolder = sshFolder;
    const QString file = project.ProjectFileName();
    if (!file.isEmpty()) {
        // The project file and its lock file may lie inside the gallery folder and must not be
        // sent. For /g/a.prj the list holds /g/a.prj and /g/.a.prj.lock; a project with no file
        // name leaves it empty.
        const QFileInfo info(file);
        request.keepHere = {info.absoluteFilePath(),
                            info.absoluteDir().filePath(QLatin1Char('.') + info.fileName()
                                                        + QLatin1String(".lock"))};
    }
    return request;
}

PublishResult publishFolder(const PublishRequest &request, PublishHooks &hooks)
{
    // The outcome begins as Done, so each early return on a failure has to set it first.
    PublishResult result;
    PublishTarget target;
    QString why;
    if (request.target.trimmed().isEmpty()) {
        result.outcome = PublishOutcome::BadTarget;
        result.error = QStringLiteral("не задано, куда публиковать: адрес sftp://пользователь@"
                                      "сервер/путь на странице \"Параметры\" проекта или после "
                                      "--publish");
        return result;
    }
    if (!parsePublishTarget(request.target, &target, &why)) {
        result.outcome = PublishOutcome::BadTarget;
        result.error = why;
        return result;
    }
    if (request.galleryFolder.isEmpty() || !QFileInfo(request.galleryFolder).isDir()) {
        result.outcome = PublishOutcome::LocalFailed;
        result.error = request.galleryFolder.isEmpty()
            ? QStringLiteral("у проекта нет папки галереи")
            : QStringLiteral("нет папки галереи %1: соберите галерею перед публикацией")
                  .arg(QDir::toNativeSeparators(request.galleryFolder));
        return result;
    }
    // The gallery is read and hashed while the connection is made: on a gallery that did not
    // change, the two are nearly all a publish costs.
    hooks.stage(QStringLiteral("Чтение галереи %1...")
                    .arg(QDir::toNativeSeparators(request.galleryFolder)));
    LocalGallery gallery;
    QString scanWhy;
    bool scanned = false;
    // Written by this thread and polled by the scan, hence atomic. The plain variables the scan
    // fills (scanned, gallery, scanWhy) need no lock because they are read only after the join.
    std::atomic<bool> giveUp {false};
    // The lambda holds references to locals of this function, so no return may come between here
    // and the join; destroying a thread that is still joinable would also end the program.
    std::thread scan([&] {
        scanned = !request.galleryFolder.isEmpty()
            && scanGallery(request.galleryFolder, request.keepHere, &gallery, &scanWhy,
                           [&] { return giveUp.load() || hooks.stopRequested(); });
    });
    SshConnection connection;
    const bool connected
        = connection.open(target, request.sshFolder, hooks, &result.outcome, &result.error);
    // With no server to publish to, the scan's result is useless, so it is told to give up and the
    // join below need not wait for a whole gallery to be hashed.
    if (!connected)
        giveUp.store(true);
    scan.join();
    // A failed connection also makes the scan fail, through giveUp. Testing connected here keeps
    // the reason that open() wrote from being replaced by the scan's.
    if (connected && !scanned) {
        // The scan returns false both for a stop and for a read error, so the hooks are asked
        // again to tell the two apart.
        result.outcome
            = hooks.stopRequested() ? PublishOutcome::Stopped : PublishOutcome::LocalFailed;
        result.error = request.galleryFolder.isEmpty()
            ? QStringLiteral("у проекта нет папки галереи")
            : scanWhy;
        return result;
    }
    if (!connected)
        return result;
    // An empty gallery is refused because publishing it would remove from the server each file its
    // manifest lists.
    if (gallery.files.isEmpty()) {
        result.outcome = PublishOutcome::LocalFailed;
        result.error = QStringLiteral("в папке галереи %1 нет файлов: соберите галерею перед "
                                      "публикацией")
                           .arg(QDir::toNativeSeparators(request.galleryFolder));
        return result;
    }
    if (!gallery.leftOut.isEmpty())
        hooks.warning(QStringLiteral("остаются здесь, не публикуются: %1")
                          .arg(gallery.leftOut.join(QStringLiteral("; "))));

    connection.stopRequested = [&hooks] { return hooks.stopRequested(); };
    // Declared after the connection it points to, so it is destroyed before it.
    SftpClient sftp(&connection);
    sftp.stopRequested = [&hooks] { return hooks.stopRequested(); };
    RemoteError error;
    if (!sftp.start(&error)) {
        result.outcome = error.kind == RemoteError::Stopped ? PublishOutcome::Stopped
                                                            : PublishOutcome::ConnectFailed;
        result.error
            = QStringLiteral("%1: SFTP не началось: %2").arg(target.hostLabel(), error.text);
        return result;
    }
    return publishGallery(sftp, target.folder, target.hostLabel(), gallery, hooks);
}

} // namespace fotolist
