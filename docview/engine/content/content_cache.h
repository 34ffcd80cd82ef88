// A document's cache of parsed contents, keyed by the stream (or page)
// object: page contents in one cache, forms and appearance streams in
// another. acquire parses nothing; the replay parses on demand. Entries are
// charged 388 bytes plus the program's arena, the parser's share and the
// source, and recharged when a replay has parsed further. Engine mutex held.
#pragma once

#include "engine/content/parsed_content.h"
#include "engine/runtime/purgeable_cache.h"

namespace lumora {
namespace content {

class ContentCache {
 public:
  enum Kind { kPages, kForms };

  // Registers the cache with context; contextValue is handed to every
  // parsed content it creates.
  ContentCache(AppContext* context, Kind kind, void* contextValue);
  ContentCache(const ContentCache&) = delete;
  ContentCache& operator=(const ContentCache&) = delete;

  // The parsed content of object (a page dictionary for kPages, a stream
  // for kForms) with one reference for the caller; release it with release.
  // Creation errors (runtime error 2 for a bad Resources) leave the cache
  // as it was.
  ParsedContentRecord* acquire(const pdf::ObjectHandle& object);
  // Drops one reference; recharges the entry when only the cache holds it
  // and the program grew since it was charged.
  static void release(AppContext* context, ParsedContentRecord* record);

  uint32_t entryCount() const { return record_.entryCount(); }
  CacheRecord* cacheRecord() { return &record_; }

 private:
  static void releaseValue(AppContext* context, void* value);
  static int canPurge(void* value);
  static void retainValue(void* value);

  Kind kind_;
  void* contextValue_;
  CacheRecord record_;
};

}  // namespace content
}  // namespace lumora
