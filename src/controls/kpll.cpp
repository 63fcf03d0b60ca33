/*
 * Cuts single items out of a separated text and filters texts by a set of characters, leaving the
 * inputs unchanged.
 */
#include "kpll.h"

namespace fotolist {

QString TKpLL::GetItem(int Index) const
{
    if (Index < 0)
        return QString();
    QString w = m_list;
    // With a closing separator each item ends at one, so indexOf always finds an end: "a,b" is
    // searched as "a,b,", and an empty text as ",".
    if (w.isEmpty() || w.back() != m_separator)
        w += m_separator;
    int start = 0;
    for (int i = 0; start < w.size(); ++i) {
        const int end = w.indexOf(m_separator, start);
        if (i == Index)
            return w.mid(start, end - start);
        start = end + 1;
    }
    return QString();
}

QString RemoveChars(const QString &s, const QString &chars)
{
    QString result;
    result.reserve(s.size());
    for (QChar c : s) {
        if (!chars.contains(c))
            result += c;
    }
    return result;
}

QString KeepChars(const QString &s, const QString &chars)
{
    QString result;
    result.reserve(s.size());
    for (QChar c : s) {
        if (chars.contains(c))
            result += c;
    }
    return result;
}

} // namespace fotolist
