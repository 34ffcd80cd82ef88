// Counted reference {object, heap} for the store's block, source and filter
// objects: copying retains, destroying releases, and the last release frees
// the object through the heap carried in the reference.
#pragma once

#include <utility>

#include "engine/runtime/heap.h"

namespace lumora {
namespace dataio {

template <typename T>
class CountedRef {
 public:
  CountedRef() = default;
  // Adopts one count already held on obj.
  CountedRef(T* obj, Heap* heap) : obj_(obj), heap_(heap) {}
  CountedRef(const CountedRef& o) : obj_(o.obj_), heap_(o.heap_) {
    if (obj_ != nullptr) obj_->retain();
  }
  CountedRef(CountedRef&& o) noexcept : obj_(o.obj_), heap_(o.heap_) { o.obj_ = nullptr; }
  template <typename U>
  CountedRef(CountedRef<U>&& o) noexcept : obj_(o.get()), heap_(o.heap()) {
    o.forget();
  }
  CountedRef& operator=(CountedRef o) noexcept {
    std::swap(obj_, o.obj_);
    std::swap(heap_, o.heap_);
    return *this;
  }
  ~CountedRef() { reset(); }

  void reset() {
    if (obj_ != nullptr) {
      T* p = obj_;
      obj_ = nullptr;
      p->release(heap_);
    }
  }
  // Gives up the count without releasing it.
  T* forget() {
    T* p = obj_;
    obj_ = nullptr;
    return p;
  }
  T* get() const { return obj_; }
  T* operator->() const { return obj_; }
  T& operator*() const { return *obj_; }
  explicit operator bool() const { return obj_ != nullptr; }
  Heap* heap() const { return heap_; }

 private:
  T* obj_ = nullptr;
  Heap* heap_ = nullptr;
};

// Allocates a T from heap with one count held by the returned reference.
template <typename T, typename... Args>
CountedRef<T> makeCounted(Heap* heap, Args&&... args) {
  return CountedRef<T>(heap->create<T>(std::forward<Args>(args)...), heap);
}

}  // namespace dataio
}  // namespace lumora
