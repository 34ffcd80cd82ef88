// The engine's own containers: segmented lists on an arena (or on the heap),
// heap buffers that account every block, small word arrays with inline
// storage, arena arrays, range tables and string joining. Used by one thread
// at a time under the engine mutex; no locks.
#pragma once

#include <cstdint>
#include <cstring>
#include <type_traits>
#include <utility>

#include "engine/runtime/app_context.h"
#include "engine/runtime/arena.h"
#include "engine/runtime/checked_size.h"
#include "engine/runtime/error.h"

namespace lumora {

namespace detail {

// Where a segmented list takes its segments from.
struct ArenaSegments {
  MemoryContext* arena;
  void* take(size_t n) { return arena->allocate(n); }
  void give(void*) {}
};

struct HeapSegments {
  Heap* heap;
  void* take(size_t n) { return heap->allocate(n); }
  void give(void* p) { heap->free(p); }
};

}  // namespace detail

// Segmented list of trivially copyable elements: fixed-size segments that
// never move, so element addresses stay valid while the list grows. The
// cursor always addresses a free slot inside the cursor segment.
template <typename T, typename Source>
class SegList {
  static_assert(std::is_trivially_copyable<T>::value, "segment elements are copied bytewise");

 public:
  struct Segment {
    Segment* prev;
    Segment* next;
    T* begin;
    T* end;
  };

  struct Iterator {
    T* p;
    Segment* seg;

    T& operator*() const { return *p; }
    bool operator==(const Iterator& o) const { return p == o.p; }
    bool operator!=(const Iterator& o) const { return p != o.p; }
    // Forward moves landing on a segment's end continue at the next begin;
    // backward moves may stop at a begin. Stops at the last segment.
    void advance(ptrdiff_t n) {
      if (n >= 1) {
        while (n >= seg->end - p && seg->next != nullptr) {
          n -= seg->end - p;
          seg = seg->next;
          p = seg->begin;
        }
        p += n;
      } else {
        while (p - seg->begin < -n && seg->prev != nullptr) {
          n += p - seg->begin;
          seg = seg->prev;
          p = seg->end;
        }
        p += n;
      }
    }
    Iterator& operator++() {
      advance(1);
      return *this;
    }
    // Elements from this position to other (other not before this).
    ptrdiff_t distanceTo(const Iterator& other) const {
      ptrdiff_t d = 0;
      const T* q = p;
      for (Segment* s = seg; s != other.seg; s = s->next) {
        d += s->end - q;
        q = s->next->begin;
      }
      return d + (other.p - q);
    }
  };

  // Adds the first segment. Runtime error 6 or 0 when it cannot be had.
  SegList(Source source, uint32_t perSegment) : source_(source), perSegment_(perSegment) {
    if (perSegment_ == 0) perSegment_ = 1;
    cursor_ = addSegment();
    first_ = cursorSeg_;
    cursor_ = first_->begin;
  }

  uint32_t size() const { return count_; }
  bool empty() const { return count_ == 0; }
  uint32_t perSegment() const { return perSegment_; }

  void push(const T& v) {
    if (cursor_ + 1 == cursorSeg_->end && cursorSeg_->next == nullptr) addSegment();
    *cursor_ = v;
    ++count_;
    ++cursor_;
    if (cursor_ == cursorSeg_->end) {
      cursorSeg_ = cursorSeg_->next;
      cursor_ = cursorSeg_->begin;
    }
  }

  // n elements pushed in order, a segment's worth at a time.
  void append(const T* v, uint32_t n) {
    while (n > 0) {
      const uint32_t room = static_cast<uint32_t>(cursorSeg_->end - cursor_);
      const uint32_t m = n < room ? n : room;
      const bool fills = m == room;
      if (fills && cursorSeg_->next == nullptr) addSegment();
      std::memcpy(cursor_, v, sizeof(T) * m);
      count_ += m;
      v += m;
      n -= m;
      if (fills) {
        cursorSeg_ = cursorSeg_->next;
        cursor_ = cursorSeg_->begin;
      } else {
        cursor_ += m;
      }
    }
  }

  // Removes and returns the last element; runtime error 1 when empty (an
  // operand stack popped while empty).
  T pop() {
    if (count_ == 0) throwRuntimeError(kErrEnvironment);
    stepBack();
    return *cursor_;
  }
  T& top() {
    if (count_ == 0) throwRuntimeError(kErrEnvironment);
    Iterator it = end();
    it.advance(-1);
    return *it;
  }

