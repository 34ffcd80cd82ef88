// TLXVC::CabacWriter: the CABAC arithmetic encoder of slice data. Bins are
// coded into a low register whose window moves down as the range is
// renormalised; completed bytes go straight into the raw buffer behind the
// byte-aligned slice header, with 0xFF bytes held back until it is known
// whether a later carry turns them into 0x00. Stores never pass the buffer
// end: a byte that does not fit sets `overflow`, as the bit writer does.
#pragma once

#include <cstdint>

namespace TLXVC {

struct CabacWriter {
  uint8_t* start;  // first byte of the slice data
  uint8_t* last;   // last byte written; start - 1 at first
  uint8_t* end;
  uint32_t low;    // bits 0-30 the window, bit 31 a carry out of it
  uint32_t range;  // 256..510 after every renormalisation
  int32_t bitsLeft;  // position of range's lowest bit in low
  int32_t outstanding;  // held-back 0xFF bytes
  uint8_t overflow;

  // Starts at data (the byte after the slice header), writing up to end.
  void Start(uint8_t* data, uint8_t* bufferEnd);
  void Decision(uint8_t* state, uint32_t bin);
  void Bypass(uint32_t bin);
  // Bypass bins of value's lowest n bits, most significant first.
  void BypassBits(uint32_t value, int32_t n);
  // end_of_slice_flag 1 with the end-of-slice context, then the flush; the
  // last byte holds the stop bit. The payload ends at last + 1.
  void Finish(uint8_t* endOfSliceState);
  // Bits written so far, held-back bytes and the register included.
  int64_t BitCount() const {
    return 8 * (static_cast<int64_t>(last - start) + 1 + outstanding) + 22 - bitsLeft;
  }

 private:
  void OutputByte();
  void Put(uint8_t byte);
};

// Cost in 1/256 bit of coding bin b in a context whose state byte is s:
// entry s ^ b (2 * pStateIdx for the most probable symbol, + 1 for the
// least probable one), 256 x -log2 of its probability, rounded.
extern const uint16_t kCabacBinCost[128];

// TLXVC::CabacEstimator: counts what a CabacWriter would spend on the same
// bins, from the context states as they stand, adapting them bin by bin as
// the coder does; it writes nothing. Bypass bins cost one bit.
struct CabacEstimator {
  int64_t cost;  // 1/256 bit

  void Decision(uint8_t* state, uint32_t bin);
  void Bypass(uint32_t) { cost += 256; }
  void BypassBits(uint32_t, int32_t n) { cost += 256 * n; }
  int64_t BitCount() const { return cost >> 8; }
};

}  // namespace TLXVC
