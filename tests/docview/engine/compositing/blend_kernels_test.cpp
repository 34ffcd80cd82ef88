/*
 * Tests blend arithmetic on three levels: scalar terms on bytes, the lane forms that compute four
 * values at once, and combine nodes that pull runs from a backdrop and a source and write an
 * output row. Results are compared with worked numbers, with the same formula in plain integer
 * division, or with the scalar function applied to the bytes a node had to read. The random
 * generators have fixed seeds, so a failure repeats. In the node tests the planes own the bytes
 * that descriptors and cursors refer to, so they have to stay alive until the last run has been
 * pulled.
 */
#include "engine/compositing/blend_kernels.h"

#include <algorithm>
#include <functional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "docview/engine/compositing/blend_fixture.h"
#include "engine/compositing/blend_mode.h"
#include "engine/content/color_space.h"

namespace lumora {
namespace raster {
namespace {

using namespace transparency;
using rastertest::PixelRow;
using rastertest::RasterFixture;

// The common signature of the separable terms: backdrop alpha, backdrop colour, source alpha,
// source colour, giving the output colour byte. Colours are premultiplied, so a valid pixel has
// its colour at or below its alpha.
typedef uint8_t (*OutFn)(int32_t, int32_t, int32_t, int32_t);

struct SeparableRow {
  const char* name;
  OutFn out;
  int32_t ab, cb, as, cs, expected;
};

TEST(BlendMath, SeparableExamples) {
  const OutFn overlay = OverlayTerm::out, hardLight = HardLightTerm::out;
  // The burn and dodge rows can be followed through the division forms further down. Burn (255,
  // 200, 255, 100): 255 * 55 = 14025, divided by 100 and rounded is 140, and 255 - 140 = 115.
  // Dodge (255, 64, 255, 128): 255 * 64 = 16320, divided by 127 and rounded is 129. In dodge (90,
  // 30, 77, 77) the source colour equals its alpha, so the divisor would be 0 and the source alpha
  // itself is the result.
  const SeparableRow rows[] = {
      {"overlay", overlay, 255, 200, 255, 100, 188},
      {"overlay", overlay, 255, 64, 255, 128, 64},
      {"overlay", overlay, 128, 64, 255, 200, 200},
      {"hardlight", hardLight, 255, 200, 255, 100, 157},
      {"hardlight", hardLight, 255, 64, 255, 128, 65},
      {"lighten", LightenTerm::out, 128, 64, 255, 200, 200},
      {"darken", DarkenTerm::out, 128, 64, 255, 200, 164},
      {"burn", ColorBurnTerm::out, 255, 200, 255, 100, 115},
      {"burn", ColorBurnTerm::out, 255, 64, 255, 128, 0},
      {"burn", ColorBurnTerm::out, 255, 255, 255, 0, 0},
      {"dodge", ColorDodgeTerm::out, 255, 200, 255, 100, 255},
      {"dodge", ColorDodgeTerm::out, 255, 64, 255, 128, 129},
      {"dodge", ColorDodgeTerm::out, 90, 30, 77, 77, 77},
      // A backdrop colour of 1 under a source just short of the limit keeps
      // its blend (the 8-bit rounded product gave 25 and 0 here).
      {"dodge", ColorDodgeTerm::out, 202, 1, 118, 117, 79},
      {"burn", ColorBurnTerm::out, 201, 200, 103, 1, 40},
      {"difference", DifferenceTerm::out, 255, 200, 255, 100, 100},
      {"difference-sub", SubtractiveTerm<DifferenceTerm>::out, 255, 200, 255, 100, 155},
      {"exclusion", ExclusionTerm::out, 255, 200, 255, 100, 144},
      {"exclusion-sub", SubtractiveTerm<ExclusionTerm>::out, 255, 200, 255, 100, 111},
      {"softlight", SoftLightTerm::out, 255, 200, 255, 100, 191},
      {"softlight-sub", SubtractiveTerm<SoftLightTerm>::out, 255, 200, 255, 100, 186},
      {"softlight", SoftLightTerm::out, 128, 64, 255, 200, 179},
      {"softlight-sub", SubtractiveTerm<SoftLightTerm>::out, 128, 64, 255, 200, 182},
  };
  for (const SeparableRow& r : rows) {
    EXPECT_EQ(r.out(r.ab, r.cb, r.as, r.cs), r.expected)
        << r.name << " (" << r.ab << ", " << r.cb << ", " << r.as << ", " << r.cs << ")";
  }
  // A transparent backdrop passes the source; a transparent source with no
  // colour gives 0; in every separable kernel.
  const OutFn all[] = {MultiplyTerm::out, ScreenTerm::out, LightenTerm::out, DarkenTerm::out,
                       OverlayTerm::out, HardLightTerm::out, DifferenceTerm::out,
                       ExclusionTerm::out, SoftLightTerm::out, ColorBurnTerm::out,
                       ColorDodgeTerm::out, SubtractiveTerm<OverlayTerm>::out,
                       SubtractiveTerm<HardLightTerm>::out, SubtractiveTerm<SoftLightTerm>::out,
                       SubtractiveTerm<DifferenceTerm>::out, SubtractiveTerm<ExclusionTerm>::out};
  // Function pointers print no name, so a failure is identified by its position in the list above.
  int i = 0;
  for (OutFn f : all) {
    EXPECT_EQ(f(0, 0, 128, 64), 64) << "kernel " << i;
    EXPECT_EQ(f(200, 100, 0, 0), 0) << "kernel " << i;
    ++i;
  }
}

TEST(BlendMath, QuotientIsTheEnginesFixedDiv) {
  std::mt19937 rng(7);
  // The fixed pairs sit on the edges: zero dividends and divisors, both signs, and quotients
  // around the 32-bit limit. 0x40000000 over 32768 is 2^31 in 16.16 form, one more than INT32_MAX,
  // while a divisor of 32769 brings it back into range.
  std::vector<std::pair<int32_t, int32_t>> pairs = {
      {0, 5}, {5, 0}, {-5, 0}, {1, 3}, {-1, 3}, {65536, 1}, {INT32_MAX, 1}, {-INT32_MAX, 1},
      {0x40000000, 32768}, {-0x40000000, 32768}, {0x40000000, 32769}, {INT32_MAX, 65536},
      {7, -2}};
  for (int i = 0; i < 200000; ++i) {
    // Shifting by a random amount from 0 to 30 spreads the operands over small and large
    // magnitudes; unshifted draws would nearly always be large.
    const int shift = static_cast<int>(rng() % 31);
    pairs.push_back({static_cast<int32_t>(rng()) >> shift, static_cast<int32_t>(rng()) >> (rng() % 31)});
  }
  for (const auto& p : pairs) {
    // INT32_MIN has no positive counterpart in 32 bits, so it is kept out of the comparison.
    if (p.first == INT32_MIN || p.second == INT32_MIN) continue;
    ASSERT_EQ(quotient16(p.first, p.second), FixedDiv(p.first, p.second)) << p.first << " / " << p.second;
  }
  for (int32_t a = 0; a < 256; ++a) {
    for (int32_t c = 0; c < 256; ++c) {
      // Covers alpha 0 as well, where the result must be that of fixedDivOrZero, and colours above
      // their alpha.
      ASSERT_EQ(unpremultiplyByte(c, a), fixedDivOrZero(blendByteToFixed(c), blendByteToFixed(a)))
          << c << " / " << a;
    }
  }
  for (int32_t v = 0; v < 256; ++v) {
    int32_t s = FixedSqrt(blendByteToFixed(v));
    // The root is reduced to its top byte. A root of 65536 would shift down to 256, which the mask
    // turns into 0; taking 1 off first gives 65535 and so 255.
    if (s > 32767) s -= 1;
    EXPECT_EQ(softLightRoot(v), (s >> 8) & 255);
  }
}

// The lane forms of unpremultiplying (every pair of bytes with colour at
// most alpha) and of the scaled quotient (its domain's bounds and random
// pairs within it) give the scalar values.
TEST(BlendMath, LaneQuotientsAreTheScalarOnes) {
  for (int32_t a = 0; a < 256; ++a) {
    for (int32_t c = 0; c <= a; c += 4) {
      // Four neighbouring colours per step, clamped to the alpha, so each colour from 0 to a is
      // covered. For a = 5 the lanes are 0 1 2 3 and then 4 5 5 5.
      Lanes vc{c, std::min(c + 1, a), std::min(c + 2, a), std::min(c + 3, a)};
      double scales[4];
      for (double& s : scales) s = kUnpremultiplyScales[a];
      const Lanes q = unpremultiplyLanes(vc, scales);
      for (int i = 0; i < 4; ++i) ASSERT_EQ(q[i], unpremultiplyByte(vc[i], a)) << vc[i] << " / " << a;
    }
  }
  std::mt19937 rng(3);
  std::vector<std::pair<int32_t, int32_t>> pairs = {{0, 1}, {1, 1}, {-1, 1}, {31, 1}, {-31, 1}, {131070, 131070},
                                                    {-131070, 131071}, {1, 131071}, {65535, 65536}, {-65537, 65536}};
  for (int i = 0; i < 400000; ++i) {
    // Half of the divisors come from 1 to 300, because a draw from the full range would seldom be
    // small, and small divisors give the large quotients.
    const int32_t b = 1 + static_cast<int32_t>(rng() % (rng() % 2 ? 131071 : 300));
    // |a| 65536 / b below 2^21: |a| below 32 b.
    const int32_t limit = std::min(32 * b, 1 << 20);
    // The dividend stays below 32 b in magnitude: for b = 1 it is at most 31, and 31 * 65536 =
    // 2031616 is still below 2^21.
    const int32_t a = static_cast<int32_t>(rng() % static_cast<uint32_t>(limit)) * (rng() % 2 ? 1 : -1);
    pairs.push_back({a, b});
    // Multiplying by a rounded reciprocal is most delicate when the true quotient is a whole
    // number, since a tiny error can put it on the wrong side.
    pairs.push_back({(a / b) * b, b});  // exact quotients
  }
  // Only complete groups of four are compared. With 10 fixed and 800000 random pairs, the last two
  // are left out.
  for (size_t i = 0; i + 4 <= pairs.size(); i += 4) {
    Lanes a, b;
    for (int k = 0; k < 4; ++k) {
      a[k] = pairs[i + static_cast<size_t>(k)].first;
      b[k] = pairs[i + static_cast<size_t>(k)].second;
    }
    // One lane form takes the scale 65536 / b worked out beforehand, the other takes the divisor
    // itself; both must reproduce the scalar quotient.
    const Doubles r = 65536.0 / __builtin_convertvector(b, Doubles);
    const Lanes q = quotientByScaleLanes(a, r), d = quotientLanes(a, b);
    for (int k = 0; k < 4; ++k) {
      ASSERT_EQ(q[k], quotient16(a[k], b[k])) << a[k] << " / " << b[k];
      ASSERT_EQ(d[k], quotient16(a[k], b[k])) << a[k] << " / " << b[k];
    }
  }
  // The product and quotient together: v below 2^20, w up to 0x10000 and
  // the product's quotient below 2^21.
  for (int i = 0; i < 400000; ++i) {
    Lanes v, w, b;
    for (int k = 0; k < 4; ++k) {
      b[k] = 1 + static_cast<int32_t>(rng() % (rng() % 2 ? 131071 : 300));
      // A quarter of the weights are forced to 0 or 0x10000, the two ends of the range, which
      // random draws would hardly ever hit.
      w[k] = rng() % 4 == 0 ? (rng() % 2 ? 0x10000 : 0) : static_cast<int32_t>(rng() % 0x10001);
      // Bounds v so that v * w / 65536 stays below 31 b, which keeps the final quotient under
      // 2^21. For b = 1 and w = 0x10000 the limit is 31. A weight of 0 puts no bound on v and must
      // not be divided by, so it takes the plain cap of 2^20.
      const int64_t limit = std::min<int64_t>(1 << 20, w[k] == 0 ? 1 << 20 : (int64_t{31} * b[k] << 16) / w[k]);
      v[k] = static_cast<int32_t>(rng() % static_cast<uint32_t>(std::max<int64_t>(limit, 1))) * (rng() % 2 ? 1 : -1);
    }
    // Scaling by a power of two is exact in a double, so ws carries w without any rounding of its
    // own.
    const Doubles ws = __builtin_convertvector(w, Doubles) * 0x1p-16;
    const Doubles r = 65536.0 / __builtin_convertvector(b, Doubles);
    const Lanes q = scaledQuotientLanes(v, ws, r);
    for (int k = 0; k < 4; ++k) {
      // The reference works in two steps, first the fixed-point product and then the quotient, so
      // the combined lane form must also reproduce the rounding of the product in between.
      ASSERT_EQ(q[k], quotient16(productFixed(v[k], w[k]), b[k])) << v[k] << " " << w[k] << " / " << b[k];
    }
  }
}

TEST(BlendMath, ByteQuotientsAreExactOverTheirWholeDomain) {
  for (int32_t d = 1; d < 256; ++d) {
    // The numerators of the terms stay well inside this range: a byte product plus half a divisor
    // is at most 255 * 255 + 127 = 65152, below 2^17 = 131072. Divisor 0 is outside the domain;
    // the terms choose another result before dividing by it.
    for (int32_t n = 0; n < (1 << 17); ++n) ASSERT_EQ(quotientOfBytes(n, d), n / d) << n << " / " << d;
  }
}

// The integer-division forms of the terms written as selects.
struct BurnByDivision {
  // Burn: the distance of the backdrop from its alpha, scaled by the source alpha, is divided by
  // the source colour and taken off the backdrop alpha. For (201, 200, 103, 1) that is 103 * 1 / 1
  // = 103, then 201 - 103 = 98, and 103 * 98 / 255 rounds to 40. A source colour of 0 has to leave
  // first, since it is the divisor.
  static uint8_t out(int32_t ab, int32_t cb, int32_t as, int32_t cs) {
    if (cs == 0) return 0;
    // The mask keeps byte arithmetic for colours above their alpha: ab = 10 and cb = 12 give 254,
    // not -2. The fast forms are compared on such bytes too, so these wraps are part of the
    // contract.
    const int32_t num = as * ((ab - cb) & 255);
    int32_t t = 0;
    // When this fails the quotient would exceed 255, and the blended part stays 0.
    if (cs * 255 >= num) {
      // Adding half the divisor makes the division round to the nearest whole number.
      const int32_t q = ((num + (cs >> 1)) / cs) & 255;
      t = ab >= q ? mul8(as, (ab - q) & 255) : 0;
    }
    return blendOutput(ab, cs, t);
  }
};
struct DodgeByDivision {
  // Dodge: the backdrop colour, scaled by the source alpha, is divided by what the source lacks to
  // its alpha, and the result is capped at the backdrop alpha. For (202, 1, 118, 117) the divisor
  // is 1 and the quotient 118, below the cap of 202, and 118 * 118 / 255 rounds to 55 before
  // blendOutput brings in the source share, giving 79.
  static uint8_t out(int32_t ab, int32_t cb, int32_t as, int32_t cs) {
    // Equal alpha and colour would make k zero, so this case returns the source alpha, and k is at
    // least 1 below.
    if (as == cs) return static_cast<uint8_t>(div255(as * 255 + 128));
    const int32_t k = (as - cs) & 255;
    const int32_t num = as * cb;
    int32_t m = ab;
    // A quotient of 255 or more cannot lower the result beneath the backdrop alpha, so m keeps its
    // starting value.
    if (num < k * 255) {
      const int32_t a = ((num + (k >> 1)) / k) & 255;
      m = ab < a ? ab : a;
    }
    return blendOutput(ab, cs, mul8(as, m));
  }
};
// Supplies only the blended part; TermOutput builds out() on top of term(). That split lets
// SubtractiveTerm wrap this reference in the same way as the real term.
struct SoftLightByDivision : TermOutput<SoftLightByDivision> {
  static int32_t term(int32_t ab, int32_t cb, int32_t as, int32_t cs) {
    // The source decides the direction: above half its alpha it lightens, otherwise it darkens.
    // Lightening (128, 64, 255, 200): d8 is 128, its root byte 181, and dp is 91. Then 145 * 27 /
    // 255 rounds to 15, and 15 + 64 = 79 is the blended part. The table above expects 179 once the
    // source's share through the half-transparent backdrop is added.
    if (2 * cs > as) {
      const int32_t d8 = ab == 0 ? 0 : ((cb * 255 + (ab >> 1)) / ab) & 255;
      int32_t dp;
      // The backdrop's own colour picks the curve: above a quarter of its alpha the square root is
      // used, below it a polynomial in d8.
      if (4 * cb > ab) {
        dp = mul8(ab, softLightRoot(d8));
      } else {
        const int32_t d2 = (2 * d8) & 255;
        dp = mul8((4 * cb) & 255, (div255(d2 * d2 + 128) - 3 * d8 - 1) & 255);
      }
      const int32_t ao = mul8((2 * cs - as) & 255, (dp - cb) & 255);
      const int32_t am = mul8(as, ab);
      const int32_t an = mul8(as, cb);
      // Adds the backdrop's share only if the sum stays within am; otherwise am is the ceiling.
      // Comparing with am - an avoids overflowing the byte.
      return ao <= ((am - an) & 255) ? (ao + an) & 255 : am;
    }
    // Darkening (255, 200, 255, 100): r = 55 and as - 2 cs = 55, so 55 * 55 / 255 rounds to 12,
    // and 200 * 243 / 255 gives 191. A transparent backdrop has nothing to divide by and counts as
    // black, so r is 255.
    const int32_t r = ab == 0 ? 255 : 255 - (((cb * 255 + (ab >> 1)) / ab) & 255);
    return mul8(cb, (as - div255(r * ((as - 2 * cs) & 255) + 128)) & 255);
  }
};

TEST(BlendMath, SelectFormsMatchTheDivisionForms) {
  struct Pair {
    const char* name;
    OutFn fast, plain;
  } pairs[] = {{"burn", ColorBurnTerm::out, BurnByDivision::out},
               {"dodge", ColorDodgeTerm::out, DodgeByDivision::out},
               {"softlight", SoftLightTerm::out, SoftLightByDivision::out},
               {"softlight-sub", SubtractiveTerm<SoftLightTerm>::out,
                SubtractiveTerm<SoftLightByDivision>::out}};
  // Every combination of edge bytes, then random bytes (colour above alpha
  // included).
  const int32_t edges[] = {0, 1, 2, 63, 64, 65, 127, 128, 129, 191, 192, 253, 254, 255};
  std::vector<std::vector<int32_t>> quads;
  for (int32_t ab : edges)
    for (int32_t cb : edges)
      for (int32_t as : edges)
        for (int32_t cs : edges) quads.push_back({ab, cb, as, cs});
  std::mt19937 rng(27);
  for (int i = 0; i < 300000; ++i) {
    // One 32-bit draw supplies the four bytes of a pixel pair.
    const uint32_t v = rng();
    quads.push_back({static_cast<int32_t>(v & 255), static_cast<int32_t>((v >> 8) & 255),
                     static_cast<int32_t>((v >> 16) & 255), static_cast<int32_t>(v >> 24)});
  }
  for (const Pair& p : pairs) {
    for (const std::vector<int32_t>& q : quads) {
      ASSERT_EQ(p.fast(q[0], q[1], q[2], q[3]), p.plain(q[0], q[1], q[2], q[3]))
          << p.name << " (" << q[0] << ", " << q[1] << ", " << q[2] << ", " << q[3] << ")";
    }
  }
}

TEST(BlendMath, SetSatTiesAndLum) {
  // With a tie for the largest channel, the later one receives the full saturation s and the
  // earlier one 21845, whether s is 30000 or 40000; tied channels therefore do not stay equal.
  // Three equal channels have no saturation to stretch and become 0.
  struct Case {
    Triple in;
    int32_t s;
    Triple out;
  } cases[] = {
      {{{3, 3, 0}}, 30000, {{21845, 30000, 0}}},
      {{{5, 2, 5}}, 40000, {{21845, 0, 40000}}},
      {{{2, 5, 5}}, 40000, {{0, 21845, 40000}}},
      {{{7, 7, 7}}, 40000, {{0, 0, 0}}},
  };
  for (const Case& c : cases) {
    const Triple r = setSat(c.in, c.s);
    for (int k = 0; k < 3; ++k) EXPECT_EQ(r.c[k], c.out.c[k]) << c.in.c[0] << c.in.c[1] << c.in.c[2];
  }
  // The three weights are each cut to whole numbers: 19660 + 38666 + 7208 = 65534, so white falls
  // 2 short of 0x10000.
  EXPECT_EQ(lum(Triple{{0x10000, 0x10000, 0x10000}}), 65534);
  EXPECT_EQ(lum(Triple{{0x10000, 0, 0}}), 19660);
  EXPECT_EQ(lum(Triple{{0, 0x10000, 0}}), 38666);
  EXPECT_EQ(lum(Triple{{0, 0, 0x10000}}), 7208);
}

struct Blend : RasterFixture {
  AppContext& ctx() { return app; }
  // The output colour of one pixel pair blended by node factory f in space.
  template <typename F>
  std::vector<uint8_t> blendPixel(F f, int32_t n, uint8_t ab, std::vector<uint8_t> cb, uint8_t as,
                                  std::vector<uint8_t> cs) {
    // One-pixel rows that must outlive the pull below, since the sources and cursors refer to
    // their bytes.
    PixelRow back(1, n), src(1, n), out(1, n);
    back.set(0, ab, cb);
    src.set(0, as, cs);
    PixelSource* node = f(back.source(rc), src.source(rc), out.cursors(rc));
    rastertest::pullRow(node, 1);
    // The alpha written is the source's own, not a union with the backdrop's.
    EXPECT_EQ(out.alpha.bytes[0], as);
    std::vector<uint8_t> r;
    for (int32_t k = 0; k < n; ++k) r.push_back(out.at(0, k));
    return r;
  }
};

// These factories take the output first, then the backdrop, then the source. The two inputs have
// the same type, so swapping them compiles and silently gives another blend.
typedef CombineNode* (*SpaceNodeFn)(const IntRect&, const BlendSpace&, const PlaneSet&,
                                    PixelSource*, PixelSource*);

TEST_F(Blend, NonSeparableExamples) {
  graphics::ColorSpaceRef gray = graphics::defaultDeviceGray(&app);
  graphics::ColorSpaceRef rgb = graphics::defaultDeviceRGB(&app);
  graphics::ColorSpaceRef cmyk = graphics::defaultDeviceCMYK(&app);
  const IntRect box{0, 0, 1, 1};
  struct Row {
    SpaceNodeFn f;
    const graphics::ColorSpace* space;
    uint8_t ab;
    std::vector<uint8_t> cb;
    uint8_t as;
    std::vector<uint8_t> cs, expected;
  };
  const SpaceNodeFn hue = createHueNode, sat = createSaturationNode, col = createColorNode,
                    lumi = createLuminosityNode;
  // Raw pointers for the table; the references above keep the spaces alive.
  const graphics::ColorSpace* g = gray.get();
  const graphics::ColorSpace* r = rgb.get();
  const graphics::ColorSpace* k = cmyk.get();
  // With white under red, luminosity gives 76 in each channel, the weight of red: 19660 * 255 /
  // 65536 = 76.5, cut to 76. In the opaque CMYK rows the fourth component is not mixed with the
  // other three: hue and colour keep the backdrop's 128, luminosity takes the source's 64. Gray
  // follows the same split, keeping the backdrop's 100 except for luminosity, which takes 200. A
  // backdrop of alpha 0 passes the source unchanged.
  const Row rows[] = {
      {hue, r, 255, {200, 100, 50}, 255, {50, 100, 200}, {78, 128, 229}},
      {sat, r, 255, {200, 100, 50}, 255, {50, 100, 200}, {200, 100, 50}},
      {col, r, 255, {200, 100, 50}, 255, {50, 100, 200}, {78, 129, 229}},
      {lumi, r, 255, {200, 100, 50}, 255, {50, 100, 200}, {172, 71, 21}},
      {hue, r, 255, {255, 255, 255}, 255, {255, 0, 0}, {255, 255, 255}},
      {sat, r, 255, {255, 255, 255}, 255, {255, 0, 0}, {255, 255, 255}},
      {col, r, 255, {255, 255, 255}, 255, {255, 0, 0}, {255, 255, 255}},
      {lumi, r, 255, {255, 255, 255}, 255, {255, 0, 0}, {76, 76, 76}},
      {hue, r, 128, {64, 32, 0}, 255, {0, 0, 255}, {31, 31, 222}},
      {sat, r, 128, {64, 32, 0}, 255, {0, 0, 255}, {64, 32, 127}},
      {col, r, 128, {64, 32, 0}, 255, {0, 0, 255}, {27, 27, 255}},
      {lumi, r, 128, {64, 32, 0}, 255, {0, 0, 255}, {24, 12, 127}},
      {hue, r, 0, {0, 0, 0}, 200, {100, 50, 25}, {100, 50, 25}},
      {lumi, r, 0, {0, 0, 0}, 200, {100, 50, 25}, {100, 50, 25}},
      {sat, r, 90, {30, 60, 90}, 0, {0, 0, 0}, {0, 0, 0}},
      {hue, k, 255, {0, 0, 0, 128}, 255, {255, 0, 0, 64}, {0, 0, 0, 128}},
      {col, k, 255, {0, 0, 0, 128}, 255, {255, 0, 0, 64}, {0, 0, 0, 128}},
      {lumi, k, 255, {0, 0, 0, 128}, 255, {255, 0, 0, 64}, {76, 76, 76, 64}},
      {hue, k, 128, {64, 0, 0, 100}, 255, {0, 128, 0, 10}, {0, 96, 0, 55}},
      {col, k, 128, {64, 0, 0, 100}, 255, {0, 128, 0, 10}, {0, 96, 0, 55}},
      {lumi, k, 128, {64, 0, 0, 100}, 255, {0, 128, 0, 10}, {83, 82, 19, 10}},
      {hue, g, 255, {100}, 255, {200}, {100}},
      {sat, g, 255, {100}, 255, {200}, {100}},
      {col, g, 255, {100}, 255, {200}, {100}},
      {lumi, g, 255, {100}, 255, {200}, {200}},
      {hue, g, 128, {64}, 64, {64}, {48}},
      {lumi, g, 128, {64}, 64, {64}, {64}},
  };
  int i = 0;
  for (const Row& row : rows) {
    BlendSpace space{row.space, &rc};
    // Adapts the argument order: blendPixel hands over backdrop, source and output, while the
    // factories want the output before both inputs.
    auto make = [&](PixelSource* b, PixelSource* s, PlaneSet o) {
      return row.f(box, space, o, b, s);
    };
    EXPECT_EQ(blendPixel(make, static_cast<int32_t>(row.cb.size()), row.ab, row.cb, row.as,
                         row.cs),
              row.expected)
        << "row " << i;
    ++i;
  }
}

// Separable kernels read and write their planes in blocks: in every layout
// (the page's four-byte pixels among them) each component is Term::out of
// the bytes read for it, over runs of many lengths (shorter and longer than
// a block).
TEST_F(Blend, SeparableBlocksGiveEveryComponentsTermInEveryLayout) {
  using rastertest::OwnedPlane;
  constexpr int32_t w = 77;
  const IntRect rect{0, 0, w, 1};
  enum Kind { kInterleaved, kAlphaPerComponent, kPlanar, kConstantBackdrop, kPagePixels };
  struct Layout {
    int32_t n;
    Kind kind;
  } layouts[] = {{1, kInterleaved},       {3, kInterleaved}, {4, kInterleaved},
                 {5, kInterleaved},       {3, kAlphaPerComponent}, {3, kPlanar},
                 {3, kConstantBackdrop},  {3, kPagePixels}};
  graphics::ColorSpaceRef rgb = graphics::defaultDeviceRGB(&app);
  graphics::ColorSpaceRef cmyk = graphics::defaultDeviceCMYK(&app);
  typedef std::function<CombineNode*(const PlaneSet&, PixelSource*, PixelSource*)> Make;
  // Here the spaces only select the additive or the subtractive kernel. The layouts' component
  // counts, 1, 3, 4 and 5, are independent of them, so "exclusion-sub" also runs on planes that
  // are not CMYK.
  const BlendSpace additive{rgb.get(), &rc}, subtractive{cmyk.get(), &rc};
  struct Kernel {
    const char* name;
    OutFn out;
    Make make;
  } kernels[] = {
      {"multiply", MultiplyTerm::out,
       [&](const PlaneSet& o, PixelSource* b, PixelSource* s) { return createMultiplyNode(&rc, rect, o, b, s); }},
      {"darken", DarkenTerm::out,
       [&](const PlaneSet& o, PixelSource* b, PixelSource* s) { return createDarkenNode(&rc, rect, o, b, s); }},
      {"dodge", ColorDodgeTerm::out,
       [&](const PlaneSet& o, PixelSource* b, PixelSource* s) { return createColorDodgeNode(&rc, rect, o, b, s); }},
      {"softlight", SoftLightTerm::out,
       [&](const PlaneSet& o, PixelSource* b, PixelSource* s) { return createSoftLightNode(rect, additive, o, b, s); }},
      {"exclusion-sub", SubtractiveTerm<ExclusionTerm>::out,
       [&](const PlaneSet& o, PixelSource* b, PixelSource* s) {
         return createExclusionNode(rect, subtractive, o, b, s);
       }},
  };
  std::mt19937 rng(5);
  // Nothing keeps the colour below its alpha, so the block code must agree with the scalar term on
  // such bytes too.
  auto fill = [&](OwnedPlane& p) {
    for (uint8_t& b : p.bytes) b = static_cast<uint8_t>(rng());
  };
  // Byte of component k of pixel x.
  auto at = [](const OwnedPlane& p, int32_t x, int32_t k) {
    // The byte address is firstOffset + x * pixelStep + k * componentStep. A negative count marks
    // a single alpha channel that serves all components, so k is ignored.
    const raster::PlaneLayout& l = p.layout;
    return p.bytes[static_cast<size_t>(l.firstOffset + x * l.pixelStep + k * (l.count < 0 ? 0 : l.componentStep))];
  };
  for (const Layout& lay : layouts) {
    const int32_t n = lay.n;
    const size_t wn = static_cast<size_t>(w * n);
    // The fields begin with count, first offset, component step and pixel step. Page pixels take
    // four bytes with the colour stored backwards: in pixel 1, components 0, 1 and 2 are at bytes
    // 6, 5 and 4, and the alpha is at 7. The constant layouts have a pixel step of 0, so each
    // pixel reads the same bytes and a buffer for one pixel is enough.
    const raster::PlaneLayout single{-1, 0, 0, 1, w, 0}, perComponent{n, 0, 1, n, w * n, 0},
        planar{n, 0, w, 1, w * n, 0}, constantAlpha{-1, 0, 0, 0, 0, 0}, constantColour{n, 0, 1, 0, 0, 0},
        pageAlpha{-1, 3, 0, 4, 4 * w, 0}, pageColour{3, 2, -1, 4, 4 * w, 0};
    const bool constant = lay.kind == kConstantBackdrop, page = lay.kind == kPagePixels;
    const size_t pageBytes = static_cast<size_t>(4 * w);
    OwnedPlane shape(rect, single, w, 0);
    OwnedPlane backAlpha(rect,
                         lay.kind == kAlphaPerComponent ? perComponent : constant ? constantAlpha : page ? pageAlpha : single,
                         lay.kind == kAlphaPerComponent ? wn : constant ? 1 : page ? pageBytes : w, 0);
    OwnedPlane backColour(rect, lay.kind == kPlanar ? planar : constant ? constantColour : page ? pageColour : perComponent,
                          constant ? static_cast<size_t>(n) : page ? pageBytes : wn, 0);
    OwnedPlane srcAlpha(rect, lay.kind == kAlphaPerComponent ? perComponent : page ? pageAlpha : single,
                        lay.kind == kAlphaPerComponent ? wn : page ? pageBytes : w, 0);
    OwnedPlane srcColour(rect, lay.kind == kPlanar ? planar : page ? pageColour : perComponent, page ? pageBytes : wn, 0);
    OwnedPlane outShape(rect, single, w, 0), outAlpha(rect, single, w, 0);
    OwnedPlane outColour(rect, page ? pageColour : perComponent, page ? pageBytes : wn, 0);
    // Filled once per layout, so the kernels share the same input; only the output is reset
    // between them.
    for (OwnedPlane* p : {&shape, &backAlpha, &backColour, &srcAlpha, &srcColour}) fill(*p);
    const PlaneSet out{rc.cursorFor(&outShape.desc), rc.cursorFor(&outAlpha.desc), rc.cursorFor(&outColour.desc)};
    for (const Kernel& k : kernels) {
      PixelSource* node = k.make(out, rc.createBufferSource(rect, &shape.desc, &backAlpha.desc, &backColour.desc),
                                 rc.createBufferSource(rect, &shape.desc, &srcAlpha.desc, &srcColour.desc));
      // Clears the previous kernel's result, which could otherwise hide a component that was not
      // written.
      std::fill(outColour.bytes.begin(), outColour.bytes.end(), 0);
      for (int32_t x = 0; x < w;) {
        // Asks for 1 to 40 pixels at a time. A node may stop earlier, so the inner loop repeats
        // until the requested end is reached.
        const int32_t end = std::min(w, x + 1 + static_cast<int32_t>(rng() % 40));
        while (x < end) x = node->prepareRun(x, end);
      }
      for (int32_t x = 0; x < w; ++x) {
        // Even when the source has an alpha per component, the single output alpha is that of
        // component 0.
        ASSERT_EQ(outAlpha.bytes[static_cast<size_t>(x)], at(srcAlpha, x, 0)) << k.name << " n " << n;
        for (int32_t c = 0; c < n; ++c) {
          ASSERT_EQ(at(outColour, x, c),
                    k.out(at(backAlpha, x, c), at(backColour, x, c), at(srcAlpha, x, c), at(srcColour, x, c)))
              << k.name << " n " << n << " kind " << lay.kind << " pixel " << x << " component " << c;
        }
      }
    }
  }
}

// The non-separable kernels' block arithmetic: in every layout and for
// premultiplied pixels, pixels with ties and edge bytes, and pixels whose
// colour exceeds their alpha (taken by the scalar path), each pixel is
// nonSeparablePixel of the bytes read for it, over runs of many lengths.
template <class Mode, int kN>
void expectBlocksArePixels(RasterContext& rc, const graphics::ColorSpace* space, SpaceNodeFn make,
                           const char* name) {
  using rastertest::OwnedPlane;
  constexpr int32_t w = 101;
  const IntRect rect{0, 0, w, 1};
  enum Kind { kInterleaved, kAlphaPerComponent, kPlanar, kConstantBackdrop, kPadded };
  std::mt19937 rng(11);
  const uint8_t edges[] = {0, 1, 2, 127, 128, 129, 254, 255};
  for (Kind kind : {kInterleaved, kAlphaPerComponent, kPlanar, kConstantBackdrop, kPadded}) {
    // Sized for the widest layout, the padded one with kN + 1 bytes per pixel, and used for the
    // narrower ones as well.
    const size_t wn = static_cast<size_t>(w * (kN + 1));
    // The padded layout starts at offset 1 and steps kN + 1 bytes, so each pixel has an unused
    // byte in front. Code that assumes tightly packed components would read it as colour.
    const raster::PlaneLayout single{-1, 0, 0, 1, w, 0}, perComponent{kN, 0, 1, kN, w * kN, 0},
        planar{kN, 0, w, 1, w * kN, 0}, constantAlpha{-1, 0, 0, 0, 0, 0}, constantColour{kN, 0, 1, 0, 0, 0},
        padded{kN, 1, 1, kN + 1, w * (kN + 1), 0};
    const bool constant = kind == kConstantBackdrop;
    const raster::PlaneLayout& alpha = kind == kAlphaPerComponent ? perComponent : constant ? constantAlpha : single;
    const raster::PlaneLayout& colour = kind == kPlanar ? planar : kind == kPadded ? padded : perComponent;
    OwnedPlane shape(rect, single, w, 255), backAlpha(rect, alpha, wn, 0),
        backColour(rect, constant ? constantColour : colour, wn, 0), srcAlpha(rect, kind == kAlphaPerComponent ? perComponent : single, wn, 0),
        srcColour(rect, colour, wn, 0), outShape(rect, single, w, 0), outAlpha(rect, single, w, 0),
        outColour(rect, colour, wn, 0);
    // Returns a reference, so one address formula both fills the inputs and reads the output.
    auto at = [](OwnedPlane& p, int32_t x, int32_t k) -> uint8_t& {
      const raster::PlaneLayout& l = p.layout;
      return p.bytes[static_cast<size_t>(l.firstOffset + x * l.pixelStep + k * (l.count < 0 ? 0 : l.componentStep))];
    };
    for (int mix = 0; mix < 3; ++mix) {
      // Alphas come first, because the colours below are drawn relative to them. Mix 1 takes
      // alphas from the edge bytes, the others take random ones.
      for (OwnedPlane* a : {&backAlpha, &srcAlpha}) {
        for (uint8_t& b : a->bytes) b = mix == 1 ? edges[rng() % 8] : static_cast<uint8_t>(rng());
      }
      for (int32_t x = 0; x < w; ++x) {
        for (int32_t k = 0; k < kN; ++k) {
          for (auto [a, c] : {std::pair<OwnedPlane*, OwnedPlane*>{&backAlpha, &backColour}, {&srcAlpha, &srcColour}}) {
            // The alpha read for this very component is the limit, so the colours are valid
            // premultiplied ones unless mix 2 changes them.
            const uint32_t limit = at(*a, x, k);
            uint8_t v = static_cast<uint8_t>(rng() % (limit + 1));
            // Yields 0, half or all of the alpha: 0, 64 or 129 for an alpha of 129. With only
            // three possible values, equal components are common, which tests how ties are
            // ordered.
            if (mix == 1) v = static_cast<uint8_t>(limit * (rng() % 3) / 2);                // ties
            // One colour in eight gets a byte other than its alpha. The sum wraps at 256: with an
            // alpha of 200, the offsets reach 201 to 255 and then go on from 0, so some land below
            // the alpha after all.
            if (mix == 2 && rng() % 8 == 0) v = static_cast<uint8_t>(limit + 1 + rng() % 255);  // above alpha
            at(*c, x, k) = v;
          }
        }
      }
      const PlaneSet out{rc.cursorFor(&outShape.desc), rc.cursorFor(&outAlpha.desc), rc.cursorFor(&outColour.desc)};
      PixelSource* node =
          make(rect, BlendSpace{space, &rc}, out, rc.createBufferSource(rect, &shape.desc, &backAlpha.desc, &backColour.desc),
               rc.createBufferSource(rect, &shape.desc, &srcAlpha.desc, &srcColour.desc));
      for (int32_t x = 0; x < w;) {
        const int32_t end = std::min(w, x + 1 + static_cast<int32_t>(rng() % 45));
        while (x < end) x = node->prepareRun(x, end);
      }
      for (int32_t x = 0; x < w; ++x) {
        int32_t ab[kN], cb[kN], as[kN], cs[kN];
        uint8_t expected[kN];
        for (int32_t k = 0; k < kN; ++k) {
          ab[k] = at(backAlpha, constant ? 0 : x, k);
          cb[k] = at(backColour, constant ? 0 : x, k);
          as[k] = at(srcAlpha, x, k);
          cs[k] = at(srcColour, x, k);
        }
        // The scalar function gets the bytes gathered one by one, so this checks both the block
        // arithmetic and the way blocks are loaded from each layout.
        nonSeparablePixel<Mode, kN>(ab, cb, as, cs, expected);
        for (int32_t k = 0; k < kN; ++k) {
          ASSERT_EQ(at(outColour, x, k), expected[k])
              << name << " n " << kN << " kind " << kind << " mix " << mix << " pixel " << x << " component " << k;
        }
      }
    }
  }
}

TEST_F(Blend, NonSeparableBlocksGiveEveryPixelsScalarResultInEveryLayout) {
  graphics::ColorSpaceRef rgb = graphics::defaultDeviceRGB(&app);
  graphics::ColorSpaceRef cmyk = graphics::defaultDeviceCMYK(&app);
  // The mode type and the factory must name the same mode, as the type drives the expected pixels
  // and the factory builds the node. The count must fit the space too: 3 for RGB, 4 for CMYK.
  expectBlocksArePixels<HueMode, 3>(rc, rgb.get(), createHueNode, "hue");
  expectBlocksArePixels<SaturationMode, 3>(rc, rgb.get(), createSaturationNode, "saturation");
  expectBlocksArePixels<ColorMode, 3>(rc, rgb.get(), createColorNode, "color");
  expectBlocksArePixels<LuminosityMode, 3>(rc, rgb.get(), createLuminosityNode, "luminosity");
  expectBlocksArePixels<HueMode, 4>(rc, cmyk.get(), createHueNode, "hue");
  expectBlocksArePixels<SaturationMode, 4>(rc, cmyk.get(), createSaturationNode, "saturation");
  expectBlocksArePixels<ColorMode, 4>(rc, cmyk.get(), createColorNode, "color");
  expectBlocksArePixels<LuminosityMode, 4>(rc, cmyk.get(), createLuminosityNode, "luminosity");
}

// A backdrop whose plane sets are chosen per run by a script of (end, set).
class ScriptedSource final : public PixelSource {
 public:
  // The ends must be ascending, with one entry of which for each, and the last must reach the end
  // of the row. Otherwise prepareRun would return a position at or before x, and a pulling loop
  // would not advance.
  ScriptedSource(RasterContext& rc, std::vector<PlaneSet> sets, std::vector<int32_t> ends,
                 std::vector<int32_t> which)
      : sets_(std::move(sets)), ends_(std::move(ends)), which_(std::move(which)) {
    planeSetCount = static_cast<int32_t>(sets_.size());
    // Points into the vector's storage, so sets_ must not be resized after this.
    planeSets = sets_.data();
    (void)rc;
  }
  void setRow(int32_t) override {}
  void nextRow() override {}
  // Picks the first entry whose end lies beyond x. With ends 3 and 8 and sets 1 and 2, x = 0
  // activates set 1 and returns 3, while x = 3 activates set 2 and returns 8, or xEnd if that is
  // nearer.
  int32_t prepareRun(int32_t x, int32_t xEnd) override {
    size_t i = 0;
    while (i + 1 < ends_.size() && ends_[i] <= x) ++i;
    activePlaneSet = which_[i];
    return std::min(xEnd, ends_[i]);
  }
  void collect(RowCollector* c) override { collectLeaf(c); }
  void resetCollect() override {}

