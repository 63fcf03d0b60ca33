/*
 * Walks two names with an index each, weighing digit runs as whole numbers and other characters
 * pair by pair, then breaks ties by plain string order for sorting.
 */
#include "text/naturalcompare.h"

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
            qsizetype is = i;
            qsizetype js = j;
            // Stops before the run's last digit, so "000" shrinks to "0", not to nothing.
            while (is + 1 < ie && a.at(is) == u'0')
                ++is;
            while (js + 1 < je && b.at(js) == u'0')
                ++js;
            if (ie - is != je - js)
                return ie - is < je - js ? -1 : 1;
            // Lengths are equal here, so ASCII digits compare as text in numeric order, and no
            // long run can overflow an integer.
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
    const int order = naturalNameCompare(a, b);
    // "a01" and "a1" tie at 0, then '0' < '1' puts "a01" first.
    return order != 0 ? order < 0 : a < b;
}

} // namespace fotolist
