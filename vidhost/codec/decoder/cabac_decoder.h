// TLXVC::CabacDecoder: the CABAC arithmetic decoding engine. The offset
// register holds codIOffset followed by `pending` look-ahead bits, refilled a
// byte at a time when fewer than 15 remain, so decisions rarely touch the
// stream. Bytes past the end of the slice data read as 0 and are counted in
// `overrun`; `damaged` marks a code longer than any valid value (its owner
// clears it at the start of a slice). The slice decoder fails a slice that
// runs too far or is damaged.
#pragma once

#include <cstdint>

#include "codec/common/cabac_tables.h"

namespace TLXVC {

// Sees every bin the engine decodes, with its context index (re-encoding a
// slice's bins is how the initialisation sets are checked). Installed
// process-wide; none is installed in normal use.
class CabacBinObserver {
 public:
  virtual ~CabacBinObserver() = default;
  virtual void Restart() = 0;  // the engine starts on new data
  virtual void Decision(int32_t ctxIdx, uint32_t bin) = 0;
  virtual void Bypass(uint32_t bin) = 0;
  virtual void Terminate(uint32_t bin) = 0;
};
void SetCabacBinObserver(CabacBinObserver* observer);
CabacBinObserver* CurrentCabacBinObserver();

struct CabacDecoder {
  uint32_t range;
  uint32_t offset;
  int32_t pending;
  const uint8_t* next;
  const uint8_t* end;
  int32_t overrun;
  bool damaged;
  const uint8_t* contexts;  // state of context 0, for the observer
  CabacBinObserver* observer;
  const CabacTables* tables;  // Cabac(), looked up once per start

  void Init(const uint8_t* data, int32_t length) {
    tables = &Cabac();
    observer = CurrentCabacBinObserver();
    if (observer) observer->Restart();
    next = data;
    end = data + (length > 0 ? length : 0);
    overrun = 0;
    range = 510;
    offset = 0;
    for (int i = 0; i < 3; ++i) offset = (offset << 8) | NextByte();
    pending = 15;
  }

  uint32_t NextByte() {
    if (next < end) return *next++;
    ++overrun;
    return 0;
  }

  void Refill() {
    while (pending < 15) {
      offset = (offset << 8) | NextByte();
      pending += 8;
    }
  }

  // The bins go to the observer when kObserved (and one is installed).
  template <bool kObserved = true>
  uint32_t Decision(uint8_t* state) {
    const CabacTables& t = *tables;
    const uint32_t s = *state;
    const uint32_t lps = t.lps[s][(range >> 6) & 3];
    range -= lps;
    Refill();
    uint32_t bin = s & 1;
    const uint32_t scaled = range << pending;
    if (offset >= scaled) {
      offset -= scaled;
      range = lps;
      bin ^= 1;
    }
    *state = t.next[2 * s + bin];
    if (kObserved && observer) observer->Decision(static_cast<int32_t>(state - contexts), bin);
    const int32_t n = __builtin_clz(range) - 23;
    range <<= n;
    pending -= n;
    return bin;
  }

  template <bool kObserved = true>
  uint32_t Bypass() {
    --pending;
    Refill();
    const uint32_t scaled = range << pending;
    uint32_t bin = 0;
    if (offset >= scaled) {
      offset -= scaled;
      bin = 1;
    }
    if (kObserved && observer) observer->Bypass(bin);
    return bin;
  }

  template <bool kObserved = true>
  int32_t BypassSign(int32_t value) {
    return Bypass<kObserved>() ? -value : value;
  }

  // An Exp-Golomb suffix of order k in bypass bins. A prefix of more than
  // 16 ones marks the engine damaged and gives 0.
  template <bool kObserved = true>
  int32_t BypassExpGolomb(int32_t k) {
    int32_t value = 0;
    while (Bypass<kObserved>()) {
      value += 1 << k;
      if (++k > 16) {
        damaged = true;
        return 0;
      }
    }
    while (k-- > 0) value += static_cast<int32_t>(Bypass<kObserved>()) << k;
    return value;
  }

  uint32_t Terminate() {
    Refill();
    range -= 2;
    const uint32_t bin = offset >= (range << pending) ? 1 : 0;
    if (observer) observer->Terminate(bin);
    if (bin) return 1;
    const int32_t n = __builtin_clz(range) - 23;
    range <<= n;
    pending -= n;
    return 0;
  }

  // Where the standard's bitstream pointer stands, rounded up to a byte
  // (the position of I_PCM samples after the terminating bin).
  const uint8_t* BytePosition() const { return next - pending / 8; }
};

// Decodes one residual block of the 4x4 family (coded_block_flag,
// significance map, levels, signs): levels go to dest[scan[i]] scaled by
// (level * scale[scan[i]] + 8) >> 4 and saturated to 16 bits. Returns the
// number of nonzero coefficients, 0 when the block is not coded.
// The levels and signs of a block whose n significant positions (in scan
// order) are listed: coeff_abs_level_minus1 with the contexts from `level`,
// last position first, each stored as (level * scale[position] + 8) >> 4.
void DecodeLevels(CabacDecoder& engine, uint8_t* level, const uint8_t* positions, int32_t n, int16_t* dest,
                  const int32_t* scale);

int32_t DecodeResidualBlock(CabacDecoder* engine, uint8_t* codedBlockFlag, uint8_t* significance, uint8_t* last,
                            uint8_t* level, int16_t* dest, int32_t maxCoeffIndex, const uint8_t* scan,
                            const int32_t* scale);

}  // namespace TLXVC