 private:
  std::vector<PlaneSet> sets_;
  std::vector<int32_t> ends_, which_;
};

TEST_F(Blend, NodeBuildsOneKernelPerPairAndPicksItPerRun) {
  PixelRow a(8, 3), b(8, 3), c(8, 3), out(8, 3);
  for (int32_t x = 0; x < 8; ++x) {
    a.set(x, 255, {255, 255, 255});
    b.set(x, 255, {0, 0, 0});
    c.set(x, 128, {10, 20, 30});
  }
  // First input: 3 plane sets (two of them white, one black backdrop);
  // second: 2 (opaque and half-transparent sources).
  ScriptedSource first(rc, {a.cursors(rc), b.cursors(rc), a.cursors(rc)}, {3, 8}, {1, 2});
  PixelRow s0(8, 3);
  for (int32_t x = 0; x < 8; ++x) s0.set(x, 255, {100, 100, 100});
  ScriptedSource second(rc, {s0.cursors(rc), c.cursors(rc)}, {5, 8}, {0, 1});
  CombineNode* node = createMultiplyNode(&rc, IntRect{0, 0, 8, 1}, out.cursors(rc), &first, &second);
  // 3 backdrop sets times 2 source sets make 6 results, one kernel each, grouped under one
  // selector per backdrop set.
  ASSERT_EQ(node->planeSetCount, 6);
  ASSERT_EQ(node->selectors.items.count, 3u);
  for (uint32_t i = 0; i < 3; ++i) {
    auto* sel = static_cast<CombineSelector*>(node->selectors.items[i]);
    ASSERT_EQ(sel->kernels.items.count, 2u);
    for (uint32_t j = 0; j < 2; ++j) {
      auto* k = static_cast<CombineKernel*>(sel->kernels.items[j]);
      // A kernel's index is 2 * i + j, which is also its place among the node's plane sets.
      EXPECT_EQ(k->ownIndex, static_cast<int32_t>(2 * i + j));
      EXPECT_EQ(k->firstSet, &first.planeSets[i]);
      // Compares addresses, not contents: the first and third backdrop sets are both white, and
      // only the pointer tells them apart.
      EXPECT_EQ(k->secondSet, &second.planeSets[j]);
    }
  }
  // Runs end at the nearer input change: [0,3) (1,0), [3,5) (2,0), [5,8) (2,1).
  struct Expect {
    // The index follows from the active sets: 2 * 1 + 0 = 2, then 2 * 2 + 0 = 4, then 2 * 2 + 1 =
    // 5.
    int32_t x, end, index;
  } runs[] = {{0, 3, 2}, {3, 5, 4}, {5, 8, 5}};
  for (const Expect& e : runs) {
    // The call also blends the run into the output row, so the pixel checks after the loop need
    // these three calls to have run.
    EXPECT_EQ(node->prepareRun(e.x, 8), e.end);
    EXPECT_EQ(node->activePlaneSet, e.index);
  }
  // Multiply over black is black, over white the source itself.
  EXPECT_EQ(out.at(0, 0), 0);
  EXPECT_EQ(out.at(4, 0), 100);
  EXPECT_EQ(out.at(6, 1), 20);
  EXPECT_EQ(out.alpha.bytes[6], 128);
}

TEST_F(Blend, FixedSecondInputHasNoSelectorsAndFullPlanesAreReported) {
  PixelRow a(4, 1), b(4, 1);
  ScriptedSource first(rc, {a.cursors(rc), b.cursors(rc)}, {4}, {1});
  BufferSource* second = b.source(rc);
  PixelRow out(4, 1);
  CombineNode* node = createScreenNode(&rc, IntRect{0, 0, 4, 1}, out.cursors(rc), &first, second);
  EXPECT_EQ(node->planeSetCount, 2);
  // With a single source plane set the node stores kernels directly, without a selector layer. The
  // cast therefore depends on the second input's count and would be wrong for the node in the
  // previous test.
  EXPECT_EQ(static_cast<CombineKernel*>(node->selectors.items[1])->ownIndex, 1);
  // A PixelRow fills its shape plane with 255, yet this is not reported as full; bytes alone do
  // not count, unlike the context's own full plane below.
  EXPECT_EQ(node->shapeIsFull, 0);

  PlaneSet full{rc.cursorFor(rc.fullPlane()), rc.cursorFor(rc.fullPlane()), out.cursors(rc).colour};
  CombineNode* both = createScreenNode(&rc, IntRect{0, 0, 4, 1}, full, a.source(rc), second);
  EXPECT_EQ(both->planeSetCount, 1);
  EXPECT_EQ(both->shapeIsFull, 1);
  EXPECT_EQ(both->alphaIsFull, 1);
  CombineNode* partial = createScreenNode(&rc, IntRect{0, 0, 4, 1}, out.cursors(rc), a.source(rc),
                                          second);
  EXPECT_EQ(partial->shapeIsFull, 0);
  EXPECT_EQ(partial->alphaIsFull, 0);
}

TEST_F(Blend, ColourlessOutputWritesShapeAndAlphaOnly) {
  PixelRow back(3, 3), src(3, 3), out(3, 3);
  for (int32_t x = 0; x < 3; ++x) src.set(x, static_cast<uint8_t>(10 + x), {1, 2, 3});
  src.shape.bytes = {7, 8, 9};
  PlaneSet o = out.cursors(rc);
  // Without a colour cursor the blend has nowhere to go, but shape and alpha must still be passed
  // on from the source. The colour bytes stay 0 because nothing refers to them any more.
  o.colour = nullptr;
  PixelSource* node = createDarkenNode(&rc, IntRect{0, 0, 3, 1}, o, back.source(rc), src.source(rc));
  rastertest::pullRow(node, 3);
  EXPECT_EQ(out.shape.bytes, (std::vector<uint8_t>{7, 8, 9}));
  EXPECT_EQ(out.alpha.bytes, (std::vector<uint8_t>{10, 11, 12}));
  EXPECT_EQ(out.colour.bytes, std::vector<uint8_t>(9, 0));
}

TEST_F(Blend, PairsWithPlanesTooSmallToReadAreRefused) {
  graphics::ColorSpaceRef rgb = graphics::defaultDeviceRGB(&app);
  graphics::ColorSpaceRef gray = graphics::defaultDeviceGray(&app);
  // A narrow row has one colour component, a wide one has three, and the output expects three.
  // Refusing happens when the node is created, so no pixel is pulled in this test.
  PixelRow wide(2, 3), narrow(2, 1), out(2, 3);
  const IntRect box{0, 0, 2, 1};
  BlendSpace space{rgb.get(), &rc};
  // The backdrop has only one colour component for three written.
  EXPECT_EQ(rastertest::runtimeCode([&] {
              createOverlayNode(box, space, out.cursors(rc), narrow.source(rc), wide.source(rc));
            }),
            2);
  // A source without colour, or without alpha.
  BufferSource* noColour = rc.createBufferSource(box, &wide.shape.desc, &wide.alpha.desc, nullptr);
  BufferSource* noAlpha = rc.createBufferSource(box, &wide.shape.desc, nullptr, &wide.colour.desc);
  EXPECT_EQ(rastertest::runtimeCode([&] {
              createMultiplyNode(&rc, box, out.cursors(rc), wide.source(rc), noColour);
            }),
            2);
  EXPECT_EQ(rastertest::runtimeCode([&] {
              createHueNode(box, space, out.cursors(rc), wide.source(rc), noAlpha);
            }),
            2);
  // RGB kernel into a one-component output plane.
  PixelRow grayOut(2, 1);
  EXPECT_EQ(rastertest::runtimeCode([&] {
              createColorNode(box, space, grayOut.cursors(rc), wide.source(rc), wide.source(rc));
            }),
            2);
  // A single-channel alpha plane serves all three components.
  EXPECT_EQ(rastertest::runtimeCode([&] {
              // The -1 expected here means that the factory finished without raising an error.
              createHueNode(box, space, out.cursors(rc), wide.source(rc), wide.source(rc));
            }),
            -1);
  // No space at all.
  EXPECT_EQ(rastertest::runtimeCode([&] {
              // Soft light needs the space to choose between its additive and subtractive kernels,
              // so a null one is an error and not a default.
              createSoftLightNode(box, BlendSpace{nullptr, &rc}, out.cursors(rc), wide.source(rc),
                                  wide.source(rc));
            }),
            2);
  (void)gray;
}

// A colour space of any component count and kind, for the variant choice.
class TestSpace final : public graphics::ColorSpace {
 public:
  TestSpace(AppContext* c, int32_t n, bool subtractive) : ColorSpace(c, n), sub_(subtractive) {}
  // Two spaces are the same only if they are the same object, whatever their count and kind.
  bool isSameAs(const ColorSpace* o) const override { return o == this; }
  bool isSubtractive() const override { return sub_; }
  // No conversion is offered, so the class suits only code that asks for the component count and
  // the kind.
  color::ColorConverter* createConverter8(const ColorSpace*, bool, MemoryContext*) const override {
    return nullptr;
  }
  color::ColorConverter* createConverter16(const ColorSpace*, bool, MemoryContext*) const override {
    return nullptr;
  }

