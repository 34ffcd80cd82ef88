/*
 * Keeps a set of byte ranges in which no two overlap or touch, so a byte belongs to at most one
 * range and lookups need a single tree descent. insert() upholds this by dropping each neighbour
 * it meets, widening the new range to cover it and adding one merged node. The queries build on
 * floor() and ceiling(), which search by range start.
 */
#include "engine/store/dataio/byte_range_set.h"

#include "engine/runtime/app_context.h"
#include "engine/runtime/error.h"
#include "engine/runtime/thread.h"

namespace lumora {
namespace data {

ByteRangeSet::ByteRangeSet(AppContext* context, DropCallback drop, void* dropContext)
    : arena_(context, 1024, 256), tree_(compareSignedKey, nullptr, nullptr), drop_(drop),
      dropContext_(dropContext) {}

// The tree has no destroy callback: its nodes go with the arena.
ByteRangeSet::~ByteRangeSet() { tree_.root = nullptr; }

ByteRangeSet* ByteRangeSet::createInThreadArena(AppContext* context) {
  ThreadRecord* t = context->currentThread;
  if (t == nullptr) throwRuntimeError(kErrEnvironment);
  return t->arena.create<ByteRangeSet>(context);
}

ByteRangeSet* ByteRangeSet::wholeFile(AppContext* context, int32_t length) {
  ByteRangeSet* s = createInThreadArena(context);
  s->insert(0, length);
  return s;
}

// Goes right after a match to look for a closer start. The cast from TreeNode to Node relies on
// header being the first member.
ByteRangeSet::Node* ByteRangeSet::floor(int32_t key) const {
  Node* best = nullptr;
  TreeNode* t = tree_.root;
  while (t != nullptr) {
    Node* n = reinterpret_cast<Node*>(t);
    if (n->start <= key) {
      best = n;
      t = t->right;
    } else {
      t = t->left;
    }
  }
  return best;
}

ByteRangeSet::Node* ByteRangeSet::ceiling(int32_t key) const {
  Node* best = nullptr;
  TreeNode* t = tree_.root;
  while (t != nullptr) {
    Node* n = reinterpret_cast<Node*>(t);
    if (n->start >= key) {
      best = n;
      t = t->left;
    } else {
      t = t->right;
    }
  }
  return best;
}

// The bounds are copied and the node unlinked before the callback runs, so the callback sees the
// tree without this range.
void ByteRangeSet::drop(Node* n) {
  int32_t s = n->start, e = n->end;
  tree_.unlink(tree_.linkTo(&n->header));
  if (drop_ != nullptr) drop_(dropContext_, s, e);
}

void ByteRangeSet::insert(int32_t start, int32_t end) {
  if (start >= end) return;
  Node* before = floor(start);
  // Using >= also joins ranges that merely touch: with [0, 10) present, adding [10, 20) drops the
  // old range and stores [0, 20).
  if (before != nullptr && before->end >= start) {
    if (before->end >= end) return;  // already covered
    start = before->start;
    drop(before);
  }
  // Swallows the ranges that begin inside or right at the end of the new one. end may grow on the
  // way, so the test is repeated against the wider range.
  for (;;) {
    Node* after = ceiling(start);
    if (after == nullptr || after->start > end) break;
    if (after->end > end) end = after->end;
    drop(after);
  }
  Node* n = static_cast<Node*>(arena_.allocate(sizeof(Node)));
  n->header = TreeNode{nullptr, nullptr, nullptr, 0};
  n->start = start;
  n->end = end;
  tree_.insert(&n->header, &n->start);
}

bool ByteRangeSet::find(int32_t offset, ByteRange* out) const {
  Node* n = floor(offset);
  if (n == nullptr || offset >= n->end) return false;
  *out = ByteRange{n->start, n->end};
  return true;
}

bool ByteRangeSet::first(ByteRange* out) const {
  TreeNode* t = tree_.first();
  if (t == nullptr) return false;
  const Node* n = reinterpret_cast<const Node*>(t);
  *out = ByteRange{n->start, n->end};
  return true;
}

bool ByteRangeSet::next(int32_t start, ByteRange* out) const {
  // Guards start + 1 below from overflowing.
  if (start == INT32_MAX) return false;
  Node* n = ceiling(start + 1);
  if (n == nullptr) return false;
  *out = ByteRange{n->start, n->end};
  return true;
}

// One lookup is enough: touching ranges are merged, so a span that crosses a range's end has a gap
// in it. An empty span counts as covered.
bool ByteRangeSet::covers(int32_t start, int32_t end) const {
  if (start >= end) return true;
  ByteRange r;
  return find(start, &r) && end <= r.end;
}

}  // namespace data
}  // namespace lumora
