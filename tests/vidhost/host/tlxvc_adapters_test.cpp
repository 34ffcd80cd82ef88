// The codec adapters: the encoder's rate settings as the codec sees them,
// its start and format checks and forced key frames, and the decoder's
// picture layout against ffmpeg's decode of x264 streams.
#include <gtest/gtest.h>
#include <string.h>

#include <chrono>
#include <string>
#include <thread>

#include "codec/interface/codec.h"
#include "host/tlxvc_decoder.h"
#include "host/tlxvc_encoder.h"
#include "picture_support.h"

namespace {

using picture_test::Bytes;
using picture_test::TempDir;

// Exposes the codec's option table.
class OpenEncoder : public TLXVCEncoder {
 public:
  TLXVC::IOptions* Options() { return Codec() ? Codec()->GetOptions() : nullptr; }
};

TEST(TLXVCEncoder, RateSettingsReachTheCodec) {
  struct Case {
    int w, h;
    EncodingSettings s;
    int rate, buffer;
  };
  const Case cases[] = {
      {320, 240, {15, 20000, 9}, 156, 500},   // 160000 bit/s is below 600000
      {640, 480, {15, 200000, 9}, 781, 500},  // above 800000: the limit / 1024
      {640, 480, {15, 100000, 9}, 781, 500},  // exactly the limit: bitrate / 128
      {160, 120, {1, 20000, 9}, 156, 1001},   // 1000 / fps + 1
      {176, 144, {15, 100000, 5}, 585, 500},  // height 144 takes the 240 limit
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.w * 10000 + c.h);
    OpenEncoder e;
    ASSERT_TRUE(e.SetFormat(ImageFormat::I420(c.w, c.h)));
    ASSERT_TRUE(e.SetSettings(c.s));
    ASSERT_TRUE(e.Start());
    TLXVC::IOptions* o = e.Options();
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(o->GetInt(13), c.rate);
    EXPECT_EQ(o->GetInt(14), c.rate);
    EXPECT_EQ(o->GetInt(15), c.buffer);
    EXPECT_EQ(o->GetInt(4), c.s.speed);
    EXPECT_FLOAT_EQ(o->GetFloat(3), static_cast<float>(c.s.fps));
    EXPECT_EQ(o->GetInt(17), 42);
    EXPECT_EQ(o->GetInt(18), 18);
    EXPECT_EQ(o->GetInt(1), c.w);
    EXPECT_EQ(o->GetInt(2), c.h);
    EXPECT_EQ(o->GetInt(23), 1);
    EXPECT_TRUE(o->GetBool(16));
    EXPECT_FALSE(o->GetBool(28));
    EXPECT_STREQ(o->GetString(6), "baseline");
    EXPECT_TRUE(e.Stop());
  }
}

TEST(TLXVCEncoder, StartAndFormatChecks) {
  picture_test::LogCapture log;
  TLXVCEncoder e;
  EXPECT_FALSE(e.Start());
  EXPECT_TRUE(log.Contains("E/TLXVCEncoder: OnStart: Encoder input data format invalid on encoding start"));
  EXPECT_FALSE(e.SetFormat(ImageFormat::NV21(320, 240)));
  EXPECT_TRUE(log.Contains("OnSetFormat: unsupported image type, TLXVC only supports I420ImageType"));
  ASSERT_TRUE(e.SetFormat(ImageFormat::I420(320, 240)));
  EXPECT_FALSE(e.Start());
  EXPECT_TRUE(log.Contains("OnStart: Encoder settings invalid on encoding start"));
  ASSERT_TRUE(e.SetSettings({15, 20000, 9}));
  ASSERT_TRUE(e.Start());
  EXPECT_TRUE(e.SetFormat(ImageFormat::I420(320, 240)));  // unchanged: nothing to do
  EXPECT_FALSE(e.SetFormat(ImageFormat::I420(640, 480)));
  EXPECT_TRUE(log.Contains("OnSetFormat: set format after encoding start not supported"));
  OwnedMediaBuffer out;
  Bytes small(320 * 240, 0);  // no chroma planes
  MediaBufferView in(small.data(), static_cast<uint32_t>(small.size()));
  EXPECT_FALSE(e.Process(&in, &out));
  MediaBufferView empty;
  EXPECT_FALSE(e.Process(&empty, &out));
  EXPECT_TRUE(log.Contains("Process: input data size is 0"));
  EXPECT_TRUE(e.Stop());
  EXPECT_FALSE(e.Process(&in, &out));
  EXPECT_TRUE(log.Contains("Process: Encoder not started"));
}

// Moving pictures through the adapter: the first frame after each start
// and the one after a key-frame request are IDR frames. The pictures come
// at the configured 15 per second, as a camera delivers them: the rate
// control stamps them with the clock and would drop pictures that came
// faster than its rate buffer drains.
TEST(TLXVCEncoder, ForcedKeyFrames) {
  Bytes picture(320 * 240 * 3 / 2);
  // A smooth ramp, as a camera's picture is, with no wrap-around edges.
  for (size_t k = 0; k < picture.size(); ++k) picture[k] = static_cast<uint8_t>((k % 320 + k / 320) / 3);
  TLXVCEncoder e;
  ASSERT_TRUE(e.SetFormat(ImageFormat::I420(320, 240)));
  ASSERT_TRUE(e.SetSettings({15, 20000, 9}));
  for (int start = 0; start < 2; ++start) {
    ASSERT_TRUE(e.Start());
    const auto begin = std::chrono::steady_clock::now();
    for (int i = 0; i < 6; ++i) {
      std::this_thread::sleep_until(begin + std::chrono::microseconds(i * 1000000 / 15));
      if (i == 4) e.SetRefreshRequest(kRefreshKeyFrame);
      // A moving picture: the rows shift by one per frame.
      Bytes frame(picture.size());
      for (size_t k = 0; k < frame.size(); ++k) frame[k] = picture[(k + 320 * i) % picture.size()];
      MediaBufferView in(frame.data(), static_cast<uint32_t>(frame.size()));
      OwnedMediaBuffer out;
      ASSERT_TRUE(e.Process(&in, &out));
      ASSERT_GT(out.Size(), 4u) << start << " " << i;
      EXPECT_EQ(e.LastFrameWasKey(), i == 0 || i == 4) << start << " " << i;
      EXPECT_EQ(e.RefreshRequest(), kRefreshNone);
    }
    EXPECT_TRUE(e.Stop());
  }
}

