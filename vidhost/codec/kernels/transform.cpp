// Transform and quantisation kernels (H.264 8.5): the decoder's in-place
// inverse transforms of dequantised coefficients, the encoder's forward
// transform with quantisation and its reconstruction path.
#include "codec/kernels/transform.h"

#include <cstddef>
#include <cstdlib>
#include <cstring>

#include "codec/common/shared_quant.h"
#include "codec/kernels/lanes16.h"
#include "codec/kernels/plain.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace TLXVC {

const uint8_t kNormAdjust4x4[6][3] = {{10, 16, 13}, {11, 18, 14}, {13, 20, 16},
                                      {14, 23, 18}, {16, 25, 20}, {18, 29, 23}};
const uint8_t kNormAdjust8x8[6][6] = {{20, 18, 32, 19, 25, 24}, {22, 19, 35, 21, 28, 26},
                                      {26, 23, 42, 24, 33, 31}, {28, 25, 45, 26, 35, 33},
                                      {32, 28, 51, 30, 40, 38}, {36, 32, 58, 34, 46, 43}};
const uint8_t kZigzag4x4[16] = {0, 1, 4, 8, 5, 2, 3, 6, 9, 12, 13, 10, 7, 11, 14, 15};
alignas(16) const uint16_t kZigzagBit4x4[16] = {1 << 0, 1 << 1,  1 << 5,  1 << 6,  1 << 2,  1 << 4,
                                                1 << 7, 1 << 12, 1 << 3,  1 << 8,  1 << 11, 1 << 13,
                                                1 << 9, 1 << 10, 1 << 14, 1 << 15};
const uint8_t kZigzag8x8[64] = {0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,
                                12, 19, 26, 33, 40, 48, 41, 34, 27, 20, 13, 6,  7,  14, 21, 28,
                                35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23, 30, 37, 44, 51,
                                58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};

int32_t Class4x4(int32_t i) {
  int r = i >> 2, c = i & 3;
  if ((r & 1) == 0 && (c & 1) == 0) return 0;
  if ((r & 1) && (c & 1)) return 1;
  return 2;
}

int32_t Class8x8(int32_t i) {
  int r = i >> 3, c = i & 7;
  if ((r & 3) == 0 && (c & 3) == 0) return 0;
  if ((r & 1) && (c & 1)) return 1;
  if ((r & 3) == 2 && (c & 3) == 2) return 2;
  if (((r & 3) == 0 && (c & 1)) || ((r & 1) && (c & 3) == 0)) return 3;
  if (((r & 3) == 0 && (c & 3) == 2) || ((r & 3) == 2 && (c & 3) == 0)) return 4;
  return 5;
}

const uint16_t kQuantMf4x4[6][3] = {{13107, 5243, 8066}, {11916, 4660, 7490}, {10082, 4194, 6554},
                               {9362, 3647, 5825},  {8192, 3355, 5243},  {7282, 2893, 4559}};
const uint16_t kQuantMf8x8[6][6] = {{13107, 11428, 20972, 12222, 16777, 15481}, {11916, 10826, 19174, 11058, 14980, 14290},
                               {10082, 8943, 15978, 9675, 12710, 11985},   {9362, 8228, 14913, 8931, 11984, 11259},
                               {8192, 7346, 13159, 7740, 10486, 9777},     {7282, 6428, 11570, 6830, 9118, 8640}};

namespace {

inline int16_t Sat16(int64_t v) { return static_cast<int16_t>(v < -32768 ? -32768 : v > 32767 ? 32767 : v); }
inline int16_t Sat16(int32_t v) { return static_cast<int16_t>(v < -32768 ? -32768 : v > 32767 ? 32767 : v); }

__attribute__((always_inline)) inline void Inverse4x4(const int32_t in[16], int32_t out[16]) {
  int32_t t[16];
  for (int i = 0; i < 4; ++i) {
    const int32_t* c = in + 4 * i;
    int32_t e0 = c[0] + c[2], e1 = c[0] - c[2], e2 = (c[1] >> 1) - c[3], e3 = c[1] + (c[3] >> 1);
    t[4 * i + 0] = e0 + e3;
    t[4 * i + 1] = e1 + e2;
    t[4 * i + 2] = e1 - e2;
    t[4 * i + 3] = e0 - e3;
  }
  for (int i = 0; i < 4; ++i) {
    int32_t c0 = t[i], c1 = t[4 + i], c2 = t[8 + i], c3 = t[12 + i];
    int32_t e0 = c0 + c2, e1 = c0 - c2, e2 = (c1 >> 1) - c3, e3 = c1 + (c3 >> 1);
    out[i] = e0 + e3;
    out[4 + i] = e1 + e2;
    out[8 + i] = e1 - e2;
    out[12 + i] = e0 - e3;
  }
}

void Inverse8x8(const int32_t in[64], int32_t out[64]) {
  int32_t t[64];
  auto pass = [](const int32_t* s, int32_t step, int32_t* d, int32_t dstep) {
    int32_t a0 = s[0] + s[4 * step], a4 = s[0] - s[4 * step];
    int32_t a2 = (s[2 * step] >> 1) - s[6 * step], a6 = s[2 * step] + (s[6 * step] >> 1);
    int32_t b0 = a0 + a6, b2 = a4 + a2, b4 = a4 - a2, b6 = a0 - a6;
    int32_t s1 = s[step], s3 = s[3 * step], s5 = s[5 * step], s7 = s[7 * step];
    int32_t a1 = -s3 + s5 - s7 - (s7 >> 1);
    int32_t a3 = s1 + s7 - s3 - (s3 >> 1);
    int32_t a5 = -s1 + s7 + s5 + (s5 >> 1);
    int32_t a7 = s3 + s5 + s1 + (s1 >> 1);
    int32_t b1 = a1 + (a7 >> 2), b7 = a7 - (a1 >> 2), b3 = a3 + (a5 >> 2), b5 = (a3 >> 2) - a5;
    d[0] = b0 + b7;
    d[dstep] = b2 + b5;
    d[2 * dstep] = b4 + b3;
    d[3 * dstep] = b6 + b1;
    d[4 * dstep] = b6 - b1;
    d[5 * dstep] = b4 - b3;
    d[6 * dstep] = b2 - b5;
    d[7 * dstep] = b0 - b7;
  };
  for (int i = 0; i < 8; ++i) pass(in + 8 * i, 1, t + 8 * i, 1);
  for (int i = 0; i < 8; ++i) pass(t + i, 8, out + i, 8);
}

void IdctAdd4(int16_t* coef, uint8_t* s, int32_t stride) {
  int32_t in[16], out[16];
  for (int i = 0; i < 16; ++i) in[i] = coef[i];
  in[0] += 32;
  Inverse4x4(in, out);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) s[y * stride + x] = Clip1(s[y * stride + x] + (out[4 * y + x] >> 6));
  memset(coef, 0, 16 * sizeof(int16_t));
}

// A DC-only block adds the same value to every sample, clipped to 0..255:
// in unsigned byte lanes, p + min(d, 255 - p) for d >= 0 and p - min(-d, p)
// below (d limited to 255, beyond which every sample clips anyway), which
// SSE2's saturating byte sums give at once.
typedef uint8_t DcBytes16 __attribute__((vector_size(16)));

#if !defined(__SSE2__)
inline DcBytes16 MinBytes(DcBytes16 a, DcBytes16 b) { return a < b ? a : b; }
#endif

inline DcBytes16 AddClipped(DcBytes16 p, int32_t dc) {
  const uint8_t m = static_cast<uint8_t>(dc >= 0 ? (dc > 255 ? 255 : dc) : (dc < -255 ? 255 : -dc));
  const DcBytes16 d = {m, m, m, m, m, m, m, m, m, m, m, m, m, m, m, m};
#if defined(__SSE2__)
  return (DcBytes16)(dc >= 0 ? _mm_adds_epu8((__m128i)p, (__m128i)d) : _mm_subs_epu8((__m128i)p, (__m128i)d));
#else
  return dc >= 0 ? p + MinBytes(d, ~p) : p - MinBytes(d, p);
#endif
}

typedef uint8_t DcBytes8 __attribute__((vector_size(8)));
typedef uint8_t DcBytes4 __attribute__((vector_size(4)));

inline DcBytes4 Load4(const uint8_t* p) {
  DcBytes4 v;
  memcpy(&v, p, 4);
  return v;
}

inline DcBytes8 Load8(const uint8_t* p) {
  DcBytes8 v;
  memcpy(&v, p, 8);
  return v;
}

// A 4x4 block (rows at src) plus v, clipped, to dst: the four rows as one
// 16-byte vector, all loaded before any is stored.
inline void AddClipped4x4(const uint8_t* src, ptrdiff_t ss, uint8_t* dst, ptrdiff_t ds, int32_t v) {
  const DcBytes8 a = __builtin_shufflevector(Load4(src), Load4(src + ss), 0, 1, 2, 3, 4, 5, 6, 7);
  const DcBytes8 b = __builtin_shufflevector(Load4(src + 2 * ss), Load4(src + 3 * ss), 0, 1, 2, 3, 4, 5, 6, 7);
  const DcBytes16 rows = __builtin_shufflevector(a, b, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
  const DcBytes16 out = AddClipped(rows, v);
  const DcBytes4 r0 = __builtin_shufflevector(out, out, 0, 1, 2, 3), r1 = __builtin_shufflevector(out, out, 4, 5, 6, 7);
  const DcBytes4 r2 = __builtin_shufflevector(out, out, 8, 9, 10, 11),
                 r3 = __builtin_shufflevector(out, out, 12, 13, 14, 15);
  memcpy(dst, &r0, 4);
  memcpy(dst + ds, &r1, 4);
  memcpy(dst + 2 * ds, &r2, 4);
  memcpy(dst + 3 * ds, &r3, 4);
}

#if !defined(__SSE2__)
// Lanes of the magnitudes of the positive (*up) and negative (*down) values
// of v0 over lanes 0-3 and 8-11 and v1 over 4-7 and 12-15, each limited to
// 255: two rows of a pair of blocks side by side.
inline void SplitDcPair(int32_t v0, int32_t v1, DcBytes16* up, DcBytes16* down) {
  auto clip = [](int32_t v) { return static_cast<uint8_t>(v > 255 ? 255 : v < 0 ? 0 : v); };
  const uint8_t u0 = clip(v0), u1 = clip(v1), d0 = clip(-v0), d1 = clip(-v1);
  *up = DcBytes16{u0, u0, u0, u0, u1, u1, u1, u1, u0, u0, u0, u0, u1, u1, u1, u1};
  *down = DcBytes16{d0, d0, d0, d0, d1, d1, d1, d1, d0, d0, d0, d0, d1, d1, d1, d1};
}
#endif

}  // namespace

void AddDcBlocks8x8(const uint8_t* pred, int32_t ps, uint8_t* dst, int32_t ds, const int16_t dc[4]) {
  // Per lane only one of up and down is nonzero, so p + min(up, 255 - p) -
  // min(down, p), or on SSE2 the saturating sum and difference, is
  // AddClipped's sum for either sign.
  DcBytes16 up[2], down[2];
#if defined(__SSE2__)
  // The four values (within +-512) at once: limited to 0..255 by the
  // unsigned saturating pack, each spread over its block's four lanes, the
  // top blocks' pair and the bottom blocks' pair by one shuffle each.
  const __m128i d = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(dc));
  const __m128i v32 = _mm_srai_epi32(_mm_add_epi32(_mm_srai_epi32(_mm_unpacklo_epi16(d, d), 16), _mm_set1_epi32(32)), 6);
  const __m128i v = _mm_packs_epi32(v32, v32);
  auto spread = [](__m128i b) {
    b = _mm_unpacklo_epi8(b, b);
    return _mm_unpacklo_epi16(b, b);
  };
  const __m128i negated = _mm_sub_epi16(_mm_setzero_si128(), v);
  const __m128i u = spread(_mm_packus_epi16(v, v)), n = spread(_mm_packus_epi16(negated, negated));
  const __m128i lanes[4] = {_mm_shuffle_epi32(u, 0x44), _mm_shuffle_epi32(u, 0xEE), _mm_shuffle_epi32(n, 0x44),
                            _mm_shuffle_epi32(n, 0xEE)};
  memcpy(&up[0], &lanes[0], 16);
  memcpy(&up[1], &lanes[1], 16);
  memcpy(&down[0], &lanes[2], 16);
  memcpy(&down[1], &lanes[3], 16);
#else
  SplitDcPair((dc[0] + 32) >> 6, (dc[1] + 32) >> 6, &up[0], &down[0]);
  SplitDcPair((dc[2] + 32) >> 6, (dc[3] + 32) >> 6, &up[1], &down[1]);
#endif
  DcBytes16 rows[4];
#pragma GCC unroll 4
  for (int32_t r = 0; r < 4; ++r)  // every row loaded before any is stored
    rows[r] = __builtin_shufflevector(Load8(pred + 2 * r * ps), Load8(pred + (2 * r + 1) * ps), 0, 1, 2, 3, 4, 5, 6,
                                      7, 8, 9, 10, 11, 12, 13, 14, 15);
#pragma GCC unroll 4
  for (int32_t r = 0; r < 4; ++r) {
    const DcBytes16 p = rows[r];
#if defined(__SSE2__)
    const DcBytes16 out =
        (DcBytes16)_mm_subs_epu8(_mm_adds_epu8((__m128i)p, (__m128i)up[r >> 1]), (__m128i)down[r >> 1]);
#else
    const DcBytes16 out = p + MinBytes(up[r >> 1], ~p) - MinBytes(down[r >> 1], p);
#endif
    const DcBytes8 a = __builtin_shufflevector(out, out, 0, 1, 2, 3, 4, 5, 6, 7);
    const DcBytes8 b = __builtin_shufflevector(out, out, 8, 9, 10, 11, 12, 13, 14, 15);
    memcpy(dst + 2 * r * ds, &a, 8);
    memcpy(dst + (2 * r + 1) * ds, &b, 8);
  }
}

namespace {

void DcAdd4(int16_t* coef, uint8_t* s, int32_t stride) {
  AddClipped4x4(s, stride, s, stride, (coef[0] + 32) >> 6);
  coef[0] = 0;
}

void IdctAdd8(int16_t* coef, uint8_t* s, int32_t stride) {
  int32_t in[64], out[64];
  for (int i = 0; i < 64; ++i) in[i] = coef[i];
  in[0] += 32;
  Inverse8x8(in, out);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) s[y * stride + x] = Clip1(s[y * stride + x] + (out[8 * y + x] >> 6));
  memset(coef, 0, 64 * sizeof(int16_t));
}

