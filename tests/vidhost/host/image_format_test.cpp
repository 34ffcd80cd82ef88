#include "host/image_format.h"

#include <gtest/gtest.h>

#include "host/media_buffer.h"
#include "picture_support.h"

namespace {

uint8_t g_bytes[1 << 20];

bool Same(const ImageDescriptor& a, const ImageDescriptor& b) {
  const ImageFormat &f = a.format, &g = b.format;
  return f.type == g.type && f.width == g.width && f.height == g.height && f.size == g.size &&
         f.stride0 == g.stride0 && f.stride1 == g.stride1 && f.stride2 == g.stride2 && a.base == b.base &&
         a.plane0 == b.plane0 && a.plane1 == b.plane1 && a.plane2 == b.plane2;
}

TEST(ImageFormat, SizesStridesAndPlanesOfEachType) {
  struct Case {
    ImageFormat f;
    int32_t size, s0, s1, s2;
    intptr_t p1, p2;  // plane offsets from base (-1: unset)
  };
  const Case cases[] = {
      {ImageFormat::I420(320, 240), 115200, 320, 160, 160, 76800, 96000},
      {ImageFormat::I420(320, 240, 336, 176, 999), 80640 + 119880 + 21120, 336, 176, 999, 80640, 80640 + 21120},
      // A given V stride is ignored when the U stride takes the default.
      {ImageFormat::I420(320, 240, 0, 0, 200), 115200, 320, 160, 160, 76800, 96000},
      {ImageFormat::NV21(176, 144), 38016, 176, 176, 0, 25344, -1},
      {ImageFormat::NV21(176, 144, 192, 200), 144 * 192 + 72 * 200, 192, 200, 0, 144 * 192, -1},
      {ImageFormat::RGB565(800, 480), 768000, 1600, 0, 0, -1, -1},
      {ImageFormat(RGB565ImageType, 10, 3), 60, 20, 0, 0, -1, -1},
      {ImageFormat(I420ImageType, 4, 2), 12, 4, 2, 2, 8, 10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    EXPECT_EQ(c.f.size, c.size);
    EXPECT_EQ(c.f.stride0, c.s0);
    EXPECT_EQ(c.f.stride1, c.s1);
    EXPECT_EQ(c.f.stride2, c.s2);
    const ImageDescriptor d(c.f, g_bytes);
    EXPECT_TRUE(d.IsValid());
    EXPECT_EQ(d.base, g_bytes);
    if (c.f.type == RGB565ImageType) {
      EXPECT_EQ(d.plane0, nullptr);
    } else {
      EXPECT_EQ(d.plane0, g_bytes);
      EXPECT_EQ(d.plane1 - g_bytes, c.p1);
    }
    if (c.f.type == I420ImageType) {
      EXPECT_EQ(d.plane2 - g_bytes, c.p2);
    }
  }
}

TEST(ImageFormat, ClearedAndUnknownTypes) {
  const ImageFormat cleared;
  EXPECT_EQ(cleared.type, -1);
  EXPECT_FALSE(ImageDescriptor().IsValid());
  const ImageFormat unknown(7, 10, 10);
  EXPECT_EQ(unknown.type, -1);
  EXPECT_EQ(unknown.width, 0);
  ImageFormat nv21 = ImageFormat::NV21(4, 4);
  nv21.type = 7;
  const ImageDescriptor d(nv21, g_bytes);
  EXPECT_EQ(d.base, nullptr);
  EXPECT_FALSE(d.IsValid());
  // Sizes beyond 32 bits or negative give no format to allocate for.
  EXPECT_EQ(ImageFormat::I420(100000, 100000).type, -1);
  EXPECT_EQ(ImageFormat::RGB565(-4, 4).type, -1);
  EXPECT_EQ(ImageFormat::NV21(4, 4, -8).type, -1);
}

TEST(ImageDescriptor, CropsShareTheSourceBytes) {
  const ImageDescriptor rgb(ImageFormat::RGB565(320, 240), g_bytes);
  const ImageDescriptor whole = ImageDescriptor::CropInput(rgb, 0, 0, 320, 240);
  EXPECT_TRUE(Same(whole, rgb));
  const ImageDescriptor part = ImageDescriptor::CropInput(rgb, 4, 24, 100, 192);
  EXPECT_EQ(part.base, g_bytes + 640 * 24 + 8);
  EXPECT_EQ(part.format.stride0, 640);
  EXPECT_EQ(part.format.size, 640 * 192);

  const ImageDescriptor i420(ImageFormat::I420(320, 240), g_bytes);
  const ImageDescriptor c = ImageDescriptor::CropInput(i420, 40, 24, 160, 96);
  EXPECT_EQ(c.base, g_bytes);
  EXPECT_EQ(c.plane0, i420.plane0 + 320 * 24 + 40);
  EXPECT_EQ(c.plane1, i420.plane1 + 20 + 160 * 12);
  EXPECT_EQ(c.plane2, i420.plane2 + 20 + 160 * 12);
  EXPECT_EQ(c.format.width, 160);
  EXPECT_EQ(c.format.stride0, 320);
  EXPECT_EQ(c.format.stride1, 160);

  const ImageDescriptor nv21(ImageFormat::NV21(176, 144), g_bytes);
  const ImageDescriptor n = ImageDescriptor::CropInput(nv21, 16, 8, 144, 128);
  EXPECT_EQ(n.plane0, nv21.plane0 + 176 * 8 + 16);
  EXPECT_EQ(n.plane1, nv21.plane1 + 16 + 176 * 4);
  EXPECT_EQ(n.format.stride1, 176);
}

TEST(ImageDescriptor, CropsOutsideTheSourceOrOfUnknownTypeAreRefused) {
  picture_test::LogCapture log;
  const ImageDescriptor i420(ImageFormat::I420(320, 240), g_bytes);
  struct Rect {
    int32_t x, y, w, h;
  };
  const Rect bad[] = {{0, 0, 322, 240}, {2, 0, 320, 240}, {0, 2, 320, 240}, {-2, 0, 10, 10},
                      {0, 0, -2, 10},   {0, 0, 10, -2},   {1, 0, 10, 10},   {0, 1, 10, 10},
                      {INT32_MAX - 1, 0, 4, 4}, {0, 0, INT32_MAX, 4}};
  for (const Rect& r : bad) {
    EXPECT_FALSE(ImageDescriptor::CropInput(i420, r.x, r.y, r.w, r.h).IsValid()) << r.x << " " << r.y;
  }
  // RGB565 has no subsampling: odd offsets are fine.
  const ImageDescriptor rgb(ImageFormat::RGB565(10, 10), g_bytes);
  EXPECT_TRUE(ImageDescriptor::CropInput(rgb, 1, 3, 9, 7).IsValid());
  EXPECT_FALSE(ImageDescriptor::CropInput(rgb, 1, 3, 10, 7).IsValid());

  EXPECT_FALSE(ImageDescriptor::CropInput(ImageDescriptor(), 0, 0, 0, 0).IsValid());
  EXPECT_TRUE(log.Contains("E/ImageDescriptor: CropInput : Unsupported CropInput for 0xffffffff\n"));
}

TEST(MediaBuffer, ViewWrapsForeignBytes) {
  uint8_t bytes[16] = {};
  MediaBufferView view(bytes, 16);
  EXPECT_TRUE(view.Reserve(15));
  EXPECT_FALSE(view.Reserve(16));
  EXPECT_FALSE(view.Reserve(17));
  view.SetSize(4);
  EXPECT_EQ(view.Size(), 4u);
  EXPECT_EQ(view.Data(), bytes);
  EXPECT_EQ(view.ByteString(), nullptr);

  const ImageDescriptor d(ImageFormat::I420(16, 8), g_bytes);
  const MediaBufferView picture(d);
  EXPECT_EQ(picture.Data(), g_bytes);
  EXPECT_EQ(picture.Size(), 192u);
  EXPECT_EQ(picture.timestamp, 0);
}

TEST(MediaBuffer, OwnedBufferGrowsKeepingItsBytes) {
  OwnedMediaBuffer b;
  EXPECT_EQ(b.Data(), nullptr);
  ASSERT_TRUE(b.Reserve(4));
  memcpy(b.Data(), "abcd", 4);
  b.SetSize(4);
  ASSERT_TRUE(b.Reserve(2));  // never shrinks
  EXPECT_EQ(b.Capacity(), 4u);
  ASSERT_TRUE(b.Reserve(1000));
  EXPECT_EQ(memcmp(b.Data(), "abcd", 4), 0);
  EXPECT_EQ(b.Size(), 4u);
  ASSERT_NE(b.ByteString(), nullptr);
  EXPECT_EQ(b.ByteString()->Data(), b.Data());
  EXPECT_EQ(b.ByteString()->Size(), 1000);
  b.timestamp = 1234;
  MediaBuffer& any = b;
  EXPECT_EQ(any.timestamp, 1234);
  // A size that cannot be held is refused rather than reported as done.
  EXPECT_FALSE(b.Reserve(0x80000000u));
  EXPECT_EQ(b.Capacity(), 1000u);
}

}  // namespace
