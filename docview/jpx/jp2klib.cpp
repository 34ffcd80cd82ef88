// Library frame: client memory tables, the memory wrappers, the exception
// type and the block arena.
#include <new>

#include "jpx/JP2KMem.h"

// Routes the decoder's memory requests to a function table supplied by the client, and builds
// error reporting and block storage on top of it. JP2KLibInitEx or JP2KLibInit must run first: the
// wrappers reach the client through the gCurrent pointers, and a non-empty allocation without a
// table raises code 8. Failures travel as an IJP2KException thrown by JP2KRaise. JP2KDataBuffer
// carves small pieces out of larger zeroed blocks, counts allocations against releases, and can
// start over on the same blocks once the two match.
const char kJP2KFileLib[] = "jp2k/source/common/src/jp2klib";
const char kJP2KFileMem[] = "jp2k/source/common/src/JP2KMemFuncDefs";
const char kJP2KFileImage[] = "jp2k/source/common/src/jp2kimage";
const char kJP2KFileGeometry[] = "jp2k/source/common/src/JP2KGeometry";
const char kJP2KFileImageMap[] = "jp2k/source/common/src/JP2KImageMap";
const char kJP2KFileGlue[] = "jp2k/source/common/src/jp2klibcapiglue";
const char kJP2KFileFormatUnit[] = "jp2k/source/common/src/JP2KFileFormat";
const char kJP2KFileDataMgr[] = "jp2k/source/dec/src/JP2KDecDataMgr";
const char kJP2KFileSafePointer[] = "jp2k/source/common/inc/JP2KSafePointer";

// Copies the file pointer, not its text, so the name must outlive every copy of the record. The
// constants above do.
void IJP2KException::Clone(const IJP2KException* other) {
  code = other->code;
  line = other->line;
  file = other->file;
  severity = other->severity;
}

void IJP2KException::ClearErrState() {
  code = 0;
  line = -1;
  file = nullptr;
  severity = 0;
}

const char* IJP2KException::GetErrString() const { return "Not Available Yet"; }

// Does not return. Callers such as JP2KMemAlloc rely on that and use their result right after the
// check.
void JP2KRaise(int32_t code, const char* file, int32_t line, int32_t severity) {
  IJP2KException e;
  e.code = code;
  e.line = line;
  e.file = file;
  e.severity = severity;
  throw e;
}

namespace {

// The gClient pair holds what the client passed in, the gCurrent pair what the wrappers call.
// There is one set for the whole process, so a later init replaces the table for everyone, and a
// block has to be freed under the table it came from.
JP2KMemObjEx* gClientEx = nullptr;
JP2KMemObj* gClient = nullptr;
JP2KMemObjEx* gCurrentEx = nullptr;
JP2KMemObj* gCurrent = nullptr;

// Adapters: an older-form table over the client's extended one, and the reverse.
void* OldNewHandle(uint32_t s, uintptr_t r, JP2KMemObj*) { return gClientEx->NewHandle(s, r); }
// The table argument is ignored and gClientEx is passed on instead, because the client's function
// belongs to that table and not to the adapter the caller holds.
void* OldLock(void* h, uintptr_t r, JP2KMemObj*) { return gClientEx->LockHandle(h, r, gClientEx); }
void OldUnlock(void* h, uintptr_t r, JP2KMemObj*) { gClientEx->UnlockHandle(h, r, gClientEx); }
void OldDispose(void* h, uintptr_t r, JP2KMemObj*) { gClientEx->DisposeHandle(h, r, gClientEx); }
void* OldAlloc(uint32_t s, JP2KMemObj*) { return gClientEx->Alloc(s); }
void OldFree(void* p, JP2KMemObj*) { gClientEx->Free(p); }
void OldCopy(void* d, const void* s, uint32_t n, JP2KMemObj*) { gClientEx->Copy(d, s, n); }
void OldSet(void* p, int v, uint32_t n, JP2KMemObj*) { gClientEx->Set(p, v, n); }
JP2KMemObj gOldAdapter = {nullptr, OldNewHandle, OldLock, OldUnlock, OldDispose,
                          OldAlloc,  OldFree,       OldCopy, OldSet};

void* ExNewHandle(uint32_t s, uintptr_t r) { return gClient->NewHandle(s, r, gClient); }
void* ExLock(void* h, uintptr_t r, JP2KMemObjEx*) { return gClient->LockHandle(h, r, gClient); }
void ExUnlock(void* h, uintptr_t r, JP2KMemObjEx*) { gClient->UnlockHandle(h, r, gClient); }
void ExDispose(void* h, uintptr_t r, JP2KMemObjEx*) { gClient->DisposeHandle(h, r, gClient); }
void* ExAlloc(uint32_t s) { return gClient->Alloc(s, gClient); }
void ExFree(void* p) { gClient->Free(p, gClient); }
void ExCopy(void* d, const void* s, uint32_t n) { gClient->Copy(d, s, n, gClient); }
void ExSet(void* p, int v, uint32_t n) { gClient->Set(p, v, n, gClient); }
JP2KMemObjEx gExAdapter = {ExNewHandle, ExLock, ExUnlock, ExDispose, ExAlloc, ExFree, ExCopy, ExSet};

void* RawAlloc(uint32_t size) {
  if (gCurrentEx) return gCurrentEx->Alloc(size);
  if (gCurrent) return gCurrent->Alloc(size, gCurrent);
  return nullptr;
}

}  // namespace

