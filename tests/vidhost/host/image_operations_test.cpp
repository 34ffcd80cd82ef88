// The image operations against ffmpeg's filters and conversions and against
// the Python reference of the plain formulas.
#include "host/image_operations.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "picture_support.h"

namespace {

using picture_test::Bytes;
using picture_test::Describe;
using picture_test::TempDir;

struct Size {
  int w, h;
};

// An I420 output picture with default strides, its bytes owned by the test.
struct Output {
  // The size of `bytes` comes from `format`, so `format` must stay declared before it: members are
  // initialised in declaration order. The 0xA5 fill makes samples an operation left unwritten
  // stand out in the comparisons.
  Output(int32_t type, int w, int h) : format(type, w, h), bytes(static_cast<size_t>(format.size), 0xA5) {}
  // The descriptor points into `bytes` without owning it, so it is valid while this Output lives
  // and its vector is not resized.
  ImageDescriptor Descriptor() { return ImageDescriptor(format, bytes.data()); }
  ImageFormat format;
  Bytes bytes;
};

class ImageOperationsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A skip in SetUp also keeps the test body from running, so the tests of this fixture may rely
    // on both tools.
    if (!picture_test::HaveTool("ffmpeg") || !picture_test::HaveTool("python3")) GTEST_SKIP() << "needs ffmpeg and python3";
  }
  TempDir dir;
  ImageOperationsBase basic;
};

// The plane of an I420 picture with ffmpeg's layout restricted to the
// w / 2 x h / 2 chroma the video host keeps (equal to ffmpeg's for even sizes).
Bytes Planes(const Bytes& raw, int w, int h) {
  // A picture shorter than its luma plane gives an empty result instead of an iterator range past
  // its end.
  if (raw.size() < static_cast<size_t>(w * h)) return {};
  Bytes out(raw.begin(), raw.begin() + w * h);
  // ffmpeg rounds the chroma size up and the host rounds it down. For 7 x 5 the raw chroma plane
  // is 4 x 3, of which 3 x 2 samples are kept; the second plane then starts at 35 + 12 = 47.
  const int cw = (w + 1) / 2, ch = (h + 1) / 2;
  for (int p = 0; p < 2; ++p) {
    for (int r = 0; r < h / 2; ++r) {
      // The step between source rows is the rounded-up `cw`, though just w / 2 samples of a row
      // are copied. Stepping by w / 2 would skew the chroma of odd widths.
      const auto row = raw.begin() + w * h + p * cw * ch + r * cw;
      out.insert(out.end(), row, row + w / 2);
    }
  }
  return out;
}

// One expected picture, made from the NV21 input, judges both input layouts. This relies on
// TestPicture giving the same samples in both formats.
TEST_F(ImageOperationsTest, Nv21CopyAndMirrorsEqualFfmpeg) {
  // 162 x 122: rows not a multiple of 16, chroma rows of odd width.
  for (Size s : {Size{176, 144}, Size{320, 240}, Size{640, 480}, Size{162, 122}}) {
    SCOPED_TRACE(std::to_string(s.w) + "x" + std::to_string(s.h));
    Bytes nv21 = picture_test::TestPicture(dir, "nv21", s.w, s.h);
    Bytes i420 = picture_test::TestPicture(dir, "yuv420p", s.w, s.h);
    ASSERT_FALSE(nv21.empty());
    struct Op {
      const char* filter;
      // Pointers to members of the base interface let one loop run an operation for either input
      // layout beside the ffmpeg filter it must match.
      bool (ImageOperations::*nv21)(const ImageDescriptor&, const ImageDescriptor&);
      bool (ImageOperations::*i420)(const ImageDescriptor&, const ImageDescriptor&);
    };
    // The empty filter makes ffmpeg do a plain format conversion, which is the expected result of
    // the copies.
    const Op ops[] = {{"", &ImageOperations::Copy_NV21_I420, &ImageOperations::Copy_I420_I420},
                      {"hflip", &ImageOperations::FlipHorizontally_NV21_I420,
                       &ImageOperations::FlipHorizontally_I420_I420}};
    for (const Op& op : ops) {
      SCOPED_TRACE(op.filter);
      const Bytes want = Planes(picture_test::Ffmpeg(dir, nv21, "nv21", s.w, s.h, op.filter, "yuv420p"), s.w, s.h);
      Output a(I420ImageType, s.w, s.h), b(I420ImageType, s.w, s.h);
      // The parentheses around `basic.*op.nv21` are required, because a call binds tighter than
      // `.*`. Inside them `op.nv21` is resolved first, so the pointer stored in `op` is applied to
      // `basic`.
      ASSERT_TRUE((basic.*op.nv21)(Describe(nv21, NV21ImageType, s.w, s.h), a.Descriptor()));
      ASSERT_TRUE((basic.*op.i420)(Describe(i420, I420ImageType, s.w, s.h), b.Descriptor()));
      // As many bytes are compared as the packed planes hold. For 162 x 122 that is 19764 luma
      // bytes and twice 81 * 61 = 4941 chroma bytes, 29646 together.
      const Bytes gotA(a.bytes.begin(), a.bytes.begin() + static_cast<long>(want.size()));
      const Bytes gotB(b.bytes.begin(), b.bytes.begin() + static_cast<long>(want.size()));
      EXPECT_TRUE(gotA == want);
      EXPECT_TRUE(gotB == want);
    }
  }
}

