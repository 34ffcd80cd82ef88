// The GLES 2.0 renderer on Mesa: read-back against the shader's formula
// evaluated in double on the same planes, pictures handed over and then
// rewritten by their owner, and the GL objects of old geometries.
#include <GLES2/gl2.h>
#include <gtest/gtest.h>

#include <cmath>

#include "gles_fixture.h"
#include "picture_support.h"

namespace {

using picture_test::Bytes;
using renderer_test::GlesRendererTest;

// A testsrc2-like I420 picture with the given pitches (bytes past each row
// are filled with 255 so that skewed uploads would show).
struct Planes {
  Planes(int w, int h, int pitchY, int pitchC) : w(w), h(h), pitchY(pitchY), pitchC(pitchC) {
    bytes.assign(static_cast<size_t>(pitchY * h + 2 * pitchC * (h / 2)), 255);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) bytes[static_cast<size_t>(y * pitchY + x)] = static_cast<uint8_t>(16 + (x * 3 + y * 5) % 220);
    for (int p = 0; p < 2; ++p)
      for (int y = 0; y < h / 2; ++y)
        for (int x = 0; x < w / 2; ++x)
          bytes[static_cast<size_t>(pitchY * h + p * pitchC * (h / 2) + y * pitchC + x)] =
              static_cast<uint8_t>(p ? 64 + (x * 7) % 128 : 60 + (y * 9 + x) % 140);
  }
  ImageDescriptor Descriptor() {
    uint8_t* y = bytes.data();
    uint8_t* u = y + pitchY * h;
    return ImageDescriptor(ImageFormat::I420(w, h, pitchY, pitchC, pitchC), y, y, u, u + pitchC * (h / 2));
  }
  double Sample(int plane, int x, int y) const {
    const int cw = plane ? w / 2 : w, ch = plane ? h / 2 : h;
    x = std::clamp(x, 0, cw - 1);
    y = std::clamp(y, 0, ch - 1);
    const size_t base = plane == 0 ? 0 : static_cast<size_t>(pitchY * h + (plane - 1) * pitchC * (h / 2));
    return bytes[base + static_cast<size_t>(y * (plane ? pitchC : pitchY) + x)] / 255.0;
  }
  // Bilinear sample at texture coordinate (s, t), clamped to the edge.
  double Linear(int plane, double s, double t) const {
    const int cw = plane ? w / 2 : w, ch = plane ? h / 2 : h;
    const double u = s * cw - 0.5, v = t * ch - 0.5;
    const int x0 = static_cast<int>(std::floor(u)), y0 = static_cast<int>(std::floor(v));
    const double fx = u - x0, fy = v - y0;
    return (1 - fy) * ((1 - fx) * Sample(plane, x0, y0) + fx * Sample(plane, x0 + 1, y0)) +
           fy * ((1 - fx) * Sample(plane, x0, y0 + 1) + fx * Sample(plane, x0 + 1, y0 + 1));
  }
  // The fragment shader's colour of pixel (x, y) when the picture fills a
  // surface of its own size, in 0..255.
  void Expected(int x, int y, double rgb[3]) const {
    const double s = (x + 0.5) / w, t = (y + 0.5) / h;
    const double Y = 1.1643 * (Linear(0, s, t) - 0.0625), U = Linear(1, s, t) - 0.5, V = Linear(2, s, t) - 0.5;
    const double c[3] = {Y + 1.5958 * V, Y - 0.39173 * U - 0.81290 * V, Y + 2.017 * U};
    for (int i = 0; i < 3; ++i) rgb[i] = std::clamp(c[i], 0.0, 1.0) * 255;
  }

  int w, h, pitchY, pitchC;
  Bytes bytes;
};

// Largest difference between the read-back and the formula.
double WorstDifference(const Planes& p, const Bytes& rgba) {
  double worst = 0;
  for (int y = 0; y < p.h; ++y)
    for (int x = 0; x < p.w; ++x) {
      double e[3];
      p.Expected(x, y, e);
      for (int c = 0; c < 3; ++c)
        worst = std::max(worst, std::abs(rgba[static_cast<size_t>((y * p.w + x) * 4 + c)] - e[c]));
    }
  return worst;
}

class Gles20Test : public GlesRendererTest {
 protected:
  GLES20Renderer* gl20() { return static_cast<GLES20Renderer*>(native); }
};

