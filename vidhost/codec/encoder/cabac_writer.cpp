#include "codec/encoder/cabac_writer.h"

#include "codec/common/cabac_tables.h"

namespace TLXVC {

void CabacWriter::Start(uint8_t* data, uint8_t* bufferEnd) {
  start = data;
  last = data - 1;
  end = bufferEnd;
  low = 0;
  range = 510;
  bitsLeft = 22;
  outstanding = 0;
  overflow = 0;
}

void CabacWriter::Put(uint8_t byte) {
  if (last + 1 >= end) {
    overflow = 1;
    return;
  }
  *++last = byte;
}

void CabacWriter::OutputByte() {
  const uint32_t v = low >> 23;  // the carry and the completed byte
  low = (low << 8) & 0x7FFFFFFFu;
  if (v == 0xFF) {
    ++outstanding;
    return;
  }
  const uint32_t carry = v >> 8;
  // The byte at last is never 0xFF with a carry pending (those are held
  // back), and before the first byte last is the header's, which never
  // receives one.
  if (carry && last >= start) ++*last;
  for (; outstanding > 0; --outstanding) Put(carry ? 0x00 : 0xFF);
  if ((v & 0xFF) == 0xFF)
    outstanding = 1;
  else
    Put(static_cast<uint8_t>(v));
}

void CabacWriter::Decision(uint8_t* state, uint32_t bin) {
  const CabacTables& t = Cabac();
  const uint32_t s = *state;
  const uint32_t lps = t.lps[s][(range >> 6) & 3];
  range -= lps;
  if (bin != (s & 1)) {
    low += range << bitsLeft;
    range = lps;
  }
  *state = t.next[2 * s + bin];
  const int32_t n = __builtin_clz(range) - 23;
  range <<= n;
  bitsLeft -= n;
  while (bitsLeft <= 14) {
    OutputByte();
    bitsLeft += 8;
  }
}

void CabacWriter::Bypass(uint32_t bin) {
  --bitsLeft;
  if (bin) low += range << bitsLeft;
  if (bitsLeft == 14) {
    OutputByte();
    bitsLeft = 22;
  }
}

void CabacWriter::BypassBits(uint32_t value, int32_t n) {
  while (n-- > 0) Bypass((value >> n) & 1);
}

void CabacWriter::Finish(uint8_t* endOfSliceState) {
  Decision(endOfSliceState, 1);
  // The flush's last bit is the stop bit; everything below it is zero.
  low |= 1u << (bitsLeft + 7);
  OutputByte();
  if (bitsLeft == 15) OutputByte();  // the stop bit was in the next byte
  for (; outstanding > 0; --outstanding) Put(0xFF);
}

}  // namespace TLXVC
