/*
 * Finds pages by index, reads the declared page count and looks up inherited attributes in the
 * page tree. Linearization data is asked first for counts and references; otherwise the search
 * descends from the catalog's Pages node, telling subtrees from pages by classify. Nothing is
 * cached here, so a repeated lookup repeats its work.
 */
#include "engine/docstruct/page_tree.h"

#include <cstring>

#include "engine/runtime/error.h"
#include "engine/store/pdf/access.h"

namespace lumora {
namespace docstruct {

using pdf::ObjectHandle;

namespace {

[[noreturn]] void bad() { throwRuntimeError(kErrBadData); }

ObjectHandle rootPages(pdf::Document* document) {
  pdf::DictionaryHandle catalog = document->getCatalog();
  return pdf::Dictionary::getRequiredDictionary(catalog, "Pages");
}

}  // namespace

PageTree::NodeKind PageTree::classify(const ObjectHandle& node) {
  ObjectHandle type = pdf::Dictionary::get(node, "Type");
  if (type.isNull()) {
    // Without a Type, the presence of Count marks a subtree.
    return pdf::Dictionary::get(node, "Count").isNull() ? kLeaf : kIntermediate;
  }
  if (type.type() != pdf::kName) bad();
  if (type.nameEquals("Pages")) return kIntermediate;
  if (type.nameEquals("Page")) return kLeaf;
  // Callers that walk Kids pass over such a node without counting a page.
  return kNeither;
}

int32_t PageTree::pageCount(pdf::Document* document) {
  if (document->linearization.engaged()) {
    return pdf::Dictionary::getRequiredInteger(*document->linearization, "N");
  }
  return pdf::Dictionary::getRequiredInteger(rootPages(document), "Count");
}

pdf::ReferenceRecord PageTree::pageReference(pdf::Document* document, int32_t index) {
  if (document->linearization.engaged()) {
    pdf::ReferenceRecord r = document->getPageObjectNumber(index);
    // A negative number means the linearization data has no answer, so the tree is searched.
    if (r.number >= 0) return r;
  }
  return findPageReference(document, rootPages(document), index);
}

pdf::DictionaryHandle PageTree::pageObject(pdf::Document* document, int32_t index) {
  if (index < 0) bad();
  pdf::ReferenceRecord r = pageReference(document, index);
  return pdf::DictionaryHandle::copyChecked(document->resolveReference(r.number, r.generation));
}

// index is relative to node and shrinks as kids are passed. With subtrees of Count 3 and 2, index
// 4 skips the first, becomes 1 and selects the second page of the other.
pdf::ReferenceRecord PageTree::findPageReference(pdf::Document* document, const ObjectHandle& node,
                                                 int32_t index) {
  document->context()->checkStackHeadroom();
  pdf::ArrayHandle kids = pdf::Dictionary::getRequiredArray(node, "Kids");
  uint32_t n = pdf::Array::count(kids);
  for (uint32_t k = 0; k < n; ++k) {
    pdf::Value* e = pdf::Array::elementAt(kids, k);
    if (e->type != pdf::kReference) bad();
    pdf::ReferenceRecord ref = *e->ref;
    ObjectHandle kid = document->resolveReference(ref.number, ref.generation);
    if (kid.type() != pdf::kDictionary) bad();
    switch (classify(kid)) {
      case kIntermediate: {
        int32_t count = pdf::Dictionary::getRequiredInteger(kid, "Count");
        // The descent is final: if the subtree holds fewer pages than its Count, the call throws
        // and the later siblings are not tried.
        if (index < count) return findPageReference(document, kid, index);
        index -= count;
        break;
      }
      case kLeaf:
        if (index == 0) return ref;
        index -= 1;
        break;
      case kNeither:
        break;
    }
  }
  bad();
}

ObjectHandle PageTree::inheritedAttribute(const ObjectHandle& start, const char* key) {
  ObjectHandle node = start;
  for (int examined = 1;; ++examined) {
    ObjectHandle v = pdf::Dictionary::get(node, key);
    if (!v.isNull()) return v;
    ObjectHandle parent = pdf::Dictionary::get(node, "Parent");
    // At a root without Parent, the null handle just read serves as the "not found" result.
    if (parent.type() != pdf::kDictionary) return parent;
    // start counts as the first node, so at most 999 are examined and a looping Parent chain ends
    // in an error.
    if (examined >= 999) bad();
    node = parent;
  }
}

}  // namespace docstruct
}  // namespace lumora