// Rows in pairs as 16-byte vectors.
void DcAdd8(int16_t* coef, uint8_t* s, int32_t stride) {
  const int32_t dc = (coef[0] + 32) >> 6;
#pragma GCC unroll 4
  for (int y = 0; y < 8; y += 2) {
    uint8_t* r = s + y * stride;
    const DcBytes16 v = AddClipped(
        __builtin_shufflevector(Load8(r), Load8(r + stride), 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15), dc);
    const DcBytes8 lo = __builtin_shufflevector(v, v, 0, 1, 2, 3, 4, 5, 6, 7);
    const DcBytes8 hi = __builtin_shufflevector(v, v, 8, 9, 10, 11, 12, 13, 14, 15);
    memcpy(r, &lo, 8);
    memcpy(r + stride, &hi, 8);
  }
  coef[0] = 0;
}

#if !defined(__SSE2__)
// The loops are unrolled whole (g++ -O2 keeps them as loops over stack
// arrays).
void LumaDcDequant(int16_t dc[16], int32_t qp) {
  int32_t t[16], f[16];
#pragma GCC unroll 16
  for (int i = 0; i < 4; ++i) {
    const int16_t* c = dc + 4 * i;
    int32_t a = c[0] + c[1], b = c[0] - c[1], e = c[2] + c[3], d = c[2] - c[3];
    t[4 * i + 0] = a + e;
    t[4 * i + 1] = a - e;
    t[4 * i + 2] = b - d;
    t[4 * i + 3] = b + d;
  }
#pragma GCC unroll 16
  for (int i = 0; i < 4; ++i) {
    int32_t a = t[i] + t[4 + i], b = t[i] - t[4 + i], e = t[8 + i] + t[12 + i], d = t[8 + i] - t[12 + i];
    f[i] = a + e;
    f[4 + i] = a - e;
    f[8 + i] = b - d;
    f[12 + i] = b + d;
  }
  int64_t scale = static_cast<int64_t>(kNormAdjust4x4[qp % 6][0] * 16) << (qp / 6);
#pragma GCC unroll 16
  for (int i = 0; i < 16; ++i) dc[i] = Sat16((f[i] * scale + 32) >> 6);
}
#endif

int32_t Quantise(int32_t coef, int32_t mf, int32_t offset, int32_t shift) {
  int64_t x = static_cast<int64_t>(coef) * mf;
  return x >= 0 ? static_cast<int32_t>((x + offset) >> shift) : -static_cast<int32_t>((-x + offset) >> shift);
}

// Per raster position of a 4x4 block: the quantisation multipliers by
// qp % 6 and the dequantisation scales (normAdjust x 16) by qp % 6.
struct Tables4x4 {
  int16_t mf[6][16];
  int16_t scale[6][16];
  Tables4x4() {
    for (int r = 0; r < 6; ++r)
      for (int i = 0; i < 16; ++i) {
        mf[r][i] = static_cast<int16_t>(kQuantMf4x4[r][Class4x4(i)]);
        scale[r][i] = static_cast<int16_t>(kNormAdjust4x4[r][Class4x4(i)] * 16);
      }
  }
};

// Dequantised values within this magnitude keep every stage of the 4x4
// inverse transform within 16 bits (see DequantIdctAddNarrow).
constexpr int32_t kNarrowDequant = 2600;

// By qp (0..51): the 4x4 dequantisation factors normAdjust << qp / 6 by
// raster position (a level's dequantised value is level x factor), and
// the largest level magnitude whose dequantised value is within
// kNarrowDequant at every position, at most 126, with its double, in every
// byte lane; the largest level whose dequantised value fits 16 bits, with
// its double, in every 16-bit lane. Each qp's set is together, addressed
// from one pointer.
struct Dequant4x4 {
  struct At {
    alignas(16) int16_t factor[16];
    alignas(16) int8_t narrowLevel[16];
    alignas(16) uint8_t narrowSpan[16];
    alignas(16) int16_t fitLevel[8];
    alignas(16) int16_t fitSpan[8];
  } at[52];
  Dequant4x4() {
    for (int qp = 0; qp < 52; ++qp) {
      At& a = at[qp];
      for (int i = 0; i < 16; ++i) a.factor[i] = static_cast<int16_t>(kNormAdjust4x4[qp % 6][Class4x4(i)] << (qp / 6));
      // Class 1 has the largest normAdjust.
      const int32_t narrow = kNarrowDequant / (kNormAdjust4x4[qp % 6][1] << (qp / 6));
      const int32_t level = narrow < 126 ? narrow : 126;
      const int32_t fit = 32767 / (kNormAdjust4x4[qp % 6][1] << (qp / 6));
      for (int k = 0; k < 16; ++k) {
        a.narrowLevel[k] = static_cast<int8_t>(level);
        a.narrowSpan[k] = static_cast<uint8_t>(2 * level);
      }
      for (int k = 0; k < 8; ++k) {
        a.fitLevel[k] = static_cast<int16_t>(fit);
        a.fitSpan[k] = static_cast<int16_t>(2 * fit);
      }
    }
  }
};

// Made when the program starts, so that the reconstruction reads it
// without a guard.
const Dequant4x4 kDequant4x4;

// Inline, so that each kernel pays only the initialisation check.
inline const Tables4x4& Tables() {
  static const Tables4x4 tables;
  return tables;
}

#if !defined(__SSE2__)
// The zig-zag nonzero mask of a raster block.
uint16_t ZigzagMask4x4(const int16_t coef[16]) {
  uint16_t mask = 0;
  for (int i = 0; i < 16; ++i) mask = static_cast<uint16_t>(mask | (coef[i] ? kZigzagBit4x4[i] : 0));
  return mask;
}
#endif

// The highest scan position of a zig-zag nonzero mask, -1 for no bit.
inline int32_t LastOfMask(uint32_t mask) { return 30 - __builtin_clz((mask << 1) | 1); }

// The forward core transform of four 4-sample lines held two to a vector,
// lo = [l0 | l1] and hi = [l2 | l3], lane by lane: out02 = [f0 | f2] and
// out13 = [f1 | f3] with f0 = l0 + l1 + l2 + l3, f1 = 2 (l0 - l3) + (l1 - l2),
// f2 = (l0 + l3) - (l1 + l2), f3 = (l0 - l3) - 2 (l1 - l2).
inline Lanes16 SwapHalves(Lanes16 v) { return __builtin_shufflevector(v, v, 4, 5, 6, 7, 0, 1, 2, 3); }
inline void ForwardLines4(Lanes16 lo, Lanes16 hi, Lanes16* out02, Lanes16* out13) {
  const Lanes16 y = SwapHalves(hi);         // [l3 | l2]
  const Lanes16 a = lo + y, b = lo - y;     // [s03 | s12], [d03 | d12]
  const Lanes16 as = SwapHalves(a), bs = SwapHalves(b);
  *out02 = __builtin_shufflevector(a + as, a - as, 0, 1, 2, 3, 8, 9, 10, 11);
  *out13 = __builtin_shufflevector(b + b + bs, bs - b - b, 0, 1, 2, 3, 12, 13, 14, 15);
}

// The 4x4 block of lines [l0 | l2], [l1 | l3] (lane k: sample k) as its
// columns [c0 | c1], [c2 | c3] (lane k: line k).
inline void Transpose4x4(Lanes16 l02, Lanes16 l13, Lanes16* c01, Lanes16* c23) {
  const Lanes16 lo = __builtin_shufflevector(l02, l13, 0, 8, 1, 9, 2, 10, 3, 11);
  const Lanes16 hi = __builtin_shufflevector(l02, l13, 4, 12, 5, 13, 6, 14, 7, 15);
  *c01 = __builtin_shufflevector(lo, hi, 0, 1, 8, 9, 2, 3, 10, 11);
  *c23 = __builtin_shufflevector(lo, hi, 4, 5, 12, 13, 6, 7, 14, 15);
}

// The 4x4 rounding offsets split into their high and low 16 bits, by
// qp / 6, offset class and raster position, so that the quantisation runs
// in 16-bit lanes.
// The largest offset of each set is kept too.
struct SplitOffsets4x4 {
  uint16_t hi[9][2][16];
  uint16_t lo[9][2][16];
  int32_t largest[9][2];
  SplitOffsets4x4() {
    const QuantOffsets& offsets = QuantOffsetTables();
    for (int q = 0; q < 9; ++q)
      for (int c = 0; c < 2; ++c) {
        largest[q][c] = 0;
        for (int i = 0; i < 16; ++i) {
          const uint32_t o = static_cast<uint32_t>(offsets.o4x4[q][c][i]);
          hi[q][c][i] = static_cast<uint16_t>(o >> 16);
          lo[q][c][i] = static_cast<uint16_t>(o & 0xffff);
          if (offsets.o4x4[q][c][i] > largest[q][c]) largest[q][c] = offsets.o4x4[q][c][i];
        }
      }
  }
};

typedef uint16_t ULanes16 __attribute__((vector_size(16)));

// The bounds of Quant4x4::zeroAt in the layout of ForwardPairColumns
// (lane 8 j + i + 4 b: raster position 4 i + j of block b), with their
// doubles.
struct ColumnBounds {
  alignas(16) int16_t zeroAt[32];
  alignas(16) uint16_t span[32];
};

// What the quantisation of 4x4 blocks at one qp and offset class needs.
struct alignas(256) Quant4x4 {
  const int16_t* mf;
  const uint16_t* offHi;
  const uint16_t* offLo;
  // By raster position: the largest magnitude that quantises to 0 there,
  // (2^(15 + q6) - offset - 1) / mf.
  const int16_t* zeroAt;
  // The same bounds by column.
  const ColumnBounds* columns;
  int32_t q6;
  // A block whose residual sums to at most sadBelow in magnitude has only
  // levels 0 (see ResidualQuantisesToZero).
  int32_t sadBelow;
  // sadBelow, sadNear, sadBelow, sadNear, for one compare of a pair's sums
  // (see ForwardQuant4Quad): a block whose sum is within sadNear has no
  // level in the even rows of its column pass, and none in the odd rows when
  // their bound on the same sums is within oddBelow.
  alignas(16) int32_t sadLimits[4];
  // oddBelow in every lane.
  alignas(16) int32_t oddBelow[4];
  // ChromaDcZeroBelow at the same qp and class.
  int32_t dcBelow;
  // The factors of the quantisation in 16-bit lanes (see QuantiseLevels4),
  // by raster position: mf, the offset's high 16 bits plus 1, and the
  // largest low product without a carry from the offset's low 16 bits
  // (2^16 - 1 - those bits); at qp / 6 = 0 of twice mf and twice the
  // offset. Their shift is qp / 6 - 1, 0 at qp / 6 = 0.
  alignas(16) uint16_t levelMf[16];
  alignas(16) uint16_t highPlusOne[16];
  alignas(16) uint16_t noCarryBelow[16];
  int32_t levelShift;
  Quant4x4() = default;
  Quant4x4(int32_t qp, int32_t cls) {
    static const SplitOffsets4x4 split;
    const Tables4x4& tables = Tables();
    mf = tables.mf[qp % 6];
    offHi = split.hi[qp / 6][cls];
    offLo = split.lo[qp / 6][cls];
    q6 = qp / 6;
    const int32_t* offsets = QuantOffsetTables().o4x4[q6][cls];
    const int32_t doubled = q6 == 0 ? 1 : 0;
    for (int32_t i = 0; i < 16; ++i) {
      const uint32_t o = static_cast<uint32_t>(offsets[i]) << doubled;
      levelMf[i] = static_cast<uint16_t>(static_cast<uint32_t>(kQuantMf4x4[qp % 6][Class4x4(i)]) << doubled);
      highPlusOne[i] = static_cast<uint16_t>((o >> 16) + 1);
      noCarryBelow[i] = static_cast<uint16_t>(0xFFFFu - (o & 0xFFFFu));
    }
    levelShift = q6 == 0 ? 0 : q6 - 1;
    zeroAt = nullptr;
    columns = nullptr;
    // Coefficient (i, j) is a sum of the residual samples weighted by at
    // most 1 (even i, j: class 0), 4 (both odd: class 1) or 2 (class 2).
    const uint16_t* m = kQuantMf4x4[qp % 6];
    int32_t weightedMf = m[0] > 4 * m[1] ? m[0] : 4 * m[1];
    weightedMf = weightedMf > 2 * m[2] ? weightedMf : 2 * m[2];
    sadBelow = (((int32_t(1) << (15 + q6)) - split.largest[q6][cls]) - 1) / weightedMf;
    dcBelow = ChromaDcZeroBelow(qp, cls);
  }
};

// The set-up of every qp and offset class, made once.
struct Quant4x4Set {
  Quant4x4 at[52][2];
  alignas(16) int16_t zeroAt[52][2][16];
  ColumnBounds columns[52][2];
  Quant4x4Set() {
    const QuantOffsets& offsets = QuantOffsetTables();
    for (int32_t qp = 0; qp < 52; ++qp)
      for (int32_t c = 0; c < 2; ++c) {
        at[qp][c] = Quant4x4(qp, c);
        for (int32_t i = 0; i < 16; ++i)
          zeroAt[qp][c][i] = static_cast<int16_t>(
              ((int32_t(1) << (15 + qp / 6)) - offsets.o4x4[qp / 6][c][i] - 1) / kQuantMf4x4[qp % 6][Class4x4(i)]);
        at[qp][c].zeroAt = zeroAt[qp][c];
        ColumnBounds& b = columns[qp][c];
        for (int32_t k = 0; k < 32; ++k) {
          b.zeroAt[k] = zeroAt[qp][c][4 * (k % 4) + k / 8];
          b.span[k] = static_cast<uint16_t>(2 * b.zeroAt[k]);
        }
        at[qp][c].columns = &columns[qp][c];
        // Coefficient (i, j) is a sum of row i of the column pass weighted by
        // at most 1 (even j) or 2 (odd j): the bound of each row's sum of
        // magnitudes.
        int32_t rowBound[4];
        for (int32_t i = 0; i < 4; ++i) {
          rowBound[i] = 32767;
          for (int32_t j = 0; j < 4; ++j) {
            const int32_t z = zeroAt[qp][c][4 * i + j] / (j % 2 ? 2 : 1);
            rowBound[i] = z < rowBound[i] ? z : rowBound[i];
          }
        }
        // Rows 0 and 2 of the column pass sum to at most the block's sum of
        // absolute residuals.
        const int32_t sadNear = rowBound[0] < rowBound[2] ? rowBound[0] : rowBound[2];
        for (int32_t k = 0; k < 4; ++k) at[qp][c].sadLimits[k] = k % 2 ? sadNear : at[qp][c].sadBelow;
        for (int32_t k = 0; k < 4; ++k) at[qp][c].oddBelow[k] = rowBound[1] < rowBound[3] ? rowBound[1] : rowBound[3];
      }
  }
};