 private:
  bool sub_;
};

TEST_F(Blend, NonSeparableVariantByComponentCount) {
  // A subtractive space needs at least 4 components and gets the four-component kernel, so 5 works
  // and 3 is refused. An additive one gets the gray kernel for 1 and the RGB kernel for 3 or 4,
  // while 0 and 2 are refused. A count of -1 also ends up with the RGB kernel.
  struct Case {
    int32_t n;
    bool subtractive;
    int variant;  // components written, or -1 for error 2
  } cases[] = {{4, true, 4}, {5, true, 4}, {3, true, -1}, {2, false, -1}, {0, false, -1},
               {1, false, 1}, {3, false, 3},  {4, false, 3}, {-1, false, 3}};
  const SpaceNodeFn factories[] = {createHueNode, createSaturationNode, createColorNode,
                                   createLuminosityNode};
  for (const Case& c : cases) {
    TestSpace space(&app, c.n, c.subtractive);
    for (SpaceNodeFn f : factories) {
      // Five components give each variant enough room and leave at least one that it must not
      // touch.
      PixelRow back(1, 5), src(1, 5), out(1, 5);
      back.set(0, 255, {255, 255, 255, 255, 255});
      src.set(0, 255, {0, 0, 0, 0, 0});
      // A marker for untouched components. The count below relies on no blended result of black
      // over white being 99.
      out.colour.bytes.assign(5, 99);
      CombineNode* node = nullptr;
      const int code = rastertest::runtimeCode([&] {
        node = f(IntRect{0, 0, 1, 1}, BlendSpace{&space, &rc}, out.cursors(rc), back.source(rc),
                 src.source(rc));
      });
      if (c.variant < 0) {
        EXPECT_EQ(code, 2) << c.n << " " << c.subtractive;
        // The factory raised an error before assigning node, so it is still null and must not be
        // pulled.
        continue;
      }
      ASSERT_EQ(code, -1) << c.n << " " << c.subtractive;
      rastertest::pullRow(node, 1);
      int written = 0;
      for (int k = 0; k < 5; ++k) written += out.colour.bytes[static_cast<size_t>(k)] != 99 ? 1 : 0;
      EXPECT_EQ(written, c.variant) << c.n << " " << c.subtractive;
    }
  }
}

TEST_F(Blend, TableGivesObjectsForModesOneToFifteen) {
  // Mode 0 is Normal, which has no blend object, so callers have to handle a null result. Negative
  // numbers and those above 15 are turned down in the same way.
  for (int32_t mode : {0, 16, 255, -1, INT32_MIN}) {
    EXPECT_EQ(BlendModeTable::objectFor(&rc, mode), nullptr) << mode;
  }
  BlendMode* a = BlendModeTable::objectFor(&rc, kBlendHue);
  BlendMode* b = BlendModeTable::objectFor(&rc, kBlendHue);
  // Has to stop the test on null, because typeid(*a) below would throw for a null pointer.
  ASSERT_NE(a, nullptr);
  // Each call hands out a separate object, though of the same type.
  EXPECT_NE(a, b);
  EXPECT_EQ(typeid(*a), typeid(*b));
  for (int32_t mode = 1; mode <= 15; ++mode) {
    EXPECT_NE(BlendModeTable::objectFor(&rc, mode), nullptr) << mode;
  }
}

// The kernel type a blend object builds for one pair in a space.
const std::type_info& kernelBuilt(RasterContext& rc, int32_t mode, const graphics::ColorSpace* space,
                                  int32_t n) {
  // The rows end with this function, so the node must not be used afterwards; only the type
  // information, which lives as long as the program, is returned.
  PixelRow back(1, n), src(1, n), out(1, n);
  // The mode has to be from 1 to 15, as the object is used without a null check.
  PixelSource* node = BlendModeTable::objectFor(&rc, mode)->createNode(
      IntRect{0, 0, 1, 1}, BlendSpace{space, &rc}, out.cursors(rc), back.source(rc), src.source(rc));
  // Both inputs have one plane set, so the first item is the kernel itself and not a selector.
  auto* k = static_cast<CombineKernel*>(static_cast<CombineNode*>(node)->selectors.items[0]);
  // Goes through the base class pointer to the real type of the kernel.
  return typeid(*k);
}

// A subtractive component measures ink, the complement of light. Multiplying light then reads 1 -
// (1 - a)(1 - b) in ink, which is the screen formula, so multiply and screen change places. Darken
// and lighten, and dodge and burn, swap likewise. Modes without such a partner have a subtractive
// kernel of their own.
TEST_F(Blend, SubtractiveSpacesSwapPairedModesAndUseSubtractiveKernels) {
  graphics::ColorSpaceRef gray = graphics::defaultDeviceGray(&app);
  graphics::ColorSpaceRef rgb = graphics::defaultDeviceRGB(&app);
  graphics::ColorSpaceRef cmyk = graphics::defaultDeviceCMYK(&app);
  // Two palette entries of four CMYK bytes each, matching the highest index of 1.
  uint8_t palette[8] = {0, 0, 0, 0, 255, 255, 255, 255};
  graphics::ColorSpaceRef indexed(
      app.heap.create<graphics::IndexedColorSpace>(&app, cmyk, 1, palette), &app.heap);
  // The type information is held by reference because std::type_info cannot be copied.
  struct Case {
    int32_t mode;
    const std::type_info& additive;
    const std::type_info& subtractive;
  } cases[] = {
      {kBlendMultiply, typeid(MultiplyKernel), typeid(ScreenKernel)},
      {kBlendScreen, typeid(ScreenKernel), typeid(MultiplyKernel)},
      {kBlendDarken, typeid(DarkenKernel), typeid(LightenKernel)},
      {kBlendLighten, typeid(LightenKernel), typeid(DarkenKernel)},
      {kBlendColorDodge, typeid(ColorDodgeKernel), typeid(ColorBurnKernel)},
      {kBlendColorBurn, typeid(ColorBurnKernel), typeid(ColorDodgeKernel)},
      {kBlendOverlay, typeid(OverlayKernel), typeid(OverlaySubtractiveKernel)},
      {kBlendHardLight, typeid(HardLightKernel), typeid(HardLightSubtractiveKernel)},
      {kBlendSoftLight, typeid(SoftLightKernel), typeid(SoftLightSubtractiveKernel)},
      {kBlendDifference, typeid(DifferenceKernel), typeid(DifferenceSubtractiveKernel)},
      {kBlendExclusion, typeid(ExclusionKernel), typeid(ExclusionSubtractiveKernel)},
      {kBlendHue, typeid(NonSeparableBlendKernel<HueMode, 3>),
       typeid(NonSeparableBlendKernel<HueMode, 4>)},
      {kBlendLuminosity, typeid(NonSeparableBlendKernel<LuminosityMode, 3>),
       typeid(NonSeparableBlendKernel<LuminosityMode, 4>)},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(kernelBuilt(rc, c.mode, rgb.get(), 3), c.additive) << c.mode;
    EXPECT_EQ(kernelBuilt(rc, c.mode, cmyk.get(), 4), c.subtractive) << c.mode;
    // Indexed forwards the question to its base (one component, so only
    // the separable modes accept it).
    if (c.mode < kBlendHue) {
      EXPECT_EQ(kernelBuilt(rc, c.mode, indexed.get(), 4), c.subtractive) << c.mode;
    }
  }
  EXPECT_EQ(kernelBuilt(rc, kBlendMultiply, gray.get(), 1), typeid(MultiplyKernel));
  EXPECT_EQ(kernelBuilt(rc, kBlendColor, gray.get(), 1),
            typeid(NonSeparableBlendKernel<ColorMode, 1>));
}

TEST(BlendNames, ParseToModeNumbers) {
  const char* names[] = {"Normal",     "Multiply",  "Screen",     "Overlay",
                         "Darken",     "Lighten",   "ColorDodge", "ColorBurn",
                         "HardLight",  "SoftLight", "Difference", "Exclusion",
                         "Hue",        "Saturation", "Color",     "Luminosity"};
  // The position in the list is the mode number, so the order of the names matters.
  for (int32_t i = 0; i < 16; ++i) {
    // Starts from a value that is no mode, so the check shows that the function really wrote its
    // result.
    int32_t mode = -5;
    EXPECT_TRUE(blendModeFromText(names[i], &mode));
    EXPECT_EQ(mode, i);
  }
  // Matching is exact in case, spelling and length, down to the trailing space. On failure the
  // mode is still written, as 0 for Normal, so a caller that ignores the return value gets plain
  // painting.
  for (const char* bad : {"luminosity", "Compatible", "", "Colour", "ColorDodge "}) {
    int32_t mode = -5;
    EXPECT_FALSE(blendModeFromText(bad, &mode)) << bad;
    EXPECT_EQ(mode, 0);
  }
  int32_t mode = -5;
  // An empty handle counts as an unknown name: false, with the mode set to 0.
  EXPECT_FALSE(blendModeFromName(pdf::ObjectHandle(), &mode));
  EXPECT_EQ(mode, 0);
}

}  // namespace
}  // namespace raster
}  // namespace lumora
