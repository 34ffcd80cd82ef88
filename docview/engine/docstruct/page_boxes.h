// Page boxes and rotations of single pages and of page ranges, read from
// the page tree. Every node is entered at most once per walk, so a tree
// that shares or loops its Kids cannot make a walk run away; such a tree,
// like any malformed structure, is runtime error 2. Engine mutex held.
#pragma once

#include <cstdint>

#include "engine/runtime/geometry.h"
#include "engine/store/pdf/document.h"

namespace lumora {
namespace docstruct {

// Output of the batch walks: entry n of each array belongs to page index n;
// the caller owns both arrays and sizes them to the page count.
struct PageBoxList {
  uint32_t context;     // passed through, never read
  FixedRect* boxes;     // normalised 16.16 boxes
  int32_t* rotations;   // 0, 90, 180 or 270
};

struct PageBoxes {
  // MediaBox (default 0 0 612 792) cut by CropBox, and Rotate modulo 360,
  // each inherited from the page's ancestors.
  static void pageBoxAndRotation(uint32_t context, const pdf::ObjectHandle& page, FixedRect* box,
                                 int32_t* rotation);
  // Entries first..last from the pages below node; entries the walk does
  // not reach keep their contents.
  static void collect(pdf::Document* document, const pdf::ObjectHandle& node, int32_t first,
                      int32_t last, const PageBoxList& list);
  // Entries 0..count - 1 of the whole document.
  static void all(pdf::Document* document, int32_t count, const PageBoxList& list);
};

}  // namespace docstruct
}  // namespace lumora
