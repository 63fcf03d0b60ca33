#pragma once

#include <QString>
#include <QStringList>

namespace fotolist {

class Project;

// --publish on the command line: the options beside it and what it does.
struct PublishOptions {
    bool publish = false;
    bool noBuild = false; // publish the gallery as it is on disk
    QString url; // empty: the project's target
    QString acceptHostKey; // SHA256:... of an unknown host to trust
    bool replaceExisting = false;
    bool quiet = false;
};

// The exit codes of a publish; 0 when it went, 128 + the signal when one stopped it.
enum PublishExitCode {
    ExitPublishConnect = 4,
    ExitPublishHostKey = 5,
    ExitPublishAuth = 6,
    ExitPublishFailed = 7,
    ExitPublishLeftAlone = 8,
};

// "--publish=URL" as "--publish" and URL, so the URL can stand anywhere among the arguments.
QStringList splitPublishArguments(const QStringList &arguments);
// A positional argument that is a target URL rather than a project.
bool looksLikeTarget(const QString &argument);

// Publishes the project's gallery with progress on standard error and the summary on
// standard output; the exit code.
int publishProject(const Project &project, const PublishOptions &options);

// The paragraph of --help on publishing.
extern const char PublishHelpText[];

} // namespace fotolist
