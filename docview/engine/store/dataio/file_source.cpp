/*
 * Serves a file as blocks that point straight into cached pages. getBlockAt rounds the offset down
 * to a page, has the cache find that page or read it through loadPage, and wraps it in a
 * FileBlock. A page lives by a hand-kept count shared between the cache callbacks and the blocks,
 * so a block stays readable after the cache has dropped its entry.
 */
#include "engine/store/dataio/file_source.h"

#include <sys/stat.h>

#include <cstring>

#include "engine/runtime/app_context.h"
#include "engine/runtime/error.h"

namespace lumora {
namespace dataio {

namespace {

// Shows the bytes of a page from an offset; keeps the page counted.
class FileBlock final : public DataBlock {
 public:
  // A start at or past the bytes read gives a block of length 0, as happens for offsets beyond the
  // file's end.
  FileBlock(FileSource::Page* page, Heap* heap, uint32_t start)
      : DataBlock(page->data + start, start < page->bytesRead ? page->bytesRead - start : 0),
        page_(page),
        heap_(heap) {
    ++page->refCount;
  }
  ~FileBlock() override {
    if (--page_->refCount == 0) heap_->free(page_);
  }
  uint32_t memoryUsed() const override { return 28; }

 private:
  FileSource::Page* page_;
  Heap* heap_;
};

void releasePage(AppContext* context, void* value) {
  FileSource::Page* page = static_cast<FileSource::Page*>(value);
  if (--page->refCount == 0) context->heap.free(page);
}

// A count of 1 is the entry's own: no block shows the page, so purging it really frees memory.
int pageCanPurge(void* value) { return static_cast<FileSource::Page*>(value)->refCount == 1; }

void retainPage(void* value) { ++static_cast<FileSource::Page*>(value)->refCount; }

AppContext* contextOf(Heap* heap) {
  if (heap->owner == nullptr) throwRuntimeError(kErrEnvironment);
  return heap->owner;
}

}  // namespace

FileSource::FileSource(Heap* heap, const char* path)
    : RandomAccessSource(heap),
      path_(nullptr),
      file_(nullptr),
      length_(0),
      pages_(contextOf(heap), compareEntryKey, releasePage, pageCanPurge, retainPage) {
  size_t n = std::strlen(path) + 1;
  path_ = static_cast<char*>(heap->allocate(n));
  std::memcpy(path_, path, n);
  file_ = std::fopen(path, "rb");
  struct stat st;
  // A throwing constructor never runs the destructor, so both failure paths close the file and
  // free the path themselves.
  if (file_ == nullptr || fstat(fileno(file_), &st) != 0) {
    if (file_ != nullptr) std::fclose(file_);
    heap->free(path_);
    throwRuntimeError(kErrEnvironment);
  }
  if (st.st_size > 0x7FFFFFFF) {
    std::fclose(file_);
    heap->free(path_);
    throwRuntimeError(kErrOverflow);
  }
  length_ = static_cast<int32_t>(st.st_size);
}

FileSource::~FileSource() {
  if (file_ != nullptr) std::fclose(file_);
  heap()->free(path_);
}

uint32_t FileSource::memoryUsed() const {
  return static_cast<uint32_t>(sizeof(FileSource) + std::strlen(path_) + 1);
}

FileSource::Page* FileSource::loadPage(int32_t pageOffset) {
  Page* page = static_cast<Page*>(heap()->allocate(sizeof(Page)));
  page->refCount = 1;  // the cache entry's count
  page->bytesRead = 0;
  if (std::fseek(file_, pageOffset, SEEK_SET) != 0) {
    heap()->free(page);
    throwRuntimeError(kErrEnvironment);
  }
  size_t got = std::fread(page->data, 1, kPageSize, file_);
  if (std::ferror(file_) && std::feof(file_)) {
    heap()->free(page);
    throwRuntimeError(kErrEnvironment);
  }
  std::clearerr(file_);
  page->bytesRead = static_cast<uint32_t>(got);
  return page;
}

BlockRef FileSource::getBlockAt(int32_t offset) {
  if (offset < 0) throwRuntimeError(kErrOverflow);
  // A failed position query is taken as a lost handle. The file is reopened by path_, while
  // length_ and the cached pages stay as they were.
  if (file_ == nullptr || std::ftell(file_) < 0) {
    if (file_ != nullptr) std::fclose(file_);
    file_ = std::fopen(path_, "rb");
    if (file_ == nullptr) throw error(kDataIODomain, 0);
  }
  // Offset 5000 gives page 4096 and start 904, so a full page yields a block of 3192 bytes.
  int32_t pageOffset = offset & ~static_cast<int32_t>(kPageSize - 1);
  void* v = pages_.lookup(pageOffset, [&](uint32_t* charge) {
    *charge = 4104;
    return static_cast<void*>(loadPage(pageOffset));
  });
  Page* page = static_cast<Page*>(v);
  // lookup handed us one count; the block takes its own and we drop ours.
  FileBlock* block;
  // Without a block, the count from lookup must still be dropped, or the page could never be
  // purged.
  try {
    block = heap()->create<FileBlock>(page, heap(), static_cast<uint32_t>(offset - pageOffset));
  } catch (...) {
    releasePage(heap()->owner, page);
    throw;
  }
  releasePage(heap()->owner, page);
  return BlockRef(block, heap());
}

}  // namespace dataio
}  // namespace lumora