// Made when the program starts, from tables built on first use, so that
// the quantisers read it without a guard.
const Quant4x4Set kQuant4x4Set;
// 256 bytes on 64-bit targets: QuantFor's offset is a shift of qp and the
// class.
static_assert(sizeof(void*) != 8 || sizeof(Quant4x4) == 256, "Quant4x4 is 256 bytes on 64-bit targets");

// The set-up for qp (0..51) and offset class offClass (1: intra, else
// inter).
inline const Quant4x4& QuantFor(int32_t qp, int32_t offClass) { return kQuant4x4Set.at[qp][offClass == 1 ? 1 : 0]; }

// Quantises the raster coefficients d of one block into coef (with the DC
// taken out to *dcOut when dcOut is set), its zig-zag nonzero mask into
// *mask, and returns the last scan index.
// Always inlined, so that the blocks of a quad share the set-up and make no
// calls.
// The level is (|d| mf + offset) >> (15 + q6), with |d| mf < 2^28 and
// offset < 2^23.
#if defined(__SSE2__)
// The levels of a block from the signs (0 / -1) and magnitudes of its
// raster coefficients 0..7 (sign0, a0) and 8..15 (sign1, a1), in 16-bit
// lanes. With the product a mf = H 2^16 + L (a below 2^14, so H below
// 2^13) and the offset o = oh 2^16 + ol, a mf + o is (H + oh + c) 2^16 plus
// less than 2^16, c the carry of L + ol, so the level (a mf + o) >> (15 +
// q6) is (H + oh + c) >> (q6 - 1); at q6 = 0 it is the same with mf and o
// doubled (2 o < 2^16) and no shift. The carry is there when L exceeds
// 2^16 - 1 - ol. The zig-zag bits of the nonzero levels are gathered by
// lane (distinct bits: their sum is their union).
__attribute__((always_inline)) inline int32_t QuantiseLevels4(__m128i sign0, __m128i sign1, __m128i a0, __m128i a1,
                                                              const Quant4x4& quant, int16_t coef[16],
                                                              uint16_t* mask) {
  const __m128i* mf = reinterpret_cast<const __m128i*>(quant.levelMf);
  const __m128i* highPlusOne = reinterpret_cast<const __m128i*>(quant.highPlusOne);
  const __m128i* noCarryBelow = reinterpret_cast<const __m128i*>(quant.noCarryBelow);
  const __m128i shift = _mm_cvtsi32_si128(quant.levelShift), zero = _mm_setzero_si128();
  __m128i bits = zero;
#pragma GCC unroll 2
  for (int h = 0; h < 2; ++h) {
    const __m128i sign = h ? sign1 : sign0;
    const __m128i a = h ? a1 : a0;
    const __m128i m = _mm_load_si128(mf + h);
    const __m128i high = _mm_mulhi_epu16(a, m), low = _mm_mullo_epi16(a, m);
    // All ones without a carry, so that high + (oh + 1) + noCarry is high + oh + c.
    const __m128i noCarry = _mm_cmpeq_epi16(_mm_subs_epu16(low, _mm_load_si128(noCarryBelow + h)), zero);
    const __m128i levels =
        _mm_srl_epi16(_mm_add_epi16(_mm_add_epi16(high, _mm_load_si128(highPlusOne + h)), noCarry), shift);
    const __m128i q = _mm_sub_epi16(_mm_xor_si128(levels, sign), sign);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(coef + 8 * h), q);
    const __m128i isZero = _mm_cmpeq_epi16(levels, zero);
    const __m128i bit = _mm_load_si128(reinterpret_cast<const __m128i*>(kZigzagBit4x4 + 8 * h));
    bits = _mm_add_epi16(bits, _mm_andnot_si128(isZero, bit));
  }
  bits = _mm_add_epi16(bits, _mm_shuffle_epi32(bits, 0x4E));
  bits = _mm_add_epi16(bits, _mm_shuffle_epi32(bits, 0xB1));
  bits = _mm_add_epi16(bits, _mm_shufflelo_epi16(bits, 0xB1));
  const uint32_t m = static_cast<uint32_t>(_mm_extract_epi16(bits, 0));
  *mask = static_cast<uint16_t>(m);
  return LastOfMask(m);
}

// The levels of a block of raster coefficients 0..7 in d0, 8..15 in d1.
__attribute__((always_inline)) inline int32_t QuantiseLevels4(__m128i d0, __m128i d1,
                                                              const Quant4x4& quant, int16_t coef[16],
                                                              uint16_t* mask) {
  const __m128i sign0 = _mm_srai_epi16(d0, 15), sign1 = _mm_srai_epi16(d1, 15);
  return QuantiseLevels4(sign0, sign1, _mm_sub_epi16(_mm_xor_si128(d0, sign0), sign0),
                         _mm_sub_epi16(_mm_xor_si128(d1, sign1), sign1), quant, coef, mask);
}

// The SSE2 form takes the coefficients in registers: raster 0..7 in d0,
// 8..15 in d1.
__attribute__((always_inline)) inline int32_t QuantiseBlock4(__m128i d0, __m128i d1, const Quant4x4& quant,
                                                             int16_t coef[16], uint16_t* mask, int16_t* dcOut) {
  if (dcOut) {
    *dcOut = static_cast<int16_t>(_mm_cvtsi128_si32(d0));
    d0 = _mm_insert_epi16(d0, 0, 0);
  }
  // Most blocks of a coded picture have no level: no magnitude exceeds its
  // position's bound, and they need no quantisation.
  const __m128i sign0 = _mm_srai_epi16(d0, 15), sign1 = _mm_srai_epi16(d1, 15);
  const __m128i a0 = _mm_sub_epi16(_mm_xor_si128(d0, sign0), sign0);
  const __m128i a1 = _mm_sub_epi16(_mm_xor_si128(d1, sign1), sign1);
  const __m128i over =
      _mm_or_si128(_mm_cmpgt_epi16(a0, _mm_load_si128(reinterpret_cast<const __m128i*>(quant.zeroAt))),
                   _mm_cmpgt_epi16(a1, _mm_load_si128(reinterpret_cast<const __m128i*>(quant.zeroAt + 8))));
  if (!_mm_movemask_epi8(over)) {
    memset(coef, 0, 16 * sizeof(int16_t));
    *mask = 0;
    return -1;
  }
  return QuantiseLevels4(sign0, sign1, a0, a1, quant, coef, mask);
}
#else
__attribute__((always_inline)) inline int32_t QuantiseBlock4(int16_t d[16], const Quant4x4& quant, int16_t coef[16],
                                                             uint16_t* mask, int16_t* dcOut) {
  if (dcOut) {
    *dcOut = d[0];
    d[0] = 0;
  }
  // Most blocks of a coded picture have no level: no magnitude exceeds its
  // position's bound, and they need no quantisation.
  Lanes16 d0, d1, z0, z1;
  memcpy(&d0, d, 16);
  memcpy(&d1, d + 8, 16);
  memcpy(&z0, quant.zeroAt, 16);
  memcpy(&z1, quant.zeroAt + 8, 16);
  const Lanes16 over = (Abs16(d0) > z0) | (Abs16(d1) > z1);
  if (!(over[0] | over[1] | over[2] | over[3] | over[4] | over[5] | over[6] | over[7])) {
    memset(coef, 0, 16 * sizeof(int16_t));
    *mask = 0;
    return -1;
  }
  // With p = |d| mf = ph 2^16 + pl and the offset split the same way, the
  // sum is t 2^16 + s where s = (pl + ol) mod 2^16 and t = ph + oh + carry
  // < 2^13, so the level is (2 t + s / 2^15) >> q6: all in 16-bit lanes,
  // in a loop the compiler vectorises.
  const int16_t* mf = quant.mf;
  const uint16_t* offHi = quant.offHi;
  const uint16_t* offLo = quant.offLo;
  const int32_t q6 = quant.q6;
  uint16_t sums[16];
  for (int i = 0; i < 16; ++i) {
    const uint16_t sign = static_cast<uint16_t>(-(d[i] < 0));
    const uint16_t a = static_cast<uint16_t>((static_cast<uint16_t>(d[i]) ^ sign) - sign);
    const uint16_t m = static_cast<uint16_t>(mf[i]);
    const uint16_t pl = static_cast<uint16_t>(a * m);
    const uint16_t ph = static_cast<uint16_t>((static_cast<uint32_t>(a) * m) >> 16);
    const uint16_t low = static_cast<uint16_t>(pl + offLo[i]);
    const uint16_t t = static_cast<uint16_t>(ph + offHi[i] + (low < pl ? 1 : 0));
    sums[i] = static_cast<uint16_t>((t << 1) | (low >> 15));
  }
  // The shift by q6 and the sign on whole vectors (the loop form widens a
  // shift by a variable to 32 bits).
  int16_t levels[16];
  for (int h = 0; h < 2; ++h) {
    ULanes16 u, dv;
    memcpy(&u, sums + 8 * h, 16);
    memcpy(&dv, d + 8 * h, 16);
    const ULanes16 sign = (ULanes16)((Lanes16)dv >> 15);
    const ULanes16 q = ((u >> q6) ^ sign) - sign;
    memcpy(levels + 8 * h, &q, 16);
  }
  memcpy(coef, levels, sizeof(levels));
  *mask = ZigzagMask4x4(levels);
  return LastOfMask(*mask);
}
#endif

// One block from its residual rows 0, 1 (r01) and 2, 3 (r23).
__attribute__((always_inline)) inline int32_t ForwardQuant4Rows(Lanes16 r01, Lanes16 r23, const Quant4x4& quant,
                                                                int16_t coef[16], uint16_t* mask, int16_t* dcOut) {
  // From 8-bit samples every stage stays below 2^14 in magnitude, so the
  // coefficients are 16-bit lanes. The columns are transformed first (the
  // order of the two exact integer passes does not change the result).
  Lanes16 v02, v13, c01, c23, h02, h13, y01, y23;
  ForwardLines4(r01, r23, &v02, &v13);
  Transpose4x4(v02, v13, &c01, &c23);
  ForwardLines4(c01, c23, &h02, &h13);
  Transpose4x4(h02, h13, &y01, &y23);
#if defined(__SSE2__)
  return QuantiseBlock4((__m128i)y01, (__m128i)y23, quant, coef, mask, dcOut);
#else
  int16_t d[16];
  memcpy(d, &y01, 16);
  memcpy(d + 8, &y23, 16);
  return QuantiseBlock4(d, quant, coef, mask, dcOut);
#endif
}

#if !defined(__SSE2__)
// One block.
__attribute__((always_inline)) inline int32_t ForwardQuant4Block(const uint8_t* src, int32_t ss, const uint8_t* pred,
                                                                 int32_t ps, const Quant4x4& quant, int16_t coef[16],
                                                                 uint16_t* mask, int16_t* dcOut) {
  const Lanes16 r01 = Widen4x2(src, src + ss) - Widen4x2(pred, pred + ps);
  const Lanes16 r23 = Widen4x2(src + 2 * ss, src + 3 * ss) - Widen4x2(pred + 2 * ps, pred + 3 * ps);
  return ForwardQuant4Rows(r01, r23, quant, coef, mask, dcOut);
}
#endif

// The forward core transform across four lines, lane by lane (see
// ForwardLines4).
inline void ForwardAcross4(Lanes16 l0, Lanes16 l1, Lanes16 l2, Lanes16 l3, Lanes16* f0, Lanes16* f1, Lanes16* f2,
                           Lanes16* f3) {
  const Lanes16 s03 = l0 + l3, d03 = l0 - l3, s12 = l1 + l2, d12 = l1 - l2;
  *f0 = s03 + s12;
  *f1 = d03 + d03 + d12;
  *f2 = s03 - s12;
  *f3 = d03 - d12 - d12;
}

// Rows r0..r3 of two blocks side by side (lanes 0..3 the left block, 4..7
// the right one) as [x0 | y0] .. [x3 | y3], where x_j is column j of the
// left block and y_j of the right one (lane k: row k).
inline void TransposePair(Lanes16 r0, Lanes16 r1, Lanes16 r2, Lanes16 r3, Lanes16* c0, Lanes16* c1, Lanes16* c2,
                          Lanes16* c3) {
  const Lanes16 a = __builtin_shufflevector(r0, r1, 0, 8, 1, 9, 2, 10, 3, 11);
  const Lanes16 b = __builtin_shufflevector(r0, r1, 4, 12, 5, 13, 6, 14, 7, 15);
  const Lanes16 c = __builtin_shufflevector(r2, r3, 0, 8, 1, 9, 2, 10, 3, 11);
  const Lanes16 d = __builtin_shufflevector(r2, r3, 4, 12, 5, 13, 6, 14, 7, 15);
  // a: left columns 0, 1 of rows 0, 1 interleaved; c the same of rows 2, 3.
  const Lanes16 l01 = __builtin_shufflevector(a, c, 0, 1, 8, 9, 2, 3, 10, 11);    // left columns 0 | 1
  const Lanes16 l23 = __builtin_shufflevector(a, c, 4, 5, 12, 13, 6, 7, 14, 15);  // left columns 2 | 3
  const Lanes16 r01 = __builtin_shufflevector(b, d, 0, 1, 8, 9, 2, 3, 10, 11);
  const Lanes16 r23 = __builtin_shufflevector(b, d, 4, 5, 12, 13, 6, 7, 14, 15);
  *c0 = __builtin_shufflevector(l01, r01, 0, 1, 2, 3, 8, 9, 10, 11);
  *c1 = __builtin_shufflevector(l01, r01, 4, 5, 6, 7, 12, 13, 14, 15);
  *c2 = __builtin_shufflevector(l23, r23, 0, 1, 2, 3, 8, 9, 10, 11);
  *c3 = __builtin_shufflevector(l23, r23, 4, 5, 6, 7, 12, 13, 14, 15);
}

#if !defined(__SSE2__)
// Sums of lanes 0..3 into lane 0 and of lanes 4..7 into lane 4.
inline Lanes16 SumQuads(Lanes16 v) {
  v += __builtin_shufflevector(v, v, 2, 3, 0, 1, 6, 7, 4, 5);
  return v + __builtin_shufflevector(v, v, 1, 0, 3, 2, 5, 4, 7, 6);
}

