// Motion-search kernels over precomputed half-sample planes: the six-tap
// half-sample planes of a reference (H.264 8.4.2.2.1) and the SADs of the
// eight half-sample and eight quarter-sample neighbours of a vector.
#include <cstring>

#include "codec/kernels/composed.h"
#include "codec/kernels/plain.h"

namespace TLXVC {

namespace {

template <int W>
int32_t Sad(const uint8_t* s, int32_t ss, const uint8_t* r, int32_t rs, int32_t rows) {
  int32_t sum = 0;
  for (int32_t y = 0; y < rows; ++y)
    for (int x = 0; x < W; ++x) {
      const int32_t d = s[y * ss + x] - r[y * rs + x];
      sum += d < 0 ? -d : d;
    }
  return sum;
}

template <int W>
int32_t SadAvg(const uint8_t* s, int32_t ss, const uint8_t* a, const uint8_t* b, int32_t rs, int32_t rows) {
  int32_t sum = 0;
  for (int32_t y = 0; y < rows; ++y)
    for (int x = 0; x < W; ++x) {
      const int32_t d = s[y * ss + x] - ((a[y * rs + x] + b[y * rs + x] + 1) >> 1);
      sum += d < 0 ? -d : d;
    }
  return sum;
}

inline int32_t Tap6(int32_t a, int32_t b, int32_t c, int32_t d, int32_t e, int32_t f) {
  return a - 5 * b + 20 * c + 20 * d - 5 * e + f;
}

// N columns of one row of the h and v planes from the full-sample row f
// (the planes never overlap), with the unrounded vertical sums (-2550 ..
// 10710, 16-bit) into sums[0 .. N - 1]. Runs of 16 are fixed-width loops the
// compiler vectorises.
template <int N>
inline void HvRow(const uint8_t* __restrict f, uint8_t* __restrict h, uint8_t* __restrict v,
                  int16_t* __restrict sums, intptr_t stride) {
  for (int k = 0; k < N; ++k) {
    h[k] = Clip1((Tap6(f[k - 2], f[k - 1], f[k], f[k + 1], f[k + 2], f[k + 3]) + 16) >> 5);
    const int32_t s =
        Tap6(f[k - 2 * stride], f[k - stride], f[k], f[k + stride], f[k + 2 * stride], f[k + 3 * stride]);
    sums[k] = static_cast<int16_t>(s);
    v[k] = Clip1((s + 16) >> 5);
  }
}

// N columns of one row of the centre plane from the vertical sums of the
// same columns.
template <int N>
inline void CentreRow(const int16_t* __restrict sums, uint8_t* __restrict hv) {
  for (int k = 0; k < N; ++k) {
    const int16_t* s = sums + k;
    hv[k] = Clip1((Tap6(s[-2], s[-1], s[0], s[1], s[2], s[3]) + 512) >> 10);
  }
}

typedef uint8_t Bytes16 __attribute__((vector_size(16)));
typedef int16_t Shorts8 __attribute__((vector_size(16)));
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the narrowing shuffle below keeps the low halves");

inline Shorts8 LoadShorts8(const int16_t* p) {
  Shorts8 v;
  memcpy(&v, p, 16);
  return v;
}

// (Tap6 + 512) >> 10 of the vertical sums s[-2 .. 10], eight columns, in
// 16-bit lanes. With a = s[-2] + s[3], b = s[-1] + s[2], c = s[0] + s[1]
// (each -5100 .. 21420), floor((a - 5b + 20c) / 16) is
// floor((floor((a - b) / 4) + c - b) / 4) + c. c - b is held to +-26000 so
// the inner sum stays within 16 bits; where the hold acts, the result
// clips to 255 (c - b > 26000 makes c > 20900) or to 0 (c - b < -26000
// makes c < -4580) either way, so the clipped sample is unchanged.
inline Shorts8 CentreLanes(const int16_t* s) {
  const Shorts8 a = LoadShorts8(s - 2) + LoadShorts8(s + 3), b = LoadShorts8(s - 1) + LoadShorts8(s + 2),
                c = LoadShorts8(s) + LoadShorts8(s + 1);
  Shorts8 cb = c - b;
  // One bound per statement: each is then a single vector minimum or
  // maximum, where the nested form selects through masks.
  cb = cb > 26000 ? 26000 : cb;
  cb = cb < -26000 ? -26000 : cb;
  const Shorts8 sixteenth = ((((a - b) >> 2) + cb) >> 2) + c;
  Shorts8 r = (sixteenth + 32) >> 6;
  r = r > 255 ? 255 : r;
  return r < 0 ? 0 : r;
}

// 16 columns of the centre plane.
inline void CentreRow16(const int16_t* __restrict sums, uint8_t* __restrict hv) {
  const Shorts8 lo = CentreLanes(sums), hi = CentreLanes(sums + 8);
  const Bytes16 out = __builtin_shufflevector(reinterpret_cast<Bytes16>(lo), reinterpret_cast<Bytes16>(hi), 0, 2, 4,
                                              6, 8, 10, 12, 14, 16, 18, 20, 22, 24, 26, 28, 30);
  memcpy(hv, &out, 16);
}

void HalfPelPlanes(const HalfPelPlaneSet* planes, int32_t width, int32_t height, int32_t stride) {
  if (!planes || !planes->full || !planes->h || !planes->v || !planes->hv || width <= 0 || height <= 0) return;
  // Unrounded vertical sums of one row, columns -6 .. width + 6.
  constexpr int32_t kLeft = 6;
  const int32_t cols = width + 13;
  int16_t sums[4096 + 13];
  if (cols > static_cast<int32_t>(sizeof(sums) / sizeof(sums[0]))) return;
  for (int32_t y = -4; y < height + 4; ++y) {
    const uint8_t* f = planes->full + static_cast<intptr_t>(y) * stride;
    uint8_t* h = planes->h + static_cast<intptr_t>(y) * stride;
    uint8_t* v = planes->v + static_cast<intptr_t>(y) * stride;
    uint8_t* hv = planes->hv + static_cast<intptr_t>(y) * stride;
    // Runs of 16 columns; the last run ends at the last column, overlapping
    // the one before (its columns come out the same again).
    int32_t x = -kLeft;
    for (; x + 16 <= width + 7; x += 16) HvRow<16>(f + x, h + x, v + x, sums + (x + kLeft), stride);
    if (x <= width + 6) {
      if (width + 13 >= 16) {
        x = width + 7 - 16;
        HvRow<16>(f + x, h + x, v + x, sums + (x + kLeft), stride);
      } else {
        for (; x <= width + 6; ++x) HvRow<1>(f + x, h + x, v + x, sums + (x + kLeft), stride);
      }
    }
    x = -4;
    for (; x + 16 <= width + 4; x += 16) CentreRow16(sums + (x + kLeft), hv + x);
    if (x <= width + 3) {
      if (width + 8 >= 16) {
        x = width + 4 - 16;
        CentreRow16(sums + (x + kLeft), hv + x);
      } else {
        for (; x <= width + 3; ++x) CentreRow<1>(sums + (x + kLeft), hv + x);
      }
    }
  }
}

}  // namespace

void FillPlainMotionSearch(DspTable* t) {
  t->sadHalfPelRing[0] = composed::SadHalfPelRing<Sad<4>>;
  t->sadHalfPelRing[1] = composed::SadHalfPelRing<Sad<8>>;
  t->sadHalfPelRing[2] = composed::SadHalfPelRing<Sad<16>>;
  t->sadQuarterPelRing[0] = composed::SadQuarterPelRing<SadAvg<4>>;
  t->sadQuarterPelRing[1] = composed::SadQuarterPelRing<SadAvg<8>>;
  t->sadQuarterPelRing[2] = composed::SadQuarterPelRing<SadAvg<16>>;
  t->halfPelPlanes = HalfPelPlanes;
}

}  // namespace TLXVC
