// The shading painters pulled through the compositing graph: the colours of
// axial runs against a direct computation, Extend and Background, and a
// function-based pull that gives the engine up while another thread closes
// the document the shading came from.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "engine/compositing/compositor.h"
#include "engine/compositing/group_target.h"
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

}  // namespace
