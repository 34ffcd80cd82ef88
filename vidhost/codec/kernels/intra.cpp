// Intra prediction kernels (H.264 8.3): 16x16, 4x4 and 8x8 luma and 8x8
// chroma, predicted from the picture around the block. Flags: 1 above,
// 2 left, 32 top-left corner, 64 above-right available.
#include <cstddef>
#include <cstdlib>
#include <cstring>

#include "codec/kernels/intra4x4_runs.h"
#include "codec/kernels/intra_all_modes_4x4.h"
#include "codec/kernels/lanes16.h"
#include "codec/kernels/plain.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace TLXVC {

namespace {

void Fill(uint8_t* d, int32_t ds, int n, uint8_t v) {
  for (int y = 0; y < n; ++y) memset(d + y * ds, v, static_cast<size_t>(n));
}

// Plane prediction of an N x N block: Clip1((a + b (x - c0) + c (y - c0)
// + 16) >> 5) with c0 = N / 2 - 1. From 8-bit neighbours every sum stays
// within 16 bits (|a| <= 8160, |b| and |c| times the distance <= 5736), so
// the rows are 16-bit lanes.
template <int N>
void PlaneRows(uint8_t* d, int32_t ds, int32_t a, int32_t b, int32_t c) {
  constexpr int32_t c0 = N / 2 - 1;
  int16_t step[N];
  for (int x = 0; x < N; ++x) step[x] = static_cast<int16_t>(b * (x - c0));
  for (int y = 0; y < N; ++y) {
    const int16_t base = static_cast<int16_t>(a + c * (y - c0) + 16);
    uint8_t row[N];
    for (int x = 0; x < N; ++x) {
      const int16_t v = static_cast<int16_t>(static_cast<int16_t>(base + step[x]) >> 5);
      row[x] = static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
    }
    memcpy(d + y * ds, row, N);
  }
}

// The rows of a 16x16 plane prediction, each as two vectors of lanes (the
// narrowing store clips).
void PlaneRows16(uint8_t* d, int32_t ds, int32_t a, int32_t b, int32_t c) {
  Lanes16 lo, hi;
  for (int x = 0; x < 8; ++x) {
    lo[x] = static_cast<int16_t>(b * (x - 7));
    hi[x] = static_cast<int16_t>(b * (x + 1));
  }
  // Row y's base a + c (y - 7) + 16, stepped by c (the same 16-bit value
  // as computed per row).
  Lanes16 base = Splat16(a - 7 * c + 16);
  const Lanes16 down = Splat16(c);
  for (int y = 0; y < 16; ++y, base += down) StorePixels16(d + y * ds, (base + lo) >> 5, (base + hi) >> 5);
}

// Horizontal prediction of an N x N block: each row is its left neighbour,
// two rows from each pair of pointers stepping two strides (hidden from the
// compiler, which would otherwise step them row by row).
template <int N>
inline void StoreLeftRows(uint8_t* d, int32_t ds, const uint8_t* p, int32_t ps) {
  const ptrdiff_t s1 = ds, l1 = ps;
  ptrdiff_t s2 = 2 * s1, l2 = 2 * l1;
  asm("" : "+r"(s2), "+r"(l2));
  const uint8_t* left = p - 1;
#pragma GCC unroll 8
  for (int y = 0; y < N; y += 2, d += s2, left += l2) {
    memset(d, left[0], N);
    memset(d + s1, left[l1], N);
  }
}

void Pred16x16(uint8_t* d, int32_t ds, const uint8_t* p, int32_t ps, int32_t mode, int32_t flags) {
  const uint8_t* top = p - ps;
  switch (mode) {
    case 0: {
      // Two rows from one pointer stepping two strides (hidden from the
      // compiler, which would otherwise step it row by row).
      const ptrdiff_t s1 = ds;
      ptrdiff_t s2 = 2 * s1;
      asm("" : "+r"(s2));
      uint8_t row[16];
      memcpy(row, top, 16);
#pragma GCC unroll 8
      for (int y = 0; y < 16; y += 2, d += s2) {
        memcpy(d, row, 16);
        memcpy(d + s1, row, 16);
      }
      break;
    }
    case 1:
      StoreLeftRows<16>(d, ds, p, ps);
      break;
    case 2: {
      int32_t sum = 0, n = 0;
      if (flags & kAbove) {
        for (int x = 0; x < 16; ++x) sum += top[x];
        n += 16;
      }
      if (flags & kLeft) {
        for (int y = 0; y < 16; ++y) sum += p[y * ps - 1];
        n += 16;
      }
      uint8_t v = n == 32 ? static_cast<uint8_t>((sum + 16) >> 5) : n == 16 ? static_cast<uint8_t>((sum + 8) >> 4) : 128;
      Fill(d, ds, 16, v);
      break;
    }
    default: {
      int32_t H = 0, V = 0;
      for (int x = 0; x < 8; ++x) {
        H += (x + 1) * (top[8 + x] - top[6 - x]);
        V += (x + 1) * (p[(8 + x) * ps - 1] - p[(6 - x) * ps - 1]);
      }
      int32_t a = 16 * (p[15 * ps - 1] + top[15]);
      int32_t b = (5 * H + 32) >> 6, c = (5 * V + 32) >> 6;
      PlaneRows16(d, ds, a, b, c);
      break;
    }
  }
}

// Eight 8-byte rows, rows 0..3 `upper` and 4..7 `lower`, two rows
// addressed from one pointer that steps two strides (the doubled stride is
// hidden from the compiler, which would otherwise step it row by row).
inline void StoreRows8x8(uint8_t* d, int32_t ds, const uint8_t upper[8], const uint8_t lower[8]) {
  const ptrdiff_t s1 = ds;
  ptrdiff_t s2 = 2 * s1;
  asm("" : "+r"(s2));
  uint64_t u, l;
  memcpy(&u, upper, 8);
  memcpy(&l, lower, 8);
#pragma GCC unroll 4
  for (int y = 0; y < 8; y += 2, d += s2) {
    memcpy(d, y < 4 ? &u : &l, 8);
    memcpy(d + s1, y < 4 ? &u : &l, 8);
  }
}

void PredChroma(uint8_t* d, int32_t ds, const uint8_t* p, int32_t ps, int32_t mode, int32_t flags) {
  const uint8_t* top = p - ps;
  switch (mode) {
    case 0: {
      uint8_t dc[4];
      ChromaDcQuadrants(p, ps, flags, dc);
      uint8_t rows[2][8];
      for (int h = 0; h < 2; ++h) {
        memset(rows[h], dc[2 * h], 4);
        memset(rows[h] + 4, dc[2 * h + 1], 4);
      }
      StoreRows8x8(d, ds, rows[0], rows[1]);
      break;
    }
    case 1:
      StoreLeftRows<8>(d, ds, p, ps);
      break;
    case 2:
      StoreRows8x8(d, ds, top, top);
      break;
    default: {
      int32_t H = 0, V = 0;
      for (int x = 0; x < 4; ++x) {
        H += (x + 1) * (top[4 + x] - top[2 - x]);
        V += (x + 1) * (p[(4 + x) * ps - 1] - p[(2 - x) * ps - 1]);
      }
      int32_t a = 16 * (p[7 * ps - 1] + top[7]);
      int32_t b = (34 * H + 32) >> 6, c = (34 * V + 32) >> 6;
      PlaneRows<8>(d, ds, a, b, c);
      break;
    }
  }
}

// Directional predictions (the 8x8 ones) over the edge arrays:
// T[0..2N-1] above (with above-right), L[0..N-1] left, C the corner.
template <int N>
void Directional(uint8_t* d, int32_t ds, const int32_t* T, const int32_t* L, int32_t C, int32_t mode, bool haveT,
                 bool haveL) {
  uint8_t out[N][N];
  auto at = [&](int x, int y) -> uint8_t& { return out[y][x]; };
  switch (mode) {
    case 0:
      for (int y = 0; y < N; ++y)
        for (int x = 0; x < N; ++x) at(x, y) = static_cast<uint8_t>(T[x]);
      break;
    case 1:
      for (int y = 0; y < N; ++y)
        for (int x = 0; x < N; ++x) at(x, y) = static_cast<uint8_t>(L[y]);
      break;
    case 2: {
      int32_t sum = 0, v = 128;
      constexpr int kShift = N == 4 ? 2 : 3;
      if (haveT && haveL) {
        for (int i = 0; i < N; ++i) sum += T[i] + L[i];
        v = (sum + N) >> (kShift + 1);
      } else if (haveT) {
        for (int i = 0; i < N; ++i) sum += T[i];
        v = (sum + N / 2) >> kShift;
      } else if (haveL) {
        for (int i = 0; i < N; ++i) sum += L[i];
        v = (sum + N / 2) >> kShift;
      }
      for (int y = 0; y < N; ++y)
        for (int x = 0; x < N; ++x) at(x, y) = static_cast<uint8_t>(v);
      break;
    }
    case 3:  // diagonal down-left
      for (int y = 0; y < N; ++y)
        for (int x = 0; x < N; ++x) {
          if (x == N - 1 && y == N - 1)
            at(x, y) = static_cast<uint8_t>((T[2 * N - 2] + 3 * T[2 * N - 1] + 2) >> 2);
          else
            at(x, y) = static_cast<uint8_t>((T[x + y] + 2 * T[x + y + 1] + T[x + y + 2] + 2) >> 2);
        }
      break;
    case 4:  // diagonal down-right
      for (int y = 0; y < N; ++y)
        for (int x = 0; x < N; ++x) {
          int32_t v;
          if (x > y) {
            int i = x - y;
            int32_t a = i - 2 < 0 ? C : T[i - 2];
            v = (a + 2 * T[i - 1] + T[i] + 2) >> 2;
          } else if (x < y) {
            int i = y - x;
            int32_t a = i - 2 < 0 ? C : L[i - 2];
            v = (a + 2 * L[i - 1] + L[i] + 2) >> 2;
          } else {
            v = (T[0] + 2 * C + L[0] + 2) >> 2;
          }
          at(x, y) = static_cast<uint8_t>(v);
        }
      break;
    case 5:  // vertical-right
      for (int y = 0; y < N; ++y)
        for (int x = 0; x < N; ++x) {
          int zVR = 2 * x - y;
          int32_t v;
          auto Tm = [&](int i) { return i < 0 ? C : T[i]; };
          if (zVR >= 0 && (zVR & 1) == 0)
            v = (Tm(x - (y >> 1) - 1) + Tm(x - (y >> 1)) + 1) >> 1;
          else if (zVR >= 0)
            v = (Tm(x - (y >> 1) - 2) + 2 * Tm(x - (y >> 1) - 1) + Tm(x - (y >> 1)) + 2) >> 2;
          else if (zVR == -1)
            v = (L[0] + 2 * C + T[0] + 2) >> 2;
          else {
            auto Lm = [&](int i) { return i < 0 ? C : L[i]; };
            v = (Lm(y - 2 * x - 1) + 2 * Lm(y - 2 * x - 2) + Lm(y - 2 * x - 3) + 2) >> 2;
          }
          at(x, y) = static_cast<uint8_t>(v);
        }
      break;
    case 6:  // horizontal-down
      for (int y = 0; y < N; ++y)
        for (int x = 0; x < N; ++x) {
          int zHD = 2 * y - x;
          int32_t v;
          auto Lm = [&](int i) { return i < 0 ? C : L[i]; };
          if (zHD >= 0 && (zHD & 1) == 0)
            v = (Lm(y - (x >> 1) - 1) + Lm(y - (x >> 1)) + 1) >> 1;
          else if (zHD >= 0)
            v = (Lm(y - (x >> 1) - 2) + 2 * Lm(y - (x >> 1) - 1) + Lm(y - (x >> 1)) + 2) >> 2;
          else if (zHD == -1)
            v = (L[0] + 2 * C + T[0] + 2) >> 2;
          else {
            auto Tm = [&](int i) { return i < 0 ? C : T[i]; };
            v = (Tm(x - 2 * y - 1) + 2 * Tm(x - 2 * y - 2) + Tm(x - 2 * y - 3) + 2) >> 2;
          }
          at(x, y) = static_cast<uint8_t>(v);
        }
      break;
    case 7:  // vertical-left
      for (int y = 0; y < N; ++y)
        for (int x = 0; x < N; ++x) {
          int i = x + (y >> 1);
          int32_t v = (y & 1) == 0 ? (T[i] + T[i + 1] + 1) >> 1 : (T[i] + 2 * T[i + 1] + T[i + 2] + 2) >> 2;
          at(x, y) = static_cast<uint8_t>(v);
        }
      break;
    default:  // horizontal-up
      for (int y = 0; y < N; ++y)
        for (int x = 0; x < N; ++x) {
          int zHU = x + 2 * y;
          int32_t v;
          if (zHU > 2 * N - 3)
            v = L[N - 1];
          else if (zHU == 2 * N - 3)
            v = (L[N - 2] + 3 * L[N - 1] + 2) >> 2;
          else if ((zHU & 1) == 0)
            v = (L[y + (x >> 1)] + L[y + (x >> 1) + 1] + 1) >> 1;
          else
            v = (L[y + (x >> 1)] + 2 * L[y + (x >> 1) + 1] + L[y + (x >> 1) + 2] + 2) >> 2;
          at(x, y) = static_cast<uint8_t>(v);
        }
      break;
  }
  for (int y = 0; y < N; ++y) memcpy(d + y * ds, out[y], N);
}

// The 4x4 DC value: the mean of the available edges, 128 without them.
uint8_t Dc4x4(const uint8_t* p, int32_t ps, bool haveT, bool haveL) {
  const uint8_t* top = p - ps;
  const int32_t t = haveT ? top[0] + top[1] + top[2] + top[3] : 0;
  const int32_t l = haveL ? p[-1] + p[ps - 1] + p[2 * ps - 1] + p[3 * ps - 1] : 0;
  if (haveT && haveL) return static_cast<uint8_t>((t + l + 4) >> 3);
  if (haveT || haveL) return static_cast<uint8_t>((t + l + 2) >> 2);
  return 128;
}

// The 48 run bytes of the 4x4 directional modes: the edge run
// L3 L3 L3 L3 L2 L1 L0 C T0 .. T7 and its two- and three-tap runs
// (intra4x4_runs.h). Missing edges read as the directional formulas take
// them: 128 above or left, T3 above-right, 0 for the corner.
void EdgeRuns4x4(const uint8_t* p, int32_t ps, int32_t flags, uint8_t runs[48]) {
  const uint8_t* top = p - ps;
  uint8_t raw[18];
  if (flags & kAbove) {
    memcpy(raw + 8, top, 4);
    if (flags & kAboveRight)
      memcpy(raw + 12, top + 4, 4);
    else
      memset(raw + 12, top[3], 4);
  } else {
    memset(raw + 8, 128, 8);
  }
  if (flags & kLeft) {
    raw[6] = p[-1];
    raw[5] = p[ps - 1];
    raw[4] = p[2 * ps - 1];
    memset(raw, p[3 * ps - 1], 4);
  } else {
    memset(raw, 128, 7);
  }
  raw[7] = (flags & kCorner) ? top[-1] : 0;
  raw[16] = raw[17] = raw[15];  // past the end the last sample repeats
  // Sums of at most 4 * 255 + 2: 16-bit lanes.
  for (int i = 0; i < 16; ++i) {
    const uint16_t a = raw[i], b = raw[i + 1], c = raw[i + 2];
    runs[i] = raw[i];
    runs[16 + i] = static_cast<uint8_t>(static_cast<uint16_t>(a + b + 1) >> 1);
    runs[32 + i] = static_cast<uint8_t>(static_cast<uint16_t>(a + 2 * b + c + 2) >> 2);
  }
}

// 4x4 prediction: DC from the edges, vertical and horizontal copies (128
// for a missing edge), every other mode a lookup into the edge runs.
void Pred4x4(uint8_t* d, int32_t ds, const uint8_t* p, int32_t ps, int32_t mode, int32_t flags) {
  const bool haveT = flags & kAbove, haveL = flags & kLeft;
  const uint8_t* top = p - ps;
  if (mode == 2) {
    const uint8_t v = Dc4x4(p, ps, haveT, haveL);
    for (int y = 0; y < 4; ++y) memset(d + y * ds, v, 4);
    return;
  }
  if (mode == 0) {  // the row above (128 without it), repeated
    uint8_t row[4];
    if (haveT)
      memcpy(row, top, 4);
    else
      memset(row, 128, 4);
    for (int y = 0; y < 4; ++y) memcpy(d + y * ds, row, 4);
    return;
  }
  if (mode == 1) {  // each row its left sample (128 without them)
    for (int y = 0; y < 4; ++y) memset(d + y * ds, haveL ? p[y * ps - 1] : 128, 4);
    return;
  }
  uint8_t runs[48];
  EdgeRuns4x4(p, ps, flags, runs);
  intra4x4::Emit(mode, d, ds, runs);
}

void Pred8x8(uint8_t* d, int32_t ds, const uint8_t* p, int32_t ps, int32_t mode, int32_t flags) {
  const bool haveT = flags & kAbove, haveL = flags & kLeft, haveC = flags & kCorner;
  int32_t t[16], l[8], c = 0;
  if (haveT) {
    for (int i = 0; i < 8; ++i) t[i] = p[i - ps];
    for (int i = 8; i < 16; ++i) t[i] = (flags & kAboveRight) ? p[i - ps] : t[7];
  }
  if (haveL)
    for (int i = 0; i < 8; ++i) l[i] = p[i * ps - 1];
  if (haveC) c = p[-ps - 1];
  int32_t T[16], L[8], C = 0;
  if (haveT) {
    T[0] = haveC ? (c + 2 * t[0] + t[1] + 2) >> 2 : (3 * t[0] + t[1] + 2) >> 2;
    for (int i = 1; i < 15; ++i) T[i] = (t[i - 1] + 2 * t[i] + t[i + 1] + 2) >> 2;
    T[15] = (t[14] + 3 * t[15] + 2) >> 2;
  } else {
    for (int i = 0; i < 16; ++i) T[i] = 128;
  }
  if (haveL) {
    L[0] = haveC ? (c + 2 * l[0] + l[1] + 2) >> 2 : (3 * l[0] + l[1] + 2) >> 2;
    for (int i = 1; i < 7; ++i) L[i] = (l[i - 1] + 2 * l[i] + l[i + 1] + 2) >> 2;
    L[7] = (l[6] + 3 * l[7] + 2) >> 2;
  } else {
    for (int i = 0; i < 8; ++i) L[i] = 128;
  }
  if (haveC) {
    if (haveT && haveL)
      C = (t[0] + 2 * c + l[0] + 2) >> 2;
    else if (haveT)
      C = (3 * c + t[0] + 2) >> 2;
    else if (haveL)
      C = (3 * c + l[0] + 2) >> 2;
    else
      C = c;
  }
  Directional<8>(d, ds, T, L, C, mode, haveT, haveL);
}

template <int N, int Modes>
void IntraCost(IntraPredFn pred, uint8_t* scratch, const uint8_t* pic, int32_t ps, int32_t flags, const uint8_t* src,
               int32_t ss, int32_t* costs) {
  for (int m = 0; m < Modes; ++m) {
    uint8_t* out = scratch + N * N * m;
    pred(out, N, pic, ps, m, flags);
    int32_t sad = 0;
    for (int y = 0; y < N; ++y)
      for (int x = 0; x < N; ++x) sad += abs(src[y * ss + x] - out[y * N + x]);
    costs[m] = sad;
  }
}

void Cost16(uint8_t* s, const uint8_t* p, int32_t ps, int32_t f, const uint8_t* src, int32_t ss, int32_t* c) {
  IntraCost<16, 4>(Pred16x16, s, p, ps, f, src, ss, c);
}
void Cost4(uint8_t* s, const uint8_t* p, int32_t ps, int32_t f, const uint8_t* src, int32_t ss, int32_t* c) {
  PredictAndMeasureAll4x4(s, p, ps, f, src, ss, c);
}
void Cost8(uint8_t* s, const uint8_t* p, int32_t ps, int32_t f, const uint8_t* src, int32_t ss, int32_t* c) {
  IntraCost<8, 9>(Pred8x8, s, p, ps, f, src, ss, c);
}
void CostChroma(uint8_t* s, const uint8_t* p, int32_t ps, int32_t f, const uint8_t* src, int32_t ss, int32_t* c) {
  IntraCost<8, 4>(PredChroma, s, p, ps, f, src, ss, c);
}

}  // namespace

