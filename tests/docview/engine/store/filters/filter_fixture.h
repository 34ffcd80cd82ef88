// Helpers of the filter tests: chains over bytes in memory and draining.
#pragma once

#include <cstring>
#include <string>
#include <vector>

#include "engine/store/dataio/filter.h"
#include "engine/store/pdf/stream.h"
#include "tests/docview/engine/store/store_fixture.h"

namespace filtertest {

using lumora::dataio::BlockRef;
using lumora::dataio::BlockSourceRef;

// Puts bytes held in memory at the start of a filter chain, either as a plain source or cut into
// blocks of a chosen size, and collects what comes out of the chain as a string. Blocks are pulled
// from the chain's head until one of length zero arrives, which is the end mark the sources and
// drain agree on. Other helpers write stream objects for a test document and decode them through
// the PDF layer.
inline BlockSourceRef raw(storetest::Engine& e, const std::string& bytes) {
  return BlockSourceRef(e.heap()->create<lumora::dataio::RandomAccessBlockSource>(e.memory(bytes)),
                        e.heap());
}

// Upstream that hands out the bytes in blocks of the given size.
class ChoppedSource final : public lumora::dataio::BlockSource {
 public:
  ChoppedSource(lumora::Heap* heap, std::string bytes, uint32_t chunk)
      : heap_(heap), bytes_(std::move(bytes)), chunk_(chunk) {}
  // Ten bytes with a chunk of 4 come out as 4, 4 and 2, then empty blocks until reset. A chunk of
  // 0 would look like the end at once.
  BlockRef getNextBlock() override {
    uint32_t n = static_cast<uint32_t>(bytes_.size()) - pos_;
    if (n > chunk_) n = chunk_;
    if (n == 0) return lumora::dataio::makeEmptyBlock(heap_);
    BlockRef b(heap_->create<lumora::dataio::BufferBlock>(
                   heap_, reinterpret_cast<const uint8_t*>(bytes_.data()) + pos_, n),
               heap_);
    pos_ += n;
    return b;
  }
  void reset() override { pos_ = 0; }
  // True as soon as the last bytes are handed out, before the empty block has been seen.
  bool isAtEnd() override { return pos_ == bytes_.size(); }
  uint32_t memoryUsed() const override { return 0; }

 private:
  // Borrowed; it has to outlive the source.
  lumora::Heap* heap_;
  std::string bytes_;
  uint32_t chunk_;
  uint32_t pos_ = 0;
};

inline BlockSourceRef chopped(storetest::Engine& e, const std::string& bytes, uint32_t chunk) {
  return BlockSourceRef(e.heap()->create<ChoppedSource>(e.heap(), bytes, chunk), e.heap());
}

inline std::string drain(BlockSourceRef src) {
  std::string out;
  // The limit turns a source that never ends into a test failure instead of a hang.
  for (int guard = 0; guard < 1000000; ++guard) {
    BlockRef b = src->getNextBlock();
    if (b->length == 0) return out;
    out.append(reinterpret_cast<const char*>(b->data), b->length);
  }
  ADD_FAILURE() << "no end";
  return out;
}

// Builds the named filter through the registry on the chain head.
inline BlockSourceRef withFilter(BlockSourceRef head, const char* name,
                                 const lumora::pdf::ObjectHandle& parms) {
  lumora::dataio::FilterRegistry::create(&head, reinterpret_cast<const uint8_t*>(name),
                                         static_cast<int32_t>(strlen(name)), parms, false, nullptr,
                                         false);
  return head;
}

inline std::string unhex(const std::string& h) {
  std::string out;
  // "7120" gives 'q' and a space. An odd last digit is dropped, and a pair that does not start
  // with a hex digit makes stoi throw.
  for (size_t i = 0; i + 1 < h.size(); i += 2) out.push_back(static_cast<char>(std::stoi(h.substr(i, 2), nullptr, 16)));
  return out;
}

// Decoded bytes of object n of a document of one stream per object, each
// "<< dict >>" followed by its data.
inline std::string decodeObject(storetest::Engine& e, const std::vector<std::string>& objects,
                                int n) {
  // Object numbers start at 1, so n = 2 decodes objects[1]. The bytes are copied into the result
  // before doc goes away.
  storetest::PdfBuilder b;
  b.objects = objects;
  storetest::OpenDoc doc(e, b.build());
  lumora::pdf::ObjectHandle h = doc->loadObject(n, 0);
  return drain(lumora::pdf::Stream::openDecoded(h, false, nullptr));
}

// Length counts the data alone; the newline before endstream is not part of it.
inline std::string streamObject(const std::string& dict, const std::string& data) {
  return "<< " + dict + " /Length " + std::to_string(data.size()) + " >>\nstream\n" + data +
         "\nendstream";
}

}  // namespace filtertest
