// The comparator of the object store's trees keyed by 64-bit values held as
// two unsigned words {high, low}.
#pragma once

#include "engine/runtime/sorted_tree.h"

namespace lumora {
namespace pdf {

// key points at {high, low}; the node's key words follow its header. -1, 0
// or 1, the high words compared first, both as unsigned values.
int compareKey64(const void* key, const TreeNode* node, void* context);

}  // namespace pdf
}  // namespace lumora
