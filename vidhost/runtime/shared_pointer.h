// Reference-counted owning pointer whose one object may be copied from and
// stored into by several threads at once.
#pragma once

#include <atomic>
#include <cstdint>
#include <new>

#include "runtime/thread.h"

namespace TlxTl {

// SharedPointer<T>: owns T through a counted control block; the last release
// deletes the object. copy/assign/reset/swap are safe against concurrent
// copies from and stores into the same SharedPointer object; a reader
// announces itself in `readers` and a store waits for readers to leave before
// dropping the old block. Destroying an object that others still use is not.
template <typename T>
class SharedPointer {
  struct Block {
    std::atomic<int32_t> count;
    T* object;
  };

 public:
  SharedPointer() = default;
  // Takes ownership of object (null gives an empty pointer).
  explicit SharedPointer(T* object) { block_.store(object ? new Block{{1}, object} : nullptr); }
  SharedPointer(const SharedPointer& other) { block_.store(other.acquireBlock()); }
  SharedPointer& operator=(const SharedPointer& other) {
    assign(other);
    return *this;
  }
  ~SharedPointer() { drop(block_.exchange(nullptr)); }

  // Points at a new object (ownership passes), releasing the previous one.
  void reset(T* object) { store(object ? new Block{{1}, object} : nullptr); }
  // Shares other's object; nothing when both share it already.
  void assign(const SharedPointer& other) {
    if (&other == this) return;
    if (other.block_.load() == block_.load()) return;
    store(other.acquireBlock());
  }
  void swap(SharedPointer& other) {
    SharedPointer tmp(other);
    other.assign(*this);
    assign(tmp);
  }
  // The object (borrowed), or null.
  T* get() const {
    Block* b = block_.load();
    return b ? b->object : nullptr;
  }
  T* operator->() const { return get(); }
  explicit operator bool() const { return get() != nullptr; }
  // References to the object, 0 when empty.
  int32_t useCount() const {
    Block* b = block_.load();
    return b ? b->count.load() : 0;
  }

 private:
  Block* acquireBlock() const {
    readers_.fetch_add(1);
    Block* b = block_.load();
    if (b) b->count.fetch_add(1);
    readers_.fetch_sub(1);
    return b;
  }
  void store(Block* fresh) {
    Block* old = block_.exchange(fresh);
    if (!old) return;
    for (int spins = 0; readers_.load() != 0; ++spins)
      if (spins >= 130) sleepMs(1);
    drop(old);
  }
  static void drop(Block* b) {
    if (b && b->count.fetch_sub(1) == 1) {
      delete b->object;
      delete b;
    }
  }

  std::atomic<Block*> block_{nullptr};
  mutable std::atomic<uint32_t> readers_{0};
};

// SharedPointerArray<T>: heap array of SharedPointer<T> whose capacity is a
// power of two. Growing allocates an array of empty pointers of the next
// sufficient power of two, moves the elements over with the thread-safe
// assign, swaps the storage in and releases the old array. Elements may be
// used from several threads; growing belongs to the owning thread while no
// other thread uses the array.
template <typename T>
class SharedPointerArray {
 public:
  static constexpr uint32_t kMaxCapacity = 1u << 24;

  SharedPointerArray() = default;
  // Capacity at least n (0 allocates nothing).
  explicit SharedPointerArray(uint32_t n) { reserve(n); }
  ~SharedPointerArray() { delete[] items_; }
  SharedPointerArray(const SharedPointerArray&) = delete;
  SharedPointerArray& operator=(const SharedPointerArray&) = delete;

  // Grows to the first power of two (at least 1) holding n elements; true
  // when the capacity reaches n. False, with the array unchanged, above
  // kMaxCapacity or when the allocation fails.
  bool reserve(uint32_t n) {
    if (n <= capacity_) return true;
    if (n > kMaxCapacity) return false;
    uint32_t c = 1;
    while (c < n) c <<= 1;
    SharedPointer<T>* fresh = new (std::nothrow) SharedPointer<T>[c];
    if (!fresh) return false;
    for (uint32_t i = 0; i < capacity_; ++i) fresh[i].assign(items_[i]);
    SharedPointer<T>* old = items_;
    items_ = fresh;
    capacity_ = c;
    delete[] old;
    return true;
  }
  // The element at i, or null when i is beyond the capacity.
  SharedPointer<T>* at(uint32_t i) { return i < capacity_ ? &items_[i] : nullptr; }
  uint32_t capacity() const { return capacity_; }

 private:
  SharedPointer<T>* items_ = nullptr;
  uint32_t capacity_ = 0;
};

}  // namespace TlxTl
