#pragma once

#include <QString>
#include <vector>

namespace fotolist {

// File names as a person reading them sorts them (IMG_2 before IMG_10): runs of digits by
// their value (leading zeros aside, the longer run is the larger number), the rest letter by
// letter without regard to case. The same in every locale, unlike a collator, which in the C
// locale knows no numbers. Negative, zero or positive, as a < b, a ~ b, a > b; names that
// differ only in case or in leading zeros compare equal.
int naturalNameCompare(const QString &a, const QString &b);
// Natural order for sorting; names that compare equal so (letter case aside) in the order of
// their codes, so that a sort gives one order whatever order the names came in.
bool naturalNameLess(const QString &a, const QString &b);

// A name made ready for many comparisons in natural order: its letters case-folded and its
// runs of digits found once, so that sorting n names costs n foldings, not one per letter of
// every comparison. compare() gives exactly naturalNameCompare's order.
class NaturalSortKey {
public:
    explicit NaturalSortKey(const QString &name);
    const QString &name() const { return m_name; }
    // Negative, zero or positive as naturalNameCompare(a.name(), b.name()).
    static int compare(const NaturalSortKey &a, const NaturalSortKey &b);

private:
    // A letter (length 0), or a run of digits: from, length, its leading zeros left out but
    // for its last digit.
    struct Piece {
        char16_t folded; // the letter, or the run's first digit, case-folded
        quint32 from = 0;
        quint32 length = 0;
    };
    QString m_name;
    std::vector<Piece> m_pieces;
};

} // namespace fotolist
