#include "engine/raster/image_gather.h"

namespace lumora {
namespace imaging {
namespace {

// The weighted gather over xTaps x yTaps taps; inlined with constant tap
// counts into the unrolled members.
__attribute__((always_inline)) inline void gatherWeighted(int32_t count, const uint8_t* base, int32_t rowStride,
                                                          const GatherCoordinate* c, const WeightTable* xt,
                                                          const WeightTable* yt, uint8_t* out, int32_t xTaps,
                                                          int32_t yTaps) {
  for (int32_t i = 0; i < count; ++i) {
    const uint8_t* s = base + c[i].offset;
    const int16_t* wx = xt->row(c[i].xPhase);
    const int16_t* wy = yt->row(c[i].yPhase);
    int64_t sum = 0;
    for (int32_t k = 0; k < yTaps; ++k, s += rowStride) {
      int32_t h = 0;
      for (int32_t j = 0; j < xTaps; ++j) h += wx[j] * s[j];
      sum += static_cast<int64_t>(wy[k]) * h;
    }
    const int64_t v = (sum + 0x200000) >> 22;
    out[i] = static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
  }
}

}  // namespace

template <int Taps>
void gatherFixed(int32_t count, const uint8_t* base, int32_t rowStride, const GatherCoordinate* c,
                 const WeightTable* xt, const WeightTable* yt, uint8_t* out) {
  gatherWeighted(count, base, rowStride, c, xt, yt, out, Taps, Taps);
}

void gatherBox(int32_t count, const uint8_t* base, int32_t rowStride,
               const GatherCoordinate* c, const WeightTable* xt, const WeightTable*,
               uint8_t* out) {
  const int32_t e = xt->taps;
  const uint32_t area = static_cast<uint32_t>(e) * static_cast<uint32_t>(e);
  for (int32_t i = 0; i < count; ++i) {
    const uint8_t* s = base + c[i].offset;
    uint32_t sum = 0;
    for (int32_t k = 0; k < e; ++k, s += rowStride) {
      for (int32_t j = 0; j < e; ++j) sum += s[j];
    }
    out[i] = static_cast<uint8_t>((sum + area / 2) / area);
  }
}

const GatherRoutine gather2 = gatherFixed<2>;
const GatherRoutine gather3 = gatherFixed<3>;
const GatherRoutine gather4 = gatherFixed<4>;
const GatherRoutine gather5 = gatherFixed<5>;
const GatherRoutine gather6 = gatherFixed<6>;
const GatherRoutine gather7 = gatherFixed<7>;
const GatherRoutine gather8 = gatherFixed<8>;

void gatherN(int32_t count, const uint8_t* base, int32_t rowStride, const GatherCoordinate* c,
             const WeightTable* xt, const WeightTable* yt, uint8_t* out) {
  gatherWeighted(count, base, rowStride, c, xt, yt, out, xt->taps, yt->taps);
}

namespace {

uint8_t clampQ11(int32_t sum) {
  const int32_t v = (sum + 0x400) >> 11;
  return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
}

// The column gather over taps rows; inlined with a constant tap count
// for the common four.
__attribute__((always_inline)) inline void gatherColumnTaps(int32_t count, const uint8_t* src, int32_t rowStride,
                                                            const int16_t* wy, int32_t taps, uint8_t* out) {
  for (int32_t i = 0; i < count; ++i) {
    int32_t sum = 0;
    for (int32_t k = 0; k < taps; ++k) sum += wy[k] * src[static_cast<ptrdiff_t>(k) * rowStride + i];
    out[i] = clampQ11(sum);
  }
}

}  // namespace

void gatherColumns(int32_t count, const uint8_t* src, int32_t rowStride, const int16_t* wy, int32_t taps,
                   uint8_t* out) {
  if (taps == 4) {
    gatherColumnTaps(count, src, rowStride, wy, 4, out);
  } else {
    gatherColumnTaps(count, src, rowStride, wy, taps, out);
  }
}

void gatherAlongRow(int32_t count, const uint8_t* base, const GatherCoordinate* c, const WeightTable* xt,
                    uint8_t* out) {
  const int32_t taps = xt->taps;
  for (int32_t i = 0; i < count; ++i) {
    const uint8_t* s = base + c[i].offset;
    const int16_t* wx = xt->row(c[i].xPhase);
    int32_t sum = 0;
    for (int32_t j = 0; j < taps; ++j) sum += wx[j] * s[j];
    out[i] = clampQ11(sum);
  }
}

int32_t identityTap(const WeightTable& table, int32_t phase) {
  const int16_t* w = table.row(phase);
  int32_t found = -1;
  for (int32_t j = 0; j < table.taps; ++j) {
    if (w[j] == 0) continue;
    if (w[j] != 2048 || found >= 0) return -1;
    found = j;
  }
  return found;
}

GatherRoutine selectGather(const ResamplingFilter& filter, int32_t kind) {
  if (kind == 0 || kind == 1) return gatherBox;
  if (filter.kernel == boxKernel && filter.radius < kFixedOne) return gatherBox;
  const int32_t padded = filter.weightFormatCount > 0 ? filter.weightFormats[0].paddedTaps : filter.tapCount;
  if (filter.tapCount == 4 || padded == 4) return gather4;
  if (padded == 8) return gather8;
  switch (filter.tapCount) {
    case 1: return gatherBox;
    case 2: return gather2;
    case 3: return gather3;
    case 5: return gather5;
    case 6: return gather6;
    case 7: return gather7;
    default: return gatherN;
  }
}

}  // namespace imaging
}  // namespace lumora