// Residual rows r0..r3 of two horizontally adjacent blocks (lanes 0..3 the
// left block): true when every level of both blocks is 0, judged from the
// sums of absolute residuals (no coefficient exceeds its weight times that
// sum); then the blocks' DC coefficients (the residual sums) go to dc[0],
// dc[1] when dc is set.
__attribute__((always_inline)) inline bool ResidualQuantisesToZero(Lanes16 r0, Lanes16 r1, Lanes16 r2, Lanes16 r3,
                                                                   int32_t sadBelow, int16_t* dc) {
  // At most 16 x 255 in magnitude: 16-bit lanes.
  const Lanes16 sad = SumQuads(Abs16(r0) + Abs16(r1) + Abs16(r2) + Abs16(r3));
  if (sad[0] > sadBelow || sad[4] > sadBelow) return false;
  if (dc) {
    const Lanes16 sum = SumQuads(r0 + r1 + r2 + r3);
    dc[0] = sum[0];
    dc[1] = sum[4];
  }
  return true;
}
#endif

// Two horizontally adjacent blocks from their residual rows r0..r3 (lanes
// 0..3 the left block), their coefficients by column: h[j] holds
// coefficient (i, j) of the left block in lane i and of the right one in
// lane 4 + i. Each vector holds a line of both blocks, so both passes are
// lane-wise sums and the blocks share the transpose. Every stage stays
// within 16 bits as in ForwardQuant4Rows.
__attribute__((always_inline)) inline void ForwardPairColumns(Lanes16 r0, Lanes16 r1, Lanes16 r2, Lanes16 r3,
                                                              Lanes16 h[4]) {
  Lanes16 v0, v1, v2, v3, c0, c1, c2, c3;
  ForwardAcross4(r0, r1, r2, r3, &v0, &v1, &v2, &v3);        // v_i: vertical frequency i of each column
  TransposePair(v0, v1, v2, v3, &c0, &c1, &c2, &c3);         // c_j: column j, lane i + 4 b
  ForwardAcross4(c0, c1, c2, c3, &h[0], &h[1], &h[2], &h[3]);  // h_j: coefficient (i, j), lane i + 4 b
}

// The coefficients of ForwardPairColumns in raster order: rows i of h[0..3]
// gathered per block into out[0], out[1] (the left block's halves) and
// out[2], out[3] (the right block's).
__attribute__((always_inline)) inline void RasterPair(const Lanes16 h[4], Lanes16 out[4]) {
  const Lanes16 a = __builtin_shufflevector(h[0], h[1], 0, 8, 1, 9, 2, 10, 3, 11);
  const Lanes16 b = __builtin_shufflevector(h[0], h[1], 4, 12, 5, 13, 6, 14, 7, 15);
  const Lanes16 c = __builtin_shufflevector(h[2], h[3], 0, 8, 1, 9, 2, 10, 3, 11);
  const Lanes16 d = __builtin_shufflevector(h[2], h[3], 4, 12, 5, 13, 6, 14, 7, 15);
  out[0] = __builtin_shufflevector(a, c, 0, 1, 8, 9, 2, 3, 10, 11);
  out[1] = __builtin_shufflevector(a, c, 4, 5, 12, 13, 6, 7, 14, 15);
  out[2] = __builtin_shufflevector(b, d, 0, 1, 8, 9, 2, 3, 10, 11);
  out[3] = __builtin_shufflevector(b, d, 4, 5, 12, 13, 6, 7, 14, 15);
}

#if defined(__SSE2__)
// The coefficients of a pair by column (ForwardPairColumns) whose
// magnitudes exceed their bounds: byte lanes of the movemask, bits 0..7
// the left block's, 8..15 the right one's. A magnitude |c| exceeds z when
// c + z, as unsigned, exceeds 2 z.
inline uint32_t PairOverBounds(const Lanes16 columns[4], const ColumnBounds& bounds) {
  __m128i over = _mm_setzero_si128();
#pragma GCC unroll 4
  for (int j = 0; j < 4; ++j) {
    const __m128i z = _mm_load_si128(reinterpret_cast<const __m128i*>(bounds.zeroAt + 8 * j));
    const __m128i span = _mm_load_si128(reinterpret_cast<const __m128i*>(bounds.span + 8 * j));
    over = _mm_or_si128(over, _mm_subs_epu16(_mm_add_epi16((__m128i)columns[j], z), span));
  }
  return static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi16(over, _mm_setzero_si128()))) ^ 0xFFFFu;
}

// A pair of 4x4 blocks without levels: zero coefficients, last 0xFF (-1:
// no level) and mask 0.
__attribute__((always_inline)) inline void PairWithoutLevels(int16_t out[32], uint8_t last[2], uint16_t masks[2]) {
  memset(out, 0, 32 * sizeof(int16_t));
  last[0] = last[1] = 0xFF;
  masks[0] = masks[1] = 0;
}

// The DCs of a pair of 4x4 blocks from the byte sums of their source rows
// (s03, s12) and prediction rows (p03, p12).
__attribute__((always_inline)) inline void PairDcsFromSums(__m128i s03, __m128i s12, __m128i p03, __m128i p12,
                                                           int16_t dc[2]) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i sums = _mm_sub_epi64(_mm_add_epi64(_mm_sad_epu8(s03, zero), _mm_sad_epu8(s12, zero)),
                                     _mm_add_epi64(_mm_sad_epu8(p03, zero), _mm_sad_epu8(p12, zero)));
  dc[0] = static_cast<int16_t>(_mm_cvtsi128_si32(sums));
  dc[1] = static_cast<int16_t>(_mm_cvtsi128_si32(_mm_unpackhi_epi64(sums, sums)));
}

// The levels of a pair of 4x4 blocks from their transformed columns, with
// the DCs taken out first when dc is given (their lanes left 0, then tested
// and quantised as any coefficient): both blocks are tested at once in the
// column layout and only a block with a level is put in raster order and
// quantised; one without gets zero coefficients, last 0xFF (-1: no level)
// and mask 0.
__attribute__((always_inline)) inline void QuantisePairColumns(Lanes16 columns[4], const Quant4x4& quant,
                                                               int16_t out[32], uint8_t last[2], uint16_t masks[2],
                                                               int16_t* dc) {
  if (dc) {
    dc[0] = columns[0][0];
    dc[1] = columns[0][4];
    columns[0] = (Lanes16)_mm_and_si128((__m128i)columns[0], _mm_setr_epi16(0, -1, -1, -1, 0, -1, -1, -1));
  }
  const uint32_t over = PairOverBounds(columns, *quant.columns);
  if (!over) {
    PairWithoutLevels(out, last, masks);
    return;
  }
  Lanes16 y[4];
  RasterPair(columns, y);
#pragma GCC unroll 2
  for (int b = 0; b < 2; ++b) {
    if (!(over >> 8 * b & 0xFF)) {
      memset(out + 16 * b, 0, 16 * sizeof(int16_t));
      last[b] = 0xFF;
      masks[b] = 0;
      continue;
    }
    last[b] = static_cast<uint8_t>(QuantiseLevels4((__m128i)y[2 * b], (__m128i)y[2 * b + 1], quant, out + 16 * b,
                                                   masks + b));
  }
}

// A pair of 4x4 blocks' sums of absolute residuals (sad: the low 32 bits of
// each 64-bit half) against sadBelow (mask bytes 0..3, 8..11) and sadNear
// (bytes 4..7, 12..15) of sadLimits by one compare.
inline uint32_t PairSadsOver(__m128i sad, __m128i sadLimits) {
  return static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpgt_epi32(_mm_shuffle_epi32(sad, 0xA0), sadLimits)));
}

// For a pair within sadNear: whether rows 1 and 3 of the column pass
// (weights 2, 1, 1, 2 and 1, 2, 2, 1 of the residual rows), which sum to at
// most sad + max(sad03, sad12) in magnitude (sad03, sad12: the sums of rows
// 0, 3 and 1, 2), are within oddBelow in both blocks, so that neither has a
// level.
inline bool PairOddRowsWithin(__m128i sad, __m128i sad03, __m128i sad12, __m128i oddBelow) {
  return !_mm_movemask_epi8(_mm_cmpgt_epi32(_mm_add_epi32(sad, _mm_max_epi16(sad03, sad12)), oddBelow));
}

// The four 4-sample rows of the block at p (stride s) in one register.
inline __m128i Rows4x4(const uint8_t* p, ptrdiff_t s) {
  int32_t r0, r1, r2, r3;
  memcpy(&r0, p, 4);
  memcpy(&r1, p + s, 4);
  memcpy(&r2, p + 2 * s, 4);
  memcpy(&r3, p + 3 * s, 4);
  return _mm_setr_epi32(r0, r1, r2, r3);
}
#endif

int32_t ForwardQuant4(const uint8_t* src, int32_t ss, const uint8_t* pred, int32_t ps, int32_t qp, int32_t offClass,
                      int16_t coef[16], uint16_t* mask, int16_t* dcOut) {
#if defined(__SSE2__)
  // The set-up's address formed once and kept (not formed again at each use).
  const Quant4x4* set = &QuantFor(qp, offClass);
  asm("" : "+r"(set));
  const Quant4x4& quant = *set;
  // A block whose sum of absolute residuals is within sadBelow has no level
  // (see ResidualQuantisesToZero): the byte SAD of its rows shows it before
  // the transform, and their byte sums give its DC.
  // A prediction of contiguous rows (the intra 4x4 analysis's) is one load.
  const __m128i s = Rows4x4(src, ss);
  const __m128i p = ps == 4 ? _mm_loadu_si128(reinterpret_cast<const __m128i*>(pred)) : Rows4x4(pred, ps);
  const __m128i sad = _mm_sad_epu8(s, p);
  if (_mm_cvtsi128_si32(_mm_add_epi32(sad, _mm_unpackhi_epi64(sad, sad))) <= quant.sadBelow) {
    if (dcOut) {
      const __m128i zero = _mm_setzero_si128();
      const __m128i sums = _mm_sub_epi32(_mm_sad_epu8(s, zero), _mm_sad_epu8(p, zero));
      *dcOut = static_cast<int16_t>(_mm_cvtsi128_si32(_mm_add_epi32(sums, _mm_unpackhi_epi64(sums, sums))));
    }
    memset(coef, 0, 16 * sizeof(int16_t));
    *mask = 0;
    return -1;
  }
  // The residual rows from the same registers.
  const __m128i zero = _mm_setzero_si128();
  const __m128i r01 = _mm_sub_epi16(_mm_unpacklo_epi8(s, zero), _mm_unpacklo_epi8(p, zero));
  const __m128i r23 = _mm_sub_epi16(_mm_unpackhi_epi8(s, zero), _mm_unpackhi_epi8(p, zero));
  return ForwardQuant4Rows((Lanes16)r01, (Lanes16)r23, quant, coef, mask, dcOut);
#else
  const Quant4x4& quant = QuantFor(qp, offClass);
  return ForwardQuant4Block(src, ss, pred, ps, quant, coef, mask, dcOut);
#endif
}

#if defined(__SSE2__)
// Eight bytes at p in the low half of a register.
inline __m128i LoadLow8(const uint8_t* p) { return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)); }

// Four rows of four 32-bit lanes, transposed.
inline void Transpose4(__m128i& a, __m128i& b, __m128i& c, __m128i& d) {
  const __m128i t0 = _mm_unpacklo_epi32(a, b), t1 = _mm_unpacklo_epi32(c, d);
  const __m128i t2 = _mm_unpackhi_epi32(a, b), t3 = _mm_unpackhi_epi32(c, d);
  a = _mm_unpacklo_epi64(t0, t1);
  b = _mm_unpackhi_epi64(t0, t1);
  c = _mm_unpacklo_epi64(t2, t3);
  d = _mm_unpackhi_epi64(t2, t3);
}

// The luma DC Hadamard pass across four rows of 32-bit lanes, lane by
// lane, with the plain kernel's order of outputs.
inline void HadamardRows(__m128i& r0, __m128i& r1, __m128i& r2, __m128i& r3) {
  const __m128i a = _mm_add_epi32(r0, r1), b = _mm_sub_epi32(r0, r1);
  const __m128i e = _mm_add_epi32(r2, r3), d = _mm_sub_epi32(r2, r3);
  r0 = _mm_add_epi32(a, e);
  r1 = _mm_sub_epi32(a, e);
  r2 = _mm_sub_epi32(b, d);
  r3 = _mm_add_epi32(b, d);
}

// The transform is linear, so each level is multiplied by normAdjust
// first (a 16-bit multiply-add, exact); every stage then stays within
// 16 x 2^15 x 18 < 2^24 in magnitude. (f x 16 normAdjust << qp / 6 + 32)
// >> 6 is then f normAdjust << (qp / 6 - 2), or from qp / 6 below 2 the
// rounded shift down by 2 - qp / 6, all in 32-bit lanes (2^24 << 6 < 2^31),
// and the packs saturate as Sat16 does. The passes leave the transposed
// block, which the 16-bit interleaves turn back.
void LumaDcDequant(int16_t dc[16], int32_t qp) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i factor = _mm_set1_epi32(kNormAdjust4x4[qp % 6][0]);
  const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(dc));
  const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(dc + 8));
  __m128i r0 = _mm_madd_epi16(_mm_unpacklo_epi16(a, zero), factor);
  __m128i r1 = _mm_madd_epi16(_mm_unpackhi_epi16(a, zero), factor);
  __m128i r2 = _mm_madd_epi16(_mm_unpacklo_epi16(b, zero), factor);
  __m128i r3 = _mm_madd_epi16(_mm_unpackhi_epi16(b, zero), factor);
  HadamardRows(r0, r1, r2, r3);
  Transpose4(r0, r1, r2, r3);
  HadamardRows(r0, r1, r2, r3);
  const int32_t q6 = qp / 6;
  if (q6 >= 2) {
    const __m128i shift = _mm_cvtsi32_si128(q6 - 2);
    r0 = _mm_sll_epi32(r0, shift);
    r1 = _mm_sll_epi32(r1, shift);
    r2 = _mm_sll_epi32(r2, shift);
    r3 = _mm_sll_epi32(r3, shift);
  } else {
    const __m128i shift = _mm_cvtsi32_si128(2 - q6), round = _mm_set1_epi32(1 << (1 - q6));
    r0 = _mm_sra_epi32(_mm_add_epi32(r0, round), shift);
    r1 = _mm_sra_epi32(_mm_add_epi32(r1, round), shift);
    r2 = _mm_sra_epi32(_mm_add_epi32(r2, round), shift);
    r3 = _mm_sra_epi32(_mm_add_epi32(r3, round), shift);
  }
  const __m128i p01 = _mm_packs_epi32(r0, r1), p23 = _mm_packs_epi32(r2, r3);
  const __m128i t0 = _mm_unpacklo_epi16(p01, p23), t1 = _mm_unpackhi_epi16(p01, p23);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(dc), _mm_unpacklo_epi16(t0, t1));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(dc + 8), _mm_unpackhi_epi16(t0, t1));
}

