// Output conversions: depth and range, rotation, upsampling, interleaving.
#include <gtest/gtest.h>

#include "jpx/JP2KImageData.h"
#include "jpx_test_support.h"

namespace {

// Builds an image of 32-bit samples centred on zero, the form Convert takes as input. v must hold
// w * h values, and the caller releases the result with FreeBuffer.
JP2KImageData Plane(int w, int h, std::vector<int32_t> v) {
  jpxtest::InstallHeap();
  JP2KImageData d{};
  d.Init(w, h, 4, 0, nullptr);
  std::memcpy(d.buffer, v.data(), v.size() * 4);
  return d;
}

// Widens the samples so that 8-bit and 16-bit results compare against the same vector type. Meant
// for converted data, as 4-byte samples are not handled.
std::vector<int32_t> Bytes(const JP2KImageData& d) {
  std::vector<int32_t> out;
  for (int i = 0; i < d.width * d.height; ++i)
    out.push_back(d.bytesPerSample == 2 ? static_cast<uint16_t*>(d.buffer)[i] : static_cast<uint8_t*>(d.buffer)[i]);
  return out;
}

}  // namespace

// The level shift adds 2048 and the result moves up 4 bits: 0 becomes 2048 * 16 = 32768, and 2047
// becomes 4095 * 16 = 65520, not 65535.
TEST(JpxImageData, TwelveBitsToSixteen) {
  JP2KImageData d = Plane(2, 1, {0, 2047});
  ASSERT_EQ(d.Convert(12, 16, 65535, 0, 0), 0);
  EXPECT_EQ(Bytes(d), (std::vector<int32_t>{32768, 65520}));
  d.FreeBuffer();
}

// Only the shift by 128 and clamping to a byte apply: -200 + 128 is below 0 and gives 0, and 0
// gives 128 despite the requested range of 16 to 235.
TEST(JpxImageData, EightBitSourceIgnoresTheRange) {
  JP2KImageData d = Plane(3, 1, {-200, 0, 100});
  ASSERT_EQ(d.Convert(8, 8, 235, 16, 0), 0);
  EXPECT_EQ(Bytes(d), (std::vector<int32_t>{0, 128, 228}));
  d.FreeBuffer();
}

TEST(JpxImageData, LowDepthScalesToTheRange) {
  JP2KImageData d = Plane(2, 1, {-2, 1});  // 2-bit samples 0 and 3 after the level shift
  ASSERT_EQ(d.Convert(2, 8, 255, 0, 0), 0);
  EXPECT_EQ(Bytes(d), (std::vector<int32_t>{0, 255}));
  d.FreeBuffer();
}

// The source rows are 0 1 and 2 3. A quarter turn clockwise makes them 2 0 and 3 1.
TEST(JpxImageData, Rotations) {
  const int32_t a = -128, b = -127, c = -126, e = -125;  // bytes 0, 1, 2, 3
  struct R {
    int orientation;
    std::vector<int32_t> expect;
  } cases[] = {{180, {3, 2, 1, 0}}, {90, {2, 0, 3, 1}}, {270, {1, 3, 0, 2}}};
  for (const R& r : cases) {
    JP2KImageData d = Plane(2, 2, {a, b, c, e});
    ASSERT_EQ(d.Convert(8, 8, 255, 0, r.orientation), 0);
    EXPECT_EQ(Bytes(d), r.expect) << r.orientation;
    d.FreeBuffer();
  }
  // Angles that are not quarter turns are refused.
  JP2KImageData d = Plane(1, 1, {0});
  EXPECT_EQ(d.Convert(8, 8, 255, 0, 45), 15);
  d.FreeBuffer();
}

TEST(JpxImageData, BilinearUpsampling) {
  jpxtest::InstallHeap();
  JP2KImageData d{};
  // Taken from the library's allocator because the buffer is handed to d, which is released
  // through FreeBuffer.
  uint8_t* src = static_cast<uint8_t*>(JP2KMemAlloc(4));
  src[0] = 0, src[1] = 100, src[2] = 100, src[3] = 200;
  d.Init(2, 2, 1, 0, src);
  ASSERT_EQ(d.Resample(4, 4, 2, 2), 0);
  std::vector<int32_t> v = Bytes(d);
  // Even columns copy a source sample and odd ones average their neighbours, (0 + 100) / 2 = 50.
  // The last column has no right neighbour and repeats 100.
  EXPECT_EQ(std::vector<int32_t>(v.begin(), v.begin() + 4), (std::vector<int32_t>{0, 50, 100, 100}));
  // Output row 2 falls exactly on source row 1.
  EXPECT_EQ(std::vector<int32_t>(v.begin() + 8, v.begin() + 12), (std::vector<int32_t>{100, 150, 200, 200}));
  d.FreeBuffer();
}

TEST(JpxImageData, Interleaving) {
  jpxtest::InstallHeap();
  uint8_t r[2] = {1, 2}, g[2] = {3, 4}, b[2] = {5, 6};
  uint8_t* planes[3] = {r, g, b};
  // err starts at -1 so that the 0 checked below must have been written by the call.
  int32_t depths[3] = {8, 8, 8}, err = -1;
  uint8_t* out = JP2KInterleavePlanes(planes, 3, &err, depths, 2, 1);
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(err, 0);
  EXPECT_EQ(std::vector<uint8_t>(out, out + 6), (std::vector<uint8_t>{1, 3, 5, 2, 4, 6}));
  // The caller owns the returned buffer.
  JP2KMemFree(out);
  // Depths 1 and 2, width 3: 9 bits per row, padded to two bytes.
  uint8_t p1[1] = {0xA0};  // 1 0 1
  uint8_t p2[1] = {0x6C};  // 01 10 11
  uint8_t* two[2] = {p1, p2};
  int32_t d2[2] = {1, 2};
  out = JP2KInterleavePlanes(two, 2, &err, d2, 3, 1);
  ASSERT_NE(out, nullptr);
  // 1 01 | 0 10 | 1 11 -> 101010111 -> 0xAB 0x80
  EXPECT_EQ(out[0], 0xAB);
  // The ninth bit, followed by seven zero bits of padding.
  EXPECT_EQ(out[1], 0x80);
  JP2KMemFree(out);
}

// Converts in place, leaving red, green and blue in the three inputs. With Cr 100 above its
// centre, red is 128 + 140 clamped to 255, green 128 - 71 = 57, and blue stays 128.
TEST(JpxImageData, YCbCrToRgb) {
  uint8_t y[1] = {128}, cb[1] = {128}, cr[1] = {228};
  EXPECT_EQ(JP2KYCbCrToRGB8(y, cb, cr, 1, 1), 0);
  EXPECT_EQ(y[0], 255);
  EXPECT_EQ(cb[0], 57);
  EXPECT_EQ(cr[0], 128);
  EXPECT_EQ(JP2KYCbCrToRGB8(nullptr, cb, cr, 1, 1), 15);
}
