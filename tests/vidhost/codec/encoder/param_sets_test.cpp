// The encoder's parameter sets: exact bytes, profile and level choice, and
// ffmpeg's reading of the headers over sizes, profiles, levels and
// reference counts.
#include <gtest/gtest.h>

#include "codec/encoder/h264_encoder.h"
#include "codec/encoder/param_builder.h"
#include "encoder_harness.h"

namespace {

using enctest::Bytes;

// Runs one whole encoder session and returns the captured NAL units in output order. The keys must
// be parsed before Init, and FlushFrames comes before Uninit and release. w and h size only the
// input picture, so they must match the WIDTH and HEIGHT inside keys.
std::vector<Bytes> EncodeFlat(const std::string& keys, int w, int h, int frames) {
  enctest::Capture cap;
  TLXVC::IEncoder* e = TLXVC::CreateEncoder(&cap, 2, nullptr);
  cap.encoder = e;
  EXPECT_EQ(e->GetOptions()->ParseString(keys.c_str(), nullptr, 0), 0);
  EXPECT_EQ(e->Init(), 0);
  enctest::Picture pic(w, h);
  for (int i = 0; i < frames; ++i) {
    TLXVC::InputPicture in = pic.Input(i * 66);
    EXPECT_EQ(e->AddFrame(&in), 0);
  }
  e->FlushFrames();
  e->Uninit();
  TLXVC::ReleaseEncoder(e);
  return cap.nals;
}

TEST(EncoderParamSets, BaselineQcifBytes) {
  const auto nals = EncodeFlat("WIDTH 176 HEIGHT 144 QP 30 H264_LEVEL_IDC 11 REF_COUNT 1", 176, 144, 1);
  // The checks below index up to nals[2], so a shorter stream has to stop the test here.
  ASSERT_GE(nals.size(), 3u);
  EXPECT_EQ(nals[0], (Bytes{0, 0, 0, 1, 0x67, 0x42, 0xC0, 0x0B, 0xF4, 0x16, 0x27, 0x40, 0x3C, 0x48, 0x9A, 0x80}));
  EXPECT_EQ(nals[1], (Bytes{0, 0, 0, 1, 0x68, 0xCE, 0x3C, 0x80}));
  // Captured units keep their four-byte start code, which makes index 4 the NAL header byte.
  EXPECT_EQ(nals[2][4], 0x65);
  // The level chosen by itself is the same (1 and 1b are too small).
  EXPECT_EQ(EncodeFlat("WIDTH 176 HEIGHT 144 QP 30", 176, 144, 1)[0], nals[0]);
}

TEST(EncoderParamSets, LevelChoice) {
  struct Case {
    const char* keys;
    int levelIdc;
    // In baseline, level_idc 11 with constraint_set3 set means level 1b, so false in the last case
    // pins plain level 1.1.
    bool cs3;
  };
  // With no level key the choice follows the load: 320x240 gives 13, and adding BITRATE 1500
  // raises it to 20. Requests of 9 and 60 both end at 51.
  const std::vector<Case> cases = {
      {"WIDTH 320 HEIGHT 240 QP 30", 13, false},
      {"WIDTH 320 HEIGHT 240 BITRATE 1500", 20, false},
      {"WIDTH 1280 HEIGHT 720 QP 30", 31, false},
      {"WIDTH 176 HEIGHT 144 QP 30 H264_LEVEL_IDC 9", 51, false},
      {"WIDTH 176 HEIGHT 144 QP 30 H264_LEVEL_IDC 60", 51, false},
      {"WIDTH 176 HEIGHT 144 QP 30 H264_LEVEL_IDC 11", 11, false},
  };
  for (const Case& c : cases) {
    TLXVC::H264Encoder e(nullptr, nullptr);
    e.GetOptions()->ParseString(c.keys, nullptr, 0);
    ASSERT_GE(e.ValidateSettings(), 0);
    const TLXVC::ProfileLevel pl = TLXVC::ChooseProfileAndLevel(e.Settings());
    TLXVC::SeqParamSet sps;
    TLXVC::BuildEncoderSps(&sps, e.Settings(), pl.profileRow, pl.levelRow);
    EXPECT_EQ(sps.level_idc, c.levelIdc) << c.keys;
    EXPECT_EQ(sps.constraintSet(3), c.cs3) << c.keys;
  }
}

TEST(EncoderParamSets, SequenceFieldsFollowTheSettings) {
  TLXVC::H264Encoder e(nullptr, nullptr);
  e.GetOptions()->ParseString("WIDTH 100 HEIGHT 240 QP 30 REF_COUNT 9", nullptr, 0);
  ASSERT_GE(e.ValidateSettings(), 0);
  TLXVC::SeqParamSet sps;
  // Profile and level rows are passed in directly, so this test does not depend on
  // ChooseProfileAndLevel.
  TLXVC::BuildEncoderSps(&sps, e.Settings(), 0, 5);
  // Width 100 rounds up to 7 macroblocks, or 112 samples; the 12 extra are cropped in units of
  // two, giving 6. Height 240 is exactly 15 macroblocks, so the bottom offset is 0 while the
  // cropping flag stays set for the right edge.
  EXPECT_EQ(sps.pic_width_in_mbs_minus1, 6u);
  EXPECT_EQ(sps.frame_crop_right_offset, 6u);
  EXPECT_EQ(sps.frame_crop_bottom_offset, 0u);
  EXPECT_TRUE(sps.frame_cropping_flag);
  EXPECT_EQ(sps.log2_max_frame_num_minus4, 1u);
  EXPECT_EQ(sps.max_num_ref_frames, 9u);
  // 4 * 25 + 3 = 103 fits in 7 bits, and 4 * 60 + 3 = 243 needs 8.
  EXPECT_EQ(sps.vui.log2_max_mv_length_horizontal, 7u);  // bits(4 * 25 + 3)
  EXPECT_EQ(sps.vui.log2_max_mv_length_vertical, 8u);    // bits(4 * 60 + 3)
}

// ffmpeg reads what the encoder wrote: profile, constraint flags, level,
// cropping, entropy mode and reference count over a grid of settings.
TEST(EncoderParamSets, FfmpegReadsTheHeaders) {
  if (!codectest::HaveTool("ffmpeg")) GTEST_SKIP() << "ffmpeg not available";
  struct Case {
    int w, h;
    const char* profile;
    int level, refs;
    int profileIdc, cs0, cs1, entropy;
  };
  const std::vector<Case> cases = {
      {96, 64, "baseline", 0, 1, 66, 1, 1, 0},   {97, 65, "main", 0, 2, 77, 0, 1, 1},
      {176, 144, "high", 21, 4, 100, 0, 0, 1},   {321, 239, "baseline", 30, 3, 66, 1, 1, 0},
      {640, 480, "main", 0, 1, 77, 0, 1, 1},     {1280, 720, "high", 0, 15, 100, 0, 0, 1},
      {1280, 720, "baseline", 0, 1, 66, 1, 1, 0}, {200, 120, "", 40, 8, 66, 1, 1, 0},
  };
  for (const Case& c : cases) {
    const std::string keys = "WIDTH " + std::to_string(c.w) + " HEIGHT " + std::to_string(c.h) +
                             " QP 30 REF_COUNT " + std::to_string(c.refs) + " H264_LEVEL_IDC " +
                             std::to_string(c.level) + (c.profile[0] ? std::string(" H264_PROFILE ") + c.profile : "");
    const auto nals = EncodeFlat(keys, c.w, c.h, 2);
    Bytes stream;
    // The units carry their own start codes, so joining them end to end already forms a playable
    // byte stream.
    for (const Bytes& n : nals) stream.insert(stream.end(), n.begin(), n.end());
    const std::string path = enctest::TempPath("hdr.264");
    enctest::WriteFile(path, stream);
    const std::string t = enctest::TraceHeaders(path);
    // Deleted before any assertion, since a failing ASSERT returns early and would leave the file
    // behind.
    remove(path.c_str());
    SCOPED_TRACE(keys);
    ASSERT_GE(enctest::TraceValues(t, "profile_idc").size(), 1u) << t;
    EXPECT_EQ(enctest::TraceValues(t, "profile_idc")[0], c.profileIdc);
    EXPECT_EQ(enctest::TraceValues(t, "constraint_set0_flag")[0], c.cs0);
    EXPECT_EQ(enctest::TraceValues(t, "constraint_set1_flag")[0], c.cs1);
    const long level = enctest::TraceValues(t, "level_idc")[0];
    if (c.level) {
      EXPECT_EQ(level, c.level);
    } else if (c.w == 1280) {
      // 1280x720 is 3600 macroblocks, and 3.1 is the lowest level whose frame size limit admits
      // that.
      EXPECT_GE(level, 31);
    }
    EXPECT_EQ(enctest::TraceValues(t, "entropy_coding_mode_flag")[0], c.entropy);
    EXPECT_EQ(enctest::TraceValues(t, "max_num_ref_frames")[0], c.refs);
    // Chroma is halved, so crop offsets count pairs of samples and odd remainders round down:
    // 321x239 pads to 336x240, giving 15 / 2 = 7 and 1 / 2 = 0.
    const int cropR = ((c.w + 15) / 16 * 16 - c.w) / 2, cropB = ((c.h + 15) / 16 * 16 - c.h) / 2;
    EXPECT_EQ(enctest::TraceValues(t, "frame_cropping_flag")[0], cropR || cropB ? 1 : 0);
    // The offsets are present in the header only when the cropping flag is 1; 96x64 has none to
    // read.
    if (cropR || cropB) {
      EXPECT_EQ(enctest::TraceValues(t, "frame_crop_right_offset")[0], cropR);
      EXPECT_EQ(enctest::TraceValues(t, "frame_crop_bottom_offset")[0], cropB);
    }
    if (std::string(c.profile) == "high") {
      EXPECT_EQ(enctest::TraceValues(t, "transform_8x8_mode_flag")[0], 1);
    }
    // Two frames went in, so two slice headers mean one slice per picture.
    EXPECT_EQ(enctest::TraceValues(t, "slice_type").size(), 2u);
  }
}

}  // namespace
