// Integer arithmetic decoding procedures (T.88 Annex A): the thirteen IAx
// procedures with 512 contexts each and the symbol ID procedure IAID, over a
// borrowed ArithDecoder.
#pragma once

#include <cstdint>

#include "jbig2/arith_decoder.h"

namespace jbig2 {

enum IntProc : uint8_t {
  kIADH = 0, kIADS, kIADT, kIADW, kIAEX, kIAFS, kIAID, kIAIT,
  kIARDH, kIARDW, kIARDX, kIARDY, kIARI, kIAAI, kIntProcCount
};

struct IntDecoder {
  uint8_t symbolCodeLength = 0;
  uint32_t prev = 0;
  uint8_t* state[kIntProcCount] = {};
  uint8_t* mps[kIntProcCount] = {};
  ArithDecoder* decoder = nullptr;

  // 0; 13 when the code length exceeds 31; 3 no memory.
  int allocateContexts(uint32_t codeLength);
  void releaseContexts();
  // One integer (or, for IAID, one symbol ID). Sets *oob to 1 for OOB.
  int32_t decode(IntProc proc, uint8_t* oob);
  uint32_t decodeBits(IntProc proc, uint32_t n);
  uint32_t decodeBit(IntProc proc);
};

}  // namespace jbig2
