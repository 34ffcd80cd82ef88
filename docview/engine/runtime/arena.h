// Arenas: bump allocation from fixed-size heap chunks, dedicated blocks for
// large requests, nested marks that release everything allocated since, and
// finalizers for arena objects that need destruction. One thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>
#include <type_traits>
#include <utility>

#include "engine/runtime/heap.h"

namespace lumora {

class AppContext;

class MemoryContext {
 public:
  struct Chunk;

  // Header in front of an arena object registered for destruction.
  struct Finalizer {
    void (*destroy)(void* object);
    Finalizer* next;
  };

  // Saved arena state; marks nest strictly.
  struct Mark {
    MemoryContext* arena;
    Chunk* usedHead;
    Chunk* largeHead;
    unsigned char* bump;
    size_t left;
    Finalizer* finalizers;
    Mark* previous;
  };

  static constexpr size_t kAlign = kMaxAlign;

  // No memory is taken until the first allocation. largeThreshold must not
  // exceed chunkSize.
  MemoryContext(AppContext* context, uint32_t chunkSize, uint32_t largeThreshold);
  // Releases everything (running all finalizers) and frees every chunk.
  ~MemoryContext();
  MemoryContext(const MemoryContext&) = delete;
  MemoryContext& operator=(const MemoryContext&) = delete;

  // n bytes rounded up to kAlign; never null for n > 0. A request of 0 returns
  // the bump pointer unchanged (null before the first allocation). Runtime
  // error 6 on size overflow, 0 when the heap cannot supply a chunk. Inline
  // where the current chunk holds the request.
  void* allocate(size_t n) {
    if (n <= left_) {
      const size_t size = (n + (kAlign - 1)) / kAlign * kAlign;
      if (size <= left_) {
        void* p = bump_;
        bump_ += size;
        left_ -= size;
        return p;
      }
    }
    return allocateChecked(n);
  }
  // n bytes behind a finalizer header that runs destroy(object) when the
  // enclosing mark (or the arena) is released.
  void* allocateWithFinalizer(size_t n, void (*destroy)(void*));
  // Constructs a T whose destructor runs at release.
  template <typename T, typename... Args>
  T* create(Args&&... args) {
    if constexpr (std::is_trivially_destructible<T>::value) {
      return new (allocate(sizeof(T))) T(std::forward<Args>(args)...);
    } else {
      void* p = allocateWithFinalizer(sizeof(T), nullptr);
      // The constructor may register finalizers of its own: keep this
      // object's header rather than the list head.
      auto* header = finalizers_;
      T* obj = new (p) T(std::forward<Args>(args)...);
      header->destroy = [](void* o) { static_cast<T*>(o)->~T(); };
      return obj;
    }
  }

  // Fills m from the current state and makes it the current mark.
  void pushMark(Mark* m);
  // Runs finalizers registered since m (newest first), returns chunks used
  // since m to the free list (keeping at most two), frees large blocks
  // allocated since m and restores the state.
  void releaseToMark(Mark* m) noexcept { release(m, true); }
  // The same without running the finalizers registered since m.
  void releaseToMarkSkippingFinalizers(Mark* m) noexcept { release(m, false); }

  AppContext* context() const { return context_; }
  Heap* heap() const;
  uint32_t total() const { return total_; }
  size_t freeChunkCount() const;
  size_t bytesLeft() const { return left_; }
  uint32_t chunkSize() const { return chunkSize_; }

 private:
  // allocate's checks and the rounding of any request, then a new chunk or
  // block where the current one cannot hold it.
  void* allocateChecked(size_t n);
  void* allocateSlow(size_t size);
  void release(Mark* m, bool runFinalizers) noexcept;

  uint32_t chunkSize_;
  uint32_t largeThreshold_;
  Chunk* used_ = nullptr;
  Chunk* free_ = nullptr;
  Chunk* large_ = nullptr;
  unsigned char* bump_ = nullptr;
  size_t left_ = 0;
  uint32_t total_ = 0;
  AppContext* context_;
  Mark* current_;
  Mark base_;
  Finalizer* finalizers_ = nullptr;
};

// Scope that marks an arena and releases to the mark on every way out.
class ArenaMark {
 public:
  explicit ArenaMark(MemoryContext& arena) { arena.pushMark(&mark_); }
  ~ArenaMark() { mark_.arena->releaseToMark(&mark_); }
  ArenaMark(const ArenaMark&) = delete;
  ArenaMark& operator=(const ArenaMark&) = delete;

 private:
  MemoryContext::Mark mark_;
};

struct MemoryArena {
  // n bytes behind an 8-byte-aligned finalizer-sized header; the caller fills
  // the header (see MemoryContext::allocateWithFinalizer for the linked form).
  static void* allocateWithHeader(MemoryContext* arena, size_t n);
};

}  // namespace lumora
