// Forces the NEON level into the process-wide kernel table before main, so
// that every decoder and encoder of this executable runs the NEON kernels;
// the stream checks linked beside this file then run on them.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "codec/interface/codec.h"
#include "codec/kernels/dsp_table.h"
#include "tools/h264dec/picture_file.h"
#include "vidhost/codec/decoder_harness.h"

// A namespace-scope initializer overwrites the shared kernel table during static initialization,
// before gtest runs a test. The tests then compare that table byte by byte with a fresh NEON
// build, push a directory of corpus files through the fuzz entry point declared here, and encode a
// generated clip whose reconstruction has to equal what ffmpeg decodes from the stream. In the
// encoding test a listener connects the two sides: its callbacks drain the encoder into a byte
// vector and a picture file, and these are read once the encoder is gone.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

// The lambda runs as part of initializing this object, which is what gets the table built without
// a call from main. The value itself matters only to the assertion that reads it.
const bool kNeonForced = [] {
  TLXVC::BuildDspTable(&TLXVC::Dsp(), TLXVC::kCpuArmv6 | TLXVC::kCpuNeon);
  return true;
}();

TEST(NeonTable, IsTheProcessTable) {
  ASSERT_TRUE(kNeonForced);
  // Value-initialized so that an entry BuildDspTable leaves alone does not hold stack garbage,
  // which the byte comparison would report as a difference.
  TLXVC::DspTable neon{};
  TLXVC::BuildDspTable(&neon, TLXVC::kCpuArmv6 | TLXVC::kCpuNeon);
  EXPECT_EQ(memcmp(&TLXVC::InitializedDsp(), &neon, sizeof(neon)), 0);
}

TEST(NeonTable, DecoderFuzzCorpusRunsWithoutACrash) {
  std::error_code ec;
  // The error_code overload reports a missing directory through ec instead of throwing, so the
  // test can skip.
  std::filesystem::directory_iterator it(HN_DECODER_CORPUS, ec);
  if (ec) GTEST_SKIP() << "no corpus at " << HN_DECODER_CORPUS;
  int files = 0;
  for (const auto& entry : it) {
    if (!entry.is_regular_file()) continue;
    const auto data = codectest::ReadFile(entry.path().string());
    LLVMFuzzerTestOneInput(data.data(), data.size());
    ++files;
  }
  // A corpus directory that exists but holds no regular file fails here rather than passing with
  // nothing run.
  EXPECT_GT(files, 0);
}

// The encoder's reconstructions, written as the h264enc tool writes them.
struct Capture : TLXVC::EncoderListener {
  // Set after CreateEncoder returns, because the listener has to exist first. The callbacks
  // dereference it unchecked.
  TLXVC::IEncoder* encoder = nullptr;
  std::vector<uint8_t> stream;
  FILE* recon = nullptr;
  int32_t OnNalReady() override {
    TLXVC::NalRecord r;
    while (encoder->GetNalu(&r) == 0) stream.insert(stream.end(), r.data, r.data + r.length);
    return 0;
  }
  int32_t OnFrameReady() override {
    TLXVC::OutputPicture p;
    memset(&p, 0, sizeof(p));
    while (encoder->GetFrame(&p) == 0) h264tool::WriteVisibleI420(p, recon);
    return 0;
  }
  int32_t OnInfoText(int32_t, const char*) override { return 0; }
};

// The process id keeps concurrent runs apart. Names repeat between option sets, so each round
// removes its files at the end.
std::string Temp(const std::string& name) { return "/tmp/hn_neon_" + std::to_string(getpid()) + "_" + name; }

TEST(NeonTable, EncodedStreamsDecodeInFfmpegToTheReconstructions) {
  if (!codectest::HaveTool("ffmpeg")) GTEST_SKIP() << "ffmpeg not available";
  const int w = 176, h = 144, frames = 12;
  const std::string clip = Temp("clip.yuv");
  ASSERT_EQ(system(("ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=176x144:rate=15 -frames:v " +
                    std::to_string(frames) + " -pix_fmt yuv420p -f rawvideo '" + clip + "'")
                       .c_str()),
            0);
  const auto yuv = codectest::ReadFile(clip);
  remove(clip.c_str());
  // 4:2:0 takes one and a half bytes per pixel: 176 * 144 * 3 / 2 = 38016.
  const size_t pictureSize = static_cast<size_t>(w * h * 3 / 2);
  ASSERT_EQ(yuv.size(), pictureSize * frames);
  for (const char* keys : {"H264_PROFILE baseline SPEED 0", "H264_PROFILE baseline SPEED 9",
                           "H264_PROFILE high SPEED 0", "H264_PROFILE high SPEED 9"}) {
    SCOPED_TRACE(keys);
    const std::string reconPath = Temp("recon.yuv"), streamPath = Temp("out.264"), decoded = Temp("dec.yuv");
    Capture cap;
    cap.recon = fopen(reconPath.c_str(), "wb");
    ASSERT_NE(cap.recon, nullptr);
    TLXVC::IEncoder* e = TLXVC::CreateEncoder(&cap, TLXVC::kTypeEncoder, nullptr);
    ASSERT_NE(e, nullptr);
    cap.encoder = e;
    const std::string options = "WIDTH 176 HEIGHT 144 QP 30 " + std::string(keys);
    ASSERT_EQ(e->GetOptions()->ParseString(options.c_str(), nullptr, 0), 0);
    ASSERT_EQ(e->Init(), 0);
    for (int f = 0; f < frames; ++f) {
      std::vector<uint8_t> picture(yuv.begin() + static_cast<long>(f * pictureSize),
                                   yuv.begin() + static_cast<long>((f + 1) * pictureSize));
      TLXVC::InputPicture in{};
      in.y = picture.data();
      in.u = in.y + w * h;
      in.v = in.u + w * h / 4;
      in.width = w;
      in.height = h;
      in.stride = w;
      in.timeMs = f * 1000 / 15;
      in.fourcc = TLXVC::kFourccI420;
      ASSERT_GE(e->AddFrame(&in), 0) << f;
    }
    e->FlushFrames();
    e->Uninit();
    TLXVC::ReleaseEncoder(e);
    // Closing writes out what stdio still buffers, so it has to come after the last callback and
    // before the file is read back.
    fclose(cap.recon);
    FILE* s = fopen(streamPath.c_str(), "wb");
    ASSERT_NE(s, nullptr);
    fwrite(cap.stream.data(), 1, cap.stream.size(), s);
    fclose(s);
    ASSERT_EQ(system(("ffmpeg -nostdin -v error -y -i '" + streamPath + "' -f rawvideo -pix_fmt yuv420p '" + decoded +
                      "'")
                         .c_str()),
              0);
    const auto recon = codectest::ReadFile(reconPath), dec = codectest::ReadFile(decoded);
    EXPECT_EQ(recon.size(), pictureSize * frames);
    // Coding loss does not matter here: the encoder's reconstruction already contains it, so both
    // sides must agree exactly.
    EXPECT_TRUE(recon == dec);
    remove(reconPath.c_str());
    remove(streamPath.c_str());
    remove(decoded.c_str());
  }
}

}  // namespace
