/*
 * Takes the declared page count and scans the cross-reference entries until enough used objects
 * are found to make it plausible.
 */
#include "engine/docstruct/page_count.h"

#include "engine/docstruct/page_tree.h"

#include "engine/runtime/error.h"
#include "engine/store/pdf/access.h"

namespace lumora {
namespace docstruct {

bool hasObjectsInUse(pdf::Document* document, int32_t n) {
  if (n <= 0) return true;
  // Only numbers 1 to highestObjectNumber can be in use, so a larger n fails without a scan.
  if (n > document->highestObjectNumber) return false;
  int32_t found = 0;
  for (int32_t i = 1; i <= document->highestObjectNumber; ++i) {
    int32_t t = document->getXRefEntry(i).type;
    if (t == pdf::kInUse || t == pdf::kCompressed) {
      if (++found >= n) return true;
    }
  }
  return false;
}

int32_t checkedPageCount(pdf::Document* document) {
  int32_t count = PageTree::pageCount(document);
  // Zero and negative counts pass through here; requiredPageCount rejects them.
  if (count > 0 && !hasObjectsInUse(document, count)) throwRuntimeError(kErrBadData);
  return count;
}

int32_t requiredPageCount(pdf::Document* document) {
  int32_t count = checkedPageCount(document);
  if (count <= 0) throwRuntimeError(kErrBadData);
  return count;
}

EndPosition documentEndPosition(pdf::Document* document) {
  // A count of 0 gives page -1.
  EndPosition end{checkedPageCount(document) - 1, {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu}, 0, 1, 0};
  return end;
}

}  // namespace docstruct
}  // namespace lumora
