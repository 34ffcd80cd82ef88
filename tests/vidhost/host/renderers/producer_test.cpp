// The producer with a Java peer: camera frames become encoded frames at
// the stream size in the frame sink, with a preview, and a camera clip sent
// through it decodes in ffmpeg; the peer hears "begin", "setFPS" and "end";
// bad frames are refused.
#include "host/producer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "jvm_support.h"
#include "picture_support.h"

namespace {

using picture_test::Bytes;

struct Frames : MediaSink {
  std::vector<Bytes> list;
  bool Write(MediaBuffer* b) override {
    list.emplace_back(b->Data(), b->Data() + b->Size());
    return true;
  }
};

// An NV21 camera frame of w x h with a pattern that moves with k: smooth
// ramps in both planes, as a camera's picture is, with no wrap-around edges.
Bytes CameraFrame(int w, int h, int k) {
  Bytes f(size_t(w) * h * 3 / 2);
  for (size_t i = 0; i < f.size(); ++i) {
    const size_t x = i % size_t(w), y = (i / size_t(w)) % size_t(h);
    f[i] = static_cast<uint8_t>((x + y * 2) / 8 + size_t(k) * 3);
  }
  return f;
}

class ProducerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(renderer_test::Env(), nullptr);
    peer = JavaObject(renderer_test::Vm(), renderer_test::New("hn/test/Peer", "()V"));
    producer.SetJavaPeer(peer);
  }
  void TearDown() override { producer.Detach(); }

  JavaObject peer;
  Frames sink;
  Producer producer{&sink};
};

TEST_F(ProducerTest, CameraFramesToEncodedFrames) {
  const int32_t sizes[] = {640, 480};
  int32_t cw = 0, ch = 0;
  ASSERT_TRUE(producer.SelectCameraResolution(sizes, 1, 320, 240, &cw, &ch));
  ASSERT_TRUE(producer.SetFormat(ImageFormat::I420(320, 240)));
  ASSERT_TRUE(producer.SetSettings({15, 20000, 9}));
  EXPECT_EQ(renderer_test::PeerLastCall(peer.object()), "setFPS 15 main");
  ASSERT_TRUE(producer.Start());
  EXPECT_EQ(renderer_test::PeerLastCall(peer.object()), "begin 320 240 15 main");
  EXPECT_TRUE(producer.IsStarted());
  const struct {
    int rotation;
    bool flip;
  } turns[] = {{0, false}, {90, false}, {180, true}, {270, false}, {0, true}};
  // The frames come at the camera's 15 per second, as a camera delivers
  // them: the encoder's rate control stamps them with the clock and drops
  // pictures that come faster than its rate buffer drains.
  const auto begin = std::chrono::steady_clock::now();
  int k = 0;
  for (const auto& t : turns) {
    for (int i = 0; i < 3; ++i, ++k) {
      std::this_thread::sleep_until(begin + std::chrono::microseconds(k * 1000000 / 15));
      Bytes frame = CameraFrame(640, 480, k);
      EXPECT_TRUE(producer.ProcessFrame(frame.data(), uint32_t(frame.size()), NV21ImageType, 640, 480, true, true,
                                        false, 320, 240, t.flip, t.rotation))
          << t.rotation;
    }
  }
  EXPECT_EQ(sink.list.size(), 15u);
  for (const Bytes& f : sink.list) {
    ASSERT_GT(f.size(), 4u);
    EXPECT_EQ(f[0] | f[1] | f[2], 0);  // Annex B start code
  }
  EXPECT_TRUE(producer.RequestRefresh(1));
  EXPECT_TRUE(producer.Stop());
  EXPECT_EQ(renderer_test::PeerLastCall(peer.object()), "end main");
  EXPECT_FALSE(producer.RequestRefresh(1));
}

