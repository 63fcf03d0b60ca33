#pragma once

#include "publisher.h"

#include <QString>
#include <QStringList>

namespace fotolist {

class Project;

// One publish: a built gallery folder to a target URL.
struct PublishRequest {
    QString target; // sftp://USER@HOST[:PORT]/PATH
    QString galleryFolder;
    QStringList keepHere; // files inside the gallery folder that stay here (the project's)
    QString sshFolder; // where the keys and known_hosts lie: $HOME/.ssh
};

// The publish of a project's gallery: its output folder, its target (or the one given).
PublishRequest publishRequestFor(const Project &project, const QString &sshFolder,
                                 const QString &target = QString());

// Reads the gallery, connects, checks the host and logs in, and publishes (publishGallery).
PublishResult publishFolder(const PublishRequest &request, PublishHooks &hooks);

} // namespace fotolist
