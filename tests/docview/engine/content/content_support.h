// Content tests: content sources over bytes in memory (optionally arriving
// block by block, with the data-wait error until the next block is let in),
// programs parsed from text, and traced replays.
#pragma once

#include <memory>
#include <string>

#include "content_fixture.h"
#include "engine/content/parsed_content.h"
#include "trace_handler.h"

namespace contenttest {

// Bytes that arrive in blocks of blockSize; a read past the arrived bytes
// raises the data-wait error. arrived < 0 means all bytes are there.
struct Arrival {
  std::string bytes;
  uint32_t blockSize = 0;
  int32_t arrived = -1;
};

class ArrivingBlocks final : public lumora::dataio::BlockSource {
 public:
  explicit ArrivingBlocks(std::shared_ptr<Arrival> a) : a_(std::move(a)) {}
  lumora::dataio::BlockRef getNextBlock() override {
    uint32_t size = a_->blockSize == 0 ? static_cast<uint32_t>(a_->bytes.size()) : a_->blockSize;
    uint32_t left = static_cast<uint32_t>(a_->bytes.size()) - position_;
    uint32_t n = left < size ? left : size;
    if (a_->arrived >= 0 && position_ + n > static_cast<uint32_t>(a_->arrived) && n > 0)
      throw lumora::error(lumora::kDataWaitDomain, 0);
    if (n == 0) return lumora::dataio::BlockRef(heap_->create<lumora::dataio::EmptyBlock>(), heap_);
    auto* b = heap_->create<lumora::dataio::SliceBlock>(
        reinterpret_cast<const uint8_t*>(a_->bytes.data()) + position_, n);
    position_ += n;
    return lumora::dataio::BlockRef(b, heap_);
  }
  void reset() override { position_ = 0; }
  bool isAtEnd() override { return position_ >= a_->bytes.size(); }
  uint32_t memoryUsed() const override { return 16; }
  lumora::Heap* heap_ = nullptr;

 private:
  std::shared_ptr<Arrival> a_;
  uint32_t position_ = 0;
};

// A content source over bytes (no Resources unless given).
class TextSource final : public lumora::content::ContentSource {
 public:
  TextSource(lumora::Heap* heap, std::shared_ptr<Arrival> a) : heap_(heap), a_(std::move(a)) {}
  lumora::dataio::BlockSourceRef open() override {
    auto* s = heap_->create<ArrivingBlocks>(a_);
    s->heap_ = heap_;
    return lumora::dataio::BlockSourceRef(s, heap_);
  }
  const lumora::pdf::ObjectHandle& streamObject() const override { return none_; }
  const lumora::content::OptionalDictionary& resources() const override { return resources_; }
  const lumora::content::OptionalDictionary& defaultResources() const override { return resources_; }
  uint32_t size() const override { return 72; }

 private:
  lumora::Heap* heap_;
  std::shared_ptr<Arrival> a_;
  lumora::pdf::ObjectHandle none_;
  lumora::content::OptionalDictionary resources_;
};

// A parsed content over text, owned by the test.
struct Program {
  Program(Engine& e, const std::string& text, uint32_t blockSize = 0, int32_t arrived = -1)
      : arrival(std::make_shared<Arrival>()) {
    arrival->bytes = text;
    arrival->blockSize = blockSize;
    arrival->arrived = arrived;
    content.reset(new lumora::content::ParsedContent(
        &e.context, e.heap()->create<TextSource>(e.heap(), arrival), nullptr));
  }
  lumora::content::ParsedContent* operator->() { return content.get(); }
  lumora::content::ProgramStreams& streams() { return content->streams(); }

  std::shared_ptr<Arrival> arrival;
  std::unique_ptr<lumora::content::ParsedContent> content;
};

// Replays a program into a tracing handler; the trace, then "error D C"
// when the replay ended with an error.
inline std::string trace(Engine& e, lumora::content::ParsedContent* program) {
  lumora::ArenaMark states(e.context.currentThread->arena);
  lumora::content::GraphicsStateFactory factory(&e.context, lumora::Matrix::identity(),
                                                lumora::IntRect{0, 0, 100, 100}, nullptr, false);
  contenttrace::TraceHandler handler(&e.context, &factory, program->source());
  try {
    program->execute(&handler);
  } catch (const lumora::error& err) {
    char id[128];
    lumora::formatErrorId(err, id, sizeof id);
    return handler.text + "error " + id + "\n";
  }
  return handler.text;
}

// Bytes of a stream as a string, for comparisons.
template <typename List>
std::string bytesOf(List& list) {
  std::string s;
  for (auto it = list.begin(); it != list.end(); ++it) s += static_cast<char>(*it);
  return s;
}

template <typename List>
std::vector<int32_t> wordsOf(List& list) {
  std::vector<int32_t> v;
  for (auto it = list.begin(); it != list.end(); ++it) v.push_back(*it);
  return v;
}

}  // namespace contenttest
