// The page count of a document, checked against the file before anything
// is sized by it, and the document's end position.
#pragma once

#include <cstdint>

#include "engine/store/pdf/document.h"

namespace lumora {
namespace docstruct {

// N of a linearized file, else the root Pages node's Count (runtime error 2
// unless an integer). A count above the number of objects in use in the
// cross-reference data is runtime error 2: every page is an object.
int32_t checkedPageCount(pdf::Document* document);
// The count when above 0, else runtime error 2.
int32_t requiredPageCount(pdf::Document* document);
// Whether at least n object numbers are in use (stops counting at n).
bool hasObjectsInUse(pdf::Document* document, int32_t n);

// The position after everything in a document: the last page, all inner
// indices all ones, the after flag set.
struct EndPosition {
    int32_t page;
    uint32_t inner[3];
    uint8_t flag;
    uint8_t after;
    uint8_t extra;
};
EndPosition documentEndPosition(pdf::Document* document);

}  // namespace docstruct
}  // namespace lumora