// One pass of Inverse4x4, lane by lane: c0 .. c3 are the pass's inputs
// 0 .. 3 and become its outputs.
inline void InversePass(__m128i& c0, __m128i& c1, __m128i& c2, __m128i& c3) {
  const __m128i e0 = _mm_add_epi32(c0, c2), e1 = _mm_sub_epi32(c0, c2);
  const __m128i e2 = _mm_sub_epi32(_mm_srai_epi32(c1, 1), c3), e3 = _mm_add_epi32(c1, _mm_srai_epi32(c3, 1));
  c0 = _mm_add_epi32(e0, e3);
  c1 = _mm_add_epi32(e1, e2);
  c2 = _mm_sub_epi32(e1, e2);
  c3 = _mm_sub_epi32(e0, e3);
}

// The coded path of DequantIdctAdd4 in 32-bit lanes, a row a register: the
// same clamp, scaling, rounding and 16-bit saturation, the two passes with
// a transpose before each, and the sum with the prediction clipped by the
// saturating packs.
inline void DequantIdctAddLanes(const int16_t coef[16], const int16_t scale[16], int32_t q6, int32_t dc,
                                const uint8_t* pred, int32_t ps, uint8_t* dst, int32_t ds) {
  const __m128i lim = _mm_set1_epi32(1 << 20), nlim = _mm_set1_epi32(-(1 << 20)), eight = _mm_set1_epi32(8);
  const __m128i shift = _mm_cvtsi32_si128(q6);
  __m128i r[4];
  for (int h = 0; h < 2; ++h) {
    const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(coef + 8 * h));
    const __m128i f = _mm_loadu_si128(reinterpret_cast<const __m128i*>(scale + 8 * h));
    const __m128i lo = _mm_mullo_epi16(c, f), hi = _mm_mulhi_epi16(c, f);
    r[2 * h] = _mm_unpacklo_epi16(lo, hi);
    r[2 * h + 1] = _mm_unpackhi_epi16(lo, hi);
  }
  for (__m128i& v : r) {
    const __m128i over = _mm_cmpgt_epi32(v, lim), under = _mm_cmplt_epi32(v, nlim);
    v = _mm_or_si128(_mm_andnot_si128(_mm_or_si128(over, under), v),
                     _mm_or_si128(_mm_and_si128(over, lim), _mm_and_si128(under, nlim)));
    v = _mm_srai_epi32(_mm_add_epi32(_mm_sll_epi32(v, shift), eight), 4);
    const __m128i sat = _mm_packs_epi32(v, v);
    v = _mm_srai_epi32(_mm_unpacklo_epi16(sat, sat), 16);
  }
  r[0] = _mm_or_si128(_mm_and_si128(r[0], _mm_setr_epi32(0, -1, -1, -1)), _mm_cvtsi32_si128(dc + 32));
  Transpose4(r[0], r[1], r[2], r[3]);
  InversePass(r[0], r[1], r[2], r[3]);
  Transpose4(r[0], r[1], r[2], r[3]);
  InversePass(r[0], r[1], r[2], r[3]);
  const __m128i zero = _mm_setzero_si128();
  for (int y = 0; y < 4; ++y) {
    int32_t p;
    memcpy(&p, pred + y * ps, 4);
    const __m128i pv = _mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(p), zero), zero);
    r[y] = _mm_add_epi32(pv, _mm_srai_epi32(r[y], 6));
  }
  const __m128i bytes = _mm_packus_epi16(_mm_packs_epi32(r[0], r[1]), _mm_packs_epi32(r[2], r[3]));
  alignas(16) uint8_t o[16];
  _mm_store_si128(reinterpret_cast<__m128i*>(o), bytes);
  for (int y = 0; y < 4; ++y) memcpy(dst + y * ds, o + 4 * y, 4);
}

// True when every level of the block (raster rows 0-1 in c01, 2-3 in c23)
// is within limit[] (fitLevel of a qp, span its double) in magnitude:
// c + limit as unsigned at most 2 limit.
inline bool LevelsWithin(__m128i c01, __m128i c23, const int16_t* limit, const int16_t* span) {
  const __m128i l = _mm_load_si128(reinterpret_cast<const __m128i*>(limit));
  const __m128i l2 = _mm_load_si128(reinterpret_cast<const __m128i*>(span));
  const __m128i over = _mm_or_si128(_mm_subs_epu16(_mm_add_epi16(c01, l), l2), _mm_subs_epu16(_mm_add_epi16(c23, l), l2));
  return _mm_movemask_epi8(_mm_cmpeq_epi16(over, _mm_setzero_si128())) == 0xFFFF;
}
// The same for narrowLevel, in the bytes of the levels saturated to 8 bits
// (a level beyond 127 in magnitude stays beyond narrowLevel).
inline bool LevelsNarrow(__m128i c01, __m128i c23, const Dequant4x4::At& dq) {
  const __m128i l = _mm_load_si128(reinterpret_cast<const __m128i*>(dq.narrowLevel));
  const __m128i l2 = _mm_load_si128(reinterpret_cast<const __m128i*>(dq.narrowSpan));
  const __m128i over = _mm_subs_epu8(_mm_add_epi8(_mm_packs_epi16(c01, c23), l), l2);
  return _mm_movemask_epi8(_mm_cmpeq_epi8(over, _mm_setzero_si128())) == 0xFFFF;
}

// True when the dequantised values (level x factor, dc + 32 for the DC)
// have magnitudes summing to at most 2^15 - 1: each output of a pass of
// the inverse transform is a signed sum of its inputs, some halved, so
// every stage of both passes stays within that sum and the 16-bit path is
// exact for the block as well. Levels whose products could pass 16 bits
// are left to the wide path.
inline bool DequantSumNarrow(__m128i c01, __m128i c23, const Dequant4x4::At& dq, int32_t dc) {
  if (static_cast<uint32_t>(dc + 32 + 32767) > 2u * 32767 || !LevelsWithin(c01, c23, dq.fitLevel, dq.fitSpan))
    return false;
  const int16_t* factor = dq.factor;
  const __m128i zero = _mm_setzero_si128(), ones = _mm_set1_epi16(1);
  __m128i a = _mm_mullo_epi16(c01, _mm_load_si128(reinterpret_cast<const __m128i*>(factor)));
  __m128i b = _mm_mullo_epi16(c23, _mm_load_si128(reinterpret_cast<const __m128i*>(factor + 8)));
  a = _mm_insert_epi16(a, dc + 32, 0);
  a = _mm_max_epi16(a, _mm_sub_epi16(zero, a));
  b = _mm_max_epi16(b, _mm_sub_epi16(zero, b));
  __m128i sum = _mm_add_epi32(_mm_madd_epi16(a, ones), _mm_madd_epi16(b, ones));
  sum = _mm_add_epi32(sum, _mm_shuffle_epi32(sum, 0x4E));
  sum = _mm_add_epi32(sum, _mm_shuffle_epi32(sum, 0xB1));
  return _mm_cvtsi128_si32(sum) <= 32767;
}

// One pass of Inverse4x4 in 16-bit lanes on p = [x0 | x1], q = [x2 | x3]
// (each half four lines, lane k line k): *f = [out0 | out1] and
// *g = [out3 | out2].
inline void InversePassNarrow(__m128i p, __m128i q, __m128i* f, __m128i* g) {
  // The high halves halved: [x0 | x1 >> 1] and [x2 | x3 >> 1].
  auto halveHigh = [](__m128i v) {
    return _mm_castpd_si128(_mm_move_sd(_mm_castsi128_pd(_mm_srai_epi16(v, 1)), _mm_castsi128_pd(v)));
  };
  const __m128i e03 = _mm_add_epi16(p, halveHigh(q));  // [e0 | e3]
  const __m128i e12 = _mm_sub_epi16(halveHigh(p), q);  // [e1 | e2]
  const __m128i e01 = _mm_unpacklo_epi64(e03, e12), e32 = _mm_unpackhi_epi64(e03, e12);
  *f = _mm_add_epi16(e01, e32);
  *g = _mm_sub_epi16(e01, e32);
}

// Transposes the 4x4 block of lines [l0 | l1], [l2 | l3] into
// [c0 | c1], [c2 | c3].
inline void Transpose4x4Narrow(__m128i a, __m128i b, __m128i* c01, __m128i* c23) {
  const __m128i t0 = _mm_unpacklo_epi16(a, b), t1 = _mm_unpackhi_epi16(a, b);
  *c01 = _mm_unpacklo_epi16(t0, t1);
  *c23 = _mm_unpackhi_epi16(t0, t1);
}

// The coded path of DequantIdctAdd4 in 16-bit lanes for levels (raster
// rows in c01, c23) within the qp's narrowLevel and |dc| within
// kNarrowDequant: the dequantised values (level x factor, which the
// 32-bit path's scaling and rounding give exactly, with no clamp or
// saturation reached) and dc + 32 are then within M = kNarrowDequant + 32,
// the first pass within 3.5 M + 1 and the second within 12.25 M + 3 <
// 2^15, so every stage equals the 32-bit path's; or for any block that
// DequantSumNarrow admits.
inline void DequantIdctAddNarrow(__m128i c01, __m128i c23, const int16_t factor[16], int32_t dc, const uint8_t* pred,
                                 ptrdiff_t ps, uint8_t* dst, ptrdiff_t ds) {
  __m128i a = _mm_mullo_epi16(c01, _mm_load_si128(reinterpret_cast<const __m128i*>(factor)));
  const __m128i b = _mm_mullo_epi16(c23, _mm_load_si128(reinterpret_cast<const __m128i*>(factor + 8)));
  a = _mm_insert_epi16(a, dc + 32, 0);
  __m128i p, q, f, g;
  // Rows first: the columns as lanes of each row.
  Transpose4x4Narrow(a, b, &p, &q);
  InversePassNarrow(p, q, &f, &g);
  Transpose4x4Narrow(f, _mm_shuffle_epi32(g, 0x4E), &p, &q);
  InversePassNarrow(p, q, &f, &g);  // f = [row 0 | row 1], g = [row 3 | row 2]
  int32_t r0, r1, r2, r3;
  memcpy(&r0, pred, 4);
  memcpy(&r1, pred + ps, 4);
  memcpy(&r2, pred + 2 * ps, 4);
  memcpy(&r3, pred + 3 * ps, 4);
  const __m128i zero = _mm_setzero_si128();
  const __m128i p01 = _mm_unpacklo_epi8(_mm_unpacklo_epi32(_mm_cvtsi32_si128(r0), _mm_cvtsi32_si128(r1)), zero);
  const __m128i p32 = _mm_unpacklo_epi8(_mm_unpacklo_epi32(_mm_cvtsi32_si128(r3), _mm_cvtsi32_si128(r2)), zero);
  const __m128i bytes = _mm_packus_epi16(_mm_add_epi16(p01, _mm_srai_epi16(f, 6)), _mm_add_epi16(p32, _mm_srai_epi16(g, 6)));
  r0 = _mm_cvtsi128_si32(bytes);
  r1 = _mm_cvtsi128_si32(_mm_shuffle_epi32(bytes, 1));
  r3 = _mm_cvtsi128_si32(_mm_shuffle_epi32(bytes, 2));
  r2 = _mm_cvtsi128_si32(_mm_shuffle_epi32(bytes, 3));
  memcpy(dst, &r0, 4);
  memcpy(dst + ds, &r1, 4);
  memcpy(dst + 2 * ds, &r2, 4);
  memcpy(dst + 3 * ds, &r3, 4);
}
#else
// The 4x4 block at p (stride ps) into 16 contiguous samples, and back.
inline void Gather4x4(const uint8_t* p, int32_t ps, uint8_t out[16]) {
  for (int y = 0; y < 4; ++y) memcpy(out + 4 * y, p + y * ps, 4);
}
inline void Scatter4x4(const uint8_t in[16], uint8_t* p, int32_t ps) {
  for (int y = 0; y < 4; ++y) memcpy(p + y * ps, in + 4 * y, 4);
}
#endif

// The coded path for any levels, with the DC's dequantised value dc.
__attribute__((noinline)) void DequantIdctAddWide(const int16_t coef[16], int32_t qp, int32_t dc, const uint8_t* pred,
                                                  int32_t ps, uint8_t* dst, int32_t ds) {
  const int32_t q6 = qp / 6;
  const int16_t* scale = Tables().scale[qp % 6];
#if defined(__SSE2__)
  DequantIdctAddLanes(coef, scale, q6, dc, pred, ps, dst, ds);
#else
  uint8_t p[16], o[16];
  Gather4x4(pred, ps, p);
  int32_t in[16], out[16];
  // coef x scale beyond 2^20 in magnitude saturates whatever qp / 6 is, so
  // clamped there it gives the 64-bit result in 32 bits.
  for (int i = 0; i < 16; ++i) {
    int32_t v = coef[i] * scale[i];
    v = v < -(1 << 20) ? -(1 << 20) : v > (1 << 20) ? (1 << 20) : v;
    in[i] = Sat16((v * (1 << q6) + 8) >> 4);
  }
  in[0] = dc + 32;
  Inverse4x4(in, out);
  for (int i = 0; i < 16; ++i) o[i] = Clip1(p[i] + (out[i] >> 6));
  Scatter4x4(o, dst, ds);
#endif
}

void DequantIdctAdd4(const int16_t coef[16], const int16_t* dcIn, int32_t qp, const uint8_t* pred, int32_t ps,
                     uint8_t* dst, int32_t ds, int32_t hasAc) {
  const Dequant4x4::At& dq = kDequant4x4.at[qp];
  const int16_t* factor = dq.factor;
  // The DC's (coef x normAdjust x 16 << qp / 6 + 8) >> 4, a multiple of 16
  // plus 8, is exactly coef x factor (below 2^28 in magnitude).
  const int32_t dc = dcIn ? *dcIn : coef[0] * factor[0];
  if (!hasAc) {
    AddClipped4x4(pred, ps, dst, ds, (dc + 32) >> 6);
    return;
  }
#if defined(__SSE2__)
  // Most coded blocks have small levels: their transform fits 16-bit lanes.
  const __m128i c01 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(coef));
  const __m128i c23 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(coef + 8));
  if ((static_cast<uint32_t>(dc + kNarrowDequant) <= 2u * kNarrowDequant && LevelsNarrow(c01, c23, dq)) ||
      DequantSumNarrow(c01, c23, dq, dc)) {
    DequantIdctAddNarrow(c01, c23, factor, dc, pred, ps, dst, ds);
    return;
  }
