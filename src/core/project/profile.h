#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>
#include <vector>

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

class ProfileReader {
public:
    static constexpr int MaxValueLength = 2047;

    ProfileReader() = default;
    // Parses decoded text once; lookups afterwards are hash lookups. A text of more than
    // maxSections sections (when >= 0) is not read at all: overflowed() tells.
    explicit ProfileReader(const QString &text, qint64 maxSections = -1);
    ProfileReader(ProfileReader &&) = default;
    ProfileReader &operator=(ProfileReader &&) = default;

    bool overflowed() const { return m_overflowed; }

    bool hasSection(const QString &section) const;
    bool hasKey(const QString &section, const QString &key) const;
    std::optional<QString> value(const QString &section, const QString &key) const;
    QString readString(const QString &section, const QString &key, const QString &def) const;
    int readInteger(const QString &section, const QString &key, int def) const;

private:
    struct Entry {
        int keyStart;
        int keyLength;
        int valueStart;
        int valueLength;
    };
    struct Section {
        std::vector<Entry> entries; // in file order, the first of equal keys only
        std::unique_ptr<QHash<QString, int>> byKey; // upper-cased key -> entry, for large sections
    };
    static constexpr std::size_t LargeSection = 16;

    QString upperKey(const Entry &entry) const;
    int find(const Section &section, QStringView key) const;

    QString m_text;
    std::vector<Section> m_sections;
    QHash<QString, int> m_index; // upper-cased section name -> section
    bool m_overflowed = false;
};

// Collects sections and keys in the order they are written.
class ProfileWriter {
public:
    void beginSection(const QString &name);
    // Lines already in profile form ("[section]", "key=value", each ending in CR LF), kept as
    // they are: the sections of another writer's file that this one leaves alone.
    void appendLines(const QString &lines);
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