extern "C" {

// Sets both current pointers, so JP2KGetMemObj can still hand out an older-form table whose calls
// end up in the extended one.
int32_t JP2KLibInitEx(JP2KMemObjEx* table) {
  gClientEx = table;
  gClient = nullptr;
  gCurrentEx = table;
  gCurrent = &gOldAdapter;
  return 0;
}

// The wrappers test gCurrentEx first, so requests for an older-form client go through gExAdapter
// and from there to gClient.
int32_t JP2KLibInit(JP2KMemObj* table) {
  gClient = table;
  gClientEx = nullptr;
  gCurrent = table;
  gCurrentEx = &gExAdapter;
  return 0;
}

// Dispose of everything before this call: afterwards JP2KMemFree finds no table and does nothing.
// The gClient pointers stay set, so an adapter table fetched earlier still reaches the client.
int32_t JP2KLibShutDown() {
  gCurrentEx = nullptr;
  gCurrent = nullptr;
  return 0;
}

JP2KMemObjEx* JP2KGetMemObjEx() { return gCurrentEx; }
JP2KMemObj* JP2KGetMemObj() { return gCurrent; }
const char* JP2KLibVersion() { return "2.0.0.1"; }
const char* JP2KLibBuildDate() { return "2007/11/13-12:29:15"; }

}  // extern "C"

// Asks for at least one byte, since the first byte of a new handle is set to 1 as the mark that
// Tagged looks for.
void* JP2KMemNewHandle(uint32_t size) {
  if (size == 0) size = 1;
  void* h = nullptr;
  if (gCurrentEx) h = gCurrentEx->NewHandle(size, 0);
  else if (gCurrent) h = gCurrent->NewHandle(size, 0, gCurrent);
  if (!h) JP2KRaise(8, kJP2KFileMem, 101);
  *static_cast<uint8_t*>(h) = 1;
  return h;
}

// Lock, unlock and dispose check this first, which turns a null or unmarked handle into a quiet
// no-op.
static bool Tagged(void* h) { return h && *static_cast<uint8_t*>(h) == 1; }

void* JP2KMemLockHandle(void* handle) {
  if (!Tagged(handle)) return nullptr;
  if (gCurrentEx) return gCurrentEx->LockHandle(handle, 0, gCurrentEx);
  if (gCurrent) return gCurrent->LockHandle(handle, 0, gCurrent);
  return nullptr;
}

void JP2KMemUnlockHandle(void* handle) {
  if (!Tagged(handle)) return;
  if (gCurrentEx) gCurrentEx->UnlockHandle(handle, 0, gCurrentEx);
  else if (gCurrent) gCurrent->UnlockHandle(handle, 0, gCurrent);
}

void JP2KMemDisposeHandle(void* handle) {
  if (!Tagged(handle)) return;
  if (gCurrentEx) gCurrentEx->DisposeHandle(handle, 0, gCurrentEx);
  else if (gCurrent) gCurrent->DisposeHandle(handle, 0, gCurrent);
}

// The range check comes before the cast to 32 bits, which would otherwise cut a large size down to
// a small one. Zero becomes one byte, so a normal return is never null. The memory is not cleared.
void* JP2KMemAlloc(int64_t size) {
  if (size < 0 || size > kJP2KMaxBlock) JP2KRaise(8, kJP2KFileMem, 102);
  if (size == 0) size = 1;
  void* p = RawAlloc(static_cast<uint32_t>(size));
  if (!p) JP2KRaise(8, kJP2KFileMem, 103);
  return p;
}

