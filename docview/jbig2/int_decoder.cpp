/*
 * Decodes signed integers and symbol IDs bit by bit through a borrowed arithmetic decoder.
 * allocateContexts has to run first; decode then resets prev to 1, and each decodeBit uses prev as
 * its context index and appends the new bit to it.
 */
#include "jbig2/int_decoder.h"

#include "jbig2/memory.h"

namespace jbig2 {

int IntDecoder::allocateContexts(uint32_t codeLength) {
  for (int i = 0; i < kIntProcCount; ++i) {
    uint32_t n = 512;
    if (i == kIAID) {
      if (codeLength > 31) return 13;
      // prev stays below 2^codeLength whenever a symbol ID bit is decoded: with length 3 it is at
      // most 7 before the last bit.
      n = uint32_t(1) << codeLength;
    }
    state[i] = static_cast<uint8_t*>(allocateZeroed(n, 1));
    mps[i] = static_cast<uint8_t*>(allocateZeroed(n, 1));
    if (!state[i] || !mps[i]) return 3;
  }
  symbolCodeLength = uint8_t(codeLength);
  return 0;
}

void IntDecoder::releaseContexts() {
  for (int i = 0; i < kIntProcCount; ++i) {
    release(state[i]);
    release(mps[i]);
    state[i] = mps[i] = nullptr;
  }
}

uint32_t IntDecoder::decodeBit(IntProc proc) {
  uint8_t* s = state[proc];
  if (!s || s[prev] > 46) throwDataError(1);
  uint32_t d = uint32_t(decoder->decodeFast(s + prev, mps[proc] + prev));
  if (proc == kIAID || prev < 256) {
    prev = (prev << 1) | d;
  } else {
    // Keeps the last 8 bits under a fixed top bit, so the index stays within 256 to 511.
    prev = (((prev << 1) | d) & 0xFF) | 0x100;
  }
  return d;
}

uint32_t IntDecoder::decodeBits(IntProc proc, uint32_t n) {
  uint32_t v = 0;
  for (uint32_t i = 0; i < n; ++i) v = (v << 1) | decodeBit(proc);
  return v;
}

int32_t IntDecoder::decode(IntProc proc, uint8_t* oob) {
  prev = 1;
  if (proc == kIAID) return int32_t(decodeBits(kIAID, symbolCodeLength));
  uint32_t s = decodeBit(proc);
  uint32_t v;
  if (!decodeBit(proc)) {
    v = decodeBits(proc, 2);
  } else if (!decodeBit(proc)) {
    // Bits 0, 1, 0 and then 0101 give 5 + 4 = 9.
    v = decodeBits(proc, 4) + 4;
  } else if (!decodeBit(proc)) {
    v = decodeBits(proc, 6) + 20;
  } else if (!decodeBit(proc)) {
    v = decodeBits(proc, 8) + 84;
  } else if (!decodeBit(proc)) {
    v = decodeBits(proc, 12) + 340;
  } else {
    v = decodeBits(proc, 32) + 4436u;
  }
  if (s == 0) return int32_t(v);
  // Minus zero stands for OOB. *oob isn't written otherwise, so the caller has to clear it
  // beforehand.
  if (v == 0) {
    *oob = 1;
    return 0;
  }
  return int32_t(0u - v);
}

}  // namespace jbig2