#endif
  DequantIdctAddWide(coef, qp, dc, pred, ps, dst, ds);
}

#if defined(__SSE2__)
// One pass of Inverse4x4 across four lines, lane by lane: x0 .. x3 are the
// pass's inputs 0 .. 3 and become its outputs.
inline void InverseAcross4(Lanes16* x0, Lanes16* x1, Lanes16* x2, Lanes16* x3) {
  const Lanes16 e0 = *x0 + *x2, e1 = *x0 - *x2, e2 = (*x1 >> 1) - *x3, e3 = *x1 + (*x3 >> 1);
  *x0 = e0 + e3;
  *x1 = e1 + e2;
  *x2 = e1 - e2;
  *x3 = e0 - e3;
}

// The 16-bit path of DequantIdctAdd4 for both blocks of a pair (levels:
// raster rows 0-1 and 2-3 of the left block in l01, l23, of the right one
// in r01, r23), as one block of 8 x 4: each vector holds a line of both
// blocks, so both passes are lane-wise on four vectors, the blocks share
// the transposes, and the prediction is read and the result stored a row
// of the pair at a time. Lane by lane every stage is the single block's.
// With dc null the DCs are the levels' dequantised values, 32 added in
// their lanes.
inline void DequantIdctAddPairNarrow(__m128i l01, __m128i l23, __m128i r01, __m128i r23, const int16_t factor[16],
                                     const int16_t* dc, const uint8_t* pred, ptrdiff_t ps, uint8_t* dst,
                                     ptrdiff_t ds) {
  const __m128i f01 = _mm_load_si128(reinterpret_cast<const __m128i*>(factor));
  const __m128i f23 = _mm_load_si128(reinterpret_cast<const __m128i*>(factor + 8));
  __m128i a = _mm_mullo_epi16(l01, f01), c = _mm_mullo_epi16(r01, f01);
  if (dc) {
    a = _mm_insert_epi16(a, dc[0] + 32, 0);
    c = _mm_insert_epi16(c, dc[1] + 32, 0);
  } else {
    const __m128i round = _mm_cvtsi32_si128(32);
    a = _mm_add_epi16(a, round);
    c = _mm_add_epi16(c, round);
  }
  const __m128i b = _mm_mullo_epi16(l23, f23);
  const __m128i d = _mm_mullo_epi16(r23, f23);
  // The pair's rows (left row y | right row y), then its columns (left
  // column j | right column j) for the pass along the rows.
  Lanes16 x0, x1, x2, x3;
  TransposePair((Lanes16)_mm_unpacklo_epi64(a, c), (Lanes16)_mm_unpackhi_epi64(a, c),
                (Lanes16)_mm_unpacklo_epi64(b, d), (Lanes16)_mm_unpackhi_epi64(b, d), &x0, &x1, &x2, &x3);
  InverseAcross4(&x0, &x1, &x2, &x3);
  // Back to rows for the pass down the columns.
  Lanes16 y0, y1, y2, y3;
  TransposePair(x0, x1, x2, x3, &y0, &y1, &y2, &y3);
  InverseAcross4(&y0, &y1, &y2, &y3);
  const __m128i zero = _mm_setzero_si128();
  auto row = [&](Lanes16 v, ptrdiff_t y) {
    return _mm_add_epi16(_mm_unpacklo_epi8(LoadLow8(pred + y * ps), zero), _mm_srai_epi16((__m128i)v, 6));
  };
  const __m128i top = _mm_packus_epi16(row(y0, 0), row(y1, 1));
  const __m128i bottom = _mm_packus_epi16(row(y2, 2), row(y3, 3));
  _mm_storel_epi64(reinterpret_cast<__m128i*>(dst), top);
  _mm_storeh_pi(reinterpret_cast<__m64*>(dst + ds), _mm_castsi128_ps(top));
  _mm_storel_epi64(reinterpret_cast<__m128i*>(dst + 2 * ds), bottom);
  _mm_storeh_pi(reinterpret_cast<__m64*>(dst + 3 * ds), _mm_castsi128_ps(bottom));
}
#endif

void ForwardQuant4Quad(const uint8_t* src, int32_t ss, const uint8_t* pred, int32_t ps, int32_t qp, int16_t coef[64],
                       uint8_t last[4], uint16_t masks[4], int32_t offClass, int16_t* dcTop, int16_t* dcBottom) {
#if defined(__SSE2__)
  // The set-up read where it is used, from its address held in a register:
  // fewer registers stay live through the quad than with copies of its
  // fields, and the few reads after the byte stores cost less.
  const Quant4x4* set = &QuantFor(qp, offClass);
  asm("" : "+r"(set));
#else
  // A copy: the byte stores of the results could otherwise alias the
  // set-up, which would then be read again after each.
  const Quant4x4 quant = QuantFor(qp, offClass);
#endif
  // The top pair of blocks, then the bottom one. Most pairs of a coded
  // picture have no level: their sums of absolute residuals show it
  // before any transform.
#pragma GCC unroll 2
  for (int h = 0; h < 2; ++h) {
    const uint8_t* s = src + 4 * h * ss;
    const uint8_t* p = pred + 4 * h * ps;
    int16_t* dc = h ? dcBottom : dcTop;
    int16_t* out = coef + 32 * h;
#if defined(__SSE2__)
    // The same test from the bytes: rows 0, 3 and 1, 2 of each block side
    // by side in 64-bit halves, whose byte SADs sum to the blocks' sums of
    // absolute residuals, and their byte sums against 0 give the DCs.
    const __m128i sRow[4] = {LoadLow8(s), LoadLow8(s + ss), LoadLow8(s + 2 * ss), LoadLow8(s + 3 * ss)};
    const __m128i pRow[4] = {LoadLow8(p), LoadLow8(p + ps), LoadLow8(p + 2 * ps), LoadLow8(p + 3 * ps)};
    const __m128i s03 = _mm_unpacklo_epi32(sRow[0], sRow[3]), s12 = _mm_unpacklo_epi32(sRow[1], sRow[2]);
    const __m128i p03 = _mm_unpacklo_epi32(pRow[0], pRow[3]), p12 = _mm_unpacklo_epi32(pRow[1], pRow[2]);
    const __m128i sad03 = _mm_sad_epu8(s03, p03), sad12 = _mm_sad_epu8(s12, p12);
    const __m128i sad = _mm_add_epi64(sad03, sad12);
    // Both sums (the low 32 bits of each half; the high ones are 0) against
    // sadBelow (mask bytes 0..3, 8..11) and sadNear (bytes 4..7, 12..15) by
    // one compare. Within sadNear, rows 1 and 3 of the column pass (weights
    // 2, 1, 1, 2 and 1, 2, 2, 1 of the residual rows) sum to at most
    // sad + max(sad03, sad12) in magnitude.
    // The limits are read from the set-up at each compare, oddBelow only
    // where it is needed (kept in registers through the quad, they are
    // spilled).
    const __m128i sadLimits = _mm_load_si128(reinterpret_cast<const __m128i*>(set->sadLimits));
    auto oddBelow = [set]() {
      const Quant4x4* at = set;
      asm("" : "+r"(at));
      return _mm_load_si128(reinterpret_cast<const __m128i*>(at->oddBelow));
    };
    const uint32_t sadOver = PairSadsOver(sad, sadLimits);
    if (!(sadOver & 0x0F0F) || (!(sadOver & 0xF0F0) && PairOddRowsWithin(sad, sad03, sad12, oddBelow()))) {
      if (dc) PairDcsFromSums(s03, s12, p03, p12, dc);
      PairWithoutLevels(out, last + 2 * h, masks + 2 * h);
      continue;
    }
    // The residual rows widened from the rows' registers.
    Lanes16 r[4];
    const __m128i zero = _mm_setzero_si128();
#pragma GCC unroll 4
    for (int i = 0; i < 4; ++i)
      r[i] = (Lanes16)_mm_sub_epi16(_mm_unpacklo_epi8(sRow[i], zero), _mm_unpacklo_epi8(pRow[i], zero));
    const Lanes16 r0 = r[0], r1 = r[1], r2 = r[2], r3 = r[3];
#else
    const Lanes16 r0 = Widen8(s) - Widen8(p), r1 = Widen8(s + ss) - Widen8(p + ps),
                  r2 = Widen8(s + 2 * ss) - Widen8(p + 2 * ps), r3 = Widen8(s + 3 * ss) - Widen8(p + 3 * ps);
    if (ResidualQuantisesToZero(r0, r1, r2, r3, quant.sadBelow, dc)) {
      memset(out, 0, 32 * sizeof(int16_t));
      last[2 * h] = last[2 * h + 1] = 0xFF;  // -1: no level
      masks[2 * h] = masks[2 * h + 1] = 0;
      continue;
    }
#endif
    Lanes16 columns[4];
    ForwardPairColumns(r0, r1, r2, r3, columns);
#if defined(__SSE2__)
    QuantisePairColumns(columns, *set, out, last + 2 * h, masks + 2 * h, dc);
#else
    Lanes16 y[4];
    RasterPair(columns, y);
    int16_t d[2][16];
    memcpy(d[0], &y[0], 32);
    memcpy(d[1], &y[2], 32);
    last[2 * h] = static_cast<uint8_t>(QuantiseBlock4(d[0], quant, out, masks + 2 * h, dc));
    last[2 * h + 1] =
        static_cast<uint8_t>(QuantiseBlock4(d[1], quant, out + 16, masks + 2 * h + 1, dc ? dc + 1 : nullptr));
#endif
  }
}

int32_t ForwardQuant8(const uint8_t* src, int32_t ss, const uint8_t* pred, int32_t ps, int32_t qp, int32_t offClass,
                      int16_t coef[64]) {
  int32_t d[64], t[64];
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) d[8 * y + x] = src[y * ss + x] - pred[y * ps + x];
  auto pass = [](const int32_t* s, int32_t step, int32_t* o, int32_t ostep) {
    int32_t a0 = s[0] + s[7 * step], a1 = s[step] + s[6 * step], a2 = s[2 * step] + s[5 * step],
            a3 = s[3 * step] + s[4 * step];
    int32_t a4 = s[0] - s[7 * step], a5 = s[step] - s[6 * step], a6 = s[2 * step] - s[5 * step],
            a7 = s[3 * step] - s[4 * step];
    int32_t b0 = a0 + a3, b1 = a1 + a2, b2 = a0 - a3, b3 = a1 - a2;
    int32_t b4 = a5 + a6 + a4 + (a4 >> 1), b5 = a4 - a7 - (a6 + (a6 >> 1));
    int32_t b6 = a4 + a7 - (a5 + (a5 >> 1)), b7 = a5 - a6 + a7 + (a7 >> 1);
    o[0] = b0 + b1;
    o[ostep] = b4 + (b7 >> 2);
    o[2 * ostep] = b2 + (b3 >> 1);
    o[3 * ostep] = b5 + (b6 >> 2);
    o[4 * ostep] = b0 - b1;
    o[5 * ostep] = b6 - (b5 >> 2);
    o[6 * ostep] = (b2 >> 1) - b3;
    o[7 * ostep] = (b4 >> 2) - b7;
  };
  for (int i = 0; i < 8; ++i) pass(d + 8 * i, 1, t + 8 * i, 1);
  for (int i = 0; i < 8; ++i) pass(t + i, 8, d + i, 8);
  const int32_t shift = 16 + qp / 6;
  const int32_t* offsets = QuantOffsetTables().o8x8[qp / 6][offClass == 1 ? 1 : 0];
  for (int i = 0; i < 64; ++i) coef[i] = Sat16(Quantise(d[i], kQuantMf8x8[qp % 6][Class8x8(i)], offsets[i], shift));
  for (int k = 63; k >= 0; --k)
    if (coef[kZigzag8x8[k]]) return k;
  return -1;
}

void DequantIdctAdd8(const int16_t coef[64], int32_t qp, const uint8_t* pred, int32_t ps, uint8_t* dst, int32_t ds,
                     int32_t hasAc) {
  int32_t in[64], out[64];
  const int32_t q6 = qp / 6, r6 = qp % 6;
  for (int i = 0; i < 64; ++i)
    in[i] = Sat16(((int64_t(coef[i]) * kNormAdjust8x8[r6][Class8x8(i)] * 16 * (int64_t(1) << q6)) + 32) >> 6);
  if (!hasAc) {
    int32_t v = (in[0] + 32) >> 6;
    for (int y = 0; y < 8; ++y)
      for (int x = 0; x < 8; ++x) dst[y * ds + x] = Clip1(pred[y * ps + x] + v);
    return;
  }
  in[0] += 32;
  Inverse8x8(in, out);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) dst[y * ds + x] = Clip1(pred[y * ps + x] + (out[8 * y + x] >> 6));
}

