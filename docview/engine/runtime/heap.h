// The engine's budgeted heap. Every block carries a size prefix; blocks up to
// the accounting threshold are counted in inUse and purge the registered
// caches above the soft limit. Used under the engine mutex only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>
#include <utility>

namespace lumora {

class AppContext;

// Alignment of every heap and arena address: enough for any type on the
// platform (8 bytes on 32-bit ARM, 16 on x86_64).
constexpr size_t kMaxAlign = alignof(std::max_align_t) < 8 ? 8 : alignof(std::max_align_t);

constexpr uint32_t kDefaultSoftLimit = 10485760;       // 10 MB
constexpr uint32_t kDefaultAccountingThreshold = 500000;
constexpr uint32_t kDefaultMinimumPurge = 2097152;     // 2 MB
// Ceiling on all live engine heap memory, counted or not, so that a hostile
// file cannot request gigabytes. Settable per heap.
constexpr uint32_t kDefaultHardLimit = 256u * 1024 * 1024;

class Heap {
 public:
  // System allocator the heap draws on (replaceable by tests).
  typedef void* (*SystemAlloc)(size_t);
  typedef void (*SystemFree)(void*);

  AppContext* owner = nullptr;  // context whose caches a purge evicts
  uint32_t inUse = 0;           // accounted bytes in use
  uint32_t peak = 0;
  uint8_t purging = 0;          // this heap is running a purge
  uint32_t softLimit = kDefaultSoftLimit;
  uint32_t hardLimit = kDefaultHardLimit;
  uint32_t accountingThreshold = kDefaultAccountingThreshold;
  uint32_t minimumPurge = kDefaultMinimumPurge;
  uint64_t largeInUse = 0;      // bytes of blocks above the threshold (not accounted)
  SystemAlloc systemAlloc;
  SystemFree systemFree;

  Heap();
  Heap(const Heap&) = delete;
  Heap& operator=(const Heap&) = delete;

  // n usable bytes, aligned to kMaxAlign; never null. Purges above the soft
  // limit, retries with doubling purges when the system allocator fails;
  // runtime error 0 above the hard limit or after the eighth retry.
  void* allocate(size_t n);
  // The same rules, null instead of the error (a thread termination raised
  // inside a purge still propagates).
  void* tryAllocate(size_t n);
  // Null is ignored; otherwise un-accounts and frees the block.
  void free(void* p) noexcept;
  // Requested size of a live block.
  static uint32_t blockSize(const void* p);

  void setHardLimit(uint32_t bytes) { hardLimit = bytes; }

  // Constructs a T in a heap block; release with deleteObject.
  template <typename T, typename... Args>
  T* create(Args&&... args) {
    void* p = allocate(sizeof(T));
    try {
      return new (p) T(std::forward<Args>(args)...);
    } catch (...) {
      free(p);
      throw;
    }
  }
  // Runs the (virtual) destructor and frees the block; null is ignored.
  // obj must address the start of its block (the object or its primary base).
  template <typename T>
  void deleteObject(T* obj) noexcept {
    if (obj == nullptr) return;
    void* block = static_cast<void*>(obj);
    obj->~T();
    free(block);
  }

 private:
  void* allocateImpl(size_t n, bool throwing);
  void purgeFor(uint64_t target, bool rerankFirst) noexcept(false);
};

// Blocks tracked in a doubly linked list so that whatever remains can be
// freed in one step (the JPEG 2000 decoder's memory). Not thread-safe.
class ChunkArena {
 public:
  explicit ChunkArena(Heap* heap) : heap_(heap) {}
  ~ChunkArena() { freeAll(); }
  ChunkArena(const ChunkArena&) = delete;
  ChunkArena& operator=(const ChunkArena&) = delete;

  // n bytes behind two link words, budgeted like Heap::tryAllocate; null
  // when memory cannot be had. Runtime error 6 when n plus the links
  // overflows 32 bits.
  void* allocate(size_t n);
  // Unlinks and frees a block of this arena; null is ignored.
  void free(void* p) noexcept;
  void freeAll() noexcept;
  size_t blockCount() const;

 private:
  struct Links {
    Links* next;
    Links* prev;
  };
  static constexpr size_t kHeader = (sizeof(Links) + kMaxAlign - 1) / kMaxAlign * kMaxAlign;
  Heap* heap_;
  Links* head_ = nullptr;
};

}  // namespace lumora