void PredictAll4x4(uint8_t* d, const uint8_t* p, int32_t ps, int32_t flags) {
  const bool haveT = flags & kAbove, haveL = flags & kLeft;
  uint8_t runs[48];
  EdgeRuns4x4(p, ps, flags, runs);
  // Vertical and horizontal are the runs' copies when the edge is there.
  if (haveT)
    intra4x4::EmitRuns<0>(d, 4, runs);
  else
    memset(d, 128, 16);
  if (haveL)
    intra4x4::EmitRuns<1>(d + 16, 4, runs);
  else
    memset(d + 16, 128, 16);
  memset(d + 32, Dc4x4(p, ps, haveT, haveL), 16);
  intra4x4::EmitRuns<3>(d + 48, 4, runs);
  intra4x4::EmitRuns<4>(d + 64, 4, runs);
  intra4x4::EmitRuns<5>(d + 80, 4, runs);
  intra4x4::EmitRuns<6>(d + 96, 4, runs);
  intra4x4::EmitRuns<7>(d + 112, 4, runs);
  intra4x4::EmitRuns<8>(d + 128, 4, runs);
}

void IntraSads4x4(const uint8_t* src, int32_t ss, const uint8_t* pred, int32_t c[9]) {
#if defined(__SSE2__)
  // The source's four rows in one register, one vector SAD a mode.
  int32_t rows[4];
  for (int32_t y = 0; y < 4; ++y) memcpy(&rows[y], src + ss * y, 4);
  const __m128i s = _mm_setr_epi32(rows[0], rows[1], rows[2], rows[3]);
  for (int32_t k = 0; k < 9; ++k) {
    const __m128i d = _mm_sad_epu8(s, _mm_loadu_si128(reinterpret_cast<const __m128i*>(pred + 16 * k)));
    c[k] = _mm_cvtsi128_si32(d) + _mm_extract_epi16(d, 4);
  }
#else
  for (int32_t k = 0; k < 9; ++k) {
    int32_t sum = 0;
    for (int32_t y = 0; y < 4; ++y)
      for (int32_t x = 0; x < 4; ++x) sum += abs(src[y * ss + x] - pred[16 * k + 4 * y + x]);
    c[k] = sum;
  }
#endif
}