// Rotations: half turns are hflip,vflip of the whole picture; quarter turns
// rotate the centred square (ffmpeg's transpose of that crop) between bars
// of black (Y 0, U and V 128).
TEST_F(ImageOperationsTest, RotationsEqualFfmpegTransposeOfTheCentredSquare) {
  // Both orientations occur, because the centred square leaves bars at the sides of a landscape
  // picture and above and below a portrait one. For 176 x 144 the square is 144 wide with 16
  // columns on either side; 162 x 122 gives bars of 20 columns.
  for (Size s : {Size{176, 144}, Size{320, 240}, Size{640, 480}, Size{162, 122}, Size{144, 176}, Size{120, 160}}) {
    for (int angle : {kRotateClockwise, kRotateHalfTurn, kRotateCounterClockwise}) {
      SCOPED_TRACE(std::to_string(s.w) + "x" + std::to_string(s.h) + " angle " + std::to_string(angle));
      Bytes nv21 = picture_test::TestPicture(dir, "nv21", s.w, s.h);
      Bytes i420 = picture_test::TestPicture(dir, "yuv420p", s.w, s.h);
      Output a(I420ImageType, s.w, s.h), b(I420ImageType, s.w, s.h);
      ASSERT_TRUE(basic.CropRotate_NV21_I420(Describe(nv21, NV21ImageType, s.w, s.h), a.Descriptor(), angle));
      ASSERT_TRUE(basic.CropRotate_I420_I420(Describe(i420, I420ImageType, s.w, s.h), b.Descriptor(), angle));
      // The whole buffers are compared, bars included. This check ties the NV21 path to the I420
      // path and the next one ties the I420 path to ffmpeg, so together they cover both. Bytes
      // that neither path wrote would pass here as equal 0xA5 fill and be caught by the next
      // check.
      EXPECT_TRUE(a.bytes == b.bytes);
      EXPECT_TRUE(b.bytes == picture_test::FfmpegTurn(dir, i420, s.w, s.h, angle));
    }
  }
}