// An x264 stream of w x h; empty when the tools are missing.
Bytes X264Stream(const TempDir& dir, int w, int h, int frames) {
  if (!picture_test::HaveTool("ffmpeg")) return {};
  const std::string file = dir.File("x.h264");
  const std::string size = std::to_string(w) + "x" + std::to_string(h);
  if (!picture_test::Run("ffmpeg -v error -f lavfi -i testsrc2=size=" + size + ":rate=15 -frames:v " +
                         std::to_string(frames) + " -c:v libx264 -profile:v baseline -pix_fmt yuv420p -y " + file)) {
    return {};
  }
  return picture_test::ReadFile(file);
}

TEST(TLXVCDecoder, LastPictureInTheCroppedLayout) {
  // 170 x 100 is coded as 176 x 112 with cropping; the layout rounds to 8.
  struct Case {
    int w, h;
  };
  for (const Case c : {Case{176, 144}, Case{170, 100}, Case{320, 240}}) {
    SCOPED_TRACE(c.w);
    TempDir dir;
    Bytes stream = X264Stream(dir, c.w, c.h, 5);
    if (stream.empty()) GTEST_SKIP() << "ffmpeg with libx264 not installed";
    Bytes last = picture_test::ReadFile(dir.File("x.h264"));
    ASSERT_TRUE(picture_test::Run("ffmpeg -v error -i " + dir.File("x.h264") +
                                  " -f rawvideo -pix_fmt yuv420p -y " + dir.File("x.yuv")));
    const Bytes all = picture_test::ReadFile(dir.File("x.yuv"));
    const size_t frame = size_t(c.w) * c.h * 3 / 2;
    ASSERT_EQ(all.size(), frame * 5);

    TLXVCDecoder d;
    ASSERT_TRUE(d.SetFormat(ImageFormat::I420(c.w, c.h)));
    ASSERT_TRUE(d.Start());
    MediaBufferView in(stream.data(), static_cast<uint32_t>(stream.size()));
    OwnedMediaBuffer out;
    ASSERT_TRUE(d.Process(&in, &out));
    const int aw = (c.w + 7) / 8 * 8;
    const int ah = (c.h + 7) / 8 * 8;
    ASSERT_EQ(out.Size(), uint32_t(aw) * ah * 3 / 2);
    EXPECT_EQ(d.DecodedWidth(), c.w);
    EXPECT_EQ(d.DecodedHeight(), c.h);
    // The decoder holds the last picture until more data; compare the
    // newest picture it wrote with ffmpeg's frame of the same content.
    bool matched = false;
    for (int f = 0; f < 5 && !matched; ++f) {
      const uint8_t* ref = all.data() + frame * f;
      bool same = true;
      for (int r = 0; r < c.h && same; ++r) same = memcmp(out.Data() + r * aw, ref + r * c.w, c.w) == 0;
      const uint8_t* refU = ref + c.w * c.h;
      const uint8_t* refV = refU + (c.w / 2) * (c.h / 2);
      for (int r = 0; r < c.h / 2 && same; ++r) {
        same = memcmp(out.Data() + aw * ah + r * (aw / 2), refU + r * (c.w / 2), c.w / 2) == 0 &&
               memcmp(out.Data() + aw * ah * 5 / 4 + r * (aw / 2), refV + r * (c.w / 2), c.w / 2) == 0;
      }
      matched = same;
    }
    EXPECT_TRUE(matched);
    EXPECT_TRUE(d.Stop());
  }
}

TEST(TLXVCDecoder, RefusesBeforeStartAndBadFormats) {
  picture_test::LogCapture log;
  TLXVCDecoder d;
  uint8_t byte = 0;
  MediaBufferView in(&byte, 1);
  OwnedMediaBuffer out;
  EXPECT_FALSE(d.Process(&in, &out));
  EXPECT_TRUE(log.Contains("E/TLXVCDecoder: Process: Decoder not started"));
  EXPECT_FALSE(d.Start());
  EXPECT_TRUE(log.Contains("OnStart: Invalid decoder format"));
  EXPECT_FALSE(d.SetFormat(ImageFormat::RGB565(16, 16)));
  ASSERT_TRUE(d.SetFormat(ImageFormat::I420(16, 16)));
  ASSERT_TRUE(d.Start());
  EXPECT_FALSE(d.SetFormat(ImageFormat::I420(32, 32)));
  EXPECT_TRUE(log.Contains("OnSetFormat: set format after decoding start not supported"));
  MediaBufferView empty;
  EXPECT_FALSE(d.Process(&empty, &out));
  EXPECT_TRUE(log.Contains("Process: Input data is 0"));
  // Garbage is consumed without a picture.
  Bytes junk(300, 0x5a);
  MediaBufferView j(junk.data(), 300);
  EXPECT_TRUE(d.Process(&j, &out));
  EXPECT_EQ(out.Size(), 0u);
  EXPECT_EQ(TLXVCDecoder::LayoutSize(176, 144), 38016u);
}

}  // namespace
