// The NEON plane kernels of the kernel table (shared with the image
// operations) against the plain ones, for the modes they handle and widths
// 16 to 656, multiples of 8 and 16 or not; the whole destination buffer is
// compared, so a write outside the output plane shows.
#include <gtest/gtest.h>

#include "kernel_harness.h"

namespace {

using namespace TLXVC;
using namespace kernel_test;

// Runs the same seeded input through the NEON and the plain entry of the kernel table and requires
// identical destination buffers. Each case sizes its output from the mode, adds spare columns and
// rows, and presets both buffers to one value, so stray writes differ from the untouched copy. The
// widths cover each value from 16 to 48 and then selected larger ones. Modes without a NEON path
// are checked separately for writing nothing.
std::vector<int32_t> Widths() {
  std::vector<int32_t> w;
  for (int32_t i = 16; i <= 48; ++i) w.push_back(i);
  for (int32_t i : {63, 64, 100, 127, 128, 200, 333, 640, 656}) w.push_back(i);
  return w;
}

// Output size of a mode for a w x h source (the plain kernel's geometry).
void OutputSize(int32_t mode, int32_t w, int32_t h, int32_t* ow, int32_t* oh) {
  // Modes 1 and 3 swap the sides. Rounding differs between modes: a width of 17 gives (17 + 1) / 2
  // * 5 = 45 in mode 10, but 17 / 5 * 2 = 6 in mode 16. Too small a size here would make the
  // buffers below too short for the kernels.
  switch (mode) {
    case 1:
    case 3: *ow = h, *oh = w; break;
    case 9: *ow = 5 * w, *oh = 5 * h; break;
    case 10: *ow = (w + 1) / 2 * 5, *oh = (h + 1) / 2 * 5; break;
    case 13: *ow = w / 2, *oh = h / 2; break;
    case 14: *ow = w / 4, *oh = h / 4; break;
    case 15: *ow = w / 5, *oh = h / 5; break;
    case 16: *ow = w / 5 * 2, *oh = h / 5 * 2; break;
    default: *ow = w, *oh = h; break;
  }
}

TEST(ConvertKernels, PlaneTransformEqualsPlainForEveryHandledMode) {
  uint32_t seed = 5;
  for (int32_t w : Widths())
    for (int32_t h : {10, 11})
      for (int32_t mode : {0, 1, 2, 3, 4, 6, 9, 10, 13, 14, 15, 16}) {
        const int32_t ss = w + 8;
        // The extra row and the extra byte leave room for the offset of s, which starts one row
        // and one column into the buffer.
        std::vector<uint8_t> src(static_cast<size_t>(ss) * (h + 1) + 1);
        Fill(src.data(), src.size(), w % 3 == 0 ? kExtremes : kRandom, ++seed);
        const uint8_t* s = src.data() + ss + 1;  // the detail image reads a row above and a column left
        int32_t ow, oh;
        OutputSize(mode, w, h, &ow, &oh);
        const int32_t ds = ow + 3;
        // Of the two additional rows one lies before the output and one after it, since the
        // kernels write from the second row on.
        std::vector<uint8_t> a(static_cast<size_t>(ds) * (oh + 2), 0x77), b = a;
        Neon().planeTransform(s, a.data() + ds, w, h, ss, ds, mode);
        Plain().planeTransform(s, b.data() + ds, w, h, ss, ds, mode);
        ASSERT_TRUE(a == b) << "width " << w << " height " << h << " mode " << mode;
      }
}

TEST(ConvertKernels, UnhandledModesLeaveTheDestination) {
  std::vector<uint8_t> src(64 * 16, 9), dst(64 * 16, 0x77);
  // Together with the handled list above, these values cover each mode from -1 to 17.
  for (int32_t mode : {5, 7, 8, 11, 12, 17, -1}) {
    Neon().planeTransform(src.data(), dst.data(), 48, 12, 64, 64, mode);
    EXPECT_TRUE(std::all_of(dst.begin(), dst.end(), [](uint8_t v) { return v == 0x77; })) << mode;
  }
}

TEST(ConvertKernels, ChromaSplitEqualsPlain) {
  uint32_t seed = 50;
  for (int32_t w : Widths())
    for (int32_t mode : {0, 1, 2, 3, 4}) {
      // The width counts chroma pairs, so a source row holds 2 * w bytes plus 6 of padding.
      const int32_t h = 9, ss = 2 * w + 6;
      std::vector<uint8_t> src(static_cast<size_t>(ss) * h);
      Fill(src.data(), src.size(), kRandom, ++seed);
      const int32_t ow = mode == 1 || mode == 3 ? h : w, oh = mode == 1 || mode == 3 ? w : h, ds = ow + 5;
      std::vector<uint8_t> a(static_cast<size_t>(ds) * (oh + 1) * 2, 0x66), b = a;
      // Both planes share one buffer, the second starting oh + 1 rows in; the spare row between
      // them shows a write that runs past the first plane.
      const ChromaPlanes pa{a.data(), a.data() + ds * (oh + 1)}, pb{b.data(), b.data() + ds * (oh + 1)};
      Neon().chromaPlaneTransform(src.data(), &pa, w, h, ss, ds, mode);
      Plain().chromaPlaneTransform(src.data(), &pb, w, h, ss, ds, mode);
      ASSERT_TRUE(a == b) << "pairs " << w << " mode " << mode;
    }
}

TEST(ConvertKernels, Rgb565EqualsPlainForEveryColumnAndRow) {
  uint32_t seed = 70;
  for (int32_t w : Widths())
    for (int32_t h : {1, 6, 7}) {
      // Chroma is halved with rounding up: a 17 x 7 picture has 9 x 4 chroma samples, and the
      // stride adds 2 to the 9.
      const int32_t ys = w + 3, cs = (w + 1) / 2 + 2, os = 2 * w + 4;
      std::vector<uint8_t> y(static_cast<size_t>(ys) * h), u(static_cast<size_t>(cs) * ((h + 1) / 2)), v = u;
      Fill(y.data(), y.size(), w % 2 ? kExtremes : kRandom, ++seed);
      Fill(u.data(), u.size(), kRandom, ++seed);
      // Extreme luma goes with odd widths and extreme V with widths such as 17 and 21, so in those
      // both reach 0 and 255 together.
      Fill(v.data(), v.size(), w % 4 == 1 ? kExtremes : kRandom, ++seed);
      std::vector<uint8_t> a(static_cast<size_t>(os) * (h + 1), 0x55), b = a;
      Neon().i420ToRgb565(y.data(), u.data(), v.data(), a.data(), w, h, ys, cs, os);
      Plain().i420ToRgb565(y.data(), u.data(), v.data(), b.data(), w, h, ys, cs, os);
      ASSERT_TRUE(a == b) << "width " << w << " height " << h;
    }
  // Grey is 0x8410; white and black are the extremes.
  const uint8_t grey = 128, white = 255, black = 0;
  uint8_t out[2];
  Neon().i420ToRgb565(&grey, &grey, &grey, out, 1, 1, 1, 1, 2);
  // The pixel is stored low byte first. 0x8410 splits into 16, 32 and 16 in its 5, 6 and 5 bits,
  // which is 128 / 8, 128 / 4 and 128 / 8.
  EXPECT_EQ(out[0] | out[1] << 8, 0x8410);
  Neon().i420ToRgb565(&white, &grey, &grey, out, 1, 1, 1, 1, 2);
  EXPECT_EQ(out[0] | out[1] << 8, 0xFFFF);
  Neon().i420ToRgb565(&black, &grey, &grey, out, 1, 1, 1, 1, 2);
  EXPECT_EQ(out[0] | out[1] << 8, 0x0000);
}

}  // namespace
