// MMR decoding (the two-dimensional coding of ITU-T T.6 as T.88 6.2.6 uses
// it) from a ByteReader into a bitmap whose pixels start at 0; black pixels
// (1) are set. Code trees are built from the T.4/T.6 code tables.
#pragma once

#include <cstdint>

#include "jbig2/bitmap.h"
#include "jbig2/byte_reader.h"

namespace jbig2 {

struct MmrNode {
  int16_t child1;
  int16_t child0;
  int16_t value;  // -1 inner node
};

struct MmrTree {
  MmrNode* nodes = nullptr;
  uint32_t count = 0;
};

struct MmrDecoder {
  MmrTree mode;
  MmrTree white;
  MmrTree black;
  ByteReader* reader = nullptr;

  // Builds the three trees; 0 or 3.
  int init(ByteReader* reader);
  void release();
  // 0; 3 no memory; 13 a required end-of-facsimile block is missing; 15 bad
  // changing elements. Exhausted data raises code 1, a bit sequence that is
  // no code code 2.
  int decode(Bitmap* bitmap, int requireEndBlock);
  static void fillRun(Bitmap* bitmap, uint32_t x, uint32_t row, uint32_t count);

 private:
  int readCode(const MmrTree& tree);
  uint32_t readRun(const MmrTree& tree);
};

}  // namespace jbig2
