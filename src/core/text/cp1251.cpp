#include "text/cp1251.h"

#include <array>
#include <cstdint>

namespace fotolist::cp1251 {

namespace {

constexpr char16_t ByteToUnicode[256] = {
#include "text/cp1251_table.inc"
};

// The highest character of the code page is U+2122 (the trade mark sign), so one flat array
// indexed by the character answers "which byte?" with a single load.
constexpr char16_t MaxChar = 0x2122;

struct Tables {
    // byteOf[c] is the byte of character c. Characters outside the code page read 0 too; they
    // are told apart by checking that the byte maps back to the character.
    std::array<std::uint8_t, MaxChar + 1> byteOf {};
    std::array<std::uint8_t, 256> upperByte {};

    Tables()
    {
        for (int b = 0; b < 256; ++b) {
            Q_ASSERT(ByteToUnicode[b] <= MaxChar);
            byteOf[ByteToUnicode[b]] = std::uint8_t(b);
        }
        // A capital counts only when it has a byte too: the micro sign's capital is a Greek
        // letter outside the code page, so it stays as it is.
        for (int b = 0; b < 256; ++b) {
            upperByte[b] = std::uint8_t(b);
            const QChar c(ByteToUnicode[b]);
            const QChar u = c.toUpper();
            if (u != c) {
                const int ub = byteFor(u.unicode());
                if (ub >= 0)
                    upperByte[b] = std::uint8_t(ub);
            }
        }
    }

    int byteFor(char16_t c) const
    {
        if (c > MaxChar)
            return -1;
        const std::uint8_t b = byteOf[c];
        return ByteToUnicode[b] == c ? b : -1;
    }

    char16_t upperOf(char16_t c) const
    {
        const int b = byteFor(c);
        return b < 0 ? c : ByteToUnicode[upperByte[b]];
    }
};

const Tables &tables()
{
    // Built on first use; the initialisation of a function-local static is thread-safe.
    static const Tables t;
    return t;
}

template<typename Fallback> QByteArray encode(QStringView text, Fallback &&fallback)
{
    const Tables &t = tables();
    QByteArray out;
    out.reserve(text.size());
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = text[i].unicode();
        const int b = t.byteFor(c);
        if (b >= 0) {
            out.append(char(b));
            continue;
        }
        char32_t code = c;
        if (QChar::isHighSurrogate(c) && i + 1 < n && text[i + 1].isLowSurrogate()) {
            code = QChar::surrogateToUcs4(c, text[i + 1].unicode());
            ++i;
        }
        fallback(out, code);
    }
    return out;
}

} // namespace

QString toUnicode(QByteArrayView bytes)
{
    QString out(bytes.size(), Qt::Uninitialized);
    QChar *dst = out.data();
    for (qsizetype i = 0; i < bytes.size(); ++i)
        dst[i] = QChar(ByteToUnicode[std::uint8_t(bytes[i])]);
    return out;
}

bool canEncode(QStringView text)
{
    const Tables &t = tables();
    for (QChar c : text) {
        if (t.byteFor(c.unicode()) < 0)
            return false;
    }
    return true;
}

QByteArray fromUnicode(QStringView text)
{
    return encode(text, [](QByteArray &out, char32_t) { out.append('?'); });
}

QByteArray fromUnicode(QStringView text, const std::function<QByteArray(char32_t)> &fallback)
{
    return encode(text, [&fallback](QByteArray &out, char32_t code) {
        if (fallback)
            out.append(fallback(code));
        else
            out.append('?');
    });
}

QChar upper(QChar c)
{
    return QChar(tables().upperOf(c.unicode()));
}

QString upper(QStringView text)
{
    const Tables &t = tables();
    QString out(text.size(), Qt::Uninitialized);
    QChar *dst = out.data();
    for (qsizetype i = 0; i < text.size(); ++i)
        dst[i] = QChar(t.upperOf(text[i].unicode()));
    return out;
}

bool equalsIgnoreCase(QStringView a, QStringView b)
{
    if (a.size() != b.size())
        return false;
    const Tables &t = tables();
    for (qsizetype i = 0; i < a.size(); ++i) {
        if (t.upperOf(a[i].unicode()) != t.upperOf(b[i].unicode()))
            return false;
    }
    return true;
}

} // namespace fotolist::cp1251
