// Device, Lab, Indexed, tint and All converters: the reference values of
// their arithmetic, the pairs without a converter, the Lab result cache and
// rectangle conversion through views.
#include <gtest/gtest.h>

#include <vector>

#include "docview/engine/compositing/raster_fixture.h"
#include "engine/raster/cmyk_to_rgb.h"
#include "engine/raster/color_converter.h"
#include "engine/raster/color_math.h"
#include "engine/raster/tint_converters.h"
#include "engine/runtime/arena.h"

using namespace lumora;
using namespace lumora::color;

namespace {

// Member order matters: the lock and the arena both take the address of app, so app must be built
// first and destroyed last. Converters are created in the arena and no test frees them one by one.
struct Converters : testing::Test {
  AppContext app;
  EngineLockScope lock{&app, 0, 16384, 4096};
  MemoryContext arena{&app, 16384, 4096};
  // The byte flag picks the sample type the converter works on. A converter made with true belongs
  // with bytes(), one made with false with fixed(), because convertPixel gets bare pointers and
  // the helpers do not check the match.
  ColorConverter* make(int32_t s, int32_t t, bool byte, bool lin = false, const Fixed* range = nullptr) {
    return createDeviceConverter(&arena, s, range, t, byte, lin);
  }
  // The 1s are the distance in bytes from one component to the next; fixed() passes 4 for the same
  // reason. The input needs one value per source component, and the result is cut to the target's
  // componentCount, at most the four that out can hold.
  std::vector<int> bytes(ColorConverter* c, std::vector<uint8_t> in) {
    uint8_t out[4] = {0, 0, 0, 0};
    c->convertPixel(out, 1, in.data(), 1);
    return std::vector<int>(out, out + c->componentCount);
  }
  std::vector<Fixed> fixed(ColorConverter* c, std::vector<Fixed> in) {
    Fixed out[4] = {0, 0, 0, 0};
    c->convertPixel(out, 4, in.data(), 4);
    return std::vector<Fixed>(out, out + c->componentCount);
  }
};

TEST_F(Converters, DeviceMixes) {
  EXPECT_EQ(bytes(make(kFamilyRGB, kFamilyGray, true), {255, 255, 255}), std::vector<int>{255});
  EXPECT_EQ(bytes(make(kFamilyRGB, kFamilyGray, true), {0, 0, 0}), std::vector<int>{0});
  // The red weight is 19660 / 65536, just under 0.3, so 255 gives 76.5 less a little and the
  // fraction is dropped.
  EXPECT_EQ(bytes(make(kFamilyRGB, kFamilyGray, true), {255, 0, 0}), std::vector<int>{76});
  EXPECT_EQ(bytes(make(kFamilyCMYK, kFamilyGray, true), {0, 0, 0, 0}), std::vector<int>{255});
  // Full black gives 0 whatever the other inks are.
  EXPECT_EQ(bytes(make(kFamilyCMYK, kFamilyGray, true), {10, 20, 30, 255}), std::vector<int>{0});
  // Full cyan alone leaves half, 32768 in the Fixed case below; as a byte that is 127.5, cut to
  // 127.
  EXPECT_EQ(bytes(make(kFamilyCMYK, kFamilyGray, true), {255, 0, 0, 0}), std::vector<int>{127});
  EXPECT_EQ(bytes(make(kFamilyGray, kFamilyRGB, true), {77}), (std::vector<int>{77, 77, 77}));
  EXPECT_EQ(bytes(make(kFamilyCMYK, kFamilyRGB, true), {255, 0, 0, 0}), (std::vector<int>{0, 174, 239}));
  EXPECT_EQ(fixed(make(kFamilyRGB, kFamilyGray, false), {65536, 65536, 65536}), std::vector<Fixed>{65536});
  EXPECT_EQ(fixed(make(kFamilyRGB, kFamilyGray, false), {65536, 0, 0}), std::vector<Fixed>{19660});
  EXPECT_EQ(fixed(make(kFamilyCMYK, kFamilyGray, false), {0, 0, 0, 65536}), std::vector<Fixed>{0});
  EXPECT_EQ(fixed(make(kFamilyCMYK, kFamilyGray, false), {65536, 0, 0, 0}), std::vector<Fixed>{32768});
  // The Fixed path yields the same colour as the byte path above, widened by byteToFixed, so both
  // must keep agreeing with the grid entry for full cyan.
  EXPECT_EQ(fixed(make(kFamilyCMYK, kFamilyRGB, false), {65536, 0, 0, 0}),
            (std::vector<Fixed>{0, byteToFixed(174), byteToFixed(239)}));
  // Even the pair with equal families is no plain copy: values are clamped to 0..65536.
  EXPECT_EQ(fixed(make(kFamilyCMYK, kFamilyCMYK, false), {-5, 70000, 3, 4}), (std::vector<Fixed>{0, 65536, 3, 4}));
  // With lin set, a gray of one half comes out as 0.5 to the power 2.2, about 0.2176 or 14263.
  EXPECT_NEAR(fixed(make(kFamilyGray, kFamilyGray, false, true), {32768})[0], 14263, 40);
}

TEST_F(Converters, PairsWithoutAConverter) {
  // The refusal comes while the converter is being made, since runtimeCode wraps make alone and no
  // pixel is converted.
  for (int32_t s : {kFamilyGray, kFamilyRGB, kFamilyLab})
    EXPECT_EQ(rastertest::runtimeCode([&] { make(s, kFamilyCMYK, true); }), 5) << s;
  EXPECT_EQ(rastertest::runtimeCode([&] { make(kFamilyRGB, kFamilyLab, false); }), 5);
  EXPECT_EQ(rastertest::runtimeCode([&] { make(5, kFamilyRGB, false); }), 5);
  EXPECT_EQ(make(kFamilyCMYK, kFamilyCMYK, true)->componentCount, 4);
  EXPECT_EQ(make(kFamilyGray, kFamilyGray, false)->componentCount, 1);
}

TEST_F(Converters, GammaAndCompanding) {
  ColorConverter* c = make(kFamilyGray, kFamilyGray, true);
  uint8_t in = 128, out = 0;
  c->encodeGammaPixel(&out, 1, &in, 1);
  // Encoding raises to 1 / 2.2 and decoding to 2.2: 128 / 255 is 0.502, which gives about 0.731
  // and 0.2195 of 255.
  EXPECT_NEAR(out, 187, 1);
  c->decodeGammaPixel(&out, 1, &in, 1);
  EXPECT_NEAR(out, 56, 1);
  // 205 is the last input on the straight part of the sRGB curve, with a slope of 12.92 (846725 /
  // 65536). From 206 on the power part applies: exponent 1 / 2.4, scale 1.055, offset 0.055.
  EXPECT_EQ(compand(205), mulFixed(205, 846725));
  EXPECT_EQ(compand(206), mulFixed(FixedPow(206, 27306), 69140) - 3604);
  // compandToByte must equal the two-step route everywhere, also below 0 and above 65536. This
  // loop walks the unit range closely; the next one covers -300 to 300 in an odd step, so the low
  // bits keep changing.
  for (Fixed v = -1000; v <= 70000; v += 7) ASSERT_EQ(compandToByte(v), fixedToByte(compand(v))) << v;
  for (int64_t v = -(300LL << 16); v <= (300LL << 16); v += 4093)
    ASSERT_EQ(compandToByte(static_cast<Fixed>(v)), fixedToByte(compand(static_cast<Fixed>(v)))) << v;
  // 524288 is 8.0, the last input on the linear branch: 8 * 72 = 576. One Fixed step further the
  // result must already leave that line.
  EXPECT_EQ(labInverseF(524288), 576);
  EXPECT_NE(labInverseF(524289), mulFixed(524289, 72));
  EXPECT_EQ(byteToFixed(255), 65536);
  // 128 * 65536 / 255 is 32896.5 and goes up here, whereas fixedToByte drops the half of 127.5 for
  // 32768.
  EXPECT_EQ(byteToFixed(128), 32897);
  EXPECT_EQ(fixedToByte(65536), 255);
  EXPECT_EQ(fixedToByte(32768), 127);
}

TEST_F(Converters, Lab) {
  ColorConverter* f = make(kFamilyLab, kFamilyRGB, false);
  // Lab input is in its own units, L from 0 to 100, not scaled to 0..65536 like the device
  // families.
  std::vector<Fixed> white = fixed(f, {100 << 16, 0, 0});
  for (Fixed v : white) EXPECT_NEAR(v, 65536, 16);
  std::vector<Fixed> gray = fixed(f, {50 << 16, 0, 0});
  EXPECT_NEAR(gray[0], gray[1], 2);
  EXPECT_NEAR(gray[2], gray[1], 2);
  EXPECT_EQ(fixed(f, {0, 0, 0}), (std::vector<Fixed>{0, 0, 0}));
  // A zero L alone does not mean black; a shortcut for black has to look at a and b too.
  EXPECT_NE(fixed(f, {0, 50 << 16, 0}), (std::vector<Fixed>{0, 0, 0}));
  // L is held to 100, and without a given range a is held at -128 from below.
  EXPECT_EQ(fixed(f, {150 << 16, 10 << 16, 0}), fixed(f, {100 << 16, 10 << 16, 0}));
  EXPECT_EQ(fixed(f, {50 << 16, -500 * 65536, 0}), fixed(f, {50 << 16, -128 * 65536, 0}));
  const Fixed flat[4] = {0, 0, 0, 0};  // a min equal to a max
  // No value is compared here; the call passes by returning although the range has no width.
  fixed(make(kFamilyLab, kFamilyGray, false, false, flat), {50 << 16, 0, 0});

  ColorConverter* b = make(kFamilyLab, kFamilyRGB, true);
  // In bytes, 255 stands for L = 100 and 128 for a zero a or b.
  std::vector<int> w = bytes(b, {255, 128, 128});
  for (int v : w) EXPECT_GE(v, 253);
  EXPECT_EQ(bytes(b, {255, 128, 128}), w);
  // (1, 128, 128) shares the entry of (9, 128, 128): each evicts the other.
  std::vector<int> dark = bytes(b, {1, 128, 128});
  std::vector<int> darker = bytes(b, {9, 128, 128});
  // An entry must be matched on its full input. If only the slot were checked, the second colour
  // would get the first one's result.
  EXPECT_NE(dark, darker);
  EXPECT_EQ(bytes(b, {1, 128, 128}), dark);
  ColorConverter* lin = make(kFamilyLab, kFamilyGray, true, true);
  std::vector<int> once = bytes(lin, {120, 140, 100});
  // The second call must return what the first did, so the cached value and the computed one have
  // to agree on whether lin has been applied.
  EXPECT_EQ(bytes(lin, {120, 140, 100}), once);
}

TEST_F(Converters, CmykTable) {
  struct Row {
    int c, m, y, k, r, g, b;
  } rows[] = {{0, 0, 0, 0, 255, 255, 255}, {8, 0, 0, 0, 0, 174, 239}, {0, 8, 0, 0, 236, 0, 140},
              {0, 0, 8, 0, 255, 242, 0},   {0, 0, 0, 8, 35, 31, 32},  {8, 8, 0, 0, 46, 49, 146},
              {0, 8, 8, 0, 237, 28, 36},   {8, 0, 8, 0, 0, 166, 81},  {8, 8, 8, 0, 54, 54, 57},
              {8, 8, 8, 8, 0, 0, 0},       {4, 4, 4, 0, 143, 128, 125}, {0, 0, 0, 4, 147, 149, 152}};
  for (const Row& r : rows) {
    // The row values are grid coordinates from 0 to 8, with k moving fastest: full cyan (8, 0, 0,
    // 0) is entry 5832, which holds 0, 174, 239.
    const uint8_t* e = cmykGridTable[729 * r.c + 81 * r.m + 9 * r.y + r.k];
    EXPECT_EQ((std::vector<int>{e[0], e[1], e[2]}), (std::vector<int>{r.r, r.g, r.b})) << r.c << r.m << r.y << r.k;
  }
  const int black[9][3] = {{255, 255, 255}, {225, 226, 227}, {199, 200, 202}, {172, 174, 177}, {147, 149, 152},
                           {124, 125, 128}, {99, 100, 102},  {71, 71, 73},    {35, 31, 32}};
  const int cyan[9][3] = {{255, 255, 255}, {219, 241, 253}, {185, 229, 251}, {149, 218, 248}, {109, 207, 246},
                          {53, 198, 244},  {0, 189, 242},   {0, 181, 241},   {0, 174, 239}};
  // The black ramp is the first nine entries, and the cyan ramp takes every 729th from the same
  // start, so both begin at white.
  for (int i = 0; i < 9; ++i)
    for (int ch = 0; ch < 3; ++ch) {
      EXPECT_EQ(cmykGridTable[i][ch], black[i][ch]);
      EXPECT_EQ(cmykGridTable[729 * i][ch], cyan[i][ch]);
    }
  // The colour sits in the upper three bytes and the lowest stays 0, which is why white is not
  // 0xFFFFFFFF.
  EXPECT_EQ(cmykPixelToRgb(0), 0xFFFFFF00u);
  EXPECT_EQ(cmykPixelToRgb(0xFFFFFFFFu), 0u);
  // Grid points reproduce their entries exactly: 32 x 8 = 256 is past the
  // byte range, so coordinate 4 (value 128) sits 0x8080 into the cell.
  uint32_t in[5] = {0x00000020, 0x00000020, 0x00000020, 0x1F, 0x1F};
  uint32_t out[5];
  // Equal pixels come in runs here, so a result reused from the previous pixel must be dropped
  // when the input changes. 0x20 and 0x1F also lie in different cells: 32 * 257 >> 13 is 1, 31 *
  // 257 >> 13 is 0.
  EXPECT_EQ(cmykToRgb(in, out, 5), 0u);
  EXPECT_EQ(out[1], out[0]);
  EXPECT_EQ(out[2], cmykPixelToRgb(0x20));
  EXPECT_EQ(out[4], cmykPixelToRgb(0x1F));
  EXPECT_EQ(cmykToRgb(nullptr, out, 1), kCmykBadArguments);
  EXPECT_EQ(cmykToRgb(in, nullptr, 1), kCmykBadArguments);
  // A count of zero is reported as an error, not taken as nothing to do.
  EXPECT_EQ(cmykToRgb(in, out, 0), kCmykBadArguments);
}

TEST_F(Converters, IndexedTintAndAll) {
  // Palette of three RGB entries onto gray.
  const uint8_t lookup[9] = {255, 255, 255, 0, 0, 0, 255, 0, 0};
  // The 2 is the highest index, not the number of entries; 200 is therefore held to entry 2, red.
  // With a highest index of 0 below, every input gives entry 0, white.
  ColorConverter* ib = createIndexedConverter(&arena, make(kFamilyRGB, kFamilyRGB, true), lookup, 2, 3, true);
  EXPECT_EQ(bytes(ib, {2}), (std::vector<int>{255, 0, 0}));
  EXPECT_EQ(bytes(ib, {200}), (std::vector<int>{255, 0, 0}));
  ColorConverter* i0 = createIndexedConverter(&arena, make(kFamilyRGB, kFamilyRGB, true), lookup, 0, 3, true);
  EXPECT_EQ(bytes(i0, {77}), (std::vector<int>{255, 255, 255}));
  ColorConverter* fi = createIndexedConverter(&arena, make(kFamilyRGB, kFamilyGray, false), lookup, 2, 3, false);
  // The fraction is cut, not rounded: 1.7 picks entry 1, black. Rounding to entry 2 would give
  // 19660.
  EXPECT_EQ(fixed(fi, {static_cast<Fixed>(1.7 * 65536)}), std::vector<Fixed>{0});
  EXPECT_EQ(fixed(fi, {-65536}), std::vector<Fixed>{65536});  // nearest index 0
  EXPECT_EQ(fixed(fi, {300 << 16}), std::vector<Fixed>{19660});

  // With three components the tint is inverted, 255 - 64 = 191; the four-component converter below
  // passes it on as it is.
  EXPECT_EQ(bytes(createAllColorantConverter(&arena, 3, false, true), {64}), (std::vector<int>{191, 191, 191}));
  EXPECT_EQ(bytes(createAllColorantConverter(&arena, 4, true, true), {64}), (std::vector<int>{64, 64, 64, 64}));
  // 90000 is held to 65536 before it is inverted; otherwise the result would be negative.
  EXPECT_EQ(fixed(createAllColorantConverter(&arena, 3, false, false), {90000}), (std::vector<Fixed>{0, 0, 0}));

  // Without a tint transform the components go straight to the second converter, which here only
  // clamps.
  ColorConverter* untransformed = createTintConverter(&arena, nullptr, make(kFamilyCMYK, kFamilyCMYK, false), false);
  EXPECT_EQ(fixed(untransformed, {1, 2, 3, 4}), (std::vector<Fixed>{1, 2, 3, 4}));
}

// Rectangles go through the views' steps: a planar source and an
// interleaved destination.
TEST_F(Converters, RectanglesUseTheViews) {
  // The rectangle does not start at 0, so the views have to place pixel (2, 3) at the start of
  // each buffer.
  IntRect rect{2, 3, 5, 5};
  raster::PlaneLayout planar{3, 0, 6, 1, 3, 1};  // 3 x 2 pixels, planes 6 bytes apart
  raster::PlaneLayout packed{1, 0, 1, 1, 4, 1};
  rastertest::OwnedPlane src(rect, planar, 18, 0);
  rastertest::OwnedPlane dst(rect, packed, 8, 9);
  // Green and blue stay 0, so the gray expected below is the red share alone.
  for (int i = 0; i < 6; ++i) src.bytes[i] = static_cast<uint8_t>(40 * i);  // red plane
  make(kFamilyRGB, kFamilyGray, true)->convertRect(dst.desc, src.desc, rect);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x)
      EXPECT_EQ(dst.bytes[4 * y + x], fixedToByte(mulFixed(byteToFixed(40 * (3 * y + x)), 19660)));
  // Destination rows are 4 bytes apart but only 3 pixels wide; the fill value 9 must survive in
  // the gap between them.
  EXPECT_EQ(dst.bytes[3], 9);
}

}  // namespace