void PredictAndMeasureAll4x4(uint8_t* d, const uint8_t* p, int32_t pStride, int32_t flags, const uint8_t* src,
                             int32_t srcStride, int32_t c[9]) {
  PredictAndMeasureAll4x4Inline(d, p, pStride, flags, src, srcStride, c);
}

// The plane parameters of an N x N block (N 16 or 8) as Pred16x16 and
// PredChroma form them.
template <int N>
void PlaneParameters(const uint8_t* p, int32_t ps, int32_t* a, int32_t* b, int32_t* c) {
  constexpr int32_t half = N / 2, k = N == 16 ? 5 : 34;
  const uint8_t* top = p - ps;
  int32_t H = 0, V = 0;
  for (int x = 0; x < half; ++x) {
    H += (x + 1) * (top[half + x] - top[half - 2 - x]);
    V += (x + 1) * (p[(half + x) * ps - 1] - p[(half - 2 - x) * ps - 1]);
  }
  *a = 16 * (p[(N - 1) * ps - 1] + top[N - 1]);
  *b = (k * H + 32) >> 6;
  *c = (k * V + 32) >> 6;
}

#if defined(__SSE2__)
namespace {

inline int32_t Total(__m128i sums) { return _mm_cvtsi128_si32(sums) + _mm_cvtsi128_si32(_mm_srli_si128(sums, 8)); }

}  // namespace
#endif

