// The GLES 1.x renderer on Mesa: texture geometry, read-back of drawn
// pictures, zoom bars, and where rotations and mirrors put the picture.
#include <gtest/gtest.h>

#include "gles_fixture.h"
#include "picture_support.h"

namespace {

using picture_test::Bytes;
using renderer_test::GlesRendererTest;

class Gles10Test : public GlesRendererTest {
 protected:
  // The cast holds only after Start(0, ...), which creates the GLES 1.x kind.
  GLES10Renderer* gl10() { return static_cast<GLES10Renderer*>(native); }
};

TEST_F(Gles10Test, TextureIsThePowerOfTwoAboveTheSource) {
  Start(0, 800, 480);
  ASSERT_TRUE(Source(176, 144));
  ASSERT_TRUE(Surface(800, 480));
  EXPECT_EQ(gl10()->TextureWidth(), 256);
  EXPECT_EQ(gl10()->TextureHeight(), 256);
  const float* t = native->TexCoords();
  // (s0, t1), (s0, t0), (s1, t0), (s1, t1)
  EXPECT_FLOAT_EQ(t[0], 0);
  // The picture fills only part of the 256 x 256 texture: 144 / 256 = 0.5625 down and, below, 176
  // / 256 = 0.6875 across.
  EXPECT_FLOAT_EQ(t[1], 0.5625f);
  EXPECT_FLOAT_EQ(t[4], 0.6875f);
  EXPECT_FLOAT_EQ(t[3], 0);
  // Zoom out on 800 x 480: X = (480 x 176) / (800 x 144).
  EXPECT_NEAR(native->Vertices()[4], 0.7333, 1e-4);
  EXPECT_FLOAT_EQ(native->Vertices()[5], 1);
}

TEST_F(Gles10Test, DrawnPixelsAreTheConversionExpandedTo8Bits) {
  if (!picture_test::HaveTool("ffmpeg") || !picture_test::HaveTool("python3")) GTEST_SKIP() << "needs ffmpeg and python3";
  Start(0, 320, 240);
  ASSERT_TRUE(Source(320, 240));
  ASSERT_TRUE(Surface(320, 240));
  picture_test::TempDir dir;
  Bytes picture = picture_test::TestPicture(dir, "yuv420p", 320, 240);
  ASSERT_TRUE(native->UpdateFrame(picture_test::Describe(picture, I420ImageType, 320, 240)));
  ASSERT_TRUE(Draw());
  const Bytes rgb = surface->Read();
  const Bytes want = picture_test::Reference(dir, picture, "armv7 320 240");
  // The reference has two bytes a pixel and the read-back four, hence the factor of 2.
  ASSERT_EQ(want.size() * 2, rgb.size());
  int worst = 0;
  for (size_t i = 0; i < want.size() / 2; ++i) {
    // Each reference pixel is a little-endian 16-bit word with 5 bits of red, 6 of green and 5 of
    // blue.
    const int p = want[2 * i] | want[2 * i + 1] << 8;
    const int r5 = p >> 11, g6 = p >> 5 & 63, b5 = p & 31;
    // Widens to 8 bits by repeating the top bits below, so that full scale stays full scale: 31
    // becomes 248 | 7 = 255, and 63 becomes 252 | 3 = 255.
    const int e[3] = {r5 << 3 | r5 >> 2, g6 << 2 | g6 >> 4, b5 << 3 | b5 >> 2};
    for (int c = 0; c < 3; ++c) worst = std::max(worst, std::abs(rgb[4 * i + static_cast<size_t>(c)] - e[c]));
  }
  // One step of tolerance leaves room for rounding in GL; alpha is not compared.
  EXPECT_LE(worst, 1);
}

TEST_F(Gles10Test, ZoomOutLeavesBlackBars) {
  Start(0, 800, 480);
  ASSERT_TRUE(Source(320, 240));
  ASSERT_TRUE(Surface(800, 480));
  // X = (480 x 320) / (800 x 240) = 0.8, so the picture covers 640 of 800 columns and leaves 80 on
  // each side.
  EXPECT_FLOAT_EQ(native->Vertices()[4], 0.8f);
  // Luma 200 with neutral chroma is a light grey, so a red value above 100 separates picture from
  // bar.
  Bytes picture(320 * 240 * 3 / 2, 200);
  std::fill(picture.begin() + 320 * 240, picture.end(), 128);
  ASSERT_TRUE(native->UpdateFrame(ImageDescriptor(ImageFormat::I420(320, 240), picture.data())));
  ASSERT_TRUE(Draw());
  const Bytes rgb = surface->Read();
  // The first, middle and last rows show that the bars run the full height and that the picture
  // touches top and bottom.
  for (int y : {0, 240, 479}) {
    int firstLit = -1, lastLit = -1;
    for (int x = 0; x < 800; ++x) {
      if (rgb[static_cast<size_t>((y * 800 + x) * 4)] > 100) {
        if (firstLit < 0) firstLit = x;
        lastLit = x;
      }
    }
    // With nothing lit both indices stay -1, which fails these checks too.
    EXPECT_NEAR(firstLit, 80, 1) << "row " << y;
    EXPECT_NEAR(799 - lastLit, 80, 1) << "row " << y;
  }
}

// A red block at the picture's top-left corner, grey elsewhere; each
// rotation and mirror shows it in the corner its texture coordinates place
// it.
TEST_F(Gles10Test, RotationsAndMirrorPlaceTheMarker) {
  // Source and surface are the same square, so no turn changes the scale and the marker keeps its
  // size.
  Start(0, 240, 240);
  ASSERT_TRUE(Source(240, 240));
  ASSERT_TRUE(Surface(240, 240));
  Bytes picture(240 * 240 * 3 / 2, 128);
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 32; ++x) picture[static_cast<size_t>(y * 240 + x)] = 82;
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) {
      picture[static_cast<size_t>(240 * 240 + y * 120 + x)] = 90;                   // U
      picture[static_cast<size_t>(240 * 240 + 120 * 120 + y * 120 + x)] = 240;      // V
    }
  enum Corner { kTopLeft, kTopRight, kBottomRight, kBottomLeft };
  struct Case {
    int degrees;
    bool mirror;
    Corner corner;
  };
  // The mirror swaps left and right of the already rotated picture: 90 degrees puts the marker top
  // right, 90 mirrored top left.
  const Case cases[] = {{0, false, kTopLeft},     {90, false, kTopRight}, {180, false, kBottomRight},
                        {270, false, kBottomLeft}, {0, true, kTopRight},   {90, true, kTopLeft},
                        {180, true, kBottomLeft},  {270, true, kBottomRight}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.degrees) + (c.mirror ? " mirrored" : ""));
    ASSERT_TRUE(Turn(c.degrees, c.mirror));
    // The corner of the quad whose texture coordinate is the picture's
    // top-left (0, 0) is where the marker must be.
    const float* t = native->TexCoords();
    // Same vertex order as the texture coordinates: (s0, t1) is bottom left in the unrotated
    // picture, then clockwise.
    const Corner vertexCorner[4] = {kBottomLeft, kTopLeft, kTopRight, kBottomRight};
    int found = -1;
    for (int v = 0; v < 4; ++v)
      if (t[2 * v] == 0 && t[2 * v + 1] == 0) found = v;
    ASSERT_GE(found, 0);
    EXPECT_EQ(vertexCorner[found], c.corner);

    ASSERT_TRUE(native->UpdateFrame(ImageDescriptor(ImageFormat::I420(240, 240), picture.data())));
    ASSERT_TRUE(Draw());
    const Bytes rgb = surface->Read();
    // Grey has equal channels and cannot be above 150 and below 100 at once, so only the marker
    // passes.
    auto red = [&](int x, int y) {
      const uint8_t* p = &rgb[static_cast<size_t>((y * 240 + x) * 4)];
      return p[0] > 150 && p[1] < 100;
    };
    // Points 8 pixels in from the edges (239 - 8 = 231), well inside the 32-pixel marker. They
    // follow the order of Corner, so k compares directly with c.corner.
    const int px[4] = {8, 231, 231, 8}, py[4] = {8, 8, 231, 231};
    for (int k = 0; k < 4; ++k) EXPECT_EQ(red(px[k], py[k]), k == c.corner) << "corner " << k;
  }
}

