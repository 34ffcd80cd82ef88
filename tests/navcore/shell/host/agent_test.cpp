// The assistance agent in process: its entry's keys and bounded text copy,
// and the extension hand-over texts answered to the engine queue.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "navcore/shell/test_util.h"
#include "satdata/assist/assist_store.h"
#include "satdata/assist/qas_record.h"
#include "shell/engine/engine_msgs.h"
#include "shell/host/agent.h"
#include "shell/host/qas_file.h"
#include "shell/os/queue.h"
#include "solution/engine_ctx.h"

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

// The agent's orbit-prediction delivery reaches the engine's store: the
// engine loop hands each posted record (message 306) to its decoder.
TEST_F(Agent, QasRecordsReachTheStore) {
  nctest::TempDir dir;
  const std::string qas = dir.file("QAS.DAT");
  ASSERT_LT(qas.size(), 30u);
  agt_set_paths(qas.c_str(), dir.file("QASTMP.DAT").c_str());
  const int16_t week = 1316;
  const uint32_t tow = 518400, hour = (week * 604800u + tow) / 3600u;
  std::string file;
  for (int sv = 1; sv <= 32; ++sv) {
    eph_raw e{};
    for (int i = 0; i < 24; ++i) e.words[i] = (0x10101u * static_cast<uint32_t>(sv) + 977u * i) & 0xFFFFFFu;
    for (int i = 1; i < 5; ++i) e.words[i] = 0;
    e.words[0] = (e.words[0] & ~(0x3FFu << 14)) | (week % 1024u) << 14;
    e.words[15] = (e.words[15] & 0xFFu) | ((tow + 3600) / 16u) << 8;
    uint32_t w[QAS_WORDS];
    qas_record_build(e, static_cast<uint8_t>(sv), hour, 1, 2, static_cast<uint8_t>(0x30 + sv), w);
    for (uint32_t v : w)
      for (int b = 0; b < 4; ++b) file += static_cast<char>(v >> (8 * b));
  }
  nctest::write_file(qas, file);
  Core_Context_Bind();
  assist_store_clear();
  ruk_gps_time* g = Core_Get_Context()->gps_time;
  g->week = week;
  g->week_valid = 1;
  g->tow = tow;
  const uint8_t profile[7] = {1, 0, 0, 0, 32, 64, 96};
  ASSERT_EQ(ksn_agps_set_param(AGT_KEY_PROFILE, profile, MOD_DISPATCHER, MOD_AGENT), 0);
  uint8_t req[8] = {1, 0, static_cast<uint8_t>(week), static_cast<uint8_t>(week >> 8)};
  for (int b = 0; b < 4; ++b) req[4 + b] = static_cast<uint8_t>(tow >> (8 * b));
  ASSERT_EQ(ksn_agps_set_param(AGT_KEY_REQUEST, req, MOD_RUK, MOD_AGENT), 0);
  for (int k = 0; k < 2; ++k) {
    agt_msg* m = nullptr;
    ASSERT_EQ(agt_msg_recv(&m), 0);
    agt_handle(m);
    agt_msg_free(m);
  }
  EXPECT_EQ(agt_state(), 0);
  int records = 0;
  while (ruk_queue_count() > 0) {
    ruk_msg* m = nullptr;
    if (ruk_msg_recv(&m) != 0) break;
    if (m->id == 306) {
      ++records;
      engine_msg_handle(m->id, ruk_msg_payload(m), m->len);
    }
    ruk_msg_free(m);
  }
  EXPECT_EQ(records, 32);
  const assist_store& st = *assist_store_get();
  for (int s = 0; s < 32; ++s) {
    EXPECT_EQ(st.eph_flags[s], ASSIST_EPH_PRED) << s + 1;
    eph_raw got;
    eph_unpack_words3(st.pred[s][0], &got);
    EXPECT_EQ(got.words[6], (0x10101u * static_cast<uint32_t>(s + 1) + 977u * 6) & 0xFFFFFFu) << s + 1;
  }
  agt_set_paths("/data/misc/QAS.DAT", "/data/misc/QASTMP.DAT");
}

time_t g_fake_now = 1000000;
time_t fake_clock() { return g_fake_now; }

// A busy agent that hears nothing for more than 60 s is idle again at the
// next message, which it then handles as an idle agent.
TEST_F(Agent, BusyTimeoutReturnsToIdle) {
  agt_set_clock(fake_clock);
  const uint8_t profile[7] = {0, 0, 1, 1, 32, 64, 96};  // SUPL only
  auto deliver = [](int key, const void* data, int src) {
    ASSERT_EQ(ksn_agps_set_param(key, data, src, MOD_AGENT), 0);
    agt_msg* m = nullptr;
    ASSERT_EQ(agt_msg_recv(&m), 0);
    agt_handle(m);
    agt_msg_free(m);
  };
  for (int wait : {60, 61}) {
    deliver(AGT_KEY_PROFILE, profile, MOD_DISPATCHER);
    deliver(AGT_KEY_NI, nullptr, MOD_DISPATCHER);  // a network-initiated session
    ASSERT_EQ(agt_state(), 1);
    ASSERT_EQ(agt_mode(), 4);
    g_fake_now += wait;
    // An extension text from the engine is skipped in a SUPL session, and
    // starts nothing in an idle agent.
    deliver(AGT_KEY_HRZ, "PKSNRQTEPH,1316,518400,0", MOD_RUK);
    EXPECT_EQ(agt_state(), wait > 60 ? 0 : 1) << wait << " s";
  }
  engine_texts();
  agt_set_clock(nullptr);
}

}  // namespace