TEST_F(ImageOperationsTest, ScalingsEqualTheReference) {
  struct Case {
    bool (ImageOperations::*op)(const ImageDescriptor&, const ImageDescriptor&);
    // `num` / `den` is input size over output size: 5 / 2 takes 640 x 480 to 640 * 2 / 5 = 256 by
    // 480 * 2 / 5 = 192. The sizes in the table must agree with the ratio, since both are handed
    // to the reference.
    int num, den;
    Size in, out;
  };
  const Case cases[] = {
      {&ImageOperations::Scale2x1_I420_I420, 2, 1, {640, 480}, {320, 240}},
      {&ImageOperations::Scale4x1_I420_I420, 4, 1, {640, 480}, {160, 120}},
      {&ImageOperations::Scale5x1_I420_I420, 5, 1, {640, 480}, {128, 96}},
      {&ImageOperations::Scale5x2_I420_I420, 5, 2, {640, 480}, {256, 192}},
      {&ImageOperations::Scale2x1_I420_I420, 2, 1, {176, 144}, {88, 72}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.num) + "/" + std::to_string(c.den));
    Bytes in = picture_test::TestPicture(dir, "yuv420p", c.in.w, c.in.h);
    Output out(I420ImageType, c.out.w, c.out.h);
    ASSERT_TRUE((basic.*c.op)(Describe(in, I420ImageType, c.in.w, c.in.h), out.Descriptor()));
    // The argument order is the reference script's: ratio, input size, output size. The 5 / 2 case
    // becomes "scale 5 2 640 480 256 192".
    const std::string args = "scale " + std::to_string(c.num) + " " + std::to_string(c.den) + " " +
                             std::to_string(c.in.w) + " " + std::to_string(c.in.h) + " " + std::to_string(c.out.w) +
                             " " + std::to_string(c.out.h);
    // Scaling between I420 pictures has no tolerance: a difference in rounding or in the choice of
    // samples fails the test.
    EXPECT_TRUE(out.bytes == picture_test::Reference(dir, in, args));
  }
}

// Largest per-channel difference of two RGB565 pictures (5, 6, 5 bit steps).
struct ChannelDiff {
  int r = 0, g = 0, b = 0;
};
// Walks two little-endian RGB565 buffers pixel by pixel and keeps the largest difference per
// channel. It stops at the end of the shorter buffer and returns zeros when nothing was compared,
// so a caller must first make sure that there is something to compare. `mask`, if given, has one
// entry per pixel, not per byte, and must cover the compared pixels.
ChannelDiff Diff(const Bytes& a, const Bytes& b, const std::vector<bool>* mask = nullptr) {
  ChannelDiff d;
  for (size_t i = 0; i + 1 < a.size() && i + 1 < b.size(); i += 2) {
    if (mask && !(*mask)[i / 2]) continue;
    // The low byte comes first and the shift binds tighter than the `|`. Bytes 0x10, 0x84 form
    // 0x8410, which the lines below split into red 16, green 32 and blue 16.
    const int pa = a[i] | a[i + 1] << 8, pb = b[i] | b[i + 1] << 8;
    d.r = std::max(d.r, std::abs((pa >> 11) - (pb >> 11)));
    d.g = std::max(d.g, std::abs((pa >> 5 & 63) - (pb >> 5 & 63)));
    d.b = std::max(d.b, std::abs((pa & 31) - (pb & 31)));
  }
  return d;
}

TEST_F(ImageOperationsTest, BasicRgb565ConversionsAreTheReferenceWithinTheDither) {
  struct Case {
    bool (ImageOperations::*op)(const ImageDescriptor&, const ImageDescriptor&);
    // Here the ratio is below one for enlargements: 2 / 5 takes 320 x 192 to 320 * 5 / 2 = 800 by
    // 192 * 5 / 2 = 480.
    int num, den;
    Size in, out;
  };
  const Case cases[] = {
      {&ImageOperations::Copy_I420_RGB565, 1, 1, {320, 240}, {320, 240}},
      {&ImageOperations::Scale1x5_I420_RGB565, 1, 5, {160, 96}, {800, 480}},
      {&ImageOperations::Scale2x5_I420_RGB565, 2, 5, {320, 192}, {800, 480}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.num) + "/" + std::to_string(c.den));
    Bytes in = picture_test::TestPicture(dir, "yuv420p", c.in.w, c.in.h);
    Output out(RGB565ImageType, c.out.w, c.out.h);
    ASSERT_TRUE((basic.*c.op)(Describe(in, I420ImageType, c.in.w, c.in.h), out.Descriptor()));
    const std::string args = "rgb " + std::to_string(c.num) + " " + std::to_string(c.den) + " " +
                             std::to_string(c.in.w) + " " + std::to_string(c.in.h) + " " + std::to_string(c.out.w) +
                             " " + std::to_string(c.out.h);
    const Bytes want = picture_test::Reference(dir, in, args);
    // Needed before Diff, which would report no difference for the missing part of a shorter
    // reference, or for an empty one.
    ASSERT_EQ(want.size(), out.bytes.size());
    // The reference carries no dither, so a correct channel may land one step away from it but no
    // further.
    const ChannelDiff d = Diff(out.bytes, want);
    EXPECT_LE(d.r, 1);
    EXPECT_LE(d.g, 1);
    EXPECT_LE(d.b, 1);
    EXPECT_FALSE(out.bytes == want);  // the dither is there
  }
}