int32_t LumaDcForwardQuant(int16_t dc[16], int32_t qp) {
#if defined(__SSE2__)
  // In 32-bit lanes: the rows transformed across the columns (transposed),
  // the columns across the rows (transposed back), so that each vector is a
  // row of f. |f| <= 262,136 for any 16-bit input, so |f| mf + offset stays
  // below 2^32: the product from two 16-bit multiply-adds of |f|'s low 15
  // and high bits, the offset added and shifted as unsigned.
  const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(dc));
  const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(dc + 8));
  __m128i c0 = _mm_srai_epi32(_mm_unpacklo_epi16(a, a), 16), c1 = _mm_srai_epi32(_mm_unpackhi_epi16(a, a), 16);
  __m128i c2 = _mm_srai_epi32(_mm_unpacklo_epi16(b, b), 16), c3 = _mm_srai_epi32(_mm_unpackhi_epi16(b, b), 16);
  Transpose4(c0, c1, c2, c3);  // c_j: column j, lane i: row i
  const __m128i s01 = _mm_add_epi32(c0, c1), d01 = _mm_sub_epi32(c0, c1);
  const __m128i s23 = _mm_add_epi32(c2, c3), d23 = _mm_sub_epi32(c2, c3);
  __m128i t0 = _mm_srai_epi32(_mm_add_epi32(s01, s23), 1), t1 = _mm_srai_epi32(_mm_sub_epi32(s01, s23), 1);
  __m128i t2 = _mm_srai_epi32(_mm_sub_epi32(d01, d23), 1), t3 = _mm_srai_epi32(_mm_add_epi32(d01, d23), 1);
  Transpose4(t0, t1, t2, t3);  // t_i: row i of t
  const __m128i u01 = _mm_add_epi32(t0, t1), v01 = _mm_sub_epi32(t0, t1);
  const __m128i u23 = _mm_add_epi32(t2, t3), v23 = _mm_sub_epi32(t2, t3);
  const __m128i f[4] = {_mm_add_epi32(u01, u23), _mm_sub_epi32(u01, u23), _mm_sub_epi32(v01, v23),
                        _mm_add_epi32(v01, v23)};
  const int32_t shift = 16 + qp / 6;
  const __m128i mf = _mm_set1_epi32(kQuantMf4x4[qp % 6][0]), low15 = _mm_set1_epi32(0x7FFF);
  const __m128i offset = _mm_set1_epi32(static_cast<int32_t>((int64_t(1) << shift) / 3));
  const __m128i count = _mm_cvtsi32_si128(shift);
  __m128i q[4];
  for (int m = 0; m < 4; ++m) {
    const __m128i sign = _mm_srai_epi32(f[m], 31);
    const __m128i mag = _mm_sub_epi32(_mm_xor_si128(f[m], sign), sign);
    const __m128i product = _mm_add_epi32(_mm_madd_epi16(_mm_and_si128(mag, low15), mf),
                                          _mm_slli_epi32(_mm_madd_epi16(_mm_srli_epi32(mag, 15), mf), 15));
    const __m128i level = _mm_srl_epi32(_mm_add_epi32(product, offset), count);
    q[m] = _mm_sub_epi32(_mm_xor_si128(level, sign), sign);
  }
  // Saturated to 16 bits by the packs; the zig-zag bits of the nonzero
  // levels gathered by lane.
  const __m128i lo = _mm_packs_epi32(q[0], q[1]), hi = _mm_packs_epi32(q[2], q[3]);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(dc), lo);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(dc + 8), hi);
  const __m128i zero = _mm_setzero_si128();
  __m128i bits = _mm_add_epi16(
      _mm_andnot_si128(_mm_cmpeq_epi16(lo, zero), _mm_load_si128(reinterpret_cast<const __m128i*>(kZigzagBit4x4))),
      _mm_andnot_si128(_mm_cmpeq_epi16(hi, zero), _mm_load_si128(reinterpret_cast<const __m128i*>(kZigzagBit4x4 + 8))));
  bits = _mm_add_epi16(bits, _mm_shuffle_epi32(bits, 0x4E));
  bits = _mm_add_epi16(bits, _mm_shuffle_epi32(bits, 0xB1));
  bits = _mm_add_epi16(bits, _mm_shufflelo_epi16(bits, 0xB1));
  return LastOfMask(static_cast<uint16_t>(_mm_cvtsi128_si32(bits)));
#else
  int32_t t[16], f[16];
  for (int i = 0; i < 4; ++i) {
    const int16_t* p = dc + 4 * i;
    t[4 * i + 0] = (p[0] + p[1] + p[2] + p[3]) >> 1;
    t[4 * i + 1] = (p[0] + p[1] - p[2] - p[3]) >> 1;
    t[4 * i + 2] = (p[0] - p[1] - p[2] + p[3]) >> 1;
    t[4 * i + 3] = (p[0] - p[1] + p[2] - p[3]) >> 1;
  }
  for (int i = 0; i < 4; ++i) {
    int32_t p0 = t[i], p1 = t[4 + i], p2 = t[8 + i], p3 = t[12 + i];
    f[i] = p0 + p1 + p2 + p3;
    f[4 + i] = p0 + p1 - p2 - p3;
    f[8 + i] = p0 - p1 - p2 + p3;
    f[12 + i] = p0 - p1 + p2 - p3;
  }
  const int32_t shift = 16 + qp / 6;
  const int32_t offset = static_cast<int32_t>((int64_t(1) << shift) / 3);
  for (int i = 0; i < 16; ++i) dc[i] = Sat16(Quantise(f[i], kQuantMf4x4[qp % 6][0], offset, shift));
  for (int k = 15; k >= 0; --k)
    if (dc[kZigzag4x4[k]]) return k;
  return -1;
#endif
}

}  // namespace

int32_t ZeroLevelSad4x4(int32_t qp, int32_t offClass) {
  return QuantFor(qp < 0 ? 0 : qp > 51 ? 51 : qp, offClass).sadBelow;
}

#if defined(__SSE2__)
namespace {

// The quads' sums of absolute residuals of QuadsWithoutLevels16x16, the
// prediction copied. With kAlignedStride set, the source's rows are 16-byte
// aligned at that stride: each is the SAD's memory operand, not loaded
// first.
template <int32_t kAlignedStride>
__attribute__((always_inline)) inline uint32_t QuadSadsOver(const uint8_t* src, int32_t ss, const uint8_t* pred,
                                                            int32_t ps, uint8_t* dst, int32_t ds, int32_t sadBelow) {
  const ptrdiff_t sourceStride = kAlignedStride ? kAlignedStride : ss;
  auto sourceRow = [&](int32_t y) {
    const __m128i* row = reinterpret_cast<const __m128i*>(src + y * sourceStride);
    return kAlignedStride ? _mm_load_si128(row) : _mm_loadu_si128(row);
  };
  // A 16-sample row's two halves are the two quads side by side: one byte
  // SAD of each row gives both; each prediction row is stored as it is
  // read (the rows loaded first, the stores before the SADs: one load of
  // each prediction row serves both).
  __m128i top = _mm_setzero_si128(), bottom = top;
  // Four rows of each half a step: fewer pointer and count updates (fully
  // unrolled, the loop measured slower).
#pragma GCC unroll 4
  for (int y = 0; y < 8; ++y) {
    const __m128i p0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pred + y * ps));
    const __m128i p1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pred + (y + 8) * ps));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + y * ds), p0);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + (y + 8) * ds), p1);
    top = _mm_add_epi64(top, _mm_sad_epu8(p0, sourceRow(y)));
    bottom = _mm_add_epi64(bottom, _mm_sad_epu8(p1, sourceRow(y + 8)));
  }
  // The four sums as 32-bit lanes in quad order, compared at once.
  const __m128i sads = _mm_castps_si128(_mm_shuffle_ps(_mm_castsi128_ps(top), _mm_castsi128_ps(bottom), 0x88));
  return static_cast<uint32_t>(_mm_movemask_ps(_mm_castsi128_ps(_mm_cmpgt_epi32(sads, _mm_set1_epi32(sadBelow))))) ^ 15u;
}

}  // namespace
#endif

uint32_t QuadsWithoutLevels16x16(const uint8_t* src, int32_t ss, const uint8_t* pred, int32_t ps, int32_t qp,
                                 uint8_t* dst, int32_t ds) {
  const int32_t sadBelow = QuantFor(qp, 0).sadBelow;
#if defined(__SSE2__)
  // The encoder's source block: stride 32, aligned.
  if (ss == 32 && (reinterpret_cast<uintptr_t>(src) & 15) == 0)
    return QuadSadsOver<32>(src, ss, pred, ps, dst, ds, sadBelow);
  return QuadSadsOver<0>(src, ss, pred, ps, dst, ds, sadBelow);
#else
  const DspTable& dsp = InitializedDsp();
  uint32_t without = 0;
  for (int32_t q = 0; q < 4; ++q) {
    const int32_t at = (q >> 1) * 8, x = (q & 1) * 8;
    if (dsp.sad[1](src + at * ss + x, ss, pred + at * ps + x, ps, 8) <= sadBelow) without |= 1u << q;
  }
  for (int32_t y = 0; y < 16; ++y) memcpy(dst + y * ds, pred + y * ps, 16);
  return without;
#endif
}

#if defined(__SSE2__)
// Each row of the macroblock is loaded once for the copy and the sums of
// all sixteen blocks; only the pairs of blocks those sums leave open are
// transformed, from their rows read again, with ForwardQuant4Quad's tests
// and steps (the same levels), and without a call per quad.
bool InterLumaLevels16x16(const uint8_t* src, const uint8_t* pred, int32_t ps, int32_t qp, uint8_t* dst, int32_t ds,
                          int16_t coef[256], uint8_t last[16], uint16_t masks[16]) {
  const Quant4x4* set = &QuantFor(qp, 0);
  asm("" : "+r"(set));
  const ptrdiff_t predStride = ps, dstStride = ds;
  // First every block row: the prediction copied, and the sums of absolute
  // residuals of rows 0, 3 and 1, 2 of each pair of blocks (in the pair's
  // 64-bit halves, as ForwardQuant4Quad forms them): pair 2 R + side for
  // block row R and its left or right half.
  __m128i sad03[8], sad12[8];
  __m128i rowSums[2];
  // The rows of a block row at its first row's address plus one or two
  // strides from it or from the second row's (no address update per row).
  const uint8_t* pRow = pred;
  uint8_t* dRow = dst;
  // Not unrolled: one copy of the large row body (fewer instruction-cache
  // lines a macroblock).
#pragma GCC unroll 1
  for (int32_t r = 0; r < 4; ++r, pRow += 4 * predStride, dRow += 4 * dstStride) {
    __m128i sr[4], pr[4];
    const uint8_t* const p1 = pRow + predStride;
    uint8_t* const d1 = dRow + dstStride;
    const uint8_t* const pAt[4] = {pRow, p1, pRow + 2 * predStride, p1 + 2 * predStride};
    uint8_t* const dAt[4] = {dRow, d1, dRow + 2 * dstStride, d1 + 2 * dstStride};
#pragma GCC unroll 4
    for (int32_t i = 0; i < 4; ++i) {
      pr[i] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pAt[i]));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(dAt[i]), pr[i]);
      sr[i] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + (4 * r + i) * 32));
    }
    sad03[2 * r] = _mm_sad_epu8(_mm_unpacklo_epi32(sr[0], sr[3]), _mm_unpacklo_epi32(pr[0], pr[3]));
    sad03[2 * r + 1] = _mm_sad_epu8(_mm_unpackhi_epi32(sr[0], sr[3]), _mm_unpackhi_epi32(pr[0], pr[3]));
    sad12[2 * r] = _mm_sad_epu8(_mm_unpacklo_epi32(sr[1], sr[2]), _mm_unpacklo_epi32(pr[1], pr[2]));
    sad12[2 * r + 1] = _mm_sad_epu8(_mm_unpackhi_epi32(sr[1], sr[2]), _mm_unpackhi_epi32(pr[1], pr[2]));
    // The row's four block sums (at most 16 x 255) in 32-bit lanes, left
    // to right; two block rows to a register in 16-bit lanes.
    const __m128i sums = _mm_packs_epi32(_mm_add_epi64(sad03[2 * r], sad12[2 * r]),
                                         _mm_add_epi64(sad03[2 * r + 1], sad12[2 * r + 1]));
    rowSums[r >> 1] = r & 1 ? _mm_packs_epi32(rowSums[r >> 1], sums) : sums;
  }
  // Bit 4 R + c: block c of block row R is over sadBelow.
  const __m128i below = _mm_set1_epi16(static_cast<int16_t>(set->sadBelow));
  const uint32_t over = static_cast<uint32_t>(
      _mm_movemask_epi8(_mm_packs_epi16(_mm_cmpgt_epi16(rowSums[0], below), _mm_cmpgt_epi16(rowSums[1], below))));
  // Every block within the bound: no level anywhere.
  if (!over) return false;
  // Blocks without levels stay -1 (their masks 0); only the pairs with a
  // block over the bound are visited (bit 4 R + 2 side of each).
  memset(last, 0xFF, 16);
  memset(masks, 0, 16 * sizeof(uint16_t));
  // Blocks 2 h and 2 h + 1 of quad q, by pair.
  static constexpr uint8_t kPairAt[8] = {0, 4, 2, 6, 8, 12, 10, 14};
  const __m128i zero = _mm_setzero_si128();
  bool any = false;
  for (uint32_t pairs = (over | over >> 1) & 0x5555u; pairs; pairs &= pairs - 1) {
    const int32_t bit = __builtin_ctz(pairs), pair = bit >> 1;
    // Both blocks within sadBelow, or within sadNear with the bound of
    // their odd rows within oddBelow (ForwardQuant4Quad's tests): no level.
    const __m128i sad = _mm_add_epi64(sad03[pair], sad12[pair]);
    const uint32_t sadOver = PairSadsOver(sad, _mm_load_si128(reinterpret_cast<const __m128i*>(set->sadLimits)));
    if (!(sadOver & 0xF0F0) && PairOddRowsWithin(sad, sad03[pair], sad12[pair],
                                                 _mm_load_si128(reinterpret_cast<const __m128i*>(set->oddBelow))))
      continue;
    // The pair's residual rows, widened.
    const uint8_t* s = src + (bit >> 2) * 4 * 32 + (bit & 2) * 4;
    const uint8_t* p = pred + (bit >> 2) * 4 * predStride + (bit & 2) * 4;
    Lanes16 rows[4];
#pragma GCC unroll 4
    for (int32_t i = 0; i < 4; ++i)
      rows[i] = (Lanes16)_mm_sub_epi16(_mm_unpacklo_epi8(LoadLow8(s + i * 32), zero),
                                       _mm_unpacklo_epi8(LoadLow8(p + i * predStride), zero));
    Lanes16 columns[4], y[4];
    ForwardPairColumns(rows[0], rows[1], rows[2], rows[3], columns);
    const uint32_t blocksOver = PairOverBounds(columns, *set->columns);
    if (!blocksOver) continue;
    any = true;
    RasterPair(columns, y);
    const int32_t at = kPairAt[pair];
    // One inlined quantisation for both blocks.
#pragma GCC unroll 1
    for (int32_t b = 0; b < 2; ++b)
      if (blocksOver >> 8 * b & 0xFF)
        last[at + b] = static_cast<uint8_t>(
            QuantiseLevels4((__m128i)y[2 * b], (__m128i)y[2 * b + 1], *set, coef + 16 * (at + b), masks + at + b));
  }
  return any;
}
#endif

