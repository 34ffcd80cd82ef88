// Motion-search kernels over precomputed half-sample planes: the six-tap
// half-sample planes of a reference (H.264 8.4.2.2.1) and the SADs of the
// eight half-sample and eight quarter-sample neighbours of a vector.
#include "codec/kernels/plain.h"

namespace TLXVC {

namespace {

// Source blocks of the encoder's macroblock buffer are 32 bytes apart.
constexpr int32_t kSourceStride = 32;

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

enum Plane { kF = 0, kH = 1, kV = 2, kHV = 3 };

inline const uint8_t* At(const HalfPelPlaneSet* p, int32_t plane, int32_t stride, int32_t x, int32_t y) {
  const uint8_t* base = plane == kF ? p->full : plane == kH ? p->h : plane == kV ? p->v : p->hv;
  return base + static_cast<intptr_t>(y) * stride + x;
}

// Neighbour offsets in ring order: (-,-), (0,-), (+,-), (+,0), (+,+), (0,+), (-,+), (-,0).
constexpr int32_t kRingX[8] = {-1, 0, 1, 1, 1, 0, -1, -1};
constexpr int32_t kRingY[8] = {-1, -1, -1, 0, 1, 1, 1, 0};

template <int W>
void SadHalfPelRing(const uint8_t* src, const HalfPelPlaneSet* planes, int32_t stride, int32_t rows, int32_t mvx,
                    int32_t mvy, uint16_t out[8]) {
  const int32_t X = mvx >> 2, Y = mvy >> 2;
  // Plane and integer position of each half-sample neighbour.
  const int32_t plane[8] = {kHV, kV, kHV, kH, kHV, kV, kHV, kH};
  const int32_t px[8] = {X - 1, X, X, X, X, X, X - 1, X - 1};
  const int32_t py[8] = {Y - 1, Y - 1, Y - 1, Y, Y, Y, Y, Y};
  for (int k = 0; k < 8; ++k)
    out[k] = static_cast<uint16_t>(Sad<W>(src, kSourceStride, At(planes, plane[k], stride, px[k], py[k]), stride, rows));
}

// The two full- or half-sample blocks whose rounded average is the quarter
// sample at fraction (fx, fy) of integer position (x, y) (8.4.2.2.1).
struct Pair {
  int32_t planeA, ax, ay, planeB, bx, by;
};

Pair QuarterPair(int32_t x, int32_t y, int32_t fx, int32_t fy) {
  // Half-sample plane at (x, y) for fractions 0 or 2 in each direction.
  auto half = [&](int32_t hx, int32_t hy) { return hx ? (hy ? kHV : kH) : (hy ? kV : kF); };
  if (fx & 1 && fy & 1) {
    // Diagonal quarter positions: average of the nearest horizontal and
    // vertical half samples (b or s, h or m).
    const int32_t by = fy == 1 ? y : y + 1, hx = fx == 1 ? x : x + 1;
    return {kH, x, by, kV, hx, y};
  }
  if (fx & 1)  // fy is 0 or 2: between the two horizontal neighbours
    return fx == 1 ? Pair{half(0, fy), x, y, half(2, fy), x, y} : Pair{half(2, fy), x, y, half(0, fy), x + 1, y};
  // fx is 0 or 2, fy odd: between the two vertical neighbours.
  return fy == 1 ? Pair{half(fx, 0), x, y, half(fx, 2), x, y} : Pair{half(fx, 2), x, y, half(fx, 0), x, y + 1};
}

template <int W>
void SadQuarterPelRing(const uint8_t* src, const HalfPelPlaneSet* planes, int32_t stride, int32_t rows, int32_t mvx,
                       int32_t mvy, uint16_t out[8]) {
  for (int k = 0; k < 8; ++k) {
    const int32_t qx = mvx + kRingX[k], qy = mvy + kRingY[k];
    const Pair p = QuarterPair(qx >> 2, qy >> 2, qx & 3, qy & 3);
    out[k] = static_cast<uint16_t>(SadAvg<W>(src, kSourceStride, At(planes, p.planeA, stride, p.ax, p.ay),
                                          At(planes, p.planeB, stride, p.bx, p.by), stride, rows));
  }
}

void HalfPelPlanes(const HalfPelPlaneSet* planes, int32_t width, int32_t height, int32_t stride) {
  if (!planes || !planes->full || !planes->h || !planes->v || !planes->hv || width <= 0 || height <= 0) return;
  // Unrounded vertical sums of one row, columns -6 .. width + 6.
  constexpr int32_t kLeft = 6;
  const int32_t cols = width + 13;
  int32_t sums[4096 + 13];
  if (cols > static_cast<int32_t>(sizeof(sums) / sizeof(sums[0]))) return;
  for (int32_t y = -4; y < height + 4; ++y) {
    const uint8_t* f = planes->full + static_cast<intptr_t>(y) * stride;
    uint8_t* h = planes->h + static_cast<intptr_t>(y) * stride;
    uint8_t* v = planes->v + static_cast<intptr_t>(y) * stride;
    uint8_t* hv = planes->hv + static_cast<intptr_t>(y) * stride;
    for (int32_t x = -kLeft; x <= width + 6; ++x) {
      h[x] = Clip1((Tap6(f[x - 2], f[x - 1], f[x], f[x + 1], f[x + 2], f[x + 3]) + 16) >> 5);
      const int32_t s = Tap6(f[x - 2 * stride], f[x - stride], f[x], f[x + stride], f[x + 2 * stride], f[x + 3 * stride]);
      sums[x + kLeft] = s;
      v[x] = Clip1((s + 16) >> 5);
    }
    for (int32_t x = -4; x <= width + 3; ++x) {
      const int32_t* s = sums + x + kLeft;
      hv[x] = Clip1((Tap6(s[-2], s[-1], s[0], s[1], s[2], s[3]) + 512) >> 10);
    }
  }
}

}  // namespace

void FillPlainMotionSearch(DspTable* t) {
  t->sadHalfPelRing[0] = SadHalfPelRing<4>;
  t->sadHalfPelRing[1] = SadHalfPelRing<8>;
  t->sadHalfPelRing[2] = SadHalfPelRing<16>;
  t->sadQuarterPelRing[0] = SadQuarterPelRing<4>;
  t->sadQuarterPelRing[1] = SadQuarterPelRing<8>;
  t->sadQuarterPelRing[2] = SadQuarterPelRing<16>;
  t->halfPelPlanes = HalfPelPlanes;
}

}  // namespace TLXVC
