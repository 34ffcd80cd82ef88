// Page-tree services the content layer needs: the page count, the page
// object of an index and attributes inherited from ancestor nodes. Nothing
// is kept; every answer is read from the document. Malformed structure is
// runtime error 2; running short of stack in the descent is runtime error 4.
// Engine mutex held.
#pragma once

#include <cstdint>

#include "engine/store/pdf/document.h"

namespace lumora {
namespace docstruct {

struct PageTree {
  // How a Kids element takes part in the tree: Type absent means an
  // intermediate node when Count is present, else a page; Type Pages or
  // Page; any other name is neither (passed over). A Type that is not a
  // name is runtime error 2.
  enum NodeKind { kIntermediate, kLeaf, kNeither };
  static NodeKind classify(const pdf::ObjectHandle& node);

  // N of a linearized file, else the root Pages node's Count.
  static int32_t pageCount(pdf::Document* document);
  // Reference of page index (from 0): the linearization answer when there
  // is one, else the descent from the root Pages node.
  static pdf::ReferenceRecord pageReference(pdf::Document* document, int32_t index);
  // The page dictionary of index.
  static pdf::DictionaryHandle pageObject(pdf::Document* document, int32_t index);
  // Descent into node's Kids to the index-th page leaf below it.
  static pdf::ReferenceRecord findPageReference(pdf::Document* document,
                                                const pdf::ObjectHandle& node, int32_t index);
  // The value of key on node or its nearest ancestor (at most 999
  // dictionaries); without one, the last Parent value read (null when
  // absent).
  static pdf::ObjectHandle inheritedAttribute(const pdf::ObjectHandle& node, const char* key);
};

}  // namespace docstruct
}  // namespace lumora
