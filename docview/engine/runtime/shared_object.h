// Counted engine objects: the reference count is the second word (after the
// vtable); the last release runs the virtual destructor and frees the block
// through the heap that allocated it. Counts are plain integers: used under
// the engine mutex.
#pragma once

#include <cstdint>

#include "engine/runtime/heap.h"

namespace lumora {

class SharedObject {
 public:
  virtual ~SharedObject() = default;
  void retain() { ++refCount; }
  // Drops one count; at zero destroys the object and frees it through heap.
  void release(Heap* heap) {
    if (--refCount == 0) heap->deleteObject(this);
  }
  int32_t refCount = 1;
};

// Drops one count of an object allocated from the process-wide engine
// context's heap; null is ignored.
void releaseShared(SharedObject* obj);

// Counted handle {typed pointer, counted object, heap}: copying retains,
// destroying releases.
template <typename T>
class SharedRef {
 public:
  SharedRef() = default;
  // Adopts one existing count of obj.
  SharedRef(T* obj, Heap* heap) : ptr_(obj), heap_(heap) {}
  SharedRef(const SharedRef& o) : ptr_(o.ptr_), heap_(o.heap_) {
    if (ptr_ != nullptr) ptr_->retain();
  }
  SharedRef(SharedRef&& o) noexcept : ptr_(o.ptr_), heap_(o.heap_) { o.ptr_ = nullptr; }
  SharedRef& operator=(SharedRef o) noexcept {
    T* p = ptr_;
    Heap* h = heap_;
    ptr_ = o.ptr_;
    heap_ = o.heap_;
    o.ptr_ = p;
    o.heap_ = h;
    return *this;
  }
  ~SharedRef() { release(); }

  // Drops this handle's count (destroying the target at zero).
  void release() {
    if (ptr_ != nullptr) {
      T* p = ptr_;
      ptr_ = nullptr;
      p->release(heap_);
    }
  }
  T* get() const { return ptr_; }
  T* operator->() const { return ptr_; }
  explicit operator bool() const { return ptr_ != nullptr; }
  Heap* heap() const { return heap_; }

 private:
  T* ptr_ = nullptr;
  Heap* heap_ = nullptr;
};

}  // namespace lumora
