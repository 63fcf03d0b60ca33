#pragma once

#include <QByteArray>
#include <QString>

namespace fotolist {

// Where a gallery goes: sftp://USER@HOST[:PORT]/PATH. The path is absolute on the server, as
// curl reads such URLs; user, host and path may be percent-encoded.
struct PublishTarget {
    QString user; // empty: the server is asked for the local user's name
    QString host; // without the brackets of an IPv6 address
    int port = 22;
    QByteArray folder; // absolute, without a trailing slash, never holding "." or ".."

    // "user@host:port" as messages name the server (the port only when it is not 22).
    QString hostLabel() const;
    // The URL again, percent-encoded where it must be.
    QString url() const;
};

// Reads a target URL. False with the reason when it is not one this program can publish to:
// another scheme, a password in it (it would be kept in the project file; the program asks
// for it instead), a query or a fragment, a path relative to the home folder, ".." or "." in
// the path, the server's root itself.
bool parsePublishTarget(const QString &text, PublishTarget *target, QString *why);

} // namespace fotolist
