// The page index of a page object, from the linearization hints or by the
// Parent chain. Malformed structure is runtime error 2. Engine mutex held.
#pragma once

#include <cstdint>

#include "engine/store/pdf/document.h"

namespace lumora {
namespace docstruct {

struct PageIndex {
  // Pages before ref, counted through its ancestors' Kids (at most 999
  // levels).
  static int32_t fromParents(pdf::Document* document, pdf::ReferenceRecord ref);
  // The linearization answer when the hint tables have one, else
  // fromParents.
  static int32_t ofReference(pdf::Document* document, pdf::ReferenceRecord ref);
  // The index of a page dictionary, found among its Parent's Kids.
  static int32_t locate(pdf::Document* document, const pdf::ObjectHandle& page);
};

// A page's annotations by position in its Annots array.
struct PageAnnotations {
  // Index of annot (the same object) in the page's Annots, or -1.
  static int32_t find(const pdf::ObjectHandle& annot, pdf::Document* document, int32_t page);
  // Removes Annots element i (runtime error 2 when out of range); nothing
  // without Annots. The annotation object itself stays in the file.
  static void removeAt(pdf::Document* document, int32_t page, uint32_t i);
};

}  // namespace docstruct
}  // namespace lumora
