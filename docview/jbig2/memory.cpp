/*
 * Hands out heap blocks with a hidden header in front of the caller's bytes, which chains them
 * into a doubly linked list owned by the current scope. allocate pushes a block at the head and
 * adds its full size to liveBytes; release and detach unlink it and subtract the same amount.
 * ScopedDecode swaps the process-wide current pointer and finally frees what is still listed, so
 * nested scopes must end in reverse order of creation.
 */
#include "jbig2/memory.h"

#include <cstdlib>
#include <cstring>
#include <limits>

namespace jbig2 {

struct BlockHeader {
  BlockHeader* next;
  BlockHeader* previous;
  size_t size;  // whole block, header included
  // Keeps the caller's bytes aligned for any plain record.
  alignas(std::max_align_t) unsigned char bytes[1];
};

namespace {

// With 8-byte pointers and 16-byte maximum alignment, the 24 bytes of fields are padded to 32.
constexpr size_t kHeaderSize = offsetof(BlockHeader, bytes);

void* cAllocate(void*, size_t size) { return std::malloc(size); }
void cFree(void*, void* block, size_t) { std::free(block); }

DecodeScope* g_current = nullptr;

BlockHeader* headerOf(void* bytes) {
  return reinterpret_cast<BlockHeader*>(static_cast<unsigned char*>(bytes) - kHeaderSize);
}

// The block must be listed in this very scope. Its size stays intact because release still passes
// it to the heap afterwards.
void unlink(DecodeScope& scope, BlockHeader* h) {
  if (h->previous) {
    h->previous->next = h->next;
  } else {
    scope.head = h->next;
  }
  if (h->next) h->next->previous = h->previous;
  h->next = h->previous = nullptr;
  scope.liveBytes -= h->size;
}

}  // namespace

const Heap& systemHeap() {
  static const Heap heap{cAllocate, cFree, nullptr};
  return heap;
}

DecodeScope* currentScope() { return g_current; }
void setCurrentScope(DecodeScope* scope) { g_current = scope; }

ScopedDecode::ScopedDecode(const Heap& heap, const DecodeLimits& limits) : previous_(g_current) {
  scope_.heap = heap;
  scope_.limits = limits;
  g_current = &scope_;
}

ScopedDecode::~ScopedDecode() {
  g_current = previous_;
  BlockHeader* h = scope_.head;
  while (h) {
    // Read before the free, since the link lives inside the block being freed.
    BlockHeader* next = h->next;
    scope_.heap.free(scope_.heap.context, h, h->size);
    h = next;
  }
  scope_.head = nullptr;
}

void ScopedDecode::detach(void* bytes) {
  if (bytes) unlink(scope_, headerOf(bytes));
}

size_t ScopedDecode::liveBlocks() const {
  size_t n = 0;
  for (BlockHeader* h = scope_.head; h; h = h->next) ++n;
  return n;
}

void freeDetached(const Heap& heap, void* bytes) {
  if (!bytes) return;
  BlockHeader* h = headerOf(bytes);
  heap.free(heap.context, h, h->size);
}

[[noreturn]] void raiseError(int code) { lumora::throwRuntimeError(code); }

void* allocate(size_t size) {
  DecodeScope* scope = g_current;
  if (!scope) raiseError(0);
  if (size > size_t(std::numeric_limits<int32_t>::max()) - kHeaderSize) raiseError(6);
  size_t total = size + kHeaderSize;
  if (scope->liveBytes + total > scope->limits.maxLiveBytes) raiseError(0);
  auto* h = static_cast<BlockHeader*>(scope->heap.allocate(scope->heap.context, total));
  if (!h) raiseError(0);
  h->size = total;
  h->previous = nullptr;
  h->next = scope->head;
  if (scope->head) scope->head->previous = h;
  scope->head = h;
  scope->liveBytes += total;
  return h->bytes;
}

void* allocateZeroed(uint32_t count, uint32_t size) {
  uint32_t total;
  if (!safeMul32(count, size, &total)) return nullptr;
  // Checking first turns a request over the cap into null, where allocate would raise.
  if (!fitsScope(total)) return nullptr;
  void* p = allocate(total);
  std::memset(p, 0, total);
  return p;
}

void release(void* bytes) {
  if (!bytes) return;
  DecodeScope* scope = g_current;
  BlockHeader* h = headerOf(bytes);
  // The block must come from the current scope, whose list, byte count and heap are used here.
  unlink(*scope, h);
  scope->heap.free(scope->heap.context, h, h->size);
}

bool fitsScope(size_t size) {
  DecodeScope* scope = g_current;
  if (!scope) return false;
  return size <= size_t(std::numeric_limits<int32_t>::max()) - kHeaderSize &&
         scope->liveBytes + size + kHeaderSize <= scope->limits.maxLiveBytes;
}

bool spendWork(uint64_t units) {
  DecodeScope* scope = g_current;
  if (!scope) return true;
  // The subtraction cannot wrap, as work is kept at or below maxWork. With maxWork 100 and 90
  // spent, 20 units are refused and work jumps to 100, so later nonzero charges fail too.
  if (units > scope->limits.maxWork - scope->work) {
    scope->work = scope->limits.maxWork;
    return false;
  }
  scope->work += units;
  return true;
}

[[noreturn]] void throwDataError(int kind) { raiseError(kind == 1 ? 2 : 1); }
[[noreturn]] void throwCorruptData() { raiseError(2); }

uint32_t checkedAdd(uint32_t a, uint32_t b) {
  if (a > 0xFFFFFFFFu - b) throwCorruptData();
  return a + b;
}

uint32_t checkedMul(uint32_t a, uint32_t b) {
  uint32_t r;
  if (!safeMul32(a, b, &r)) throwCorruptData();
  return r;
}

}  // namespace jbig2
