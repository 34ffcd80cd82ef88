// The extension hand-over end to end with a generator that serves
// predictions: the agent answers the engine's request from the generator
// (host list, prediction records, end), the engine takes the records into
// its store; and the agent's source choice counts the SVs the generator
// covers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "day_fixture.h"
#include "ephext/service.h"
#include "satdata/assist/assist_store.h"
#include "satdata/assist/hrz_exchange.h"
#include "shell/engine/hrz_text.h"
#include "shell/host/agent.h"
#include "shell/os/queue.h"
#include "solution/engine_ctx.h"

namespace {

const int32_t kAt = kDay + 20 * 3600;  // four hours past the newest broadcast

struct EngineQueue {
  std::vector<std::string> texts;  // message 503
  int hrz_starts = 0;              // message 506
};

EngineQueue drain() {
  EngineQueue q;
  while (ruk_queue_count() > 0) {
    ruk_msg* m = nullptr;
    if (ruk_msg_recv(&m) != 0) break;
    const char* p = reinterpret_cast<const char*>(ruk_msg_payload(m));
    if (m->id == 503) q.texts.emplace_back(p, strnlen(p, m->len));
    if (m->id == 506) ++q.hrz_starts;
    ruk_msg_free(m);
  }
  return q;
}

class HandOver : public HrzDay {
 protected:
  void SetUp() override {
    HrzDay::SetUp();
    if (day().empty()) GTEST_SKIP() << "shared test data absent";
    ASSERT_EQ(hrz_api_set_path(dir_.c_str()), 1);
    ASSERT_EQ(hrz_api_init(), 1);
    ruk_queue_init();
    agt_queue_init();
    agt_init(0);
    Core_Context_Bind();
    hrzx_reset();
    assist_store_clear();
  }
  // The day's ephemerides of `prns` (all when empty) up to 16 h, then
  // generation until nothing is left; the SVs covered at kAt.
  std::set<int> predict(const std::set<int>& prns) {
    std::vector<rinex::Ephemeris> in;
    for (const rinex::Ephemeris& e : day())
      if (e.week == kDayWeek && e.toe <= kDay + 16 * 3600 && (prns.empty() || prns.count(e.prn))) in.push_back(e);
    std::sort(in.begin(), in.end(), [](const auto& a, const auto& b) { return a.toe < b.toe; });
    for (const rinex::Ephemeris& e : in) {
      uint32_t w[24];
      words_of(e, w);
      hrz_api_put_broadcast_eph(e.prn, w);
    }
    // The agent asks for the status after each ephemeris; that requests the
    // generation the generator thread then runs.
    hrz_api_check_status(0, 0);
    for (int calls = 0; calls < 3000 && hrz_api_generate(0, 0) == 0;) ++calls;
    uint8_t flags[32] = {};
    std::set<int> covered;
    if (hrz_api_get_sv_flags(kDayWeek, kAt, flags) == 1)
      for (int k = 0; k < 32; ++k)
        if (flags[k]) covered.insert(k + 1);
    return covered;
  }
  static void deliver(int key, const void* data, int src) {
    ASSERT_EQ(ksn_agps_set_param(key, data, src, MOD_AGENT), 0);
    agt_msg* m = nullptr;
    ASSERT_EQ(agt_msg_recv(&m), 0);
    agt_handle(m);
    agt_msg_free(m);
  }
  // The engine's assistance request (type 1) at kAt.
  static void request() {
    uint8_t req[8] = {1, 0, static_cast<uint8_t>(kDayWeek), static_cast<uint8_t>(kDayWeek >> 8)};
    for (int b = 0; b < 4; ++b) req[4 + b] = static_cast<uint8_t>(static_cast<uint32_t>(kAt) >> (8 * b));
    deliver(AGT_KEY_REQUEST, req, MOD_RUK);
  }
};

TEST_F(HandOver, RequestedPredictionsReachTheEngineStore) {
  const std::set<int> covered = predict({});
  ASSERT_GE(covered.size(), 4u);
  // Two covered SVs and one the generator does not hold.
  const int a = *covered.begin(), b = *covered.rbegin();
  int none = 0;
  for (int sv = 1; sv <= 32 && !none; ++sv)
    if (!covered.count(sv)) none = sv;
  ASSERT_NE(none, 0);
  const std::string rq = "PKSNRQTEPH," + std::to_string(kDayWeek) + "," + std::to_string(kAt) + ",3," +
                         std::to_string(a) + "," + std::to_string(none) + "," + std::to_string(b);
  agt_hrz_text(rq.c_str(), rq.size());
  const std::vector<std::string> texts = drain().texts;
  ASSERT_EQ(texts.size(), 4u);
  std::string host = "PKSNHOSTHRZ," + std::to_string(covered.size());
  for (int sv : covered) host += "," + std::to_string(sv);
  EXPECT_EQ(texts[0], host);
  EXPECT_EQ(texts[1].rfind("PKSNDTHRZ,", 0), 0u);
  EXPECT_EQ(texts[1].size(), 10u + 96u);
  EXPECT_EQ(texts[2].rfind("PKSNDTHRZ,", 0), 0u);
  EXPECT_EQ(texts[3], "PKSNENDHRZ");
  // The engine side: the host list opens the receiving window, each record
  // passes its checks into the store, the end closes the window.
  hrz_text_in(texts[0].c_str(), texts[0].size());
  EXPECT_EQ(hrzx_receiving(), 1);
  for (int i = 1; i <= 2; ++i) hrz_text_in(texts[i].c_str(), texts[i].size());
  hrz_text_in(texts[3].c_str(), texts[3].size());
  EXPECT_EQ(hrzx_receiving(), 0);
  const assist_store& st = *assist_store_get();
  EXPECT_EQ(st.eph_flags[a - 1], ASSIST_EPH_EXT);
  EXPECT_EQ(st.eph_flags[b - 1], ASSIST_EPH_EXT);
  EXPECT_EQ(st.eph_flags[none - 1], 0);
  eph_raw e;
  eph_unpack_words3(st.eph[a - 1], &e);
  EXPECT_EQ(e.words[0] >> 14 & 0x3FFu, static_cast<uint32_t>(kDayWeek % 1024));
  EXPECT_EQ(16 * (e.words[15] >> 8 & 0xFFFFu), static_cast<uint32_t>(kAt));
}

TEST_F(HandOver, SourceChoiceNeedsFourCoveredSvsBesideSupl) {
  std::set<int> prns;
  for (const rinex::Ephemeris& e : day())
    if (prns.size() < 3) prns.insert(e.prn);
  ASSERT_EQ(predict(prns).size(), 3u);
  const uint8_t profile[7] = {0, 1, 1, 1, 32, 64, 96};  // extension and SUPL
  deliver(AGT_KEY_PROFILE, profile, MOD_DISPATCHER);
  request();
  EXPECT_EQ(agt_mode(), 3);  // SUPL, set-initiated
  EXPECT_EQ(drain().hrz_starts, 0);
  // One more SV covered: the extension is chosen.
  for (const rinex::Ephemeris& e : day())
    if (prns.size() < 4) prns.insert(e.prn);
  ASSERT_EQ(predict(prns).size(), 4u);
  deliver(AGT_KEY_PROFILE, profile, MOD_DISPATCHER);  // back to idle
  request();
  EXPECT_EQ(agt_mode(), 2);
  EXPECT_EQ(drain().hrz_starts, 1);
  // Without SUPL one covered SV is enough.
  const uint8_t hrz_only[7] = {0, 1, 0, 1, 32, 64, 96};
  deliver(AGT_KEY_PROFILE, hrz_only, MOD_DISPATCHER);
  request();
  EXPECT_EQ(agt_mode(), 2);
}

}  // namespace
