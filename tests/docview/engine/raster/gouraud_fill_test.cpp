// Gouraud triangle filling: coverage of every touched row, shared edges
// without gaps, colour interpolation and clipping, slivers, one-pixel
// spans and the parameter test.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "mesh_canvas_fixture.h"

namespace {

using lumora::Fixed;
using lumora::shading::TriangleCorner;
using rastertest::CanvasFixture;
using rastertest::fx;

TriangleCorner corner(double x, double y, const Fixed* colour, double parameter = 0) {
  return TriangleCorner{fx(x), fx(y), fx(parameter), colour};
}

TEST(GouraudFill, TwoTrianglesOfASquareLeaveNoGapAndInterpolateColour) {
  // Colour 0 on the left edge of a 16 x 16 square at (2, 2), 1.0 on the right.
  CanvasFixture f(20, 20);
  const Fixed zero[1] = {0}, one[1] = {0x10000};
  f.canvas.fillTriangle(corner(2, 2, zero), corner(18, 2, one), corner(18, 18, one), 1, false);
  f.canvas.fillTriangle(corner(18, 18, one), corner(2, 18, zero), corner(2, 2, zero), 1, false);
  EXPECT_EQ(f.canvas.triangleCount, 2u);
  for (int y = 0; y < 20; ++y) {
    for (int x = 0; x < 20; ++x) {
      const bool inside = x >= 2 && x < 18 && y >= 2 && y < 18;
      if (inside) {
        ASSERT_TRUE(f.painted(x, y)) << x << "," << y << "\n" << f.picture();
        EXPECT_NEAR(f.at(x, y), (x - 2) * 255 / 15.0, 20) << x << "," << y;
      }
      // Neighbouring triangles overlap by at most a pixel beyond the edges.
      if (x < 2 || y < 2 || x > 18 || y > 18) {
        EXPECT_FALSE(f.painted(x, y)) << x << "," << y;
      }
    }
  }
  // The colour grows from left to right along a row.
  for (int x = 3; x < 17; ++x) EXPECT_LE(f.at(x - 1, 10), f.at(x, 10));
}

TEST(GouraudFill, ShapesThatTouchRowsOnlyBarely) {
  const Fixed half[1] = {0x8000}, one[1] = {0x10000}, zero[1] = {0};
  {
    // A horizontal sliver 1/16 pixel high still covers its row.
    CanvasFixture f(20, 6);
    f.canvas.fillTriangle(corner(2, 3.4, one), corner(15, 3.44, one), corner(8, 3.46, one), 1, false);
    EXPECT_TRUE(f.painted(8, 3)) << f.picture();
    EXPECT_FALSE(f.painted(8, 2));
    EXPECT_FALSE(f.painted(8, 4));
    EXPECT_EQ(f.at(8, 3), 255);
  }
  {
    // Two corners at the same y: a single trapezoid; a span one pixel wide
    // gets the mean of its two ends.
    CanvasFixture f(6, 8);
    f.canvas.fillTriangle(corner(2.1, 1, zero), corner(2.9, 1, one), corner(2.5, 6, half), 1, false);
    for (int y = 1; y < 6; ++y) {
      EXPECT_TRUE(f.painted(2, y)) << y;
      EXPECT_FALSE(f.painted(1, y));
      EXPECT_FALSE(f.painted(3, y));
    }
    EXPECT_NEAR(f.at(2, 2), 127, 3);
  }
  {
    // 1.0 is written as 255 and 0.5 as 127.
    CanvasFixture f(8, 8);
    f.canvas.fillTriangle(corner(0, 0, half), corner(8, 0, half), corner(0, 8, half), 1, false);
    EXPECT_EQ(f.at(1, 1), 127);
  }
}

TEST(GouraudFill, ClippedSpansKeepTheUnclippedColours) {
  const Fixed zero[1] = {0}, one[1] = {0x10000};
  CanvasFixture whole(40, 4), clipped(40, 4);
  clipped.canvas.clip = lumora::IntRect{10, 1, 30, 3};
  for (CanvasFixture* f : {&whole, &clipped}) {
    f->canvas.fillTriangle(corner(0, 0, zero), corner(40, 0, one), corner(40, 4, one), 1, false);
    f->canvas.fillTriangle(corner(40, 4, one), corner(0, 4, zero), corner(0, 0, zero), 1, false);
  }
  for (int y = 0; y < 4; ++y) {
    for (int x = 0; x < 40; ++x) {
      const bool visible = x >= 10 && x < 30 && y >= 1 && y < 3;
      EXPECT_EQ(clipped.painted(x, y), visible) << x << "," << y;
      if (visible) {
        EXPECT_NEAR(clipped.at(x, y), whole.at(x, y), 1) << x << "," << y;
      }
    }
  }
}

TEST(GouraudFill, ParameterTestKeepsTheLargerParameter) {
  const Fixed dark[1] = {0x4000}, light[1] = {0xC000}, mid[1] = {0x8000};
  CanvasFixture f(10, 10);
  f.canvas.beginParameterTest(lumora::IntRect{0, 0, 10, 10});
  // The light square has parameter 0.75, painted first; the dark one
  // (0.25) over it loses; the mid one, painted like the light one with
  // the same parameter, wins.
  auto square = [&](double x0, double x1, const Fixed* c, double p) {
    f.canvas.fillTriangle(corner(x0, 0, c, p), corner(x1, 0, c, p), corner(x1, 10, c, p), 1, false);
    f.canvas.fillTriangle(corner(x1, 10, c, p), corner(x0, 10, c, p), corner(x0, 0, c, p), 1, false);
  };
  square(0, 6, light, 0.75);
  square(2, 10, dark, 0.25);
  EXPECT_EQ(f.at(4, 5), 191);
  EXPECT_EQ(f.at(8, 5), 64);
  square(0, 6, mid, 0.75);
  EXPECT_EQ(f.at(4, 5), 127);
  f.canvas.endParameterTest();
  square(0, 10, dark, 0);
  EXPECT_EQ(f.at(4, 5), 64);
}

// Three direct colours under a parameter test over part of the canvas:
// folded triangles paint what the same mesh gives through a lookup that
// narrows each input as direct colours are narrowed.
TEST(GouraudFill, DirectColoursUnderTheParameterTestMatchTheLookup) {
  constexpr int w = 24, h = 12;
  struct Canvas {
    lumora::AppContext context;
    lumora::MemoryContext arena{&context, 16384, 4096};
    std::vector<uint8_t> colour = std::vector<uint8_t>(w * h * 3), opacity = std::vector<uint8_t>(w * h);
    lumora::IntRect rect{0, 0, w, h};
    lumora::raster::PlaneLayout colourLayout{3, 0, 1, 3, 3 * w, 0}, opacityLayout{-1, 0, 1, 1, w, 1};
    lumora::shading::MeshCanvas canvas{&context, &arena};
    explicit Canvas(bool direct) {
      canvas.clip = rect;
      canvas.colorPlane = lumora::raster::PlaneDescriptor{colour.data(), &rect, &colourLayout};
      canvas.opacityPlane = lumora::raster::PlaneDescriptor{opacity.data(), &rect, &opacityLayout};
      canvas.directColor = direct ? 1 : 0;
      canvas.lookup = [](void*, uint8_t* out, int32_t stride, const Fixed* in) {
        for (int k = 0; k < 3; ++k) {
          const Fixed v = in[k] < 0 ? 0 : in[k] > 0x10000 ? 0x10000 : in[k];
          out[k * stride] = static_cast<uint8_t>((v < 0x8000 ? v : v - 1) >> 8);
        }
      };
      canvas.beginParameterTest(lumora::IntRect{5, 2, 19, 10});
    }
  } direct(true), looked(false);
  const Fixed red[3] = {0x10000, 0x2000, 0}, blue[3] = {0, 0x3000, 0xF000}, grey[3] = {0x8000, 0x8000, 0x8000};
  const Fixed over[3] = {0x12000, -0x1000, 0x7000};  // beyond [0, 1.0]: clamped
  for (Canvas* c : {&direct, &looked}) {
    c->canvas.fillTriangle(corner(0, 0, red, 0.6), corner(24, 1, blue, 0.2), corner(3, 12, grey, 0.9), 3, false);
    c->canvas.fillTriangle(corner(2, 11, over, 0.5), corner(22, 0.5, red, 0.7), corner(23, 12, blue, 0.1), 3, false);
  }
  EXPECT_GT(std::count(direct.opacity.begin(), direct.opacity.end(), 255), w * h / 2);
  EXPECT_EQ(direct.opacity, looked.opacity);
  EXPECT_EQ(direct.colour, looked.colour);
}

// Three direct colours into the page's four-byte records (B, G, R,
// opacity), without and under a parameter test over part of the canvas:
// spans of every width, clipped at the sides, with colours inside and
// beyond [0, 1.0] and far beyond it, paint what the same mesh gives
// through the lookup, and leave the bytes between spans alone.
TEST(GouraudFill, DirectColoursIntoFourByteRecordsMatchTheLookup) {
  constexpr int w = 37, h = 16;
  struct Canvas {
    lumora::AppContext context;
    lumora::MemoryContext arena{&context, 16384, 4096};
    std::vector<uint8_t> records = std::vector<uint8_t>(w * h * 4, 0x5A);
    lumora::IntRect rect{0, 0, w, h};
    lumora::raster::PlaneLayout colourLayout{3, 2, -1, 4, 4 * w, 0}, opacityLayout{-1, 3, 1, 4, 4 * w, 0};
    lumora::shading::MeshCanvas canvas{&context, &arena};
    Canvas(bool direct, bool test) {
      canvas.clip = lumora::IntRect{1, 0, w - 2, h};
      canvas.colorPlane = lumora::raster::PlaneDescriptor{records.data(), &rect, &colourLayout};
      canvas.opacityPlane = lumora::raster::PlaneDescriptor{records.data(), &rect, &opacityLayout};
      canvas.directColor = direct ? 1 : 0;
      canvas.lookup = [](void*, uint8_t* out, int32_t stride, const Fixed* in) {
        for (int k = 0; k < 3; ++k) {
          const Fixed v = in[k] < 0 ? 0 : in[k] > 0x10000 ? 0x10000 : in[k];
          out[k * stride] = static_cast<uint8_t>((v < 0x8000 ? v : v - 1) >> 8);
        }
      };
      if (test) canvas.beginParameterTest(lumora::IntRect{6, 1, 30, 14});
    }
  };
  const Fixed red[3] = {0x10000, 0x2000, 0}, blue[3] = {0, 0x3000, 0xF000}, grey[3] = {0x8000, 0x7FFF, 0x8001};
  const Fixed over[3] = {0x12000, -0x1000, 0x7000};            // beyond [0, 1.0]: clamped
  const Fixed bright[3] = {0x14000, 0x9000, 0x10000};         // one beyond 1.0, the others in range
  const Fixed far[3] = {0x7FFF0000, -0x7FFF0000, 0x20000000};  // steps too large for 32-bit lanes
  const Fixed high[3] = {0x7FFF0000, -0x7FFF0000, 0x7FFF0000}, low[3] = {-0x7FFF0000, 0x7FFF0000, -0x7FFF0000};
  for (bool test : {false, true}) {
    Canvas direct(true, test), looked(false, test);
    for (Canvas* c : {&direct, &looked}) {
      c->canvas.fillTriangle(corner(0, 0, red, 0.6), corner(37, 2, blue, 0.2), corner(4, 7, grey, 0.9), 3, false);
      c->canvas.fillTriangle(corner(0.5, 7, over, 0.5), corner(30, 5.5, red, 0.7), corner(36.5, 11, blue, 0.1), 3,
                             false);
      c->canvas.fillTriangle(corner(2, 10, far, 0.3), corner(35, 12, grey, 0.8), corner(8, 16, over, 0.4), 3, false);
      c->canvas.fillTriangle(corner(20, 12, blue, 0.9), corner(21.5, 13, red), corner(19, 15.5, grey, 0.5), 3, false);
      // Folded over the first: the parameter test decides pixel by pixel.
      c->canvas.fillTriangle(corner(3, 1, grey, 0.1), corner(34, 4, over, 0.95), corner(12, 9, blue, 0.5), 3, false);
      // Equal parameters: the later triangle wins.
      c->canvas.fillTriangle(corner(1, 10, grey, 1), corner(36, 11, grey, 1), corner(6, 14, grey, 1), 3, false);
      c->canvas.fillTriangle(corner(2, 10.5, red, 1), corner(35, 10, blue, 1), corner(20, 14, over, 1), 3, false);
      // Parameters beyond [0, 1.0] under colours inside it (clamped before
      // the test), then a triangle over them that the clamped values decide.
      c->canvas.fillTriangle(corner(1, 9, grey, -0.3), corner(36, 9.5, blue, 1.6), corner(3, 13, red, 0.5), 3, false);
      c->canvas.fillTriangle(corner(1, 8.5, blue, 0.6), corner(36, 10, grey, 0.99), corner(2, 14, red, 0.4), 3,
                             false);
      // Spans that start inside [0, 1.0] and leave it, above, many pixels
      // before their end.
      c->canvas.fillTriangle(corner(1, 2, grey, 1), corner(36, 3, bright, 1), corner(2, 8, blue, 1), 3, false);
      // Spans of about 8 pixels swinging between the extremes: four steps
      // no longer fit 32 bits.
      c->canvas.fillTriangle(corner(10, 12, high, 0.2), corner(19.5, 12.5, low, 0.3), corner(14, 15.5, grey, 0.4), 3,
                             false);
    }
    EXPECT_GT(std::count(direct.records.begin(), direct.records.end(), 255), w * h / 2) << test;
    EXPECT_GT(std::count(direct.records.begin(), direct.records.end(), 0x5A), 0) << test;
    EXPECT_EQ(direct.records, looked.records) << test;
    if (test) {
      // The parameters the test kept, too.
      const uint16_t* kept = direct.canvas.parameters;
      const uint16_t* keptLooked = looked.canvas.parameters;
      constexpr size_t area = 24 * 13;
      EXPECT_EQ(std::vector<uint16_t>(kept, kept + area), std::vector<uint16_t>(keptLooked, keptLooked + area));
    }
  }
}

// Direct colours picked from the inputs in target order (one gray input
// into three components, three inputs turned around), into four-byte
// records and into a three-byte plane, without and under the parameter
// test: the same pixels as a lookup that picks and narrows the same way.
TEST(GouraudFill, PickedDirectColoursMatchTheLookup) {
  constexpr int w = 29, h = 14;
  struct Pick {
    int n;
    uint8_t from[3];
  };
  struct Canvas : rastertest::ThreeComponentCanvas {
    Canvas(const Pick& pick, bool direct, bool fourByte, bool test)
        : ThreeComponentCanvas(w, h, fourByte, lumora::IntRect{1, 0, w - 1, h}) {
      canvas.directColor = direct ? 1 : 0;
      canvas.directCount = direct ? 3 : 0;
      for (int k = 0; k < 3; ++k) canvas.directFrom[k] = pick.from[k];
      canvas.lookupTable = const_cast<Pick*>(&pick);
      canvas.lookup = [](void* table, uint8_t* out, int32_t stride, const Fixed* in) {
        for (int k = 0; k < 3; ++k) {
          const Fixed c = in[static_cast<Pick*>(table)->from[k]];
          const Fixed v = c < 0 ? 0 : c > 0x10000 ? 0x10000 : c;
          out[k * stride] = static_cast<uint8_t>((v < 0x8000 ? v : v - 1) >> 8);
        }
      };
      if (test) canvas.beginParameterTest(lumora::IntRect{4, 1, 25, 12});
    }
  };
  const Fixed a[3] = {0x10000, 0x2000, 0}, b[3] = {0x3000, 0xB000, 0xF000}, c[3] = {0x8000, 0x7FFF, 0x8001};
  const Fixed over[3] = {-0x1000, 0x12000, 0x7000};
  for (const Pick& pick : {Pick{1, {0, 0, 0}}, Pick{3, {2, 0, 1}}}) {
    for (bool fourByte : {true, false}) {
      for (bool test : {false, true}) {
        Canvas direct(pick, true, fourByte, test), looked(pick, false, fourByte, test);
        for (Canvas* v : {&direct, &looked}) {
          v->canvas.fillTriangle(corner(0, 0, a, 0.6), corner(29, 2, b, 0.2), corner(4, 7, c, 0.9), pick.n, false);
          v->canvas.fillTriangle(corner(0.5, 7, over, 0.5), corner(27, 5.5, a, 0.7), corner(28.5, 13, b, 0.1),
                                 pick.n, false);
          v->canvas.fillTriangle(corner(3, 1, c, 0.1), corner(26, 4, over, 0.95), corner(12, 11, b, 0.5), pick.n,
                                 false);
        }
        const std::string what = std::to_string(pick.n) + (fourByte ? " records" : " plane") + (test ? " test" : "");
        EXPECT_GT(std::count(direct.pixels.begin(), direct.pixels.end(), 0x5A), 0) << what;
        EXPECT_EQ(direct.pixels, looked.pixels) << what;
        EXPECT_EQ(direct.opacity, looked.opacity) << what;
      }
    }
  }
}

// Spans outside the parameter test looked up in runs (two inputs, spans
// wider than a run, clipped at the sides, into four-byte records and a
// three-byte plane) paint what one lookup at a time paints; rows under the
// test keep the one-by-one lookups.
TEST(GouraudFill, RunsOfLookupsMatchOneLookupAtATime) {
  constexpr int w = 90, h = 12;
  // Three bytes from two inputs: both narrowed, then their mean.
  static const auto lookOne = [](void*, uint8_t* out, int32_t stride, const Fixed* in) {
    uint8_t b[2];
    for (int k = 0; k < 2; ++k) {
      const Fixed v = in[k] < 0 ? 0 : in[k] > 0x10000 ? 0x10000 : in[k];
      b[k] = static_cast<uint8_t>((v < 0x8000 ? v : v - 1) >> 8);
    }
    out[0] = b[0], out[stride] = b[1], out[2 * stride] = static_cast<uint8_t>((b[0] + b[1]) / 2);
  };
  struct Canvas : rastertest::ThreeComponentCanvas {
    int runs = 0;
    Canvas(bool inRuns, bool fourByte, bool test)
        : ThreeComponentCanvas(w, h, fourByte, lumora::IntRect{3, 0, w - 2, h}) {
      canvas.lookup = lookOne;
      canvas.lookupTable = this;
      if (inRuns) {
        canvas.lookupRun = [](void* self, uint8_t* out, int32_t pixelStep, int32_t stride, const Fixed* in,
                              uint32_t count) {
          ASSERT_LE(count, static_cast<uint32_t>(lumora::shading::kColorRunLanes));
          ++static_cast<Canvas*>(self)->runs;
          for (uint32_t j = 0; j < count; ++j, out += pixelStep) {
            const Fixed one[2] = {in[j], in[lumora::shading::kColorRunLanes + j]};
            lookOne(nullptr, out, stride, one);
          }
        };
      }
      if (test) canvas.beginParameterTest(lumora::IntRect{0, 4, w, 8});
    }
  };
  const Fixed a[2] = {0x10000, 0x2000}, b[2] = {-0x3000, 0xB000}, c[2] = {0x8000, 0x7FFF}, over[2] = {0x12000, 0};
  for (bool fourByte : {true, false}) {
    for (bool test : {false, true}) {
      Canvas runs(true, fourByte, test), one(false, fourByte, test);
      for (Canvas* v : {&runs, &one}) {
        v->canvas.fillTriangle(corner(0, 0, a, 0.6), corner(90, 2, b, 0.2), corner(4, 7, c, 0.9), 2, false);
        v->canvas.fillTriangle(corner(0.5, 7, over, 0.5), corner(80, 5.5, a, 0.7), corner(89.5, 12, b, 0.1), 2,
                               false);
      }
      EXPECT_GT(runs.runs, test ? h : 2 * h) << fourByte << test;
      EXPECT_GT(std::count(runs.pixels.begin(), runs.pixels.end(), 0x5A), 0);
      EXPECT_EQ(runs.pixels, one.pixels) << fourByte << test;
      EXPECT_EQ(runs.opacity, one.opacity) << fourByte << test;
    }
  }
}

TEST(GouraudFill, RunsOfLookupsClampInputsAsOneLookupAtATime) {
  // Inputs at the ends of the 32-bit range, seen through a lookup that
  // writes the input's own bytes: a run clamps them as single lookups do.
  constexpr int w = 70, h = 8;
  static const auto inputBytes = [](void*, uint8_t* out, int32_t stride, const Fixed* in) {
    const uint32_t v = static_cast<uint32_t>(in[0]);
    out[0] = static_cast<uint8_t>(v), out[stride] = static_cast<uint8_t>(v >> 8);
    out[2 * stride] = static_cast<uint8_t>(v >> 24);
  };
  const Fixed lowest = INT32_MIN, highest = INT32_MAX;
  const Fixed corners[][3] = {{lowest, lowest, lowest}, {lowest, highest, 0}, {highest, lowest + 1, highest}};
  for (const auto& inputs : corners) {
    rastertest::ThreeComponentCanvas runs(w, h, false, lumora::IntRect{0, 0, w, h});
    rastertest::ThreeComponentCanvas one(w, h, false, lumora::IntRect{0, 0, w, h});
    for (auto* v : {&runs, &one}) v->canvas.lookup = inputBytes;
    runs.canvas.lookupRun = [](void*, uint8_t* out, int32_t pixelStep, int32_t stride, const Fixed* in,
                               uint32_t count) {
      for (uint32_t j = 0; j < count; ++j, out += pixelStep) inputBytes(nullptr, out, stride, in + j);
    };
    for (auto* v : {&runs, &one}) {
      v->canvas.fillTriangle(corner(0, 0, &inputs[0]), corner(70, 1, &inputs[1]), corner(2, 8, &inputs[2]), 1,
                             false);
    }
    EXPECT_EQ(runs.pixels, one.pixels) << inputs[0] << " " << inputs[1] << " " << inputs[2];
    EXPECT_NE(one.pixels, std::vector<uint8_t>(one.pixels.size(), 0x5A));
  }
}

// An edge walked far past its end: fractions beyond 32768.0 saturate (the
// crossing stays the end corner) whether or not the rows were settled.
TEST(GouraudFill, EdgeFarPastItsEndKeepsItsEndCorner) {
  const Fixed colour[3] = {0, 0x8000, 0x10000};
  const TriangleCorner from = corner(2, 0, colour), to = corner(9, 0.125, colour);
  for (bool settled : {false, true}) {
    lumora::raster::GouraudEdge edge;
    edge.start(from, to, 0, 3, false);
    if (settled) edge.settleLines(5001);
    for (int i = 0; i < 5000; ++i) edge.advance(3, false);
    EXPECT_EQ(edge.leftEnd().x, to.x) << settled;
    EXPECT_EQ(edge.rightEnd().x, to.x) << settled;
  }
}

}  // namespace
