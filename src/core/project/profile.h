#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>

#include <optional>

// INI text read and written by the rules of the classic Windows profile functions:
// case-insensitive section and key names, blanks at both ends of a value dropped, one pair of
// matching quotes dropped, values cut at 2047 characters, the first of duplicate sections or
// keys wins, a missing section or key gives the caller's default.
namespace fotolist {

// Integer rules of the profile: leading blanks, an optional sign, then decimal digits or a
// hexadecimal number introduced by "$", "x", "X", "0x" or "0X". Anything else, an empty text
// and a value outside 32 bits give nothing. Hexadecimal numbers up to FFFFFFFF are taken as
// the 32-bit pattern they spell.
std::optional<int> parseProfileInt(QStringView text);

class ProfileReader
{
public:
    static constexpr int MaxValueLength = 2047;

    ProfileReader() = default;
    // Parses decoded text once; lookups afterwards are hash lookups.
    explicit ProfileReader(const QString &text);

    bool hasSection(const QString &section) const;
    bool hasKey(const QString &section, const QString &key) const;
    std::optional<QString> value(const QString &section, const QString &key) const;
    QString readString(const QString &section, const QString &key, const QString &def) const;
    int readInteger(const QString &section, const QString &key, int def) const;

private:
    QHash<QString, QHash<QString, QString>> m_sections; // upper-cased names
};

// Collects sections and keys in the order they are written.
class ProfileWriter
{
public:
    void beginSection(const QString &name);
    void writeString(const QString &key, const QString &value);
    void writeInteger(const QString &key, int value);
    void writeBool(const QString &key, bool value);

    // The whole text, one "key=value" line per value, CR LF line ends.
    QString text() const;
    // In code page 1251 when every character fits, otherwise UTF-8 with a byte-order mark.
    QByteArray bytes() const;

private:
    QString m_text;
};

} // namespace fotolist
