// Calls into a Java peer through JavaObject, from the Java main thread and
// from native threads, which are attached on their first call and detached
// when they end.
#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "host/java_object.h"
#include "jvm_support.h"
#include "picture_support.h"

namespace {

using renderer_test::Env;

int LiveThreads() {
  JNIEnv* env = Env();
  jclass c = env->FindClass("hn/test/Peer");
  jmethodID m = env->GetStaticMethodID(c, "liveThreads", "()I");
  const int n = env->CallStaticIntMethod(c, m);
  if (env->ExceptionCheck()) env->ExceptionClear();
  env->DeleteLocalRef(c);
  return n;
}

TEST(JavaObject, NullObjectTouchesNoVm) {
  JavaObject none;
  const int32_t v[] = {1};
  EXPECT_EQ(none.CallIntArrayMethod("begin", v, 1), 1);
  EXPECT_EQ(none.CallIntMethod("end"), -1);
  EXPECT_EQ(none.AcquireEnv(), nullptr);
  none.Release();
}

TEST(JavaObject, CallsThePeerAndReportsFailures) {
  ASSERT_NE(Env(), nullptr);
  picture_test::LogCapture log;
  JavaObject peer(renderer_test::Vm(), renderer_test::New("hn/test/Peer", "()V"));
  ASSERT_NE(peer.object(), nullptr);
  const int32_t size[] = {320, 240, 15};
  EXPECT_EQ(peer.CallIntArrayMethod("begin", size, 3), 0);
  EXPECT_EQ(renderer_test::PeerLastCall(peer.object()), "begin 320 240 15 main");
  EXPECT_EQ(peer.CallIntMethod("end"), 0);
  EXPECT_EQ(renderer_test::PeerLastCall(peer.object()), "end main");

  // A missing method and a throwing one leave no exception pending.
  EXPECT_EQ(peer.CallIntArrayMethod("nosuch", size, 3), 3);
  EXPECT_EQ(peer.CallIntMethod("nosuch"), -1);
  EXPECT_EQ(peer.CallIntMethod("fail"), -3);
  EXPECT_EQ(peer.CallIntArrayMethod("failArray", size, 3), 5);
  EXPECT_FALSE(Env()->ExceptionCheck());
  EXPECT_TRUE(log.Contains("E/JavaObject: no method nosuch([I)I"));
  EXPECT_TRUE(log.Contains("CallIntMethod(fail): Java exception cleared"));

  // A copy calls the same peer; the one Release clears its own copy.
  JavaObject copy = peer;
  EXPECT_EQ(copy.CallIntMethod("end"), 0);
  copy.Release();
  EXPECT_EQ(copy.object(), nullptr);
  EXPECT_EQ(copy.CallIntMethod("end"), -1);
}

TEST(JavaObject, NativeThreadsAreDetachedWhenTheyEnd) {
  ASSERT_NE(Env(), nullptr);
  JavaObject peer(renderer_test::Vm(), renderer_test::New("hn/test/Peer", "()V"));
  const int before = LiveThreads();
  for (int round = 0; round < 3; ++round) {
    int r = -100;
    std::thread t([&] {
      const int32_t fps[] = {10};
      r = peer.CallIntArrayMethod("setFPS", fps, 1);
      // A second call on the same thread keeps its one attachment.
      if (r == 0) r = peer.CallIntMethod("end");
    });
    t.join();
    EXPECT_EQ(r, 0);
  }
  EXPECT_EQ(renderer_test::PeerLastCall(peer.object()), "end native");
  EXPECT_EQ(LiveThreads(), before);
  // The Java main thread stays attached after its own calls.
  EXPECT_EQ(peer.CallIntMethod("end"), 0);
  JNIEnv* env = nullptr;
  EXPECT_EQ(renderer_test::Vm()->GetEnv(reinterpret_cast<void**>(&env), JNI_VERSION_1_6), JNI_OK);
  peer.Release();
}

}  // namespace
