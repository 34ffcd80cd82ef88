// The NEON image-operations table: copies, mirrors and turns equal the basic
// table; the averaging downscalings and the undithered conversion equal the
// Python reference of their formulas; the upscalings equal the codec's plain
// plane kernels followed by the conversion.
#include <gtest/gtest.h>

#include <random>

#include "codec/kernels/dsp_table.h"
#include "host/image_operations.h"
#include "picture_support.h"

namespace {

using picture_test::Bytes;
using picture_test::Describe;

Bytes RandomPicture(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  Bytes b(n);
  for (auto& v : b) v = static_cast<uint8_t>(rng());
  return b;
}

struct Picture {
  Picture(const ImageFormat& f, uint8_t fill) : format(f), bytes(static_cast<size_t>(f.size), fill) {}
  ImageDescriptor Descriptor() { return ImageDescriptor(format, bytes.data()); }
  ImageFormat format;
  Bytes bytes;
};

TEST(ImageOperationsNeon, CopiesMirrorsAndTurnsEqualBasic) {
  ImageOperationsBase basic;
  ImageOperations_ARMv7NEON neon;
  using Op = bool (ImageOperations::*)(const ImageDescriptor&, const ImageDescriptor&);
  const Op i420Ops[] = {&ImageOperations::Copy_I420_I420, &ImageOperations::FlipHorizontally_I420_I420};
  const Op nv21Ops[] = {&ImageOperations::Copy_NV21_I420, &ImageOperations::FlipHorizontally_NV21_I420};
  for (auto [w, h] : {std::pair{64, 48}, {40, 30}, {18, 10}, {96, 96}, {50, 12}}) {
    SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
    for (int32_t type : {I420ImageType, NV21ImageType}) {
      Bytes in = RandomPicture(static_cast<size_t>(w * h * 2), static_cast<uint32_t>(w * h + type));
      const ImageDescriptor d = Describe(in, type, w, h);
      auto check = [&](auto run, const char* what) {
        Picture a(ImageFormat::I420(w, h), 0x11), b(ImageFormat::I420(w, h), 0x11);
        ASSERT_TRUE(run(neon, a.Descriptor())) << what;
        ASSERT_TRUE(run(basic, b.Descriptor())) << what;
        EXPECT_TRUE(a.bytes == b.bytes) << what << " type " << type;
      };
      for (Op op : type == I420ImageType ? i420Ops : nv21Ops)
        check([&](ImageOperations& t, const ImageDescriptor& o) { return (t.*op)(d, o); }, "copy or mirror");
      for (int32_t angle : {kRotateClockwise, kRotateHalfTurn, kRotateCounterClockwise})
        check(
            [&](ImageOperations& t, const ImageDescriptor& o) {
              return type == I420ImageType ? t.CropRotate_I420_I420(d, o, angle) : t.CropRotate_NV21_I420(d, o, angle);
            },
            "turn");
    }
  }
  // Unknown angles are refused.
  Bytes in = RandomPicture(64 * 48 * 2, 1);
  Picture out(ImageFormat::I420(64, 48), 0);
  EXPECT_FALSE(neon.CropRotate_NV21_I420(Describe(in, NV21ImageType, 64, 48), out.Descriptor(), 3));
  EXPECT_FALSE(neon.CropRotate_I420_I420(Describe(in, I420ImageType, 64, 48), out.Descriptor(), -1));
}

TEST(ImageOperationsNeon, RowPaddingStaysInsideTheStride) {
  // Width 36 (not a multiple of 16): 4 bytes of 0 after each luma row and 2
  // of 128 after each chroma row, but the luma stride leaves room for 2 only.
  ImageOperationsBase basic;
  ImageOperations_ARMv7NEON neon;
  const int w = 36, h = 8;
  Bytes in = RandomPicture(w * h * 2, 3);
  const ImageDescriptor d = Describe(in, I420ImageType, w, h);
  Picture a(ImageFormat::I420(w, h, w + 2, w / 2 + 8, w / 2 + 8), 0x33);
  Picture b(ImageFormat::I420(w, h, w + 2, w / 2 + 8, w / 2 + 8), 0x33);
  ASSERT_TRUE(neon.Copy_I420_I420(d, a.Descriptor()));
  ASSERT_TRUE(basic.Copy_I420_I420(d, b.Descriptor()));
  const ImageDescriptor da = a.Descriptor(), db = b.Descriptor();
  for (int y = 0; y < h; ++y) {
    const uint8_t* ra = da.plane0 + y * (w + 2);
    EXPECT_EQ(memcmp(ra, db.plane0 + y * (w + 2), w), 0);
    EXPECT_EQ(ra[w], 0);
    EXPECT_EQ(ra[w + 1], 0);
  }
  for (int y = 0; y < h / 2; ++y) {
    const uint8_t* ra = da.plane1 + y * (w / 2 + 8);
    EXPECT_EQ(memcmp(ra, db.plane1 + y * (w / 2 + 8), w / 2), 0);
    EXPECT_EQ(ra[w / 2], 128);
    EXPECT_EQ(ra[w / 2 + 1], 128);
    EXPECT_EQ(ra[w / 2 + 2], 0x33);
  }
  // Nothing after the last plane.
  EXPECT_EQ(a.bytes.back(), 0x33);
}

TEST(ImageOperationsNeon, Nv21WithUnequalChromaStridesFallsBackToBasic) {
  ImageOperationsBase basic;
  ImageOperations_ARMv7NEON neon;
  const int w = 32, h = 16;
  Bytes in = RandomPicture(w * h * 2, 4);
  const ImageDescriptor d = Describe(in, NV21ImageType, w, h);
  Picture a(ImageFormat::I420(w, h, w, w / 2, w / 2 + 4), 0x44), b(ImageFormat::I420(w, h, w, w / 2, w / 2 + 4), 0x44);
  ASSERT_TRUE(neon.Copy_NV21_I420(d, a.Descriptor()));
  ASSERT_TRUE(basic.Copy_NV21_I420(d, b.Descriptor()));
  EXPECT_TRUE(a.bytes == b.bytes);
  ASSERT_TRUE(neon.CropRotate_NV21_I420(d, a.Descriptor(), kRotateClockwise));
  ASSERT_TRUE(basic.CropRotate_NV21_I420(d, b.Descriptor(), kRotateClockwise));
  EXPECT_TRUE(a.bytes == b.bytes);
}

TEST(ImageOperationsNeon, DownscalingsAndConversionEqualTheReference) {
  if (!picture_test::HaveTool("python3")) GTEST_SKIP() << "needs python3";
  picture_test::TempDir dir;
  ImageOperations_ARMv7NEON neon;
  struct Case {
    bool (ImageOperations::*op)(const ImageDescriptor&, const ImageDescriptor&);
    int mode, num, den;
  };
  const Case cases[] = {{&ImageOperations::Scale2x1_I420_I420, 13, 1, 2},
                        {&ImageOperations::Scale4x1_I420_I420, 14, 1, 4},
                        {&ImageOperations::Scale5x1_I420_I420, 15, 1, 5},
                        {&ImageOperations::Scale5x2_I420_I420, 16, 2, 5}};
  for (auto [w, h] : {std::pair{160, 120}, {110, 70}}) {
    Bytes in = RandomPicture(static_cast<size_t>(w * h * 2), static_cast<uint32_t>(w));
    for (const Case& c : cases) {
      SCOPED_TRACE("mode " + std::to_string(c.mode) + " size " + std::to_string(w));
      const int ow = c.mode == 16 ? w / 5 * 2 : w * c.num / c.den, oh = c.mode == 16 ? h / 5 * 2 : h * c.num / c.den;
      const int ocw = c.mode == 16 ? w / 2 / 5 * 2 : (w / 2) * c.num / c.den;
      const int och = c.mode == 16 ? h / 2 / 5 * 2 : (h / 2) * c.num / c.den;
      Picture out(ImageFormat::I420(ow, oh, ow, ocw, ocw), 0);
      out.bytes.assign(static_cast<size_t>(ow * oh + 2 * ocw * och), 0);
      ImageFormat f = ImageFormat::I420(ow, oh, ow, ocw, ocw);
      ImageDescriptor o(f, out.bytes.data(), out.bytes.data(), out.bytes.data() + ow * oh,
                        out.bytes.data() + ow * oh + ocw * och);
      ASSERT_TRUE((neon.*c.op)(Describe(in, I420ImageType, w, h), o));
      const Bytes want = picture_test::Reference(
          dir, in, "box " + std::to_string(c.mode) + " " + std::to_string(w) + " " + std::to_string(h));
      EXPECT_TRUE(out.bytes == want);
    }
  }
  // The undithered conversion over every pixel of an odd-sized picture.
  for (auto [w, h] : {std::pair{37, 21}, {64, 8}, {9, 2}}) {
    Bytes in = RandomPicture(static_cast<size_t>(w * h * 3), static_cast<uint32_t>(h));
    Picture out(ImageFormat::RGB565(w, h), 0x5A);
    ASSERT_TRUE(neon.Copy_I420_RGB565(Describe(in, I420ImageType, w, h), out.Descriptor()));
    EXPECT_TRUE(out.bytes == picture_test::Reference(dir, in, "neonrgb " + std::to_string(w) + " " + std::to_string(h)))
        << w << "x" << h;
  }
}

TEST(ImageOperationsNeon, UpscalingsConvertTheBilinearPlanes) {
  ImageOperations_ARMv7NEON neon;
  TLXVC::DspTable plain{};
  TLXVC::FillPlainKernels(&plain);
  const int w = 24, h = 12, cw = w / 2, ch = h / 2;
  Bytes in = RandomPicture(w * h * 2, 8);
  const ImageDescriptor d = Describe(in, I420ImageType, w, h);
  for (int mode : {9, 10}) {
    auto up = [mode](int n) { return mode == 9 ? 5 * n : (n + 1) / 2 * 5; };
    const int uw = up(w), uh = up(h), ucw = up(cw), uch = up(ch);
    Bytes y(static_cast<size_t>(uw * uh)), u(static_cast<size_t>(ucw * uch)), v(u.size());
    plain.planeTransform(d.plane0, y.data(), w, h, d.format.stride0, uw, mode);
    plain.planeTransform(d.plane1, u.data(), cw, ch, d.format.stride1, ucw, mode);
    plain.planeTransform(d.plane2, v.data(), cw, ch, d.format.stride2, ucw, mode);
    Picture want(ImageFormat::RGB565(uw, uh), 0), got(ImageFormat::RGB565(uw, uh), 0);
    plain.i420ToRgb565(y.data(), u.data(), v.data(), want.bytes.data(), uw, uh, uw, ucw, 2 * uw);
    ASSERT_TRUE(mode == 9 ? neon.Scale1x5_I420_RGB565(d, got.Descriptor()) : neon.Scale2x5_I420_RGB565(d, got.Descriptor()));
    EXPECT_TRUE(got.bytes == want.bytes) << mode;
  }
  EXPECT_NE(dynamic_cast<ImageOperations_ARMv7NEON*>(GetImageOperations(kImageOperationsARMv7Neon).get()), nullptr);
}

}  // namespace
