// Internal memory services of the JPEG 2000 library: every allocation goes
// through the client table installed by JP2KLibInitEx; failures throw
// IJP2KException (code 8, severity 3).
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

#include "jpx/JP2KLib.h"

// Source unit names carried in error records.
extern const char kJP2KFileLib[];
extern const char kJP2KFileMem[];
extern const char kJP2KFileImage[];
extern const char kJP2KFileGeometry[];
extern const char kJP2KFileImageMap[];
extern const char kJP2KFileGlue[];
extern const char kJP2KFileFormatUnit[];
extern const char kJP2KFileDataMgr[];
extern const char kJP2KFileSafePointer[];

// Throws an IJP2KException with the given fields.
[[noreturn]] void JP2KRaise(int32_t code, const char* file, int32_t line, int32_t severity = 3);

void* JP2KMemNewHandle(uint32_t size);
void* JP2KMemLockHandle(void* handle);
void JP2KMemUnlockHandle(void* handle);
void JP2KMemDisposeHandle(void* handle);
void* JP2KMemAlloc(int64_t size);
void* JP2KMemCalloc(int64_t count, int64_t size);
void JP2KMemFree(void* block);
void* JP2KMemCopy(void* dst, const void* src, int64_t length);
void JP2KMemSet(void* block, int value, int64_t length);
void* JP2KMemRealloc(void* block, int64_t oldSize, int64_t newSize);

// Largest block the library asks for (2^31 - 1 bytes).
constexpr int64_t kJP2KMaxBlock = 0x7FFFFFFF;

// std allocator over the client table, so containers obey the same rules.
template <class T>
struct JP2KAllocator {
  using value_type = T;
  JP2KAllocator() = default;
  template <class U>
  JP2KAllocator(const JP2KAllocator<U>&) {}
  T* allocate(std::size_t n) {
    return static_cast<T*>(JP2KMemCalloc(static_cast<int64_t>(n), static_cast<int64_t>(sizeof(T))));
  }
  void deallocate(T* p, std::size_t) { JP2KMemFree(p); }
  std::size_t max_size() const { return std::numeric_limits<std::size_t>::max() / sizeof(T); }
  template <class U>
  bool operator==(const JP2KAllocator<U>&) const { return true; }
  template <class U>
  bool operator!=(const JP2KAllocator<U>&) const { return false; }
};

template <class T>
using JVec = std::vector<T, JP2KAllocator<T>>;

// Checked size arithmetic: throws code 14 above kJP2KMaxBlock.
int64_t JP2KCheckedMul(int64_t a, int64_t b, const char* file, int32_t line);

// Creates a zero-filled object through the client table (placement new).
template <class T>
T* JP2KNew() {
  void* p = JP2KMemCalloc(1, sizeof(T));
  return new (p) T();
}
template <class T>
void JP2KDelete(T* p) {
  if (!p) return;
  p->~T();
  JP2KMemFree(p);
}

// Block arena of zero-filled blocks handed out aligned; never freed piece by
// piece (Release only counts; Rewind reuses everything).
class JP2KDataBuffer {
 public:
  JP2KDataBuffer() { Reset(); }
  ~JP2KDataBuffer() { Reset(); }
  void Reset();
  int32_t Init(int32_t minBlockSize, int32_t alignment);
  int32_t InitChecked(int32_t count, int32_t size, int32_t alignment);
  int32_t AddBlock(int32_t size);
  void* Allocate(int32_t size);
  int32_t Release(void* p);
  int32_t Rewind();
  void ClearBlocks();
  void FreeAll();
  int32_t TotalCapacity() const { return total_; }
  int32_t BlockCount() const { return blockCount_; }
  int32_t CurrentIndex() const { return currentIndex_; }

 private:
  struct Block {
    uint8_t* data;
    uint8_t* fill;
    int32_t capacity;
    Block* next;
    Block* prev;
  };
  bool Fits(const Block* b, int32_t size) const;
  int32_t total_;
  int32_t handedOut_;
  int32_t allocations_;
  int32_t releases_;
  Block* head_;
  int32_t blockCount_;
  int32_t currentIndex_;
  Block* current_;
  int32_t alignment_;
  int32_t minBlock_;
};
