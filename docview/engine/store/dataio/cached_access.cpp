/*
 * Gives random access to a source that can only be read forward. getBlockAt() first looks for a
 * cached block starting exactly at the offset, otherwise it reads on from reached_, the position
 * after the last block read, and restarts the source when the offset lies behind that. The block
 * containing the offset is cached under its own start, and the caller gets it whole or as a view
 * of its tail. length() shares the same position and end-of-data fields.
 */
#include "engine/store/dataio/cached_access.h"

#include "engine/runtime/app_context.h"
#include "engine/runtime/error.h"

namespace lumora {
namespace dataio {

namespace {

struct Chunk {
  int32_t refCount;
  int32_t start;
  DataBlock* block;
  Heap* heap;
};

void releaseChunk(AppContext* context, void* value) {
  Chunk* c = static_cast<Chunk*>(value);
  if (--c->refCount == 0) {
    c->block->release(c->heap);
    context->heap.free(c);
  }
}
int chunkCanPurge(void* value) { return static_cast<Chunk*>(value)->refCount == 1; }
void retainChunk(void* value) { ++static_cast<Chunk*>(value)->refCount; }

// The cache needs a context, so a heap without an owner is refused with an error.
AppContext* contextOf(Heap* heap) {
  if (heap->owner == nullptr) throwRuntimeError(kErrEnvironment);
  return heap->owner;
}

// The bytes of a parent block from an offset on.
class ViewBlock final : public DataBlock {
 public:
  // The base class is initialised first, so data and length are read from parent before it is
  // moved into parent_, which then keeps those bytes alive.
  ViewBlock(BlockRef parent, uint32_t skip)
      : DataBlock(parent->data + skip, parent->length - skip), parent_(static_cast<BlockRef&&>(parent)) {}
  uint32_t memoryUsed() const override { return 28 + parent_->memoryUsed(); }

 private:
  BlockRef parent_;
};

}  // namespace

CachedSourceAccess::CachedSourceAccess(BlockSourceRef source)
    : RandomAccessSource(source.heap()),
      source_(source),
      chunks_(contextOf(source.heap()), compareEntryKey, releaseChunk, chunkCanPurge, retainChunk) {}

CachedSourceAccess::~CachedSourceAccess() = default;

void CachedSourceAccess::restart() {
  source_->reset();
  reached_ = 0;
  resetPending_ = false;
}

BlockRef CachedSourceAccess::view(BlockRef block, uint32_t skip) {
  if (skip == 0) return block;
  return BlockRef(heap()->create<ViewBlock>(block, skip), heap());
}

BlockRef CachedSourceAccess::getBlockAt(int32_t offset) {
  if (offset < 0) throwRuntimeError(kErrOverflow);
  intptr_t key = offset;
  if (PurgeableCache::Entry* e = chunks_.findEntry(&key)) {
    PurgeableCache::touch(chunks_.context, e);
    Chunk* c = static_cast<Chunk*>(e->value);
    // The returned reference needs a count of its own, as the cache may later purge the chunk and
    // release its block.
    c->block->retain();
    return BlockRef(c->block, heap());
  }
  if (lengthKnown_ && offset >= length_) return makeEmptyBlock(heap());
  try {
    if (resetPending_ || offset < reached_) restart();
    for (;;) {
      BlockRef b = source_->getNextBlock();
      int32_t start = reached_;
      if (b->length == 0) {
        lengthKnown_ = true;
        length_ = reached_;
        return makeEmptyBlock(heap());
      }
      int64_t end = static_cast<int64_t>(start) + b->length;
      if (end > 0x7FFFFFFF) throwRuntimeError(kErrOverflow);
      reached_ = static_cast<int32_t>(end);
      // Blocks passed on the way are not cached. With 4096-byte blocks, offset 5000 skips the
      // first, caches the second under 4096 and returns a view that skips 904 bytes.
      if (offset >= end) continue;
      void* v = chunks_.lookup(start, [&](uint32_t* charge) {
        Chunk* c = static_cast<Chunk*>(heap()->allocate(sizeof(Chunk)));
        c->refCount = 1;
        c->start = start;
        c->heap = heap();
        b->retain();
        c->block = b.get();
        *charge = b->memoryUsed() + 32;
        return static_cast<void*>(c);
      });
      Chunk* c = static_cast<Chunk*>(v);
      // Holds the block independently of the chunk, whose count is given back on the next line so
      // that the cache can purge it.
      BlockRef block = b;
      releaseChunk(chunks_.context, c);
      return view(block, static_cast<uint32_t>(offset - start));
    }
  } catch (...) {
    // After a failure the source may no longer stand at reached_, so the next read has to start
    // from the beginning.
    resetPending_ = true;
    throw;
  }
}

int32_t CachedSourceAccess::length() {
  if (lengthKnown_) return length_;
  try {
    restart();
    int64_t total = 0;
    for (;;) {
      BlockRef b = source_->getNextBlock();
      if (b->length == 0) break;
      total += b->length;
      if (total > 0x7FFFFFFF) throwRuntimeError(kErrOverflow);
    }
    // The source now stands at its end, so reached_ must say so; a later uncached read of an
    // earlier offset then restarts it.
    reached_ = static_cast<int32_t>(total);
    length_ = reached_;
    lengthKnown_ = true;
    return length_;
  } catch (...) {
    resetPending_ = true;
    throw;
  }
}

}  // namespace dataio
}  // namespace lumora
