/*
 * Publishes a project's gallery from the terminal and turns the outcome into an exit code.
 * publishProject gives publishFolder a request and a TerminalPublish, whose overrides answer its
 * questions (server key, password, replacing files) and show progress. Messages and the progress
 * bar share standard error, so endBar() ends an open bar line before other text. A stop arrives
 * through the flags of TerminalProgress, which stopRequested() and the password loop read. Two
 * helpers prepare the --publish arguments for the parser.
 */
#include "publishcommand.h"

#include "model/project.h"
#include "publishjob.h"
#include "publishtext.h"
#include "terminalprogress.h"

#include <QDir>
#include <QElapsedTimer>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

namespace fotolist {

// The codes 4 to 8 described here are what publishProject returns through the ExitPublish
// constants, so text and constants have to change together.
const char PublishHelpText[]
    = "С --publish галерея после сборки публикуется по SFTP: в адрес после --publish\n"
      "(sftp://ПОЛЬЗОВАТЕЛЬ@СЕРВЕР[:ПОРТ]/ПОЛНЫЙ/ПУТЬ) или в адрес проекта (\"Публиковать\n"
      "в:\" на странице \"Параметры\"). С --no-build публикуется уже собранная галерея.\n"
      "Отправляются только файлы, которых на сервере нет или которые изменились, каждый -\n"
      "под временным именем, которое потом заменяет старый файл; страницы - после\n"
      "картинок. Удаляются только файлы, которые прежние публикации положили туда, а\n"
      "в галерее их больше нет: их список .fotolist-manifest (путь, размер, SHA-256)\n"
      "лежит в папке на сервере и записывается последним. Другие файлы там не трогаются;\n"
      "файлы с именами файлов галереи, которых нет в списке, остаются как есть (код 8),\n"
      "если не указан --replace-existing. Прерванная публикация (Ctrl+C, обрыв связи)\n"
      "доделывается следующей, и временных файлов не остаётся.\n"
      "Вход - ключами агента SSH и из ~/.ssh ($HOME/.ssh); пароль, если сервер его\n"
      "просит, спрашивается с терминала каждый раз и нигде не сохраняется. Ключ сервера\n"
      "сверяется с ~/.ssh/known_hosts: незнакомый сервер не принимается, пока его ключ\n"
      "не назван в --accept-host-key SHA256:... (тогда он записывается туда); сменившийся\n"
      "ключ не принимается никогда.\n"
      "Коды выхода публикации: 4 - нет соединения с сервером (не найден, не отвечает,\n"
      "отказал), 5 - ключ сервера не принят (незнаком или сменился), 6 - вход не удался,\n"
      "7 - публикация не удалась (нет места или прав на сервере, обрыв связи, не читается\n"
      "файл галереи; прежняя галерея на сервере остаётся целой), 8 - опубликовано, но\n"
      "файлы с именами файлов галереи, чужие для Фотолиста, оставлены как есть.\n";

namespace {

void printLine(std::FILE *out, const QString &text)
{
    std::fprintf(out, "%s\n", text.toLocal8Bit().constData());
    std::fflush(out);
}

// The hooks of a publish on a terminal.
class TerminalPublish : public PublishHooks {
public:
    // Whether standard error is a terminal is settled once: there a bar is drawn, while a file or
    // pipe gets one line per file.
    explicit TerminalPublish(const PublishOptions &options)
        : m_options(options)
        , m_terminal(isatty(fileno(stderr)) == 1)
    {
    }

