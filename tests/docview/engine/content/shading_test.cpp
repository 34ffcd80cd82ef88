// Shading dictionaries (common entries and the smooth types' own), the
// scaled bit reads of mesh data, and the colour table of the shading
// painters: its 257-entry table and the byte rule.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "engine/compositing/pixel_source.h"
#include "engine/content/shading.h"
#include "engine/content/shading_painter.h"
#include "engine/runtime/arena.h"
#include "engine/store/dataio/data_stream.h"
#include "engine/store/dataio/source.h"
#include "function_fixture.h"

using namespace lumora;
using contenttest::errorCode;
using contenttest::ObjectDoc;

namespace {

const char* kRgbRamp = "/Function << /FunctionType 2 /Domain [0 1] /C0 [0 0 0] /C1 [1 0.5 0.25] /N 1 >>";

struct Parsed {
  int error = -1;
  bool hasSpace = false;
  uint32_t background = 0;
  bool hasBox = false;
  FixedRect box{0, 0, 0, 0};
  int antiAlias = 0;
  bool hasFunctions = false;
};

Parsed parse(const std::string& body, bool forSh) {
  ObjectDoc d({"<< " + body + " >>"});
  MemoryContext arena(&d.engine.context, 16384, 4096);
  Parsed p;
  p.error = errorCode([&] {
    shading::ShadingDescription s(&d.engine.context, &arena, forSh, nullptr, d.object(3));
    p.hasSpace = s.colorSpace.get() != nullptr;
    p.background = s.backgroundCount;
    p.hasBox = s.bbox != nullptr;
    p.box = s.bboxRect;
    p.antiAlias = s.antiAlias;
    p.hasFunctions = s.functions != nullptr;
  });
  return p;
}

TEST(ShadingDescription, CommonEntries) {
  const struct {
    const char* what;
    std::string body;
    bool forSh;
    int error;
    uint32_t background;
  } cases[] = {
      {"no ColorSpace", "/ShadingType 2", false, 2, 0},
      {"inline abbreviation", "/ColorSpace /RGB", false, -1, 0},
      {"short Background for a pattern", "/ColorSpace /DeviceRGB /Background [1 0]", false, 2, 0},
      {"short Background under sh is not read", "/ColorSpace /DeviceRGB /Background [1 0]", true, -1, 0},
      {"extra Background values ignored", "/ColorSpace /DeviceRGB /Background [1 0 0 5]", false, -1, 3},
      {"Background not an array", "/ColorSpace /DeviceGray /Background 1", false, 2, 0},
      {"short BBox", "/ColorSpace /DeviceGray /BBox [0 0 1]", false, 2, 0},
      {"AntiAlias a number", "/ColorSpace /DeviceGray /AntiAlias 1", false, 2, 0},
      {"bad Function", "/ColorSpace /DeviceGray /Function 5", false, 2, 0},
      {"ColorSpace a number", "/ColorSpace 3", false, 2, 0},
  };
  for (const auto& c : cases) {
    const Parsed p = parse(c.body, c.forSh);
    EXPECT_EQ(p.error, c.error) << c.what;
    if (c.error < 0) {
      EXPECT_TRUE(p.hasSpace) << c.what;
      EXPECT_EQ(p.background, c.background) << c.what;
    }
  }
  // BBox is kept as given, not normalised; AntiAlias and Function are read.
  const Parsed p = parse(std::string("/ColorSpace /DeviceRGB /BBox [10 10 0 0] /AntiAlias true ") + kRgbRamp, false);
  ASSERT_EQ(p.error, -1);
  EXPECT_TRUE(p.hasBox);
  EXPECT_EQ(p.box.x0, 10 << 16);
  EXPECT_EQ(p.box.y0, 10 << 16);
  EXPECT_EQ(p.box.x1, 0);
  EXPECT_EQ(p.antiAlias, 1);
  EXPECT_TRUE(p.hasFunctions);
  // A Pattern space without an underlying space has no object.
  const Parsed pattern = parse("/ColorSpace /Pattern /Background [1]", false);
  EXPECT_EQ(pattern.error, -1);
  EXPECT_FALSE(pattern.hasSpace);
}

TEST(ShadingDescription, TypeParameters) {
  ObjectDoc d({"<< /ShadingType 1 >>", "<< /Coords [0 0 10 0] /Extend [true false] /Domain [2 1] >>",
               "<< /Coords [0 0 10] >>", "<< /Coords [0 0 1 1] /Extend [true] >>", "<< >>",
               "<< /Coords [1 2 3 4 5 6] /Domain [0 0.5] >>", "<< /Domain [0 1 0] >>",
               "<< /Coords [0 0 1 1] /Extend [1 0] >>"});
  const shading::FunctionShadingParams f(d.object(3));
  EXPECT_EQ(f.domain[1], kFixedOne);
  EXPECT_EQ(f.domain[3], kFixedOne);
  EXPECT_EQ(f.matrix.a, kFixedOne);
  EXPECT_EQ(f.matrix.e, 0);
  const shading::AxialShadingParams a(d.object(4));
  EXPECT_EQ(a.x1, 10 << 16);
  EXPECT_EQ(a.extend0, 1);
  EXPECT_EQ(a.extend1, 0);
  EXPECT_EQ(a.t0, 2 << 16);
  EXPECT_EQ(a.t1, 1 << 16);
  const shading::RadialShadingParams r(d.object(8));
  EXPECT_EQ(r.r1, 6 << 16);
  EXPECT_EQ(r.t1, 0x8000);
  EXPECT_EQ(errorCode([&] { shading::AxialShadingParams x(d.object(5)); }), 2);  // short Coords
  EXPECT_EQ(errorCode([&] { shading::AxialShadingParams x(d.object(6)); }), 2);  // Extend [true]
  EXPECT_EQ(errorCode([&] { shading::AxialShadingParams x(d.object(7)); }), 2);  // no Coords
  EXPECT_EQ(errorCode([&] { shading::FunctionShadingParams x(d.object(9)); }), 2);
  EXPECT_EQ(errorCode([&] { shading::AxialShadingParams x(d.object(10)); }), 2);  // Extend not booleans
}

TEST(BitReader, ReadScaled) {
  contenttest::Engine e;
  const struct {
    std::string bytes;
    int bits;
    Fixed min, max, want;
  } cases[] = {
      {std::string(1, '\0'), 8, 0, kFixedOne, 0},
      {"\xff", 8, 0, kFixedOne, kFixedOne},
      {"\x80", 8, 0, kFixedOne, 0x8080},
      {"\xff\xff", 16, 0, kFixedOne, kFixedOne},
      {"\x80", 1, kFixedOne, 0, 0},
      {std::string(1, '\0'), 1, kFixedOne, 0, kFixedOne},
      {"\xff\xff\xff\xff", 32, -kFixedOne, kFixedOne, kFixedOne},
  };
  for (const auto& c : cases) {
    dataio::RandomAccessSourceRef src = e.memory(c.bytes);
    dataio::RandomAccessDataStream stream(src);
    dataio::BitReader reader(&stream);
    EXPECT_EQ(reader.readScaled(c.bits, c.min, c.max), c.want) << c.bits << " bits";
  }
  dataio::RandomAccessSourceRef src = e.memory("");
  dataio::RandomAccessDataStream stream(src);
  dataio::BitReader reader(&stream);
  EXPECT_EQ(errorCode([&] { reader.readScaled(8, 0, kFixedOne); }), 2);
}

struct Table {
  ObjectDoc d;
  raster::RasterContext rc{&d.engine.context};
  graphics::FunctionList functions;
  graphics::ColorSpaceRef rgb = graphics::defaultDeviceRGB(&d.engine.context);
  shading::ColorTable table{&rc, &functions, rgb.get(), rgb.get()};
  explicit Table(const std::string& fn) : d({fn}), functions(&d.engine.context, d.object(3)) {}
  std::vector<int> at(Fixed t) {
    uint8_t out[3];
    table.lookup(out, 1, &t);
    return {out[0], out[1], out[2]};
  }
};

// Runs of lookups evaluated together give the bytes of one lookup at a
// time: exponential functions (every power path, Domain and Range clips,
// outputs beyond [0, 1.0], far beyond it and about 0.5 and 1.0),
// calculator programs in lanes and dividing ones one by one, sampled and
// stitching functions and a list of functions, into RGB (copied words)
// and gray (converted), for every run length.
TEST(ColorTable, RunsMatchOneLookupAtATime) {
  const std::string sampled = contenttest::streamObject(
      "/FunctionType 0 /Domain [0 1] /Range [0 1 0 1 0 1] /Size [3] /BitsPerSample 8",
      std::string("\x00\x40\xff\x80\x10\x20\xff\xff\x00", 9));
  const std::vector<std::string> functions = {
      "<< /FunctionType 2 /Domain [0 1] /C0 [0 0.2 0.6] /C1 [1 0.9 0.1] /N 1 >>",
      "<< /FunctionType 2 /Domain [0.2 0.9] /Range [0 0.5 0.1 1 0 1] /C0 [-0.5 0.2 1.5] /C1 [1.5 0.9 0] /N 2.2 >>",
      "<< /FunctionType 2 /Domain [0 1] /C0 [-32000 0.499 1.0039] /C1 [32000 0.501 0.9961] /N 1 >>",
      "<< /FunctionType 2 /Domain [-1 2] /C0 [0.3 0.2 0.1] /C1 [1 0 0.5] /N 0 >>",
      "<< /FunctionType 2 /Domain [0 1] /C0 [0 0 0] /C1 [0.001 0.002 0.003] /N -1 >>",
      contenttest::streamObject("/FunctionType 4 /Domain [-1 2] /Range [0 1 0 1 0 1]", "{ dup 0.5 mul exch dup mul 1 }"),
      contenttest::streamObject("/FunctionType 4 /Domain [-1 2] /Range [0 1 0 1 0 1]", "{ dup 0.3 add 1 exch div 0.2 }"),
      sampled,
      "<< /FunctionType 3 /Domain [0 1] /Bounds [0.4] /Encode [0 1 1 0] /Functions ["
      "<< /FunctionType 2 /Domain [0 1] /C0 [0 0 0] /C1 [1 0.5 0.2] /N 1 >> "
      "<< /FunctionType 2 /Domain [0 1] /C0 [0 1 0] /C1 [1 0 1] /N 3 >>] >>",
      "[<< /FunctionType 2 /Domain [0 1] /C1 [1] /N 1 >> << /FunctionType 2 /Domain [0 1] /C0 [1] /C1 [0] /N 2 >> "
      "<< /FunctionType 2 /Domain [0 1] /C0 [0.5] /C1 [0.5] /N 1 >>]",
  };
  for (const std::string& fn : functions) {
    for (int32_t target : {1, 3}) {
      ObjectDoc d({fn});
      raster::RasterContext rc{&d.engine.context};
      graphics::FunctionList list(&d.engine.context, d.object(3));
      graphics::ColorSpaceRef rgb = graphics::defaultDeviceRGB(&d.engine.context);
      graphics::ColorSpaceRef to = graphics::defaultDeviceSpace(&d.engine.context, target);
      shading::ColorTable one{&rc, &list, rgb.get(), to.get()}, runs{&rc, &list, rgb.get(), to.get()};
      Fixed inputs[shading::ColorTable::kColorLanes];
      for (uint32_t count = 1; count <= shading::ColorTable::kColorLanes; ++count) {
        for (uint32_t j = 0; j < count; ++j)
          inputs[j] = static_cast<Fixed>(-0x8000 + static_cast<int64_t>(0x20000) * j / count + 31 * count);
        if (count == 7) inputs[3] = 0;
        std::vector<uint8_t> want(count * 5, 0x5A), got(count * 5, 0x5A);
        for (uint32_t j = 0; j < count; ++j) one.lookup(want.data() + 5 * j + 4, -1, &inputs[j]);
        runs.lookupRun(got.data() + 4, 5, -1, inputs, count);
        ASSERT_EQ(got, want) << fn << " into " << target << " components, " << count << " lookups";
      }
    }
  }
}

TEST(ColorTable, DirectEvaluationAndTable) {
  Table t("<< /FunctionType 2 /Domain [0 1] /C0 [0 0 0] /C1 [1 0.5 -1] /N 1 >>");
  // The byte rule: 1.0 gives 255, 0.5 gives 127, below 0 gives 0.
  EXPECT_EQ(t.at(kFixedOne), (std::vector<int>{255, 127, 0}));
  t.table.buildTable(0, kFixedOne);
  EXPECT_EQ(t.table.table->indexOf(0), 0);
  EXPECT_EQ(t.table.table->indexOf(kFixedOne), 256);
  EXPECT_EQ(t.table.table->indexOf(-5 * kFixedOne), 0);
  EXPECT_EQ(t.table.table->indexOf(0x8000), 128);
  EXPECT_EQ(t.at(kFixedOne)[0], 255);
  EXPECT_EQ(t.at(0)[0], 0);
  // t0 > t1: the index still runs from 0 at t0 to 256 at t1.
  Table r("<< /FunctionType 2 /Domain [0 1] /C0 [0 0 0] /C1 [1 1 1] /N 1 >>");
  r.table.buildTable(kFixedOne, 0);
  EXPECT_EQ(r.table.table->indexOf(kFixedOne), 0);
  EXPECT_EQ(r.table.table->indexOf(0), 256);
  EXPECT_EQ(r.at(0)[0], 0);
  EXPECT_EQ(r.at(kFixedOne)[0], 255);
  // t0 = t1: every entry is the colour at t0 and every lookup uses entry 0.
  Table e("<< /FunctionType 2 /Domain [0 1] /C0 [0 0 0] /C1 [1 1 1] /N 1 >>");
  e.table.buildTable(0x8000, 0x8000);
  EXPECT_EQ(e.table.table->indexOf(kFixedOne), 0);
  EXPECT_EQ(e.at(0)[0], 127);
  EXPECT_EQ(e.table.table->entries[256 * 3], 127);
  // The entry index is that of the truncating integer quotient,
  // round(256 (t - t0) / (t1 - t0)), at every rounding boundary and beside
  // it, also for spans at the 16.16 limits.
  const Fixed spans[][2] = {{0, kFixedOne},      {kFixedOne, 0},           {-3 * kFixedOne, 7 * kFixedOne + 12345},
                            {kFixedMin, kFixedMax}, {kFixedMax, kFixedMin + 1}, {100, 357},
                            {0, 49 * 512}};  // 49 x (1 / 49) rounds below 1
  for (const auto& span : spans) {
    e.table.buildTable(span[0], span[1]);
    const int64_t den = static_cast<int64_t>(span[1]) - span[0];
    for (int64_t k = 0; k <= 512; ++k) {
      for (int64_t nudge = -1; nudge <= 1; ++nudge) {
        const int64_t num = den * k / 512 + nudge;
        const int64_t t = span[0] + num;
        if (t < std::min(span[0], span[1]) || t > std::max(span[0], span[1])) continue;
        const int64_t want = num == 0 ? 0 : std::min<int64_t>(256, ((num * 512) / den + 1) >> 1);
        ASSERT_EQ(e.table.table->indexOf(static_cast<Fixed>(t)), want) << span[0] << ".." << span[1] << " at " << t;
      }
    }
  }
}

TEST(ShadingHelpers, WrapAndRunEnds) {
  const struct {
    Fixed s;
    int32_t before, after;
    Fixed want;
    bool mirrored;
  } wraps[] = {
      {0x14000, 0, 2, 0xC000, true},     // reflect above 1.0: 1.25 becomes 0.75
      {0x14000, 0, 1, 0x4000, false},    // repeat above 1.0: 1.25 becomes 0.25
      {-0x4000, 1, 0, 0xC000, false},    // repeat below 0: -0.25 becomes 0.75
      {0x14000, 2, 0, 0x14000, false},   // the mode of the other side
      {0x8000, 1, 1, 0x8000, false},     // inside: untouched
  };
  for (const auto& w : wraps) {
    Fixed s = w.s;
    EXPECT_EQ(shading::wrapShadingParameter(&s, 0, w.before, kFixedOne, w.after), w.mirrored) << w.s;
    EXPECT_EQ(s, w.want) << w.s;
  }
  EXPECT_EQ(shading::runEndForDistance(10, 3 * kFixedOne, kFixedOne, 100), 13);
  EXPECT_EQ(shading::runEndForDistance(10, 0x100, kFixedOne, 100), 11);  // at least one pixel
  EXPECT_EQ(shading::runEndForDistance(10, 300 * kFixedOne, kFixedOne, 100), 100);
  EXPECT_EQ(shading::runEndForDistance(10, kFixedMax, 1, 100), 100);  // overflow
  // The radial painter's rounding gives what std::llround gives: halves
  // away from zero, the value just below a half down, and the library's own
  // answer beyond 2^52 and for NaN.
  const double rounds[] = {0.0, -0.0, 0.5, -0.5, 1.5, -2.5, 0.49999999999999994, -0.49999999999999994,
                           65535.5, 2147483647.5, -2147483648.5, 4503599627370495.5, 9007199254740993.0,
                           1e300, -std::nan(""), 12345.499999};
  for (double x : rounds) EXPECT_EQ(shading::roundHalfAway(x), std::llround(x)) << x;
}

}  // namespace
