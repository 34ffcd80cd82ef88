/*
 * Orders tree nodes by a two-word key, the second word deciding only when the first words are
 * equal: {1, 0} sorts after {0, 0xFFFFFFFF}.
 */
#include "engine/store/pdf/key_compare.h"

#include <cstdint>

namespace lumora {
namespace pdf {

int compareKey64(const void* key, const TreeNode* node, void*) {
  const uint32_t* k = static_cast<const uint32_t*>(key);
  const uint32_t* v = reinterpret_cast<const uint32_t*>(node + 1);
  if (k[0] != v[0]) return k[0] < v[0] ? -1 : 1;
  if (k[1] != v[1]) return k[1] < v[1] ? -1 : 1;
  return 0;
}

}  // namespace pdf
}  // namespace lumora
