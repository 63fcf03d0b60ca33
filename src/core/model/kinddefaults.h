#pragma once

#include "model/kpobj.h"

#include <array>

namespace fotolist {

// What a new node of each kind starts with: its caption and its image in the tree. Row 0 is
// the default row, for a kind no other row has.
extern const std::array<TKpDBProp, 4> KindDefaults;

// The lookup KindDefaultsHook holds unless it is replaced: the first row of the kind, else
// the default row.
void lookupKindDefaults(NodeKind kind, TKpDBProp &row);

} // namespace fotolist
