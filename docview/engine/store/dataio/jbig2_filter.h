// The JBIG2Decode filter: a block source that reads the optional
// JBIG2Globals stream and its whole upstream into memory at creation, and on
// the first read decodes the page in one call and hands out the page rows
// (stride (width + 7) / 8, 0 = black) as a single block, then the end.
#pragma once

#include <cstdint>

#include "engine/store/dataio/filter.h"

namespace lumora {
namespace dataio {

class JBIG2Filter final : public BlockSource {
 public:
  // Takes ownership of the two heap buffers.
  JBIG2Filter(Heap* heap, uint8_t* globals, uint32_t globalsLength, uint8_t* data, uint32_t dataLength);
  ~JBIG2Filter() override;

  // The page rows as one block, then zero-length blocks. A page that cannot
  // be decoded raises runtime error 2; errors of the decoder's allocator
  // and its data errors propagate.
  BlockRef getNextBlock() override;
  void reset() override { decoded_ = 0; }
  bool isAtEnd() override { return decoded_ != 0; }
  uint32_t memoryUsed() const override { return 80; }

 private:
  void freeBits();

  Heap* heap_;
  uint8_t* globals_;
  uint32_t globalsLength_;
  uint8_t* data_;
  uint32_t dataLength_;
  uint8_t decoded_ = 0;
  uint8_t* bits_ = nullptr;
  uint32_t width_ = 0;
  uint32_t height_ = 0;
};

// Registry factory for "JBIG2Decode": DecodeParms must be a dictionary (or
// absent) and its JBIG2Globals, when present, a stream (runtime error 2).
void makeJBIG2DecodeFilter(BlockSourceRef* head, const pdf::ObjectHandle& parms, bool abbreviations, void* extra);

}  // namespace dataio
}  // namespace lumora
