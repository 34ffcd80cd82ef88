#include "engine/compositing/blend_math.h"

#include <climits>

namespace lumora {
namespace transparency {

namespace {
// Colour above alpha unpremultiplies far beyond 1.0; the sums of setLum
// saturate in 32 bits instead of overflowing.
int32_t saturate(int64_t v) {
  return v > INT32_MAX ? INT32_MAX : (v < -INT32_MAX ? -INT32_MAX : static_cast<int32_t>(v));
}
// L + (c - L) num / den for the three components (den > 0): one
// reciprocal for the three quotients.
void scaleAbout(int32_t* c, int32_t L, int32_t num, int32_t den) {
  const Quotients q(den);
  for (int i = 0; i < 3; ++i) {
    c[i] = saturate(static_cast<int64_t>(L) +
                    q.of(productFixed(saturate(static_cast<int64_t>(c[i]) - L), num)));
  }
}
}  // namespace

int32_t softLightRoot(int32_t v) {
  struct Table {
    uint8_t root[256];
    Table() {
      for (int32_t i = 0; i < 256; ++i) {
        int32_t s = FixedSqrt(blendByteToFixed(i));
        if (s > 32767) s -= 1;
        root[i] = static_cast<uint8_t>((s >> 8) & 255);
      }
    }
  };
  static const Table table;
  return table.root[v & 255];
}

namespace {
// floor(2^40 / byteToFixed(a)) for a = 1..255 (fits 32 bits: a divisor of
// at least 257); 0 for a = 0.
struct Reciprocals {
  uint32_t m[256];
  Reciprocals() {
    m[0] = 0;
    for (int32_t a = 1; a < 256; ++a) {
      m[a] = static_cast<uint32_t>((uint64_t{1} << 40) / static_cast<uint64_t>(blendByteToFixed(a)));
    }
  }
};
const Reciprocals kReciprocalTable;
}  // namespace

const uint32_t* const kAlphaReciprocals = kReciprocalTable.m;

Triple setSat(Triple t, int32_t s) {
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

Triple setLum(Triple t, int32_t l) {
  int32_t* c = t.c;
  const int32_t d = l - lum(t);
  for (int i = 0; i < 3; ++i) c[i] = saturate(static_cast<int64_t>(c[i]) + d);
  const int32_t L = lum(t);
  int32_t n = c[0], x = c[0];
  for (int i = 1; i < 3; ++i) {
    if (c[i] < n) n = c[i];
    if (c[i] > x) x = c[i];
  }
  if (n < 0) scaleAbout(c, L, L, saturate(static_cast<int64_t>(L) - n));
  if (x > 0x10000) scaleAbout(c, L, 0x10000 - L, saturate(static_cast<int64_t>(x) - L));
  for (int i = 0; i < 3; ++i) c[i] = clampUnit(c[i]);
  return t;
}

}  // namespace transparency
}  // namespace lumora