#if defined(__SSE2__)
namespace {

// A chroma pair of 4x4 blocks (source rows at stride 32) transformed and
// quantised with its DCs taken out, from its residual rows loaded again:
// out of line, with registers of its own, so that ChromaLevels8x8 holds one
// copy instead of one per pair and plane.
__attribute__((noinline)) void ChromaPairLevels(const uint8_t* s, const uint8_t* p, ptrdiff_t predStride,
                                                const Quant4x4& set, int16_t out[32], uint8_t last[2],
                                                uint16_t masks[2], int16_t dc[2]) {
  const __m128i zero = _mm_setzero_si128();
  Lanes16 rows[4];
#pragma GCC unroll 4
  for (int32_t i = 0; i < 4; ++i)
    rows[i] = (Lanes16)_mm_sub_epi16(_mm_unpacklo_epi8(LoadLow8(s + i * 32), zero),
                                     _mm_unpacklo_epi8(LoadLow8(p + i * predStride), zero));
  Lanes16 columns[4];
  ForwardPairColumns(rows[0], rows[1], rows[2], rows[3], columns);
  QuantisePairColumns(columns, set, out, last, masks, dc);
}

}  // namespace

// Both planes' rows are loaded once for the zero-level test and the
// quantisation: a plane's test (ChromaWithoutLevels8x8's) takes the sums
// of absolute residuals and the DCs ForwardQuant4Quad forms from them, and
// only its pairs of blocks those sums leave open are transformed, with
// that kernel's tests and steps (the same levels), without a call per
// plane.
uint32_t ChromaLevels8x8(const uint8_t* srcCb, const uint8_t* srcCr, const uint8_t* predCb, const uint8_t* predCr,
                         int32_t ps, int32_t qpCb, int32_t qpCr, int32_t offClass, uint32_t without,
                         int16_t coef[2][64], uint8_t last[2][4], uint16_t masks[2][4], int16_t dc[2][4]) {
  const ptrdiff_t predStride = ps;
  const __m128i zero = _mm_setzero_si128();
#pragma GCC unroll 2
  for (int32_t plane = 0; plane < 2; ++plane) {
    if (without >> plane & 1) continue;
    const uint8_t* const src = plane ? srcCr : srcCb;
    const uint8_t* const pred = plane ? predCr : predCb;
    const Quant4x4* set = &QuantFor(plane ? qpCr : qpCb, offClass);
    asm("" : "+r"(set));
    // Rows 0, 3 and 1, 2 of each pair of blocks side by side in 64-bit
    // halves (as ForwardQuant4Quad forms them), and their sums.
    __m128i s03[2], s12[2], p03[2], p12[2], sad03[2], sad12[2], sad[2];
    uint32_t sadOver[2];
#pragma GCC unroll 2
    for (int32_t h = 0; h < 2; ++h) {
      const uint8_t* s = src + 4 * h * 32;
      const uint8_t* p = pred + 4 * h * predStride;
      s03[h] = _mm_unpacklo_epi32(LoadLow8(s), LoadLow8(s + 3 * 32));
      s12[h] = _mm_unpacklo_epi32(LoadLow8(s + 32), LoadLow8(s + 2 * 32));
      p03[h] = _mm_unpacklo_epi32(LoadLow8(p), LoadLow8(p + 3 * predStride));
      p12[h] = _mm_unpacklo_epi32(LoadLow8(p + predStride), LoadLow8(p + 2 * predStride));
      sad03[h] = _mm_sad_epu8(s03[h], p03[h]);
      sad12[h] = _mm_sad_epu8(s12[h], p12[h]);
      sad[h] = _mm_add_epi64(sad03[h], sad12[h]);
      // Against sadBelow (mask bytes 0..3, 8..11) and sadNear (4..7,
      // 12..15).
      sadOver[h] = PairSadsOver(sad[h], _mm_load_si128(reinterpret_cast<const __m128i*>(set->sadLimits)));
    }
    int16_t* const planeDc = dc[plane];
    int16_t* const planeCoef = coef[plane];
    uint8_t* const planeLast = last[plane];
    uint16_t* const planeMasks = masks[plane];
    if (!((sadOver[0] | sadOver[1]) & 0x0F0F)) {
      // No AC level: the DCs are the residual sums. Within the DC bound in
      // magnitude they leave no DC level either; no DC exceeds its block's
      // sum of absolute residuals, so most planes pass on those sums alone.
      const __m128i both = _mm_add_epi64(sad[0], sad[1]);
      if (_mm_cvtsi128_si32(both) + _mm_cvtsi128_si32(_mm_unpackhi_epi64(both, both)) <= set->dcBelow) {
        without |= 1u << plane;
        continue;
      }
      int32_t dcMagnitudes = 0;
#pragma GCC unroll 2
      for (int32_t h = 0; h < 2; ++h) {
        const __m128i sums = _mm_sub_epi64(_mm_add_epi64(_mm_sad_epu8(s03[h], zero), _mm_sad_epu8(s12[h], zero)),
                                           _mm_add_epi64(_mm_sad_epu8(p03[h], zero), _mm_sad_epu8(p12[h], zero)));
        const int32_t left = _mm_cvtsi128_si32(sums), right = _mm_cvtsi128_si32(_mm_unpackhi_epi64(sums, sums));
        planeDc[2 * h] = static_cast<int16_t>(left);
        planeDc[2 * h + 1] = static_cast<int16_t>(right);
        dcMagnitudes += (left < 0 ? -left : left) + (right < 0 ? -right : right);
      }
      if (dcMagnitudes <= set->dcBelow) {
        without |= 1u << plane;
        continue;
      }
      memset(planeCoef, 0, 64 * sizeof(int16_t));
      memset(planeLast, 0xFF, 4);
      memset(planeMasks, 0, 4 * sizeof(uint16_t));
      continue;
    }
#pragma GCC unroll 2
    for (int32_t h = 0; h < 2; ++h) {
      int16_t* const out = planeCoef + 32 * h;
      int16_t* const pairDc = planeDc + 2 * h;
      if (!(sadOver[h] & 0x0F0F) ||
          (!(sadOver[h] & 0xF0F0) && PairOddRowsWithin(sad[h], sad03[h], sad12[h],
                                                       _mm_load_si128(reinterpret_cast<const __m128i*>(set->oddBelow))))) {
        PairDcsFromSums(s03[h], s12[h], p03[h], p12[h], pairDc);
        PairWithoutLevels(out, planeLast + 2 * h, planeMasks + 2 * h);
        continue;
      }
      ChromaPairLevels(src + 4 * h * 32, pred + 4 * h * predStride, predStride, *set, out, planeLast + 2 * h,
                       planeMasks + 2 * h, pairDc);
    }
  }
  return without;
}
#endif

namespace {

// ChromaWithoutLevels8x8 with the qp's set-up; always inlined, so that the
// two planes of the pair test share their row offsets and make no calls.
__attribute__((always_inline)) inline bool PlaneWithoutLevels8x8(const uint8_t* src, ptrdiff_t ss, const uint8_t* pred,
                                                                 ptrdiff_t ps, const Quant4x4& quant) {
#if defined(__SSE2__)
  // As in ForwardQuant4Quad: rows 2 i and 2 i + 1 of each pair of blocks
  // side by side in 64-bit halves. The strides are pointer-wide, so that
  // the row addresses need no sign extension.
  __m128i s[4], p[4];
#pragma GCC unroll 4
  for (int i = 0; i < 4; ++i) {
    s[i] = _mm_unpacklo_epi32(LoadLow8(src + 2 * i * ss), LoadLow8(src + (2 * i + 1) * ss));
    p[i] = _mm_unpacklo_epi32(LoadLow8(pred + 2 * i * ps), LoadLow8(pred + (2 * i + 1) * ps));
  }
  const __m128i top = _mm_add_epi64(_mm_sad_epu8(s[0], p[0]), _mm_sad_epu8(s[1], p[1]));
  const __m128i bottom = _mm_add_epi64(_mm_sad_epu8(s[2], p[2]), _mm_sad_epu8(s[3], p[3]));
  // The four blocks' sums (at most 16 x 255) in even 16-bit lanes, tested
  // at once.
  const __m128i sads = _mm_packs_epi32(top, bottom);
  if (_mm_movemask_epi8(_mm_cmpgt_epi16(sads, _mm_set1_epi16(static_cast<int16_t>(quant.sadBelow))))) return false;
  // No DC value exceeds its block's sum of absolute residuals: most planes
  // pass the DC bound on those sums alone.
  const __m128i both = _mm_add_epi64(top, bottom);
  if (_mm_cvtsi128_si32(both) + _mm_cvtsi128_si32(_mm_unpackhi_epi64(both, both)) <= quant.dcBelow) return true;
  const __m128i zero = _mm_setzero_si128();
  int32_t dcMagnitudes = 0;
  for (int h = 0; h < 2; ++h) {
    const __m128i sums =
        _mm_sub_epi64(_mm_add_epi64(_mm_sad_epu8(s[2 * h], zero), _mm_sad_epu8(s[2 * h + 1], zero)),
                      _mm_add_epi64(_mm_sad_epu8(p[2 * h], zero), _mm_sad_epu8(p[2 * h + 1], zero)));
    const int32_t left = _mm_cvtsi128_si32(sums), right = _mm_cvtsi128_si32(_mm_unpackhi_epi64(sums, sums));
    dcMagnitudes += (left < 0 ? -left : left) + (right < 0 ? -right : right);
  }
#else
  int32_t dcMagnitudes = 0;
  for (int h = 0; h < 2; ++h) {
    const uint8_t* s = src + 4 * h * ss;
    const uint8_t* p = pred + 4 * h * ps;
    const Lanes16 r0 = Widen8(s) - Widen8(p), r1 = Widen8(s + ss) - Widen8(p + ps),
                  r2 = Widen8(s + 2 * ss) - Widen8(p + 2 * ps), r3 = Widen8(s + 3 * ss) - Widen8(p + 3 * ps);
    const Lanes16 sad = SumQuads(Abs16(r0) + Abs16(r1) + Abs16(r2) + Abs16(r3));
    if (sad[0] > quant.sadBelow || sad[4] > quant.sadBelow) return false;
    const Lanes16 sums = SumQuads(r0 + r1 + r2 + r3);
    const int32_t left = sums[0], right = sums[4];
    dcMagnitudes += (left < 0 ? -left : left) + (right < 0 ? -right : right);
  }
#endif
  return dcMagnitudes <= quant.dcBelow;
}

}  // namespace

bool ChromaWithoutLevels8x8(const uint8_t* src, int32_t ss, const uint8_t* pred, int32_t ps, int32_t qp,
                            int32_t offClass) {
  return PlaneWithoutLevels8x8(src, ss, pred, ps, QuantFor(qp, offClass));
}

uint32_t ChromaPairWithoutLevels8x8(const uint8_t* srcCb, const uint8_t* srcCr, int32_t ss, const uint8_t* predCb,
                                    const uint8_t* predCr, int32_t ps, int32_t qpCb, int32_t qpCr, int32_t offClass) {
  return static_cast<uint32_t>(PlaneWithoutLevels8x8(srcCb, ss, predCb, ps, QuantFor(qpCb, offClass))) |
         static_cast<uint32_t>(PlaneWithoutLevels8x8(srcCr, ss, predCr, ps, QuantFor(qpCr, offClass))) << 1;
}

namespace {

// The blocks of a pair apart, by the process's 4x4 kernel (levels beyond
// the 16-bit path, or no SSE2); out of line, so that the pair's own path
// saves fewer registers.
__attribute__((noinline)) void DequantIdctAddApart(const int16_t coef[32], const int16_t* dc, int32_t qp,
                                                   const uint8_t* pred, int32_t ps, uint8_t* dst, int32_t ds) {
  const DspTable& dsp = InitializedDsp();
  dsp.dequantIdctAdd4x4(coef, dc, qp, pred, ps, dst, ds, 1);
  dsp.dequantIdctAdd4x4(coef + 16, dc ? dc + 1 : nullptr, qp, pred + 4, ps, dst + 4, ds, 1);
}

}  // namespace

void DequantIdctAddPair4(const int16_t coef[32], const int16_t* dc, int32_t qp, const uint8_t* pred, int32_t ps,
                         uint8_t* dst, int32_t ds) {
#if defined(__SSE2__)
  const Dequant4x4::At& dq = kDequant4x4.at[qp];
  const __m128i l01 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(coef));
  const __m128i l23 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(coef + 8));
  const __m128i r01 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(coef + 16));
  const __m128i r23 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(coef + 24));
  // Both blocks within DequantIdctAdd4's 16-bit bounds: most pairs by the
  // levels of both blocks, in bytes, tested together, and given DCs. (A
  // level within narrowLevel at position 0 dequantises within
  // kNarrowDequant: without given DCs the levels bound them.)
  const __m128i limit = _mm_load_si128(reinterpret_cast<const __m128i*>(dq.narrowLevel));
  const __m128i span = _mm_load_si128(reinterpret_cast<const __m128i*>(dq.narrowSpan));
  const __m128i over = _mm_or_si128(_mm_subs_epu8(_mm_add_epi8(_mm_packs_epi16(l01, l23), limit), span),
                                    _mm_subs_epu8(_mm_add_epi8(_mm_packs_epi16(r01, r23), limit), span));
  bool narrow = _mm_movemask_epi8(_mm_cmpeq_epi8(over, _mm_setzero_si128())) == 0xFFFF &&
                (!dc || (static_cast<uint32_t>(dc[0] + kNarrowDequant) <= 2u * kNarrowDequant &&
                         static_cast<uint32_t>(dc[1] + kNarrowDequant) <= 2u * kNarrowDequant));
  if (!narrow) {
    const int32_t dcLeft = dc ? dc[0] : coef[0] * dq.factor[0];
    const int32_t dcRight = dc ? dc[1] : coef[16] * dq.factor[0];
    narrow = DequantSumNarrow(l01, l23, dq, dcLeft) && DequantSumNarrow(r01, r23, dq, dcRight);
  }
  if (narrow) {
    DequantIdctAddPairNarrow(l01, l23, r01, r23, dq.factor, dc, pred, ps, dst, ds);
    return;
  }
#endif
  DequantIdctAddApart(coef, dc, qp, pred, ps, dst, ds);
}

void FillPlainTransform(DspTable* t) {
  t->forwardQuant4x4 = ForwardQuant4;
  t->forwardQuant4x4Quad = ForwardQuant4Quad;
  t->dequantIdctAdd4x4 = DequantIdctAdd4;
  t->forwardQuant8x8 = ForwardQuant8;
  t->dequantIdctAdd8x8 = DequantIdctAdd8;
  t->lumaDcForwardQuant = LumaDcForwardQuant;
  t->lumaDcDequant = LumaDcDequant;
  t->idctAdd4x4 = IdctAdd4;
  t->dcAdd4x4 = DcAdd4;
  t->idctAdd8x8 = IdctAdd8;
  t->dcAdd8x8 = DcAdd8;
}

}  // namespace TLXVC
