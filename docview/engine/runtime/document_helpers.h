// Two small routines of the document model and its caches: a DocMDP
// permission level applied to the document's permission records, and the
// bytes a cached page record is charged. Pure functions on borrowed records.
#pragma once

#include <cstdint>

namespace lumora {
namespace pdf {

struct PermissionSet {
  // permissions: the document, annotation and form records, seven or more
  // flag bytes each (flag n at index n - 1). Level 1 clears flags 1, 2, 3
  // and 7 of all three, level 2 flags 1, 2 and 3 of all three, level 3
  // flags 1, 2 and 3 of the document and form records; other levels change
  // nothing.
  static void applyDocMdp(uint8_t* const permissions[3], int32_t level);
};

// Something a page record holds that reports its own size.
class SizedPart {
 public:
  virtual ~SizedPart() = default;
  virtual uint32_t memorySize() const = 0;
};

struct PageContentBody {
  uint32_t size;
  const SizedPart* parts[3];  // null: absent
};

struct PageContentPart {
  uint8_t flag;                 // non-zero: not charged
  const PageContentBody* body;  // null: none parsed yet
};

struct PageRecord {
  uint32_t size;
  const SizedPart* attached;         // null: none
  const PageContentPart* content;    // null: none

  // Own size + the attached object's + the parsed-content part's: 6120
  // without a body, else the body's size + 6228 + its parts' sizes (an
  // uncharged part counts 0). Saturates at 0xFFFFFFFF.
  static uint32_t chargedSize(const PageRecord& record);
};

}  // namespace pdf
}  // namespace lumora
