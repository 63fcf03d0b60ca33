/*
 * Reads the sftp address a user typed into its parts and builds text back from them. Parsing works
 * as a chain of refusals, each with its own message, and the target is filled only after the last
 * one, so a failed parse leaves it as it was. The checks run on the decoded path, and the folder
 * is rebuilt from its parts in one normal form.
 */
#include "publishtarget.h"

#include <QUrl>

namespace fotolist {

QString PublishTarget::hostLabel() const
{
    // Brackets keep the colons of an IPv6 address apart from the port: user ann, host ::1 and port
    // 2222 give ann@[::1]:2222.
    QString label = host.contains(QLatin1Char(':')) ? QStringLiteral("[%1]").arg(host) : host;
    if (!user.isEmpty())
        label = user + QLatin1Char('@') + label;
    if (port != 22)
        label += QStringLiteral(":%1").arg(port);
    return label;
}

QString PublishTarget::url() const
{
    QUrl u;
    u.setScheme(QStringLiteral("sftp"));
    u.setUserName(user);
    u.setHost(host);
    if (port != 22)
        u.setPort(port);
    // The folder is stored decoded and setPath takes it so, which means a percent sign in a folder
    // name comes out as %25 and parses back to the same name.
    u.setPath(QString::fromUtf8(folder));
    return u.toString(QUrl::FullyEncoded);
}

bool parsePublishTarget(const QString &text, PublishTarget *target, QString *why)
{
    const QString trimmed = text.trimmed();
    const auto fail = [why](const QString &reason) {
        *why = reason;
        return false;
    };
    if (trimmed.isEmpty())
        return fail(QStringLiteral("адрес публикации не задан"));
    const QUrl url(trimmed, QUrl::StrictMode);
    if (!url.isValid())
        return fail(QStringLiteral("адрес \"%1\" не читается: %2").arg(trimmed, url.errorString()));
    if (url.scheme().compare(QLatin1String("sftp"), Qt::CaseInsensitive) != 0)
        return fail(QStringLiteral("адрес должен начинаться с sftp://, как "
                                   "sftp://пользователь@сервер/путь/к/папке"));
    // The user part as written: "user:secret@host" holds a password even where QUrl keeps an
    // empty one.
    const QString authority
        = trimmed.mid(trimmed.indexOf(QLatin1String("://")) + 3).section(QLatin1Char('/'), 0, 0);
    // The last @ ends the user part. In "u:@h" the text before it is "u:", refused although the
    // password is empty; in "[::1]:22" there is no @, so its colons do not count.
    const int at = authority.lastIndexOf(QLatin1Char('@'));
    if (!url.password().isEmpty() || (at >= 0 && authority.left(at).contains(QLatin1Char(':'))))
        return fail(QStringLiteral("в адресе не должно быть пароля: он записался бы в проект; "
                                   "программа спросит его сама"));
    if (url.hasQuery() || url.hasFragment())
        return fail(QStringLiteral("в адресе публикации не бывает ? и #"));
    if (url.host().isEmpty())
        return fail(QStringLiteral("в адресе нет сервера"));
    // Decoding comes before the checks so that an encoded form cannot slip past them: /a/%2e%2e/b
    // is seen as /a/../b and refused.
    const QByteArray path = url.path(QUrl::FullyDecoded).toUtf8();
    // This refuses any first folder that begins with ~, so /~ann/site as well as /~/site.
    if (path.startsWith("/~"))
        return fail(QStringLiteral("путь от домашней папки (/~/) не поддерживается: укажите "
                                   "полный путь к папке на сервере"));
    // An address that stops at the host has an empty path and ends here; one with just a slash
    // passes and is refused below for having no parts.
    if (!path.startsWith('/'))
        return fail(QStringLiteral("укажите полный путь к папке на сервере, например "
                                   "sftp://%1/var/www/gallery")
                        .arg(url.host()));
    if (path.contains('\0') || path.contains('\\'))
        return fail(QStringLiteral("в пути к папке на сервере недопустимые знаки"));
    QByteArrayList parts;
    for (const QByteArray &part : path.split('/')) {
        if (part.isEmpty())
            continue;
        if (part == "." || part == "..")
            return fail(QStringLiteral("в пути к папке на сервере не бывает . и .."));
        parts.append(part);
    }
    if (parts.isEmpty())
        return fail(QStringLiteral("публиковать в корень сервера нельзя: укажите папку"));
    // 22 stands in when the address names no port; an explicit 0 is kept by QUrl and refused by
    // the range check.
    const int port = url.port(22);
    if (port < 1 || port > 65535)
        return fail(QStringLiteral("неверный порт в адресе"));
    target->user = url.userName(QUrl::FullyDecoded);
    target->host = url.host(QUrl::FullyDecoded);
    target->port = port;
    target->folder = '/' + parts.join('/');
    return true;
}

} // namespace fotolist
