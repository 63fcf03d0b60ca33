#include "project/profile.h"

#include "text/cp1251.h"

#include <QStringView>

#include <cstdint>
#include <utility>
#include <vector>

namespace fotolist {

namespace {

bool isBlank(QChar c)
{
    return c == u' ' || c == u'\t';
}

QStringView trimmedBlanks(QStringView s)
{
    qsizetype begin = 0;
    qsizetype end = s.size();
    while (begin < end && isBlank(s[begin]))
        ++begin;
    while (end > begin && isBlank(s[end - 1]))
        --end;
    return s.sliced(begin, end - begin);
}

int hexDigit(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= u'0' && u <= u'9')
        return u - u'0';
    if (u >= u'a' && u <= u'f')
        return u - u'a' + 10;
    if (u >= u'A' && u <= u'F')
        return u - u'A' + 10;
    return -1;
}

bool isDecimalDigit(QChar c)
{
    return c.unicode() >= u'0' && c.unicode() <= u'9';
}

QStringView valueOf(QStringView raw)
{
    QStringView v = trimmedBlanks(raw);
    if (v.size() >= 2 && (v.front() == u'"' || v.front() == u'\'') && v.back() == v.front())
        v = v.sliced(1, v.size() - 2);
    if (v.size() > ProfileReader::MaxValueLength) {
        // Cut between characters: a character outside the basic plane (four bytes in UTF-8)
        // takes two code units, and half of it is no character at all.
        qsizetype cut = ProfileReader::MaxValueLength;
        if (v[cut - 1].isHighSurrogate() && v[cut].isLowSurrogate())
            --cut;
        v = v.first(cut);
    }
    return v;
}

// A value, a key or a section name is one line: a line break inside it would start a line of
// its own and forge keys or sections on reading.
QString singleLine(const QString &s)
{
    QString out = s;
    for (QChar &c : out) {
        if (c == u'\r' || c == u'\n')
            c = u' ';
    }
    return out;
}

} // namespace

std::optional<int> parseProfileInt(QStringView text)
{
    qsizetype i = 0;
    const qsizetype n = text.size();
    while (i < n && isBlank(text[i]))
        ++i;
    bool negative = false;
    if (i < n && (text[i] == u'+' || text[i] == u'-')) {
        negative = text[i] == u'-';
        ++i;
    }

    bool hex = false;
    if (i < n && (text[i] == u'$' || text[i] == u'x' || text[i] == u'X')) {
        hex = true;
        ++i;
    } else if (i + 1 < n && text[i] == u'0' && (text[i + 1] == u'x' || text[i + 1] == u'X')) {
        hex = true;
        i += 2;
    }
    if (i == n)
        return std::nullopt;

    std::uint32_t magnitude = 0;
    if (hex) {
        for (; i < n; ++i) {
            const int d = hexDigit(text[i]);
            if (d < 0 || magnitude > 0x0FFFFFFFu)
                return std::nullopt;
            magnitude = magnitude << 4 | std::uint32_t(d);
        }
    } else {
        // The magnitude of the most negative value is one more than that of the largest.
        const std::uint32_t limit = negative ? 0x80000000u : 0x7FFFFFFFu;
        for (; i < n; ++i) {
            if (!isDecimalDigit(text[i]))
                return std::nullopt;
            const std::uint32_t d = text[i].unicode() - u'0';
            if (magnitude > (limit - d) / 10)
                return std::nullopt;
            magnitude = magnitude * 10 + d;
        }
    }
    // Hexadecimal numbers are a bit pattern, so "-$1" and "$FFFFFFFF" both mean -1 and the
    // negation wraps around in 32 bits.
    if (negative)
        magnitude = 0u - magnitude;
    return int(std::int32_t(magnitude));
}

