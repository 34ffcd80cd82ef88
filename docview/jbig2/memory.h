// Memory and failures of the JBIG2 decoder.
//
// Every block the decoder allocates is tracked by the current DecodeScope, so
// the owner of a decode frees whatever a failure left behind by ending the
// scope. The scope draws from a Heap that its owner supplies (the engine's
// budgeted heap in the image filter, the C heap elsewhere) and enforces two
// caps settable by the owner: the bytes live at once and a work budget that
// bounds the pixel and instance loops a hostile stream could ask for.
//
// Failures of the data raise lumora::error with domain "lumora_runtime": code
// 1 when the data ends inside a field, 2 for malformed data, 6 for a size
// that overflows, 0 when no memory can be had. Decoding runs on one thread
// at a time (the current scope is one process-wide pointer).
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>

#include "engine/runtime/checked_size.h"
#include "engine/runtime/error.h"

namespace jbig2 {

// Source of raw memory for a scope. allocate returns null when it has none.
struct Heap {
  void* (*allocate)(void* context, size_t size);
  void (*free)(void* context, void* block, size_t size);
  void* context;
};

// The C heap.
const Heap& systemHeap();

struct BlockHeader;

struct DecodeLimits {
  // Bytes that may be live in the scope at once (checked before allocating).
  uint64_t maxLiveBytes = 256u << 20;
  // Units of work one scope may spend: one per bitmap pixel created, per
  // pixel combined symbol by symbol or pattern by pattern, per symbol
  // instance, height class and export run.
  uint64_t maxWork = uint64_t(1) << 28;
};

struct DecodeScope {
  Heap heap{};
  BlockHeader* head = nullptr;
  DecodeLimits limits{};
  uint64_t liveBytes = 0;
  uint64_t work = 0;
};

// The current scope; null outside a decode.
DecodeScope* currentScope();
void setCurrentScope(DecodeScope* scope);

// Makes a fresh scope current for its lifetime; on destruction restores the
// previous scope and frees every block still listed in this one.
class ScopedDecode {
 public:
  explicit ScopedDecode(const Heap& heap = systemHeap(), const DecodeLimits& limits = DecodeLimits());
  ~ScopedDecode();
  ScopedDecode(const ScopedDecode&) = delete;
  ScopedDecode& operator=(const ScopedDecode&) = delete;
  DecodeScope& scope() { return scope_; }
  // Takes a block off the list so that it outlives the scope; the caller then
  // frees it with freeDetached.
  void detach(void* bytes);
  size_t liveBlocks() const;

 private:
  DecodeScope scope_;
  DecodeScope* previous_;
};

// Frees a block detached from its scope, through the heap it came from.
void freeDetached(const Heap& heap, void* bytes);

// A new tracked block of the current scope; never returns null (no memory
// raises code 0, a size that does not fit a signed 32-bit count code 6, a
// request beyond the scope's byte cap code 0).
void* allocate(size_t size);
// count × size zeroed bytes, or null when the product overflows 32 bits or
// passes the scope's byte cap.
void* allocateZeroed(uint32_t count, uint32_t size);
// Unlinks and frees a tracked block; null is ignored.
void release(void* bytes);

// Whether a block of size bytes fits the current scope's byte cap.
bool fitsScope(size_t size);

// Work charged for decoding one symbol instance or one symbol's numbers:
// the arithmetic decisions of its integers cost about as much as this many
// pixels.
constexpr uint64_t kNumberWork = 64;

// Charges units of work to the current scope; returns false once the scope's
// work budget is spent (the caller then fails with its result code).
bool spendWork(uint64_t units);

// Raises code 2 when kind is 1, else code 1.
[[noreturn]] void throwDataError(int kind);
[[noreturn]] void throwCorruptData();
[[noreturn]] void raiseError(int code);

// Unsigned 32-bit arithmetic that raises code 2 when the result would pass
// 0xFFFFFFFF.
uint32_t checkedAdd(uint32_t a, uint32_t b);
uint32_t checkedMul(uint32_t a, uint32_t b);
// Overflow-checked product (the engine's check); false on overflow.
inline bool safeMul32(uint32_t a, uint32_t b, uint32_t* out) { return lumora::safeMul32(a, b, out) != 0; }

// Allocates a zeroed record of type T (a plain record) from the scope.
template <typename T>
T* newRecord() {
  void* p = allocateZeroed(1, sizeof(T));
  return p ? new (p) T() : nullptr;
}

}  // namespace jbig2
