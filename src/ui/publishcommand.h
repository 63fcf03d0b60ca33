#pragma once

#include "publisher.h"
#include "publishform.h"

#include <QObject>
#include <QPointer>
#include <atomic>
#include <memory>

class QThread;
class QWidget;

namespace fotolist {

class Dialogs;
class Project;

// "Опубликовать": the project's gallery to its target, on a thread of its own so the window
// keeps painting; the host key question, passwords and the question about foreign files come
// to the window's thread through the dialogs, the progress to a PublishForm.
class PublishCommand : public QObject {
    Q_OBJECT
public:
    PublishCommand(Project *project, Dialogs *dialogs, QWidget *window);
    ~PublishCommand() override;

    // Starts a publish; nothing when one goes on or the project has no target (then it
    // says where to give one).
    void publish();
    bool isPublishing() const { return m_thread != nullptr; }
    // The window of the publish going on, or of the last one while it shows its end.
    PublishForm *form() const { return m_form; }
    const PublishResult &lastResult() const { return m_result; }

    // Where the keys and known_hosts are: $HOME/.ssh.
    static QString sshFolder();

    // Asked on the window's thread for the publishing one.
    bool askHostKey(const QString &host, const QString &fingerprint);
    bool askSecret(const QString &prompt, bool echo, QByteArray *answer);
    bool askReplace(const QString &host, const QStringList &paths);

Q_SIGNALS:
    // A publish began (true) or ended (false): the window stays still meanwhile.
    void publishingChanged(bool publishing);
    void finished(PublishOutcome outcome);

private:
    void ended();

    Project *m_project;
    Dialogs *m_dialogs;
    QWidget *m_window;
    QThread *m_thread = nullptr;
    QPointer<PublishForm> m_form;
    std::shared_ptr<std::atomic<bool>> m_stop;
    PublishResult m_result;
    QStringList m_warnings;
};

} // namespace fotolist
