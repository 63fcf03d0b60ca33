#include "gallery/linktext.h"

#include "text/cp1251.h"
#include "text/names.h"

namespace fotolist {

namespace {

void appendPercent(QString &out, const QByteArray &bytes)
{
    static const char hex[] = "0123456789ABCDEF";
    for (const char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        out += QLatin1Char('%');
        out += QLatin1Char(hex[b >> 4]);
        out += QLatin1Char(hex[b & 15]);
    }
}

bool breaksLink(char16_t c)
{
    // The tilde is no trouble for a link, but a name like "~InsertNext~.jpg" would be taken for
    // a tag by the replacements that follow; %7E is the same character to a browser.
    return c < 0x20 || c == 0x7F || c == u'%' || c == u'#' || c == u'?' || c == u'"' || c == u'\''
        || c == u'<' || c == u'>' || c == u'~';
}

} // namespace

QString linkText(const QString &name, textfile::Encoding page)
{
    const bool anyCharacter = page != textfile::Encoding::Cp1251;
    QString out;
    out.reserve(name.size());
    for (qsizetype i = 0; i < name.size(); ++i) {
        const QChar c = name.at(i);
        if (c.isHighSurrogate() && i + 1 < name.size() && name.at(i + 1).isLowSurrogate()) {
            if (anyCharacter)
                out += QStringView(name).mid(i, 2);
            else
                appendPercent(out, QStringView(name).mid(i, 2).toUtf8());
            ++i;
        } else if (breaksLink(c.unicode())
                   || (!anyCharacter && !cp1251::canEncode(QStringView(&c, 1)))) {
            appendPercent(out, QStringView(&c, 1).toUtf8());
        } else {
            out += c;
        }
    }
    return out;
}

QByteArray encodePage(const QString &text, textfile::Encoding page)
{
    if (page == textfile::Encoding::Utf8Bom)
        return QByteArray(Utf8Bom) + text.toUtf8();
    if (page == textfile::Encoding::Utf8)
        return text.toUtf8();
    return cp1251::fromUnicodeReferences(text);
}

} // namespace fotolist
