/*
 * Owns a parsed program and drives the parser that fills it. The constructor sets up the streams
 * and the parser, parseMore runs one round at a time, and storeError or dropParser ends the parse;
 * the parser is dropped as soon as it reports that it has finished.
 */
#include "engine/content/parsed_content.h"

#include <cstring>

#include "engine/content/byte_code_builder.h"
#include "engine/content/path_collector.h"
#include "engine/runtime/app_context.h"

namespace lumora {
namespace content {

ReplayCursor::~ReplayCursor() {
  if (collector != nullptr) context->heap.deleteObject(collector);
  if (collectorStream != nullptr) context->heap.deleteObject(collectorStream);
}

namespace {

// Destroys a heap source when the constructor fails.
struct SourceGuard {
  AppContext* context;
  ContentSource* source;
  ~SourceGuard() {
    if (source != nullptr) context->heap.deleteObject(source);
  }
};

}  // namespace

ParsedContent::ParsedContent(AppContext* context, ContentSource* source, void* contextValue)
    : context_(context),
      arena_(context, 16384, 4096),
      streams_(context, &arena_),
      source_(source),
      contextValue_(contextValue) {
  // A constructor that throws never reaches the destructor, so until the parser exists the guard
  // is what frees the source.
  SourceGuard guard{context, source};
  mainView_ = ContentView{this, streams_.opcodes.begin(), BytePosition{nullptr, nullptr}, 0, nullptr, 1};
  streams_.lastBoundsPosition = streams_.words.begin();
  parser_ = context->heap.create<ByteCodeBuilder>(context, this);
  guard.source = nullptr;
}

ParsedContent::~ParsedContent() {
  if (parser_ != nullptr) parser_->release();
  parser_ = nullptr;
  context_->heap.deleteObject(source_);
}

void ParsedContent::storeError(const error& e) {
  storedError_ = arena_.create<error>(e);
  // Closing the main view gives it an end, so atEnd can hold at the last opcode parsed before the
  // error.
  mainView_.closeAt(streams_.opcodes.end());
}

void ParsedContent::dropParser() {
  if (parser_ == nullptr) return;
  ByteCodeBuilder* p = parser_;
  parser_ = nullptr;
  p->release();
}

bool ParsedContent::parseMore(PathCache* cache) {
  if (parser_ == nullptr) return false;
  ByteCodeBuilder::parseRound(parser_, context_, cache);
  // parser_ is tested again because the round itself may have dropped the parser.
  if (parser_ != nullptr && parser_->finished()) dropParser();
  return true;
}

void ParsedContent::parseAll() {
  while (parser_ != nullptr) parseMore(nullptr);
}

uint32_t ParsedContent::chargedSize() const {
  uint32_t share = 0;
  if (parser_ != nullptr && !parser_->finished()) share = parser_->streamMemory();
  return arena_.total() + share + source_->size() + ParsedContentRecord::kChargedSize;
}

}  // namespace content
}  // namespace lumora
