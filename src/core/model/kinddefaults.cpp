#include "model/kinddefaults.h"

namespace fotolist {

const std::array<TKpDBProp, 4> KindDefaults = {{
    {QStringLiteral("Нет данных"), 0, nkNone},
    {QStringLiteral("NewProject"), 1, nkProject},
    {QStringLiteral("NewTheme"), 2, nkTheme},
    {QString(), 8, nkPicture},
}};

void lookupKindDefaults(NodeKind kind, TKpDBProp &row)
{
    row = KindDefaults[0];
    for (const TKpDBProp &candidate : KindDefaults) {
        if (candidate.Kind == kind) {
            row = candidate;
            break;
        }
    }
}

// Constant initialisation, so it is in place before any node object can be made.
KindDefaultsFn KindDefaultsHook = &lookupKindDefaults;

} // namespace fotolist
