/*
 * Turns a photo's raw text bytes into a string and any string into a one-line caption. Both byte
 * decoders try strict UTF-8 before falling back to an 8-bit character set, because a wrong guess
 * there still yields text and reports no error. Neither decoder cleans up or shortens its result;
 * captionText does that.
 */
#include "text/phototext.h"

#include "text/cp1251.h"
#include "text/names.h"

#include <QStringDecoder>
#include <optional>

namespace fotolist::phototext {

namespace {

bool isLineBreak(char16_t c)
{
    return c == u'\n' || c == u'\r' || c == 0x0085 || c == 0x2028 || c == 0x2029;
}

// Covers \n, \r and 0x0085 too, so captionText has to ask isLineBreak first; otherwise those
// breaks would become blanks inside a line.
bool isControl(char16_t c)
{
    return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0xFEFF;
}

std::optional<QString> strictUtf8(QByteArrayView bytes)
{
    // Stateless makes a sequence cut off at the end of the bytes an error. The conversion to
    // QString runs the decoder, so hasError is asked only after it.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

} // namespace

QString captionText(QStringView text)
{
    QString out;
    out.reserve(qMin(text.size(), qsizetype(MaxCaptionLength) + 1));
    QString line;
    // "\r\n" ends a line twice, the second one empty and dropped, so "a\r\nb" gives "a b".
    const auto endLine = [&] {
        const QString trimmed = line.trimmed();
        line.clear();
        if (trimmed.isEmpty())
            return;
        if (!out.isEmpty())
            out += QLatin1Char(' ');
        out += trimmed;
    };
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (out.size() > MaxCaptionLength)
            break;
        QChar c = text[i];
        // Half of a surrogate pair is no character.
        if (c.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            line += c;
            c = text[++i];
        } else if (c.isSurrogate()) {
            c = QChar(QChar::ReplacementCharacter);
        }
        if (isLineBreak(c.unicode()))
            endLine();
        else
            line += isControl(c.unicode()) ? QChar(u' ') : c;
        // A line longer than any caption need not be held whole.
        if (line.size() > MaxCaptionLength + 1)
            endLine();
    }
    endLine();
    if (out.size() > MaxCaptionLength) {
        // out is longer than the limit here, so at(cut) exists. A pair at 2046 and 2047 moves cut
        // to 2046 and goes as a whole.
        qsizetype cut = MaxCaptionLength;
        if (out.at(cut - 1).isHighSurrogate() && out.at(cut).isLowSurrogate())
            --cut;
        out.truncate(cut);
        while (!out.isEmpty() && out.back().isSpace())
            out.chop(1);
    }
    return out;
}

QString legacyText(QByteArrayView bytes)
{
    const qsizetype nul = bytes.indexOf('\0');
    if (nul >= 0)
        bytes = bytes.first(nul);
    if (std::optional<QString> utf8 = strictUtf8(bytes))
        return *utf8;
    qsizetype high = 0;
    qsizetype latin = 0;
    qsizetype run = 0;
    bool word = false;
    for (const char b : bytes) {
        const auto u = quint8(b);
        if (u >= 0xC0) {
            ++high;
            // Three such letters in a row are a Russian word; Western words hold an accented
            // letter here and there.
            if (++run >= 3)
                word = true;
            continue;
        }
        run = 0;
        if ((u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z'))
            ++latin;
    }
    // A tie goes to Latin-1. "Café" with 0xE9 at its end has high 1 against latin 3 and is
    // Latin-1; two bytes from 0xC0 up on their own, 2 against 0, are code page 1251.
    return word || high > latin ? cp1251::toUnicode(bytes) : QString::fromLatin1(bytes);
}

QString sidecarText(QByteArrayView bytes)
{
    // After this mark invalid bytes become replacement characters, with no fallback to code page
    // 1251.
    if (bytes.startsWith(Utf8Bom))
        return QString::fromUtf8(bytes.sliced(3));
    if (bytes.startsWith("\xFF\xFE") || bytes.startsWith("\xFE\xFF")) {
        QStringDecoder decoder(bytes.startsWith("\xFF\xFE") ? QStringDecoder::Utf16LE
                                                            : QStringDecoder::Utf16BE);
        return decoder.decode(bytes.sliced(2));
    }
    if (std::optional<QString> utf8 = strictUtf8(bytes))
        return *utf8;
    return cp1251::toUnicode(bytes);
}

} // namespace fotolist::phototext