    // Does not ask: the key is accepted only when its fingerprint equals the --accept-host-key
    // value exactly, letter case included. Otherwise the fingerprint is printed and refused, so
    // the user can compare it and run again.
    bool acceptHostKey(const QString &host, const QString &fingerprint) override
    {
        endBar();
        if (!m_options.acceptHostKey.isEmpty() && m_options.acceptHostKey == fingerprint) {
            printLine(stderr,
                      QStringLiteral("fotolist-build: ключ %1 сервера %2 принят и "
                                     "записан в known_hosts.")
                          .arg(fingerprint, host));
            return true;
        }
        if (!m_options.acceptHostKey.isEmpty())
            printLine(stderr,
                      QStringLiteral("fotolist-build: сервер %1 показал ключ %2, а не "
                                     "%3, названный в --accept-host-key.")
                          .arg(host, fingerprint, m_options.acceptHostKey));
        else
            printLine(stderr,
                      QStringLiteral("fotolist-build: сервер %1 не известен; ключ "
                                     "его - %2. Если это он (сверьте с тем, что "
                                     "показывает сам сервер: ssh-keygen -lf), повторите "
                                     "с --accept-host-key %2")
                          .arg(host, fingerprint));
        return false;
    }

    // True means a line was ended with Enter, and an empty line counts as an answer. An interrupt,
    // end of input, a read error or an overlong answer gives false with *answer emptied; without a
    // terminal *answer is left untouched.
    bool askSecret(const QString &prompt, bool echo, QByteArray *answer) override
    {
        endBar();
        // The terminal itself, never standard input: a password is typed, not piped.
        const int fd = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (fd < 0) {
            printLine(stderr,
                      QStringLiteral("fotolist-build: %1 - спросить негде: нет "
                                     "терминала.")
                          .arg(prompt));
            return false;
        }
        // The echo goes off before the prompt is shown: switching it with TCSAFLUSH after
        // would throw away whatever was typed the moment the prompt appeared.
        termios saved {};
        const bool haveTermios = tcgetattr(fd, &saved) == 0;
        if (haveTermios && !echo) {
            // A changed copy, with saved kept for restoring. ECHONL still echoes the newline of
            // Enter while ECHO is off, so the next output starts on its own line.
            termios quiet = saved;
            quiet.c_lflag &= ~tcflag_t(ECHO);
            quiet.c_lflag |= ECHONL;
            tcsetattr(fd, TCSAFLUSH, &quiet);
        }
        const QByteArray text = prompt.toLocal8Bit() + ' ';
        (void)::write(fd, text.constData(), size_t(text.size()));
        bool ok = false;
        answer->clear();
        for (;;) {
            // Tested on each turn, and the poll below waits at most 200 ms, so a stop is noticed
            // within about a fifth of a second even when nothing is typed.
            if (TerminalProgress::interrupted.load())
                break;
            pollfd p {fd, POLLIN, 0};
            const int ready = ::poll(&p, 1, 200);
            if (ready < 0 && errno == EINTR)
                continue;
            if (ready <= 0)
                continue;
            char c = 0;
            const ssize_t got = ::read(fd, &c, 1);
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0)
                break;
            if (c == '\n' || c == '\r') {
                ok = true;
                break;
            }
            // An overlong answer fails as a whole rather than being cut short and sent as a wrong
            // password.
            if (answer->size() > 4096)
                break;
            answer->append(c);
        }
        // The breaks of the loop all lead here, the interrupt included; otherwise the terminal
        // would be left with its echo off. TCSAFLUSH also drops typed input that was not read.
        if (haveTermios)
            tcsetattr(fd, TCSAFLUSH, &saved);
        if (!echo && !ok)
            (void)::write(fd, "\n", 1);
        ::close(fd);
        // The caller gets no part of an unfinished answer: its bytes are overwritten with zeros
        // and the array is emptied.
        if (!ok && !answer->isEmpty()) {
            std::memset(answer->data(), 0, size_t(answer->size()));
            answer->clear();
        }
        return ok;
    }

