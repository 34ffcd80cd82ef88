/*
 * Clears permission flags in place by level, and adds up a page record's cache charge with sums
 * that stick at the 32-bit maximum instead of wrapping.
 */
#include "engine/runtime/document_helpers.h"

namespace lumora {
namespace pdf {

namespace {

void clearFlags(uint8_t* record, bool withSeventh) {
  record[0] = record[1] = record[2] = 0;
  if (withSeventh) record[6] = 0;
}

// Compares b with the room left above a, since a + b itself could wrap: 0xFFFFFFF0 and 0x20 give
// 0xFFFFFFFF.
uint32_t addSaturating(uint32_t a, uint32_t b) { return b > 0xFFFFFFFFu - a ? 0xFFFFFFFFu : a + b; }

}  // namespace

void PermissionSet::applyDocMdp(uint8_t* const permissions[3], int32_t level) {
  switch (level) {
    case 1:
    case 2:
      for (int i = 0; i < 3; ++i) clearFlags(permissions[i], level == 1);
      break;
    case 3:  // annotations keep theirs
      clearFlags(permissions[0], false);
      clearFlags(permissions[2], false);
      break;
    default:
      break;
  }
}

uint32_t PageRecord::chargedSize(const PageRecord& record) {
  uint32_t part = 0;
  if (record.content != nullptr && record.content->flag == 0) {
    const PageContentBody* body = record.content->body;
    if (body == nullptr) {
      part = 6120;
    } else {
      // A body of size 1000 without parts, in a record of size 200 with nothing attached, is
      // charged 1000 + 6228 + 200 = 7428.
      part = addSaturating(body->size, 6228);
      for (const SizedPart* p : body->parts)
        if (p != nullptr) part = addSaturating(part, p->memorySize());
    }
  }
  uint32_t total = addSaturating(part, record.size);
  if (record.attached != nullptr) total = addSaturating(total, record.attached->memorySize());
  return total;
}

}  // namespace pdf
}  // namespace lumora
