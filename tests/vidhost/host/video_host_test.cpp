// The video host's remote operations that need no Java peer, and the
// quality manager's probe and limits for cpu files of the test's making.
#include "host/video_host.h"

#include <gtest/gtest.h>

#include <string>

#include "host/configurations.h"
#include "picture_support.h"

namespace {

using picture_test::TempDir;

// Reads the i-th 32-bit little-endian word, so i = 7 covers bytes 28 to 31. The buffer must hold
// at least 4 * (i + 1) bytes; the callers check its size first. Shifting as unsigned avoids
// overflow when the top byte is 0x80 or more.
int32_t Word(const Kel::ByteString& b, int i) {
  const uint8_t* p = b.Data() + 4 * i;
  return int32_t(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24);
}

// Builds a quality manager over the two files.
QualityManager Probe(const TempDir& dir, const std::string& features, const std::string& present) {
  picture_test::WriteFile(dir.File("cpuinfo"), picture_test::Bytes(features.begin(), features.end()));
  picture_test::WriteFile(dir.File("present"), picture_test::Bytes(present.begin(), present.end()));
  // The paths are static state, so they have to be set before the constructor runs, which is where
  // the files are read. They are cleared again before returning, and the result no longer depends
  // on them.
  QualityManager::SetPathsForTesting(dir.File("cpuinfo").c_str(), dir.File("present").c_str());
  QualityManager q;
  QualityManager::SetPathsForTesting(nullptr, nullptr);
  return q;
}

TEST(QualityManager, CoresNeonAndLimits) {
  const char* neon = "Processor\t: ARMv7\nFeatures\t: swp half thumb fastmult vfp edsp neon vfpv3\n";
  const char* plain = "Processor\t: ARMv7\nFeatures\t: swp half thumb fastmult vfp edsp\n";
  struct Case {
    const char* features;
    const char* present;
    int cores;
    const char *receiving, *qqvga, *qvga;
  };
  // One core limits receiving to qvga and two or more allow vga. Neon matters on a single core,
  // where it lifts the qqvga rate from 10 to 15; the qvga rate stays at 10 there. Lists and ranges
  // add up, so "0,2-3" is 1 + 2 = 3 cores, and an empty file counts as one.
  const Case cases[] = {
      {neon, "0\n", 1, "qvga", "15", "10"},  {plain, "0\n", 1, "qvga", "10", "10"},
      {neon, "0-1\n", 2, "vga", "15", "15"}, {plain, "0-3\n", 4, "vga", "15", "15"},
      {neon, "0-15\n", 16, "vga", "15", "15"}, {plain, "0,2-3\n", 3, "vga", "15", "15"},
      {plain, "", 1, "qvga", "10", "10"},
  };
  Configurations& c = Configurations::GetInstance();
  for (const Case& k : cases) {
    // Comparing pointers is enough to recognise the neon rows, since the table stores the very
    // pointers declared above.
    SCOPED_TRACE(std::string(k.present) + (k.features == neon ? " neon" : ""));
    TempDir dir;
    const QualityManager q = Probe(dir, k.features, k.present);
    EXPECT_EQ(q.CpuCount(), k.cores);
    EXPECT_EQ(q.HasNeon(), k.features == neon);
    // Writes into the process-wide Configurations and replaces what the previous row left there,
    // so the rows do not influence one another.
    q.ApplyDefaults();
    std::string v;
    c.TryGetStringValue("TLXVC_max_sending_resolution", &v);
    EXPECT_EQ(v, "qvga");
    c.TryGetStringValue("TLXVC_max_receiving_resolution", &v);
    EXPECT_EQ(v, k.receiving);
    c.TryGetStringValue("max_sending_fps_for_qqvga", &v);
    EXPECT_EQ(v, k.qqvga);
    c.TryGetStringValue("max_sending_fps_for_qvga", &v);
    EXPECT_EQ(v, k.qvga);
    c.TryGetStringValue("max_sending_fps_for_vga", &v);
    // The vga rate follows the qvga rate in every row.
    EXPECT_EQ(v, k.qvga);
  }
  EXPECT_EQ(QualityManager::CountCores("x"), 1);
  // A reversed range falls back to one core, and an absurdly large one is capped at 4096.
  EXPECT_EQ(QualityManager::CountCores("3-1"), 1);
  EXPECT_EQ(QualityManager::CountCores("0-99999999"), 4096);
}

// Counts both callbacks, so a test can prove that the host sent nothing to the runtime.
struct NoClient : Kel::VideoRTPClient {
  void Call1(const uint8_t*, int32_t) override { ++calls; }
  void Call2(const uint8_t*, int32_t, int32_t) override { ++calls; }
  int calls = 0;
};

TEST(VideoHost, CapabilitiesAndProperties) {
  picture_test::LogCapture log;
  // Declared before the host so that it is destroyed after it; the host is given its address.
  NoClient client;
  VideoHost host(&client);
  int32_t v = 0;
  EXPECT_TRUE(host.GetInterfaceVersion(&v));
  EXPECT_EQ(v, 32);
  EXPECT_TRUE(host.GetCodecCount(&v));
  EXPECT_EQ(v, 1);
  KelCodecRecord codec;
  EXPECT_FALSE(host.GetCodec(1, &codec));
  EXPECT_TRUE(host.GetCodec(0, &codec));
  // Read from the low byte up, the value spells "H264".
  EXPECT_EQ(codec.fourcc, 0x34363248);
  EXPECT_EQ(codec.second, 1);
  EXPECT_EQ(codec.third, 1u);

  KelSizePairRecord pair;
  EXPECT_TRUE(host.GetSizePairByIndex(2, &pair));
  EXPECT_EQ(pair.width2, 640);
  EXPECT_EQ(pair.resolution, 3);
  // The table ends at index 2; an index past the end or below zero is refused.
  EXPECT_FALSE(host.GetSizePairByIndex(3, &pair));
  KelSizeRecord size;
  EXPECT_TRUE(host.GetSizeByIndex(0, &size));
  // Packs both dimensions into one number: 160 * 1000 + 120.
  EXPECT_EQ(size.width * 1000 + size.height, 160120);
  EXPECT_FALSE(host.GetSizeByIndex(-1, &size));

  // An unknown resolution name does not make the call fail. It returns true with 0 and logs the
  // bad value.
  Configurations::GetInstance().SetValue("TLXVC_max_receiving_resolution", "hd");
  EXPECT_TRUE(host.GetMaxReceivingResolution(&v));
  EXPECT_EQ(v, 0);
  EXPECT_TRUE(log.Contains("E/QualityManager: Invalid TLXVC_max_receiving_resolution value : hd"));
  // The sending limit is a setting of its own, so the bad receiving value leaves it alone.
  EXPECT_TRUE(host.GetMaxSendingResolution(&v));
  EXPECT_EQ(v, 2);

  EXPECT_TRUE(host.GetIntProperty(2, 0, &v));
  EXPECT_FALSE(host.GetIntProperty(2, 1, &v));
  EXPECT_FALSE(host.GetIntProperty(1, 0, &v));
  EXPECT_FALSE(host.SetIntProperty(0, 0, 1));
  Kel::String text;
  // A false result does not mean the text is untouched: the host's name is filled in all the same.
  EXPECT_FALSE(host.GetStringProperty(-1, 0, &text));
  EXPECT_STREQ(text.c_str(), "_vidhost_");

  Kel::ByteString b;
  EXPECT_TRUE(host.GetBinaryProperty(3, 0, &b));
  // Forty bytes are ten words, so the reads up to word 7 stay inside the buffer.
  ASSERT_EQ(b.Size(), 40);
  EXPECT_EQ(Word(b, 0), 66);
  EXPECT_EQ(Word(b, 1), 224);
  EXPECT_EQ(Word(b, 2), 30);
  EXPECT_EQ(Word(b, 7), 600);
  EXPECT_TRUE(host.GetBinaryProperty(1, 0, &b));
  ASSERT_EQ(b.Size(), 12);
  EXPECT_EQ(Word(b, 2), 30);
  // Puts recognisable content in the buffer first, to show that a refused binary property leaves
  // the output as it was, unlike the string property above.
  const uint8_t keep[3] = {1, 2, 3};
  b.Assign(keep, 3);
  EXPECT_FALSE(host.GetBinaryProperty(2, 0, &b));
  EXPECT_EQ(b.Size(), 3);

  Kel::ByteString constraints;
  // The value must have exactly the size of the struct, 40 bytes; one byte less is refused and
  // logged.
  constraints.Resize(40);
  EXPECT_TRUE(host.SetBinaryProperty(4, 0, constraints));
  constraints.Resize(39);
  EXPECT_FALSE(host.SetBinaryProperty(4, 0, constraints));
  EXPECT_TRUE(log.Contains("E/VideoHost: value.getSize() != sizeof(H264SenderConstraints)\n\n"));
  EXPECT_TRUE(log.Contains("H264SenderConstraints struct broken!"));
  // The value still has 39 bytes here, yet the log names the unknown property.
  EXPECT_FALSE(host.SetBinaryProperty(5, 0, constraints));
  EXPECT_TRUE(log.Contains("unknown property set"));

  // Starts non-empty so that the check shows the answer being overwritten with an empty string.
  Kel::String answer("x");
  EXPECT_TRUE(host.TextRequest("hello", &answer));
  EXPECT_STREQ(answer.c_str(), "");
  EXPECT_EQ(host.Reserved2(), 0);
  EXPECT_TRUE(host.SetMaxPacketSize(1200));
}

TEST(VideoHost, RefusesBadRequestsFromTheRuntime) {
  picture_test::LogCapture log;
  NoClient client;
  VideoHost host(&client);
  EXPECT_FALSE(host.StartSending(0x31435641, 0, 20000, 320, 240, 15));  // not H.264
  // 176x144 is not among the sizes the host can send, although the encoder itself accepts it.
  EXPECT_FALSE(host.StartSending(VideoHost::kFourccH264, 0, 20000, 176, 144, 15));
  EXPECT_TRUE(log.Contains("Unknown sending image size 176x144"));
  EXPECT_FALSE(host.StartSending(VideoHost::kFourccH264, 0, 0, 320, 240, 15));
  EXPECT_FALSE(host.StartSending(VideoHost::kFourccH264, 0, 20000, 320, 240, 0));
  // Width zero, a negative width and an excessive one are each refused, as is an unknown codec
  // with a good size.
  EXPECT_FALSE(host.StartReceiving(VideoHost::kFourccH264, 0, 240));
  EXPECT_FALSE(host.StartReceiving(VideoHost::kFourccH264, -320, 240));
  EXPECT_FALSE(host.StartReceiving(VideoHost::kFourccH264, 100000, 240));
  EXPECT_FALSE(host.StartReceiving(0, 320, 240));
  EXPECT_FALSE(host.SetFramerate(0));
  EXPECT_FALSE(host.SetFramerate(-5));
  EXPECT_FALSE(host.SetBitrate(0));
  // Nothing started: refresh requests are answered, frames and packets are
  // taken and dropped.
  EXPECT_TRUE(host.RequestKeyFrame());
  EXPECT_TRUE(host.RequestRecoveryFrame(0));
  // Five bytes are too few for the 12-byte fixed RTP header.
  const uint8_t junk[5] = {0x80, 0x60, 0, 1, 2};
  host.ReceiveRtpPacket(Kel::ByteString(junk, 5));
  host.ReceiveFrame(Kel::ByteString(junk, 5), -1);
  EXPECT_FALSE(host.consumer().IsReady() && host.consumer().IsStarted());
  EXPECT_EQ(client.calls, 0);
}

}  // namespace