#if defined(__SSE2__)
namespace {

// Sum of the four 32-bit lanes.
inline int32_t Sum32(__m128i v) {
  v = _mm_add_epi32(v, _mm_shuffle_epi32(v, 0x4e));
  v = _mm_add_epi32(v, _mm_shuffle_epi32(v, 0xb1));
  return _mm_cvtsi128_si32(v);
}

// The plane gradient sum (x + 1) (e[8 + x] - e[6 - x]) over x = 0 .. 7 of
// an edge e[-1 .. 15] given as near = e[-1 .. 6] and far = e[8 .. 15]
// (16-bit lanes): e[6 - x] is near's lane 7 - x, weighted 8 - lane.
inline int32_t PlaneGradient(__m128i near, __m128i far) {
  const __m128i up = _mm_setr_epi16(1, 2, 3, 4, 5, 6, 7, 8), downward = _mm_setr_epi16(8, 7, 6, 5, 4, 3, 2, 1);
  return Sum32(_mm_sub_epi32(_mm_madd_epi16(far, up), _mm_madd_epi16(near, downward)));
}

// The order of the row quads (quad q: rows 4q to 4q + 3).
constexpr int32_t kRowQuads[4] = {2, 3, 1, 0};

// The rows of the four 16x16 modes against the source, without the plane
// rows when Plane is false; a missing edge's mode is measured on the
// stand-in edge and not reported. The rows go in quads, the bottom half
// first (rows 8 to 15, then 4 to 7, then 0 to 3): the farther a row lies
// from the top edge, the worse the vertical and plane modes predict it. With
// limits, false (sums unset) once the sums of the rows measured so far
// (after 6, 8, 12 and 14 rows) of every mode in the mask reported (bit k:
// mode k) reach them. The quads go through one copy of the row code: laid
// out in full it took more instruction-cache room than its loop costs.
template <bool Plane>
__attribute__((always_inline)) inline bool Sads16x16Rows(const uint8_t* src, ptrdiff_t ss, __m128i top, __m128i left,
                                                         __m128i dc, __m128i lo, __m128i hi, __m128i base, __m128i down,
                                                         const int32_t* limits, int32_t reported, __m128i sums[4]) {
  // Each row's left byte over four bytes, a quad a vector, splat per row
  // from memory.
  __m128i spread[4];
  {
    const __m128i pairsLo = _mm_unpacklo_epi8(left, left), pairsHi = _mm_unpackhi_epi8(left, left);
    spread[0] = _mm_unpacklo_epi16(pairsLo, pairsLo);
    spread[1] = _mm_unpackhi_epi16(pairsLo, pairsLo);
    spread[2] = _mm_unpacklo_epi16(pairsHi, pairsHi);
    spread[3] = _mm_unpackhi_epi16(pairsHi, pairsHi);
  }
  __m128i sV = _mm_setzero_si128(), sH = sV, sD = sV, sP = sV;
  // The plane row's two halves are stepped down as they are (the 16-bit
  // sums wrap alike), which keeps one register fewer live.
  const __m128i firstLo = _mm_add_epi16(base, lo), firstHi = _mm_add_epi16(base, hi);
  __m128i rowLo = firstLo, rowHi = firstHi;
  auto row = [&](__m128i leftSplat) {
    const __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src));
    src += ss;
    // SSE2's SAD overwrites its first operand: the row's own vectors go
    // first, and the source last where it is read for the last time.
    sH = _mm_add_epi64(sH, _mm_sad_epu8(leftSplat, s));
    if (Plane) {
      const __m128i pred = _mm_packus_epi16(_mm_srai_epi16(rowLo, 5), _mm_srai_epi16(rowHi, 5));
      sP = _mm_add_epi64(sP, _mm_sad_epu8(pred, s));
      rowLo = _mm_add_epi16(rowLo, down);
      rowHi = _mm_add_epi16(rowHi, down);
    }
    sV = _mm_add_epi64(sV, _mm_sad_epu8(top, s));
    sD = _mm_add_epi64(sD, _mm_sad_epu8(s, dc));
    // Each row adds into the sums as it comes: regrouping the additions
    // across rows would hold every row's sums at once and spill them.
    asm("" : "+x"(sV), "+x"(sH), "+x"(sD), "+x"(sP), "+r"(src));
  };
  // Up to fourteen rows' sums fit 16 bits: packed twice, each mode's two
  // halves are adjacent words, added pairwise into its 32-bit lane.
  auto reached = [&]() {
    const __m128i vh = _mm_packs_epi32(sV, sH), dp = _mm_packs_epi32(sD, sP);
    const __m128i partial = _mm_madd_epi16(_mm_packs_epi32(vh, dp), _mm_set1_epi16(1));
    const __m128i below = _mm_cmplt_epi32(partial, _mm_loadu_si128(reinterpret_cast<const __m128i*>(limits)));
    return !(_mm_movemask_ps(_mm_castsi128_ps(below)) & reported);
  };
  const uint8_t* const first = src;
  for (int32_t i = 0; i < 4; ++i) {
    const int32_t q = kRowQuads[i];
    // After 8 and 12 rows.
    if (i >= 2 && limits && reached()) return false;
    src = first + static_cast<ptrdiff_t>(4 * q) * ss;
    if (Plane && i != 1) {
      const __m128i step = _mm_mullo_epi16(down, _mm_set1_epi16(static_cast<int16_t>(4 * q)));
      rowLo = _mm_add_epi16(firstLo, step);
      rowHi = _mm_add_epi16(firstHi, step);
    }
    const __m128i* const quad = &spread[q];
    row(_mm_shuffle_epi32(*quad, 0x00));
    row(_mm_shuffle_epi32(*quad, 0x55));
    // After 6 and 14 rows.
    if ((i & 1) && limits && reached()) return false;
    row(_mm_shuffle_epi32(*quad, 0xaa));
    row(_mm_shuffle_epi32(*quad, 0xff));
  }
  sums[0] = sV;
  sums[1] = sH;
  sums[2] = sD;
  sums[3] = sP;
  return true;
}

}  // namespace
#endif

