// Motion statistics and the stabilizer's path smoothing.
#include <gtest/gtest.h>

#include "codec/common/motion_stats.h"
#include "codec/common/stabilizer.h"

namespace {

using namespace TLXVC;

// Motion is added in quarter samples and summed in full ones. The first Compute runs on an empty
// set, so it must yield zero medians and leave nothing behind in sumMedianX.
TEST(MotionStats, MedianAndMeanAbs) {
  MotionStats s{};
  s.Reset(true);
  s.Compute();
  EXPECT_EQ(s.medianX, 0);
  EXPECT_EQ(s.medianY, 0);
  for (int i = 0; i < 10; ++i) s.Add(20, -8);  // 5 and -2 full samples
  s.Compute();
  EXPECT_EQ(s.medianX, 5);
  EXPECT_EQ(s.medianY, -2);
  // Ten magnitudes of 5 sum to 50 and are divided by 11, one more than the number of vectors, so
  // integer division gives 4, not 5.
  EXPECT_EQ(s.meanAbsX, 50 / 11);
  EXPECT_EQ(s.sumMedianX, 5);
  // 4000 quarter samples are 1000 full ones; the X value must land at index 64 and the negative Y
  // value at index 0.
  s.Add(4000, -4000);  // limited to the histogram range
  EXPECT_EQ(s.histX[64], 1);
  EXPECT_EQ(s.histY[0], 1);
}

TEST(Stabilizer, FirstUpdateJumpsToThePath) {
  Stabilizer st;
  st.SetMargins(32, 32);
  // Starting from 9 shows that Update writes both offsets even when they are 0.
  int32_t ox = 9, oy = 9;
  st.Update(3.4f, -2.5f, 0, &ox, &oy);
  EXPECT_EQ(ox, 0);
  EXPECT_EQ(oy, 0);
}

TEST(Stabilizer, ConstantMotionStaysInsideHalfTheMargin) {
  Stabilizer st;
  st.SetMargins(32, 32);
  int32_t ox = 0, oy = 0, minX = 0;
  // The inputs sum to 240, far beyond the margin of 32, so the offset keeps within 16 only if the
  // smoothed path follows the motion.
  for (int i = 0; i < 120; ++i) {
    st.Update(2.0f, 0.0f, i * 33, &ox, &oy);
    EXPECT_GE(ox, -16);
    EXPECT_LE(ox, 16);
    minX = ox < minX ? ox : minX;
  }
  // Offsets stuck at 0 would pass the bounds above; this also fixes the sign, positive motion
  // giving a negative offset.
  EXPECT_LT(minX, 0);
  Stabilizer zero;
  zero.SetMargins(0, 0);
  for (int i = 0; i < 10; ++i) {
    zero.Update(5.0f, -5.0f, i * 33, &ox, &oy);
    EXPECT_EQ(ox, 0);
    EXPECT_EQ(oy, 0);
  }
}

}  // namespace

#include <sys/stat.h>

#include "decoder_harness.h"

namespace {

TEST(DecoderStabilization, CropsMoveInsideTheMargins) {
  const std::string path = std::string(HN_TESTDATA_DIR) + "/h264/BA_MW_D.264";
  struct stat st;
  if (stat(path.c_str(), &st) != 0) GTEST_SKIP() << "no test data";
  const auto data = codectest::ReadFile(path);
  struct Probe : TLXVC::DecoderListener {
    TLXVC::IDecoder* d = nullptr;
    int frames = 0;
    bool inside = true;
    int64_t t = 0;
    int32_t OnFrameReady() override {
      TLXVC::OutputPicture p;
      while (d->GetFrame(&p, t += 33) == 0) {
        ++frames;
        // The vertical crops carry 2 beyond the stabilizer's share, taken off here so that both
        // axes meet the same limits: opposite sides total 32 and each is 8 or more, for example 8
        // and 24.
        const int left = p.cropLeft, right = p.cropRight, top = p.cropTop - 2, bottom = p.cropBottom - 2;
        inside &= left >= 8 && right >= 8 && top >= 8 && bottom >= 8 && left + right == 32 && top + bottom == 32;
      }
      return 0;
    }
  } probe;
  TLXVC::IDecoder* d = TLXVC::CreateDecoder(&probe, 3, nullptr);
  // The listener is needed to create the decoder, so its pointer back can be set only afterwards,
  // before any bytes are consumed.
  probe.d = d;
  ASSERT_EQ(d->GetOptions()->ParseString("dec_stabilization 16;16", nullptr, 0), 0);
  d->ConsumeBytes(data.data(), static_cast<uint32_t>(data.size()), 1);
  d->Flush();
  TLXVC::ReleaseDecoder(d);
  EXPECT_EQ(probe.frames, 100);
  EXPECT_TRUE(probe.inside);
}

}  // namespace
