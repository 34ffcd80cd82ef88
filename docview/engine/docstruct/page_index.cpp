/*
 * Converts page objects to page indices, and finds or removes a page's annotations by array
 * position. A page dictionary is first traced to its reference in the parent's Kids; the index
 * then comes from the linearization data where possible, or from climbing the Parent chain and
 * adding up earlier pages. The annotation calls go the other way, from an index to the page
 * object, through PageTree.
 */
#include "engine/docstruct/page_index.h"

#include "engine/docstruct/page_tree.h"
#include "engine/runtime/error.h"
#include "engine/store/pdf/access.h"

namespace lumora {
namespace docstruct {

namespace {

using pdf::ObjectHandle;

[[noreturn]] void bad() { throwRuntimeError(kErrBadData); }

bool sameObject(const ObjectHandle& a, const ObjectHandle& b) {
  return a.value == b.value && a.document == b.document;
}

// The optional reference under key; error 2 for any other value.
bool optionalReference(const ObjectHandle& dict, const char* key, pdf::ReferenceRecord* out) {
  // The entry is read unresolved, because the caller needs the object and generation numbers to
  // match kids and to climb.
  pdf::Value* v = pdf::Dictionary::findRaw(dict.store, dict.value, key);
  if (v == nullptr || v->type == pdf::kNull) return false;
  if (v->type != pdf::kReference) bad();
  *out = *v->ref;
  return true;
}

}  // namespace

// Each level adds the pages of the kids listed before the node just left. If the root's Kids are a
// subtree of Count 3 and then one holding pages p and q, q gets 1 at the first level, as p has no
// Count and stands for one page, and 3 at the second: index 4.
int32_t PageIndex::fromParents(pdf::Document* document, pdf::ReferenceRecord ref) {
  ObjectHandle node = document->resolveReference(ref.number, ref.generation);
  if (node.type() != pdf::kDictionary) bad();
  pdf::ReferenceRecord parentRef;
  bool hasParent = optionalReference(node, "Parent", &parentRef);
  int64_t total = 0;
  for (int levels = 0; hasParent; ++levels) {
    // The cap also ends a Parent chain that loops.
    if (levels >= 999) bad();
    ObjectHandle parent = document->resolveReference(parentRef.number, parentRef.generation);
    if (parent.type() != pdf::kDictionary) bad();
    pdf::ArrayHandle kids = pdf::Dictionary::getRequiredArray(parent, "Kids");
    uint32_t n = pdf::Array::count(kids);
    int64_t sum = 0;
    bool found = false;
    for (uint32_t k = 0; k < n; ++k) {
      pdf::Value* e = pdf::Array::elementAt(kids, k);
      if (e->type != pdf::kReference) bad();
      if (e->ref->number == ref.number && e->ref->generation == ref.generation) {
        found = true;
        break;
      }
      ObjectHandle kid = document->resolveReference(e->ref->number, e->ref->generation);
      if (kid.type() != pdf::kDictionary) bad();
      ObjectHandle count = pdf::Dictionary::get(kid, "Count");
      sum += count.isNull() ? 1 : ObjectHandle::intValue(count.value);
    }
    if (!found) bad();
    total += sum;
    // Checked at every level, so the final cast to 32 bits is exact.
    if (total > INT32_MAX || total < INT32_MIN) bad();
    // The parent becomes the node to look for in the next level's Kids.
    ref = parentRef;
    hasParent = optionalReference(parent, "Parent", &parentRef);
  }
  return static_cast<int32_t>(total);
}

int32_t PageIndex::ofReference(pdf::Document* document, pdf::ReferenceRecord ref) {
  int32_t result = -1;
  if (document->linearization.engaged()) {
    // The comparisons below use the object number alone, so another generation must be turned away
    // first.
    if (ref.generation != 0) bad();
    const ObjectHandle& lin = *document->linearization;
    int32_t n = pdf::Dictionary::getRequiredInteger(lin, "N");
    int32_t o = pdf::Dictionary::getRequiredInteger(lin, "O");
    int32_t p = pdf::Dictionary::getIntegerOr(lin, "P", 0);
    if (ref.number == o) return p;
    if (document->hasHintTables() && document->hintTables != nullptr) {
      const pdf::HintTables* hints = document->hintTables;
      // Pages other than p take object numbers from 1 upwards in page order, each page using as
      // many as its hint count. With p = 0 and counts 5 and 4 for pages 1 and 2, page 1 is object
      // 1 and page 2 is object 6.
      int64_t cursor = 1;
      for (int32_t page = 0; page < n; ++page) {
        if (page == p) continue;
        if (cursor == ref.number) return page;
        if (static_cast<uint32_t>(page) >= hints->pageObjectCounts.size()) bad();
        cursor += hints->pageObjectCounts[static_cast<uint32_t>(page)];
      }
      // Once hint tables exist, a number that starts no page is an error; the Parent chain is not
      // tried.
      bad();
    }
  }
  if (result < 0) result = fromParents(document, ref);
  return result;
}

int32_t PageIndex::locate(pdf::Document* document, const ObjectHandle& page) {
  pdf::DictionaryHandle parent = pdf::Dictionary::getRequiredDictionary(page, "Parent");
  pdf::ArrayHandle kids = pdf::Dictionary::getRequiredArray(parent, "Kids");
  uint32_t n = pdf::Array::count(kids);
  for (uint32_t k = 0; k < n; ++k) {
    pdf::Value* e = pdf::Array::elementAt(kids, k);
    if (e->type != pdf::kReference) bad();
    ObjectHandle kid = document->resolveReference(e->ref->number, e->ref->generation);
    if (kid.type() != pdf::kDictionary) bad();
    // The first matching kid wins, and its array element supplies the reference to look up.
    if (sameObject(kid, page)) return ofReference(document, *e->ref);
  }
  bad();
}

int32_t PageAnnotations::find(const ObjectHandle& annot, pdf::Document* document, int32_t page) {
  pdf::DictionaryHandle dict = PageTree::pageObject(document, page);
  pdf::Optional<pdf::ArrayHandle> annots = pdf::Dictionary::getOptionalArray(dict, "Annots");
  if (!annots.engaged()) return -1;
  uint32_t n = pdf::Array::count(*annots);
  for (uint32_t i = 0; i < n; ++i) {
    pdf::DictionaryHandle a = pdf::Array::getDictionary(*annots, i);
    if (sameObject(a, annot)) return static_cast<int32_t>(i);
  }
  // The same -1 is returned for a page without Annots.
  return -1;
}

// A position obtained from find is good only while the Annots array stays unchanged.
void PageAnnotations::removeAt(pdf::Document* document, int32_t page, uint32_t i) {
  pdf::DictionaryHandle dict = PageTree::pageObject(document, page);
  pdf::Optional<pdf::ArrayHandle> annots = pdf::Dictionary::getOptionalArray(dict, "Annots");
  if (!annots.engaged()) return;
  if (i >= pdf::Array::count(*annots)) bad();
  pdf::Array::removeAt(*annots, i);
}

}  // namespace docstruct
}  // namespace lumora
