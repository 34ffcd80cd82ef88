// Registration of the plain (portable C++) kernels, one call per family.
#pragma once

#include <cstdint>

#include "codec/kernels/dsp_table.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace TLXVC {

void FillPlainDistortion(DspTable* t);
void FillPlainMotionSearch(DspTable* t);
void FillPlainMc(DspTable* t);
void FillPlainIntra(DspTable* t);
void FillPlainTransform(DspTable* t);
void FillPlainDeblock(DspTable* t);
void FillPlainConvert(DspTable* t);

inline uint8_t Clip1(int32_t v) { return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v); }

// Neighbour availability flags of the intra predictors.
constexpr int32_t kAbove = 1, kLeft = 2, kCorner = 32, kAboveRight = 64;

// The nine 4x4 intra predictions of the block at p (row stride ps, flags as
// the predictors take them) into d, 16 bytes each in mode order, each equal
// to the plain 4x4 predictor's for its mode (the edge runs are built once).
void PredictAll4x4(uint8_t* d, const uint8_t* p, int32_t ps, int32_t flags);
// The SADs of the 4x4 block at src (row stride ss) against nine 16-byte
// predictions at pred, as PredictAll4x4 lays them out.
void IntraSads4x4(const uint8_t* src, int32_t ss, const uint8_t* pred, int32_t c[9]);
// Both at once: the nine predictions into d and their SADs against src.
void PredictAndMeasureAll4x4(uint8_t* d, const uint8_t* p, int32_t ps, int32_t flags, const uint8_t* src,
                             int32_t ss, int32_t c[9]);

// The SADs against src (row stride ss) of the 16x16 luma or 8x8 chroma
// predictions of the block at p into sads[mode] for every mode whose
// neighbours flags has (the others are left as they are), each equal to
// predicting with the plain kernel and measuring; with SSE2 the predictions
// stay in registers. With limits (one a mode) the 16x16 kernel may give up
// and return false, sads left as they are, once every reported mode's SAD
// is sure to be at least its limit.
bool IntraSads16x16(const uint8_t* p, int32_t ps, int32_t flags, const uint8_t* src, int32_t ss, int32_t sads[4],
                    const int32_t* limits = nullptr);
// The chroma kernel measures at least the modes in modes (bit k: mode k);
// the others it may measure or leave as they are.
void IntraSadsChroma(const uint8_t* p, int32_t ps, int32_t flags, const uint8_t* src, int32_t ss, int32_t sads[4],
                     int32_t modes = 0x0f);
#if defined(__SSE2__)
constexpr bool kIntraSadsInRegisters = true;
#else
constexpr bool kIntraSadsInRegisters = false;
#endif

// The SADs of two 8x8 chroma blocks at srcCb and srcCr (row stride ss)
// against their predictions cb and cr (8 x 8, stride 8) added, as
// dsp.sad[1] measures each.
inline int32_t ChromaPairSad(const DspTable& dsp, const uint8_t* srcCb, const uint8_t* srcCr, int32_t ss,
                             const uint8_t* cb, const uint8_t* cr) {
#if defined(__SSE2__)
  // Two source rows a register against two prediction rows, which lie
  // together; the totals stay in the two 64-bit lanes.
  static_cast<void>(dsp);
  auto rows = [ss](const uint8_t* s) {
    return _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(s)),
                              _mm_loadl_epi64(reinterpret_cast<const __m128i*>(s + ss)));
  };
  auto pred = [](const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); };
  __m128i acc = _mm_add_epi64(_mm_sad_epu8(rows(srcCb), pred(cb)), _mm_sad_epu8(rows(srcCr), pred(cr)));
  for (int32_t r = 2; r < 8; r += 2) {
    acc = _mm_add_epi64(acc, _mm_sad_epu8(rows(srcCb + r * ss), pred(cb + 8 * r)));
    acc = _mm_add_epi64(acc, _mm_sad_epu8(rows(srcCr + r * ss), pred(cr + 8 * r)));
  }
  return _mm_cvtsi128_si32(acc) + _mm_cvtsi128_si32(_mm_srli_si128(acc, 8));
#else
  return dsp.sad[1](srcCb, ss, cb, 8, 8) + dsp.sad[1](srcCr, ss, cr, 8, 8);
#endif
}

// The SAD of the 16x16 block at src (row stride ss) against the 16x16
// prediction pred (stride 16, 16-byte aligned), as dsp.sad[2] measures it.
inline int32_t Sad16x16(const DspTable& dsp, const uint8_t* src, int32_t ss, const uint8_t* pred) {
#if defined(__SSE2__)
  static_cast<void>(dsp);
  auto row = [&](int32_t y) {
    return _mm_sad_epu8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(src + y * ss)),
                        _mm_load_si128(reinterpret_cast<const __m128i*>(pred + 16 * y)));
  };
  __m128i acc = row(0);
#pragma GCC unroll 15
  for (int32_t y = 1; y < 16; ++y) acc = _mm_add_epi64(acc, row(y));
  return _mm_cvtsi128_si32(acc) + _mm_cvtsi128_si32(_mm_srli_si128(acc, 8));
#else
  return dsp.sad[2](src, ss, pred, 16, 16);
#endif
}

// The four DC values of 8x8 chroma DC prediction, one per 4x4 quadrant,
// from the samples above and left of the block at p (row stride ps).
// Top-left and bottom-right use both sides; top-right prefers above;
// bottom-left prefers left. Only the available sides are read.
inline void ChromaDcQuadrants(const uint8_t* p, int32_t ps, int32_t flags, uint8_t dc[4]) {
  const bool a = flags & kAbove, l = flags & kLeft;
  int32_t st[2] = {0, 0}, sl[2] = {0, 0};
  if (a) {
    const uint8_t* top = p - ps;
    #pragma GCC unroll 4
    for (int i = 0; i < 4; ++i) {
      st[0] += top[i];
      st[1] += top[4 + i];
    }
  }
  if (l)
    #pragma GCC unroll 4
    for (int i = 0; i < 4; ++i) {
      sl[0] += p[i * ps - 1];
      sl[1] += p[(4 + i) * ps - 1];
    }
  int32_t v[4];
  if (a && l) {
    v[0] = (st[0] + sl[0] + 4) >> 3;
    v[1] = (st[1] + 2) >> 2;
    v[2] = (sl[1] + 2) >> 2;
    v[3] = (st[1] + sl[1] + 4) >> 3;
  } else if (a) {
    v[0] = v[2] = (st[0] + 2) >> 2;
    v[1] = v[3] = (st[1] + 2) >> 2;
  } else if (l) {
    v[0] = v[1] = (sl[0] + 2) >> 2;
    v[2] = v[3] = (sl[1] + 2) >> 2;
  } else {
    v[0] = v[1] = v[2] = v[3] = 128;
  }
  #pragma GCC unroll 4
  for (int q = 0; q < 4; ++q) dc[q] = static_cast<uint8_t>(v[q]);
}

}  // namespace TLXVC
