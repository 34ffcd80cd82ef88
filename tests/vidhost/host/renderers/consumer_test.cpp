// The consumer with a Java peer: x264 streams, as whole frames and as RTP
// packets, reach the renderer as exactly ffmpeg's frames; the two slots hand
// over the newest picture; the Java peer hears "begin" and "end".
#include "host/consumer.h"

#include <gtest/gtest.h>
#include <string.h>

#include <string>
#include <vector>

#include "host/rtp2anxb.h"
#include "host/rtp_packetizer.h"
#include "jvm_support.h"
#include "picture_support.h"

namespace {

using picture_test::Bytes;
using picture_test::TempDir;

// A Java peer whose answers the test sets; the consumer's Detach releases
// the reference.
struct Peer {
  Peer() : object(renderer_test::Vm(), renderer_test::New("hn/test/Peer", "()V")) {}
  // Writes the peer's int field "result", the code its calls then answer with. With 3 set, the
  // consumer logs rc=3 for both begin and end.
  void SetResult(int r) {
    JNIEnv* env = renderer_test::Env();
    jclass c = env->GetObjectClass(object.object());
    env->SetIntField(object.object(), env->GetFieldID(c, "result", "I"), r);
    env->DeleteLocalRef(c);
  }
  std::string Last() { return renderer_test::PeerLastCall(object.object()); }

  JavaObject object;
};

// Access units of an Annex B stream of one slice per picture: each ends
// with its slice.
std::vector<Bytes> AccessUnits(const Bytes& s) {
  // For each NAL unit, starts holds where its start code begins and headers the index of the byte
  // after 00 00 01, whose low five bits are the NAL type. The loop bound k + 3 < size guarantees
  // that this byte exists.
  std::vector<size_t> starts, headers;
  for (size_t k = 0; k + 3 < s.size(); ++k) {
    if (s[k] == 0 && s[k + 1] == 0 && s[k + 2] == 1) {
      // A four-byte start code is taken from its first zero, so that zero opens the new unit
      // instead of trailing the previous one. For 00 00 00 01 67 the match is at k = 1, the start
      // is 0 and the header 4.
      starts.push_back(k > 0 && s[k - 1] == 0 ? k - 1 : k);
      headers.push_back(k + 3);
      // Together with the loop's ++k this resumes the scan at the header byte.
      k += 2;
    }
  }
  std::vector<Bytes> out;
  Bytes unit;
  for (size_t i = 0; i < starts.size(); ++i) {
    const size_t end = i + 1 < starts.size() ? starts[i + 1] : s.size();
    unit.insert(unit.end(), s.begin() + long(starts[i]), s.begin() + long(end));
    const int type = s[headers[i]] & 31;
    // Types 1 and 5 are the H.264 slices (non-IDR and IDR). Parameter sets and SEI ahead of a
    // slice gather in unit and leave with it; anything after the last slice is dropped. The
    // clear() gives the moved-from vector a known empty state.
    if (type == 1 || type == 5) out.push_back(std::move(unit)), unit.clear();
  }
  return out;
}

// The tests pair units[k] with frames[k], so both lists must have the same order and length. Empty
// frames mean that the tools are missing or failed, and the tests then skip.
struct Stream {
  std::vector<Bytes> units;
  std::vector<Bytes> frames;  // ffmpeg's decode, yuv420p
};

// Baseline profile has no B-frames, so decoding order is display order and unit k yields frame k.
// Another profile could break that pairing.
Stream X264(const TempDir& dir, int w, int h, int count) {
  Stream st;
  const std::string size = std::to_string(w) + "x" + std::to_string(h);
  if (!picture_test::HaveTool("ffmpeg") ||
      !picture_test::Run("ffmpeg -v error -f lavfi -i testsrc2=size=" + size + ":rate=15 -frames:v " +
                         std::to_string(count) + " -c:v libx264 -profile:v baseline -pix_fmt yuv420p -y " +
                         dir.File("s.h264")) ||
      !picture_test::Run("ffmpeg -v error -i " + dir.File("s.h264") + " -f rawvideo -pix_fmt yuv420p -y " +
                         dir.File("s.yuv"))) {
    return st;
  }
  st.units = AccessUnits(picture_test::ReadFile(dir.File("s.h264")));
  const Bytes all = picture_test::ReadFile(dir.File("s.yuv"));
  // Full-size luma plus two quarter-size chroma planes: 320 x 240 gives 115200 bytes. The loop
  // below ignores an incomplete frame at the end.
  const size_t n = size_t(w) * h * 3 / 2;
  for (size_t k = 0; k + n <= all.size(); k += n) st.frames.emplace_back(all.begin() + long(k), all.begin() + long(k + n));
  return st;
}

// The picture packed as yuv420p.
Bytes Pack(const ImageDescriptor& p) {
  // Copies only the visible part of each row, so padding between width and stride does not reach
  // the comparison with ffmpeg's tightly packed output.
  Bytes out;
  const int w = p.format.width, h = p.format.height;
  for (int r = 0; r < h; ++r) out.insert(out.end(), p.plane0 + r * p.format.stride0, p.plane0 + r * p.format.stride0 + w);
  for (int r = 0; r < h / 2; ++r)
    out.insert(out.end(), p.plane1 + r * p.format.stride1, p.plane1 + r * p.format.stride1 + w / 2);
  for (int r = 0; r < h / 2; ++r)
    out.insert(out.end(), p.plane2 + r * p.format.stride2, p.plane2 + r * p.format.stride2 + w / 2);
  return out;
}

// Reads the consumer once; the rendered picture (packed) or empty.
Bytes ReadOnce(Consumer& c, int* result = nullptr) {
  // Stays empty unless read() runs the callback, which is how the tests tell "no picture" from a
  // picture. The callback's 7 differs from the 0 that read() gives without a picture, so it shows
  // that the callback's value is passed through.
  Bytes got;
  const int r = c.read([&](const ImageDescriptor& p) {
    got = Pack(p);
    return 7;
  });
  if (result) *result = r;
  return got;
}

class ConsumerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure here keeps the test body from running.
    ASSERT_NE(renderer_test::Env(), nullptr);
    consumer.SetJavaPeer(peer.object);
  }
  // Runs after a failed test too, so the peer's reference is still released.
  // FailedBeginUndoesTheStart has already detached by then, so a second Detach must be harmless.
  void TearDown() override { consumer.Detach(); }

  Peer peer;
  Consumer consumer;
};