TEST_F(ImageOperationsTest, Armv7ConversionEqualsTheReferenceAndFfmpegWhereChromaIsFlat) {
  ARMv7ImageOperations armv7;
  for (Size s : {Size{176, 144}, Size{320, 240}, Size{640, 480}, Size{162, 122}}) {
    SCOPED_TRACE(std::to_string(s.w) + "x" + std::to_string(s.h));
    Bytes in = picture_test::TestPicture(dir, "yuv420p", s.w, s.h);
    Output out(RGB565ImageType, s.w, s.h);
    ASSERT_TRUE(armv7.Copy_I420_RGB565(Describe(in, I420ImageType, s.w, s.h), out.Descriptor()));
    // The fixed-point conversion has no dither and must match its own reference mode bit for bit.
    // The ffmpeg comparison below is looser, because ffmpeg computes the colours in another way.
    EXPECT_TRUE(out.bytes == picture_test::Reference(dir, in, "armv7 " + std::to_string(s.w) + " " + std::to_string(s.h)));

    // ffmpeg's own RGB565 output always applies a 2 x 2 ordered dither, so
    // its accurate 8-bit conversion is taken down to 5, 6 and 5 bits.
    const Bytes rgb24 = picture_test::Ffmpeg(dir, in, "yuv420p", s.w, s.h, "", "rgb24",
                                             "-sws_flags bilinear+accurate_rnd+full_chroma_int+bitexact");
    // Three bytes per pixel against two: 176 x 144 gives 76032 bytes of RGB24 for 50688 of RGB565.
    // The check also keeps the loop below from reading a partial triple.
    ASSERT_EQ(rgb24.size(), out.bytes.size() / 2 * 3);
    Bytes ff;
    for (size_t i = 0; i < rgb24.size(); i += 3) {
      // The low bits are cut off, not rounded: 128, 128, 128 becomes 16, 32, 16 and packs to
      // 0x8410. The low byte is then stored first, as Diff expects.
      const int p = (rgb24[i] >> 3) << 11 | (rgb24[i + 1] >> 2) << 5 | rgb24[i + 2] >> 3;
      ff.push_back(static_cast<uint8_t>(p));
      ff.push_back(static_cast<uint8_t>(p >> 8));
    }
    // Pixels whose chroma sample equals its eight neighbours.
    const int cw = s.w / 2, ch = s.h / 2;
    const uint8_t* u = in.data() + s.w * s.h;
    const uint8_t* v = u + cw * ch;
    // Chroma is interpolated by ffmpeg, while the fixed-point conversion uses one sample for a 2 x
    // 2 block. Where a sample equals its neighbours the two agree, so just those pixels are
    // compared.
    std::vector<bool> flat(static_cast<size_t>(s.w * s.h), false);
    int flatCount = 0;
    for (int y = 0; y < s.h; ++y) {
      for (int x = 0; x < s.w; ++x) {
        const int cx = x / 2, cy = y / 2;
        // Samples on the edge of the chroma plane lack some of the eight neighbours, so their
        // pixels stay unmarked and the reads below stay inside the plane. For 176 x 144, `cx` runs
        // from 1 to 86 of 0 to 87.
        if (cx < 1 || cy < 1 || cx >= cw - 1 || cy >= ch - 1) continue;
        bool same = true;
        for (int dy = -1; dy <= 1; ++dy)
          for (int dx = -1; dx <= 1; ++dx) {
            const int o = (cy + dy) * cw + cx + dx;
            same = same && u[o] == u[cy * cw + cx] && v[o] == v[cy * cw + cx];
          }
        flat[static_cast<size_t>(y * s.w + x)] = same;
        flatCount += same;
      }
    }
    // Without enough marked pixels Diff would return small or zero differences and prove nothing.
    // For 176 x 144 more than 6336 pixels must qualify.
    ASSERT_GT(flatCount, s.w * s.h / 4);
    const ChannelDiff d = Diff(out.bytes, ff, &flat);
    EXPECT_LE(d.r, 1);
    // Green has 6 bits, so one step is 4 levels of the 8-bit value against 8 for red and blue. The
    // same error in 8 bits can therefore span twice as many steps.
    EXPECT_LE(d.g, 2);
    EXPECT_LE(d.b, 1);
  }
}

