// Concurrent containers: node pool, stack, collector and linked queue over
// list nodes (lock-free, ABA-safe through tagged indices), the bounded ring
// queue and array stack with their push and pop locks, a blocking ring queue
// and a plain doubly linked list.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "runtime/lock.h"
#include "runtime/node_arena.h"
#include "runtime/thread.h"
#include "runtime/wait_objects.h"

namespace TlxTl {

// List node: a link and one word of payload (a value or an item pointer).
struct ListNode {
  std::atomic<uint32_t> link{0};
  uint32_t index = 0;
  std::atomic<uintptr_t> payload{0};

  template <typename T>
  T get() const {
    return fromWord<T>(payload.load(std::memory_order_relaxed));
  }
  template <typename T>
  void set(T v) {
    payload.store(toWord(v), std::memory_order_relaxed);
  }
  template <typename T>
  static uintptr_t toWord(T v) {
    static_assert(sizeof(T) <= sizeof(uintptr_t), "payload is one word");
    if constexpr (std::is_pointer<T>::value) return reinterpret_cast<uintptr_t>(v);
    else return static_cast<uintptr_t>(v);
  }
  template <typename T>
  static T fromWord(uintptr_t w) {
    if constexpr (std::is_pointer<T>::value) return reinterpret_cast<T>(w);
    else return static_cast<T>(w);
  }
};

// Process-wide storage of list nodes; nodes go back to it, never to the heap.
NodeArena<ListNode>& listNodeArena();
// A node (recycled or new) with link 0 and payload 0.
ListNode* newListNode();
// Returns a node to the process-wide store.
void freeListNode(ListNode* n);

// PoolAllocatorMRMW: pool of reusable nodes; take/give from any thread.
class PoolAllocatorMRMW {
 public:
  PoolAllocatorMRMW() : free_(&listNodeArena()) {}
  ~PoolAllocatorMRMW() { drain(); }
  PoolAllocatorMRMW(const PoolAllocatorMRMW&) = delete;
  PoolAllocatorMRMW& operator=(const PoolAllocatorMRMW&) = delete;
  ListNode* take();
  void give(ListNode* n) { free_.push(n); }
  // Frees every pooled node; true.
  bool drain();

 private:
  TaggedStack<ListNode> free_;
};

// StackMRMW: lock-free LIFO of nodes.
class StackMRMW {
 public:
  StackMRMW() : stack_(&listNodeArena()) {}
  void push(ListNode* n) { stack_.push(n); }
  // The top node, or null when empty.
  ListNode* pop() { return stack_.pop(); }

 private:
  TaggedStack<ListNode> stack_;
};

// CollectorMRMW: any number of adders; takeAll returns every node added so
// far, oldest first, linked through nextOf().
class CollectorMRMW {
 public:
  void add(ListNode* n);
  ListNode* takeAll();
  static ListNode* nextOf(ListNode* n);

 private:
  std::atomic<uint32_t> head_{0};
};

// QueueMRMW<T>: lock-free FIFO of one-word items for many pushers and
// poppers; links come from the queue's own pool.
template <typename T>
class QueueMRMW {
 public:
  QueueMRMW() {
    ListNode* dummy = links_.take();
    head_.store(dummy->index);
    tail_.store(dummy->index);
  }
  ~QueueMRMW() {
    T item;
    while (pop(&item)) {
    }
    links_.give(listNodeArena().at(static_cast<uint32_t>(head_.load())));
  }
  QueueMRMW(const QueueMRMW&) = delete;
  QueueMRMW& operator=(const QueueMRMW&) = delete;

  void push(T item) {
    ListNode* link = links_.take();
    link->set(item);
    link->link.store(0, std::memory_order_relaxed);
    uint32_t prev = tail_.exchange(link->index, std::memory_order_acq_rel);
    listNodeArena().at(prev)->link.store(link->index, std::memory_order_release);
  }

  // False when empty.
  bool pop(T* out) {
    NodeArena<ListNode>& arena = listNodeArena();
    uint64_t h = head_.load(std::memory_order_acquire);
    for (;;) {
      ListNode* dummy = arena.at(static_cast<uint32_t>(h));
      uint32_t next = dummy->link.load(std::memory_order_acquire);
      if (next == 0) return false;
      uint64_t item = arena.at(next)->payload.load(std::memory_order_relaxed);
      uint64_t fresh = ((h >> 32) + 1) << 32 | next;
      if (head_.compare_exchange_weak(h, fresh, std::memory_order_acq_rel,
                                      std::memory_order_acquire)) {
        links_.give(dummy);
        *out = ListNode::fromWord<T>(static_cast<uintptr_t>(item));
        return true;
      }
    }
  }

 private:
  PoolAllocatorMRMW links_;
  std::atomic<uint64_t> head_{0};  // change tag << 32 | dummy index
  std::atomic<uint32_t> tail_{0};
};

// StaticQueue<T>: ring of `capacity` (a power of two) slots holding at most
// capacity - 1 elements. push/pop serialise through their own locks; the
// unlocked forms serve one producer and one consumer.
template <typename T>
class StaticQueue {
 public:
  explicit StaticQueue(uint32_t capacity) : capacity_(roundUp(capacity)), mask_(capacity_ - 1) {
    storage_ = new std::atomic<T>[capacity_];
    for (uint32_t i = 0; i < capacity_; ++i) storage_[i].store(T{}, std::memory_order_relaxed);
  }
  ~StaticQueue() { delete[] storage_; }
  StaticQueue(const StaticQueue&) = delete;
  StaticQueue& operator=(const StaticQueue&) = delete;

