// Pictures that predict from a missing, refused or inserted reference are
// reported damaged (quality index 1 or 2) with concealment on, so that the
// host can ask for a key frame; a missing reference is never replaced by the
// picture being decoded.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "decoder_harness.h"

namespace {

using codectest::DecodeStream;

// The stream without its NAL units of type `type`.
std::vector<uint8_t> WithoutNalType(const std::vector<uint8_t>& stream, int type) {
  std::vector<uint8_t> out;
  for (const auto& nal : codectest::SplitNals(stream))
    if (nal.size() < 4 || (nal[3] & 0x1F) != type) out.insert(out.end(), nal.begin(), nal.end());
  return out;
}

// Mean luma of the visible area of each decoded picture.
struct LumaMeans : TLXVC::DecoderListener {
  TLXVC::IDecoder* decoder = nullptr;
  std::vector<double> means;
  int32_t OnFrameReady() override {
    TLXVC::OutputPicture p;
    while (decoder->GetFrame(&p, -1) == 0) {
      const int w = p.width - p.cropLeft - p.cropRight, h = p.height - p.cropTop - p.cropBottom;
      double sum = 0;
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) sum += p.data[(p.cropTop + y) * p.stride + p.cropLeft + x];
      means.push_back(sum / (static_cast<double>(w) * h));
    }
    return 0;
  }
};

std::vector<uint8_t> MakeStream(const std::string& name, int frames, const std::string& args) {
  const std::string path = codectest::MakeX264Stream(name, 320, 240, frames, args);
  if (path.empty()) return {};
  auto data = codectest::ReadFile(path);
  remove(path.c_str());
  return data;
}

TEST(DamageReport, PicturesBeforeTheNextIdrAreDamagedWhenTheLeadingIdrIsLost) {
  // Two IDR periods of 5 pictures; the first IDR is lost.
  const auto full = MakeStream("lost_idr", 10, "--profile baseline --ref 3 --keyint 5 --min-keyint 5 --scenecut 0");
  if (full.empty()) GTEST_SKIP() << "x264 or ffmpeg not available";
  std::vector<uint8_t> damaged;
  bool firstPeriod = true;
  for (const auto& nal : codectest::SplitNals(full)) {
    const int type = nal[3] & 0x1F;
    if (type == 1) firstPeriod = false;
    if (type == 5 && firstPeriod) continue;
    damaged.insert(damaged.end(), nal.begin(), nal.end());
  }
  const auto clean = DecodeStream(full);
  ASSERT_EQ(clean.md5s.size(), 10u);
  for (int mode = 0; mode <= 3; ++mode) {
    const auto got = DecodeStream(damaged, 0, mode);
    ASSERT_EQ(got.frameIds.size(), 9u) << "mode " << mode;
    // The first picture predicts from nothing at all: damaged in every mode.
    EXPECT_EQ(got.frameIds[0], 2) << "mode " << mode;
    for (size_t i = 0; i < 4 && mode != 0; ++i) EXPECT_GE(got.frameIds[i], 1) << "mode " << mode << " picture " << i;
    // From the next IDR on the pictures are whole again.
    for (size_t i = 4; i < 9; ++i) {
      EXPECT_EQ(got.frameIds[i], 0) << "mode " << mode << " picture " << i;
      EXPECT_EQ(got.md5s[i], clean.md5s[i + 1]) << "mode " << mode << " picture " << i;
    }
  }
}

TEST(DamageReport, AMissingReferenceIsNotThePictureBeingDecoded) {
  const auto full = MakeStream("lost_idr_grey", 3, "--profile baseline --ref 1");
  if (full.empty()) GTEST_SKIP() << "x264 or ffmpeg not available";
  const auto damaged = WithoutNalType(full, 5);
  LumaMeans truth, got;
  for (auto* c : {&truth, &got}) {
    TLXVC::IDecoder* d = TLXVC::CreateDecoder(c, 3, nullptr);
    c->decoder = d;
    const auto& data = c == &truth ? full : damaged;
    d->ConsumeBytes(data.data(), static_cast<uint32_t>(data.size()), 0);
    d->Flush();
    TLXVC::ReleaseDecoder(d);
  }
  ASSERT_EQ(truth.means.size(), 3u);
  ASSERT_EQ(got.means.size(), 2u);
  // With no picture to stand in for the reference, the residual lands on mid
  // grey: the brightness stays near the truth (on the zeroed picture being
  // decoded it would be near black).
  EXPECT_NEAR(got.means[0], truth.means[1], 40.0);
}

