/*
 * Takes one libssh session from nothing to an open SFTP channel, then carries bytes over it.
 * open() keeps a fixed order: options, connection, host key, login, channel, and last the
 * non-blocking mode with an event to poll. The host key comes before the login, so no password
 * goes to a server whose key was not accepted. A step that fails sets the outcome and the reason
 * and leaves what exists so far in the members, which the destructor frees. send() and receive()
 * use those members unchecked, so they may be called only after open() returned true.
 */
#include "sshconnection.h"

#include <QDir>
#include <QElapsedTimer>
#include <cstring>
#include <libssh/callbacks.h>
#include <libssh/libssh.h>

namespace fotolist {

namespace {

constexpr long ConnectTimeoutSeconds = 20;

// The text may hold words the server sent, so control characters become spaces and the reason
// stays on one line: "a\nb" turns into "a b".
QString sshError(ssh_session session)
{
    QString text = QString::fromUtf8(ssh_get_error(session));
    for (QChar &c : text) {
        if (c.unicode() < 0x20)
            c = QLatin1Char(' ');
    }
    return text.trimmed();
}

// Zeroes the bytes before letting go of them, as clear() alone would leave the secret in freed
// memory. The array must be the buffer's only owner: data() detaches a shared one, and the zeros
// would then land in a fresh copy.
void wipe(QByteArray *secret)
{
    if (!secret->isEmpty())
        std::memset(secret->data(), 0, size_t(secret->size()));
    secret->clear();
}

// libssh asks for the passphrase of a key in ~/.ssh through this.
struct PassphraseAsker {
    PublishHooks *hooks = nullptr;
    QString host;
};

// Returns 0 with the passphrase in buffer, or -1 to give up on the key. length includes the
// closing zero, so a longer answer is refused rather than cut: with a length of 128, 127 bytes
// still fit.
int askPassphrase(const char *prompt, char *buffer, size_t length, int echo, int, void *userdata)
{
    auto *asker = static_cast<PassphraseAsker *>(userdata);
    QByteArray answer;
    const QString text = QStringLiteral("%1 (для %2)").arg(QString::fromUtf8(prompt), asker->host);
    if (!asker->hooks->askSecret(text, echo != 0, &answer) || size_t(answer.size()) >= length) {
        wipe(&answer);
        return -1;
    }
    std::memcpy(buffer, answer.constData(), size_t(answer.size()));
    buffer[answer.size()] = '\0';
    wipe(&answer);
    return 0;
}

} // namespace

SshConnection::SshConnection() = default;

SshConnection::~SshConnection()
{
    // Undone in the reverse order of open(): the event lets go of the session while both still
    // exist, and the channel goes before the session it belongs to. After a failed open() the
    // later members may still be null.
    if (m_event) {
        ssh_event_remove_session(m_event, m_session);
        ssh_event_free(m_event);
    }
    if (m_channel) {
        ssh_channel_close(m_channel);
        ssh_channel_free(m_channel);
    }
    if (m_session) {
        ssh_disconnect(m_session);
        ssh_free(m_session);
    }
}

bool SshConnection::open(const PublishTarget &target, const QString &sshFolder, PublishHooks &hooks,
                         PublishOutcome *outcome, QString *why)
{
    m_session = ssh_new();
    if (!m_session) {
        *outcome = PublishOutcome::ConnectFailed;
        *why = QStringLiteral("libssh не запустилась");
        return false;
    }
    const QByteArray host = target.host.toUtf8();
    const QByteArray user = target.user.toUtf8();
    const QByteArray folder = QFile::encodeName(sshFolder);
    const QString knownHosts = QDir(sshFolder).filePath(QStringLiteral("known_hosts"));
    const QByteArray knownHostsName = QFile::encodeName(knownHosts);
    // ssh_options_set takes untyped pointers, so the type of the variable counts: libssh reads an
    // unsigned int for the port and a long for the timeout.
    const unsigned int port = unsigned(target.port);
    const long timeout = ConnectTimeoutSeconds;
    const int no = 0;
    ssh_options_set(m_session, SSH_OPTIONS_HOST, host.constData());
    ssh_options_set(m_session, SSH_OPTIONS_PORT, &port);
    // With no user set, libssh takes the name of the local user.
    if (!user.isEmpty())
        ssh_options_set(m_session, SSH_OPTIONS_USER, user.constData());
    ssh_options_set(m_session, SSH_OPTIONS_SSH_DIR, folder.constData());
    ssh_options_set(m_session, SSH_OPTIONS_KNOWNHOSTS, knownHostsName.constData());
    ssh_options_set(m_session, SSH_OPTIONS_TIMEOUT, &timeout);
    ssh_options_set(m_session, SSH_OPTIONS_PROCESS_CONFIG, &no);

    const QString label = target.hostLabel();
    hooks.stage(QStringLiteral("Соединение с %1...").arg(label));
    if (ssh_connect(m_session) != SSH_OK) {
        *outcome = PublishOutcome::ConnectFailed;
        *why = QStringLiteral("не удалось соединиться с %1: %2").arg(label, sshError(m_session));
        return false;
    }
    // checkHostKey gives only the reason; the outcome is chosen here. A question dismissed because
    // of a stop counts as Stopped, and any other failure there as HostKeyRefused.
    if (!checkHostKey(target, knownHosts, hooks, why)) {
        *outcome = hooks.stopRequested() ? PublishOutcome::Stopped : PublishOutcome::HostKeyRefused;
        return false;
    }
    if (!authenticate(target, sshFolder, hooks, outcome, why))
        return false;
    // Done while the session still blocks, so each call returns a final result and not a request
    // to try again.
    m_channel = ssh_channel_new(m_session);
    if (!m_channel || ssh_channel_open_session(m_channel) != SSH_OK
        || ssh_channel_request_subsystem(m_channel, "sftp") != SSH_OK) {
        *outcome = PublishOutcome::ConnectFailed;
        *why = QStringLiteral("%1 не открыл SFTP: %2").arg(label, sshError(m_session));
        return false;
    }
    // From here on nothing blocks inside libssh: a send waits in slices, so that a stop (or a
    // connection that hangs) is noticed within moments rather than after libssh's timeout.
    ssh_set_blocking(m_session, 0);
    // send() waits through this event. Polling it also lets libssh process what the server sends,
    // such as room for more data or a close.
    m_event = ssh_event_new();
    if (!m_event || ssh_event_add_session(m_event, m_session) != SSH_OK) {
        *outcome = PublishOutcome::ConnectFailed;
        *why = QStringLiteral("%1: libssh не следит за соединением").arg(label);
        return false;
    }
    return true;
}

// True when known_hosts already holds the key, or when the user accepted it and it was then
// written there.
bool SshConnection::checkHostKey(const PublishTarget &target, const QString &knownHosts,
                                 PublishHooks &hooks, QString *why)
{
    const QString label = target.hostLabel();
    ssh_key key = nullptr;
    if (ssh_get_server_publickey(m_session, &key) != SSH_OK) {
        *why = QStringLiteral("%1 не показал ключ: %2").arg(label, sshError(m_session));
        return false;
    }
    unsigned char *hash = nullptr;
    size_t hashLength = 0;
    QString fingerprint;
    // The fingerprint serves only the texts shown to the user; whether the key is known is decided
    // by libssh below. So a failure here leaves it empty and does not end the check.
    if (ssh_get_publickey_hash(key, SSH_PUBLICKEY_HASH_SHA256, &hash, &hashLength) == 0) {
        char *text = ssh_get_fingerprint_hash(SSH_PUBLICKEY_HASH_SHA256, hash, hashLength);
        fingerprint = QString::fromLatin1(text);
        ssh_string_free_char(text);
        ssh_clean_pubkey_hash(&hash);
    }
    const QString keyType = QString::fromLatin1(ssh_key_type_to_char(ssh_key_type(key)));
    ssh_key_free(key);

    switch (ssh_session_is_known_server(m_session)) {
    case SSH_KNOWN_HOSTS_OK:
        return true;
    case SSH_KNOWN_HOSTS_CHANGED:
    // OTHER means that the host is on record with a key of another type. It is refused like a
    // changed key, without asking, since the host is not a new one.
    case SSH_KNOWN_HOSTS_OTHER:
        // As ssh says it, since that is the wording the user will search for.
        *why = QStringLiteral("ключ сервера %1 не тот, что записан в %2: "
                              "WARNING: REMOTE HOST IDENTIFICATION HAS CHANGED! "
                              "Host key verification failed. Сервер показал ключ %3 %4. "
                              "Если сервер переустановлен, уберите старый ключ "
                              "(ssh-keygen -R) и опубликуйте снова; иначе кто-то может "
                              "выдавать себя за сервер. Ничего не отправлено.")
                   .arg(label, QDir::toNativeSeparators(knownHosts), keyType, fingerprint);
        return false;
    case SSH_KNOWN_HOSTS_NOT_FOUND:
    // NOT_FOUND is a missing known_hosts file and UNKNOWN a file without this host. Both are a
    // first meeting, so the user decides.
    case SSH_KNOWN_HOSTS_UNKNOWN:
        if (!hooks.acceptHostKey(label, fingerprint)) {
            *why = QStringLiteral("сервер %1 не известен (его нет в %2; ключ %3 %4); "
                                  "ключ не принят, ничего не отправлено.")
                       .arg(label, QDir::toNativeSeparators(knownHosts), keyType, fingerprint);
            return false;
        }
        // An accepted key that cannot be written ends the connection too, so the run does not go
        // on with a key that known_hosts lacks.
        if (ssh_session_update_known_hosts(m_session) != SSH_OK) {
            *why = QStringLiteral("не удалось записать ключ %1 в %2: %3")
                       .arg(label, QDir::toNativeSeparators(knownHosts), sshError(m_session));
            return false;
        }
        return true;
    case SSH_KNOWN_HOSTS_ERROR:
    default:
        *why = QStringLiteral("не удалось проверить ключ %1 по %2: %3")
                   .arg(label, QDir::toNativeSeparators(knownHosts), sshError(m_session));
        return false;
    }
}

// Tries no credentials first, then keys, then a password or, where that is not offered, the
// server's own questions. A refusal moves on to the next way, while SSH_AUTH_ERROR ends the login
// at once.
bool SshConnection::authenticate(const PublishTarget &target, const QString &sshFolder,
                                 PublishHooks &hooks, PublishOutcome *outcome, QString *why)
{
    const QString label = target.hostLabel();
    // Returns false so that a caller can return its result directly. The stop is looked at first,
    // so a prompt closed by a stop is not reported as a failed login.
    const auto failed = [&](const QString &text) {
        *outcome = hooks.stopRequested() ? PublishOutcome::Stopped : PublishOutcome::AuthFailed;
        *why = text;
        return false;
    };
    // Needed even where it is bound to be refused: libssh knows the methods for ssh_userauth_list
    // only after the server has answered such a request.
    int rc = ssh_userauth_none(m_session, nullptr);
    if (rc == SSH_AUTH_SUCCESS)
        return true;
    if (rc == SSH_AUTH_ERROR)
        return failed(QStringLiteral("%1: %2").arg(label, sshError(m_session)));
    const int methods = ssh_userauth_list(m_session, nullptr);
    QStringList offered;
    if (methods & SSH_AUTH_METHOD_PUBLICKEY) {
        offered.append(QStringLiteral("publickey"));
        PassphraseAsker asker {&hooks, label};
        // ssh_callbacks_init records the size of the struct, by which libssh tells which fields it
        // has, so it must run before the struct is handed over.
        ssh_callbacks_struct callbacks = {};
        callbacks.userdata = &asker;
        callbacks.auth_function = askPassphrase;
        ssh_callbacks_init(&callbacks);
        ssh_set_callbacks(m_session, &callbacks);
        rc = ssh_userauth_publickey_auto(m_session, nullptr, nullptr);
        ssh_set_callbacks(m_session, nullptr);
        if (rc == SSH_AUTH_SUCCESS)
            return true;
        if (rc == SSH_AUTH_ERROR)
            return failed(QStringLiteral("%1: %2").arg(label, sshError(m_session)));
    }
    if (methods & SSH_AUTH_METHOD_PASSWORD) {
        offered.append(QStringLiteral("password"));
        // Three refusals lead to the closing message below; a prompt that is cancelled ends the
        // login without further tries.
        for (int attempt = 0; attempt < 3; ++attempt) {
            QByteArray password;
            if (!hooks.askSecret(QStringLiteral("Пароль для %1:").arg(label), false, &password)) {
                wipe(&password);
                return failed(
                    QStringLiteral("пароль для %1 не введён; ничего не отправлено.").arg(label));
            }
            rc = ssh_userauth_password(m_session, nullptr, password.constData());
            // Wiped before the result is looked at, so no way out of the loop leaves the password
            // behind.
            wipe(&password);
            if (rc == SSH_AUTH_SUCCESS)
                return true;
            if (rc == SSH_AUTH_ERROR)
                return failed(QStringLiteral("%1: %2").arg(label, sshError(m_session)));
            hooks.warning(QStringLiteral("%1 не принял пароль.").arg(label));
        }
    } else if (methods & SSH_AUTH_METHOD_INTERACTIVE) {
        offered.append(QStringLiteral("keyboard-interactive"));
        rc = ssh_userauth_kbdint(m_session, nullptr, nullptr);
        // SSH_AUTH_INFO means the server has questions, perhaps in several rounds. A round may
        // have no prompts at all; the inner loop is then skipped and the empty answer still sent.
        // The limit of ten keeps a server from asking forever.
        for (int round = 0; rc == SSH_AUTH_INFO && round < 10; ++round) {
            const int prompts = ssh_userauth_kbdint_getnprompts(m_session);
            const QString instruction
                = QString::fromUtf8(ssh_userauth_kbdint_getinstruction(m_session)).trimmed();
            for (int i = 0; i < prompts; ++i) {
                char echo = 0;
                const char *prompt = ssh_userauth_kbdint_getprompt(m_session, unsigned(i), &echo);
                QString text = QString::fromUtf8(prompt).trimmed();
                if (!instruction.isEmpty())
                    text = instruction + QLatin1Char('\n') + text;
                QByteArray answer;
                if (!hooks.askSecret(QStringLiteral("%1 (%2)").arg(text, label), echo != 0,
                                     &answer)) {
                    wipe(&answer);
                    return failed(
                        QStringLiteral("ответ для %1 не введён; ничего не отправлено.").arg(label));
                }
                ssh_userauth_kbdint_setanswer(m_session, unsigned(i), answer.constData());
                wipe(&answer);
            }
            rc = ssh_userauth_kbdint(m_session, nullptr, nullptr);
        }
        if (rc == SSH_AUTH_SUCCESS)
            return true;
    }
    Q_UNUSED(sshFolder);
    // Reached when each way that was tried got refused, or when the server offers none known here.
    // With keys and password refused, the brackets read "publickey,password".
    return failed(
        QStringLiteral("%1 не принял ни один способ входа (Permission denied (%2)): "
                       "ни ключи агента и %3, ни пароль.")
            .arg(label, offered.join(QLatin1Char(',')), QDir::toNativeSeparators(sshFolder)));
}

bool SshConnection::send(const char *data, int size, QString *why)
{
    int done = 0;
    QElapsedTimer silence;
    silence.start();
    for (;;) {
        if (done < size) {
            // Does not block: libssh takes what the server's window has room for. Of 100000 bytes
            // with room for 65536, the first write takes 65536, and the other 34464 wait for a
            // later pass.
            const int n = ssh_channel_write(m_channel, data + done, uint32_t(size - done));
            if (n == SSH_ERROR || n < 0) {
                *why = sshError(m_session);
                return false;
            }
            if (n > 0) {
                done += n;
                // Restarted at each bit of progress, so the limit measures silence and not the
                // length of the whole send.
                silence.restart();
            }
        }
        // All handed to libssh, which sends the rest while the client waits for replies.
        // Otherwise the server must take some (a window adjust) before more goes.
        if (done == size)
            return true;
        if (stopRequested && stopRequested()) {
            *why = QStringLiteral("остановлено");
            return false;
        }
        if (silence.elapsed() > silenceLimitMs) {
            *why = QStringLiteral("сервер не принимает данные %1 с").arg(silenceLimitMs / 1000);
            return false;
        }
        // Waits at most 200 ms, so a stop is noticed about five times a second. Running out of
        // time is not SSH_ERROR and simply leads to another pass.
        if (ssh_event_dopoll(m_event, 200) == SSH_ERROR) {
            *why = sshError(m_session);
            return false;
        }
        if (!ssh_channel_is_open(m_channel) || ssh_channel_is_eof(m_channel)) {
            *why = QStringLiteral("соединение закрыто");
            return false;
        }
    }
}

int SshConnection::receive(char *data, int size, int timeoutMs, QString *why)
{
    const int n = ssh_channel_read_timeout(m_channel, data, uint32_t(size), 0, timeoutMs);
    if (n == SSH_ERROR) {
        *why = sshError(m_session);
        return -1;
    }
    // Bytes are handed over before the end of the stream is checked, so the last ones sent before
    // a close are not lost.
    if (n > 0)
        return n;
    // Nothing came: a closed channel is the end, anything else only a timeout, after which the
    // caller may ask again.
    if (ssh_channel_is_eof(m_channel) || !ssh_channel_is_open(m_channel)) {
        *why = QStringLiteral("соединение закрыто");
        return -1;
    }
    return 0;
}

} // namespace fotolist
