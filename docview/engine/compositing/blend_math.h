// The per-component arithmetic of the blend kernels, bit for bit: bytes
// (255 = 1.0, colour premultiplied) in 32-bit signed integers with
// arithmetic shifts. Each separable term returns the output colour byte of
// one component from the backdrop's alpha and colour (ab, cb) and the
// source's (as, cs); the non-separable functions work on unpremultiplied
// 16.16 triples. Pure functions, callable from any thread.
#pragma once

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "engine/runtime/fixed.h"

namespace lumora {
namespace transparency {

inline int32_t div255(int32_t t) { return (t + (t >> 8)) >> 8; }
inline int32_t mul8(int32_t a, int32_t b) { return div255(a * b + 128) & 255; }
inline int32_t blendByteToFixed(int32_t v) { return 257 * v + (v >= 128 ? 1 : 0); }
// For values in 0..0x10000: 0x10000 gives 255.
inline int32_t blendFixedToByte(int32_t v) { return (v > 32767 ? v - 1 : v) >> 8; }

// FixedDiv's 16.16 quotient: a 65536 / b truncated toward zero, saturated
// at +-0x7FFFFFFF, 0 / b = 0, a / 0 = 0x7FFFFFFF. One double division
// (much faster than a 64-bit integer division on both targets), exact once
// truncated: with n = |a| 65536 < 2^48 and d = |b| <= 2^31, a quotient
// n / d between k and k + 1 lies at least 1 / d below k + 1, more than the
// division's rounding error (k + 1) 2^-53 as (k + 1) d < 2^49.
inline int32_t quotient16(int32_t a, int32_t b) {
  if (b == 0) return a == 0 ? 0 : 0x7FFFFFFF;
  const double q = static_cast<double>(a) * 65536.0 / static_cast<double>(b);
  if (q >= 2147483647.0) return 0x7FFFFFFF;
  if (q <= -2147483647.0) return -0x7FFFFFFF;
  return static_cast<int32_t>(q);
}

// (FixedSqrt(byteToFixed(v)), less 1 above 32767) >> 8 & 255 for a byte v:
// SoftLight's square root, from the float root of byteToFixed(v) (the same
// for all 256 bytes; a computation, so that loops of it vectorise).
inline int32_t softLightRoot(int32_t v) {
  const int32_t n = 257 * (v & 255) + ((v >> 7) & 1);
  const int32_t s = static_cast<int32_t>(std::sqrt(static_cast<float>(n)) * 256.0f);
  return ((s > 32767 ? s - 1 : s) >> 8) & 255;
}

// n / d truncated for 0 <= n < 2^17 and 0 < d < 256, by a float division:
// exact, as a quotient between k and k + 1 lies at least 1 / d below k + 1,
// more than the rounding error (k + 1) 2^-24 ((k + 1) d < 2^18). Loops of
// these vectorise where an integer division would not.
inline int32_t quotientOfBytes(int32_t n, int32_t d) {
  return static_cast<int32_t>(static_cast<float>(n) / static_cast<float>(d));
}

// The modified source byte for blend term t: the source outside the
// backdrop plus the 8-bit premultiplied blend.
inline uint8_t blendOutput(int32_t ab, int32_t cs, int32_t t) {
  return static_cast<uint8_t>(div255((255 - ab) * cs + 255 * (t & 255) + 128));
}

// Separable modes. Each struct has term(ab, cb, as, cs) -> blend term, and
// the whole-output form out(ab, cb, as, cs) -> colour byte.
struct MultiplyTerm {
  static uint8_t out(int32_t ab, int32_t cb, int32_t, int32_t cs) {
    return static_cast<uint8_t>(div255(cs * ((255 - ab + cb) & 255) + 128));
  }
};
struct ScreenTerm {
  static uint8_t out(int32_t, int32_t cb, int32_t as, int32_t cs) {
    return static_cast<uint8_t>(div255(cb * (as - cs) + 255 * cs + 128));
  }
};

// Modes whose output is the output rule over their term.
template <class T>
struct TermOutput {
  __attribute__((always_inline)) static uint8_t out(int32_t ab, int32_t cb, int32_t as, int32_t cs) {
    return blendOutput(ab, cs, T::term(ab, cb, as, cs));
  }
};

struct LightenTerm : TermOutput<LightenTerm> {
  static int32_t term(int32_t ab, int32_t cb, int32_t as, int32_t cs) {
    const int32_t a = mul8(cs, ab), b = mul8(as, cb);
    return a > b ? a : b;
  }
};
struct DarkenTerm : TermOutput<DarkenTerm> {
  static int32_t term(int32_t ab, int32_t cb, int32_t as, int32_t cs) {
    const int32_t a = mul8(cs, ab), b = mul8(as, cb);
    return a < b ? a : b;
  }
};
struct OverlayTerm : TermOutput<OverlayTerm> {
  static int32_t term(int32_t ab, int32_t cb, int32_t as, int32_t cs) {
    if (2 * cb > ab) return div255((as - cs) * ((2 * cb - ab) & 255) + cs * ab + 128) & 255;
    return mul8(cs, (2 * cb) & 255);
  }
};
struct HardLightTerm : TermOutput<HardLightTerm> {
  static int32_t term(int32_t ab, int32_t cb, int32_t as, int32_t cs) {
    if (2 * cs > as) return div255((ab - cb) * ((2 * cs - as) & 255) + cb * as + 128) & 255;
    return mul8(cb, (2 * cs) & 255);
  }
};
struct DifferenceTerm : TermOutput<DifferenceTerm> {
  static int32_t term(int32_t ab, int32_t cb, int32_t as, int32_t cs) {
    const int32_t d = mul8(cs, ab) - mul8(cb, as);
    return d < 0 ? -d : d;
  }
};
struct ExclusionTerm : TermOutput<ExclusionTerm> {
  static int32_t term(int32_t ab, int32_t cb, int32_t as, int32_t cs) {
    return mul8(cb, (as - cs) & 255) + mul8(cs, (ab - cb) & 255);
  }
};
// Both sides of each choice are computed and one selected (no branch); the
// quotient and the root are used in every lane through arithmetic, as a
// select would let the compiler move them under a branch (the loop would
// no longer vectorise).
struct SoftLightTerm : TermOutput<SoftLightTerm> {
  __attribute__((always_inline)) static int32_t term(int32_t ab, int32_t cb, int32_t as, int32_t cs) {
    // The unpremultiplied backdrop byte, 0 over a transparent backdrop.
    const int32_t q = quotientOfBytes(cb * 255 + (ab >> 1), ab + static_cast<int32_t>(ab == 0)) & 255;
    const int32_t d8 = q * static_cast<int32_t>(ab != 0);
    const int32_t root = mul8(ab, softLightRoot(d8));
    const int32_t d2 = (2 * d8) & 255;
    const int32_t t = (div255(d2 * d2 + 128) - 3 * d8 - 1) & 255;
    const int32_t poly = mul8((4 * cb) & 255, t);
    const int32_t dp = poly + (4 * cb > ab ? root - poly : 0);
    const int32_t ao = mul8((2 * cs - as) & 255, (dp - cb) & 255);
    const int32_t am = mul8(as, ab);
    const int32_t an = mul8(as, cb);
    const int32_t light = ao <= ((am - an) & 255) ? (ao + an) & 255 : am;
    const int32_t dark = mul8(cb, (as - div255((255 - d8) * ((as - 2 * cs) & 255) + 128)) & 255);
    return 2 * cs > as ? light : dark;
  }
};
// ColorBurn and ColorDodge divide the full products (not their 8-bit
// roundings): with the rounded product a backdrop colour of 1 over a source
// just short of the limit lost the whole blend (54/255 off). Both are
// written as selects (no branch) for bytes.
struct ColorBurnTerm {
  static uint8_t out(int32_t ab, int32_t cb, int32_t as, int32_t cs) {
    const int32_t num = as * ((ab - cb) & 255);  // 255 r2 before rounding
    const int32_t d = cs + static_cast<int32_t>(cs == 0);
    const int32_t q = quotientOfBytes(num + (d >> 1), d) & 255;
    const int32_t below = ab >= q ? mul8(as, (ab - q) & 255) : 0;
    const uint8_t o = blendOutput(ab, cs, cs * 255 >= num ? below : 0);
    return cs == 0 ? 0 : o;
  }
};
struct ColorDodgeTerm {
  static uint8_t out(int32_t ab, int32_t cb, int32_t as, int32_t cs) {
    const int32_t k = (as - cs) & 255;
    const int32_t d = k + static_cast<int32_t>(k == 0);
    const int32_t num = as * cb;  // 255 a before rounding
    const int32_t a = quotientOfBytes(num + (d >> 1), d) & 255;
    const int32_t least = a < ab ? a : ab;
    // least when the quotient stays below 255, else ab; as a sum, so that
    // the quotient is taken in every lane (a select lets the compiler move
    // it under a branch, and the loop no longer vectorises).
    const int32_t m = least + (num < k * 255 ? 0 : ab - least);
    const int32_t o = div255((255 - ab) * cs + 255 * mul8(as, m) + 128);
    const int32_t full = div255(as * 255 + 128);
    return static_cast<uint8_t>(as == cs ? full : o);
  }
};

// The subtractive form of an additive term: the term of the complements,
// taken from the product of the alphas.
template <class T>
struct SubtractiveTerm : TermOutput<SubtractiveTerm<T>> {
  __attribute__((always_inline)) static int32_t term(int32_t ab, int32_t cb, int32_t as, int32_t cs) {
    return mul8(as, ab) - T::term(ab, (ab - cb) & 255, as, (as - cs) & 255);
  }
};

// Non-separable modes on 16.16 triples.
struct Triple {
  int32_t c[3];
};

inline int32_t productFixed(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(
      static_cast<uint64_t>((static_cast<int64_t>(a) * b) >> 16)));
}
inline int32_t fixedDivOrZero(int32_t a, int32_t b) { return b == 0 ? 0 : quotient16(a, b); }
// fixedDivOrZero(byteToFixed(c), byteToFixed(a)) for bytes c and a: one
// multiplication with ceil(2^44 / byteToFixed(a)) (0 for a = 0), exact for
// every pair of bytes (checked over all of them).
extern const uint64_t* const kAlphaReciprocals;
extern const uint32_t* const kByteFixed;  // blendByteToFixed of every byte
inline int32_t unpremultiplyByte(int32_t c, int32_t a) {
  return static_cast<int32_t>((uint64_t{kByteFixed[c & 255]} * kAlphaReciprocals[a & 255]) >> 28);
}
inline int32_t clampUnit(int32_t v) { return v < 0 ? 0 : (v > 0x10000 ? 0x10000 : v); }
inline int32_t lum(const Triple& t) {
  return clampUnit(productFixed(t.c[0], 19660) + productFixed(t.c[1], 38666) +
                   productFixed(t.c[2], 7208));
}
inline int32_t sat(const Triple& t) {
  return std::max(t.c[0], std::max(t.c[1], t.c[2])) - std::min(t.c[0], std::min(t.c[1], t.c[2]));
}
// Colour above alpha unpremultiplies far beyond 1.0; the sums of setLum
// saturate in 32 bits instead of overflowing.
inline int32_t saturate32(int64_t v) {
  return v > INT32_MAX ? INT32_MAX : (v < -INT32_MAX ? -INT32_MAX : static_cast<int32_t>(v));
}
// L + (c - L) num / den for the three components (den > 0).
__attribute__((always_inline)) inline void scaleAbout(int32_t* c, int32_t L, int32_t num, int32_t den) {
#pragma GCC unroll 3
  for (int i = 0; i < 3; ++i) {
    c[i] = saturate32(static_cast<int64_t>(L) +
                      quotient16(productFixed(saturate32(static_cast<int64_t>(c[i]) - L), num), den));
  }
}

__attribute__((always_inline)) inline Triple setSat(Triple t, int32_t s) {
  int32_t* c = t.c;
  // Positions of the largest, middle and smallest component; ties between
  // c1 and c2 take c1 as the smaller.
  const int lo = c[2] < c[1] ? 2 : 1;
  const int hi = lo == 1 ? 2 : 1;
  int mx, md, mn;
  if (c[lo] < c[0]) {
    if (c[hi] >= c[0]) {
      mx = hi;
      md = 0;
    } else {
      mx = 0;
      md = hi;
    }
    mn = lo;
  } else {
    mx = hi;
    md = lo;
    mn = 0;
  }
  if (c[mx] <= c[mn]) return Triple{{0, 0, 0}};
  c[md] = quotient16(productFixed(c[md] - c[mn], s), c[mx] - c[mn]);
  c[mx] = s;
  c[mn] = 0;
  return t;
}

__attribute__((always_inline)) inline Triple setLum(Triple t, int32_t l) {
  int32_t* c = t.c;
  const int32_t d = l - lum(t);
#pragma GCC unroll 3
  for (int i = 0; i < 3; ++i) c[i] = saturate32(static_cast<int64_t>(c[i]) + d);
  const int32_t L = lum(t);
  const int32_t n = std::min(c[0], std::min(c[1], c[2]));
  const int32_t x = std::max(c[0], std::max(c[1], c[2]));
  if (n < 0) scaleAbout(c, L, L, saturate32(static_cast<int64_t>(L) - n));
  if (x > 0x10000) scaleAbout(c, L, 0x10000 - L, saturate32(static_cast<int64_t>(x) - L));
#pragma GCC unroll 3
  for (int i = 0; i < 3; ++i) c[i] = clampUnit(c[i]);
  return t;
}

// Output of a non-separable component with blend byte b8.
inline uint8_t nonSeparableOutput(int32_t ab, int32_t as, int32_t cs, int32_t b8) {
  return static_cast<uint8_t>(div255(cs * 255 + ab * (mul8(as, b8) - cs) + 128));
}

// The non-separable arithmetic four pixels at a time, for pixels whose
// colour bytes do not exceed their alpha bytes: then every unpremultiplied
// component lies in 0..0x10000 and each step below gives the scalar
// functions' values without their saturations (the bounds are stated where
// a product or quotient needs them). Vector masks are 0 or -1 per lane.
typedef int32_t Lanes __attribute__((vector_size(16)));

__attribute__((always_inline)) inline Lanes selectLanes(Lanes mask, Lanes a, Lanes b) {
  return (a & mask) | (b & ~mask);
}
__attribute__((always_inline)) inline Lanes minLanes(Lanes a, Lanes b) { return selectLanes(a < b, a, b); }
__attribute__((always_inline)) inline Lanes maxLanes(Lanes a, Lanes b) { return selectLanes(a > b, a, b); }
// clampUnit: the sign mask clears negative lanes, then lanes above
// 0x10000 take the excess's sign mask.
__attribute__((always_inline)) inline Lanes clampUnitLanes(Lanes v) {
  const Lanes e = (v & ~(v >> 31)) - 0x10000;
  return 0x10000 + (e & (e >> 31));
}
// productFixed(v, w) for |v| < 2^22 and 0 <= w <= 0x10000, in 32 bits:
// floor(v w / 2^16) from v's high part and its low byte (each product
// below 2^30).
__attribute__((always_inline)) inline Lanes productFixedLanes(Lanes v, Lanes w) {
  return ((v >> 8) * w + (((v & 255) * w) >> 8)) >> 8;
}
typedef double Doubles __attribute__((vector_size(32)));
// quotient16(a, b) for 0 < b < 2^31 and |a| 65536 / b < 2^31: the same
// double division, truncated.
__attribute__((always_inline)) inline Lanes quotientLanes(Lanes a, Lanes b) {
  const Doubles q = __builtin_convertvector(a, Doubles) * 65536.0 / __builtin_convertvector(b, Doubles);
  return __builtin_convertvector(q, Lanes);
}
// quotient16(a, b) from r = 65536.0 / b, for 0 < b < 2^17 and |a| 65536 / b
// < 2^21: |a| r is within 2^-31 of the quotient, and a quotient that is no
// integer lies at least 1 / b > 2^-17 below the next one, so |a| r moved up
// by 2^-20 truncates to the quotient's.
__attribute__((always_inline)) inline Lanes quotientByScaleLanes(Lanes a, const Doubles& r) {
  const Lanes sign = a >> 31;
  const Lanes m = (a ^ sign) - sign;
  const Lanes q = __builtin_convertvector(__builtin_convertvector(m, Doubles) * r + 0x1p-20, Lanes);
  return (q ^ sign) - sign;
}
// quotient16(productFixed(v, w), b) from ws = w / 65536.0 and r = 65536.0 /
// b, for |v| < 2^20, 0 <= w <= 0x10000 and the bounds of
// quotientByScaleLanes: v ws is exact (a multiple of 2^-16 below 2^21), and
// adding 2^-17 - 0.5 (exact) then rounding to an integer through 1.5 2^52
// gives its floor, productFixed's value.
__attribute__((always_inline)) inline Lanes scaledQuotientLanes(Lanes v, const Doubles& ws, const Doubles& r) {
  const Doubles y = __builtin_convertvector(v, Doubles) * ws;
  constexpr double kRound = 6755399441055744.0;
  const Doubles f = ((y + (0x1p-17 - 0.5)) + kRound) - kRound;
  const Lanes sign = v >> 31;
  // |f|, by clearing the sign bits.
  typedef int64_t Words __attribute__((vector_size(32)));
  Words bits;
  std::memcpy(&bits, &f, sizeof bits);
  bits &= 0x7FFFFFFFFFFFFFFF;
  Doubles m;
  std::memcpy(&m, &bits, sizeof m);
  const Lanes q = __builtin_convertvector(m * r + 0x1p-20, Lanes);
  return (q ^ sign) - sign;
}
// 65536.0 / fixed(a) for every byte a (0 for a = 0).
extern const double* const kUnpremultiplyScales;
// unpremultiplyByte(c, a) for bytes c <= a, from the four lanes'
// kUnpremultiplyScales[a] at scales: fixed(c) times the scale is within
// 2^-36 of the quotient (at most 0x10000), and a quotient that is no
// integer lies at least 2^-16 below the next one, so the product moved up
// by 2^-30 truncates to the quotient's (checked for every pair).
__attribute__((always_inline)) inline Lanes unpremultiplyLanes(Lanes c, const double* scales) {
  Doubles scale;
  std::memcpy(&scale, scales, sizeof scale);
  const Lanes fc = (c << 8) + c + (c >> 7);
  return __builtin_convertvector(__builtin_convertvector(fc, Doubles) * scale + 0x1p-30, Lanes);
}
// lum without its clamp, for a triple whose components lie in
// -111,000..111,000 (where the component of weight 38666 is one): 19660,
// 38666 and 7208 are 4, 2 and 8 times 4915, 19333 and 901, so each product
// fits in 32 bits. For components in 0..0x10000 the sum lies in 0..65534
// and needs no clamp.
__attribute__((always_inline)) inline Lanes lumSumLanes(const Lanes* c) {
  return ((c[0] * 4915) >> 14) + ((c[1] * 19333) >> 15) + ((c[2] * 901) >> 13);
}
__attribute__((always_inline)) inline Lanes satLanes(const Lanes* c) {
  return maxLanes(c[0], maxLanes(c[1], c[2])) - minLanes(c[0], minLanes(c[1], c[2]));
}
// setSat for components in 0..0x10000 and s in 0..0x10000: the largest
// component becomes s, the smallest 0 and the middle one its quotient, by
// masks chosen as setSat chooses the positions.
__attribute__((always_inline)) inline void setSatLanes(const Lanes* c, Lanes s, Lanes* r) {
  const Lanes t = c[2] < c[1];  // position 2 is the lower of 1 and 2
  const Lanes lo = minLanes(c[1], c[2]), hi = maxLanes(c[1], c[2]);
  const Lanes a = lo < c[0], b = hi >= c[0];
  const Lanes mx = maxLanes(c[0], hi), mn = minLanes(c[0], lo);
  const Lanes md = c[0] + c[1] + c[2] - mx - mn;
  const Lanes range = mx - mn;
  const Lanes none = range <= 0;
  // (mid - min) s < 2^33 / 2^16 and the quotient at most s.
  const Lanes q = quotientLanes(productFixedLanes(md - mn, s), range - (range == 0)) & ~none;
  const Lanes sv = s & ~none;
  const Lanes top0 = a & ~b, mid0 = a & b;
  const Lanes mx1 = t & (~a | b), md1 = (t & a & ~b) | (~t & ~a);
  const Lanes mx2 = ~t & (~a | b), md2 = (~t & a & ~b) | (t & ~a);
  r[0] = (sv & top0) | (q & mid0);
  r[1] = (sv & mx1) | (q & md1);
  r[2] = (sv & mx2) | (q & md2);
}
// setLum for components in 0..0x10000 and l in 0..65534. Adding d keeps the
// middle-weight component within -65534..92405 (d is at most 65534 less
// 0.59 of it), so lumSumLanes applies; values stay below 2^18 in magnitude
// through both scalings, each quotient below 2^21 and each divisor below
// 2^17.
__attribute__((always_inline)) inline void setLumLanes(Lanes* c, Lanes l) {
  const Lanes d = l - lumSumLanes(c);
  c[0] += d;
  c[1] += d;
  c[2] += d;
  const Lanes L = clampUnitLanes(lumSumLanes(c));
  const Lanes n = minLanes(c[0], minLanes(c[1], c[2]));
  const Lanes x = maxLanes(c[0], maxLanes(c[1], c[2]));
  const Lanes low = n < 0, high = x > 0x10000;
  // Lanes not scaled take 0x10000 / 0x10000, which leaves each component
  // as it is.
  const Lanes unit = Lanes{} + 0x10000;
  const Lanes numLow = selectLanes(low, L, unit), numHigh = selectLanes(high, 0x10000 - L, unit);
  const Doubles rLow = 65536.0 / __builtin_convertvector(selectLanes(low, L - n, unit), Doubles);
  const Doubles rHigh = 65536.0 / __builtin_convertvector(selectLanes(high, x - L, unit), Doubles);
  const Doubles wLow = __builtin_convertvector(numLow, Doubles) * 0x1p-16;
  const Doubles wHigh = __builtin_convertvector(numHigh, Doubles) * 0x1p-16;
#pragma GCC unroll 3
  for (int i = 0; i < 3; ++i) c[i] = L + scaledQuotientLanes(c[i] - L, wLow, rLow);
#pragma GCC unroll 3
  for (int i = 0; i < 3; ++i) c[i] = clampUnitLanes(L + scaledQuotientLanes(c[i] - L, wHigh, rHigh));
}
// nonSeparableOutput for bytes.
__attribute__((always_inline)) inline Lanes nonSeparableOutputLanes(Lanes ab, Lanes as, Lanes cs, Lanes b8) {
  const Lanes m = as * b8 + 128;
  const Lanes t = cs * 255 + ab * (((m + (m >> 8)) >> 8) - cs) + 128;
  return (t + (t >> 8)) >> 8;
}

// Each mode's result is setLum(colour(b, s), luminosity(b, s)); the Lanes
// forms are the same for four pixels of in-range components.
struct HueMode {
  __attribute__((always_inline)) static Triple colour(const Triple& b, const Triple& s) {
    return setSat(s, sat(b));
  }
  __attribute__((always_inline)) static int32_t luminosity(const Triple& b, const Triple&) { return lum(b); }
  __attribute__((always_inline)) static void colour(const Lanes* b, const Lanes* s, Lanes* r) {
    setSatLanes(s, satLanes(b), r);
  }
  __attribute__((always_inline)) static Lanes luminosity(const Lanes* b, const Lanes*) { return lumSumLanes(b); }
  static constexpr bool kTakesSourceBlack = false;
};
struct SaturationMode {
  __attribute__((always_inline)) static Triple colour(const Triple& b, const Triple& s) {
    return setSat(b, sat(s));
  }
  __attribute__((always_inline)) static int32_t luminosity(const Triple& b, const Triple&) { return lum(b); }
  __attribute__((always_inline)) static void colour(const Lanes* b, const Lanes* s, Lanes* r) {
    setSatLanes(b, satLanes(s), r);
  }
  __attribute__((always_inline)) static Lanes luminosity(const Lanes* b, const Lanes*) { return lumSumLanes(b); }
  static constexpr bool kTakesSourceBlack = false;
};
struct ColorMode {
  __attribute__((always_inline)) static Triple colour(const Triple&, const Triple& s) { return s; }
  __attribute__((always_inline)) static int32_t luminosity(const Triple& b, const Triple&) { return lum(b); }
  __attribute__((always_inline)) static void colour(const Lanes*, const Lanes* s, Lanes* r) {
    r[0] = s[0];
    r[1] = s[1];
    r[2] = s[2];
  }
  __attribute__((always_inline)) static Lanes luminosity(const Lanes* b, const Lanes*) { return lumSumLanes(b); }
  static constexpr bool kTakesSourceBlack = false;
};
struct LuminosityMode {
  __attribute__((always_inline)) static Triple colour(const Triple& b, const Triple&) { return b; }
  __attribute__((always_inline)) static int32_t luminosity(const Triple&, const Triple& s) { return lum(s); }
  __attribute__((always_inline)) static void colour(const Lanes* b, const Lanes*, Lanes* r) {
    r[0] = b[0];
    r[1] = b[1];
    r[2] = b[2];
  }
  __attribute__((always_inline)) static Lanes luminosity(const Lanes*, const Lanes* s) { return lumSumLanes(s); }
  static constexpr bool kTakesSourceBlack = true;
};

// One pixel of a non-separable mode from its input bytes, kComponents of
// each (gray: the backdrop's colour, or the source's for Luminosity; RGB;
// CMYK: the first three as complements, black from the backdrop or, for
// Luminosity, the source).
template <class Mode, int kComponents>
__attribute__((always_inline)) inline void nonSeparablePixel(const int32_t* ab, const int32_t* cb, const int32_t* as,
                                                             const int32_t* cs, uint8_t* out) {
  if constexpr (kComponents == 1) {
    const int32_t v = Mode::kTakesSourceBlack ? unpremultiplyByte(cs[0], as[0]) : unpremultiplyByte(cb[0], ab[0]);
    out[0] = nonSeparableOutput(ab[0], as[0], cs[0], blendFixedToByte(clampUnit(v)));
  } else {
    constexpr bool cmyk = kComponents == 4;
    Triple b, s;
#pragma GCC unroll 3
    for (int k = 0; k < 3; ++k) {
      b.c[k] = unpremultiplyByte(cb[k], ab[k]);
      s.c[k] = unpremultiplyByte(cs[k], as[k]);
      if (cmyk) {
        b.c[k] = 0x10000 - b.c[k];
        s.c[k] = 0x10000 - s.c[k];
      }
    }
    const Triple r = setLum(Mode::colour(b, s), Mode::luminosity(b, s));
#pragma GCC unroll 3
    for (int k = 0; k < 3; ++k) {
      const int32_t v = cmyk ? 0x10000 - r.c[k] : r.c[k];
      out[k] = nonSeparableOutput(ab[k], as[k], cs[k], blendFixedToByte(v));
    }
    if (cmyk) {
      const int32_t black = Mode::kTakesSourceBlack ? cs[kComponents - 1] : cb[kComponents - 1];
      out[kComponents - 1] = nonSeparableOutput(ab[kComponents - 1], as[kComponents - 1], cs[kComponents - 1], black);
    }
  }
}

}  // namespace transparency
}  // namespace lumora