TEST(DamageReport, PicturesPredictingFromRefusedReferencesAreDamaged) {
  // Temporal-direct B pictures, some of them references: they are refused,
  // and the P pictures after them predict from them.
  const auto stream = MakeStream("refused_b", 16,
                                 "--profile main --bframes 2 --b-pyramid normal --direct temporal --ref 3 "
                                 "--keyint 100 --scenecut 0");
  if (stream.empty()) GTEST_SKIP() << "x264 or ffmpeg not available";
  const auto plain = DecodeStream(stream, 0, 0);
  ASSERT_GE(plain.frameIds.size(), 4u);
  for (int mode = 1; mode <= 3; ++mode) {
    const auto got = DecodeStream(stream, 0, mode);
    ASSERT_EQ(got.frameIds.size(), plain.frameIds.size()) << "mode " << mode;
    // The IDR and the first P picture come before any B reference.
    EXPECT_EQ(got.frameIds[0], 0) << "mode " << mode;
    EXPECT_EQ(got.frameIds[1], 0) << "mode " << mode;
    for (size_t i = 2; i < got.frameIds.size(); ++i)
      EXPECT_GE(got.frameIds[i], 1) << "mode " << mode << " picture " << i;
  }
}

TEST(DamageReport, TheQualityEstimateFollowsEveryPartitionsReference) {
  // P pictures whose macroblocks split their partitions between a whole
  // reference and a refused B reference: the error of the refused one must
  // reach the estimate even when the macroblock's first partition is whole.
  const auto stream = MakeStream("mixed_refs", 8,
                                 "--profile main --bframes 2 --b-pyramid normal --direct temporal --ref 3 "
                                 "--keyint 100 --scenecut 0");
  if (stream.empty()) GTEST_SKIP() << "x264 or ffmpeg not available";
  // The figures below belong to this exact stream.
  testmd5::Md5 m;
  m.Update(stream.data(), stream.size());
  if (m.Hex() != "440804ce4f44f4235c7178c9384907bb") GTEST_SKIP() << "this x264 makes another stream";
  const auto got = DecodeStream(stream, 0, 2);
  const float want[] = {96.9844f, 96.9844f, 39.4778f, 38.2588f};
  ASSERT_EQ(got.qualities.size(), 4u);
  for (size_t i = 0; i < 4; ++i) EXPECT_NEAR(got.qualities[i], want[i], 0.001f) << "picture " << i;
}

TEST(DamageReport, PicturesPredictingFromInsertedReferencesAreDamaged) {
  // A lost P picture leaves a frame_num gap: the inserted picture stands in.
  const auto full = MakeStream("gap", 6, "--profile baseline --ref 2 --keyint 100");
  if (full.empty()) GTEST_SKIP() << "x264 or ffmpeg not available";
  std::vector<uint8_t> damaged;
  int slices = 0;
  for (const auto& nal : codectest::SplitNals(full)) {
    const int type = nal[3] & 0x1F;
    if ((type == 1 || type == 5) && nal[4] & 0x80) ++slices;
    if (type == 1 && slices == 3) continue;  // the second P picture
    damaged.insert(damaged.end(), nal.begin(), nal.end());
  }
  for (int mode = 1; mode <= 3; ++mode) {
    const auto got = DecodeStream(damaged, 0, mode);
    ASSERT_EQ(got.frameIds.size(), 5u) << "mode " << mode;
    EXPECT_EQ(got.frameIds[0], 0);
    EXPECT_EQ(got.frameIds[1], 0);
    for (size_t i = 2; i < 5; ++i) EXPECT_GE(got.frameIds[i], 1) << "mode " << mode << " picture " << i;
  }
}

}  // namespace
