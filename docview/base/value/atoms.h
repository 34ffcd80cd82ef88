// ovl: names of the compiled-in atoms that code refers to directly.
#pragma once

#include <cstdint>

#include "base/value/value.h"

namespace ovl {

// Position of a named compiled-in atom (its atom index is position + 1).
enum class Atom : uint32_t {
#define OVL_ATOM(id, text) id,
#define OVL_ATOM_X(text)
#include "base/value/atom_table.inc"
#undef OVL_ATOM
#undef OVL_ATOM_X
};

// The compiled-in atom value (no reference is taken; atoms live forever).
// Valid once the runtime is built.
const Value& atom(Atom a);

}  // namespace ovl
