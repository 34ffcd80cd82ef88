// Page labels from the catalog's PageLabels number tree, both ways. Tree
// nodes are visited at most once per walk, so shared or looping Kids end.
// Malformed entries are runtime error 2.
#pragma once

#include <cstdint>
#include <string>

#include "engine/store/pdf/handle.h"

namespace pdfhost {

// The label dictionary whose range covers *key in the tree below node, with
// *key set to the range's first page; a null handle when none.
lumora::pdf::ObjectHandle lookupNumberTree(const lumora::pdf::ObjectHandle& node, int32_t* key);

// The label of page index page: the "%u" form of page + 1 without labels
// or without an entry.
std::string pageLabel(const lumora::pdf::ObjectHandle* labels, int32_t page);

// The page index whose label is label, or -1.
int32_t findPageByLabel(const lumora::pdf::ObjectHandle& node, const std::string& label);

// Optional sign and decimal digits making up the whole text; false
// otherwise (no blanks; values clamped to 32 bits).
bool parseWholeInteger(const std::string& text, int32_t* out);

}  // namespace pdfhost