ProfileReader::ProfileReader(const QString &text)
{
    // Sections collect their keys here in file order; a repeated header reopens the first
    // section of that name, so keys there keep their first value.
    std::vector<QHash<QString, QString>> bodies;
    std::vector<QString> names;
    QHash<QString, std::size_t> indexOf;
    QHash<QString, QString> *current = nullptr;

    const QStringView all(text);
    const qsizetype n = all.size();
    qsizetype pos = 0;
    while (pos < n) {
        qsizetype end = pos;
        while (end < n && all[end] != u'\r' && all[end] != u'\n')
            ++end;
        const QStringView line = trimmedBlanks(all.sliced(pos, end - pos));
        pos = end;
        if (pos < n && all[pos] == u'\r' && pos + 1 < n && all[pos + 1] == u'\n')
            pos += 2;
        else if (pos < n)
            ++pos;

        if (line.isEmpty())
            continue;
        if (line.front() == u'[') {
            QStringView name = line.sliced(1);
            const qsizetype close = name.indexOf(u']');
            if (close >= 0)
                name = name.first(close);
            const QString key = cp1251::upper(trimmedBlanks(name));
            const auto found = indexOf.constFind(key);
            if (found != indexOf.constEnd()) {
                current = &bodies[*found];
            } else {
                // The vector grows only here, and current is taken again right after.
                indexOf.insert(key, bodies.size());
                names.push_back(key);
                bodies.emplace_back();
                current = &bodies.back();
            }
            continue;
        }
        if (!current)
            continue; // lines before the first section belong to none
        const qsizetype eq = line.indexOf(u'=');
        if (eq < 0)
            continue;
        QString key = cp1251::upper(trimmedBlanks(line.first(eq)));
        if (current->contains(key))
            continue;
        current->insert(std::move(key), valueOf(line.sliced(eq + 1)).toString());
    }

    m_sections.reserve(qsizetype(names.size()));
    for (std::size_t i = 0; i < names.size(); ++i)
        m_sections.insert(names[i], std::move(bodies[i]));
}

bool ProfileReader::hasSection(const QString &section) const
{
    return m_sections.contains(cp1251::upper(section));
}

bool ProfileReader::hasKey(const QString &section, const QString &key) const
{
    return value(section, key).has_value();
}

std::optional<QString> ProfileReader::value(const QString &section, const QString &key) const
{
    const auto s = m_sections.constFind(cp1251::upper(section));
    if (s == m_sections.constEnd())
        return std::nullopt;
    const auto k = s->constFind(cp1251::upper(key));
    if (k == s->constEnd())
        return std::nullopt;
    return *k;
}

QString ProfileReader::readString(const QString &section, const QString &key,
                                  const QString &def) const
{
    return value(section, key).value_or(def);
}

int ProfileReader::readInteger(const QString &section, const QString &key, int def) const
{
    const std::optional<QString> v = value(section, key);
    if (!v)
        return def;
    return parseProfileInt(*v).value_or(def);
}

void ProfileWriter::beginSection(const QString &name)
{
    m_text += u'[';
    m_text += singleLine(name);
    m_text += u"]\r\n";
}

// Reading drops blanks at both ends and one pair of enclosing quotes. A value that would lose
// something that way is written inside double quotes, which reading takes off again, so it
// comes back exactly; every other value is written as it is.
static QString protectedValue(const QString &value)
{
    if (value.isEmpty())
        return value;
    const auto blank = [](QChar c) { return c == u' ' || c == u'\t'; };
    const QChar first = value.front();
    const QChar last = value.back();
    const bool quoted = value.size() >= 2 && first == last && (first == u'"' || first == u'\'');
    if (blank(first) || blank(last) || quoted)
        return u'"' + value + u'"';
    return value;
}

void ProfileWriter::writeString(const QString &key, const QString &value)
{
    m_text += singleLine(key);
    m_text += u'=';
    m_text += protectedValue(singleLine(value));
    m_text += u"\r\n";
}

void ProfileWriter::writeInteger(const QString &key, int value)
{
    writeString(key, QString::number(value));
}

void ProfileWriter::writeBool(const QString &key, bool value)
{
    writeString(key, value ? QStringLiteral("1") : QStringLiteral("0"));
}

QString ProfileWriter::text() const
{
    return m_text;
}

QByteArray ProfileWriter::bytes() const
{
    if (cp1251::canEncode(m_text))
        return cp1251::fromUnicode(m_text);
    return QByteArrayLiteral("\xEF\xBB\xBF") + m_text.toUtf8();
}

} // namespace fotolist