// End to end: a moving camera clip at the stream size (NV21, 15 pictures
// per second) goes through the producer's encoder, and ffmpeg decodes the
// frames the sink received, with error detection on, to every picture at a
// PSNR of at least 32 dB against the clip.
TEST_F(ProducerTest, CameraClipDecodesInFfmpeg) {
  if (!picture_test::HaveTool("ffmpeg")) GTEST_SKIP() << "ffmpeg not available";
  picture_test::TempDir dir;
  constexpr int kPictures = 30;
  constexpr size_t kFrameBytes = 320 * 240 * 3 / 2;
  const std::string nv21 = dir.File("clip.nv21"), i420 = dir.File("clip.yuv"), sent = dir.File("sent.264"),
                    decoded = dir.File("decoded.yuv"), stats = dir.File("psnr.txt");
  const std::string make = "ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=320x240:rate=15 -frames:v " +
                           std::to_string(kPictures) + " -f rawvideo ";
  ASSERT_TRUE(picture_test::Run(make + "-pix_fmt nv21 '" + nv21 + "'"));
  ASSERT_TRUE(picture_test::Run(make + "-pix_fmt yuv420p '" + i420 + "'"));
  const Bytes clip = picture_test::ReadFile(nv21);
  ASSERT_EQ(clip.size(), kFrameBytes * kPictures);
  const int32_t sizes[] = {320, 240};
  int32_t cw = 0, ch = 0;
  ASSERT_TRUE(producer.SelectCameraResolution(sizes, 1, 320, 240, &cw, &ch));
  ASSERT_TRUE(producer.SetFormat(ImageFormat::I420(320, 240)));
  ASSERT_TRUE(producer.SetSettings({15, 75000, 9}));
  ASSERT_TRUE(producer.Start());
  const auto begin = std::chrono::steady_clock::now();
  for (int k = 0; k < kPictures; ++k) {
    std::this_thread::sleep_until(begin + std::chrono::microseconds(k * 1000000 / 15));
    EXPECT_TRUE(producer.ProcessFrame(clip.data() + kFrameBytes * static_cast<size_t>(k), uint32_t(kFrameBytes),
                                      NV21ImageType, 320, 240, false, true, false, 320, 240, false, 0));
  }
  EXPECT_TRUE(producer.Stop());
  ASSERT_EQ(sink.list.size(), static_cast<size_t>(kPictures));
  Bytes stream;
  for (const Bytes& f : sink.list) stream.insert(stream.end(), f.begin(), f.end());
  picture_test::WriteFile(sent, stream);
  ASSERT_TRUE(picture_test::Run("ffmpeg -nostdin -v error -xerror -err_detect explode -y -i '" + sent +
                                "' -f rawvideo -pix_fmt yuv420p '" + decoded + "'"));
  ASSERT_EQ(picture_test::ReadFile(decoded).size(), kFrameBytes * kPictures);
  const std::string raw = " -f rawvideo -pix_fmt yuv420p -s 320x240 -i ";
  ASSERT_TRUE(picture_test::Run("ffmpeg -nostdin -v error" + raw + "'" + decoded + "'" + raw + "'" + i420 +
                                "' -lavfi psnr=stats_file='" + stats + "' -f null -"));
  const Bytes text = picture_test::ReadFile(stats);
  const std::string lines(text.begin(), text.end());
  int counted = 0;
  for (size_t at = lines.find("psnr_avg:"); at != std::string::npos; at = lines.find("psnr_avg:", at + 1)) {
    const double psnr = atof(lines.c_str() + at + 9);
    EXPECT_GE(psnr, 32.0) << "picture " << counted;
    ++counted;
  }
  EXPECT_EQ(counted, kPictures);
}

TEST_F(ProducerTest, BadFramesAreRefused) {
  picture_test::LogCapture log;
  const int32_t sizes[] = {320, 240};
  int32_t cw = 0, ch = 0;
  ASSERT_TRUE(producer.SelectCameraResolution(sizes, 1, 320, 240, &cw, &ch));
  ASSERT_TRUE(producer.SetFormat(ImageFormat::I420(320, 240)));
  ASSERT_TRUE(producer.SetSettings({10, 20000, 9}));
  ASSERT_TRUE(producer.Start());
  Bytes frame = CameraFrame(320, 240, 0);
  EXPECT_FALSE(producer.ProcessFrame(nullptr, 0, NV21ImageType, 320, 240, false, true, false, 320, 240, false, 0));
  EXPECT_TRUE(log.Contains("E/Producer: ProcessFrame: rawFrameData is NULL"));
  // The array is shorter than the picture it claims.
  EXPECT_FALSE(producer.ProcessFrame(frame.data(), uint32_t(frame.size() - 1), NV21ImageType, 320, 240, false, true,
                                     false, 320, 240, false, 0));
  EXPECT_FALSE(producer.ProcessFrame(frame.data(), uint32_t(frame.size()), NV21ImageType, 320, 240, false, true,
                                     false, 320, 240, false, 45));
  EXPECT_TRUE(log.Contains("ProcessFrame: Invalid rotateStreamFrame value 45"));
  EXPECT_TRUE(log.Contains("ProcessFrame: SendStream process failed"));
  EXPECT_TRUE(sink.list.empty());
  // Preview only: nothing is encoded.
  EXPECT_TRUE(producer.ProcessFrame(frame.data(), uint32_t(frame.size()), NV21ImageType, 320, 240, true, false,
                                    false, 320, 240, false, 0));
  EXPECT_TRUE(sink.list.empty());
  EXPECT_TRUE(producer.Stop());
  // Stopped: the encoder refuses the frame.
  EXPECT_FALSE(producer.ProcessFrame(frame.data(), uint32_t(frame.size()), NV21ImageType, 320, 240, false, true,
                                     false, 320, 240, false, 0));
  EXPECT_TRUE(log.Contains("Process: Encoder not started"));
}

TEST_F(ProducerTest, FailedBeginUndoesTheStart) {
  picture_test::LogCapture log;
  JNIEnv* env = renderer_test::Env();
  jclass c = env->GetObjectClass(peer.object());
  env->SetIntField(peer.object(), env->GetFieldID(c, "result", "I"), 2);
  env->DeleteLocalRef(c);
  ASSERT_TRUE(producer.SetFormat(ImageFormat::I420(160, 120)));
  producer.SetSettings({10, 20000, 9});
  EXPECT_FALSE(producer.Start());
  EXPECT_TRUE(log.Contains("Start: failed call to JProducer::begin(): rc=2"));
  EXPECT_FALSE(producer.IsStarted());
}

}  // namespace
