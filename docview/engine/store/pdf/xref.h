// Cross-reference data: entries, the section family (classic tables,
// cross-reference streams, the repaired section) and their caches.
#pragma once

#include <cstdint>

#include "engine/runtime/purgeable_cache.h"
#include "engine/store/dataio/data_stream.h"
#include "engine/store/pdf/handle.h"
#include "engine/store/pdf/heap_array.h"

namespace lumora {
namespace pdf {

class DocumentFile;
class Document;

enum XRefEntryType : int32_t { kAbsent = 0, kFree = 1, kInUse = 2, kCompressed = 3 };

struct XRefEntry {
  int32_t type;
  int32_t generation;
  int32_t offset;  // in use: absolute offset; compressed: object stream number
  int32_t index;   // compressed: index within the object stream
};

struct XRefSubsection {
  int32_t first;
  int32_t count;
  int32_t position;     // table: absolute file position; stream: offset in decoded data
  int32_t entryLength;
};

// A counted section, held by the document's section cache.
class XRefSection {
 public:
  XRefSection(DocumentFile* base, int32_t offset);
  virtual ~XRefSection();
  XRefSection(const XRefSection&) = delete;
  XRefSection& operator=(const XRefSection&) = delete;

  // Entry for number n (type kAbsent when this section has none).
  virtual XRefEntry lookup(int32_t n) = 0;
  // Body holding the trailer dictionary (or the cross-reference stream).
  virtual ObjectBody* trailer() = 0;
  virtual int32_t previousOffset() = 0;
  virtual int isStream() = 0;
  virtual uint32_t cost() = 0;

  void retain() { ++refCount; }
  void release(Heap* heap) {
    if (--refCount == 0) heap->deleteObject(this);
  }

  int32_t offset;
  DocumentFile* base;
  int32_t refCount = 1;
};

typedef dataio::CountedRef<XRefSection> SectionRef;

// Shared part of table and stream sections: subsections, trailer body and
// the cache of 128-entry blocks.
class ListedXRefSection : public XRefSection {
 public:
  ListedXRefSection(DocumentFile* base, int32_t offset);
  ~ListedXRefSection() override;
  ObjectBody* trailer() override { return trailer_; }
  int32_t previousOffset() override { return previous_; }
  uint32_t cost() override;
  // Fills out with n entries read from the block starting at start.
  virtual void readEntries(int32_t start, XRefEntry* out, uint32_t n) = 0;
  // Block-cached lookup over the subsections.
  XRefEntry lookupEntry(int32_t n);

 protected:
  HeapArray<XRefSubsection> subsections_;
  int32_t previous_ = 0;
  ObjectBody* trailer_ = nullptr;
  CacheRecord blocks_;
};

class XRefTableSection final : public ListedXRefSection {
 public:
  // Reads the table at offset: subsection headers (entries are skipped) and
  // the trailer. Runtime error 2 on damage.
  XRefTableSection(DocumentFile* base, int32_t offset, dataio::RandomAccessDataStream* s);
  XRefEntry lookup(int32_t n) override;
  int isStream() override { return 0; }
  void readEntries(int32_t start, XRefEntry* out, uint32_t n) override;
  int32_t hybridOffset() const { return hybrid_; }

 private:
  int32_t hybrid_ = -1;
};

class XRefStreamSection final : public ListedXRefSection {
 public:
  XRefStreamSection(DocumentFile* base, int32_t offset, dataio::RandomAccessDataStream* s);
  XRefEntry lookup(int32_t n) override { return lookupEntry(n); }
  int isStream() override { return 1; }
  uint32_t cost() override { return ListedXRefSection::cost() + 12; }
  void readEntries(int32_t start, XRefEntry* out, uint32_t n) override;

 private:
  int32_t widths_[3] = {0, 0, 0};
  int32_t entryLength_ = 0;
};

// Built by scanning the whole file for object headers and trailers.
class RepairedXRefSection final : public XRefSection {
 public:
  explicit RepairedXRefSection(DocumentFile* base);
  ~RepairedXRefSection() override;
  // Fills the section; runtime error 2 when no trailer is found or more
  // than 1000 items fail.
  void scan();
  XRefEntry lookup(int32_t n) override;
  ObjectBody* trailer() override { return trailer_; }
  int32_t previousOffset() override { return 0; }
  int isStream() override { return 0; }
  uint32_t cost() override { return 124; }
  // One past the highest object number the scan found.
  uint32_t entryCount() const { return entries_.size(); }

 private:
  ObjectBody* trailer_ = nullptr;
  HeapArray<XRefEntry> entries_;
};

// The last occurrence of keyword in the windows of 1024 bytes searched
// backwards from the stream position; the stream then stands just after it.
int findKeywordBackward(dataio::RandomAccessDataStream* s, const char* keyword);

}  // namespace pdf
}  // namespace lumora