TEST_F(ConsumerTest, WholeFramesRenderAsFfmpegDecodesThem) {
  TempDir dir;
  const Stream st = X264(dir, 320, 240, 12);
  if (st.frames.empty()) GTEST_SKIP() << "ffmpeg with libx264 not installed";
  // A picture split into several slices would give more units than frames and shift every later
  // comparison.
  ASSERT_EQ(st.units.size(), 12u);
  EXPECT_FALSE(consumer.IsReady());
  ASSERT_TRUE(consumer.SetFormat(ImageFormat::I420(320, 240)));
  ASSERT_TRUE(consumer.Start());
  EXPECT_EQ(peer.Last(), "begin 320 240 main");
  EXPECT_FALSE(consumer.IsReady());
  for (size_t k = 0; k < st.units.size(); ++k) {
    // The stream is const and the view is given a writable pointer, so each unit is copied; the
    // copy lives until the read below is done.
    Bytes unit = st.units[k];
    MediaBufferView in(unit.data(), static_cast<uint32_t>(unit.size()));
    ASSERT_TRUE(consumer.Write(&in));
    ASSERT_TRUE(consumer.IsReady()) << k;
    int r = 0;
    // Read before the next write, since a newer picture would replace this one.
    const Bytes got = ReadOnce(consumer, &r);
    EXPECT_EQ(r, 7);
    EXPECT_TRUE(got == st.frames[k]) << "frame " << k;
  }
  EXPECT_TRUE(consumer.Stop());
  EXPECT_EQ(peer.Last(), "end main");
  EXPECT_FALSE(consumer.IsReady());
}

TEST_F(ConsumerTest, PacketsThroughTheDepacketizer) {
  TempDir dir;
  const Stream st = X264(dir, 320, 240, 8);
  if (st.frames.empty()) GTEST_SKIP() << "ffmpeg with libx264 not installed";
  ASSERT_TRUE(consumer.SetFormat(ImageFormat::I420(320, 240)));
  ASSERT_TRUE(consumer.Start());
  // The chain is built from its end: input feeds the depacketizer, which feeds toConsumer, which
  // feeds the consumer. Each link takes a pointer to the one declared before it, so destruction in
  // reverse order leaves none dangling.
  DepacketizerOutputSink toConsumer(&consumer);
  Rtp2Anxb depacketizer(&toConsumer);
  DepacketizerInputSink input(&depacketizer);
  // Packets as the runtime would pass them: one remote call each.
  struct Packets : MediaSink {
    std::vector<Bytes> list;
    bool Write(MediaBuffer* b) override {
      // The bytes are copied because the list is replayed only after Packetize has returned.
      list.emplace_back(b->Data(), b->Data() + b->Size());
      return true;
    }
  } packets;
  RtpPacketizer packetizer(&packets);
  for (size_t k = 0; k < st.units.size(); ++k) {
    packets.list.clear();
    packetizer.Packetize(st.units[k].data(), static_cast<int32_t>(st.units[k].size()), int32_t(k * 66), true);
    for (Bytes& p : packets.list) {
      MediaBufferView view(p.data(), static_cast<uint32_t>(p.size()));
      EXPECT_TRUE(input.Write(&view));
    }
    // The picture must be there once the unit's last packet is in, without waiting for a packet of
    // the next unit.
    EXPECT_TRUE(ReadOnce(consumer) == st.frames[k]) << "frame " << k;
  }
  EXPECT_TRUE(consumer.Stop());
}

