#include "project/profile.h"

#include "text/cp1251.h"
#include "text/names.h"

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

ProfileReader::ProfileReader(const QString &text, qint64 maxSections)
    : m_text(text)
{
    // Sections collect their keys in file order; a repeated header reopens the first section
    // of that name, so keys there keep their first value. Keys and values stay where they are
    // in the text: a section costs a few integers a key, not strings of its own.
    Section *current = nullptr;
    const QStringView all(m_text);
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
            const auto found = m_index.constFind(key);
            if (found != m_index.constEnd()) {
                current = &m_sections[std::size_t(*found)];
            } else {
                if (maxSections >= 0 && qint64(m_sections.size()) >= maxSections) {
                    m_overflowed = true;
                    m_sections.clear();
                    m_index.clear();
                    return;
                }
                m_index.insert(key, int(m_sections.size()));
                m_sections.emplace_back();
                current = &m_sections.back();
            }
            continue;
        }
        if (!current)
            continue; // lines before the first section belong to none
        const qsizetype eq = line.indexOf(u'=');
        if (eq < 0)
            continue;
        const QStringView key = trimmedBlanks(line.first(eq));
        if (find(*current, key) >= 0)
            continue;
        const QStringView value = valueOf(line.sliced(eq + 1));
        const Entry entry {int(key.data() - all.data()), int(key.size()),
                           int(value.data() - all.data()), int(value.size())};
        current->entries.push_back(entry);
        // A large section (the project's back-link rows) gets an index of its own.
        if (current->entries.size() == LargeSection) {
            current->byKey = std::make_unique<QHash<QString, int>>();
            for (std::size_t e = 0; e < current->entries.size(); ++e)
                current->byKey->insert(upperKey(current->entries[e]), int(e));
        } else if (current->byKey) {
            current->byKey->insert(upperKey(entry), int(current->entries.size() - 1));
        }
    }
}

QString ProfileReader::upperKey(const Entry &entry) const
{
    return cp1251::upper(QStringView(m_text).sliced(entry.keyStart, entry.keyLength));
}

int ProfileReader::find(const Section &section, QStringView key) const
{
    if (section.byKey) {
        const auto found = section.byKey->constFind(cp1251::upper(key));
        return found == section.byKey->constEnd() ? -1 : *found;
    }
    const QStringView all(m_text);
    for (std::size_t e = 0; e < section.entries.size(); ++e) {
        const Entry &entry = section.entries[e];
        if (cp1251::equalsIgnoreCase(all.sliced(entry.keyStart, entry.keyLength), key))
            return int(e);
    }
    return -1;
}

bool ProfileReader::hasSection(const QString &section) const
{
    return m_index.contains(cp1251::upper(section));
}

bool ProfileReader::hasKey(const QString &section, const QString &key) const
{
    return value(section, key).has_value();
}

std::optional<QString> ProfileReader::value(const QString &section, const QString &key) const
{
    const auto s = m_index.constFind(cp1251::upper(section));
    if (s == m_index.constEnd())
        return std::nullopt;
    const Section &found = m_sections[std::size_t(*s)];
    const int e = find(found, key);
    if (e < 0)
        return std::nullopt;
    const Entry &entry = found.entries[std::size_t(e)];
    return m_text.mid(entry.valueStart, entry.valueLength);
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

void ProfileWriter::appendLines(const QString &lines)
{
    m_text += lines;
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
    return QByteArray(Utf8Bom) + m_text.toUtf8();
}

} // namespace fotolist
