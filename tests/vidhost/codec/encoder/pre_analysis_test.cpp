// Frame pre-analysis through the encoder: the checkerboard of analysed
// blocks, the frame estimate and histograms of a static pair, and the fade
// detector's weights on a brightness step.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "codec/encoder/border_extend.h"
#include "codec/encoder/h264_encoder.h"
#include "encoder_harness.h"

namespace {

TEST(PreAnalysis, StaticPairGivesZeroMotion) {
  TLXVC::H264Encoder e(nullptr, nullptr);
  e.GetOptions()->ParseString("WIDTH 96 HEIGHT 64 BITRATE 200", nullptr, 0);  // rate control: analysis on
  ASSERT_EQ(e.Init(), 0);
  ASSERT_EQ(e.Settings().runPreAnalysis, 1);
  enctest::Picture black(96, 64);
  std::fill(black.data.begin(), black.data.end(), 0);
  for (int i = 0; i < 2; ++i) {
    TLXVC::InputPicture in = black.Input(i * 33);
    ASSERT_EQ(e.AddFrame(&in), 0);
  }
  // Four blocks, (32, 16), (64, 16), (16, 32), (48, 32), each with SAD 0
  // and two one-bit vector codes at lambda 115: (230 + 8) >> 4 = 14.
  EXPECT_EQ(e.AnalysisMad(), 14);
}

TEST(PreAnalysis, TinyPicturesAnalyseNothing) {
  TLXVC::H264Encoder e(nullptr, nullptr);
  e.GetOptions()->ParseString("WIDTH 32 HEIGHT 200 BITRATE 200 H264_PROFILE main", nullptr, 0);
  ASSERT_EQ(e.Init(), 0);
  enctest::Picture pic(32, 200);
  for (int i = 0; i < 3; ++i) {
    TLXVC::InputPicture in = pic.Input(i * 33);
    ASSERT_EQ(e.AddFrame(&in), 0);
  }
  EXPECT_EQ(e.AnalysisMad(), 0);
}

// A textured picture, then the same picture 20 brighter: with weighted
// prediction (main profile) the picture gets luma weight 64 and offset 20.
TEST(PreAnalysis, BrightnessStepGivesExplicitWeights) {
  const int w = 320, h = 240;
  enctest::Capture cap;
  TLXVC::H264Encoder e(&cap, nullptr);
  cap.encoder = &e;
  e.GetOptions()->ParseString("WIDTH 320 HEIGHT 240 QP 30 H264_PROFILE main", nullptr, 0);
  ASSERT_EQ(e.Init(), 0);
  enctest::Picture pic(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      pic.data[y * w + x] = static_cast<uint8_t>(110 + 40 * std::sin(x * 0.21) * std::cos(y * 0.17) + 20 * std::sin((x + 2 * y) * 0.05));
  TLXVC::InputPicture in = pic.Input(0);
  ASSERT_EQ(e.AddFrame(&in), 0);
  // Stand in for the reconstruction the macroblock layer will make: the
  // reference holds the picture itself.
  TLXVC::FrameStore* ref = e.Dpb().FindByDisplayNum(0);
  ASSERT_NE(ref, nullptr);
  const int stride = ref->luma ? static_cast<int>((w + 95) & ~63) : 0;
  for (int y = 0; y < h; ++y) memcpy(ref->luma + y * stride, pic.data.data() + y * w, w);
  for (int y = 0; y < h / 2; ++y) {
    memcpy(ref->cb + y * stride, in.u + y * (w / 2), w / 2);
    memcpy(ref->cr + y * stride, in.v + y * (w / 2), w / 2);
  }
  TLXVC::PadPlane(ref->luma, w, h, 16, 16, stride);
  enctest::Picture bright = pic;
  for (int i = 0; i < w * h; ++i) bright.data[i] = static_cast<uint8_t>(bright.data[i] + 20);
  TLXVC::InputPicture in2 = bright.Input(66);
  ASSERT_EQ(e.AddFrame(&in2), 0);
  std::vector<TLXVC::SliceRecord> slices;
  enctest::ForEachSlice(cap.nals, [&](const TLXVC::SliceRecord& s, const TLXVC::StreamParser&) { slices.push_back(s); });
  ASSERT_EQ(slices.size(), 2u);
  const TLXVC::SliceRecord& p = slices[1];
  ASSERT_EQ(p.lumaWeightFlag[0], 1);
  EXPECT_NEAR(p.lumaWeight[0], 64, 2);
  EXPECT_NEAR(p.lumaOffset[0], 20, 2);
  EXPECT_EQ(p.chromaWeightFlag[0], 0);  // chroma did not change
}

}  // namespace