  Iterator begin() const { return Iterator{first_->begin, first_}; }
  Iterator end() const { return Iterator{cursor_, cursorSeg_}; }

  // Element n from the start; runtime error 2 at or past the end.
  T& at(uint32_t n) {
    if (n >= count_) throwRuntimeError(kErrBadData);
    Iterator it = begin();
    it.advance(static_cast<ptrdiff_t>(n));
    return *it;
  }

  // Removes [first, last) keeping the order of the rest.
  void eraseRange(Iterator first, Iterator last) {
    ptrdiff_t k = first.distanceTo(last);
    if (k <= 0) return;
    Iterator target = end();
    target.advance(-k);
    Iterator p = first;
    Iterator q = last;
    while (p != target) {
      std::swap(*p, *q);
      p.advance(1);
      q.advance(1);
    }
    while (cursor_ != p.p) stepBack();
  }

  // Count 0, cursor at the first segment's begin; later segments are
  // forgotten (their memory goes with the arena).
  void clear() {
    cursorSeg_ = first_;
    cursor_ = first_->begin;
    count_ = 0;
    first_->next = nullptr;
  }

  // Adds a segment after the cursor segment (or the first); returns its end.
  T* addSegment() {
    size_t bytes = checkedMulSize(perSegment_, static_cast<uint32_t>(sizeof(T))).value;
    Segment* s = static_cast<Segment*>(source_.take(sizeof(Segment)));
    T* block;
    try {
      block = static_cast<T*>(source_.take(bytes));
    } catch (...) {
      source_.give(s);
      throw;
    }
    s->begin = block;
    s->end = block + perSegment_;
    s->prev = cursorSeg_;
    s->next = nullptr;
    if (cursorSeg_ != nullptr) {
      s->next = cursorSeg_->next;
      if (s->next != nullptr) s->next->prev = s;
      cursorSeg_->next = s;
    } else {
      cursorSeg_ = s;
    }
    return s->end;
  }

 protected:
  void stepBack() {
    if (cursor_ == cursorSeg_->begin) {
      cursorSeg_ = cursorSeg_->prev;
      cursor_ = cursorSeg_->end;
    }
    --cursor_;
    --count_;
  }

  Source source_;
  uint32_t perSegment_;
  Segment* first_ = nullptr;
  T* cursor_ = nullptr;
  Segment* cursorSeg_ = nullptr;
  uint32_t count_ = 0;
};

// Segmented list on an arena; freed with the arena.
template <typename T>
class ArenaSegList : public SegList<T, detail::ArenaSegments> {
 public:
  ArenaSegList(AppContext* ctx, MemoryContext* arena, uint32_t perSegment)
      : SegList<T, detail::ArenaSegments>(detail::ArenaSegments{arena}, perSegment),
        context(ctx) {}
  AppContext* context;
};

// The operand and value stacks: a segmented arena list.
template <typename T>
using ArenaStack = ArenaSegList<T>;

// Segmented list on the engine heap; segments are freed (with accounting) by
// releaseConsumed and by the destructor.
template <typename T>
class SegmentedQueue : public SegList<T, detail::HeapSegments> {
  using Base = SegList<T, detail::HeapSegments>;

 public:
  SegmentedQueue(Heap* heap, uint32_t perSegment)
      : Base(detail::HeapSegments{heap}, perSegment) {}
  ~SegmentedQueue() { freeSegments(); }
  SegmentedQueue(const SegmentedQueue&) = delete;
  SegmentedQueue& operator=(const SegmentedQueue&) = delete;

  void clear() { releaseConsumed(); }

  // Empties the list and returns every segment but a fresh first one.
  void releaseConsumed() {
    freeSegments();
    this->cursorSeg_ = nullptr;
    this->addSegment();
    this->first_ = this->cursorSeg_;
    this->cursor_ = this->first_->begin;
    this->count_ = 0;
  }

 private:
  void freeSegments() {
    typename Base::Segment* s = this->first_;
    while (s != nullptr) {
      typename Base::Segment* next = s->next;
      this->source_.give(s->begin);
      this->source_.give(s);
      s = next;
    }
    this->first_ = nullptr;
  }
};

// A heap block of count elements (1- or 4-byte); the data is null when
// cleared. Every block is freed with accounting.
template <typename T>
class HeapBuffer {
  static_assert(std::is_trivially_copyable<T>::value, "heap buffers hold plain data");

