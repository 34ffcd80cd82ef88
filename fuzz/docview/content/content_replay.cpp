// Content streams of any bytes are parsed and replayed, with the bytes
// arriving in blocks: a read past what has arrived raises the data-wait
// error and the replay is retried after the next block came in. The first
// input byte chooses the block size.
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "discard_handler.h"
#include "engine/content/parsed_content.h"
#include "engine/runtime/thread.h"

using namespace lumora;

namespace {

// Shared by the retry loop, which raises arrived, and every Blocks reader, which only checks it.
// It must outlive them, as they hold a plain pointer.
struct Arrival {
  std::string bytes;
  uint32_t block;
  // Grows by whole blocks, so it can pass the end: 10 bytes in blocks of 4 arrive as 4, 8, 12.
  uint32_t arrived;
};

class Blocks final : public dataio::BlockSource {
 public:
  Blocks(Heap* heap, Arrival* a) : heap_(heap), a_(a) {}
  dataio::BlockRef getNextBlock() override {
    // position_ never passes the size, so this cannot wrap.
    uint32_t left = static_cast<uint32_t>(a_->bytes.size()) - position_;
    uint32_t n = left < a_->block ? left : a_->block;
    // The end is tested before arrival, so an empty stream ends without ever waiting.
    if (n == 0) return dataio::BlockRef(heap_->create<dataio::EmptyBlock>(), heap_);
    // Thrown before position_ moves, so no bytes are skipped if the block is asked for again.
    if (position_ + n > a_->arrived) throw error(kDataWaitDomain, 0);
    auto* b = heap_->create<dataio::SliceBlock>(reinterpret_cast<const uint8_t*>(a_->bytes.data()) + position_, n);
    position_ += n;
    return dataio::BlockRef(b, heap_);
  }
  // Rewinds this reader only; what has arrived stays arrived.
  void reset() override { position_ = 0; }
  bool isAtEnd() override { return position_ >= a_->bytes.size(); }
  uint32_t memoryUsed() const override { return 16; }

 private:
  Heap* heap_;
  Arrival* a_;
  uint32_t position_ = 0;
};

class Source final : public content::ContentSource {
 public:
  Source(Heap* heap, Arrival* a) : heap_(heap), a_(a) {}
  // Each open starts a new reader at position 0 over the same Arrival.
  dataio::BlockSourceRef open() override { return dataio::BlockSourceRef(heap_->create<Blocks>(heap_, a_), heap_); }
  const pdf::ObjectHandle& streamObject() const override { return none_; }
  const content::OptionalDictionary& resources() const override { return resources_; }
  const content::OptionalDictionary& defaultResources() const override { return resources_; }
  uint32_t size() const override { return 72; }

 private:
  Heap* heap_;
  Arrival* a_;
  pdf::ObjectHandle none_;
  content::OptionalDictionary resources_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  static AppContext* context = new AppContext();
  EngineLockScope scope(context, 0, 16384, 4096);
  // Blocks are 1 to 64 bytes: a first byte of 65 gives 1 + 65 % 64 = 2. With arrived at 0, the
  // first read of a non-empty stream has to wait.
  Arrival a{std::string(reinterpret_cast<const char*>(data) + 1, size - 1), 1u + data[0] % 64, 0};
  try {
    content::ParsedContent program(context, context->heap.create<Source>(&context->heap, &a), nullptr);
    content::GraphicsStateFactory factory(context, Matrix::identity(), IntRect{0, 0, 100, 100}, nullptr, true);
    // Counts only replays that finish or fail for good; a wait repeats the pass uncounted.
    for (int replays = 0; replays < 2;) {
      // Made anew for each attempt and, being declared first, destroyed after the handler.
      ArenaMark states(context->currentThread->arena);
      contentfuzz::DiscardHandler handler(context, &factory, program.source());
      try {
        program.execute(&handler);
        ++replays;
      } catch (const error& e) {
        // Once everything has arrived, a wait counts as a failure. Since each retry adds at least
        // one byte, the loop ends.
        if (e.code == 0 && std::strcmp(e.domain, kDataWaitDomain) == 0 && a.arrived < a.bytes.size()) {
          a.arrived += a.block;
          continue;
        }
        ++replays;  // the stored error is raised again on the second replay
      }
    }
  } catch (const error&) {
  }
  return 0;
}
