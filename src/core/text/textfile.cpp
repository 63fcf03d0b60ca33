/*
 * Turns text files into strings with CR LF line ends and writes byte arrays to disk whole, with
 * failures reported as Russian messages. A read goes from readFile, which applies the size limit,
 * through a decoder to normalizeLineEnds. readText chooses the encoding by the byte-order mark
 * alone, while readTemplate asks templateEncoding, which also looks at the content. The two
 * writers take bytes as they are, so the caller settles encoding and line ends beforehand.
 */
#include "text/textfile.h"

#include "text/cp1251.h"
#include "text/fileio.h"
#include "text/names.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>
#include <QStringDecoder>
#include <QTemporaryFile>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>

namespace fotolist::textfile {

namespace {

QString readError(const QString &fileName, const QString &reason)
{
    // The two-string arg() fills both markers in one pass, so a file name that itself holds "%2"
    // is not taken for a marker.
    return QStringLiteral("Не могу прочитать файл '%1': %2")
        .arg(QDir::toNativeSeparators(fileName), reason);
}

QString writeError(const QString &fileName, const QString &reason)
{
    return QStringLiteral("Не могу записать файл '%1': %2")
        .arg(QDir::toNativeSeparators(fileName), reason);
}

void setError(QString *error, const QString &message)
{
    if (error)
        *error = message;
}

// True when every line of text already ends in CR LF, the last one too (or text is empty).
// The library's searches look for the two characters, so a page that is already right costs
// two quick passes and no copy.
bool endsLinesInCrLf(QStringView text)
{
    // Testing the last character for LF alone is enough: the first loop then demands a CR before
    // it.
    const qsizetype n = text.size();
    if (n > 0 && text[n - 1] != u'\n')
        return false;
    for (qsizetype lf = text.indexOf(u'\n'); lf >= 0; lf = text.indexOf(u'\n', lf + 1)) {
        if (lf == 0 || text[lf - 1] != u'\r')
            return false;
    }
    // The first loop cannot see a lone CR: "a\rb\r\n" passes it and fails here at index 1.
    for (qsizetype cr = text.indexOf(u'\r'); cr >= 0; cr = text.indexOf(u'\r', cr + 1)) {
        if (cr + 1 == n || text[cr + 1] != u'\n')
            return false;
    }
    return true;
}

// Whether "charset" stands in bytes in any letter case. Of the characters bytes read as
// Latin-1, only ASCII letters match ASCII letters without regard to case, so without it the
// expression below cannot match, and most templates are spared turning into a string for it.
bool containsCharset(QByteArrayView bytes)
{
    static const char Word[] = "charset";
    constexpr qsizetype Length = qsizetype(sizeof Word - 1);
    for (qsizetype i = 0; i + Length <= bytes.size(); ++i) {
        qsizetype k = 0;
        // OR with 0x20 turns 'C' (0x43) into 'c' (0x63); bytes from 0x80 up keep their high bit
        // and match no letter.
        while (k < Length && (bytes[i + k] | 0x20) == Word[k])
            ++k;
        if (k == Length)
            return true;
    }
    return false;
}

} // namespace

QString normalizeLineEnds(const QString &text)
{
    if (endsLinesInCrLf(text))
        return text;
    QString out;
    // An estimate, not a limit: 1600 characters reserve 1702, and append() grows the string if
    // there are more line ends.
    out.reserve(text.size() + text.size() / 16 + 2);
    const qsizetype n = text.size();
    const QChar *s = text.constData();
    qsizetype start = 0; // first character not yet copied
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = s[i].unicode();
        if (c != u'\r' && c != u'\n')
            continue;
        out.append(s + start, i - start);
        out.append(u"\r\n");
        // Stepping over the LF makes CR LF one break; otherwise "a\r\nb" would gain an empty line.
        // "a\r\rb" still has two breaks.
        if (c == u'\r' && i + 1 < n && s[i + 1] == u'\n')
            ++i;
        start = i + 1;
    }
    // The last line gets its line end too, unless the text already ended with one.
    if (start < n) {
        out.append(s + start, n - start);
        out.append(u"\r\n");
    }
    return out;
}

QString decode(const QByteArray &bytes, Encoding *encoding)
{
    if (bytes.startsWith(Utf8Bom)) {
        if (encoding)
            *encoding = Encoding::Utf8Bom;
        return QString::fromUtf8(QByteArrayView(bytes).sliced(3));
    }
    if (encoding)
        *encoding = Encoding::Cp1251;
    return cp1251::toUnicode(bytes);
}

