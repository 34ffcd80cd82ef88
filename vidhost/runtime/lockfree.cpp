/*
 * Moves list nodes between one process-wide store and the pools and collectors that use them. A
 * new node comes from the spare stack first and from the arena only when that is empty, and freed
 * nodes go back to the spare stack. The collector's adders swap themselves in as head, and
 * takeAll() detaches the whole chain in one exchange and then reverses it.
 */
#include "runtime/lockfree.h"

namespace TlxTl {

namespace {
// Kept for the life of the process: nodes may be in use by static objects
// that are destroyed late.
struct ListNodeStore {
  NodeArena<ListNode> arena;
  TaggedStack<ListNode> spare{&arena};
};
ListNodeStore& store() {
  static ListNodeStore* s = new ListNodeStore();
  return *s;
}
constexpr uint32_t kLinkPending = 0xFFFFFFFFu;
}  // namespace

NodeArena<ListNode>& listNodeArena() { return store().arena; }

ListNode* newListNode() {
  ListNode* n = store().spare.pop();
  if (!n) n = store().arena.allocate();
  if (n) {
    n->link.store(0, std::memory_order_relaxed);
    n->payload.store(0, std::memory_order_relaxed);
  }
  return n;
}

void freeListNode(ListNode* n) {
  if (n) store().spare.push(n);
}

ListNode* PoolAllocatorMRMW::take() {
  ListNode* n = free_.pop();
  if (n) return n;
  return newListNode();
}

bool PoolAllocatorMRMW::drain() {
  while (ListNode* n = free_.pop()) freeListNode(n);
  return true;
}

void CollectorMRMW::add(ListNode* n) {
  // The mark must be set before the node becomes reachable; takeAll() waits on it until the real
  // link is stored.
  n->link.store(kLinkPending, std::memory_order_relaxed);
  uint32_t prev = head_.exchange(n->index, std::memory_order_acq_rel);
  n->link.store(prev, std::memory_order_release);
}

ListNode* CollectorMRMW::takeAll() {
  uint32_t idx = head_.exchange(0, std::memory_order_acq_rel);
  NodeArena<ListNode>& arena = listNodeArena();
  uint32_t ordered = 0;
  while (idx) {
    ListNode* n = arena.at(idx);
    uint32_t next;
    while ((next = n->link.load(std::memory_order_acquire)) == kLinkPending) sleepMs(1);
    // Each link is turned round: after adding 5, 7, 9 the chain runs 9, 7, 5 and leaves as 5, 7,
    // 9.
    n->link.store(ordered, std::memory_order_relaxed);
    ordered = idx;
    idx = next;
  }
  return ordered ? arena.at(ordered) : nullptr;
}

ListNode* CollectorMRMW::nextOf(ListNode* n) {
  uint32_t next = n->link.load(std::memory_order_relaxed);
  return next ? listNodeArena().at(next) : nullptr;
}

}  // namespace TlxTl
