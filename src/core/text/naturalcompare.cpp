/*
 * Orders names by walking both from the left, a run of digits against a run of digits and
 * otherwise one case-folded letter against another, the first difference deciding. The walk exists
 * twice: over the strings themselves, and over the pieces a key prepares in its constructor for
 * repeated comparisons. Both have to decide alike, so a change to one walk belongs in the other
 * too.
 */
#include "text/naturalcompare.h"

#include <algorithm>

namespace fotolist {

int naturalNameCompare(const QString &a, const QString &b)
{
    qsizetype i = 0;
    qsizetype j = 0;
    while (i < a.size() && j < b.size()) {
        if (a.at(i).isDigit() && b.at(j).isDigit()) {
            qsizetype ie = i;
            qsizetype je = j;
            while (ie < a.size() && a.at(ie).isDigit())
                ++ie;
            while (je < b.size() && b.at(je).isDigit())
                ++je;
            // Leading zeros are skipped but the last digit stays, so "000" is compared as "0" and
            // "007" as "7".
            qsizetype is = i;
            qsizetype js = j;
            while (is + 1 < ie && a.at(is) == u'0')
                ++is;
            while (js + 1 < je && b.at(js) == u'0')
                ++js;
            // With the zeros gone, "7" comes before "10" by length alone. Runs of one length are
            // ordered as text, so no run is converted to a number and none can overflow.
            if (ie - is != je - js)
                return ie - is < je - js ? -1 : 1;
            const int digits
                = QStringView(a).mid(is, ie - is).compare(QStringView(b).mid(js, je - js));
            if (digits != 0)
                return digits;
            i = ie;
            j = je;
            continue;
        }
        const QChar ca = a.at(i).toCaseFolded();
        const QChar cb = b.at(j).toCaseFolded();
        if (ca != cb)
            return ca < cb ? -1 : 1;
        ++i;
        ++j;
    }
    if (i < a.size())
        return 1;
    if (j < b.size())
        return -1;
    return 0;
}

bool naturalNameLess(const QString &a, const QString &b)
{
    // "a01" and "a1" tie in natural order; their codes then put "a01" first.
    const int order = naturalNameCompare(a, b);
    return order != 0 ? order < 0 : a < b;
}

NaturalSortKey::NaturalSortKey(const QString &name)
    : m_name(name)
{
    m_pieces.reserve(std::size_t(name.size()));
    qsizetype i = 0;
    while (i < name.size()) {
        const QChar c = name.at(i);
        if (!c.isDigit()) {
            m_pieces.push_back({c.toCaseFolded().unicode(), 0, 0});
            ++i;
            continue;
        }
        qsizetype end = i;
        while (end < name.size() && name.at(end).isDigit())
            ++end;
        qsizetype start = i;
        while (start + 1 < end && name.at(start) == u'0')
            ++start;
        // The first digit is kept with its leading zeros counted, since that is the character
        // naturalNameCompare sets against a letter: in "a007" the piece holds '0', from 3 and
        // length 1.
        m_pieces.push_back({c.toCaseFolded().unicode(), quint32(start), quint32(end - start)});
        i = end;
    }
}

int NaturalSortKey::compare(const NaturalSortKey &a, const NaturalSortKey &b)
{
    const std::size_t n = std::min(a.m_pieces.size(), b.m_pieces.size());
    for (std::size_t k = 0; k < n; ++k) {
        const Piece &pa = a.m_pieces[k];
        const Piece &pb = b.m_pieces[k];
        if (pa.length > 0 && pb.length > 0) {
            if (pa.length != pb.length)
                return pa.length < pb.length ? -1 : 1;
            const int digits = QStringView(a.m_name)
                                   .mid(pa.from, pa.length)
                                   .compare(QStringView(b.m_name).mid(pb.from, pb.length));
            if (digits != 0)
                return digits;
            continue;
        }
        if (pa.folded != pb.folded)
            return pa.folded < pb.folded ? -1 : 1;
        // A digit against a letter that folds to that digit: the names are walked further
        // letter by letter, into the run of digits, as naturalNameCompare walks them. No
        // letter folds to a digit, so this is never reached with real names.
        if (pa.length > 0 || pb.length > 0)
            return naturalNameCompare(a.m_name, b.m_name);
    }
    // All shared pieces were equal, so the name with pieces left over comes later, as "a1b" after
    // "a1".
    if (a.m_pieces.size() != b.m_pieces.size())
        return a.m_pieces.size() < b.m_pieces.size() ? -1 : 1;
    return 0;
}

} // namespace fotolist
