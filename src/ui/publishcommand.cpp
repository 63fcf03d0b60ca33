/*
 * Publishes the project's folder on a separate thread while the window stays responsive. publish()
 * parses the target, opens a progress form, copies what the job needs into a request and starts
 * the thread. The job talks back through WindowHooks: its questions block the thread until a
 * dialog on the window's thread answers, while stage and progress calls are queued to the form.
 * The result is queued the same way, and ended() then frees the thread, shows the outcome and
 * emits the signals. One atomic stop flag per run is shared by the form, the hooks and the
 * questions.
 */
#include "publishcommand.h"

#include "dialogs.h"
#include "model/project.h"
#include "publishform.h"
#include "publishjob.h"
#include "publishtarget.h"
#include "text/names.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QMetaObject>
#include <QThread>
#include <cstring>

namespace fotolist {

namespace {

// The hooks on the publishing thread: questions wait for the window's thread, progress goes
// to it without waiting, a few times a second.
class WindowHooks : public PublishHooks {
public:
    WindowHooks(PublishCommand *command, std::shared_ptr<std::atomic<bool>> stop)
        : m_command(command)
        , m_stop(std::move(stop))
    {
        m_clock.start();
    }

    bool acceptHostKey(const QString &host, const QString &fingerprint) override
    {
        bool yes = false;
        // The lambda may capture by reference because this call does not return until the lambda
        // has run. It must come from another thread than the command's: a blocking queued call to
        // one's own thread deadlocks.
        QMetaObject::invokeMethod(
            m_command, [&] { yes = m_command->askHostKey(host, fingerprint); },
            Qt::BlockingQueuedConnection);
        return yes;
    }
    bool askSecret(const QString &prompt, bool echo, QByteArray *answer) override
    {
        bool yes = false;
        // The caller's answer is written from the window's thread, while the thread that owns it
        // stands blocked here.
        QMetaObject::invokeMethod(
            m_command, [&] { yes = m_command->askSecret(prompt, echo, answer); },
            Qt::BlockingQueuedConnection);
        return yes;
    }
    bool confirmReplace(const QString &host, const QStringList &paths) override
    {
        bool yes = false;
        QMetaObject::invokeMethod(
            m_command, [&] { yes = m_command->askReplace(host, paths); },
            Qt::BlockingQueuedConnection);
        return yes;
    }
    bool stopRequested() override { return m_stop->load(); }
    void stage(const QString &text) override
    {
        post([text](PublishForm *form) { form->showStage(text); });
    }
    void transferStarted(int files, qint64 bytes) override
    {
        post([files, bytes](PublishForm *form) { form->startTransfer(files, bytes); });
    }
    void fileStarted(const QString &path) override
    {
        // Several files go at once: the latest begun is shown, a few times a second.
        const qint64 now = m_clock.elapsed();
        // A file begun within 100 ms of the last one shown is dropped, not postponed.
        if (now - m_fileShownAt < 100)
            return;
        m_fileShownAt = now;
        post([path](PublishForm *form) { form->showFile(path); });
    }
    void transferred(int files, qint64 bytes) override
    {
        const qint64 now = m_clock.elapsed();
        if (now - m_shownAt < 50)
            return;
        m_shownAt = now;
        post([files, bytes](PublishForm *form) { form->showProgress(files, bytes); });
    }
    // Collected here instead of being posted; the thread function copies the list once
    // publishFolder has returned.
    void warning(const QString &text) override { warnings.append(text); }

    QStringList warnings;

private:
    // The callable is copied into the queued event, since it runs after the hook has returned and
    // its reference arguments may be gone.
    template<typename F> void post(F show)
    {
        QPointer<PublishForm> form = m_command->form();
        QMetaObject::invokeMethod(
            m_command,
            [form, show] {
                // The form can be deleted between posting and delivery; the QPointer is then null
                // and the update is dropped.
                if (form)
                    show(form.data());
            },
            Qt::QueuedConnection);
    }