// Small pictures whose expected samples follow from the formulas by hand.
TEST(ImageOperationsBasic, SmallPictures) {
  ImageOperationsBase basic;
  // Scale2x1 of a 4 x 2 luma ramp takes columns 0 and 1.
  uint8_t ramp[12] = {10, 20, 30, 40, 10, 20, 30, 40, 1, 2, 3, 4};
  uint8_t half[3] = {};
  ASSERT_TRUE(basic.Scale2x1_I420_I420(ImageDescriptor(ImageFormat::I420(4, 2), ramp),
                                       ImageDescriptor(ImageFormat::I420(2, 1), half)));
  EXPECT_EQ(half[0], 10);
  EXPECT_EQ(half[1], 20);

  // A half turn of 4 x 2 puts (row 0, column 0) at (row 1, column 3).
  uint8_t pic[12] = {7, 0, 0, 0, 0, 0, 0, 0, 1, 2, 3, 4};
  uint8_t turned[12] = {};
  ASSERT_TRUE(basic.CropRotate_I420_I420(ImageDescriptor(ImageFormat::I420(4, 2), pic),
                                         ImageDescriptor(ImageFormat::I420(4, 2), turned), kRotateHalfTurn));
  // Luma has a stride of 4, so row 1, column 3 is index 7. U follows at 8 and V at 10, two samples
  // each, and the half turn reverses the pairs: 1, 2 becomes 2, 1 and 3, 4 becomes 4, 3.
  EXPECT_EQ(turned[4 + 3], 7);
  EXPECT_EQ(turned[8], 2);  // U mirrored
  EXPECT_EQ(turned[10], 4);

  // Mid grey converts to 0x8410 in the fixed-point conversion.
  uint8_t grey[6] = {128, 128, 128, 128, 128, 128};
  uint8_t rgb[8] = {};
  ARMv7ImageOperations armv7;
  ASSERT_TRUE(armv7.Copy_I420_RGB565(ImageDescriptor(ImageFormat::I420(2, 2), grey),
                                     ImageDescriptor(ImageFormat::RGB565(2, 2), rgb)));
  // By the formula in OddSizesReuseTheLastChromaPair, luma 128 with neutral chroma gives 9535 *
  // 112 + 4096 = 1072016. Shifted by 16 that is 16 for red and blue, shifted by 15 it is 32 for
  // green.
  for (int i = 0; i < 4; ++i) EXPECT_EQ(rgb[2 * i] | rgb[2 * i + 1] << 8, 0x8410);
  // and to 128 plus the dither offsets per channel in the plain one.
  ASSERT_TRUE(basic.Copy_I420_RGB565(ImageDescriptor(ImageFormat::I420(2, 2), grey),
                                     ImageDescriptor(ImageFormat::RGB565(2, 2), rgb)));
  // The bounds admit the step on either side of 128: 128 >> 3 is 16 and 127 >> 3 is 15, while 128
  // >> 2 is 32 and 127 >> 2 is 31.
  for (int i = 0; i < 4; ++i) {
    const int p = rgb[2 * i] | rgb[2 * i + 1] << 8;
    EXPECT_GE(p >> 11, 15);
    EXPECT_LE(p >> 11, 16);
    EXPECT_GE(p >> 5 & 63, 31);
    EXPECT_LE(p >> 5 & 63, 32);
  }
}

