// NEON intra prediction of 16x16 and 4x4 luma and 8x8 chroma blocks, and
// their all-modes cost kernels. Every 16x16 and chroma prediction row is one
// vector; the plane prediction runs in 16-bit lanes, which hold its sums for
// 8-bit samples; the 4x4 directional modes pick their samples from an edge
// run and its two- and three-tap runs through one index table per mode.
// The cost kernels assume all neighbours available (the encoder calls them
// only then): DC from both edges.
#include "codec/kernels/intra4x4_runs.h"
#include "codec/kernels/levels.h"
#include "codec/kernels/plain.h"
#include "codec/kernels/neon.h"

namespace TLXVC {

namespace {

inline void FillRows16(uint8_t* d, int32_t ds, uint8x16_t row, int rows) {
  for (int y = 0; y < rows; ++y) vst1q_u8(d + y * ds, row);
}

void Pred16x16(uint8_t* d, int32_t ds, const uint8_t* p, int32_t ps, int32_t mode, int32_t flags) {
  const uint8_t* top = p - ps;
  switch (mode) {
    case 0: FillRows16(d, ds, vld1q_u8(top), 16); break;
    case 1:
      for (int y = 0; y < 16; ++y) vst1q_u8(d + y * ds, vdupq_n_u8(p[y * ps - 1]));
      break;
    case 2: {
      uint32_t sum = 0, n = 0;
      if (flags & kAbove) {
        sum += neon::SumU16(vpaddlq_u8(vld1q_u8(top)));
        n += 16;
      }
      if (flags & kLeft) {
        for (int y = 0; y < 16; ++y) sum += p[y * ps - 1];
        n += 16;
      }
      const uint8_t v = n == 32 ? static_cast<uint8_t>((sum + 16) >> 5) : n == 16 ? static_cast<uint8_t>((sum + 8) >> 4) : 128;
      FillRows16(d, ds, vdupq_n_u8(v), 16);
      break;
    }
    default: {
      int32_t H = 0, V = 0;
      for (int x = 0; x < 8; ++x) {
        H += (x + 1) * (top[8 + x] - top[6 - x]);
        V += (x + 1) * (p[(8 + x) * ps - 1] - p[(6 - x) * ps - 1]);
      }
      const int32_t a = 16 * (p[15 * ps - 1] + top[15]);
      const int32_t b = (5 * H + 32) >> 6, c = (5 * V + 32) >> 6;
      // a + b (x - 7) + c (y - 7), rounded by 5 and saturated per row.
      static const int16_t kX[16] = {-7, -6, -5, -4, -3, -2, -1, 0, 1, 2, 3, 4, 5, 6, 7, 8};
      int16x8_t lo = vmlaq_n_s16(vdupq_n_s16(static_cast<int16_t>(a - 7 * c)), vld1q_s16(kX), static_cast<int16_t>(b));
      int16x8_t hi = vmlaq_n_s16(vdupq_n_s16(static_cast<int16_t>(a - 7 * c)), vld1q_s16(kX + 8), static_cast<int16_t>(b));
      const int16x8_t step = vdupq_n_s16(static_cast<int16_t>(c));
      for (int y = 0; y < 16; ++y) {
        vst1q_u8(d + y * ds, vcombine_u8(vqrshrun_n_s16(lo, 5), vqrshrun_n_s16(hi, 5)));
        lo = vaddq_s16(lo, step);
        hi = vaddq_s16(hi, step);
      }
      break;
    }
  }
}

void PredChroma(uint8_t* d, int32_t ds, const uint8_t* p, int32_t ps, int32_t mode, int32_t flags) {
  const uint8_t* top = p - ps;
  switch (mode) {
    case 0: {
      uint8_t dc[4];
      ChromaDcQuadrants(p, ps, flags, dc);
      const uint8x8_t upper = vext_u8(vdup_n_u8(dc[0]), vdup_n_u8(dc[1]), 4);
      const uint8x8_t lower = vext_u8(vdup_n_u8(dc[2]), vdup_n_u8(dc[3]), 4);
      for (int y = 0; y < 8; ++y) vst1_u8(d + y * ds, y < 4 ? upper : lower);
      break;
    }
    case 1:
      for (int y = 0; y < 8; ++y) vst1_u8(d + y * ds, vdup_n_u8(p[y * ps - 1]));
      break;
    case 2: {
      const uint8x8_t row = vld1_u8(top);
      for (int y = 0; y < 8; ++y) vst1_u8(d + y * ds, row);
      break;
    }
    default: {
      int32_t H = 0, V = 0;
      for (int x = 0; x < 4; ++x) {
        H += (x + 1) * (top[4 + x] - top[2 - x]);
        V += (x + 1) * (p[(4 + x) * ps - 1] - p[(2 - x) * ps - 1]);
      }
      const int32_t a = 16 * (p[7 * ps - 1] + top[7]);
      const int32_t b = (34 * H + 32) >> 6, c = (34 * V + 32) >> 6;
      static const int16_t kX[8] = {-3, -2, -1, 0, 1, 2, 3, 4};
      int16x8_t row = vmlaq_n_s16(vdupq_n_s16(static_cast<int16_t>(a - 3 * c)), vld1q_s16(kX), static_cast<int16_t>(b));
      const int16x8_t step = vdupq_n_s16(static_cast<int16_t>(c));
      for (int y = 0; y < 8; ++y) {
        vst1_u8(d + y * ds, vqrshrun_n_s16(row, 5));
        row = vaddq_s16(row, step);
      }
      break;
    }
  }
}

// ---- 4x4 ----

void Pred4x4(uint8_t* d, int32_t ds, const uint8_t* p, int32_t ps, int32_t mode, int32_t flags) {
  const bool haveT = flags & kAbove, haveL = flags & kLeft;
  uint8_t run[16];
  // Samples whose flags are clear are not read (128, the corner 0), as the
  // plain kernel substitutes them.
  if (!haveT) {
    memset(run + 8, 128, 8);
  } else {
    memcpy(run + 8, p - ps, 4);
    if (flags & kAboveRight)
      memcpy(run + 12, p - ps + 4, 4);
    else
      memset(run + 12, p[3 - ps], 4);
  }
  uint8_t left[4] = {128, 128, 128, 128};
  if (haveL)
    for (int i = 0; i < 4; ++i) left[i] = p[i * ps - 1];
  run[0] = run[1] = run[2] = run[3] = left[3];
  run[4] = left[2];
  run[5] = left[1];
  run[6] = left[0];
  run[7] = (flags & kCorner) ? p[-ps - 1] : 0;
  if (mode == 2) {
    int32_t v = 128;
    const int32_t top = run[8] + run[9] + run[10] + run[11], side = left[0] + left[1] + left[2] + left[3];
    if (haveT && haveL) v = (top + side + 4) >> 3;
    else if (haveT) v = (top + 2) >> 2;
    else if (haveL) v = (side + 2) >> 2;
    const uint8x8_t dc = vdup_n_u8(static_cast<uint8_t>(v));
    for (int y = 0; y < 4; ++y) neon::Store4(d + y * ds, dc, 0);
    return;
  }
  const uint8x16_t s = vld1q_u8(run), last = vdupq_n_u8(run[15]);
  const uint8x16_t s1 = vextq_u8(s, last, 1), s2 = vextq_u8(s, last, 2);
  uint8_t all[48];
  vst1q_u8(all, s);
  vst1q_u8(all + 16, vrhaddq_u8(s, s1));
  // (a + 2 b + c + 2) >> 2 as the rounding average of b with the halving average of a and c.
  vst1q_u8(all + 32, vrhaddq_u8(vhaddq_u8(s, s2), s1));
  intra4x4::Emit(mode, d, ds, all);
}

// Every mode predicted into the scratch area (mode m at m N N, stride N),
// and its SAD against the source.
template <int N, int Modes, IntraPredFn Pred>
void Cost(uint8_t* scratch, const uint8_t* pic, int32_t ps, int32_t flags, const uint8_t* src, int32_t ss,
          int32_t* costs) {
  const int32_t all = kAbove | kLeft | kCorner | (flags & kAboveRight);
  for (int m = 0; m < Modes; ++m) {
    uint8_t* out = scratch + N * N * m;
    Pred(out, N, pic, ps, m, all);
    uint16x8_t acc = vdupq_n_u16(0);
    for (int y = 0; y < N; ++y) {
      if constexpr (N == 16) {
        const uint8x16_t a = vld1q_u8(src + y * ss), b = vld1q_u8(out + y * N);
        acc = vabal_u8(acc, vget_low_u8(a), vget_low_u8(b));
        acc = vabal_u8(acc, vget_high_u8(a), vget_high_u8(b));
      } else if constexpr (N == 8) {
        acc = vabal_u8(acc, vld1_u8(src + y * ss), vld1_u8(out + y * N));
      } else if (y % 2 == 0) {
        acc = vabal_u8(acc, neon::Load4x2(src + y * ss, src + (y + 1) * ss), vld1_u8(out + y * N));
      }
    }
    costs[m] = static_cast<int32_t>(neon::SumU16(acc));
  }
}

}  // namespace

void FillNeonIntra(DspTable* t) {
  t->intraPred16x16 = Pred16x16;
  t->intraCost16x16 = Cost<16, 4, Pred16x16>;
  t->intraPred4x4 = Pred4x4;
  t->intraCost4x4 = Cost<4, 9, Pred4x4>;
  t->intraPredChroma = PredChroma;
  t->intraCostChroma = Cost<8, 4, PredChroma>;
}

}  // namespace TLXVC
