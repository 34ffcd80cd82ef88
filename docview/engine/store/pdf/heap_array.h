// Growable array of trivially copyable elements on the engine heap.
#pragma once

#include <cstring>
#include <type_traits>

#include "engine/runtime/checked_size.h"
#include "engine/runtime/heap.h"

namespace lumora {
namespace pdf {

template <typename T>
class HeapArray {
  static_assert(std::is_trivially_copyable<T>::value, "plain elements only");

 public:
  explicit HeapArray(Heap* heap) : heap_(heap) {}
  ~HeapArray() { heap_->free(data_); }
  HeapArray(const HeapArray&) = delete;
  HeapArray& operator=(const HeapArray&) = delete;

  uint32_t size() const { return size_; }
  T& operator[](uint32_t i) { return data_[i]; }
  const T& operator[](uint32_t i) const { return data_[i]; }
  void push(const T& v) {
    reserve(size_ + 1);
    data_[size_++] = v;
  }
  void pop() { --size_; }
  // Grows to n elements, new ones zero-filled. Runtime error 6 on overflow,
  // the heap's error when memory runs out.
  void resize(uint32_t n) {
    reserve(n);
    if (n > size_) std::memset(static_cast<void*>(data_ + size_), 0, sizeof(T) * (n - size_));
    size_ = n;
  }
  void reserve(uint32_t n) {
    if (n <= capacity_) return;
    uint32_t cap = capacity_ < 8 ? 8 : capacity_;
    while (cap < n) cap = cap > 0x7FFFFFFFu ? n : cap * 2;
    uint32_t bytes = checkedMulSize(cap, static_cast<uint32_t>(sizeof(T))).value;
    T* fresh = static_cast<T*>(heap_->allocate(bytes));
    if (size_ != 0) std::memcpy(static_cast<void*>(fresh), data_, sizeof(T) * size_);
    heap_->free(data_);
    data_ = fresh;
    capacity_ = cap;
  }

 private:
  Heap* heap_;
  T* data_ = nullptr;
  uint32_t size_ = 0;
  uint32_t capacity_ = 0;
};

}  // namespace pdf
}  // namespace lumora
