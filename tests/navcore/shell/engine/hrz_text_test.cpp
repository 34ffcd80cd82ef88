// The engine's half of the extension hand-over: the texts it posts to the
// agent, and the generator's texts taken in (host list, prediction records
// with their permuted order and check byte).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "ephext/pred_record.h"
#include "satdata/assist/assist_store.h"
#include "satdata/assist/hrz_exchange.h"
#include "shell/engine/hrz_text.h"
#include "shell/os/queue.h"
#include "solution/agps/assist_checks.h"
#include "solution/engine_ctx.h"

namespace {

std::string agent_text() {
  agt_msg* m = nullptr;
  if (agt_queue_count() == 0 || agt_msg_recv(&m) != 0) return "";
  std::string t(reinterpret_cast<const char*>(agt_msg_payload(m)), strnlen(reinterpret_cast<const char*>(agt_msg_payload(m)), m->len));
  EXPECT_EQ(m->kind, KSN_AGPS_MSG_HRZ);
  EXPECT_EQ(m->src, MOD_RUK);
  agt_msg_free(m);
  return t;
}

void put_le(uint8_t* p, uint32_t v, int n) {
  for (int i = 0; i < n; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// "PKSNDTHRZ," + the record of SV 7 as the generator serves it.
std::string dthrz(uint32_t sqrt_a_scaled, bool break_check) {
  uint8_t p[42] = {};
  p[0] = 7;
  put_le(p + 1, 292, 2);
  put_le(p + 4, 518400 / 16, 2);
  put_le(p + 15, static_cast<uint32_t>(0.01 * 8589934592.0), 4);  // e
  put_le(p + 19, sqrt_a_scaled, 4);
  put_le(p + 27, static_cast<uint32_t>(0.3 * 2147483648.0), 4);  // i0: 0.3 semicircles
  p[35] = 2;
  put_le(p + 36, 1316 * 604800 + 518400, 4);
  uint8_t rec[48];
  hrz_pred_record_permute(p, rec);
  if (break_check) rec[47] ^= 1;
  std::string t = "PKSNDTHRZ,";
  char hex[3];
  for (uint8_t b : rec) {
    std::snprintf(hex, sizeof hex, "%02X", b);
    t += hex;
  }
  return t;
}

TEST(HrzHandOver, TextsToTheAgent) {
  agt_queue_init();
  ASSERT_EQ(hrz_rts_text(0x5u), 0);
  EXPECT_EQ(agent_text(), "PKSNRTSEPH,1,3");
  uint32_t w[24];
  for (int k = 0; k < 24; ++k) w[k] = 0xABC000u + static_cast<uint32_t>(k);
  ASSERT_EQ(hrz_send_eph_text(10, w), 0);
  const std::string t = agent_text();
  EXPECT_EQ(t.rfind("PKSNDTEPH,0A,ABC000,ABC001,", 0), 0u) << t;
  EXPECT_EQ(t.size(), std::string("PKSNDTEPH,0A").size() + 24 * 7);
  uint8_t flags[32] = {};
  flags[4] = flags[31] = 1;
  ASSERT_EQ(hrz_request_text(1316, 518400, 2, flags), 0);
  EXPECT_EQ(agent_text(), "PKSNRQTEPH,1316,518400,2,5,32");
}

TEST(HrzHandOver, PredictionRecordsAreCheckedAndStored) {
  Core_Context_Bind();
  hrzx_reset();
  assist_store_clear();
  const std::string host = "PKSNHOSTHRZ,2,7,0,40,9";
  hrz_text_in(host.c_str(), host.size());  // SVs 0 and 40 mark nothing
  EXPECT_EQ(hrzx_receiving(), 1);
  const uint32_t good = static_cast<uint32_t>(5153.6 * 524288.0);
  for (const std::string& bad : {dthrz(good, true), dthrz(static_cast<uint32_t>(4000.0 * 524288.0), false),
                                 dthrz(good, false).substr(0, 60)}) {
    hrz_text_in(bad.c_str(), bad.size());
    EXPECT_EQ(assist_store_get()->eph_flags[6], 0) << bad;
  }
  const std::string rec = dthrz(good, false);
  hrz_text_in(rec.c_str(), rec.size());
  EXPECT_EQ(assist_store_get()->eph_flags[6], ASSIST_EPH_EXT);
  eph_raw e;
  eph_unpack_words3(assist_store_get()->eph[6], &e);
  EXPECT_EQ(e.words[0] >> 14 & 0x3FFu, 292u);
  EXPECT_EQ(e.words[15] >> 8 & 0xFFFFu, 518400u / 16);
  EXPECT_EQ((e.words[13] & 0xFFu) << 24 | e.words[14], good);
  EXPECT_EQ(e.time, 1316 * 604800 + 518400);  // the record's own time
  hrz_text_in("PKSNENDHRZ", 10);
  EXPECT_EQ(hrzx_receiving(), 0);
  // A list whose count disagrees clears the host list.
  const std::string wrong = "PKSNHOSTHRZ,3,7";
  hrz_text_in(wrong.c_str(), wrong.size());
  EXPECT_EQ(hrzx_receiving(), 0);
}

}  // namespace
