// Colour-converting sources and the targets that hand them out: the same
// space costs no node, sources without colour pass through, and converted
// runs land in padded rows.
#include "engine/compositing/color_convert_source.h"

#include "docview/engine/compositing/raster_fixture.h"

namespace lumora {
namespace raster {
namespace {

using rastertest::RasterFixture;

// The input is one row of four gray bytes, 0, 60, 120 and 180, at x 10 to 13 of row 4, so an
// expected value follows from x alone as 60 * (x - 10).
TEST_F(RasterFixture, ColourConversionOfBufferSources) {
  graphics::ColorSpaceRef gray = graphics::defaultDeviceGray(&app);
  graphics::ColorSpaceRef rgb = graphics::defaultDeviceRGB(&app);
  graphics::ColorSpaceRef cmyk = graphics::defaultDeviceCMYK(&app);
  IntRect rect{10, 4, 14, 5};
  PaintBox box{10, 4, 14, 5, 10, 14};
  rastertest::OwnedPlane gplane(rect, PlaneLayout{1, 0, 1, 1, 4, 1}, 4, 0);
  for (int i = 0; i < 4; ++i) gplane.bytes[i] = static_cast<uint8_t>(60 * i);
  BufferSource* input = rc.createBufferSource(rect, rc.fullPlane(), rc.fullPlane(), &gplane.desc);

  EXPECT_EQ(ColorConvertSource::create(&rc, input, box, gray.get(), gray.get()), input);
  // With a null colour plane the same pointer comes back even though the two spaces differ.
  BufferSource* blank = rc.createBufferSource(rect, rc.fullPlane(), nullptr, nullptr);
  EXPECT_EQ(ColorConvertSource::create(&rc, blank, box, gray.get(), rgb.get()), blank);
  EXPECT_EQ(rastertest::runtimeCode([&] { ColorConvertSource::create(&rc, input, box, gray.get(), cmyk.get()); }), 5);

  auto* node = static_cast<ColorConvertSource*>(ColorConvertSource::create(&rc, input, box, gray.get(), rgb.get()));
  ASSERT_NE(static_cast<PixelSource*>(node), input);
  EXPECT_EQ(node->shapeIsFull, 1);
  EXPECT_EQ(node->flags, PixelSource::kNoRowState);
  node->setRow(4);
  // The run starts one pixel inside the plane, so a lookup that ignored rect.x0 would pick the
  // wrong gray. Pixel 12 must give 120 in its three components.
  EXPECT_EQ(node->prepareRun(11, 14), 14);
  const PlaneCursor* out = node->activeSet().colour;
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(out->layout->pixelStep, 4);
  for (int x = 11; x < 14; ++x) {
    const uint8_t* p = out->at(x);
    for (int k = 0; k < 3; ++k) EXPECT_EQ(p[k * out->layout->componentStep], 60 * (x - 10)) << x;
  }
  // The padding byte of each four-byte pixel is byte 3.
  EXPECT_EQ(out->at(12) - out->at(11), 4);
  // out->row belongs to x = 10, so pixel 11 starts 4 bytes on; the remaining 2 is the offset of
  // component 0 within its pixel.
  EXPECT_EQ(out->at(11) - out->row - (11 - 10) * 4, 2);

  // An unconverted source keeps the base address of gplane and a converted one does not, so
  // comparing base tells them apart.
  ConvertingPlaneTarget target(&rc, gray, rc.fullPlane(), rc.fullPlane(), &gplane.desc);
  EXPECT_EQ(target.contentSource(rect, gray.get())->planeSets[0].colour->base, gplane.bytes.data());
  EXPECT_NE(target.backdropSource(rect, rgb.get(), 0)->planeSets[0].colour->base, gplane.bytes.data());
  // With false as the last argument the target hands out its own plane even when asked for another
  // space.
  ConvertingPlaneTarget plain(&rc, gray, rc.fullPlane(), rc.fullPlane(), &gplane.desc, false);
  EXPECT_EQ(plain.contentSource(rect, rgb.get())->planeSets[0].colour->base, gplane.bytes.data());
  FixedSourceTarget fixed(&rc, gray, input);
  EXPECT_EQ(fixed.backdropSource(rect, gray.get(), 0), input);
  EXPECT_EQ(fixed.contentSource(rect, gray.get()), nullptr);
}

}  // namespace
}  // namespace raster
}  // namespace lumora