TEST(ImageOperationsBasic, QuarterTurnOf320x240LeavesBlackBars) {
  ImageOperationsBase basic;
  // 115200 is 320 * 240 * 3 / 2. The output starts at 1, neither bar black nor picture value, so a
  // luma sample that was never written fails below.
  Bytes in(115200, 200), out(115200, 1);
  ASSERT_TRUE(basic.CropRotate_I420_I420(ImageDescriptor(ImageFormat::I420(320, 240), in.data()),
                                         ImageDescriptor(ImageFormat::I420(320, 240), out.data()), kRotateClockwise));
  for (int r = 0; r < 240; ++r) {
    for (int c = 0; c < 320; ++c) {
      // The square is 240 wide, which leaves (320 - 240) / 2 = 40 columns on either side. Columns
      // 40 to 279 hold the turned picture, whose flat 200 looks the same after a turn.
      const bool bar = c < 40 || c >= 280;
      ASSERT_EQ(out[static_cast<size_t>(r * 320 + c)], bar ? 0 : 200) << r << " " << c;
    }
  }
}

// Pictures that do not fit their strides, outputs smaller than what the
// operation writes, wrong types and unknown angles: false, nothing written.
TEST(ImageOperationsBasic, RefusesWhatItCannotWriteSafely) {
  picture_test::LogCapture log;
  ImageOperationsBase basic;
  // The outputs below share this one buffer, so a single scan for the value 1 shows whether a
  // refused call wrote anything. Checks must therefore come before the first write, not midway
  // through a picture.
  Bytes in(115200, 50), out(115200, 1);
  const ImageDescriptor i420(ImageFormat::I420(320, 240), in.data());
  const ImageDescriptor small(ImageFormat::I420(320, 238), out.data());
  const ImageDescriptor narrow(ImageFormat::I420(318, 240), out.data());
  ImageDescriptor badStride = i420;
  // A row of 320 samples cannot fit in a stride of 100. The change is made to a copy, so `i420`
  // stays usable for the calls that follow.
  badStride.format.stride0 = 100;
  const ImageDescriptor rgbSmall(ImageFormat::RGB565(100, 100), out.data());
  // The output is two rows short of the 240 that a copy writes; `narrow` in the next call is two
  // columns short.
  EXPECT_FALSE(basic.Copy_I420_I420(i420, small));
  EXPECT_FALSE(basic.FlipHorizontally_I420_I420(i420, narrow));
  EXPECT_FALSE(basic.CropRotate_I420_I420(badStride, ImageDescriptor(ImageFormat::I420(320, 240), out.data()), 0));
  // The sizes fit here. The input is refused for its type, as an I420 picture is handed to an
  // operation that expects NV21.
  EXPECT_FALSE(basic.Copy_NV21_I420(i420, ImageDescriptor(ImageFormat::I420(320, 240), out.data())));
  // Sampling that would read past the input.
  EXPECT_FALSE(basic.Scale2x1_I420_I420(i420, ImageDescriptor(ImageFormat::I420(200, 120), out.data())));
  // Five times 16 x 16 is 80 x 80, less than the 100 x 100 asked for, so sampling would run off
  // the input.
  EXPECT_FALSE(basic.Scale1x5_I420_RGB565(ImageDescriptor(ImageFormat::I420(16, 16), in.data()), rgbSmall));
  EXPECT_FALSE(basic.Copy_I420_RGB565(i420, ImageDescriptor()));
  EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](uint8_t b) { return b == 1; }));

  EXPECT_FALSE(basic.CropRotate_I420_I420(i420, ImageDescriptor(ImageFormat::I420(320, 240), out.data()), 3));
  // The message names the operation that was called. Code shared by the NV21 and I420 variants has
  // to keep their names apart, as the second message below shows.
  EXPECT_TRUE(log.Contains("E/ImageOperationsBase: CropRotate_I420_I420: unknown angle 3\n"));
  const ImageDescriptor nv21(ImageFormat::NV21(320, 240), in.data());
  EXPECT_FALSE(basic.CropRotate_NV21_I420(nv21, ImageDescriptor(ImageFormat::I420(320, 240), out.data()), -1));
  EXPECT_TRUE(log.Contains("E/ImageOperationsBase: CropRotate_NV21_I420: unknown angle -1\n"));
}