  bool push(T v) {
    Lock l(&pushLock_, 1, "");
    return pushUnlocked(v);
  }
  bool pop(T* out) {
    Lock l(&popLock_, 1, "");
    return popUnlocked(out);
  }
  bool pushUnlocked(T v) {
    uint32_t w = write_.load(std::memory_order_relaxed);
    uint32_t r = read_.load(std::memory_order_acquire);
    if (((w + capacity_ - r) & mask_) >= capacity_ - 1) return false;
    storage_[w].store(v, std::memory_order_relaxed);
    write_.store((w + 1) & mask_, std::memory_order_seq_cst);
    return true;
  }
  bool popUnlocked(T* out) {
    uint32_t r = read_.load(std::memory_order_relaxed);
    if (r == write_.load(std::memory_order_acquire)) return false;
    *out = storage_[r].load(std::memory_order_relaxed);
    storage_[r].store(T{}, std::memory_order_relaxed);
    read_.store((r + 1) & mask_, std::memory_order_seq_cst);
    return true;
  }
  bool peekNewest(T* out) const {
    if (size() == 0) return false;
    *out = storage_[(write_.load() + capacity_ - 1) & mask_].load();
    return true;
  }
  bool peekOldest(T* out) const {
    if (size() == 0) return false;
    *out = storage_[read_.load()].load();
    return true;
  }
  // The i-th element from the oldest (i < size()).
  T at(uint32_t i) const { return storage_[(read_.load() + i) & mask_].load(); }
  uint32_t size() const { return (write_.load() + capacity_ - read_.load()) & mask_; }
  uint32_t capacity() const { return capacity_; }

 private:
  static uint32_t roundUp(uint32_t c) {
    uint32_t p = 2;
    while (p < c && p < (1u << 30)) p <<= 1;
    return p;
  }
  RecursiveMutex popLock_;
  RecursiveMutex pushLock_;
  std::atomic<T>* storage_;
  uint32_t capacity_;
  uint32_t mask_;
  std::atomic<uint32_t> read_{0};
  std::atomic<uint32_t> write_{0};
};

// StaticStack<T>: fixed array stack; count published by compare-and-swap.
template <typename T>
class StaticStack {
 public:
  explicit StaticStack(uint32_t capacity) : capacity_(capacity) {
    storage_ = new std::atomic<T>[capacity ? capacity : 1];
  }
  ~StaticStack() { delete[] storage_; }
  StaticStack(const StaticStack&) = delete;
  StaticStack& operator=(const StaticStack&) = delete;

  bool push(T v) {
    Lock l(&pushLock_, 1, "");
    uint32_t i = count_.load();
    do {
      if (i >= capacity_) return false;
      storage_[i].store(v, std::memory_order_relaxed);
    } while (!count_.compare_exchange_weak(i, i + 1));
    return true;
  }
  bool pop(T* out) {
    Lock l(&popLock_, 1, "");
    uint32_t i = count_.load();
    T v;
    do {
      if (i == 0) return false;
      v = storage_[i - 1].load(std::memory_order_relaxed);
    } while (!count_.compare_exchange_weak(i, i - 1));
    *out = v;
    return true;
  }
  uint32_t count() const { return count_.load(); }

 private:
  std::atomic<T>* storage_;
  uint32_t capacity_;
  std::atomic<uint32_t> count_{0};
  RecursiveMutex pushLock_;
  RecursiveMutex popLock_;
};

// SyncQueue<T>: one producer, one consumer and one stopper over a ring.
template <typename T>
class SyncQueue {
 public:
  explicit SyncQueue(uint32_t capacity) : ring_(capacity) {}
  bool push(T v) {
    bool ok = ring_.pushUnlocked(v);
    monitor_.notify();
    return ok;
  }
  // Waits for an element; false once stopped.
  bool pop(T* out) {
    while (running_.load()) {
      if (ring_.popUnlocked(out)) return true;
      monitor_.timedWait(100);
    }
    return false;
  }
  void stop() {
    running_.store(false);
    monitor_.notify();
  }
  bool isRunning() const { return running_.load(); }

 private:
  StaticQueue<T> ring_;
  Monitor monitor_;
  std::atomic<bool> running_{true};
};

// List<T>: circular doubly linked list whose object is the sentinel; no
// synchronisation.
template <typename T>
class List {
 public:
  struct Node {
    T value{};
    Node* next;
    Node* previous;
  };
  List() {
    sentinel_.next = sentinel_.previous = &sentinel_;
  }
  ~List() {
    Node* p = first();
    while (p != end()) {
      Node* n = p->next;
      delete p;
      p = n;
    }
  }
  List(const List&) = delete;
  List& operator=(const List&) = delete;

  void pushFront(T v) {
    Node* n = new Node{v, sentinel_.next, &sentinel_};
    sentinel_.next->previous = n;
    sentinel_.next = n;
    ++count_;
  }
  // Removes the node at position and moves position to its predecessor;
  // false at the sentinel.
  bool remove(Node*& position) {
    if (position == &sentinel_) return false;
    Node* n = position;
    n->previous->next = n->next;
    n->next->previous = n->previous;
    position = n->previous;
    delete n;
    --count_;
    return true;
  }
  Node* first() { return sentinel_.next; }
  Node* end() { return &sentinel_; }
  int32_t count() const { return count_; }

 private:
  Node sentinel_;
  int32_t count_ = 0;
};

}  // namespace TlxTl
