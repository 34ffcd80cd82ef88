/*
 * Fills the caller's box and rotation arrays for a range of pages. The whole-document call first
 * tries the page object numbers of a linearized document; if one is missing, it walks the tree
 * from the root and writes the entries again. Both routes read a page through pageBoxAndRotation.
 * Errors are thrown midway, so entries stored before one keep their new values.
 */
#include "engine/docstruct/page_boxes.h"

#include <algorithm>
#include <set>
#include <utility>

#include "engine/docstruct/page_tree.h"
#include "engine/runtime/error.h"
#include "engine/store/pdf/access.h"

namespace lumora {
namespace docstruct {

namespace {

using pdf::ObjectHandle;

[[noreturn]] void bad() { throwRuntimeError(kErrBadData); }

typedef std::set<std::pair<int32_t, int32_t>> Entered;

void walk(pdf::Document* document, const ObjectHandle& node, int32_t first, int32_t last,
          const PageBoxList& list, Entered& entered) {
  document->context()->checkStackHeadroom();
  pdf::ArrayHandle kids = pdf::Dictionary::getRequiredArray(node, "Kids");
  uint32_t n = pdf::Array::count(kids);
  // cur is the page index the next kid starts at, and first must be the index of node's own first
  // page. It advances by a subtree's Count, not by the leaves found there, so a subtree with too
  // few pages leaves a gap and its siblings keep their indices.
  int32_t cur = first;
  for (uint32_t k = 0; k < n && cur <= last; ++k) {
    pdf::Value* e = pdf::Array::elementAt(kids, k);
    if (e->type != pdf::kReference) bad();
    pdf::ReferenceRecord ref = *e->ref;
    ObjectHandle kid = document->resolveReference(ref.number, ref.generation);
    if (kid.type() != pdf::kDictionary) bad();
    switch (PageTree::classify(kid)) {
      case PageTree::kIntermediate: {
        // A subtree reached twice (shared or looping Kids) would multiply
        // the walk.
        if (!entered.insert({ref.number, ref.generation}).second) bad();
        int32_t count = pdf::Dictionary::getRequiredInteger(kid, "Count");
        // The sum is taken in 64 bits because Count comes from the file and could overflow. With
        // cur 3, Count 4 and last 5, the subtree gets 3..5 and cur becomes 6, which ends the loop.
        // A Count of 0 or less puts end below cur, so the subtree is not entered.
        int64_t end = std::min<int64_t>(static_cast<int64_t>(cur) + count - 1, last);
        if (end >= cur) walk(document, kid, cur, static_cast<int32_t>(end), list, entered);
        cur = static_cast<int32_t>(std::min<int64_t>(static_cast<int64_t>(cur) + std::max(count, 0),
                                                     static_cast<int64_t>(last) + 1));
        break;
      }
      case PageTree::kLeaf:
        PageBoxes::pageBoxAndRotation(list.context, kid, &list.boxes[cur], &list.rotations[cur]);
        ++cur;
        break;
      case PageTree::kNeither:
        break;
    }
  }
}

}  // namespace

void PageBoxes::pageBoxAndRotation(uint32_t, const ObjectHandle& page, FixedRect* box,
                                   int32_t* rotation) {
  FixedRect media{0, 0, 612 << 16, 792 << 16};
  ObjectHandle m = PageTree::inheritedAttribute(page, "MediaBox");
  if (!m.isNull()) {
    if (m.type() != pdf::kArray) bad();
    media = pdf::Array::toRect(m);
  }
  ObjectHandle c = PageTree::inheritedAttribute(page, "CropBox");
  if (!c.isNull()) {
    if (c.type() != pdf::kArray) bad();
    FixedRect crop = pdf::Array::toRect(c);
    FixedRect cut{std::max(media.x0, crop.x0), std::max(media.y0, crop.y0),
                  std::min(media.x1, crop.x1), std::min(media.y1, crop.y1)};
    // Boxes that do not overlap collapse to zero size instead of turning inside out: media x
    // 0..100 with crop x 200..300 gives 200..200.
    if (cut.x1 < cut.x0) cut.x1 = cut.x0;
    if (cut.y1 < cut.y0) cut.y1 = cut.y0;
    media = cut;
  }
  *box = media;
  ObjectHandle r = PageTree::inheritedAttribute(page, "Rotate");
  int32_t degrees = 0;
  if (!r.isNull()) {
    if (r.type() != pdf::kInteger) bad();
    degrees = ObjectHandle::intValue(r.value);
    if (degrees % 90 != 0) bad();
    // The remainder keeps the sign of the dividend, hence the correction: -90 becomes 270, and 450
    // becomes 90.
    degrees %= 360;
    if (degrees < 0) degrees += 360;
  }
  *rotation = degrees;
}

void PageBoxes::collect(pdf::Document* document, const ObjectHandle& node, int32_t first,
                        int32_t last, const PageBoxList& list) {
  // The record lasts for one walk. The starting node comes without a reference and is not in it,
  // so a loop back to that node can enter it once more before a repeat is caught.
  Entered entered;
  walk(document, node, first, last, list, entered);
}

void PageBoxes::all(pdf::Document* document, int32_t count, const PageBoxList& list) {
  if (count <= 0) return;
  if (document->linearization.engaged()) {
    bool complete = true;
    for (int32_t i = count - 1; i >= 0; --i) {
      pdf::ReferenceRecord r = document->getPageObjectNumber(i);
      if (r.number < 0) {
        complete = false;
        break;
      }
      ObjectHandle page = document->resolveReference(r.number, r.generation);
      if (page.type() != pdf::kDictionary) bad();
      pageBoxAndRotation(list.context, page, &list.boxes[i], &list.rotations[i]);
    }
    if (complete) return;
  }
  pdf::DictionaryHandle pages = pdf::Dictionary::getRequiredDictionary(document->getCatalog(), "Pages");
  collect(document, pages, 0, count - 1, list);
}

}  // namespace docstruct
}  // namespace lumora