    // The reply is the --replace-existing option itself; the user is not asked. At most 50 paths
    // are listed: for 120 there are 50 lines and one more with the total.
    bool confirmReplace(const QString &host, const QStringList &paths) override
    {
        endBar();
        printLine(stderr,
                  QStringLiteral("fotolist-build: на %1 уже есть файлы с именами файлов галереи, "
                                 "которые не публиковал Фотолист (или которые там изменили):")
                      .arg(host));
        for (const QString &path : paths.mid(0, 50))
            printLine(stderr, QStringLiteral("  %1").arg(path));
        if (paths.size() > 50)
            printLine(stderr, QStringLiteral("  ... всего %1").arg(paths.size()));
        printLine(stderr,
                  m_options.replaceExisting
                      ? QStringLiteral("fotolist-build: они заменяются (--replace-existing).")
                      : QStringLiteral("fotolist-build: они оставлены как есть; заменить "
                                       "их: --replace-existing."));
        return m_options.replaceExisting;
    }

    bool stopRequested() override { return TerminalProgress::interrupted.load(); }

    void stage(const QString &text) override
    {
        if (m_options.quiet)
            return;
        endBar();
        printLine(stderr, text);
    }

    // m_drawn has to be running before draw() asks for its elapsed time. With no files to send
    // nothing is announced, and draw() stays silent too.
    void transferStarted(int files, qint64 bytes) override
    {
        m_files = files;
        m_bytes = bytes;
        m_rate.start(bytes);
        m_drawn.start();
        if (!m_options.quiet && files > 0)
            printLine(stderr,
                      QStringLiteral("Отправка: %1 %2, %3")
                          .arg(files)
                          .arg(pluralForm(files, QStringLiteral("файл"), QStringLiteral("файла"),
                                          QStringLiteral("файлов")),
                               sizeText(bytes)));
    }

    void fileStarted(const QString &path) override
    {
        // The file now starting is number m_filesDone + 1: with 3 of 10 done, the line printed off
        // a terminal begins with 4/10.
        m_current = path;
        if (!m_options.quiet && !m_terminal)
            printLine(stderr,
                      QStringLiteral("%1/%2 %3").arg(m_filesDone + 1).arg(m_files).arg(path));
        draw(false);
    }

    void transferred(int files, qint64 bytes) override
    {
        // Both arguments are running totals, not increments, so they are assigned rather than
        // added.
        m_filesDone = files;
        m_bytesDone = bytes;
        m_rate.update(bytes);
        draw(false);
    }

    void warning(const QString &text) override
    {
        endBar();
        printLine(stderr, QStringLiteral("fotolist-build: предупреждение: %1").arg(text));
    }

    void finish()
    {
        // One more draw, exempt from the time limit, leaves the bar on the last totals instead of
        // those of the last timed redraw.
        if (m_barShown)
            draw(true);
        endBar();
    }

private:
    void draw(bool final)
    {
        if (m_options.quiet || !m_terminal || m_files <= 0)
            return;
        // Limits redraws to about ten a second. The first one after endBar() is exempt, so the bar
        // comes back at once after a message.
        if (!final && m_barShown && m_drawn.elapsed() < 100)
            return;
        m_drawn.restart();
        constexpr int width = 30;
        // 500 of 2000 bytes give 500 * 30 / 2000 = 7 marks and 23 dots. A total of zero bytes, as
        // with empty files, shows a full bar and avoids dividing by zero; qBound covers a done
        // count above the total.
        const int filled = m_bytes > 0 ? int(m_bytesDone * width / m_bytes) : width;
        QByteArray bar(qBound(0, filled, width), '#');
        bar.append(QByteArray(width - bar.size(), '.'));
        // The carriage return makes each redraw go over the previous one, and the escape sequence
        // added at the end erases what remains of a longer line.
        QString line = QStringLiteral("\r[%1] %2/%3 %4, %5 из %6")
                           .arg(QString::fromLatin1(bar))
                           .arg(m_filesDone)
                           .arg(m_files)
                           .arg(pluralForm(m_files, QStringLiteral("файла"),
                                           QStringLiteral("файлов"), QStringLiteral("файлов")),
                                sizeText(m_bytesDone), sizeText(m_bytes));
        const QString rate = m_rate.text();
        if (!rate.isEmpty())
            line += QStringLiteral(", ") + rate;
        line += QStringLiteral("\x1b[K");
        std::fprintf(stderr, "%s", line.toLocal8Bit().constData());
        std::fflush(stderr);
        m_barShown = true;
    }
    void endBar()
    {
        if (m_barShown) {
            std::fputc('\n', stderr);
            std::fflush(stderr);
            m_barShown = false;
        }
    }

