#include "jpx/JP2KWavelet.h"

#include <algorithm>
#include <vector>

#include "jpx/JP2KMem.h"

namespace {

constexpr int kPad = 4;
constexpr int32_t kStrip = 64;

// Fills the kPad samples on each side of x[0..n) by whole-sample symmetric
// extension (period 2(n - 1)).
template <class T>
void Extend(T* x, int32_t n) {
  for (int k = 1; k <= kPad; ++k) {
    int32_t period = 2 * (n - 1);
    auto mirror = [&](int32_t i) {
      if (period == 0) return 0;
      i %= period;
      if (i < 0) i += period;
      return i >= n ? period - i : i;
    };
    x[-k] = x[mirror(-k)];
    x[n - 1 + k] = x[mirror(n - 1 + k)];
  }
}

// 1D synthesis of n interleaved samples; i0 is the coordinate of x[0]
// (even coordinates hold low-pass samples).
void Synth53(int32_t* x, int32_t n, int32_t i0, int32_t*) {
  if (n == 1) {
    if (i0 & 1) x[0] /= 2;
    return;
  }
  Extend(x, n);
  // Even coordinates over [-1, n]: X(2n) -= floor((X(2n-1) + X(2n+1) + 2) / 4).
  for (int32_t i = ((i0 - 1) & 1) == 0 ? -1 : 0; i <= n; i += 2) x[i] -= (x[i - 1] + x[i + 1] + 2) >> 2;
  // Odd coordinates over [0, n): X(2n+1) += floor((X(2n) + X(2n+2)) / 2).
  for (int32_t i = (i0 & 1) ? 0 : 1; i < n; i += 2) x[i] += (x[i - 1] + x[i + 1]) >> 1;
}

constexpr float kAlpha = -1.586134342059924f;
constexpr float kBeta = -0.052980118572961f;
constexpr float kGamma = 0.882911075530934f;
constexpr float kDelta = 0.443506852043971f;
constexpr float kK = 1.230174104914001f;

// One lifting step over split samples: x[j] -= c * (n[j] + n[j + 1]).
inline void LiftSplit(float* __restrict x, const float* __restrict n, int32_t j0, int32_t j1, float c) {
  for (int32_t j = j0; j < j1; ++j) x[j] -= c * (n[j] + n[j + 1]);
}

// The 9/7 steps run on the even (low-pass) and odd coordinates held apart
// in split[], so that every step reads and writes contiguous samples: the
// sample at x[2j + p] is E[j] and the one at x[2j + 1 - p] is O[j].
void Synth97(float* x, int32_t n, int32_t i0, float* split) {
  if (n == 1) {
    if (i0 & 1) x[0] /= 2;
    return;
  }
  Extend(x, n);
  const int32_t p = i0 & 1;
  const int32_t lo = -kPad, hi = n + kPad;  // valid extended range [lo, hi)
  // j with a <= 2j + par < b (ceilings by arithmetic shifts).
  auto first = [](int32_t a, int32_t par) { return (a - par + 1) >> 1; };
  float* const E = split + kPad;
  float* const O = split + kPad + (n + 2 * kPad) / 2 + 2 * kPad;
  const int32_t e0 = first(lo, p), e1 = first(hi, p);
  const int32_t o0 = first(lo, 1 - p), o1 = first(hi, 1 - p);
  for (int32_t j = e0; j < e1; ++j) E[j] = x[2 * j + p] * kK;
  for (int32_t j = o0; j < o1; ++j) O[j] = x[2 * j + 1 - p] * (1.0f / kK);
  // Even steps read O[j - 1 + p] and O[j + p]; odd steps E[j - p] and E[j + 1 - p].
  const float* const Ol = O - 1 + p;
  const float* const El = E - p;
  LiftSplit(E, Ol, first(lo + 1, p), first(hi - 1, p), kDelta);
  LiftSplit(O, El, first(lo + 2, 1 - p), first(hi - 2, 1 - p), kGamma);
  LiftSplit(E, Ol, first(lo + 3, p), first(hi - 3, p), kBeta);
  LiftSplit(O, El, first(0, 1 - p), first(n, 1 - p), kAlpha);
  for (int32_t j = first(0, p), e = first(n, p); j < e; ++j) x[2 * j + p] = E[j];
  for (int32_t j = first(0, 1 - p), e = first(n, 1 - p); j < e; ++j) x[2 * j + 1 - p] = O[j];
}

// Vertical synthesis over a strip of S columns held as rows of a temporary
// block: each lifting step runs along whole rows, and the symmetric
// extension reads the mirrored row (the signal stays symmetric from step to
// step, so only rows inside the signal are updated).
template <class T, class Step>
inline void LiftRows(T* const* rows, int32_t n, int32_t first, int32_t S, Step step) {
  for (int32_t i = first; i < n; i += 2) {
    const T* up = rows[i == 0 ? 1 : i - 1];
    const T* dn = rows[i + 1 >= n ? n - 2 : i + 1];
    T* x = rows[i];
    for (int32_t k = 0; k < S; ++k) step(x[k], up[k], dn[k]);
  }
}

inline void SynthRows(int32_t* const* rows, int32_t n, int32_t i0, int32_t S) {
  const int32_t evenFirst = (i0 & 1) ? 1 : 0;  // index of the first even coordinate
  LiftRows(rows, n, evenFirst, S, [](int32_t& x, int32_t u, int32_t d) { x -= (u + d + 2) >> 2; });
  LiftRows(rows, n, 1 - evenFirst, S, [](int32_t& x, int32_t u, int32_t d) { x += (u + d) >> 1; });
}

inline void SynthRows(float* const* rows, int32_t n, int32_t i0, int32_t S) {
  const int32_t evenFirst = (i0 & 1) ? 1 : 0;
  for (int32_t i = 0; i < n; ++i) {
    const float m = ((i & 1) == (evenFirst & 1)) ? kK : 1.0f / kK;
    for (int32_t k = 0; k < S; ++k) rows[i][k] *= m;
  }
  LiftRows(rows, n, evenFirst, S, [](float& x, float u, float d) { x -= kDelta * (u + d); });
  LiftRows(rows, n, 1 - evenFirst, S, [](float& x, float u, float d) { x -= kGamma * (u + d); });
  LiftRows(rows, n, evenFirst, S, [](float& x, float u, float d) { x -= kBeta * (u + d); });
  LiftRows(rows, n, 1 - evenFirst, S, [](float& x, float u, float d) { x -= kAlpha * (u + d); });
}

template <class T, void (*Synth)(T*, int32_t, int32_t, T*)>
void Inverse(T* plane, const JP2KResolutionRects& rects, int32_t target, int32_t start) {
  if (start < 1) start = 1;
  if (target < start) return;
  const int32_t stride = rects.r[target].Width();
  int32_t maxLen = 0;
  for (int32_t r = 1; r <= target; ++r) {
    if (rects.r[r].Width() > maxLen) maxLen = rects.r[r].Width();
    if (rects.r[r].Height() > maxLen) maxLen = rects.r[r].Height();
  }
  JVec<T> tmp(static_cast<size_t>(maxLen + 2 * kPad + 2));
  T* t = tmp.data() + kPad;
  JVec<T> split(static_cast<size_t>(maxLen + 8 * kPad));
  JVec<T> strip(static_cast<size_t>(maxLen) * kStrip);
  JVec<T*> rows(static_cast<size_t>(maxLen));
  for (int32_t r = start; r <= target; ++r) {
    const JP2KRect& cur = rects.r[r];
    const JP2KRect& low = rects.r[r - 1];
    const int32_t w = cur.Width(), h = cur.Height();
    if (w <= 0 || h <= 0) continue;
    const int32_t wl = low.Width(), hl = low.Height();
    // Rows: low half then high half -> interleaved by the parity of x0.
    const int32_t px = cur.x0 & 1;
    for (int32_t y = 0; y < h; ++y) {
      T* row = plane + static_cast<int64_t>(y) * stride;
      for (int32_t i = 0; i < wl; ++i) t[2 * i + px] = row[i];
      for (int32_t i = 0; i < w - wl; ++i) t[2 * i + 1 - px] = row[wl + i];
      Synth(t, w, cur.x0, split.data());
      for (int32_t i = 0; i < w; ++i) row[i] = t[i];
    }
    const int32_t py = cur.y0 & 1;
    for (int32_t xs = 0; xs < w; xs += kStrip) {
      const int32_t sw = std::min(kStrip, w - xs);
      for (int32_t j = 0; j < h; ++j) {
        const int32_t src = ((j - py) & 1) == 0 ? (j - py) / 2 : hl + (j - 1 + py) / 2;
        rows[j] = strip.data() + static_cast<int64_t>(j) * kStrip;
        const T* from = plane + static_cast<int64_t>(src) * stride + xs;
        std::copy(from, from + sw, rows[j]);
      }
      if (h == 1) {
        if (cur.y0 & 1)
          for (int32_t k = 0; k < sw; ++k) rows[0][k] /= 2;
      } else {
        SynthRows(rows.data(), h, cur.y0, sw);
      }
      for (int32_t j = 0; j < h; ++j) std::copy(rows[j], rows[j] + sw, plane + static_cast<int64_t>(j) * stride + xs);
    }
  }
}

}  // namespace

void JP2KInverseDWT53(int32_t* plane, const JP2KResolutionRects& rects, int32_t target,
                      int32_t start) {
  Inverse<int32_t, Synth53>(plane, rects, target, start);
}

void JP2KInverseDWT97(float* plane, const JP2KResolutionRects& rects, int32_t target,
                      int32_t start) {
  Inverse<float, Synth97>(plane, rects, target, start);
}

void JP2KInverseRCT(int32_t* c0, int32_t* c1, int32_t* c2, int64_t n) {
  for (int64_t i = 0; i < n; ++i) {
    int32_t y = c0[i], u = c1[i], v = c2[i];
    int32_t g = y - ((u + v) >> 2);
    c0[i] = v + g;
    c1[i] = g;
    c2[i] = u + g;
  }
}

void JP2KInverseICT(float* c0, float* c1, float* c2, int64_t n) {
  for (int64_t i = 0; i < n; ++i) {
    float y = c0[i], cb = c1[i], cr = c2[i];
    c0[i] = y + 1.402f * cr;
    c1[i] = y - 0.34413f * cb - 0.71414f * cr;
    c2[i] = y + 1.772f * cb;
  }
}