#if defined(__SSE2__)
namespace {

// IntraSads16x16's measures; with All every neighbour is there (flags &
// 0x23 is 0x23), the tests of the neighbours folded away. A nonzero FixedSs
// is the source's row stride.
template <bool All, ptrdiff_t FixedSs>
__attribute__((noinline)) bool Sads16x16(const uint8_t* p, ptrdiff_t ps, int32_t flags, const uint8_t* src,
                                         ptrdiff_t srcStride, int32_t sads[4], const int32_t* limits) {
  const bool haveT = All || (flags & kAbove), haveL = All || (flags & kLeft), plane = All;
  const ptrdiff_t ss = FixedSs ? FixedSs : srcStride;
  // One pass over the source rows measures every mode; the left column is
  // gathered once (its bytes splat per row), and the plane rows are formed
  // as PlaneRows16 forms them.
  const uint8_t* top = p - ps;
  const __m128i zero = _mm_setzero_si128();
  const __m128i t = haveT ? _mm_loadu_si128(reinterpret_cast<const __m128i*>(top)) : zero;
  __m128i l = zero;
  if (haveL) {
    // Each row's word ending at its left sample (the left macroblock has
    // both bytes) is inserted whole; the high bytes are the column.
    // Each row's word is addressed from the column's first or ninth row by
    // a multiple of the stride, so that no pointer steps row by row.
    const ptrdiff_t s1 = ps;
    auto word = [s1](const uint8_t* e, int32_t k) {
      uint16_t v;
      memcpy(&v, e + k * s1, sizeof(v));
      return v;
    };
    const uint8_t* e0 = p - 2;
    const uint8_t* e8 = e0 + 8 * s1;
    __m128i w[2] = {zero, zero};
    w[0] = _mm_insert_epi16(w[0], word(e0, 0), 0);
    w[0] = _mm_insert_epi16(w[0], word(e0, 1), 1);
    w[0] = _mm_insert_epi16(w[0], word(e0, 2), 2);
    w[0] = _mm_insert_epi16(w[0], word(e0, 3), 3);
    w[0] = _mm_insert_epi16(w[0], word(e0, 4), 4);
    w[0] = _mm_insert_epi16(w[0], word(e0, 5), 5);
    w[0] = _mm_insert_epi16(w[0], word(e0, 6), 6);
    w[0] = _mm_insert_epi16(w[0], word(e0, 7), 7);
    w[1] = _mm_insert_epi16(w[1], word(e8, 0), 0);
    w[1] = _mm_insert_epi16(w[1], word(e8, 1), 1);
    w[1] = _mm_insert_epi16(w[1], word(e8, 2), 2);
    w[1] = _mm_insert_epi16(w[1], word(e8, 3), 3);
    w[1] = _mm_insert_epi16(w[1], word(e8, 4), 4);
    w[1] = _mm_insert_epi16(w[1], word(e8, 5), 5);
    w[1] = _mm_insert_epi16(w[1], word(e8, 6), 6);
    w[1] = _mm_insert_epi16(w[1], word(e8, 7), 7);
    l = _mm_packus_epi16(_mm_srli_epi16(w[0], 8), _mm_srli_epi16(w[1], 8));
  }
  const __m128i edgeSums = _mm_sad_epu8(_mm_unpacklo_epi64(t, l), zero);
  const __m128i edgeSums2 = _mm_sad_epu8(_mm_unpackhi_epi64(t, l), zero);
  const int32_t sumT = _mm_cvtsi128_si32(edgeSums) + _mm_cvtsi128_si32(edgeSums2);
  const int32_t sumL = _mm_extract_epi16(edgeSums, 4) + _mm_extract_epi16(edgeSums2, 4);
  const int32_t dcValue = haveT && haveL ? (sumT + sumL + 16) >> 5
                          : haveT        ? (sumT + 8) >> 4
                          : haveL        ? (sumL + 8) >> 4
                                         : 128;
  const __m128i dc = _mm_set1_epi8(static_cast<char>(dcValue));
  __m128i sums[4];
  if (plane) {
    const __m128i corner = _mm_cvtsi32_si128(top[-1]);
    const int32_t H = PlaneGradient(_mm_unpacklo_epi8(_mm_or_si128(_mm_slli_si128(t, 1), corner), zero),
                                    _mm_unpackhi_epi8(t, zero));
    const int32_t V = PlaneGradient(_mm_unpacklo_epi8(_mm_or_si128(_mm_slli_si128(l, 1), corner), zero),
                                    _mm_unpackhi_epi8(l, zero));
    const int32_t a = 16 * (p[15 * ps - 1] + top[15]);
    const int32_t b = (5 * H + 32) >> 6, c = (5 * V + 32) >> 6;
    // Lane x of the halves is (x - 7) b and (x + 1) b (16-bit products).
    const __m128i bs = _mm_set1_epi16(static_cast<int16_t>(b));
    const __m128i lo = _mm_mullo_epi16(bs, _mm_setr_epi16(-7, -6, -5, -4, -3, -2, -1, 0));
    const __m128i hi = _mm_mullo_epi16(bs, _mm_setr_epi16(1, 2, 3, 4, 5, 6, 7, 8));
    if (!Sads16x16Rows<true>(src, ss, t, l, dc, lo, hi, _mm_set1_epi16(static_cast<int16_t>(a - 7 * c + 16)),
                             _mm_set1_epi16(static_cast<int16_t>(c)), limits, 0x0f, sums))
      return false;
  } else {
    const int32_t reported = (haveT ? 0x01 : 0) | (haveL ? 0x02 : 0) | 0x04;
    if (!Sads16x16Rows<false>(src, ss, t, l, dc, zero, zero, zero, zero, limits, reported, sums)) return false;
  }
  if (haveT) sads[0] = Total(sums[0]);
  if (haveL) sads[1] = Total(sums[1]);
  sads[2] = Total(sums[2]);
  if (plane) sads[3] = Total(sums[3]);
  return true;
}

}  // namespace
#endif