    // Held by reference, so the options must outlive this object, as they do in publishProject.
    const PublishOptions &m_options;
    bool m_terminal;
    // True while the cursor stands on an unfinished bar line; endBar() does nothing otherwise.
    bool m_barShown = false;
    int m_files = 0;
    qint64 m_bytes = 0;
    int m_filesDone = 0;
    qint64 m_bytesDone = 0;
    QString m_current;
    TransferRate m_rate;
    QElapsedTimer m_drawn;
};

} // namespace

QStringList splitPublishArguments(const QStringList &arguments)
{
    QStringList out;
    for (const QString &argument : arguments) {
        // Qt's parser refuses a value joined to a plain flag, so --publish=ADDRESS becomes two
        // arguments. sizeof counts the terminating zero, hence 11 - 1 = 10 characters are cut off.
        if (argument.startsWith(QLatin1String("--publish="))) {
            out.append(QStringLiteral("--publish"));
            out.append(argument.mid(int(sizeof("--publish=")) - 1));
        } else {
            out.append(argument);
        }
    }
    return out;
}

bool looksLikeTarget(const QString &argument)
{
    // Without the separator section() returns the whole string, so a file named just "sftp" would
    // pass if contains() were not asked first. The scheme may be in either letter case.
    return argument.contains(QLatin1String("://"))
        && argument.section(QLatin1String("://"), 0, 0)
               .compare(QLatin1String("sftp"), Qt::CaseInsensitive)
        == 0;
}

int publishProject(const Project &project, const PublishOptions &options)
{
    TerminalPublish hooks(options);
    const PublishRequest request = publishRequestFor(
        project, QDir(QDir::homePath()).filePath(QStringLiteral(".ssh")), options.url);
    const PublishResult result = publishFolder(request, hooks);
    hooks.finish();
    // A stop has its own message below, so its error text is not reported as a failure.
    if (!result.error.isEmpty() && result.outcome != PublishOutcome::Stopped)
        printLine(stderr,
                  QStringLiteral("fotolist-build: публикация не удалась: %1").arg(result.error));
    switch (result.outcome) {
    case PublishOutcome::Done:
    // LeftAlone is a completed publish too, so both print the summary; its separate exit code
    // tells a script that some files were not sent.
    case PublishOutcome::LeftAlone:
        printLine(stdout, publishSummary(result.stats) + QLatin1Char('.'));
        if (result.outcome == PublishOutcome::Done)
            return 0;
        printLine(stderr,
                  QStringLiteral("fotolist-build: не отправлены (на сервере под их "
                                 "именами чужие файлы, папки или ссылки): %1")
                      .arg(result.leftAlone.join(QStringLiteral(", "))));
        return ExitPublishLeftAlone;
    case PublishOutcome::Stopped:
        printLine(stderr,
                  QStringLiteral("fotolist-build: публикация остановлена; следующая "
                                 "её доделает."));
        // SIGTERM gives 143, for example; a stop with no signal recorded falls back to 130, the
        // value of ExitStopped.
        return TerminalProgress::stopSignal.load() != 0 ? TerminalProgress::stopExitCode() : 130;
    case PublishOutcome::BadTarget:
        return 2;
    case PublishOutcome::ConnectFailed:
        return ExitPublishConnect;
    case PublishOutcome::HostKeyRefused:
        return ExitPublishHostKey;
    case PublishOutcome::AuthFailed:
        return ExitPublishAuth;
    case PublishOutcome::LocalFailed:
    case PublishOutcome::RemoteFailed:
        break;
    }
    return ExitPublishFailed;
}

} // namespace fotolist