void* JP2KMemCalloc(int64_t count, int64_t size) {
  if (count < 0 || size < 0) JP2KRaise(8, kJP2KFileMem, 104);
  uint64_t product = static_cast<uint64_t>(count) * static_cast<uint64_t>(size);
  // The unsigned product may already have wrapped, so the overflow test divides instead. With
  // count 2^33 and size 2^31 the product wraps to 0 and would pass the next test as an empty
  // request.
  if (size != 0 && static_cast<uint64_t>(count) > UINT64_MAX / static_cast<uint64_t>(size))
    JP2KRaise(8, kJP2KFileMem, 105);
  if (product != 0 && product > 0x7FFFFFFFu) JP2KRaise(8, kJP2KFileMem, 105);
  void* p = RawAlloc(static_cast<uint32_t>(product));
  if (!p) {
    // An empty request is passed on as size 0, and a null answer to it is not an error. Callers
    // must expect null when the product is 0.
    if (product == 0) return nullptr;
    JP2KRaise(8, kJP2KFileMem, 106);
  }
  JP2KMemSet(p, 0, static_cast<int64_t>(product));
  return p;
}

void JP2KMemFree(void* block) {
  if (gCurrentEx) gCurrentEx->Free(block);
  else if (gCurrent) gCurrent->Free(block, gCurrent);
}

void* JP2KMemCopy(void* dst, const void* src, int64_t length) {
  if (!dst || !src || length <= 0) return dst;
  if (gCurrentEx) gCurrentEx->Copy(dst, src, static_cast<uint32_t>(length));
  else if (gCurrent) gCurrent->Copy(dst, src, static_cast<uint32_t>(length), gCurrent);
  return dst;
}

void JP2KMemSet(void* block, int value, int64_t length) {
  if (!block || length <= 0) return;
  if (gCurrentEx) gCurrentEx->Set(block, value, static_cast<uint32_t>(length));
  else if (gCurrent) gCurrent->Set(block, value, static_cast<uint32_t>(length), gCurrent);
}

// Allocates before it frees, so a raise leaves the old block intact. Growing from 8 to 12 bytes
// copies 8 and leaves the last 4 zero. Equal sizes return the same block.
void* JP2KMemRealloc(void* block, int64_t oldSize, int64_t newSize) {
  if (oldSize == newSize && block) return block;
  void* p = JP2KMemCalloc(newSize, 1);
  if (block) {
    JP2KMemCopy(p, block, oldSize < newSize ? oldSize : newSize);
    JP2KMemFree(block);
  }
  return p;
}

int64_t JP2KCheckedMul(int64_t a, int64_t b, const char* file, int32_t line) {
  if (a < 0 || b < 0) JP2KRaise(14, file, line);
  // Divides rather than multiplies, so the test itself cannot overflow. A zero factor skips the
  // division and gives 0.
  if (a != 0 && b > kJP2KMaxBlock / a) JP2KRaise(14, file, line);
  return a * b;
}

// ---- JP2KDataBuffer ----

void JP2KDataBuffer::Reset() {
  total_ = handedOut_ = allocations_ = releases_ = 0;
  head_ = nullptr;
  blockCount_ = 0;
  currentIndex_ = -1;
  current_ = nullptr;
  alignment_ = 0;
  minBlock_ = 0;
}

// Reset forgets blocks without freeing them, so a buffer in use needs FreeAll before a new Init.
// It also clears current_, which makes AddBlock place the first block at the head.
int32_t JP2KDataBuffer::Init(int32_t minBlockSize, int32_t alignment) {
  Reset();
  minBlock_ = minBlockSize;
  alignment_ = alignment;
  if (AddBlock(minBlockSize) != 0) return 8;
  current_ = head_;
  currentIndex_ = 0;
  return 0;
}

int32_t JP2KDataBuffer::InitChecked(int32_t count, int32_t size, int32_t alignment) {
  // Multiplies in 64 bits: 65536 by 65536 would wrap to 0 in 32 bits and pass as an empty buffer.
  int64_t n = static_cast<int64_t>(count) * size;
  if (n < 0 || n > kJP2KMaxBlock) return 8;
  return Init(static_cast<int32_t>(n), alignment);
}