bool IntraSads16x16(const uint8_t* p, int32_t ps, int32_t flags, const uint8_t* src, int32_t ss, int32_t sads[4],
                    const int32_t* limits) {
#if defined(__SSE2__)
  // As the chroma kernel: each form apart, the common one (every neighbour,
  // the macroblock buffer's source) with its source stride a constant.
  if ((flags & 0x23) == 0x23 && ss == 32) return Sads16x16<true, 32>(p, ps, flags, src, ss, sads, limits);
  if ((flags & 0x23) == 0x23) return Sads16x16<true, 0>(p, ps, flags, src, ss, sads, limits);
  return Sads16x16<false, 0>(p, ps, flags, src, ss, sads, limits);
#else
  const bool haveT = flags & kAbove, haveL = flags & kLeft, plane = (flags & 0x23) == 0x23;
  for (int32_t mode = 0; mode < 4; ++mode) {
    if ((mode == 0 && !haveT) || (mode == 1 && !haveL) || (mode == 3 && !plane)) continue;
    uint8_t pred[16 * 16];
    Pred16x16(pred, 16, p, ps, mode, flags);
    int32_t sad = 0;
    for (int32_t y = 0; y < 16; ++y)
      for (int32_t x = 0; x < 16; ++x) sad += abs(src[y * ss + x] - pred[16 * y + x]);
    sads[mode] = sad;
  }
#endif
  return true;
}