TEST_F(ConsumerTest, SlotsHandOverTheNewestPicture) {
  TempDir dir;
  const Stream st = X264(dir, 176, 144, 3);
  if (st.frames.empty()) GTEST_SKIP() << "ffmpeg with libx264 not installed";
  picture_test::LogCapture log;
  EXPECT_EQ(ReadOnce(consumer).size(), 0u);
  EXPECT_TRUE(log.Contains("E/Consumer: read() !m_decoder.IsStarted()"));
  // Announced larger than the stream: the picture is described at its own size.
  ASSERT_TRUE(consumer.SetFormat(ImageFormat::I420(320, 240)));
  ASSERT_TRUE(consumer.Start());
  EXPECT_EQ(peer.Last(), "begin 320 240 main");
  // Two writes with no read between them: the second picture replaces the first, so the read below
  // must see frames[1].
  for (int k = 0; k < 2; ++k) {
    Bytes unit = st.units[size_t(k)];
    MediaBufferView in(unit.data(), static_cast<uint32_t>(unit.size()));
    ASSERT_TRUE(consumer.Write(&in));
  }
  int width = 0;
  EXPECT_EQ(consumer.read([&](const ImageDescriptor& p) {
    width = p.format.width;
    EXPECT_EQ(p.format.height, 144);
    EXPECT_TRUE(Pack(p) == st.frames[1]);
    return 1;
  }), 1);
  EXPECT_EQ(width, 176);
  // Starts at -1 so that the 0 expected below can only come from read(). The picture was consumed
  // by the read above, so there is none left.
  int r = -1;
  EXPECT_EQ(ReadOnce(consumer, &r).size(), 0u);
  EXPECT_EQ(r, 0);
  EXPECT_TRUE(log.Contains("read() GetReadBuffer failed"));

  // A frame that decodes to nothing still publishes its (empty) slot.
  Bytes junk(64, 0x11);
  MediaBufferView j(junk.data(), 64);
  EXPECT_TRUE(consumer.Write(&j));
  EXPECT_TRUE(consumer.IsReady());
  EXPECT_EQ(ReadOnce(consumer, &r).size(), 0u);
  EXPECT_EQ(r, 0);
  EXPECT_TRUE(log.Contains("Read: Decoded frame buffer empty"));

  // A good unit after the junk is accepted again. It is left unread on purpose, so that Stop has a
  // waiting picture to drop and IsReady must turn false.
  Bytes unit = st.units[2];
  MediaBufferView in(unit.data(), static_cast<uint32_t>(unit.size()));
  ASSERT_TRUE(consumer.Write(&in));
  EXPECT_TRUE(consumer.IsReady());
  EXPECT_TRUE(consumer.Stop());
  EXPECT_FALSE(consumer.IsReady());
  EXPECT_FALSE(consumer.IsStarted());
}

TEST_F(ConsumerTest, FailedBeginUndoesTheStart) {
  picture_test::LogCapture log;
  // Any later begin or end now answers 3, which the consumer treats as failure.
  peer.SetResult(3);
  ASSERT_TRUE(consumer.SetFormat(ImageFormat::I420(320, 240)));
  EXPECT_FALSE(consumer.Start());
  EXPECT_TRUE(log.Contains("Start: failed call to JConsumer::begin(): rc=3"));
  EXPECT_FALSE(consumer.IsStarted());
  // Stop still calls the peer's end although nothing is started, and reports that call's failure.
  EXPECT_FALSE(consumer.Stop());
  EXPECT_TRUE(log.Contains("Stop: failed call to JConsumer::end(): rc=3"));
  // Without a peer the calls fail too (1: no object).
  consumer.Detach();
  EXPECT_FALSE(consumer.Start());
  EXPECT_TRUE(log.Contains("rc=1"));
}

}  // namespace