TEST_F(Gles20Test, ReadBackFollowsTheShaderFormula) {
  struct Case {
    int w, h, pitchY, pitchC;
  };
  // The second picture has the decoder's pitch: 176 bytes for 170 samples.
  for (const Case& c : {Case{320, 240, 320, 160}, Case{170, 120, 176, 88}}) {
    SCOPED_TRACE(c.w);
    Start(1, c.w, c.h);
    if (IsSkipped()) return;
    ASSERT_TRUE(Source(c.w, c.h));
    ASSERT_TRUE(Surface(c.w, c.h));
    Planes p(c.w, c.h, c.pitchY, c.pitchC);
    ASSERT_TRUE(native->UpdateFrame(p.Descriptor()));
    ASSERT_TRUE(Draw());
    EXPECT_LE(WorstDifference(p, surface->Read()), 3.0);
    TearDown();
    java = nullptr;
  }
}

TEST_F(Gles20Test, OwnerRewritingThePictureAfterHandOverChangesNothingDrawn) {
  Start(1, 320, 240);
  ASSERT_TRUE(Source(320, 240));
  ASSERT_TRUE(Surface(320, 240));
  Planes p(320, 240, 320, 160);
  auto owned = std::make_unique<Bytes>(p.bytes);
  ImageDescriptor d = p.Descriptor();
  const ptrdiff_t u = d.plane1 - d.plane0, v = d.plane2 - d.plane0;
  d = ImageDescriptor(d.format, owned->data(), owned->data(), owned->data() + u, owned->data() + v);
  ASSERT_TRUE(native->UpdateFrame(d));
  // A larger next frame reallocates the owner's buffer (the old one is freed).
  owned = std::make_unique<Bytes>(640 * 480 * 3 / 2, 0);
  ASSERT_TRUE(Draw());
  EXPECT_LE(WorstDifference(p, surface->Read()), 3.0);
}

TEST_F(Gles20Test, GeometryChangesReleaseTheOldProgramAndTextures) {
  Start(1, 800, 480);
  ASSERT_TRUE(Source(320, 240));
  ASSERT_TRUE(Surface(800, 480));
  std::vector<GLuint> programs;
  for (int i = 0; i < 100; ++i) {
    ASSERT_TRUE(Turn((i % 4) * 90, i % 3 == 0));
    programs.push_back(gl20()->Program());
  }
  for (size_t i = 0; i + 1 < programs.size(); ++i) EXPECT_FALSE(glIsProgram(programs[i])) << i;
  EXPECT_TRUE(glIsProgram(programs.back()));
  // Textures of old geometries are gone: only the current three exist.
  int textures = 0;
  for (GLuint name = 1; name < 400; ++name) textures += glIsTexture(name) == GL_TRUE;
  EXPECT_EQ(textures, 3);
}

TEST_F(Gles20Test, ZoomsScaleTheQuad) {
  Start(1, 800, 480);
  ASSERT_TRUE(Source(320, 240));
  ASSERT_TRUE(Surface(800, 480));
  // Zoom out: X = (480 x 320) / (800 x 240) = 0.8.
  EXPECT_FLOAT_EQ(native->Vertices()[4], 0.8f);
  EXPECT_FLOAT_EQ(native->Vertices()[5], 1);
  ASSERT_TRUE(ZoomIn());
  EXPECT_FLOAT_EQ(native->Vertices()[4], 1);
  EXPECT_FLOAT_EQ(native->Vertices()[5], 1.25f);
  EXPECT_FLOAT_EQ(native->TexCoords()[4], 1);
  ASSERT_TRUE(Turn(90, false));
  EXPECT_FLOAT_EQ(native->Vertices()[4], 1);
  EXPECT_NEAR(native->Vertices()[5], (800.0 / 480) / (240.0 / 320), 1e-5);
  ASSERT_TRUE(BestFit());  // both landscape: zoom in
  EXPECT_NEAR(native->Vertices()[5], (800.0 / 480) / (240.0 / 320), 1e-5);
  // Drawing before any picture clears to black.
  ASSERT_TRUE(Draw());
  const Bytes rgba = surface->Read();
  EXPECT_EQ(rgba[0], 0);
  EXPECT_EQ(rgba[3], 255);
}

}  // namespace