TEST_F(Gles10Test, RefusedParametersKeepTheGeometry) {
  Start(0, 800, 480);
  ASSERT_TRUE(Source(320, 240));
  ASSERT_TRUE(Surface(800, 480));
  ASSERT_TRUE(ZoomIn());
  // 480 x 320 <= 800 x 240: the rows are cropped, t0 = (240/256 - 0.75) / 2.
  const float* t = native->TexCoords();
  // The surface's shape shows 320 x 480 / 800 = 192 of the 240 rows. The 48 others are cropped
  // evenly, 24 at each end, and 24 / 256 = 0.09375.
  EXPECT_FLOAT_EQ(t[3], 0.09375f);
  EXPECT_FLOAT_EQ(t[1], 0.9375f - 0.09375f);
  EXPECT_FLOAT_EQ(t[4], 0.625f);
  // A copy, because t is read again after the refused calls to show that the coordinates did not
  // move.
  const std::vector<float> before(t, t + 8);
  // Refused in turn: an angle that is no multiple of 90, a zero, a negative and a huge source
  // width, and a surface without height.
  EXPECT_FALSE(Turn(45, false));
  EXPECT_FALSE(Source(0, 240));
  EXPECT_FALSE(Source(-320, 240));
  EXPECT_FALSE(Source(1 << 20, 240));
  EXPECT_FALSE(Surface(800, 0));
  EXPECT_EQ(native->SourceWidth(), 320);
  EXPECT_EQ(std::vector<float>(t, t + 8), before);

  // Best fit of a landscape source on a portrait surface zooms out.
  ASSERT_TRUE(Surface(480, 800));
  ASSERT_TRUE(BestFit());
  EXPECT_FLOAT_EQ(native->Vertices()[4], 1);
  EXPECT_FLOAT_EQ(native->Vertices()[5], 0.45f);  // (480 x 240) / (800 x 320)
}

TEST_F(Gles10Test, DrawingNeedsATexture) {
  picture_test::LogCapture log;
  Start(0, 64, 64);
  // No source size has been given yet, so there is no texture and drawing reports failure.
  EXPECT_FALSE(Draw());
  EXPECT_TRUE(log.Contains("E/GLES10Renderer: GLESRenderer only supports RGB565 image rendering\n"));
  // A picture of another size than the source is not copied.
  ASSERT_TRUE(Source(64, 64));
  ASSERT_TRUE(Surface(64, 64));
  Bytes small(32 * 32 * 3 / 2, 0);
  EXPECT_FALSE(native->UpdateFrame(ImageDescriptor(ImageFormat::I420(32, 32), small.data())));
  // The refused picture does not stop drawing, since the texture exists once the sizes are set.
  EXPECT_TRUE(Draw());
}

}  // namespace
