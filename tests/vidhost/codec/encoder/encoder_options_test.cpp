// The encoder's keys: defaults, validation into settings and the per-picture
// control lists.
#include <gtest/gtest.h>

#include <string>

#include "codec/encoder/encoder_settings.h"
#include "codec/encoder/h264_encoder.h"
#include "encoder_harness.h"

namespace {

using TLXVC::H264Encoder;

// Reads the defaults straight after construction, with no parsing, validation or Init in between,
// so the Settings() value checked below is the one the constructor leaves. The null listener is
// enough because no picture is added.
TEST(EncoderOptions, Defaults) {
  H264Encoder e(nullptr, nullptr);
  TLXVC::IOptions* o = e.GetOptions();
  EXPECT_FLOAT_EQ(o->GetFloat(TLXVC::kEncFps), 30.0f);
  EXPECT_EQ(o->GetInt(TLXVC::kEncSpeed), 7);
  EXPECT_EQ(o->GetInt(TLXVC::kEncGopMaxLength), 700);
  EXPECT_EQ(o->GetInt(TLXVC::kEncMaxNaluSize), 268435455);
  EXPECT_EQ(o->GetInt(TLXVC::kEncMaxQp), 51);
  EXPECT_EQ(o->GetInt(TLXVC::kEncMinQp), 12);
  EXPECT_FLOAT_EQ(o->GetFloat(TLXVC::kEncFrameSizeCompress), -1.0f);
  EXPECT_EQ(o->GetInt(TLXVC::kEncRttMax), 20);
  EXPECT_FLOAT_EQ(o->GetFloat(TLXVC::kEncLardoTempInteg), 1.0f);
  EXPECT_EQ(o->GetInt(TLXVC::kEncLtrefUpdate), -1);
  EXPECT_EQ(o->GetInt(TLXVC::kEncRefCount), 1);
  EXPECT_EQ(e.Settings().maxMvRange, 511);
  EXPECT_EQ(TLXVC::kSpeedPresets[7][3], 0x31);  // SP copies P
  EXPECT_EQ(TLXVC::kSpeedPresets[15][4], 0x07);  // SI copies I
}

// One row of the validation table: the keys to parse, the code ValidateSettings must return, and a
// check of the resulting settings. The check is null in rows that must fail, so the loop tests it
// before calling.
struct ValidateCase {
  const char* keys;
  int32_t result;
  std::function<void(const TLXVC::EncoderSettings&)> check;
};

// The rows show three results: 0 when the keys are taken as they are or a missing value is
// derived, 1 when a value had to be adjusted, -9 when no usable picture size remains.
// Stabilisation margins come off the size first, so 16;0 on a width of 16 leaves 0 columns. For
// 48x32 there are 3 x 2 = 6 macroblocks, and 100 slices become 5.
TEST(EncoderOptions, ValidationDerivesAndClamps) {
  const std::vector<ValidateCase> cases = {
      {"WIDTH 176 HEIGHT 144 H264_PROFILE Main QP 30", 0, [](const TLXVC::EncoderSettings& s) { EXPECT_EQ(s.profileCode, 0); }},
      {"WIDTH 176 HEIGHT 144 H264_PROFILE main QP 30", 0, [](const TLXVC::EncoderSettings& s) { EXPECT_EQ(s.profileCode, 3); }},
      {"WIDTH 176 HEIGHT 144 H264_PROFILE high QP 30", 0, [](const TLXVC::EncoderSettings& s) { EXPECT_EQ(s.profileCode, 5); }},
      {"WIDTH 640 HEIGHT 480 ENC_STABILIZATION 16;12 QP 30", 0,
       [](const TLXVC::EncoderSettings& s) {
         // The margins are subtracted once per direction: 640 - 16 = 624 and 480 - 12 = 468.
         EXPECT_EQ(s.width, 624);
         EXPECT_EQ(s.height, 468);
         EXPECT_EQ(s.runPreAnalysis, 1);
       }},
      {"WIDTH 320 HEIGHT 240 QP 0 BITRATE 300 HRD_MAX_RATE 0 HRD_BUFFER_SIZE 0 FPS 15", 0,
       [](const TLXVC::EncoderSettings& s) {
         // Rates are given in thousands and kept in units. A maximum rate of 0 takes the bitrate,
         // and a buffer size of 0 becomes half a second of it: 300000 / 2 = 150000. Filling in
         // these values still returns 0.
         EXPECT_EQ(s.bitrate, 300000);
         EXPECT_EQ(s.maxRate, 300000);
         EXPECT_EQ(s.bufferSize, 150000);
       }},
      {"WIDTH 320 HEIGHT 240 BITRATE 500 HRD_MAX_RATE 500 HRD_BUFFER_SIZE 20 FPS 10", 1,
       [](const TLXVC::EncoderSettings& s) {
         // The buffer must hold at least one average picture: 500000 / 10 fps = 50000, so the
         // requested 20000 is raised and the result is 1.
         EXPECT_EQ(s.bufferSize, 50000);
         EXPECT_EQ(s.bitrate, 500000);
       }},
      {"WIDTH 320 HEIGHT 240 QP 30 MIN_QP 40 MAX_QP 30", 1,
       [](const TLXVC::EncoderSettings& s) {
         // When the limits cross, the minimum comes down to the maximum, and the maximum does not
         // go up.
         EXPECT_EQ(s.minQp, 30);
         EXPECT_EQ(s.runPreAnalysis, 0);
       }},
      {"WIDTH 320 HEIGHT 240 QP 30 REF_COUNT 257", 0, [](const TLXVC::EncoderSettings& s) { EXPECT_EQ(s.refCount, 1); }},
      {"WIDTH 1280 HEIGHT 720 QP 30 NUM_SLICES 100", 1, [](const TLXVC::EncoderSettings& s) { EXPECT_EQ(s.numSlices, 64); }},
      {"WIDTH 48 HEIGHT 32 QP 30 NUM_SLICES 100", 1, [](const TLXVC::EncoderSettings& s) { EXPECT_EQ(s.numSlices, 5); }},
      {"WIDTH 16 HEIGHT 16 QP 30", 1, [](const TLXVC::EncoderSettings& s) { EXPECT_EQ(s.numSlices, 1); }},
      {"WIDTH 320 HEIGHT 240 QP 99 SPEED 40 FPS 0.5 LOSS_PROB 2 MAX_NALU_SIZE 3", 1,
       [](const TLXVC::EncoderSettings& s) {
         // Each value lands on the nearest end of its range, and the single result 1 covers all
         // five adjustments.
         EXPECT_EQ(s.qp, 51);
         EXPECT_EQ(s.speed, 15);
         EXPECT_FLOAT_EQ(s.fps, 1.0f);
         EXPECT_FLOAT_EQ(s.lossProb, 0.99f);
         EXPECT_EQ(s.maxNaluSize, 16);
       }},
      {"WIDTH 0 HEIGHT 240 FPS 0", -9, nullptr},
      {"WIDTH 16 HEIGHT 16 ENC_STABILIZATION 16;0", -9, nullptr},
      {"WIDTH 16 HEIGHT 16 ENC_STABILIZATION -2147483647;0", -9, nullptr},
  };
  // Each row gets a new encoder, since options stay set between parses and would leak into the
  // next row.
  for (const ValidateCase& c : cases) {
    H264Encoder e(nullptr, nullptr);
    // Parsing accepts out-of-range numbers; the ranges are enforced only by the validation that
    // follows.
    ASSERT_EQ(e.GetOptions()->ParseString(c.keys, nullptr, 0), 0) << c.keys;
    EXPECT_EQ(e.ValidateSettings(), c.result) << c.keys;
    if (c.check) c.check(e.Settings());
    // Init must refuse with the same code as validation, so a caller that skips ValidateSettings
    // still gets the error.
    if (c.result < 0) {
      EXPECT_EQ(e.Init(), -9) << c.keys;
    }
  }
}

// The default count is 1, so a 3 after the second validation can only come from the earlier
// settings: a zero means "no change", not "default".
TEST(EncoderOptions, RefCountZeroKeepsTheValue) {
  H264Encoder e(nullptr, nullptr);
  e.GetOptions()->ParseString("WIDTH 64 HEIGHT 64 REF_COUNT 3", nullptr, 0);
  e.ValidateSettings();
  e.GetOptions()->ParseString("REF_COUNT 0", nullptr, 0);
  e.ValidateSettings();
  EXPECT_EQ(e.Settings().refCount, 3);
}

// The first picture is added without controls and takes display number 0, so the controls parsed
// after it belong to picture 1 alone.
TEST(EncoderOptions, ControlsApplyToOnePictureSortedAndAreEmptiedAfter) {
  H264Encoder e(nullptr, nullptr);
  TLXVC::IOptions* o = e.GetOptions();
  o->ParseString("WIDTH 64 HEIGHT 64 QP 30", nullptr, 0);
  ASSERT_EQ(e.Init(), 0);
  enctest::Picture pic(64, 64);
  TLXVC::InputPicture in = pic.Input();
  ASSERT_EQ(e.AddFrame(&in), 0);
  o->ParseString("REF_USE 3;9;5 LTREF_UPDATE 2 FORCE_IDR 1", nullptr, 0);
  ASSERT_EQ(e.AddFrame(&in), 0);
  // The snapshot stays with the picture's DPB entry (display number 1).
  TLXVC::FrameStore* f = e.Dpb().FindByDisplayNum(1);
  ASSERT_NE(f, nullptr);
  // The picture keeps its own copy of the controls, which is why they can be read here although
  // the options are already reset. The list 3;9;5 is stored in descending order as 9, 5, 3.
  const TLXVC::FrameControl& c = e.PictureInfo(f)->control;
  ASSERT_EQ(c.refUseCount, 3);
  EXPECT_EQ(c.refUse[0], 9);
  EXPECT_EQ(c.refUse[1], 5);
  EXPECT_EQ(c.refUse[2], 3);
  EXPECT_EQ(c.ltrefUpdate, 2);
  // AddFrame puts the one-shot keys back to their idle values, so a third picture would be coded
  // without them.
  EXPECT_EQ(o->GetArraySize(TLXVC::kEncRefUse), 0);
  EXPECT_EQ(o->GetInt(TLXVC::kEncLtrefUpdate), -1);
  EXPECT_EQ(o->GetBool(TLXVC::kEncForceIdr), 0);
}

}  // namespace
