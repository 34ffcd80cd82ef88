// Damage tracking: error propagation, boundary matching and the
// concealment vector check.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <vector>

#include "codec/common/motion_field.h"
#include "codec/decoder/error_tracking.h"

namespace {

using namespace TLXVC;

TEST(ErrorTracking, PropagationWeightsTheOverlappedBlocks) {
  // 4 x 3 blocks; block b holds 1000 * (b + 1).
  const int32_t w4 = 4, h4 = 3;
  std::vector<int32_t> map(w4 * h4);
  for (int32_t b = 0; b < w4 * h4; ++b) map[b] = 1000 * (b + 1);
  struct Case {
    int16_t vx, vy;
    int32_t x4, y4, want;
  } cases[] = {
      {0, 0, 1, 1, 6000},                                  // no motion
      {16, 0, 1, 1, 7000},                                 // one block right: exactly that block
      {1, -2, 1, 1, 6000},                                 // under half a sample rounds to 0
      {8, 8, 1, 1, (6000 * 4 + 8) / 16 + (7000 * 4 + 8) / 16 + (10000 * 4 + 8) / 16 + (11000 * 4 + 8) / 16},
      {-8, 0, 0, 0, (1000 * 12 + 8) / 16},                 // (-8 + 2) / 4 = -1: a quarter outside
      {16, 16, 3, 2, 0},                                   // wholly outside
      {-6, 0, 1, 0, (1000 * 4 + 8) / 16 + (2000 * 12 + 8) / 16},  // (-6 + 2) / 4 = -1 sample
  };
  for (const Case& c : cases) {
    const int16_t v[2] = {c.vx, c.vy};
    EXPECT_EQ(PropagateBlockError(map.data(), w4, h4, v, c.x4, c.y4), c.want) << c.vx << "," << c.vy;
  }
  const int16_t zero[2] = {0, 0};
  EXPECT_EQ(PropagateBlockError(nullptr, w4, h4, zero, 0, 0), 0);
}

TEST(ErrorTracking, IntraPropagationFollowsTheModesDirections) {
  const int32_t w4 = 2;
  // [0 500]
  // [300 ?]
  std::vector<int32_t> map = {0, 500, 300, 0};
  EXPECT_EQ(IntraBlockError(map.data(), w4, 1, 1, 0), 500);  // vertical: above
  EXPECT_EQ(IntraBlockError(map.data(), w4, 1, 1, 1), 300);  // horizontal: left
  EXPECT_EQ(IntraBlockError(map.data(), w4, 1, 1, 2), 500);  // both
  EXPECT_EQ(IntraBlockError(map.data(), w4, 0, 0, 2), 0);    // picture corner
  EXPECT_EQ(IntraBlockErrorNxN(map.data(), w4, 1, 1, 8), 300);
  EXPECT_EQ(IntraBlockErrorNxN(map.data(), w4, 1, 1, 3), 500);
  EXPECT_EQ(IntraBlockErrorNxN(map.data(), w4, 1, 1, 5), 500);
}

TEST(ErrorTracking, BoundarySseComparesTheSamplesAroundTheBlock) {
  const int32_t w = 16, h = 16, pitch = 16;
  std::vector<uint8_t> cur(pitch * h, 100), ref(pitch * h, 100);
  uint64_t sum = 0;
  BoundarySse(&sum, cur.data(), ref.data(), 4, 4, 4, 4, 4, 4, pitch, w, h, true, true, true, true);
  EXPECT_EQ(sum, 0u);
  // The column left of the block differs by 3 in the current picture.
  for (int32_t y = 4; y < 8; ++y) cur[y * pitch + 3] = 103;
  BoundarySse(&sum, cur.data(), ref.data(), 4, 4, 4, 4, 4, 4, pitch, w, h, true, false, false, false);
  EXPECT_EQ(sum, 4u * 9u);
  sum = 0;
  BoundarySse(&sum, cur.data(), ref.data(), 4, 4, 4, 4, 4, 4, pitch, w, h, false, true, true, true);
  EXPECT_EQ(sum, 0u);
  // Reference position at the picture corner: samples clamped into it.
  ref[0] = 110;
  sum = 0;
  BoundarySse(&sum, cur.data(), ref.data(), 4, 4, 0, 0, 4, 4, pitch, w, h, false, true, false, false);
  EXPECT_EQ(sum, 100u);  // the row above (0, -1) clamps to (0, 0)
}

TEST(ErrorTracking, MismatchThresholdFollowsTheWidth) {
  EXPECT_EQ(ConcealMismatchThreshold(320), 4);
  EXPECT_EQ(ConcealMismatchThreshold(640), 8);
  EXPECT_EQ(ConcealMismatchThreshold(1280), 16);
}

// A lost 3 x 2 macroblock picture with its maps; display number 10.
struct LostPicture {
  std::vector<uint8_t> types = std::vector<uint8_t>(6, 26);
  std::vector<int16_t> mvs = std::vector<int16_t>(2 * 96, 0);
  std::vector<int32_t> refs = std::vector<int32_t>(96, 8);
  FrameStore f;
  LostPicture() {
    memset(&f, 0, sizeof(f));
    f.displayNum = 10;
    f.lostPicture = 1;
    f.mbInfo[kMapTypes] = types.data();
    f.mbInfo[kMapVectors] = reinterpret_cast<uint8_t*>(mvs.data());
    f.mbInfo[kMapRefIds] = reinterpret_cast<uint8_t*>(refs.data());
  }
};

TEST(ErrorTracking, RepetitionCheckScalesThroughTheSource) {
  // Picture 10 repeats picture 9 (A = 1); the current picture is 11 (D = 1).
  // Picture 9 moved by (8, -4) per picture from its reference 8.
  LostPicture lost;
  lost.f.concealedFrom = 9;
  for (size_t b = 0; b < 96; ++b) {
    lost.mvs[2 * b] = 8;
    lost.mvs[2 * b + 1] = -4;
  }
  const ConcealCheckParams p{3, 16, 48, 32, 11};
  int32_t dx, dy;
  {
    // The current vector agrees (difference 2, 2): corrected by the mean.
    int16_t mv[2] = {6, -2};
    CheckConcealedVector(mv, &lost.f, 0, 0, 0, 0, 16, 16, p, &dx, &dy);
    EXPECT_EQ(dx, 2);
    EXPECT_EQ(dy, 2);
    EXPECT_EQ(mv[0], 6 + (8 + 6) / 2);
    EXPECT_EQ(mv[1], -2 + (-4 - 2) / 2);
  }
  {
    // Far apart (difference 92): left as it is.
    int16_t mv[2] = {100, 0};
    CheckConcealedVector(mv, &lost.f, 0, 0, 0, 0, 16, 16, p, &dx, &dy);
    EXPECT_EQ(dx, 92);
    EXPECT_EQ(mv[0], 100);
  }
  {
    // The source is intra where the scaled vector points: the vector is
    // scaled to the source ((A + D) / D = 2) and the block is doubtful.
    lost.types[1] = 0;  // macroblock (1, 0)
    int16_t mv[2] = {32, 0};  // centre (8 + 16, 8) of macroblock 0, probed at x 8 + 16 = 24
    CheckConcealedVector(mv, &lost.f, 0, 0, 0, 0, 16, 16, p, &dx, &dy);
    EXPECT_EQ(dx, INT32_MAX);
    EXPECT_EQ(dy, INT32_MAX);
    EXPECT_EQ(mv[0], 64);
    EXPECT_EQ(mv[1], 0);
  }
  {
    // Equal display numbers (D = 0): the vector stays unscaled.
    const ConcealCheckParams same{3, 16, 48, 32, 10};
    int16_t mv[2] = {4, 4};
    lost.types[1] = 26;
    CheckConcealedVector(mv, &lost.f, 0, 0, 0, 0, 16, 16, same, &dx, &dy);
    EXPECT_EQ(dx, 4);  // src 8 (A / dSrc = 1) against cur 4
  }
}

TEST(ErrorTracking, MotionCheckPullsTowardsTheExtrapolatedField) {
  LostPicture lost;
  // Macroblock (2, 1) moved by (40, 0) in the extrapolated field.
  for (int32_t y = 4; y < 8; ++y)
    for (int32_t x = 8; x < 12; ++x) lost.mvs[2 * (y * 12 + x)] = 40;
  // Current picture 12: u = 12 - 10 + 1 = 3.
  const ConcealCheckParams p{2, 16, 48, 32, 12};
  int32_t dx = -1, dy = -1;
  int16_t mv[2] = {4, 0};
  CheckConcealedVector(mv, &lost.f, 2, 1, 0, 0, 16, 16, p, &dx, &dy);
  EXPECT_EQ(dx, 0);
  EXPECT_EQ(dy, 0);
  EXPECT_EQ(mv[0], 4 + (4 - 40) / 3);
  EXPECT_EQ(mv[1], 0);
}

}  // namespace
