// A content stream parsed (lazily, pass by pass) into a byte-code program:
// the program's arena and streams, its main view, the parser that is still
// filling it, the content source it came from and the error that ended its
// parse, if any. Replaying it runs the program through a content handler,
// asking the parser for more whenever the replay catches up. Engine mutex
// held for every call.
#pragma once

#include <cstdint>

#include "engine/content/byte_code.h"
#include "engine/content/content_source.h"
#include "engine/store/dataio/data_stream.h"
#include "engine/runtime/arena.h"
#include "engine/runtime/error.h"
#include "engine/runtime/geometry.h"
#include "engine/runtime/purgeable_cache.h"

namespace lumora {
namespace content {

class ByteCodeBuilder;
class ContentHandler;
struct PathCache;
class ParsedContent;

// A range of the opcode stream: q ... Q levels and text objects get their
// own view; the end is unset (p null) while the view is open.
struct ContentView {
  ParsedContent* program;
  BytePosition start;
  BytePosition end;
  uint8_t closesWithParent;
  ContentView* parent;
  uint8_t open;

  bool atEnd(const BytePosition& p) const { return end.p != nullptr && p == end; }
  void closeAt(const BytePosition& p) {
    end = p;
    open = 0;
  }
};

// Replay positions of one run (pointer-sized on every build).
struct ReplayCursor {
  ContentView* view = nullptr;
  PointPosition point{nullptr, nullptr};
  uint32_t pointsConsumed = 0;
  BytePosition opcode{nullptr, nullptr};
  BytePosition byte{nullptr, nullptr};
  WordPosition word{nullptr, nullptr};
  ObjectPosition object{nullptr, nullptr};
  WordPosition lastBounds{nullptr, nullptr};
  ContentSource* source = nullptr;
  class PathCollector* collector = nullptr;  // re-reads out-of-line paths
  dataio::DataStream* collectorStream = nullptr;
  AppContext* context = nullptr;

  ~ReplayCursor();
};

class ParsedContent {
 public:
  // Takes ownership of source (a heap object of context's heap) and builds
  // the parser over it; parses nothing. On failure source is destroyed.
  ParsedContent(AppContext* context, ContentSource* source, void* contextValue);
  ~ParsedContent();
  ParsedContent(const ParsedContent&) = delete;
  ParsedContent& operator=(const ParsedContent&) = delete;

  // Replays the whole program into handler, then rethrows the error that
  // ended the parse, if any.
  void execute(ContentHandler* handler);
  // execute, except that the text-extraction limit ends the run quietly.
  void executeGuarded(ContentHandler* handler);
  // The replay loop over one view.
  void replay(ContentView* view, ContentHandler* handler, ReplayCursor* cursor);
  // Lets the parser run one more pass when it has not finished; false when
  // there is nothing more to parse. The data-wait error propagates.
  bool parseMore(PathCache* cache);
  // Parses to the end (or to the stored error); the data-wait error
  // propagates.
  void parseAll();

  // Size charged to a cache entry (arena, parser share, source, 388).
  uint32_t chargedSize() const;

  AppContext* context() const { return context_; }
  MemoryContext* arena() { return &arena_; }
  ProgramStreams& streams() { return streams_; }
  ContentView* mainView() { return &mainView_; }
  ContentSource* source() const { return source_; }
  ByteCodeBuilder* parser() const { return parser_; }
  const error* storedError() const { return storedError_; }
  void* contextValue() const { return contextValue_; }

  // Called by the parser when its parse ends with an error other than the
  // data wait: the error is kept and the main view closed.
  void storeError(const error& e);
  // Marks the parse complete; the program's reference to the parser goes.
  void dropParser();

  FixedRect markedArea{-2147483647, -2147483647, 2147483647, 2147483647};
  PurgeableCache::Entry* cacheEntry = nullptr;
  uint8_t grown = 0;

 private:
  AppContext* context_;
  MemoryContext arena_;
  ProgramStreams streams_;
  ContentView mainView_;
  ByteCodeBuilder* parser_ = nullptr;
  ContentSource* source_;
  error* storedError_ = nullptr;
  void* contextValue_;
};

// Heap record of a cached parsed content: {count, content}; charged as 388
// bytes whatever its size here.
struct ParsedContentRecord {
  int32_t refCount;
  ParsedContent content;

  ParsedContentRecord(AppContext* c, ContentSource* s, void* v) : refCount(0), content(c, s, v) {}
  static constexpr uint32_t kChargedSize = 388;
};

}  // namespace content
}  // namespace lumora