int32_t JP2KDataBuffer::AddBlock(int32_t size) {
  // Adds the alignment so that the worst padding still fits. With size 100, alignment 8 and a
  // minimum of 64 the block gets 108 bytes.
  int64_t cap = static_cast<int64_t>(size) + alignment_;
  if (cap < minBlock_) cap = minBlock_;
  if (cap > kJP2KMaxBlock) return 8;
  Block* b = static_cast<Block*>(JP2KMemCalloc(1, sizeof(Block)));
  if (!b) return 8;
  b->data = static_cast<uint8_t*>(JP2KMemCalloc(cap, 1));
  if (!b->data) {
    JP2KMemFree(b);
    return 8;
  }
  b->fill = b->data;
  b->capacity = static_cast<int32_t>(cap);
  // Links the new block directly after the current one, not at the tail. Allocate counts on this
  // when it steps to current_->next and adds one to the index.
  if (current_) {
    b->next = current_->next;
    b->prev = current_;
    if (current_->next) current_->next->prev = b;
    current_->next = b;
  } else {
    b->next = head_;
    if (head_) head_->prev = b;
    head_ = b;
  }
  total_ += b->capacity;
  ++blockCount_;
  return 0;
}

bool JP2KDataBuffer::Fits(const Block* b, int32_t size) const {
  if (!b) return false;
  uintptr_t fill = reinterpret_cast<uintptr_t>(b->fill);
  // Padding lifts the fill address to the next multiple of the alignment: an address ending in 3
  // with alignment 8 needs 5 bytes.
  uintptr_t pad = (alignment_ == 0 || fill % alignment_ == 0) ? 0 : alignment_ - fill % alignment_;
  uintptr_t end = reinterpret_cast<uintptr_t>(b->data) + static_cast<uintptr_t>(b->capacity);
  // The strict comparison keeps at least one byte free, so an empty aligned block of 64 bytes
  // takes 63 but not 64.
  return fill + pad + static_cast<uintptr_t>(size) < end;
}

void* JP2KDataBuffer::Allocate(int32_t size) {
  if (size < 0) JP2KRaise(8, kJP2KFileLib, 201);
  Block* found = nullptr;
  int32_t idx = currentIndex_ < 0 ? 0 : currentIndex_;
  for (Block* b = current_ ? current_ : head_; b; b = b->next, ++idx) {
    if (Fits(b, size)) {
      found = b;
      break;
    }
  }
  // The first search ran from the current block to the end. This one covers the blocks before it,
  // so old gaps are tried before a new block is added.
  if (!found) {
    idx = 0;
    for (Block* b = head_; b && idx < currentIndex_; b = b->next, ++idx) {
      if (Fits(b, size)) {
        found = b;
        break;
      }
    }
  }
  if (found) {
    current_ = found;
    currentIndex_ = idx;
  } else {
    if (AddBlock(size > minBlock_ ? size : minBlock_) != 0) return nullptr;
    current_ = current_ ? current_->next : head_;
    ++currentIndex_;
  }
  uintptr_t fill = reinterpret_cast<uintptr_t>(current_->fill);
  uintptr_t pad = (alignment_ == 0 || fill % alignment_ == 0) ? 0 : alignment_ - fill % alignment_;
  // The bytes handed out are zero, because blocks start cleared and Rewind clears them again.
  uint8_t* result = current_->fill + pad;
  current_->fill = result + size;
  handedOut_ += size;
  ++allocations_;
  return result;
}

int32_t JP2KDataBuffer::Release(void* p) {
  if (!p) return 0;
  ++releases_;
  // Nothing is reclaimed piece by piece. Space comes back when the counts match and the current
  // block is at index 2 or higher; with 5 allocations, 5 releases and index 1 the blocks stay as
  // they are.
  if (releases_ == allocations_ && currentIndex_ > 1) Rewind();
  return 0;
}

// Keeps the blocks but makes every pointer handed out before stale. A buffer without blocks
// returns 16.
int32_t JP2KDataBuffer::Rewind() {
  if (blockCount_ == 0) return 16;
  currentIndex_ = -1;
  handedOut_ = 0;
  ClearBlocks();
  current_ = head_;
  currentIndex_ = 0;
  return 0;
}

void JP2KDataBuffer::ClearBlocks() {
  for (Block* b = head_; b; b = b->next) {
    JP2KMemSet(b->data, 0, b->capacity);
    b->fill = b->data;
  }
}

// Reads the next link before freeing its block. The closing Reset also drops the alignment and
// minimum size, so Init is needed before further use.
void JP2KDataBuffer::FreeAll() {
  Block* b = head_;
  while (b) {
    Block* n = b->next;
    JP2KMemFree(b->data);
    JP2KMemFree(b);
    b = n;
  }
  Reset();
}