#if defined(__SSE2__)
namespace {

// IntraSadsChroma's measures of the modes flags leaves available; with All
// every neighbour is there (flags & 0x23 is 0x23), the tests of the
// neighbours folded away. A nonzero FixedSs is the source's row stride,
// its rows then addressed by constant offsets. With Masked only the modes
// in modeMask (bit k: mode k) are measured, and only the edges they read
// gathered.
template <bool All, ptrdiff_t FixedSs, bool Masked>
__attribute__((noinline)) void ChromaSads(const uint8_t* p, ptrdiff_t ps, int32_t flags, const uint8_t* src,
                                          ptrdiff_t srcStride, int32_t sads[4], int32_t modeMask) {
  const ptrdiff_t ss = FixedSs ? FixedSs : srcStride;
  const int32_t modes = Masked ? modeMask : 0x0f;
  const bool haveT = All || (flags & kAbove), haveL = All || (flags & kLeft), plane = All;
  // Two rows of 8 a register; the source's four pairs are loaded once for
  // the four modes, the edges once for their predictions (DC and plane read
  // both, horizontal the left, vertical the top).
  const uint8_t* top = p - ps;
  const __m128i zero = _mm_setzero_si128();
  const __m128i t = haveT && (modes & 0x0d) ? _mm_loadl_epi64(reinterpret_cast<const __m128i*>(top)) : zero;
  __m128i l = zero;
  if (haveL && (modes & 0x0b)) {
    // Each row's word ending at its left sample (the left macroblock has
    // both bytes) is inserted whole; the high bytes are the column.
    auto word = [p](ptrdiff_t offset) {
      uint16_t v;
      memcpy(&v, p + offset - 2, sizeof(v));
      return v;
    };
    __m128i w = zero;
    w = _mm_insert_epi16(w, word(0), 0);
    w = _mm_insert_epi16(w, word(ps), 1);
    w = _mm_insert_epi16(w, word(2 * ps), 2);
    w = _mm_insert_epi16(w, word(3 * ps), 3);
    w = _mm_insert_epi16(w, word(4 * ps), 4);
    w = _mm_insert_epi16(w, word(5 * ps), 5);
    w = _mm_insert_epi16(w, word(6 * ps), 6);
    w = _mm_insert_epi16(w, word(7 * ps), 7);
    l = _mm_packus_epi16(_mm_srli_epi16(w, 8), zero);
  }
  // (Written out: as a loop the four pairs went through memory.)
  auto pair = [=](int32_t k) {
    return _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(src + 2 * k * ss)),
                              _mm_loadl_epi64(reinterpret_cast<const __m128i*>(src + (2 * k + 1) * ss)));
  };
  const __m128i s[4] = {pair(0), pair(1), pair(2), pair(3)};
  // A mode's SAD as its two 64-bit halves' sums.
  auto measure = [&](__m128i r01, __m128i r23, __m128i r45, __m128i r67) {
    return _mm_add_epi64(_mm_add_epi64(_mm_sad_epu8(r01, s[0]), _mm_sad_epu8(r23, s[1])),
                         _mm_add_epi64(_mm_sad_epu8(r45, s[2]), _mm_sad_epu8(r67, s[3])));
  };
  // DC: the quadrants' edge halves, as ChromaDcQuadrants takes them: the
  // sums of t[0..3], t[4..7] (l the same) in 32-bit lanes 0 and 2, the
  // others 0.
  __m128i sumDc = zero;
  if (modes & 0x01) {
    const __m128i halvesT = _mm_sad_epu8(_mm_unpacklo_epi32(t, zero), zero);
    const __m128i halvesL = _mm_sad_epu8(_mm_unpacklo_epi32(l, zero), zero);
    // The quadrants' values as 32-bit lanes: each sum x of eight samples
    // gives (x + 4) >> 3 = (2 x + 8) >> 4 and of four (x + 2) >> 2 =
    // (4 x + 8) >> 4, one multiply-add of the sums (below 2^11) for all four.
    auto rounded = [](__m128i sums, __m128i factors) {
      return _mm_srli_epi32(_mm_add_epi32(_mm_madd_epi16(sums, factors), _mm_set1_epi32(8)), 4);
    };
    __m128i v;
    if (haveT && haveL) {
      // [t0 + l0, t1, l1, t1 + l1] (lane 1 of each is 0).
      v = rounded(_mm_add_epi32(_mm_shuffle_epi32(halvesT, 0x98), _mm_shuffle_epi32(halvesL, 0xA4)),
                  _mm_setr_epi16(2, 0, 4, 0, 4, 0, 2, 0));
    } else if (haveT) {
      v = rounded(_mm_shuffle_epi32(halvesT, 0x88), _mm_setr_epi16(4, 0, 4, 0, 4, 0, 4, 0));  // [t0, t1, t0, t1]
    } else if (haveL) {
      v = rounded(_mm_shuffle_epi32(halvesL, 0xA0), _mm_setr_epi16(4, 0, 4, 0, 4, 0, 4, 0));  // [l0, l0, l1, l1]
    } else {
      v = _mm_set1_epi32(128);
    }
    // Each value (at most 255) in the four bytes of its lane: times 0x0101
    // in 16 bits, the words doubled.
    const __m128i w = _mm_mullo_epi16(_mm_packs_epi32(v, v), _mm_set1_epi16(0x0101));
    const __m128i quads = _mm_unpacklo_epi16(w, w);
    const __m128i upper = _mm_shuffle_epi32(quads, 0x44), lower = _mm_shuffle_epi32(quads, 0xEE);
    sumDc = measure(upper, upper, lower, lower);
  }
  auto sumH = [&]() {
    const __m128i pairs = _mm_unpacklo_epi8(l, l);
    const __m128i q0 = _mm_unpacklo_epi16(pairs, pairs), q1 = _mm_unpackhi_epi16(pairs, pairs);
    return measure(_mm_unpacklo_epi32(q0, q0), _mm_unpackhi_epi32(q0, q0), _mm_unpacklo_epi32(q1, q1),
                   _mm_unpackhi_epi32(q1, q1));
  };
  auto sumV = [&]() {
    const __m128i pair = _mm_unpacklo_epi64(t, t);
    return measure(pair, pair, pair, pair);
  };
  if (!plane || Masked) {
    if (modes & 0x01) sads[0] = Total(sumDc);
    if (haveL && (modes & 0x02)) sads[1] = Total(sumH());
    if (haveT && (modes & 0x04)) sads[2] = Total(sumV());
    if (!plane || !(modes & 0x08)) return;
  }
  // H and V together: lanes 0-3 the top's terms, 4-7 the left's, each
  // (x + 1) (e[4 + x] - e[2 - x]) with e[-1] the corner.
  const __m128i corner = _mm_cvtsi32_si128(top[-1]);
  const __m128i far = _mm_unpackhi_epi64(_mm_unpacklo_epi8(t, zero), _mm_unpacklo_epi8(l, zero));
  const __m128i near = _mm_unpacklo_epi64(_mm_unpacklo_epi8(_mm_or_si128(_mm_slli_si128(t, 1), corner), zero),
                                          _mm_unpacklo_epi8(_mm_or_si128(_mm_slli_si128(l, 1), corner), zero));
  const __m128i terms = _mm_sub_epi32(_mm_madd_epi16(far, _mm_setr_epi16(1, 2, 3, 4, 1, 2, 3, 4)),
                                      _mm_madd_epi16(near, _mm_setr_epi16(4, 3, 2, 1, 4, 3, 2, 1)));
  const __m128i sumsHV = _mm_add_epi32(terms, _mm_shuffle_epi32(terms, 0xb1));
  const int32_t H = _mm_cvtsi128_si32(sumsHV), V = _mm_cvtsi128_si32(_mm_srli_si128(sumsHV, 8));
  const int32_t a = 16 * (p[7 * ps - 1] + top[7]);
  const int32_t b = (34 * H + 32) >> 6, c = (34 * V + 32) >> 6;
  // PlaneRows<8>: 16-bit sums, shifted and clipped per row; lane x of the
  // step is (x - 3) b (16-bit products).
  const __m128i step =
      _mm_mullo_epi16(_mm_set1_epi16(static_cast<int16_t>(b)), _mm_setr_epi16(-3, -2, -1, 0, 1, 2, 3, 4));
  const __m128i down = _mm_set1_epi16(static_cast<int16_t>(c));
  __m128i base = _mm_add_epi16(_mm_set1_epi16(static_cast<int16_t>(a - 3 * c + 16)), step);
  // Two rows a register (written out: as a loop the rows went through
  // memory).
  auto rowPair = [&base, down]() {
    const __m128i next = _mm_add_epi16(base, down);
    const __m128i pair = _mm_packus_epi16(_mm_srai_epi16(base, 5), _mm_srai_epi16(next, 5));
    base = _mm_add_epi16(next, down);
    return pair;
  };
  const __m128i rows01 = rowPair(), rows23 = rowPair(), rows45 = rowPair(), rows67 = rowPair();
  const __m128i sumPlane = measure(rows01, rows23, rows45, rows67);
  if (Masked) {
    sads[3] = Total(sumPlane);
    return;
  }
  // Every mode measured: the four totals (the low 32 bits of each sum's
  // halves added) stored at once.
  const __m128 dcH = _mm_shuffle_ps(_mm_castsi128_ps(sumDc), _mm_castsi128_ps(sumH()), 0x88);
  const __m128 vPlane = _mm_shuffle_ps(_mm_castsi128_ps(sumV()), _mm_castsi128_ps(sumPlane), 0x88);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(sads),
                   _mm_add_epi32(_mm_castps_si128(_mm_shuffle_ps(dcH, vPlane, 0x88)),
                                 _mm_castps_si128(_mm_shuffle_ps(dcH, vPlane, 0xDD))));
}

}  // namespace
#endif

