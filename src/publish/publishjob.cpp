#include "publishjob.h"

#include "model/project.h"
#include "publishtarget.h"
#include "sshconnection.h"

#include <QDir>
#include <QFileInfo>

namespace fotolist {

PublishRequest publishRequestFor(const Project &project, const QString &sshFolder,
                                 const QString &target)
{
    PublishRequest request;
    request.target = target.isEmpty() ? project.publishTarget() : target;
    if (const TZeZozirev *root = project.projectObject())
        request.galleryFolder = root->Path();
    request.sshFolder = sshFolder;
    const QString file = project.ProjectFileName();
    if (!file.isEmpty()) {
        const QFileInfo info(file);
        request.keepHere = {info.absoluteFilePath(),
                            info.absoluteDir().filePath(QLatin1Char('.') + info.fileName()
                                                        + QLatin1String(".lock"))};
    }
    return request;
}

PublishResult publishFolder(const PublishRequest &request, PublishHooks &hooks)
{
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
    hooks.stage(QStringLiteral("Чтение галереи %1...")
                    .arg(QDir::toNativeSeparators(request.galleryFolder)));
    LocalGallery gallery;
    if (request.galleryFolder.isEmpty()
        || !scanGallery(request.galleryFolder, request.keepHere, &gallery, &why,
                        [&hooks] { return hooks.stopRequested(); })) {
        result.outcome
            = hooks.stopRequested() ? PublishOutcome::Stopped : PublishOutcome::LocalFailed;
        result.error
            = request.galleryFolder.isEmpty() ? QStringLiteral("у проекта нет папки галереи") : why;
        return result;
    }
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

    SshConnection connection;
    if (!connection.open(target, request.sshFolder, hooks, &result.outcome, &result.error))
        return result;
    connection.stopRequested = [&hooks] { return hooks.stopRequested(); };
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