 public:
  HeapBuffer(AppContext* ctx, Heap* heap, uint32_t n) : context_(ctx), heap_(heap) {
    uint32_t bytes = checkedMulSize(n, sizeof(T)).value;
    data_ = static_cast<T*>(heap_->allocate(bytes));
    count_ = n;
    byteSize_ = bytes;
  }
  HeapBuffer(const HeapBuffer& o)
      : context_(o.context_), heap_(o.heap_), count_(o.count_), byteSize_(o.byteSize_) {
    if (byteSize_ != 0) {
      data_ = static_cast<T*>(heap_->allocate(byteSize_));
      std::memcpy(data_, o.data_, byteSize_);
    }
  }
  HeapBuffer& operator=(const HeapBuffer&) = delete;
  ~HeapBuffer() { heap_->free(data_); }

  // New block of n elements (contents not kept); the old block is freed only
  // after the new one was had. Errors 6 / 0 leave the buffer as it was.
  void reallocate(uint32_t n) {
    uint32_t bytes = checkedMulSize(n, sizeof(T)).value;
    T* fresh = static_cast<T*>(heap_->allocate(bytes));
    heap_->free(data_);
    data_ = fresh;
    count_ = n;
    byteSize_ = bytes;
  }
  // Keeps min(old, new) bytes; nothing happens when the byte size is equal.
  void resizeKeeping(uint32_t n) {
    uint32_t bytes = checkedMulSize(n, sizeof(T)).value;
    if (bytes == byteSize_) return;
    T* fresh = static_cast<T*>(heap_->allocate(bytes));
    uint32_t keep = bytes < byteSize_ ? bytes : byteSize_;
    if (keep != 0) std::memcpy(fresh, data_, keep);
    heap_->free(data_);
    data_ = fresh;
    count_ = n;
    byteSize_ = bytes;
  }
  void clear() {
    heap_->free(data_);
    data_ = nullptr;
    count_ = 0;
    byteSize_ = 0;
  }
  void swap(HeapBuffer& o) {
    std::swap(context_, o.context_);
    std::swap(heap_, o.heap_);
    std::swap(count_, o.count_);
    std::swap(byteSize_, o.byteSize_);
    std::swap(data_, o.data_);
  }

  T* data() const { return data_; }
  uint32_t count() const { return count_; }
  uint32_t byteSize() const { return byteSize_; }
  Heap* heap() const { return heap_; }
  AppContext* context() const { return context_; }
  T& operator[](uint32_t i) const { return data_[i]; }

 private:
  AppContext* context_;
  Heap* heap_;
  uint32_t count_ = 0;
  uint32_t byteSize_ = 0;
  T* data_ = nullptr;
};

using HeapBytes = HeapBuffer<uint8_t>;

// Deletes a HeapBuffer that was itself allocated on a heap: its data through
// the buffer's own heap, the buffer through the given heap. Null is ignored.
template <typename T>
void deleteHeapBuffer(Heap* heap, HeapBuffer<T>* buffer) {
  heap->deleteObject(buffer);
}

// Growable array of trivially copyable elements on the engine heap.
template <typename T>
class HeapVector {
  static_assert(std::is_trivially_copyable<T>::value, "heap vectors hold plain data");

 public:
  HeapVector(AppContext* ctx, Heap* heap) : context_(ctx), heap_(heap) {
    begin_ = end_ = capEnd_ = static_cast<T*>(heap_->allocate(0));
  }
  ~HeapVector() { heap_->free(begin_); }
  HeapVector(const HeapVector&) = delete;
  HeapVector& operator=(const HeapVector&) = delete;

  void push(const T& v) {
    if (end_ == capEnd_) grow();
    *end_++ = v;
  }
  uint32_t size() const { return static_cast<uint32_t>(end_ - begin_); }
  T& operator[](uint32_t i) const { return begin_[i]; }
  T* begin() const { return begin_; }
  T* end() const { return end_; }