void IntraSadsChroma(const uint8_t* p, int32_t pStride, int32_t flags, const uint8_t* src, int32_t srcStride,
                     int32_t sads[4], int32_t modes) {
  const ptrdiff_t ps = pStride, ss = srcStride;  // as in PredictAndMeasureAll4x4
#if defined(__SSE2__)
  // Most macroblocks have every neighbour: their four modes are measured
  // without a test of each neighbour, and mostly from the macroblock
  // buffer's source (stride 32). (Each form apart, with only the registers
  // it needs saved.) Only that form leaves modes out.
  if ((flags & 0x23) == 0x23 && ss == 32 && modes != 0x0f)
    ChromaSads<true, 32, true>(p, ps, flags, src, ss, sads, modes);
  else if ((flags & 0x23) == 0x23 && ss == 32)
    ChromaSads<true, 32, false>(p, ps, flags, src, ss, sads, modes);
  else if ((flags & 0x23) == 0x23)
    ChromaSads<true, 0, false>(p, ps, flags, src, ss, sads, modes);
  else
    ChromaSads<false, 0, false>(p, ps, flags, src, ss, sads, modes);
#else
  const bool haveT = flags & kAbove, haveL = flags & kLeft, plane = (flags & 0x23) == 0x23;
  for (int32_t mode = 0; mode < 4; ++mode) {
    if (!(modes & (1 << mode))) continue;
    if ((mode == 1 && !haveL) || (mode == 2 && !haveT) || (mode == 3 && !plane)) continue;
    uint8_t pred[8 * 8];
    PredChroma(pred, 8, p, ps, mode, flags);
    int32_t sad = 0;
    for (int32_t y = 0; y < 8; ++y)
      for (int32_t x = 0; x < 8; ++x) sad += abs(src[y * ss + x] - pred[8 * y + x]);
    sads[mode] = sad;
  }
#endif
}

void FillPlainIntra(DspTable* t) {
  t->intraPred16x16 = Pred16x16;
  t->intraCost16x16 = Cost16;
  t->intraPred4x4 = Pred4x4;
  t->intraCost4x4 = Cost4;
  t->intraPred8x8 = Pred8x8;
  t->intraCost8x8 = Cost8;
  t->intraPredChroma = PredChroma;
  t->intraCostChroma = CostChroma;
}

}  // namespace TLXVC