    PublishCommand *m_command;
    std::shared_ptr<std::atomic<bool>> m_stop;
    QElapsedTimer m_clock;
    // Far enough in the past for the first report to pass: at 0 ms, 0 - (-1000) = 1000, which is
    // not below 50. If that one is shown, a report at 30 ms is dropped and one at 50 ms is shown.
    qint64 m_shownAt = -1000;
    qint64 m_fileShownAt = -1000;
};

} // namespace

PublishCommand::PublishCommand(Project *project, Dialogs *dialogs, QWidget *window)
    : QObject(window)
    , m_project(project)
    , m_dialogs(dialogs)
    , m_window(window)
{
}

PublishCommand::~PublishCommand()
{
    if (!m_thread)
        return;
    // The thread may wait for a question to this one: it is answered "no" from now on.
    m_stop->store(true);
    // The ask methods test this pointer first, so a question that arrives during destruction is
    // refused without opening a dialog.
    m_dialogs = nullptr;
    // Waits in slices of 50 ms and runs events in between: a thread blocked in a question is
    // released only when this thread handles the queued call, so one unlimited wait could hang
    // forever.
    while (!m_thread->wait(50))
        QCoreApplication::processEvents();
    delete m_thread;
}

QString PublishCommand::sshFolder()
{
    return QDir(QDir::homePath()).filePath(QStringLiteral(".ssh"));
}

void PublishCommand::publish()
{
    // Stays set until ended() has run, so a second call is ignored even when the thread is done
    // but its end is not yet handled.
    if (m_thread)
        return;
    PublishTarget target;
    QString why;
    if (!parsePublishTarget(m_project->publishTarget(), &target, &why)) {
        m_dialogs->error(m_window, ProgramTitle,
                         QStringLiteral("Публиковать некуда: %1.\r\n\r\nАдрес публикации "
                                        "(sftp://пользователь@сервер/путь/к/папке) задаётся в поле "
                                        "«Публиковать в:» на странице «Параметры».")
                             .arg(why));
        return;
    }
    // The form of the previous run stays open with its outcome until here; deleting null does
    // nothing if it is already gone.
    delete m_form.data();
    m_form = new PublishForm(target.hostLabel(), m_window);
    m_form->show();
    // A new flag for each run, so an earlier stop does not carry over. The form's connection and
    // the hooks hold their own shared pointers to it.
    m_stop = std::make_shared<std::atomic<bool>>(false);
    connect(m_form, &PublishForm::stopAsked, this, [stop = m_stop] { stop->store(true); });

    // Built on this thread before the start and captured by value, so the job is given a request
    // and not the project itself.
    const PublishRequest request = publishRequestFor(*m_project, sshFolder());
    auto hooks = std::make_shared<WindowHooks>(this, m_stop);
    m_result = PublishResult();
    m_thread = QThread::create([this, request, hooks] {
        PublishResult result = publishFolder(request, *hooks);
        const QStringList warnings = hooks->warnings;
        // Members are assigned on the window's thread, where ended() reads them, so they need no
        // lock.
        QMetaObject::invokeMethod(
            this,
            [this, result, warnings] {
                m_result = result;
                m_warnings = warnings;
            },
            Qt::QueuedConnection);
    });
    connect(m_thread, &QThread::finished, this, &PublishCommand::ended, Qt::QueuedConnection);
    Q_EMIT publishingChanged(true);
    m_thread->start();
}

void PublishCommand::ended()
{
    if (!m_thread)
        return;
    m_thread->wait();
    delete m_thread;
    // Cleared before the signals below, so a slot connected to them can call publish() again.
    m_thread = nullptr;
    // The result was posted before the thread ended, so it came first.
    if (m_form)
        m_form->showEnded(m_result, m_warnings);
    Q_EMIT publishingChanged(false);
    Q_EMIT finished(m_result.outcome);
}

bool PublishCommand::askHostKey(const QString &host, const QString &fingerprint)
{
    // Runs on the window's thread. After a stop the answer is "no" at once, without a dialog.
    if (!m_dialogs || m_stop->load())
        return false;
    const int answer = m_dialogs->choose(
        m_form ? static_cast<QWidget *>(m_form) : m_window, ProgramTitle,
        QStringLiteral("Сервер %1 ещё не известен: его нет в %2.\r\n\r\nКлюч сервера:\r\n%3\r\n\r\n"
                       "Доверять ему? Если есть сомнения, сверьте ключ с тем, что показывает "
                       "сам сервер (ssh-keygen -lf). Принятый ключ запишется в known_hosts.")
            .arg(host, QDir::toNativeSeparators(sshFolder() + QStringLiteral("/known_hosts")),
                 fingerprint),
        {QStringLiteral("Доверять и опубликовать"), QStringLiteral("Отмена")});
    // Index 0 is the first button, the one that trusts the key; any other answer refuses it.
    return answer == 0;
}

bool PublishCommand::askSecret(const QString &prompt, bool echo, QByteArray *answer)
{
    if (!m_dialogs || m_stop->load())
        return false;
    QString typed;
    if (!m_dialogs->password(m_form ? static_cast<QWidget *>(m_form) : m_window,
                             QStringLiteral("Публикация"), prompt, echo, &typed))
        return false;
    *answer = typed.toUtf8();
    // Overwrites the typed text once it is converted; the UTF-8 bytes in the answer remain, for
    // the caller to use.
    typed.fill(QLatin1Char(' '));
    return true;
}

bool PublishCommand::askReplace(const QString &host, const QStringList &paths)
{
    if (!m_dialogs || m_stop->load())
        return false;
    // At most 15 paths are listed, to keep the dialog short. With 20 paths the text has 15 of them
    // and a last line giving the total, 20, not the 5 left out; with exactly 15 no such line is
    // added.
    QStringList shown = paths.mid(0, 15);
    if (paths.size() > shown.size())
        shown.append(QStringLiteral("... всего %1").arg(paths.size()));
    return m_dialogs->question(
        m_form ? static_cast<QWidget *>(m_form) : m_window, ProgramTitle,
        QStringLiteral("На %1 уже есть файлы с именами файлов галереи, которые туда положил не "
                       "Фотолист (или которые там изменили):\r\n\r\n%2\r\n\r\nЗаменить их файлами "
                       "галереи? «Нет» оставит их как есть.")
            .arg(host, shown.join(QStringLiteral("\r\n"))));
}

} // namespace fotolist
