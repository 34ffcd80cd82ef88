/*
 * Hands out aligned blocks by moving a pointer through heap chunks, and takes them back in bulk
 * when a mark is released. allocateSlow starts a chunk when the current one is too full,
 * preferring a free one to a new one, and gives large requests a chunk of their own. pushMark
 * records the state and release returns to it, so marks must be released in the reverse order of
 * pushing. Finalizers are linked through headers in front of their objects.
 */
#include "engine/runtime/arena.h"

#include "engine/runtime/app_context.h"
#include "engine/runtime/checked_size.h"
#include "engine/runtime/error.h"

namespace lumora {

struct MemoryContext::Chunk {
  size_t dataSize;
  Chunk* next;
};

namespace {

constexpr size_t roundUp(size_t v) { return (v + kMaxAlign - 1) / kMaxAlign * kMaxAlign; }
// Rounded up so that the data behind the header keeps the alignment of the heap block.
constexpr size_t kChunkHeader = roundUp(sizeof(size_t) + sizeof(void*));
constexpr size_t kFinalizerHeader = roundUp(sizeof(MemoryContext::Finalizer));

inline unsigned char* dataOf(MemoryContext::Chunk* c) {
  return reinterpret_cast<unsigned char*>(c) + kChunkHeader;
}

}  // namespace

// The threshold is capped at chunkSize, so a request below it fits into an empty chunk. base_ is
// the mark of the empty arena.
MemoryContext::MemoryContext(AppContext* context, uint32_t chunkSize, uint32_t largeThreshold)
    : chunkSize_(chunkSize),
      largeThreshold_(largeThreshold > chunkSize ? chunkSize : largeThreshold),
      context_(context),
      current_(&base_),
      base_{this, nullptr, nullptr, nullptr, 0, nullptr, nullptr} {}

MemoryContext::~MemoryContext() {
  // Up to two chunks remain in the free list after this, and the loop below returns them.
  release(&base_, true);
  Heap* h = heap();
  while (free_ != nullptr) {
    Chunk* next = free_->next;
    total_ -= static_cast<uint32_t>(free_->dataSize + kChunkHeader);
    h->free(free_);
    free_ = next;
  }
}

Heap* MemoryContext::heap() const { return &context_->heap; }

void* MemoryContext::allocateChecked(size_t n) {
  if (n > UINT32_MAX) throwRuntimeError(kErrOverflow);
  // Rounding up can pass 32 bits only within kMaxAlign of the limit: the
  // checked sum decides (and throws) there.
  size_t size = n <= UINT32_MAX - (kMaxAlign - 1)
                    ? (n + (kMaxAlign - 1)) / kMaxAlign * kMaxAlign
                    : checkedAddSize(static_cast<uint32_t>(n), static_cast<uint32_t>(kMaxAlign - 1)).value /
                          kMaxAlign * kMaxAlign;
  // With an alignment of 16, a request of 20 bytes takes 32. A size of 0 moves nothing, so the
  // next block may have the same address.
  if (size <= left_) {
    void* p = bump_;
    bump_ += size;
    left_ -= size;
    return p;
  }
  return allocateSlow(size);
}

void* MemoryContext::allocateSlow(size_t size) {
  Heap* h = heap();
  // Large chunks leave bump_ and left_ alone, so the current chunk goes on serving small requests.
  if (size >= largeThreshold_) {
    uint32_t bytes = checkedAddSize(static_cast<uint32_t>(size),
                                    static_cast<uint32_t>(kChunkHeader)).value;
    Chunk* c = static_cast<Chunk*>(h->allocate(bytes));
    c->dataSize = size;
    c->next = large_;
    large_ = c;
    total_ += bytes;
    return dataOf(c);
  }
  Chunk* c = free_;
  if (c != nullptr) {
    free_ = c->next;
  } else {
    uint32_t bytes = checkedAddSize(chunkSize_, static_cast<uint32_t>(kChunkHeader)).value;
    c = static_cast<Chunk*>(h->allocate(bytes));
    c->dataSize = chunkSize_;
    total_ += bytes;
  }
  // The rest of the previous chunk stays unused until a release to a mark set in it.
  c->next = used_;
  used_ = c;
  bump_ = dataOf(c) + size;
  left_ = c->dataSize - size;
  return dataOf(c);
}

void* MemoryContext::allocateWithFinalizer(size_t n, void (*destroy)(void*)) {
  if (n > UINT32_MAX) throwRuntimeError(kErrOverflow);
  uint32_t bytes =
      checkedAddSize(static_cast<uint32_t>(n), static_cast<uint32_t>(kFinalizerHeader)).value;
  unsigned char* p = static_cast<unsigned char*>(allocate(bytes));
  Finalizer* f = reinterpret_cast<Finalizer*>(p);
  f->destroy = destroy;
  f->next = finalizers_;
  // From here on a release with finalizers calls destroy on the returned address, so the caller
  // must have a valid object there by then.
  finalizers_ = f;
  return p + kFinalizerHeader;
}

void MemoryContext::pushMark(Mark* m) {
  *m = Mark{this, used_, large_, bump_, left_, finalizers_, current_};
  current_ = m;
}

void MemoryContext::release(Mark* m, bool runFinalizers) noexcept {
  // Newest first; a finalizer is popped only after it ran.
  while (finalizers_ != m->finalizers && finalizers_ != nullptr) {
    Finalizer* f = finalizers_;
    // Finalizers come before any chunk is recycled, since both the objects and these headers lie
    // in that memory.
    if (runFinalizers && f->destroy != nullptr)
      f->destroy(reinterpret_cast<unsigned char*>(f) + kFinalizerHeader);
    finalizers_ = f->next;
  }
  Heap* h = heap();
  while (used_ != m->usedHead && used_ != nullptr) {
    Chunk* c = used_;
    used_ = c->next;
    c->next = free_;
    free_ = c;
  }
  // At most two chunks are kept for reuse: with five in the list, three go back to the heap.
  size_t kept = freeChunkCount();
  while (kept >= 3) {
    Chunk* c = free_;
    free_ = c->next;
    total_ -= static_cast<uint32_t>(c->dataSize + kChunkHeader);
    h->free(c);
    --kept;
  }
  while (large_ != m->largeHead && large_ != nullptr) {
    Chunk* c = large_;
    large_ = c->next;
    total_ -= static_cast<uint32_t>(c->dataSize + kChunkHeader);
    h->free(c);
  }
  // Chunks newer than the mark are gone, so used_ is again the chunk that the saved pointer refers
  // to.
  left_ = m->left;
  bump_ = m->bump;
  // The base mark has no previous one and stays current itself.
  current_ = m == &base_ ? &base_ : m->previous;
}

size_t MemoryContext::freeChunkCount() const {
  size_t n = 0;
  for (Chunk* c = free_; c != nullptr; c = c->next) ++n;
  return n;
}

// Reserves the same layout as allocateWithFinalizer, but the header is neither filled in nor
// linked, so release runs nothing for the block unless the caller links it.
void* MemoryArena::allocateWithHeader(MemoryContext* arena, size_t n) {
  if (n > UINT32_MAX) throwRuntimeError(kErrOverflow);
  uint32_t bytes =
      checkedAddSize(static_cast<uint32_t>(n), static_cast<uint32_t>(kFinalizerHeader)).value;
  return static_cast<unsigned char*>(arena->allocate(bytes)) + kFinalizerHeader;
}

}  // namespace lumora
