#include "text/cp1251.h"

#include <array>
#include <cstdint>
#include <cstdio>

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
    // The characters whose capital is byte u's character: lowerOf[u] holds up to two of them,
    // preimages[u] how many there are.
    std::array<std::array<char16_t, 2>, 256> lowerOf {};
    std::array<std::uint8_t, 256> preimages {};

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
        for (int b = 0; b < 256; ++b) {
            const std::uint8_t u = upperByte[b];
            if (preimages[u] < 2)
                lowerOf[u][preimages[u]] = ByteToUnicode[b];
            ++preimages[u];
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

// The byte of c, or -1: ASCII is its own byte, and the table answers the rest.
inline int byteOf(const Tables &t, char16_t c)
{
    return c < 0x80 ? int(c) : t.byteFor(c);
}

// The capital of c: ASCII needs no table.
inline char16_t upperOf(const Tables &t, char16_t c)
{
    if (c < 0x80)
        return c >= u'a' && c <= u'z' ? char16_t(c - 0x20) : c;
    return t.upperOf(c);
}

// Pages and captions are encoded whole, so the runs of characters with a byte are written
// straight into the buffer; only a character without one goes through append.
template<typename Fallback> QByteArray encode(QStringView text, Fallback &&fallback)
{
    const Tables &t = tables();
    const char16_t *s = text.utf16();
    const qsizetype n = text.size();
    QByteArray out;
    out.reserve(n);
    qsizetype i = 0;
    while (i < n) {
        const qsizetype start = out.size();
        out.resize(start + (n - i));
        char *dst = out.data() + start;
        qsizetype k = 0;
        int b = 0;
        for (; i < n && (b = byteOf(t, s[i])) >= 0; ++i)
            dst[k++] = char(b);
        out.resize(start + k);
        if (i == n)
            break;
        const char16_t c = s[i];
        char32_t code = c;
        if (QChar::isHighSurrogate(c) && i + 1 < n && QChar::isLowSurrogate(s[i + 1])) {
            code = QChar::surrogateToUcs4(c, s[i + 1]);
            ++i;
        }
        fallback(out, code);
        ++i;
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
    const char16_t *s = text.utf16();
    for (qsizetype i = 0, n = text.size(); i < n; ++i) {
        if (byteOf(t, s[i]) < 0)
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

QByteArray fromUnicodeReferences(QStringView text)
{
    return encode(text, [](QByteArray &out, char32_t code) {
        char reference[16];
        const int length = std::snprintf(reference, sizeof reference, "&#%u;", unsigned(code));
        out.append(reference, length);
    });
}

QChar upper(QChar c)
{
    return QChar(tables().upperOf(c.unicode()));
}

QString upper(QStringView text)
{
    const Tables &t = tables();
    const char16_t *s = text.utf16();
    const qsizetype n = text.size();
    QString out(n, Qt::Uninitialized);
    char16_t *dst = reinterpret_cast<char16_t *>(out.data());
    for (qsizetype i = 0; i < n; ++i)
        dst[i] = upperOf(t, s[i]);
    return out;
}

bool equalsIgnoreCase(QStringView a, QStringView b)
{
    if (a.size() != b.size())
        return false;
    const Tables &t = tables();
    const char16_t *sa = a.utf16();
    const char16_t *sb = b.utf16();
    for (qsizetype i = 0, n = a.size(); i < n; ++i) {
        if (sa[i] != sb[i] && upperOf(t, sa[i]) != upperOf(t, sb[i]))
            return false;
    }
    return true;
}

qsizetype indexOfUpper(QStringView text, QStringView upperNeedle, qsizetype from)
{
    const qsizetype n = text.size();
    const qsizetype m = upperNeedle.size();
    if (from < 0)
        from = 0;
    if (m == 0)
        return from <= n ? from : -1;
    if (m > n || from > n - m)
        return -1;
    // A long needle against every start would be quadratic: it is searched in the
    // upper-cased copy.
    constexpr qsizetype LongNeedle = 64;
    const Tables &t = tables();
    const char16_t first = upperNeedle[0].unicode();
    // The characters that upper-case to the needle's first: itself when it has no byte,
    // else those of the bytes whose capital it is.
    char16_t starts[2] = {first, first};
    const int firstByte = t.byteFor(first);
    if (firstByte >= 0) {
        const int count = t.preimages[std::size_t(firstByte)];
        if (count == 0)
            return -1; // no character upper-cases to it
        if (count > 2 || m > LongNeedle)
            return upper(text).indexOf(upperNeedle, from);
        starts[0] = t.lowerOf[std::size_t(firstByte)][0];
        starts[1] = count > 1 ? t.lowerOf[std::size_t(firstByte)][1] : starts[0];
    } else if (m > LongNeedle) {
        return upper(text).indexOf(upperNeedle, from);
    }
    const char16_t *s = text.utf16();
    const char16_t *needle = upperNeedle.utf16();
    const qsizetype last = n - m;
    for (qsizetype i = from; i <= last; ++i) {
        if (starts[0] == starts[1]) {
            // One character to look for (a tilde, a bracket): the library's search finds it.
            i = text.indexOf(QChar(starts[0]), i);
            if (i < 0 || i > last)
                return -1;
        } else {
            const char16_t c = s[i];
            if (c != starts[0] && c != starts[1])
                continue;
        }
        qsizetype k = 1;
        while (k < m && upperOf(t, s[i + k]) == needle[k])
            ++k;
        if (k == m)
            return i;
    }
    return -1;
}

} // namespace fotolist::cp1251
