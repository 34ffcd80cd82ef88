// The connection natives with kelpeer as the calling runtime: an x264
// stream sent as calls 34, or as ffmpeg's RTP packets in calls 19, reaches
// the consumer as ffmpeg decodes it; camera frames reach the runtime as
// calls 2 that ffmpeg decodes; the Java peers hear "begin"; detach ends a
// connection that never came, and a runtime that never listens gets 5
// connection attempts.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "host/video_host_connection.h"
#include "host/video_host_natives.h"
#include "jvm_support.h"
#include "picture_support.h"

namespace {

using picture_test::Bytes;
using picture_test::TempDir;

std::string Prefix(const char* name) { return "hn" + std::to_string(getpid()) + name; }

jint Begin(jobject producer, jobject consumer, const std::string& prefix) {
  JNIEnv* env = renderer_test::Env();
  jstring p = env->NewStringUTF(prefix.c_str());
  const jint r = Java_com_tallix_AndroidVideoHost_Core_VideoHost_begin(env, nullptr, producer, consumer, p);
  env->DeleteLocalRef(p);
  return r;
}

std::vector<std::string> RunPeer(const TempDir& dir, const std::string& prefix, const std::string& script) {
  const std::string path = dir.File("script");
  picture_test::WriteFile(path, Bytes(script.begin(), script.end()));
  const std::string cmd = std::string(HN_BIN_DIR) + "/kelpeer " + prefix + " < " + path + " 2>/dev/null";
  FILE* p = popen(cmd.c_str(), "r");
  std::vector<std::string> lines;
  char buf[4096];
  while (p && fgets(buf, sizeof buf, p)) {
    std::string l(buf);
    if (!l.empty() && l.back() == '\n') l.pop_back();
    lines.push_back(l);
  }
  if (p) pclose(p);
  return lines;
}

bool WaitFor(const picture_test::LogCapture& log, const std::string& line) {
  for (int i = 0; i < 200 && !log.Contains(line); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  return log.Contains(line);
}

TEST(Connection, DetachEndsAConnectionThatNeverCame) {
  ASSERT_NE(renderer_test::Env(), nullptr);
  picture_test::LogCapture log;
  jobject producer = renderer_test::New("hn/test/Peer", "()V");
  jobject consumer = renderer_test::New("hn/test/Peer", "()V");
  EXPECT_EQ(Begin(producer, consumer, Prefix("a")), 0);
  auto& c = Kel::KelVideoHostConnection::Instance();
  EXPECT_EQ(std::string(c.FromKey()), Prefix("a") + "vidrtp_from_tallixkit_key");
  EXPECT_EQ(std::string(c.ToKey()), Prefix("a") + "vidrtp_to_tallixkit_key");
  ASSERT_TRUE(c.Host());
  // A second begin replaces the first connection and its host.
  EXPECT_EQ(Begin(producer, consumer, Prefix("b")), 0);
  EXPECT_TRUE(WaitFor(log, "StartVideohostThread m_RtpIfServer connection failed"));
  Java_com_tallix_AndroidVideoHost_Core_VideoHost_detach(renderer_test::Env(), nullptr);
  c.WaitDisconnect();
  EXPECT_FALSE(c.Host());
  Java_com_tallix_AndroidVideoHost_Core_VideoHost_detach(renderer_test::Env(), nullptr);
  EXPECT_TRUE(log.Contains("Java_com_tallix_VideoHost_detach: videohost instance not created!!!"));
  EXPECT_FALSE(Java_com_tallix_AndroidVideoHost_Core_ConsumerThread_isReady(renderer_test::Env(), nullptr));
  renderer_test::Env()->DeleteGlobalRef(producer);
  renderer_test::Env()->DeleteGlobalRef(consumer);
}

// A 320 x 240 x264 stream (10 pictures) and ffmpeg's decode of its last
// picture; false when ffmpeg with libx264 is missing.
bool MakeStream(const TempDir& dir, Bytes* last) {
  if (!picture_test::HaveTool("ffmpeg") ||
      !picture_test::Run("ffmpeg -v error -f lavfi -i testsrc2=size=320x240:rate=15 -frames:v 10 -c:v libx264 "
                         "-profile:v baseline -pix_fmt yuv420p -y " + dir.File("s.h264")) ||
      !picture_test::Run("ffmpeg -v error -i " + dir.File("s.h264") + " -f rawvideo -pix_fmt yuv420p -y " +
                         dir.File("s.yuv"))) {
    return false;
  }
  const Bytes all = picture_test::ReadFile(dir.File("s.yuv"));
  const size_t n = 320 * 240 * 3 / 2;
  if (all.size() != n * 10) return false;
  last->assign(all.end() - long(n), all.end());
  return true;
}

// ffmpeg's RTP packets of the stream, caught on a UDP socket of our own, in
// kelpeer's file form: each packet after its 16-bit big-endian length.
// Returns the packet count (0 on failure).
int FfmpegRtpFile(const std::string& stream, const std::string& path) {
  const int rx = socket(AF_INET, SOCK_DGRAM, 0);
  int big = 4 << 20;
  setsockopt(rx, SOL_SOCKET, SO_RCVBUF, &big, sizeof big);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  if (bind(rx, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
      getsockname(rx, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
    close(rx);
    return 0;
  }
  std::atomic<bool> done{false};
  bool sent = false;
  std::thread ff([&] {
    sent = picture_test::Run("ffmpeg -nostdin -v error -i " + stream + " -c copy -f rtp -pkt_size 1000 rtp://127.0.0.1:" +
                             std::to_string(ntohs(a.sin_port)) + " >/dev/null");
    done = true;
  });
  Bytes file;
  int count = 0;
  for (;;) {
    pollfd p{rx, POLLIN, 0};
    if (poll(&p, 1, 300) <= 0) {
      if (done) break;
      continue;
    }
    uint8_t buf[2048];
    const ssize_t n = recv(rx, buf, sizeof buf, 0);
    if (n <= 12) continue;
    file.push_back(static_cast<uint8_t>(n >> 8));
    file.push_back(static_cast<uint8_t>(n));
    file.insert(file.end(), buf, buf + n);
    ++count;
  }
  ff.join();
  close(rx);
  picture_test::WriteFile(path, file);
  return sent ? count : 0;
}

// StartReceiving (18) of H.264 320 x 240, then the peer's send command,
// then GetCodecCount (5), whose answer comes after every frame was handled:
// the consumer's picture is the stream's last one as ffmpeg decodes it,
// and it is not ready once receiving stops.
void ExpectReceived(const TempDir& dir, const std::string& prefix, const std::string& send, const Bytes& last,
                    const std::string& sentLine) {
  jobject producer = renderer_test::New("hn/test/Peer", "()V");
  jobject consumer = renderer_test::New("hn/test/Peer", "()V");
  ASSERT_EQ(Begin(producer, consumer, prefix), 0);
  EXPECT_FALSE(Java_com_tallix_AndroidVideoHost_Core_ConsumerThread_isReady(renderer_test::Env(), nullptr));
  const std::vector<std::string> out =
      RunPeer(dir, prefix, "listen\ncall 18 1 i:1:875967048 i:2:320 i:3:240\nresponse\n" + send + "\ncall 5 2\nresponse\n");
  ASSERT_EQ(out.size(), 3u);
  EXPECT_EQ(out[1], sentLine);
  std::shared_ptr<VideoHost> host = Kel::KelVideoHostConnection::Instance().Host();
  ASSERT_TRUE(host);
  EXPECT_TRUE(Java_com_tallix_AndroidVideoHost_Core_ConsumerThread_isReady(renderer_test::Env(), nullptr));
  Bytes got;
  host->consumer().read([&](const ImageDescriptor& p) {
    for (int r = 0; r < 240; ++r) got.insert(got.end(), p.plane0 + r * p.format.stride0, p.plane0 + r * p.format.stride0 + 320);
    for (int r = 0; r < 120; ++r) got.insert(got.end(), p.plane1 + r * p.format.stride1, p.plane1 + r * p.format.stride1 + 160);
    for (int r = 0; r < 120; ++r) got.insert(got.end(), p.plane2 + r * p.format.stride2, p.plane2 + r * p.format.stride2 + 160);
    return 1;
  });
  EXPECT_TRUE(got == last);
  EXPECT_TRUE(host->StopReceiving());
  EXPECT_FALSE(Java_com_tallix_AndroidVideoHost_Core_ConsumerThread_isReady(renderer_test::Env(), nullptr));
  host.reset();
  Java_com_tallix_AndroidVideoHost_Core_VideoHost_detach(renderer_test::Env(), nullptr);
  Kel::KelVideoHostConnection::Instance().WaitDisconnect();
  renderer_test::Env()->DeleteGlobalRef(producer);
  renderer_test::Env()->DeleteGlobalRef(consumer);
}

TEST(Connection, FramesFromTheRuntimeReachTheConsumer) {
  ASSERT_NE(renderer_test::Env(), nullptr);
  TempDir dir;
  Bytes last;
  if (!MakeStream(dir, &last)) GTEST_SKIP() << "ffmpeg with libx264 not installed";
  ExpectReceived(dir, Prefix("frames"), "frames " + dir.File("s.h264") + " 0", last, "sent 10");
}

TEST(Connection, FfmpegRtpPacketsFromTheRuntimeReachTheConsumer) {
  ASSERT_NE(renderer_test::Env(), nullptr);
  TempDir dir;
  Bytes last;
  if (!MakeStream(dir, &last)) GTEST_SKIP() << "ffmpeg with libx264 not installed";
  const int packets = FfmpegRtpFile(dir.File("s.h264"), dir.File("s.rtp"));
  ASSERT_GT(packets, 10);
  ExpectReceived(dir, Prefix("rtp"), "rtp " + dir.File("s.rtp"), last, "sent " + std::to_string(packets));
}

// A runtime that connects but never listens: the host tries its own
// connection 5 times, then closes the accepted socket and ends.
TEST(Connection, PeerThatNeverListensSeesFiveAttempts) {
  ASSERT_NE(renderer_test::Env(), nullptr);
  TempDir dir;
  picture_test::LogCapture log;
  jobject producer = renderer_test::New("hn/test/Peer", "()V");
  jobject consumer = renderer_test::New("hn/test/Peer", "()V");
  const std::string prefix = Prefix("deaf");
  ASSERT_EQ(Begin(producer, consumer, prefix), 0);
  // kelpeer ends at once: the connection it made is closed on its side
  // too, which changes nothing for the host's own connection attempts.
  std::thread peer([&] { RunPeer(dir, prefix, "closed\n"); });
  EXPECT_TRUE(WaitFor(log, "StartVideohostThread m_RtpIfClient connection failed"));
  peer.join();
  // kelpeer logs into the same file: only the host's attempts, between its
  // start and end of connecting to the runtime's key, are counted.
  const std::string text = log.Text();
  const std::string key = prefix + "vidrtp_to_tallixkit_key";
  const size_t from = text.find("Connect: " + key + ", server: 0"), to = text.find("Connect: " + key + " client connect failed");
  ASSERT_NE(from, std::string::npos);
  ASSERT_NE(to, std::string::npos);
  const std::string attempt = "V/KEL: ClientConnect: connect\n";
  int attempts = 0;
  for (size_t at = text.find(attempt, from); at < to; at = text.find(attempt, at + 1)) ++attempts;
  EXPECT_EQ(attempts, 5);
  Java_com_tallix_AndroidVideoHost_Core_VideoHost_detach(renderer_test::Env(), nullptr);
  Kel::KelVideoHostConnection::Instance().WaitDisconnect();
  renderer_test::Env()->DeleteGlobalRef(producer);
  renderer_test::Env()->DeleteGlobalRef(consumer);
}

// The combined PSNR of the three planes of a 320 x 240 I420 picture against
// the reference, over columns x0 .. 320 - x0 (the turned square of a quarter
// turn, or all of it).
double Psnr(const uint8_t* got, const uint8_t* want, int x0) {
  double sum = 0;
  long count = 0;
  const uint8_t* g = got;
  const uint8_t* w = want;
  for (int p = 0; p < 3; ++p) {
    const int sub = p ? 2 : 1, pw = 320 / sub, ph = 240 / sub;
    for (int r = 0; r < ph; ++r) {
      for (int c = x0 / sub; c < pw - x0 / sub; ++c) {
        const double d = double(g[r * pw + c]) - double(w[r * pw + c]);
        sum += d * d;
        ++count;
      }
    }
    g += pw * ph;
    w += pw * ph;
  }
  const double mse = sum / double(count);
  return mse <= 0 ? 99 : 10 * std::log10(255.0 * 255.0 / mse);
}

// The sending path end to end: the runtime starts sending H.264 320 x 240 at
// 15 pictures a second, Java hears "begin", and camera frames given to the
// producer's native with every rotation and mirror come to the runtime as
// calls 2 that ffmpeg decodes with error detection on, a key picture first,
// each within 30 dB of ffmpeg's own turn of the camera picture.
TEST(Connection, SendingFromTheCameraToTheRuntime) {
  ASSERT_NE(renderer_test::Env(), nullptr);
  if (!picture_test::HaveTool("ffmpeg")) GTEST_SKIP() << "ffmpeg not installed";
  TempDir dir;
  constexpr int kFrames = 150, kPerTurn = 25;
  constexpr size_t kBytes = 320 * 240 * 3 / 2;
  const std::string make = "ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=320x240:rate=15 -frames:v " +
                           std::to_string(kFrames) + " -f rawvideo -pix_fmt ";
  ASSERT_TRUE(picture_test::Run(make + "nv21 " + dir.File("clip.nv21")));
  ASSERT_TRUE(picture_test::Run(make + "yuv420p " + dir.File("clip.yuv")));
  const Bytes clip = picture_test::ReadFile(dir.File("clip.nv21"));
  const Bytes source = picture_test::ReadFile(dir.File("clip.yuv"));
  ASSERT_EQ(clip.size(), kBytes * kFrames);
  const struct {
    int rotation;
    bool flip;
    const char* filter;  // ffmpeg's view of the same turn
    int x0;              // first column of the picture area
  } turns[] = {{0, false, "null", 0},
               {90, false, "crop=240:240:40:0,transpose=clock", 40},
               {180, false, "hflip,vflip", 0},
               {270, false, "crop=240:240:40:0,transpose=cclock", 40},
               {0, true, "hflip", 0},
               {90, true, "crop=240:240:40:0,transpose=clock,hflip", 40}};
  static_assert(sizeof turns / sizeof turns[0] * kPerTurn == kFrames, "every frame has a turn");

  JNIEnv* env = renderer_test::Env();
  jobject producer = renderer_test::New("hn/test/Peer", "()V");
  jobject consumer = renderer_test::New("hn/test/Peer", "()V");
  const std::string prefix = Prefix("send");
  ASSERT_EQ(Begin(producer, consumer, prefix), 0);
  // StartSending (21): H.264, bit rate 100000, 320 x 240, 15 per second.
  auto peer = std::async(std::launch::async, [&] {
    return RunPeer(dir, prefix,
                   "listen\ncall 21 1 i:1:875967048 i:2:0 i:3:100000 i:4:320 i:5:240 i:6:15\nresponse\nsave " +
                       std::to_string(kFrames) + " " + dir.File("sent.264") + "\ncall 22 2\nresponse\n");
  });
  for (int i = 0; i < 400 && renderer_test::PeerLastCall(producer) != "begin 320 240 15 native"; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  ASSERT_EQ(renderer_test::PeerLastCall(producer), "begin 320 240 15 native");
  // The camera offers the stream size itself.
  jintArray sizes = env->NewIntArray(2), selected = env->NewIntArray(2);
  const jint offered[2] = {320, 240};
  env->SetIntArrayRegion(sizes, 0, 2, offered);
  ASSERT_TRUE(Java_com_tallix_AndroidVideoHost_Core_Producer_requestResolution(env, nullptr, sizes, 320, 240, selected));
  jint chosen[2] = {0, 0};
  env->GetIntArrayRegion(selected, 0, 2, chosen);
  EXPECT_EQ(chosen[0], 320);
  EXPECT_EQ(chosen[1], 240);
  env->DeleteLocalRef(sizes);
  env->DeleteLocalRef(selected);
  jbyteArray frame = env->NewByteArray(jsize(kBytes));
  // Frames come no faster than the camera's 15 a second, also after a stall
  // of a loaded machine: the encoder's rate control runs on the clock and
  // drops pictures that come in a burst.
  auto due = std::chrono::steady_clock::now();
  for (int k = 0; k < kFrames; ++k) {
    std::this_thread::sleep_until(due);
    due = std::chrono::steady_clock::now() + std::chrono::microseconds(1000000 / 15);
    env->SetByteArrayRegion(frame, 0, jsize(kBytes), reinterpret_cast<const jbyte*>(clip.data() + kBytes * size_t(k)));
    const auto& t = turns[k / kPerTurn];
    Java_com_tallix_AndroidVideoHost_Core_Producer_processFrame(env, nullptr, frame, NV21ImageType, 320, 240,
                                                                JNI_FALSE, JNI_TRUE, 0, 320, 240,
                                                                t.flip ? JNI_TRUE : JNI_FALSE, t.rotation);
  }
  env->DeleteLocalRef(frame);
  // Every frame was written before its native returned; a dropped picture
  // would leave the peer waiting, and closing the sockets ends its wait.
  if (peer.wait_for(std::chrono::seconds(60)) != std::future_status::ready)
    Java_com_tallix_AndroidVideoHost_Core_VideoHost_detach(env, nullptr);
  const std::vector<std::string> out = peer.get();
  ASSERT_EQ(out.size(), 3u);
  EXPECT_EQ(out[0], "response 5A720154037A");
  EXPECT_EQ(out[1], "saved " + std::to_string(kFrames));
  // StopSending (22) ends the producer: Java hears "end".
  EXPECT_EQ(out[2], "response 5A720254017A");
  EXPECT_EQ(renderer_test::PeerLastCall(producer), "end native");
  Java_com_tallix_AndroidVideoHost_Core_VideoHost_detach(env, nullptr);
  Kel::KelVideoHostConnection::Instance().WaitDisconnect();

  // The first picture is a key picture.
  const Bytes sent = picture_test::ReadFile(dir.File("sent.264"));
  int firstSlice = 0;
  for (size_t i = 0; i + 3 < sent.size() && !firstSlice; ++i) {
    if (sent[i] == 0 && sent[i + 1] == 0 && sent[i + 2] == 1) {
      const int type = sent[i + 3] & 31;
      if (type == 1 || type == 5) firstSlice = type;
    }
  }
  EXPECT_EQ(firstSlice, 5);
  ASSERT_TRUE(picture_test::Run("ffmpeg -nostdin -v error -xerror -err_detect explode -y -i " + dir.File("sent.264") +
                                " -f rawvideo -pix_fmt yuv420p " + dir.File("decoded.yuv")));
  const Bytes decoded = picture_test::ReadFile(dir.File("decoded.yuv"));
  ASSERT_EQ(decoded.size(), kBytes * kFrames);
  for (size_t s = 0; s < sizeof turns / sizeof turns[0]; ++s) {
    const auto from = source.begin() + long(s * kPerTurn * kBytes);
    const Bytes want = picture_test::Ffmpeg(dir, Bytes(from, from + long(kPerTurn * kBytes)), "yuv420p", 320, 240,
                                            turns[s].filter, "yuv420p");
    ASSERT_EQ(want.size(), kPerTurn * (turns[s].x0 ? 240 * 240 * 3 / 2 : kBytes)) << turns[s].filter;
    for (int k = 0; k < kPerTurn; ++k) {
      const uint8_t* got = decoded.data() + (s * kPerTurn + size_t(k)) * kBytes;
      Bytes ref(kBytes, 0);
      if (turns[s].x0) {
        // The square sits in the middle of the stream picture.
        const uint8_t* q = want.data() + size_t(k) * 240 * 240 * 3 / 2;
        uint8_t* r = ref.data();
        for (int p = 0; p < 3; ++p) {
          const int sub = p ? 2 : 1, side = 240 / sub, pw = 320 / sub, x0 = 40 / sub;
          for (int y = 0; y < side; ++y) std::copy(q + y * side, q + (y + 1) * side, r + y * pw + x0);
          q += side * side;
          r += pw * side;
        }
      } else {
        std::copy(want.begin() + long(size_t(k) * kBytes), want.begin() + long(size_t(k + 1) * kBytes), ref.begin());
      }
      EXPECT_GE(Psnr(got, ref.data(), turns[s].x0), 30.0) << "frame " << s * kPerTurn + size_t(k) << " "
                                                         << turns[s].filter;
    }
  }
  env->DeleteGlobalRef(producer);
  env->DeleteGlobalRef(consumer);
}

}  // namespace