TEST(ImageOperationsTable, LevelsAndDetection) {
  picture_test::LogCapture log;
  EXPECT_NE(dynamic_cast<ARMv7ImageOperations*>(GetImageOperations(2).get()), nullptr);
  auto basic = GetImageOperations(1);
  ASSERT_NE(basic, nullptr);
  // The plain table must not be an ARMv7 one. The dynamic_cast looks at the object's real type,
  // which a non-null pointer alone would not tell.
  EXPECT_EQ(dynamic_cast<ARMv7ImageOperations*>(basic.get()), nullptr);
  EXPECT_NE(dynamic_cast<ImageOperations_ARMv7NEON*>(GetImageOperations(3).get()), nullptr);
  EXPECT_EQ(GetImageOperations(4), nullptr);
  EXPECT_TRUE(log.Contains("E/ImageOperations: GetImageOperations: unknown type 4\n"));
  EXPECT_NE(GetImageOperations(0), nullptr);

  TempDir dir;
  struct Case {
    const char* text;
    int32_t level;
  };
  // The word counts on a "Features" line and not on others, as the "flags" case shows. The second
  // case has it just on its second "Features" line, so the search must go on after a line without
  // it.
  const Case cases[] = {
      {"processor\t: 0\nFeatures\t: half thumb fastmult vfp edsp neon vfpv3 tls\n", 3},
      {"Features\t: swp half thumb fastmult vfp edsp java\nFeatures\t: vfp neon\n", 3},
      {"flags\t\t: fpu neon\n", 2},
      {"", 2},
  };
  for (const Case& c : cases) {
    // The same name is used for each case, so WriteFile has to replace what the previous case
    // left.
    const std::string path = dir.File("cpuinfo");
    picture_test::WriteFile(path, Bytes(c.text, c.text + strlen(c.text)));
    EXPECT_EQ(DetectImageOperationsLevel(path.c_str()), c.level) << c.text;
  }
  // A file that cannot be opened falls back to level 2, as an empty one does.
  EXPECT_EQ(DetectImageOperationsLevel(dir.File("missing").c_str()), 2);
  // The text is matched letter for letter, so it has to change together with the logged string.
  EXPECT_TRUE(log.Contains("W/ImageOperations: Use ARMv7NEONImageOperatinos\n"));
  EXPECT_TRUE(log.Contains("W/ImageOperations: Use ARMv7ImageOperations\n"));
}

