#pragma once

#include <QString>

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

} // namespace fotolist
