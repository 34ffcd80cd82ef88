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

const uint16_t kCabacBinCost[128] = {
    256, 256, 238, 275, 221, 294, 206, 314, 192, 333, 180, 352, 168, 371, 157, 391,
    148, 410, 139, 429, 130, 448, 122, 468, 115, 487, 108, 506, 102, 525, 96, 545,
    90, 564, 85, 583, 80, 602, 76, 622, 72, 641, 68, 660, 64, 679, 60, 699,
    57, 718, 54, 737, 51, 756, 48, 776, 46, 795, 43, 814, 41, 833, 39, 853,
    37, 872, 35, 891, 33, 910, 31, 930, 29, 949, 28, 968, 26, 987, 25, 1007,
    24, 1026, 22, 1045, 21, 1064, 20, 1084, 19, 1103, 18, 1122, 17, 1141, 16, 1161,
    15, 1180, 15, 1199, 14, 1218, 13, 1238, 12, 1257, 12, 1276, 11, 1295, 11, 1315,
    10, 1334, 10, 1353, 9, 1372, 9, 1392, 8, 1411, 8, 1430, 7, 1449, 7, 1469,
};

void CabacEstimator::Decision(uint8_t* state, uint32_t bin) {
  const uint32_t s = *state;
  cost += kCabacBinCost[s ^ bin];
  *state = Cabac().next[2 * s + bin];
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