TEST(ImageOperationsBasic, FirstUseIsLoggedOnce) {
  // The flags are per process: a fresh run of this test makes the calls.
  if (getenv("HN_LOG_ONCE_CHILD")) {
    ImageOperationsBase basic;
    Bytes in(24, 100), out(24, 0);
    for (int i = 0; i < 3; ++i) {
      basic.FlipHorizontally_I420_I420(ImageDescriptor(ImageFormat::I420(4, 4), in.data()),
                                       ImageDescriptor(ImageFormat::I420(4, 4), out.data()));
    }
    return;
  }
  // The capture has to exist before the fork, so that the child inherits it and its log lines show
  // up in `log`.
  picture_test::LogCapture log;
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    setenv("HN_LOG_ONCE_CHILD", "1", 1);
    // The exec is what resets the per-process flags: a bare fork would copy flags that earlier
    // tests may already have set. The filter keeps the child to this one test, and the variable,
    // set in the child alone, selects its branch.
    execl("/proc/self/exe", "test", "--gtest_filter=ImageOperationsBasic.FirstUseIsLoggedOnce", nullptr);
    // Reached if execl fails. `_exit` ends the child without exit handlers and keeps it from
    // running on through the parent's tests.
    _exit(127);
  }
  int status = 0;
  // The log is read after the child has ended, so that its lines are complete.
  ASSERT_EQ(waitpid(child, &status, 0), child);
  const std::string text = log.Text();
  const std::string line = "W/ImageOperationsBase: Using Basic FlipHorizontally_I420_I420\n";
  ASSERT_NE(text.find(line), std::string::npos);
  // The first and last occurrence coincide exactly when the line appears once. The assertion above
  // is needed because both searches would also agree on npos.
  EXPECT_EQ(text.find(line), text.rfind(line));
}

}  // namespace

namespace {

// Odd sizes in the fixed-point conversion: the last column and row take the
// chroma pair before them; a single row or column has no chroma at all.
TEST(ImageOperationsArmv7, OddSizesReuseTheLastChromaPair) {
  ARMv7ImageOperations armv7;
  auto clamp = [](int v, int hi) { return v < 0 ? 0 : v > hi ? hi : v; };
  // Expected RGB565 value from luma and from chroma already reduced by 128. The terms may be
  // negative or too large, so they are clamped before packing, or they would spill into the
  // neighbouring channel. With neutral chroma, luma 0 gives c = -148464 and clamps to 0; luma 255
  // gives c = 2282961, whose 34 and 69 clamp to 31 and 63.
  auto pixel = [&](int y, int u, int v) {
    const int c = 9535 * (y - 16) + 4096;
    return clamp((c + 13074 * v) >> 16, 31) << 11 | clamp((c - 3203 * u - 6660 * v) >> 15, 63) << 5 |
           clamp((c + 16531 * u) >> 16, 31);
  };
  for (Size s : {Size{7, 5}, Size{1, 1}, Size{9, 1}, Size{1, 4}, Size{2, 3}}) {
    SCOPED_TRACE(std::to_string(s.w) + "x" + std::to_string(s.h));
    const ImageFormat f = ImageFormat::I420(s.w, s.h);
    Bytes in(static_cast<size_t>(f.size) + 1);
    // The factor is odd, so the values repeat only after 256 bytes and neighbouring samples
    // differ: 11, 48, 85. A wrong chroma index therefore changes the expected pixel.
    for (size_t i = 0; i < in.size(); ++i) in[i] = static_cast<uint8_t>(i * 37 + 11);
    Bytes out(static_cast<size_t>(s.w * s.h * 2));
    const ImageDescriptor d(f, in.data());
    ASSERT_TRUE(armv7.Copy_I420_RGB565(d, ImageDescriptor(ImageFormat::RGB565(s.w, s.h), out.data())));
    const int cw = s.w / 2, ch = s.h / 2;
    for (int y = 0; y < s.h; ++y) {
      for (int x = 0; x < s.w; ++x) {
        // Zero stands for neutral chroma after the offset of 128. It is kept for 1 x 1, 9 x 1 and
        // 1 x 4, where one chroma dimension rounds down to 0 and there is no sample to read.
        int u = 0, v = 0;
        if (cw > 0 && ch > 0) {
          // For 7 x 5 the chroma is 3 x 2. Column 6 would ask for sample 3 and is held at 2; row 4
          // would ask for row 2 and is held at 1.
          const int cx = std::min(x / 2, cw - 1), cy = std::min(y / 2, ch - 1);
          u = d.plane1[cy * cw + cx] - 128;
          v = d.plane2[cy * cw + cx] - 128;
        }
        const size_t i = static_cast<size_t>(2 * (y * s.w + x));
        EXPECT_EQ(out[i] | out[i + 1] << 8, pixel(d.plane0[y * s.w + x], u, v)) << x << " " << y;
      }
    }
  }
}

}  // namespace
