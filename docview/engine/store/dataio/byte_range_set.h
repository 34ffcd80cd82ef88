// Disjoint half-open byte ranges [start, end) of a document source: the unit
// in which the document announces the bytes it is about to read. Ranges that
// overlap or touch are merged on insertion. Used under the engine mutex.
#pragma once

#include <cstdint>

#include "engine/runtime/arena.h"
#include "engine/runtime/sorted_tree.h"

namespace lumora {
namespace data {

struct ByteRange {
  int32_t start;
  int32_t end;
};

// Ranges kept in a sorted tree keyed by start; the nodes live in the set's
// private arena (dropped nodes stay there until the set is destroyed).
class ByteRangeSet {
 public:
  // Told about every range the set drops while merging.
  typedef void (*DropCallback)(void* context, int32_t start, int32_t end);

  explicit ByteRangeSet(AppContext* context, DropCallback drop = nullptr,
                        void* dropContext = nullptr);
  ~ByteRangeSet();
  ByteRangeSet(const ByteRangeSet&) = delete;
  ByteRangeSet& operator=(const ByteRangeSet&) = delete;

  // An empty set (or the set {[0, length)} for wholeFile) in the arena of
  // the context's current thread record, destroyed when that arena is
  // released to a mark taken before the call. Runtime error 1 when no
  // thread record is current.
  static ByteRangeSet* createInThreadArena(AppContext* context);
  static ByteRangeSet* wholeFile(AppContext* context, int32_t length);

  // Adds [start, end); start >= end is ignored. Merges with every range it
  // overlaps or touches.
  void insert(int32_t start, int32_t end);

  uint32_t count() const { return tree_.count(); }
  bool empty() const { return tree_.root == nullptr; }
  // The range holding offset (start <= offset < end); false when none.
  bool find(int32_t offset, ByteRange* out) const;
  // In-order walk: first range, then the range after *r; false at the end.
  bool first(ByteRange* out) const;
  bool next(int32_t start, ByteRange* out) const;
  // True when every byte of [start, end) lies inside one range.
  bool covers(int32_t start, int32_t end) const;

 private:
  struct Node {
    TreeNode header;
    int32_t start;
    int32_t end;
  };
  // Node with the greatest start not above key, or null.
  Node* floor(int32_t key) const;
  // Node with the least start not below key, or null.
  Node* ceiling(int32_t key) const;
  void drop(Node* n);

  MemoryContext arena_;
  SortedTree tree_;
  DropCallback drop_;
  void* dropContext_;
};

}  // namespace data
}  // namespace lumora
