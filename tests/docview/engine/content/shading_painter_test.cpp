// The shading painters pulled through the compositing graph: the colours of
// axial runs against a direct computation, Extend and Background, and a
// function-based pull that gives the engine up while another thread closes
// the document the shading came from; the runs of the axial and radial
// painters against the direct solution of each pixel.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "engine/compositing/compositor.h"
#include "engine/compositing/group_target.h"
#include "engine/content/radial_lanes.h"
#include "engine/content/shading_painter.h"
#include "engine/runtime/thread.h"
#include "function_fixture.h"

using namespace lumora;

namespace {

// A page group of w x h RGB pixels and the render state over it.
struct Page {
  raster::RasterContext rc;
  graphics::ColorSpaceRef rgb;
  raster::GroupTarget* group;
  raster::RenderState render;
  int32_t w, h;
  Page(AppContext* app, int32_t width, int32_t height)
      : rc(app), rgb(graphics::defaultDeviceRGB(app)), render{&rc}, w(width), h(height) {
    group = raster::createPageGroup(&rc, box(), imaging::PixelLayout(3, 0, 3, 1, 0, 0), rgb, false);
    render.currentGroup = group;
  }
  raster::PaintBox box() const { return raster::PaintBox{0, 0, w, h, 0, w}; }
  // Pulls source into the group's planes; returns (r, g, b, alpha) per pixel.
  std::vector<std::array<int, 4>> pull(raster::PixelSource* source) {
    raster::Compositor::createLayer(&rc, box(), group->writePlanes, nullptr, source);
    std::vector<std::array<int, 4>> out;
    for (int32_t y = 0; y < h; ++y) {
      for (int32_t x = 0; x < w; ++x) {
        const uint8_t* c = group->writePlanes[2]->pixel(x, y);
        const int32_t step = group->writePlanes[2]->layout->componentStep;
        const uint8_t a = *group->writePlanes[1]->pixel(x, y);
        out.push_back({c[0], c[step], c[2 * step], a});
      }
    }
    return out;
  }
};

struct Shaded {
  contenttest::ObjectDoc d;
  explicit Shaded(const std::string& body) : d({"<< " + body + " >>"}) {}
};

TEST(ShadingPainters, AxialRunsExtendAndBackground) {
  const std::string ramp = "/Function << /FunctionType 2 /Domain [0 1] /C0 [0 0 0] /C1 [1 1 1] /N 1 >>";
  const struct {
    const char* what;
    std::string body;
    int forSh;
    int left, right;  // expected gray at x = 0 and x = 15, -1: nothing painted
  } cases[] = {
      {"no extend", "/ShadingType 2 /ColorSpace /DeviceRGB /Coords [4 0 12 0] " + ramp, 1, -1, -1},
      {"extend both", "/ShadingType 2 /ColorSpace /DeviceRGB /Coords [4 0 12 0] /Extend [true true] " + ramp, 1, 0,
       255},
      {"background in a pattern fill",
       "/ShadingType 2 /ColorSpace /DeviceRGB /Background [0.5 0.5 0.5] /Coords [4 0 12 0] " + ramp, 0, 127, 127},
      {"background ignored by sh",
       "/ShadingType 2 /ColorSpace /DeviceRGB /Background [0.5 0.5 0.5] /Coords [4 0 12 0] " + ramp, 1, -1, -1},
  };
  for (const auto& c : cases) {
    Shaded s(c.body);
    Page page(&s.d.engine.context, 16, 2);
    pdf::ObjectHandle dict = s.d.object(3);
    raster::PixelSource* node =
        page.render.createShadingSource(page.box(), Matrix::identity(), 1, c.forSh, nullptr, dict);
    ASSERT_NE(node, nullptr) << c.what;
    const auto px = page.pull(node);
    auto gray = [&](int x) { return px[x][3] == 0 ? -1 : px[x][0]; };
    EXPECT_EQ(gray(0), c.left) << c.what;
    EXPECT_EQ(gray(15), c.right) << c.what;
    // Inside the axis: t = (x + 0.5 - 4) / 8, through the 257-entry table.
    for (int x = 4; x < 12; ++x) {
      const double t = (x + 0.5 - 4) / 8;
      EXPECT_NEAR(px[x][0], t * 255, 1.5) << c.what << " x " << x;
      EXPECT_EQ(px[x][3], 255) << c.what;
      EXPECT_EQ(px[16 + x][0], px[x][0]) << c.what;  // the second row alike
    }
  }
}

TEST(ShadingPainters, FunctionBasedPullSurvivesTheDocumentClosingWhileItYields) {
  // r = x, g = y, b = 0 over [0, 1]^2 mapped onto 40 x 40 pixels; every
  // pixel costs 10,000 units, so the pull gives the engine up every 100
  // pixels. Another thread takes it then and closes the document.
  contenttest::Engine engine;
  AppContext* app = &engine.context;
  auto doc = std::make_unique<contenttest::Doc>(
      engine, contenttest::documentWith(
                  {"<< /ShadingType 1 /ColorSpace /DeviceRGB /Matrix [40 0 0 40 0 0] /Function 4 0 R >>",
                   contenttest::streamObject("/FunctionType 4 /Domain [0 1 0 1] /Range [0 1 0 1 0 1]", "{ 0 }")}));
  Page page(app, 40, 40);
  raster::PixelSource* node;
  {
    pdf::ObjectHandle dict = (*doc)->loadObject(3, 0);
    node = page.render.createShadingSource(page.box(), Matrix::identity(), 1, 1, nullptr, dict);
  }
  ASSERT_NE(node, nullptr);
  std::atomic<int> pulling{1};
  std::atomic<int> closedDuringPull{0};
  std::atomic<int> done{0};
  std::thread other([&] {
    EngineLockScope lock(app, 0, 16384, 4096);
    doc.reset();
    closedDuringPull = pulling.load();
    done = 1;
  });
  // The other thread waits for the engine before the pull starts.
  while (__atomic_load_n(&app->lockWaiters, __ATOMIC_SEQ_CST) == 0) std::this_thread::yield();
  const auto px = page.pull(node);
  pulling = 0;
  while (!done.load()) app->yieldNow();
  other.join();
  EXPECT_EQ(closedDuringPull.load(), 1);
  for (int y : {0, 20, 39}) {
    for (int x : {0, 13, 39}) {
      const auto& p = px[static_cast<size_t>(y * 40 + x)];
      EXPECT_NEAR(p[0], (x + 0.5) / 40 * 255, 1.5) << x << "," << y;
      EXPECT_NEAR(p[1], (y + 0.5) / 40 * 255, 1.5) << x << "," << y;
      EXPECT_EQ(p[3], 255);
    }
  }
}

TEST(ShadingPainters, FunctionTakingMoreInputsThanTheShadingGivesReadsZerosBeyondThem) {
  // A Type 4 function of 20 inputs in a function-based shading, which gives
  // two (x and y); the rest are 0. The program returns (input 0, input 1,
  // 1 - input 19): x, y and 1 where input 19 is 0. More inputs than the
  // scratch of the lookups once held were read past its end.
  std::string domain;
  for (int i = 0; i < 20; ++i) domain += "0 1 ";
  contenttest::Engine engine;
  AppContext* app = &engine.context;
  contenttest::Doc doc(engine, contenttest::documentWith(
                                   {"<< /ShadingType 1 /ColorSpace /DeviceRGB /Matrix [8 0 0 8 0 0] /Function 4 0 R >>",
                                    contenttest::streamObject("/FunctionType 4 /Domain [" + domain +
                                                                  "] /Range [0 1 0 1 0 1]",
                                                              "{ 19 index 19 index 1 4 -1 roll sub }")}));
  Page page(app, 8, 8);
  raster::PixelSource* node;
  {
    pdf::ObjectHandle dict = doc->loadObject(3, 0);
    node = page.render.createShadingSource(page.box(), Matrix::identity(), 1, 1, nullptr, dict);
  }
  ASSERT_NE(node, nullptr);
  const auto px = page.pull(node);
  for (int y = 0; y < 8; ++y) {
    for (int x = 0; x < 8; ++x) {
      const auto& p = px[static_cast<size_t>(y * 8 + x)];
      EXPECT_NEAR(p[0], (x + 0.5) / 8 * 255, 1.5) << x << "," << y;
      EXPECT_NEAR(p[1], (y + 0.5) / 8 * 255, 1.5) << x << "," << y;
      EXPECT_EQ(p[2], 255) << x << "," << y;
      EXPECT_EQ(p[3], 255);
    }
  }
}

// Every pixel of a painter's rows: its colour bytes, or -1 where the run
// paints nothing.
std::vector<int> paintedRows(shading::SmoothShadingPainter* p, int32_t w, int32_t h) {
  std::vector<int> out;
  const int32_t n = p->colors.targetComponents;
  for (int32_t y = 0; y < h; ++y) {
    for (int32_t x = 0; x < w;) {
      const int32_t end = p->produceRun(x, w, y);
      for (; x < end; ++x) {
        for (int32_t k = 0; k < n; ++k) out.push_back(p->transparentRun ? -1 : p->pixelAt(x)[k * p->componentStep]);
      }
    }
  }
  return out;
}

// Function-based shadings whose calculator or sampled function runs many
// pixels at once paint the pixels of one lookup at a time: two- and
// three-output programs, a function of 20 inputs, sampled functions of one
// and two inputs with 4, 8 and 16 bits, reversed Encode, Decode, a clipping
// Range and a one-point Domain, gray and CMYK spaces, a domain inside the
// page with and without Background, turned and flipped matrices, rows wider
// than one batch of lanes.
TEST(ShadingPainters, FunctionRunsEvaluatedTogetherMatchOneLookupAtATime) {
  struct Case {
    const char* space;
    std::string function;  // the stream dictionary's entries
    std::string data;
  };
  std::string inputs20;
  for (int i = 0; i < 20; ++i) inputs20 += "-1 1 ";
  auto calculator = [](const std::string& domain, const char* range) {
    return "/FunctionType 4 /Domain [" + domain + "] /Range [" + range + "]";
  };
  auto bytes = [](size_t n, uint32_t seed) {
    std::string out;
    for (size_t i = 0; i < n; ++i) out += static_cast<char>((seed = seed * 1103515245u + 12345u) >> 23);
    return out;
  };
  const Case cases[] = {
      {"/DeviceRGB", calculator("-1 1 -1 1", "0 1 0 1 0 1"), "{ 2 copy mul abs 3 1 roll abs exch abs }"},
      {"/DeviceRGB", calculator("-1 1 -1 1", "0 1 0 1 0 1"), "{ 2 copy add 0.5 mul 3 1 roll 1 index neg 4 1 roll pop }"},
      {"/DeviceRGB", calculator("-1 1 -1 1", "0 1 0 1 0 1"), "{ cvi exch 3 mul cvi 1 index 0 }"},
      {"/DeviceRGB", calculator("-1 1 -1 1", "0 1 0 1 0 1"), "{ 2 copy 3 mul exch 2 mul 2 index }"},
      {"/DeviceRGB", calculator(inputs20, "0 1 0 1 0 1"), "{ 19 index 19 index 1 4 -1 roll sub }"},
      {"/DeviceGray", calculator("-1 1 -1 1", "0 1"), "{ mul abs }"},
      {"/DeviceCMYK", calculator("-1 1 -1 1", "0 1 0 1 0 1 0 1"), "{ 2 copy mul 3 1 roll abs exch abs 0.25 }"},
      {"/DeviceRGB", "/FunctionType 0 /Domain [-1 1 -1 1] /Range [0 1 0 1 0 1] /Size [4 4] /BitsPerSample 8",
       bytes(48, 1)},
      {"/DeviceRGB",
       "/FunctionType 0 /Domain [-0.7 0.9 -1 0.6] /Range [0.1 0.9 0 1 0 1] /Size [5 3] /BitsPerSample 16 "
       "/Encode [4 0 0 2] /Decode [1 0 0 1 0.2 0.9]",
       bytes(90, 2)},
      {"/DeviceRGB", "/FunctionType 0 /Domain [-1 1] /Range [0 1 0 1 0 1] /Size [7] /BitsPerSample 8", bytes(21, 3)},
      {"/DeviceGray", "/FunctionType 0 /Domain [-1 1 0.5 0.5] /Range [0 1] /Size [2 9] /BitsPerSample 8",
       bytes(18, 4)},
      {"/DeviceCMYK", "/FunctionType 0 /Domain [-1 1 -1 1] /Range [0 1 0 1 0 1 0 1] /Size [3 3] /BitsPerSample 4",
       bytes(18, 5)},
  };
  const char* extras[] = {"/Matrix [30 0 0 20 40 32]", "/Matrix [30 0 0 20 40 32] /Background [0.2 0.4 0.6 0.8]",
                          "/Matrix [24 18 -18 24 40 30]", "/Matrix [-35 0 0 -35 40 30]"};
  for (const Case& c : cases) {
    for (const char* extra : extras) {
      std::string e = extra;
      if (std::string(c.space) == "/DeviceGray") {
        const size_t at = e.find("/Background");
        if (at != std::string::npos) e = e.substr(0, at) + "/Background [0.3]";
      } else if (std::string(c.space) == "/DeviceRGB") {
        const size_t at = e.find(" 0.8]");
        if (at != std::string::npos) e.replace(at, 5, "]");
      }
      std::vector<int> rows[2];
      int lanes[2] = {0, 0};
      for (int pass = 0; pass < 2; ++pass) {
        contenttest::Engine engine;
        AppContext* app = &engine.context;
        contenttest::Doc doc(engine, contenttest::documentWith(
                                         {"<< /ShadingType 1 /ColorSpace " + std::string(c.space) + " /Domain [-1 1 -1 1] " +
                                              e + " /Function 4 0 R >>",
                                          contenttest::streamObject(c.function, c.data)}));
        Page page(app, 80, 64);
        pdf::ObjectHandle dict = doc->loadObject(3, 0);
        raster::RasterContext* rc = &page.rc;
        const shading::ShadingTarget target{rc, page.box(), page.rgb, Matrix::identity(), 1, 0};
        // As a pattern's shading, so that its Background counts.
        auto* d = rc->arena().create<shading::ShadingDescription>(rc->app(), &rc->arena(), false, nullptr, dict);
        const shading::FunctionShadingParams params(dict);
        auto* p = rc->create<shading::FunctionShadingPainter>(target, *d, params);
        ASSERT_EQ(p->empty, 0) << c.function;
        if (pass == 1) p->laneState = 2;
        rows[pass] = paintedRows(p, 80, 64);
        lanes[pass] = p->laneState;
      }
      EXPECT_EQ(lanes[0], 1) << c.function << " " << e;
      ASSERT_EQ(rows[0], rows[1]) << c.function << " " << e;
    }
  }
}

// Nested circles: the stretches a radial painter fills with an extended
// end's colour without solving each pixel give the pixels of the
// pixel-by-pixel solution, for either circle outside, shifted centres, each
// pair of extends and turned, scaled and flipped matrices.
TEST(ShadingPainters, NestedRadialConstantStretchesMatchThePerPixelSolution) {
  const std::string ramp = "/Function << /FunctionType 2 /Domain [0 1] /C0 [1 0 0] /C1 [0 0.4 1] /N 1 >>";
  const char* coords[] = {"[30 28 26 33 31 6]", "[30 30 4 26 33 27]", "[30 30 20 30 30 3]", "[31 27 0 30 30 25]"};
  const char* extends[] = {"[true true]", "[true false]", "[false true]"};
  const Matrix matrices[] = {Matrix::identity(), Matrix{52429, 39322, -39322, 52429, 20 << 16, -8 * 65536},
                             Matrix{2 << 16, 0, 0, -(3 << 15), -20 * 65536, 70 << 16}};
  for (const char* c : coords) {
    for (const char* e : extends) {
      for (const Matrix& m : matrices) {
        Shaded s("/ShadingType 3 /ColorSpace /DeviceRGB /Coords " + std::string(c) + " /Extend " + e + " " + ramp);
        Page page(&s.d.engine.context, 64, 64);
        pdf::ObjectHandle dict = s.d.object(3);
        raster::RasterContext* rc = &page.rc;
        const shading::ShadingTarget target{rc, page.box(), page.rgb, m, 1, 0};
        auto* d = rc->arena().create<shading::ShadingDescription>(rc->app(), &rc->arena(), true, nullptr, dict);
        const shading::RadialShadingParams params(dict);
        auto* painter = rc->create<shading::RadialShadingPainter>(target, *d, params);
        ASSERT_EQ(painter->nested, 1) << c;
        const std::vector<int> fast = paintedRows(painter, 64, 64);
        painter->nested = 0;
        const std::vector<int> exact = paintedRows(painter, 64, 64);
        ASSERT_EQ(fast, exact) << c << " " << e;
      }
    }
  }
}

// A radial painter's runs give every pixel on a circle the entry of the
// one-pixel solution at the position stepped to from the run's first pixel:
// circles apart, nested (with and without the stretches), from a point and
// of equal distance and radius change, over rows wider than the lanes'
// blocks, straight and turned.
TEST(ShadingPainters, RadialRunsGiveEachPixelItsOwnSolution) {
  const std::string ramp = "/Function << /FunctionType 2 /Domain [0 1] /C0 [1 0 0] /C1 [0 0.4 1] /N 1 >>";
  const char* coords[] = {"[10 12 3 70 40 15]", "[40 30 36 45 33 6]", "[45 30 0 40 32 30]", "[10 10 5 13 14 10]"};
  const char* extends[] = {"[true true]", "[false false]", "[true false]"};
  const Matrix matrices[] = {Matrix::identity(), Matrix{52429, 39322, -39322, 52429, 20 << 16, -8 * 65536}};
  int checked = 0;
  for (const char* c : coords) {
    for (const char* e : extends) {
      for (const Matrix& m : matrices) {
        for (int stretches = 0; stretches < 2; ++stretches) {
          Shaded s("/ShadingType 3 /ColorSpace /DeviceRGB /Coords " + std::string(c) + " /Extend " + e + " " + ramp);
          Page page(&s.d.engine.context, 90, 48);
          pdf::ObjectHandle dict = s.d.object(3);
          raster::RasterContext* rc = &page.rc;
          const shading::ShadingTarget target{rc, page.box(), page.rgb, m, 1, 0};
          auto* d = rc->arena().create<shading::ShadingDescription>(rc->app(), &rc->arena(), true, nullptr, dict);
          const shading::RadialShadingParams params(dict);
          auto* p = rc->create<shading::RadialShadingPainter>(target, *d, params);
          ASSERT_EQ(p->empty, 0) << c;
          if (stretches == 0) p->nested = 0;
          const double cdx = p->x1 - p->x0, cdy = p->y1 - p->y0, dr = p->r1 - p->r0;
          const double a = cdx * cdx + cdy * cdy - dr * dr;
          const shading::RadialRun run{p->x0,         p->y0,           p->r0,           cdx, cdy, dr, a,
                                       std::fabs(a) < 1e-9, p->extend0 != 0, p->extend1 != 0, p->t0, p->t1};
          for (int32_t y = 0; y < 48; ++y) {
            for (int32_t x = 0; x < 90;) {
              const int32_t end = p->produceRun(x, 90, y);
              double u, v;
              p->centreInShading(x, y, &u, &v);
              for (; x < end; ++x, u += p->exactInverse[0], v += p->exactInverse[1]) {
                double root = 0;
                if (p->transparentRun || !shading::solveRadialPixel(run, u, v, &root)) continue;
                uint8_t want[3];
                p->colors.table->write(want, 1, shading::radialParameter(run, root));
                for (int k = 0; k < 3; ++k) ASSERT_EQ(p->pixelAt(x)[k * p->componentStep], want[k]) << c << " " << e;
                ++checked;
              }
            }
          }
        }
      }
    }
  }
  EXPECT_GT(checked, 20000);
}

// The axial quotient carried along a run gives the direct quotient of every
// pixel's position on the axis: axes of awkward lengths, turned and
// stretched, over whole rows.
TEST(ShadingPainters, AxialQuotientAlongARunIsThatOfEachPixel) {
  const std::string ramp = "/Function << /FunctionType 2 /Domain [0 1] /C0 [0 0 0] /C1 [1 0.5 0.25] /N 1 >>";
  const char* coords[] = {"[1.3 2 61.7 5]", "[60 3 2.1 59]", "[7 7 7.001 63]"};
  const Matrix matrices[] = {Matrix::identity(), Matrix{52429, 39322, -39322, 52429, 20 << 16, -8 * 65536},
                             Matrix{3 << 16, 0, 1 << 14, -(1 << 15), -40 * 65536, 40 << 16}};
  for (const char* c : coords) {
    for (const Matrix& m : matrices) {
      Shaded s("/ShadingType 2 /ColorSpace /DeviceRGB /Coords " + std::string(c) + " " + ramp);
      Page page(&s.d.engine.context, 64, 64);
      pdf::ObjectHandle dict = s.d.object(3);
      raster::RasterContext* rc = &page.rc;
      const shading::ShadingTarget target{rc, page.box(), page.rgb, m, 1, 0};
      auto* d = rc->arena().create<shading::ShadingDescription>(rc->app(), &rc->arena(), true, nullptr, dict);
      const shading::AxialShadingParams params(dict);
      auto* p = rc->create<shading::AxialShadingPainter>(target, *d, params);
      ASSERT_EQ(p->empty, 0) << c;
      const std::vector<int> got = paintedRows(p, 64, 64);
      int checked = 0;
      for (int32_t y = 0; y < 64; ++y) {
        for (int32_t x = 0; x < 64; ++x) {
          const Fixed along = p->mapPixelCentre(x, y).x;
          if (along < 0 || along > p->length) continue;
          const int64_t q = (static_cast<int64_t>(along) << 16) / p->length;
          const Fixed t = static_cast<Fixed>(p->t0 + ((q * p->dt) >> 16));
          uint8_t want[3];
          p->colors.table->write(want, 1, t);
          for (int k = 0; k < 3; ++k) ASSERT_EQ(got[static_cast<size_t>((y * 64 + x) * 3 + k)], want[k]) << c;
          ++checked;
        }
      }
      EXPECT_GT(checked, 500) << c;
    }
  }
}

// The table index found by stepping across the bounds from the index
// before equals indexOf: ascending and descending parameter ranges from one
// unit wide to the whole 16.16 range, parameters at and beside every bound,
// outside the range, and walks of small steps and of jumps.
TEST(ShadingPainters, TableIndexNearEqualsTheIndexOfEveryParameter) {
  contenttest::Engine engine;
  raster::RasterContext rc(&engine.context);
  const Fixed ends[][2] = {{0, 65536},     {65536, 0},           {-5, 3},     {0, 255},
                           {0, 257},       {7, 7 + 511},         {12345, -7}, {-100000, 3000000},
                           {kFixedMin, kFixedMax}, {kFixedMax, kFixedMin}};
  for (const auto& e : ends) {
    shading::LookupTable257 table = contenttest::rangeTable(e[0], e[1], &rc);
    std::vector<Fixed> ts = {kFixedMin, kFixedMax, e[0], e[1], 0};
    const int64_t dir = e[1] > e[0] ? 1 : -1;
    for (int k = 0; k <= 256; ++k) {
      for (int64_t d = -2; d <= 2; ++d) {
        const int64_t t = e[0] + dir * (table.bounds[k] + d);
        if (t >= kFixedMin && t <= kFixedMax) ts.push_back(static_cast<Fixed>(t));
      }
    }
    uint32_t seed = 12345;
    auto next = [&] { return seed = seed * 1103515245u + 12345u; };
    int64_t t = e[0];
    const int64_t span = (static_cast<int64_t>(table.high) - table.low) / 300 + 1;
    for (int i = 0; i < 4000; ++i) {
      t += (static_cast<int64_t>(next() >> 8) % (2 * span + 1)) - span;
      if (i % 97 == 0) t = table.low + static_cast<int64_t>(next()) % (static_cast<int64_t>(table.high) - table.low + 1);
      t = std::max<int64_t>(kFixedMin, std::min<int64_t>(kFixedMax, t));
      ts.push_back(static_cast<Fixed>(t));
    }
    int32_t near = 0;
    for (const Fixed v : ts) {
      ASSERT_EQ(table.indexNear(v, &near), table.indexOf(v)) << e[0] << " " << e[1] << " t " << v;
    }
  }
}

// An axial painter's quotient bounds, and its buckets of quotients, give
// the index of every quotient along the axis as its parameter does, for
// increasing, decreasing, narrow and wide Domains; one whose span
// saturates has none.
TEST(ShadingPainters, AxialQuotientBoundsGiveTheIndexOfEveryQuotient) {
  const std::string ramp = "/Function << /FunctionType 2 /Domain [0 1] /C0 [0 0 0] /C1 [1 0.5 0.25] /N 1 >>";
  const struct {
    const char* domain;
    bool bounded;
  } cases[] = {{"[0 1]", true},       {"[1 0]", true},          {"[0.5 0.50001]", true}, {"[0.2 0.9]", true},
               {"[-3 17.3]", true},   {"[30000 -2767]", true},  {"[-32767 32767]", false}};
  for (const auto& c : cases) {
    Shaded s("/ShadingType 2 /ColorSpace /DeviceRGB /Coords [1.3 2 61.7 5] /Domain " + std::string(c.domain) + " " +
             ramp);
    Page page(&s.d.engine.context, 8, 8);
    pdf::ObjectHandle dict = s.d.object(3);
    raster::RasterContext* rc = &page.rc;
    const shading::ShadingTarget target{rc, page.box(), page.rgb, Matrix::identity(), 1, 0};
    auto* d = rc->arena().create<shading::ShadingDescription>(rc->app(), &rc->arena(), true, nullptr, dict);
    const shading::AxialShadingParams params(dict);
    auto* p = rc->create<shading::AxialShadingPainter>(target, *d, params);
    ASSERT_EQ(p->empty, 0) << c.domain;
    ASSERT_EQ(p->quotientBounds != nullptr, c.bounded) << c.domain;
    if (!c.bounded) continue;
    const int32_t* b = p->quotientBounds;
    EXPECT_EQ(b[0], 0);
    EXPECT_GT(b[257], 65536);
    ASSERT_NE(p->quotientBuckets, nullptr) << c.domain;
    int32_t k = 0;
    for (int32_t q = 0; q <= 65536; ++q) {
      while (q >= b[k + 1]) ++k;
      ASSERT_EQ(k, p->indexOfQuotient(q)) << c.domain << " q " << q;
      ASSERT_EQ(shading::AxialShadingPainter::indexInBuckets(p->quotientBuckets, q), k) << c.domain << " q " << q;
    }
  }
}

}  // namespace