bool readFile(const QString &fileName, QByteArray *bytes, QString *error)
{
    // Read into a local array, so the caller's bytes stay untouched when the read fails.
    QByteArray data;
    QString why;
    if (!fileio::readRegularFile(fileName, &data, &why, -1, MaxTextFileSize)) {
        setError(error, readError(fileName, why));
        return false;
    }
    if (bytes)
        *bytes = std::move(data);
    return true;
}

bool readText(const QString &fileName, QString *text, QString *error, Encoding *encoding)
{
    QByteArray bytes;
    if (!readFile(fileName, &bytes, error))
        return false;
    // Without text, decoding still runs if the encoding is wanted, because decode reports it along
    // the way.
    if (text)
        *text = normalizeLineEnds(decode(bytes, encoding));
    else if (encoding)
        decode(bytes, encoding);
    return true;
}

Encoding templateEncoding(const QByteArray &bytes)
{
    if (bytes.startsWith(Utf8Bom))
        return Encoding::Utf8Bom;
    // <meta charset="utf-8"> and <meta http-equiv=... content="text/html; charset=utf-8">.
    static const QRegularExpression meta(
        QStringLiteral("<meta[^>]*charset\\s*=\\s*[\"']?\\s*utf-?8"),
        QRegularExpression::CaseInsensitiveOption);
    // A declaration decides at once, even for pure ASCII or invalid UTF-8. Latin-1 maps each byte
    // to one character, so the search works before the encoding is known.
    if (containsCharset(bytes) && meta.match(QString::fromLatin1(bytes)).hasMatch())
        return Encoding::Utf8;
    bool nonAscii = false;
    // Pure ASCII would pass as valid UTF-8 too, so it skips the trial and is reported as code page
    // 1251.
    for (const char c : bytes) {
        if (static_cast<unsigned char>(c) >= 0x80) {
            nonAscii = true;
            break;
        }
    }
    if (nonAscii) {
        // Stateless makes a sequence cut off at the end an error instead of keeping it for a next
        // call.
        QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        // decode() returns a lazy object: the conversion to QString does the decoding and sets
        // hasError(), so this variable must stay.
        const QString decoded = utf8.decode(bytes);
        if (!utf8.hasError())
            return Encoding::Utf8;
    }
    return Encoding::Cp1251;
}

QString decodeAs(const QByteArray &bytes, Encoding encoding)
{
    switch (encoding) {
    case Encoding::Cp1251:
        return cp1251::toUnicode(bytes);
    case Encoding::Utf8Bom:
        // The mark is tested again because a caller may name this encoding for bytes that lack it.
        return QString::fromUtf8(bytes.startsWith(Utf8Bom) ? bytes.mid(3) : bytes);
    case Encoding::Utf8:
        return QString::fromUtf8(bytes);
    }
    return QString();
}

bool readTemplate(const QString &fileName, QString *text, QString *error, Encoding *encoding)
{
    QByteArray bytes;
    if (!readFile(fileName, &bytes, error))
        return false;
    // Found once and used for both the report and the decoding, so the two agree.
    const Encoding found = templateEncoding(bytes);
    if (encoding)
        *encoding = found;
    if (text)
        *text = normalizeLineEnds(decodeAs(bytes, found));
    return true;
}

bool writeFileAtomic(const QString &fileName, const QByteArray &bytes, QString *error)
{
    if (QFileInfo(fileName).isDir()) {
        setError(error, writeError(fileName, QStringLiteral("это папка, а не файл")));
        return false;
    }
    QSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly)) {
        setError(error, writeError(fileName, file.errorString()));
        return false;
    }
    if (file.write(bytes) != bytes.size()) {
        // The reason is copied before cancelWriting(), so that later calls on the file cannot
        // replace it.
        const QString reason = file.errorString();
        file.cancelWriting();
        setError(error, writeError(fileName, reason));
        return false;
    }
    // Only commit() puts the new file under fileName; on the earlier returns QSaveFile discards
    // its temporary file and the old one stays.
    if (!file.commit()) {
        setError(error, writeError(fileName, file.errorString()));
        return false;
    }
    return true;
}

bool writeFileReplacing(const QString &fileName, const QByteArray &bytes, QString *error)
{
    QString why;
    if (!fileio::replaceFile(fileName, bytes, &why)) {
        setError(error, writeError(fileName, why));
        return false;
    }
    return true;
}

} // namespace fotolist::textfile
