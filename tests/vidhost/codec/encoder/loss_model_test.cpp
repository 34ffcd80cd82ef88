// The loss-aware distortion model: map sampling through vectors, and the
// maps of a scripted run of pictures (a concealment source of black
// pictures, reconstructions of a flat grey) with the feedback, round-trip,
// loss-rate and granularity cases.
#include "codec/encoder/loss_model.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

using TLXVC::LossModel;

TEST(LossModel, SampleMapThroughVectors) {
  // Two macroblocks side by side: 8 x 4 blocks, value 16 x (column + 1)
  // in row 0 and 0 elsewhere.
  std::vector<int32_t> map(32, 0);
  for (int32_t x = 0; x < 8; ++x) map[x] = 16 * (x + 1);
  struct Case {
    int16_t vx, vy;
    int32_t bx, by, w, h, want;
  };
  const Case cases[] = {
      {3, -2, 2, 0, 4, 4, 48},           // under a sample both ways: the block itself
      {8, 0, 2, 0, 4, 4, 24 + 32},       // two samples right: half of it and half of its right neighbour
      {16, 0, 2, 0, 4, 4, 64},           // one block right
      {-8, 0, 0, 0, 4, 4, 8 + 8},        // left of the picture: the first column twice
      {0, 16, 2, 0, 4, 4, 0},            // one block down
      {0, -8, 2, 1, 4, 4, 24},           // half a block up from row 1
      {0, 0, 2, 0, 2, 4, 24},            // a region half a block wide
      {0, 0, 40, 9, 4, 4, 0},            // positions beyond the map are held to it
  };
  for (const Case& c : cases) {
    const int16_t v[2] = {c.vx, c.vy};
    EXPECT_EQ(LossModel::SampleMap(v, c.bx, c.by, map.data(), 2, 1, c.w, c.h), c.want)
        << c.vx << "," << c.vy << " at " << c.bx << "," << c.by;
  }
  const int16_t zero[2] = {0, 0};
  EXPECT_EQ(LossModel::SampleMap(zero, 0, 0, nullptr, 2, 1, 4, 4), 0);
}

// A 32x16 picture (two macroblocks); concealment copies from an all-black
// previous picture, reconstructions are flat grey 10, so every concealed
// 4x4 block costs 16 x 100 = 1600.
class LossRun : public ::testing::Test {
 protected:
  void SetUp() override {
    ctx_.width = 32;
    ctx_.height = 16;
    ctx_.stride = 32;
    ctx_.pps = nullptr;
    black_.assign(32 * 16, 0);
    grey_.assign(32 * 16, 10);
    memset(&control_, 0, sizeof(control_));
    settings_ = TLXVC::EncoderSettings{};
    settings_.lossProb = 0.5f;  // p = 512
    settings_.lardoTempInteg = 1.0f;
    settings_.rttMax = 20;
    settings_.refCount = 1;
    settings_.concealmentMode = 0;
  }
  void Start() { ASSERT_EQ(model_.Init(settings_, 2, 1), 0); }
  // Picture n: concealed from picture n - 1 (black planes), both
  // macroblocks inter from ref with zero vectors (ref -1: intra).
  void Code(int32_t n, int32_t ref) {
    stores_.emplace_back();
    TLXVC::FrameStore& cur = stores_.back();
    memset(&cur, 0, sizeof(cur));
    cur.displayNum = n;
    prev_ = TLXVC::FrameStore{};
    memset(&prev_, 0, sizeof(prev_));
    prev_.displayNum = n - 1;
    prev_.luma = prev_.cb = prev_.cr = black_.data();
    model_.StartFrame(&cur, n > 0 ? &prev_ : nullptr, control_, n == 0);
    memset(&control_, 0, sizeof(control_));
    static const int16_t kZero[16][2] = {};
    for (int32_t x = 0; x < 2; ++x) {
      TLXVC::LossMacroblock m{};
      m.mbX = x;
      m.mbY = 0;
      m.type = ref < 0 ? 1 : 26;
      m.mv = kZero;
      m.refNumber = ref;
      m.reconY = m.reconCb = m.reconCr = grey_.data() + 16 * x;
      m.stride = 32;
      model_.UpdateMacroblock(m);
    }
  }
  int32_t Value(int32_t n, int32_t block = 0) const {
    const TLXVC::LossFrameRecord* r = model_.Slot(n);
    return r ? r->distortionMap[static_cast<size_t>(block)] : -1;
  }
  int32_t Inter(int32_t ref) const {
    static const int16_t kZero[16][2] = {};
    return model_.InterLoss(0, 0, kZero, ref);
  }

  TLXVC::CodecContext ctx_;
  LossModel model_{&ctx_};
  TLXVC::EncoderSettings settings_;
  TLXVC::FrameControl control_;
  TLXVC::FrameStore prev_{};
  std::vector<TLXVC::FrameStore> stores_ = std::vector<TLXVC::FrameStore>();
  std::vector<uint8_t> black_, grey_;
};

TEST_F(LossRun, MapsCarryConcealmentAndPropagation) {
  stores_.reserve(8);
  Start();
  Code(0, -1);
  EXPECT_EQ(Value(0), 0);  // an IDR picture is not concealed
  Code(1, 0);
  // p x 1600 (its concealment) + (1 - p) x 0 (picture 0's map).
  EXPECT_EQ(Value(1), 800);
  EXPECT_EQ(model_.Slot(1)->concealmentMap[0], 1600);
  Code(2, 1);
  // Received, picture 1's 800 propagates; lost, concealment from a source
  // whose own map holds 800: p x (800 + 1600) + (1 - p) x 800.
  EXPECT_EQ(Value(2), (512 * 2400 + 512 * 800 + 512) >> 10);
  EXPECT_EQ(Inter(2), 16 * Value(2));
  // Intra candidates see the current picture's propagation-only map of
  // their left neighbour.
  EXPECT_EQ(model_.IntraLoss(1, 0, 2, false, false), 2 * 4 * 4 * ((512 * 800 + 512) >> 10));
  EXPECT_EQ(model_.IntraLoss(1, 0, 0, false, false), 0);  // vertical uses no left samples
  EXPECT_EQ(model_.IntraLoss(1, 0, 2, true, false), 0);   // constrained intra prediction
}

