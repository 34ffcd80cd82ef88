// Tier-1: the arithmetic (MQ) decoder and the bit-plane decoding of one
// code-block (ISO/IEC 15444-1 Annexes C and D) in every coding mode.
#pragma once

#include <cstdint>

#include "jpx/JP2KCodestreamHeader.h"
#include "jpx/JP2KMem.h"

// One codeword segment of a code-block: its bytes and its passes.
struct JP2KT1Segment {
  const uint8_t* data;
  int32_t length;
  int32_t passes;
};

// Working storage reused across code-blocks.
struct JP2KT1Scratch {
  JVec<uint32_t> flags;
  JVec<int32_t> mags;
};

// Decodes a code-block of w x h samples (orientation 0 LL, 1 HL, 2 LH, 3 HH)
// whose first pass is a cleanup pass at bit-plane planes - 1, from its
// segments in order. Writes signed values in half steps (2 x magnitude, the
// reconstruction midpoint included) into out with the given row stride.
// Planes above 30 leave the block zero.
void JP2KT1DecodeCodeBlock(const JP2KCodingStyle& cs, int32_t orientation, int32_t w, int32_t h,
                           int32_t planes, const JP2KT1Segment* segments, int32_t count,
                           int32_t* out, int32_t stride, JP2KT1Scratch& scratch);
