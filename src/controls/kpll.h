#pragma once

#include <QChar>
#include <QString>

namespace fotolist {

// A list held as one text, its items separated by one character. A trailing separator adds
// no empty item; an empty text holds one item, the empty text.
class TKpLL {
public:
    explicit TKpLL(QChar separator)
        : m_separator(separator)
    {
    }

    void SetList(const QString &list) { m_list = list; }
    const QString &List() const { return m_list; }
    // Item Index counted from 0; the empty text for a negative index or one past the end.
    QString GetItem(int Index) const;

private:
    QChar m_separator;
    QString m_list;
};

// Every character of s that occurs in chars removed (case matters).
QString RemoveChars(const QString &s, const QString &chars);
// Every character of s that does not occur in chars removed.
QString KeepChars(const QString &s, const QString &chars);

} // namespace fotolist
