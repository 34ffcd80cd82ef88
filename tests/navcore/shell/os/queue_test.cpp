/*
 * Checks the engine queue and its agent counterpart through allocation, send, receive, release and
 * a second set-up. A message belongs to its allocator until a send returns 0, then to the queue,
 * and after a receive that returns 0 to the receiver, which frees it. The queue calls take no
 * handle, so the tests share one queue; the fixture therefore sets it up before each engine test
 * and empties it afterwards.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "shell/log/dbglog.h"
#include "shell/os/osal.h"
#include "shell/os/queue.h"
#include "navcore/shell/test_util.h"

namespace {

ruk_msg* make_msg(uint16_t id, uint32_t value) {
  // The size asked for counts RUK_MSG_EXTRA on top of the payload, while len holds the payload
  // alone, here 4 bytes.
  ruk_msg* m = ruk_msg_alloc(4 + RUK_MSG_EXTRA);
  m->id = id;
  m->len = 4;
  std::memcpy(ruk_msg_payload(m), &value, 4);
  return m;
}

uint32_t value_of(ruk_msg* m) {
  uint32_t v;
  std::memcpy(&v, ruk_msg_payload(m), 4);
  return v;
}

void drain_engine_queue() {
  // The count is tested first because a receive on an empty queue waits for a message.
  while (ruk_queue_count() > 0) {
    ruk_msg* m = nullptr;
    if (ruk_msg_recv(&m) == 0) ruk_msg_free(m);
  }
}

class EngineQueue : public ::testing::Test {
 protected:
  void SetUp() override {
    ruk_queue_init();
    dbg_filter_clear();
  }
  void TearDown() override {
    drain_engine_queue();
    dbg_filter_clear();
  }
};

TEST_F(EngineQueue, FullQueueRefusesWithDebugLineAndKeepsOrderAcrossWrap) {
  nctest::SinkCapture sink;
  dbg_filter_set(DBG_MSG, 1);
  // Move the positions so the ring wraps inside the test.
  for (uint32_t i = 0; i < 100; ++i) ASSERT_EQ(ruk_msg_send(make_msg(7, i)), 0);
  drain_engine_queue();
  // Each value is also the message's place in line, so the receives below can check the order.
  for (uint32_t i = 0; i < RUK_QUEUE_SLOTS; ++i) ASSERT_EQ(ruk_msg_send(make_msg(7, i)), 0);
  ruk_msg* extra = make_msg(7, 999);
  EXPECT_EQ(ruk_msg_send(extra), -1);
  EXPECT_NE(sink.take().find(",RIR,ERR,MSG,RUKMsgS,FULL\r\n"), std::string::npos);
  ruk_msg* m = nullptr;
  ASSERT_EQ(ruk_msg_recv(&m), 0);  // a full queue answers at once
  EXPECT_EQ(value_of(m), 0u);
  ruk_msg_free(m);
  // The refused send left extra with the caller, so the same pointer can go in again. It takes the
  // room that value 0 gave up and comes out last, after 1 to RUK_QUEUE_SLOTS - 1.
  EXPECT_EQ(ruk_msg_send(extra), 0);
  for (uint32_t i = 1; i < RUK_QUEUE_SLOTS; ++i) {
    ASSERT_EQ(ruk_msg_recv(&m), 0);
    EXPECT_EQ(value_of(m), i);
    ruk_msg_free(m);
  }
  ASSERT_EQ(ruk_msg_recv(&m), 0);
  EXPECT_EQ(value_of(m), 999u);
  ruk_msg_free(m);
}

// What a queue still holds when it is set up again (sent after its reader
// stopped) is freed, not dropped: the sanitizer build finds a dropped one.
TEST_F(EngineQueue, InitAgainFreesWhatIsStillQueued) {
  for (uint32_t i = 0; i < 3; ++i) ASSERT_EQ(ruk_msg_send(make_msg(7, i)), 0);
  ruk_queue_init();
  EXPECT_EQ(ruk_queue_count(), 0);
  ASSERT_EQ(ruk_msg_send(make_msg(7, 5)), 0);
  ruk_msg* m = nullptr;
  ASSERT_EQ(ruk_msg_recv(&m), 0);
  EXPECT_EQ(value_of(m), 5u);
  ruk_msg_free(m);
  for (uint32_t i = 0; i < 2; ++i) ASSERT_EQ(ruk_msg_send(make_msg(7, i)), 0);
  // Discard returns how many messages it removed, here the two just sent.
  EXPECT_EQ(ruk_queue_discard(), 2);
  EXPECT_EQ(ruk_queue_count(), 0);
}

TEST_F(EngineQueue, BadArgumentsAreReported) {
  nctest::SinkCapture sink;
  dbg_filter_set(DBG_MSG, 1);
  EXPECT_EQ(ruk_msg_alloc(0), nullptr);
  EXPECT_EQ(ruk_msg_send(nullptr), -1);
  EXPECT_EQ(ruk_msg_recv(nullptr), -1);
  ruk_msg_free(nullptr);
  EXPECT_EQ(agt_msg_alloc(0), nullptr);
  std::string out = sink.take();
  for (const char* want : {"RUKMsgA,Size<=0", "RUKMsgS,NULL", "RUKMsgR,NULL", "RUKMsgF,NULL",
                           "AGTMsgA,Size<=0"}) {
    EXPECT_NE(out.find(want), std::string::npos) << want;
  }
}

TEST_F(EngineQueue, ReceiveBlocksUntilSend) {
  std::atomic<bool> got{false};
  std::thread rx([&] {
    ruk_msg* m = nullptr;
    int rc;
    // A return of 1 brings no message, so the thread asks again; 0 and -1 both end the loop.
    while ((rc = ruk_msg_recv(&m)) == 1) {
    }
    ASSERT_EQ(rc, 0);
    EXPECT_EQ(m->id, 1001);
    ruk_msg_free(m);
    got = true;
  });
  ruk_sleep_ms(50);
  EXPECT_FALSE(got.load());
  // A message without payload still needs RUK_MSG_EXTRA bytes, since a size of 0 is refused.
  ruk_msg* stop = ruk_msg_alloc(RUK_MSG_EXTRA);
  stop->id = 1001;
  stop->len = 0;
  ASSERT_EQ(ruk_msg_send(stop), 0);
  rx.join();
  EXPECT_TRUE(got.load());
}

// Four senders post 10,000 messages each while one receiver takes them: all
// arrive, in each sender's order; refused sends are retried by the sender.
TEST_F(EngineQueue, FourSendersTenThousandEachArriveInOrder) {
  constexpr int kSenders = 4;
  constexpr uint32_t kEach = 10000;
  std::vector<std::thread> senders;
  for (int s = 0; s < kSenders; ++s) {
    senders.emplace_back([s] {
      for (uint32_t i = 0; i < kEach; ++i) {
        // The id carries the sender's index and the value its running number, so the receiver can
        // follow four sequences through one queue.
        ruk_msg* m = make_msg(static_cast<uint16_t>(s), i);
        while (ruk_msg_send(m) != 0) std::this_thread::yield();
      }
    });
  }
  uint32_t next[kSenders] = {};
  uint32_t total = 0;
  bool ordered = true;
  while (total < kSenders * kEach) {
    ruk_msg* m = nullptr;
    int rc = ruk_msg_recv(&m);
    if (rc == 1) continue;
    ASSERT_EQ(rc, 0);
    ASSERT_LT(m->id, kSenders);
    // A break in the order only clears the flag, so the receiver goes on making room and the
    // senders can finish.
    if (value_of(m) != next[m->id]) ordered = false;
    next[m->id] = value_of(m) + 1;
    ruk_msg_free(m);
    ++total;
  }
  for (auto& t : senders) t.join();
  EXPECT_TRUE(ordered);
  for (uint32_t n : next) EXPECT_EQ(n, kEach);
  EXPECT_EQ(ruk_queue_count(), 0);
}

TEST(AgentQueue, CarriesModulesAndKind) {
  agt_queue_init();
  agt_msg* m = agt_msg_alloc(7 + AGT_MSG_EXTRA);
  m->src = MOD_DISPATCHER;
  m->dst = MOD_AGENT;
  m->kind = KSN_AGPS_MSG_PROFILE;
  m->len = 7;
  ASSERT_EQ(agt_msg_send(m), 0);
  agt_msg* got = nullptr;
  ASSERT_EQ(agt_msg_recv(&got), 0);
  // The queue hands over the pointer itself, so the one free below releases the message that was
  // allocated above.
  EXPECT_EQ(got, m);
  EXPECT_STREQ(agt_module_name(got->src), "MOD_DISPATCHER");
  EXPECT_STREQ(agt_kind_name(got->kind), "KSN_AGPS_MSG_PROFILE");
  EXPECT_STREQ(agt_module_name(99), "");
  agt_msg_free(got);
}

}  // namespace