 private:
  void grow() {
    uint32_t cap = static_cast<uint32_t>(capEnd_ - begin_);
    uint32_t n = size();
    uint32_t next = checkedAddSize(checkedMulSize(cap, 2).value, 4).value;
    T* fresh = static_cast<T*>(heap_->allocate(checkedMulSize(next, sizeof(T)).value));
    if (n != 0) std::memcpy(fresh, begin_, n * sizeof(T));
    heap_->free(begin_);
    begin_ = fresh;
    end_ = fresh + n;
    capEnd_ = fresh + next;
  }
  AppContext* context_;
  Heap* heap_;
  T* begin_;
  T* end_;
  T* capEnd_;
};

// Word array with Inline words of inline storage; larger counts live in a
// heap buffer.
template <uint32_t Inline>
class SmallWordArray {
 public:
  SmallWordArray(AppContext* ctx, Heap* heap, uint32_t n = 0) : heapWords_(ctx, heap, 0) {
    resize(n);
  }
  SmallWordArray(const SmallWordArray& o) : heapWords_(o.heapWords_.context(), o.heapWords_.heap(), 0) {
    resize(o.count_);
    if (count_ != 0) std::memcpy(data_, o.data_, byteSize_);
  }
  SmallWordArray& operator=(const SmallWordArray&) = delete;

  // Count n; contents are not kept across a change of storage.
  void resize(uint32_t n) {
    if (n > Inline) {
      heapWords_.reallocate(n);
      data_ = heapWords_.data();
    } else {
      heapWords_.clear();
      data_ = n == 0 ? nullptr : inline_;
    }
    count_ = n;
    byteSize_ = 4 * n;
  }
  // Copy of other (copy-and-swap: a failure leaves this array unchanged).
  void assign(const SmallWordArray& other) {
    SmallWordArray tmp(other);
    swapWith(tmp);
  }

  uint32_t count() const { return count_; }
  uint32_t* data() const { return data_; }
  uint32_t& operator[](uint32_t i) const { return data_[i]; }
  bool isInline() const { return data_ == inline_; }

 private:
  void swapWith(SmallWordArray& o) {
    bool mineInline = data_ == inline_ || data_ == nullptr;
    bool theirsInline = o.data_ == o.inline_ || o.data_ == nullptr;
    uint32_t tmp[Inline];
    std::memcpy(tmp, inline_, sizeof tmp);
    std::memcpy(inline_, o.inline_, sizeof tmp);
    std::memcpy(o.inline_, tmp, sizeof tmp);
    heapWords_.swap(o.heapWords_);
    std::swap(count_, o.count_);
    std::swap(byteSize_, o.byteSize_);
    uint32_t* myData = data_;
    data_ = theirsInline ? (o.data_ == nullptr ? nullptr : inline_) : o.data_;
    o.data_ = mineInline ? (myData == nullptr ? nullptr : o.inline_) : myData;
  }

  uint32_t count_ = 0;
  uint32_t byteSize_ = 0;
  uint32_t* data_ = nullptr;
  HeapBuffer<uint32_t> heapWords_;
  uint32_t inline_[Inline] = {};
};

// Array of count elements on an arena (count x size checked).
template <typename T>
class ArenaArray {
 public:
  ArenaArray(AppContext* ctx, MemoryContext* arena, uint32_t n) : context(ctx), arena(arena) {
    byteSize = checkedMulSize(n, sizeof(T)).value;
    data = static_cast<T*>(arena->allocate(byteSize));
    count = n;
  }
  T& operator[](uint32_t i) const { return data[i]; }

  AppContext* context;
  MemoryContext* arena;
  uint32_t count = 0;
  uint32_t byteSize = 0;
  T* data = nullptr;
};

using ArenaArray8 = ArenaArray<uint8_t>;
using ArenaArray32 = ArenaArray<uint32_t>;
using ArenaChars = ArenaArray<char>;

struct RangePair {
  uint32_t low;
  uint32_t high;
};

// 1 when low <= v <= high for an entry of the sorted table [begin, end).
int findInRangeTable(const RangePair* begin, const RangePair* end, uint32_t v);
// 1 when v is an entry of the sorted table [begin, end).
int findInSortedTable(const uint32_t* begin, const uint32_t* end, uint32_t v);

// Joins two NUL-terminated strings (either may be null) on the heap. mode
// frees inputs: 1 the first, 2 the second, 3 both; a single present input
// the mode would free is returned itself. Both null gives null.
char* concatStrings(Heap* heap, char* first, char* second, int mode);

}  // namespace lumora
