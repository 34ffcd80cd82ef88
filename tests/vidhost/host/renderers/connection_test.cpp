// The connection natives with kelpeer as the calling runtime: an x264
// stream sent as calls 34 reaches the consumer as ffmpeg decodes it, the
// Java peers hear "begin", and detach ends a connection that never came.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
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

TEST(Connection, FramesFromTheRuntimeReachTheConsumer) {
  ASSERT_NE(renderer_test::Env(), nullptr);
  TempDir dir;
  if (!picture_test::HaveTool("ffmpeg") ||
      !picture_test::Run("ffmpeg -v error -f lavfi -i testsrc2=size=320x240:rate=15 -frames:v 10 -c:v libx264 "
                         "-profile:v baseline -pix_fmt yuv420p -y " + dir.File("s.h264")) ||
      !picture_test::Run("ffmpeg -v error -i " + dir.File("s.h264") + " -f rawvideo -pix_fmt yuv420p -y " +
                         dir.File("s.yuv"))) {
    GTEST_SKIP() << "ffmpeg with libx264 not installed";
  }
  const Bytes all = picture_test::ReadFile(dir.File("s.yuv"));
  const size_t n = 320 * 240 * 3 / 2;
  ASSERT_EQ(all.size(), n * 10);
  const Bytes last(all.end() - long(n), all.end());

  jobject producer = renderer_test::New("hn/test/Peer", "()V");
  jobject consumer = renderer_test::New("hn/test/Peer", "()V");
  const std::string prefix = Prefix("frames");
  ASSERT_EQ(Begin(producer, consumer, prefix), 0);
  // StartReceiving (18) of H.264 320 x 240, the frames, then GetCodecCount
  // (5), whose answer comes after every frame was handled.
  const std::vector<std::string> out = RunPeer(
      dir, prefix,
      "listen\ncall 18 1 i:1:875967048 i:2:320 i:3:240\nresponse\nframes " + dir.File("s.h264") +
          " 0\ncall 5 2\nresponse\n");
  ASSERT_EQ(out.size(), 3u);
  EXPECT_EQ(out[1], "sent 10");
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

}  // namespace