TEST_F(LossRun, Feedback) {
  stores_.reserve(16);
  struct Case {
    const char* name;
    std::vector<int32_t> rcvd, lost, noErr;
    int32_t picture1, picture2;  // block 0 of pictures 1 and 2 afterwards
  };
  const int32_t two = (512 * 2400 + 512 * 800 + 512) >> 10;
  const Case cases[] = {
      // Received without error: its map clears, and picture 2 is
      // recomputed without what it inherited from it.
      {"no error", {}, {}, {1}, 0, (512 * 1600 + 512) >> 10},
      // Lost: the map becomes the concealment error.
      {"lost", {}, {1}, {}, 1600, (512 * 1600 + 512 * 1600 + 512) >> 10},
      // Named lost and received: received wins, the loss share is removed.
      {"lost and received", {1}, {1}, {}, 0, (512 * 1600 + 512) >> 10},
      // Ids without a slot are ignored.
      {"unknown ids", {-1, 77}, {-5}, {1000}, 800, two},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Start();
    Code(0, -1);
    Code(1, 0);
    Code(2, 1);
    for (size_t k = 0; k < c.rcvd.size(); ++k) control_.fdbkRcvd[k] = c.rcvd[k];
    for (size_t k = 0; k < c.lost.size(); ++k) control_.fdbkLost[k] = c.lost[k];
    for (size_t k = 0; k < c.noErr.size(); ++k) control_.fdbkNoErr[k] = c.noErr[k];
    control_.fdbkRcvdCount = static_cast<int32_t>(c.rcvd.size());
    control_.fdbkLostCount = static_cast<int32_t>(c.lost.size());
    control_.fdbkNoErrCount = static_cast<int32_t>(c.noErr.size());
    TLXVC::FrameStore cur{};
    memset(&cur, 0, sizeof(cur));
    cur.displayNum = 3;
    model_.StartFrame(&cur, nullptr, control_, false);
    EXPECT_EQ(Value(1), c.picture1);
    EXPECT_EQ(Value(2), c.picture2);
    if (!c.noErr.empty() && c.noErr[0] == 1) {
      EXPECT_EQ(Inter(1), 0);
    }
  }
}

TEST_F(LossRun, PropagationAboveWeightOneSaturates) {
  // A temporal weight of 8.0 multiplies the inherited map each picture:
  // after a dozen pictures it saturates instead of overflowing, and the
  // queries summing the most map values stay positive.
  stores_.reserve(48);
  settings_.lossProb = 0.01f;
  settings_.lardoTempInteg = 8.0f;
  Start();
  Code(0, -1);
  for (int32_t n = 1; n < 40; ++n) Code(n, n - 1);
  EXPECT_EQ(Value(39), LossModel::kMaxDistortion);
  EXPECT_EQ(model_.Slot(39)->concealmentMap[0], 1600);
  EXPECT_EQ(Inter(39), 16 * LossModel::kMaxDistortion);
  EXPECT_GT(model_.IntraLoss(1, 0, 3, false, false), 0);
  // Feedback recomputes the pictures since with the same saturation.
  control_.fdbkRcvd[0] = 30;
  control_.fdbkRcvdCount = 1;
  TLXVC::FrameStore cur{};
  memset(&cur, 0, sizeof(cur));
  cur.displayNum = 40;
  model_.StartFrame(&cur, nullptr, control_, false);
  EXPECT_EQ(Value(39), LossModel::kMaxDistortion);
  // Any weight converts: far beyond the range it saturates the same way.
  settings_.lardoTempInteg = 3e9f;
  Start();
  Code(0, -1);
  for (int32_t n = 1; n < 5; ++n) Code(n, n - 1);
  EXPECT_EQ(Value(4), LossModel::kMaxDistortion);
}

TEST_F(LossRun, SettingsThatSilenceOrShapeTheModel) {
  stores_.reserve(16);
  // RTT_MAX 0: every inter block query gives 0 (picture 2 carries only its
  // own concealment, 800, not picture 1's), while region queries still
  // read the maps.
  settings_.rttMax = 0;
  Start();
  Code(0, -1);
  Code(1, 0);
  Code(2, 1);
  EXPECT_EQ(Value(2), 800);
  EXPECT_EQ(Inter(1), 0);
  const int16_t zero[2] = {0, 0};
  EXPECT_EQ(model_.RegionLoss(zero, 0, 0, 4, 4, 1), 800);
  // No loss: nothing is ever expected.
  settings_.rttMax = 20;
  settings_.lossProb = 0.0f;
  Start();
  Code(0, -1);
  Code(1, 0);
  Code(2, 1);
  EXPECT_EQ(Value(1), 0);
  EXPECT_EQ(Value(2), 0);
  // The concealment block size: 4, 8 and 16 as given, anything else 16.
  for (const auto& g : {std::pair<int32_t, int32_t>{0, 16}, {4, 4}, {8, 8}, {16, 16}, {12, 16}, {-4, 16}}) {
    settings_.concealmentGranularity = g.first;
    Start();
    EXPECT_EQ(model_.Granularity(), g.second) << g.first;
  }
}

}  // namespace
