#pragma once

#include "localgallery.h"
#include "manifest.h"
#include "publishhooks.h"
#include "remotefs.h"

namespace fotolist {

struct PublishStats {
    int sent = 0;
    qint64 sentBytes = 0;
    int removed = 0;
    int unchanged = 0;
    int leftAlone = 0;
};

struct PublishResult {
    PublishOutcome outcome = PublishOutcome::Done;
    QString error; // names the host and the file
    PublishStats stats;
    // Gallery files not sent because something that is not ours stands under their names.
    QStringList leftAlone;
};

// Makes the remote folder hold the gallery, touching only what the manifest there says a
// publish put in it: sends the files whose bytes differ from the manifest's (each under a
// temporary name renamed over the old one, pages last, so a visitor never meets half a
// file or a page before its pictures), removes the files of the manifest the gallery no
// longer has and the folders a publish made that are then empty, and writes the manifest
// last. Before the first change it writes the manifest with what it is about to create, so
// a publish cut off at any point is finished by the next one, which also removes the
// temporary files the cut left. Files under gallery names that the manifest does not list
// are replaced only when hooks.confirmReplace says so. Every path sent is the remote folder
// and a path isSafeRelativePath accepts; nothing is reached through a link on the server.
PublishResult publishGallery(RemoteFs &fs, const QByteArray &remoteFolder, const QString &host,
                             const LocalGallery &gallery, PublishHooks &hooks);

} // namespace fotolist
