/*
 * Turns gallery names into percent-encoded link text and page text into the bytes of its
 * template's encoding; neither function keeps state.
 */
#include "pages/linktext.h"

#include "text/cp1251.h"
#include "text/names.h"

namespace fotolist {

namespace {

bool staysAsIs(unsigned char b)
{
    return (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9') || b == '-'
        || b == '.' || b == '_' || b == '/';
}

} // namespace

QString linkText(const QString &name)
{
    static const char hex[] = "0123456789ABCDEF";
    const QByteArray utf8 = name.toUtf8();
    QString out;
    out.reserve(utf8.size());
    // The name is taken as not yet encoded: a "%" is escaped too, so "a%20b" becomes "a%2520b". A
    // letter outside ASCII gives one escape per UTF-8 byte, "é" becoming "%C3%A9".
    for (const char c : utf8) {
        const auto b = static_cast<unsigned char>(c);
        if (staysAsIs(b)) {
            out += QLatin1Char(c);
        } else {
            out += QLatin1Char('%');
            out += QLatin1Char(hex[b >> 4]);
            out += QLatin1Char(hex[b & 15]);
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
    // Any encoding not handled above ends here.
    return cp1251::fromUnicodeReferences(text);
}

} // namespace fotolist
