// The assistance agent in process: its entry's keys and bounded text copy,
// and the extension hand-over texts answered to the engine queue.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "shell/host/agent.h"
#include "shell/os/queue.h"

namespace {

// Texts the agent posted to the engine (message 503).
std::vector<std::string> engine_texts() {
  std::vector<std::string> out;
  while (ruk_queue_count() > 0) {
    ruk_msg* m = nullptr;
    if (ruk_msg_recv(&m) != 0) break;
    if (m->id == 503) out.emplace_back(reinterpret_cast<const char*>(ruk_msg_payload(m)), strnlen(reinterpret_cast<const char*>(ruk_msg_payload(m)), m->len));
    ruk_msg_free(m);
  }
  return out;
}

class Agent : public ::testing::Test {
 protected:
  void SetUp() override {
    ruk_queue_init();
    agt_queue_init();
    agt_init(0);
    engine_texts();
  }
};

TEST_F(Agent, KeysAndBoundedTextCopy) {
  EXPECT_EQ(ksn_agps_set_param(25, "x", MOD_RUK, MOD_AGENT), -1);
  EXPECT_EQ(ksn_agps_set_param(28, nullptr, MOD_RUK, MOD_AGENT), -1);  // 8 bytes needed
  EXPECT_EQ(ksn_agps_set_param(30, nullptr, MOD_DISPATCHER, MOD_AGENT), 0);
  // A four-byte heap text: the copy stops at its end (ASan guards the rest).
  std::unique_ptr<char[]> text(new char[4]);
  std::memcpy(text.get(), "abc", 4);
  EXPECT_EQ(ksn_agps_set_param(31, text.get(), MOD_DISPATCHER, MOD_AGENT), 0);
  agt_msg* m = nullptr;
  ASSERT_EQ(agt_msg_recv(&m), 0);
  EXPECT_EQ(m->kind, KSN_AGPS_MSG_REQ_NI);
  EXPECT_EQ(m->len, 0);
  agt_msg_free(m);
  ASSERT_EQ(agt_msg_recv(&m), 0);
  EXPECT_EQ(m->kind, KSN_AGPS_MSG_SUPL_PKSN);
  ASSERT_EQ(m->len, 256);
  const uint8_t* p = agt_msg_payload(m);
  EXPECT_EQ(std::memcmp(p, "abc", 4), 0);
  bool zero = true;
  for (int i = 3; i < 256; ++i) zero = zero && p[i] == 0;
  EXPECT_TRUE(zero);
  agt_msg_free(m);
}

TEST_F(Agent, HandOverTextsAreAnsweredAndBounded) {
  EXPECT_EQ(agt_hrz_text("PKSNRTSEPH,1,3", 14), 0);
  EXPECT_EQ(engine_texts(), std::vector<std::string>{"PKSNCTSEPH"});
  std::string eph = "PKSNDTEPH,0A";
  for (int k = 0; k < 24; ++k) eph += ",00ABCD";
  EXPECT_EQ(agt_hrz_text(eph.c_str(), eph.size()), 0);
  EXPECT_EQ(engine_texts(), std::vector<std::string>{"PKSNACKEPH,10"});
  // Nine digits, a letter outside hexadecimal, an SV out of range: no answer.
  for (const std::string& bad : {std::string("PKSNDTEPH,0A,123456789"), std::string("PKSNDTEPH,0A,12G4"),
                                 std::string("PKSNDTEPH,21,1"), std::string("PKSNDTEPH,")}) {
    EXPECT_EQ(agt_hrz_text(bad.c_str(), bad.size()), -1) << bad;
    EXPECT_TRUE(engine_texts().empty()) << bad;
  }
  // Without a generator to serve predictions the request ends at once.
  const std::string rq = "PKSNRQTEPH,1316,518400,2,5,40";
  EXPECT_EQ(agt_hrz_text(rq.c_str(), rq.size()), 1);
  EXPECT_EQ(engine_texts(), std::vector<std::string>{"PKSNENDHRZ"});
  const std::string long_field = "PKSNRQTEPH,1316,518400,1,123456789";
  EXPECT_EQ(agt_hrz_text(long_field.c_str(), long_field.size()), -1);
}

}  // namespace
