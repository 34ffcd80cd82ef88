// Remote operations of the video host that reach the Java peers: start and
// stop of sending and receiving, and the sending frame-rate caps.
#include <gtest/gtest.h>

#include <string>

#include "host/configurations.h"
#include "host/video_host.h"
#include "jvm_support.h"
#include "picture_support.h"

namespace {

struct Frames : Kel::VideoRTPClient {
  void Call2(const uint8_t*, int32_t size, int32_t) override { sizes.push_back(size); }
  std::vector<int32_t> sizes;
};

TEST(VideoHostCalls, SendingAndReceivingReachThePeers) {
  ASSERT_NE(renderer_test::Env(), nullptr);
  // Declared before the host, so it is destroyed after the host that holds its address.
  Frames client;
  VideoHost host(&client);
  JavaObject producer(renderer_test::Vm(), renderer_test::New("hn/test/Peer", "()V"));
  JavaObject consumer(renderer_test::Vm(), renderer_test::New("hn/test/Peer", "()V"));
  host.producer().SetJavaPeer(producer);
  host.consumer().SetJavaPeer(consumer);
  // Caps sending at 320x240 to 15 frames per second; the start below asks for 30 and the peer
  // hears 15.
  Configurations::GetInstance().SetValue("max_sending_fps_for_qvga", "15");

  EXPECT_TRUE(host.StartSending(VideoHost::kFourccH264, 0, 20000, 320, 240, 30));
  EXPECT_EQ(renderer_test::PeerLastCall(producer.object()), "begin 320 240 15 main");
  // The cap also holds for changes while sending: 30 is accepted but stays 15, whereas 12 is below
  // the cap and is taken as it is.
  EXPECT_TRUE(host.SetFramerate(30));
  EXPECT_EQ(host.producer().GetSettings().fps, 15);
  EXPECT_TRUE(host.SetFramerate(12));
  EXPECT_EQ(host.producer().GetSettings().fps, 12);
  EXPECT_EQ(renderer_test::PeerLastCall(producer.object()), "setFPS 12 main");
  EXPECT_TRUE(host.SetBitrate(30000));
  EXPECT_EQ(host.producer().GetSettings().bitrate, 30000);
  EXPECT_TRUE(host.StopSending());
  EXPECT_EQ(renderer_test::PeerLastCall(producer.object()), "end main");

  // Set while nothing is being sent; the next start must pick it up.
  host.SetSpeed(5);
  EXPECT_TRUE(host.StartSending(VideoHost::kFourccH264, 0, 20000, 160, 120, 30));
  EXPECT_EQ(host.producer().GetSettings().speed, 5);
  EXPECT_TRUE(host.StopSending());

  EXPECT_TRUE(host.StartReceiving(VideoHost::kFourccH264, 320, 240));
  EXPECT_EQ(renderer_test::PeerLastCall(consumer.object()), "begin 320 240 main");
  // Receiving has started but no stream data was delivered, so the consumer must not be ready yet.
  EXPECT_FALSE(host.consumer().IsReady());
  EXPECT_TRUE(host.StopReceiving());
  EXPECT_EQ(renderer_test::PeerLastCall(consumer.object()), "end main");
  EXPECT_FALSE(host.consumer().IsReady());

  // The peers are declared after the host and so destroyed before it; both are detached while they
  // still exist.
  host.producer().Detach();
  host.consumer().Detach();
  // The configuration is one instance for the whole process, so the 15 must not stay behind for
  // later tests.
  Configurations::GetInstance().SetValue("max_sending_fps_for_qvga", "10");
}

}  // namespace
