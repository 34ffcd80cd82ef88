#include "codec/decoder/cabac_decoder.h"

#include <atomic>

namespace TLXVC {

namespace {

std::atomic<CabacBinObserver*> g_observer{nullptr};

// Context increments of coeff_abs_level_minus1 by levels greater than 1 so
// far (g) and levels so far (p): first bin and further bins.
struct LevelIncrements {
  uint8_t v[16][16][2];
  LevelIncrements() {
    for (int g = 0; g < 16; ++g)
      for (int p = 0; p < 16; ++p) {
        v[g][p][0] = static_cast<uint8_t>(g ? 0 : (p < 3 ? p + 1 : 4));
        v[g][p][1] = static_cast<uint8_t>(5 + (g < 4 ? g : 4));
      }
  }
};
const LevelIncrements kLevelInc;

}  // namespace

void SetCabacBinObserver(CabacBinObserver* observer) { g_observer.store(observer, std::memory_order_relaxed); }
CabacBinObserver* CurrentCabacBinObserver() { return g_observer.load(std::memory_order_relaxed); }

namespace {

// The residual decoding below, its bins seen by the observer or not: with
// none installed (normal use) a block's bins skip the test.
template <bool kObserved>
void Levels(CabacDecoder& e, uint8_t* level, const uint8_t* positions, int32_t n, int16_t* dest,
            const int32_t* scale) {
  int32_t g = 0;
  for (int32_t p = 0; p < n; ++p) {
    const uint8_t* inc = kLevelInc.v[g][p < 15 ? p : 15];  // row 0 is constant from p = 3 on
    int32_t abs = 1;
    if (e.Decision<kObserved>(level + inc[0])) {
      if (g < 15) ++g;
      ++abs;
      while (abs < 15 && e.Decision<kObserved>(level + inc[1])) ++abs;
      if (abs == 15) abs += e.BypassExpGolomb<kObserved>(0);
    }
    const int32_t at = positions[n - 1 - p];
    const int64_t r = (static_cast<int64_t>(e.BypassSign<kObserved>(abs)) * scale[at] + 8) >> 4;
    dest[at] = static_cast<int16_t>(r < -32768 ? -32768 : r > 32767 ? 32767 : r);
  }
}

template <bool kObserved>
int32_t ResidualBlock(CabacDecoder& e, uint8_t* codedBlockFlag, uint8_t* significance, uint8_t* last,
                      uint8_t* level, int16_t* dest, int32_t maxCoeffIndex, const uint8_t* scan,
                      const int32_t* scale) {
  if (!e.Decision<kObserved>(codedBlockFlag)) return 0;
  uint8_t pos[16];
  int32_t n = 0;
  int32_t i = 0;
  for (; i < maxCoeffIndex; ++i) {
    if (e.Decision<kObserved>(significance + i)) {
      pos[n++] = scan[i];
      if (e.Decision<kObserved>(last + i)) break;
    }
  }
  if (i == maxCoeffIndex) pos[n++] = scan[maxCoeffIndex];
  Levels<kObserved>(e, level, pos, n, dest, scale);
  return n;
}

}  // namespace

void DecodeLevels(CabacDecoder& e, uint8_t* level, const uint8_t* positions, int32_t n, int16_t* dest,
                  const int32_t* scale) {
  if (e.observer)
    Levels<true>(e, level, positions, n, dest, scale);
  else
    Levels<false>(e, level, positions, n, dest, scale);
}

int32_t DecodeResidualBlock(CabacDecoder* engine, uint8_t* codedBlockFlag, uint8_t* significance, uint8_t* last,
                            uint8_t* level, int16_t* dest, int32_t maxCoeffIndex, const uint8_t* scan,
                            const int32_t* scale) {
  CabacDecoder e = *engine;  // kept in locals for the whole block
  const int32_t n = e.observer ? ResidualBlock<true>(e, codedBlockFlag, significance, last, level, dest,
                                                     maxCoeffIndex, scan, scale)
                               : ResidualBlock<false>(e, codedBlockFlag, significance, last, level, dest,
                                                      maxCoeffIndex, scan, scale);
  // Back field by field, only what decoding changes: a whole-struct copy
  // reads the fields in 16-byte loads just after they were stored one by
  // one, and waits for those stores.
  engine->range = e.range;
  engine->offset = e.offset;
  engine->pending = e.pending;
  engine->next = e.next;
  engine->overrun = e.overrun;
  engine->damaged = e.damaged;
  return n;
}

}  // namespace TLXVC
