// The switches that keep broadcast or extension ephemerides out of use:
// what disabling does to held ephemerides, that a disabled kind is not
// taken in (commit of collected broadcast sets, refresh from the store,
// requests for predictions), and that the masks are stored.
#include <gtest/gtest.h>

#include <cstring>

#include "satdata/assist/assist_store.h"
#include "satdata/assist/flash_eph.h"
#include "satdata/assist/hrz_exchange.h"
#include "satdata/nvrec.h"
#include "satdata/subframe/decoder_state.h"
#include "satdata/subframe/svtable.h"
#include "solution/engine_ctx.h"

namespace {

class EphSwitches : public ::testing::Test {
 protected:
  void SetUp() override {
    Core_Context_Bind();
    nvrec_discard_image();
    assist_store_clear();
    hrzx_reset();
    eph_bcast_enable();
    eph_ext_enable();
    t = Core_Get_Context()->sv_table;
    std::memset(t, 0, sizeof *t);
    flash_block_tables_load();
  }
  void TearDown() override {
    eph_bcast_enable();
    eph_ext_enable();
  }
  ruk_sv_table* t = nullptr;
};

TEST_F(EphSwitches, DisablingExpiresHeldEphemeridesOfThatKindAndIsStored) {
  t->eph_state[2] = 1;  // SV 3 broadcast
  t->eph_state[3] = 2;  // SV 4 extension
  eph_bcast_disable();
  EXPECT_EQ(t->eph_expired[2], 1);
  EXPECT_EQ(eph_replaced_test(3), 1);
  EXPECT_EQ(t->eph_expired[3], 0);
  EXPECT_EQ(eph_replaced_test(4), 0);
  EXPECT_EQ(eph_bcast_disabled_mask(), 0xFFFFFFFFu);
  uint32_t m[3] = {};
  ASSERT_EQ(nvrec_load_ext_masks(m), 1);
  EXPECT_EQ(m[1], 0u);
  EXPECT_EQ(m[2], 0xFFFFFFFFu);
  eph_ext_disable();
  EXPECT_EQ(t->eph_expired[3], 1);
  EXPECT_EQ(eph_replaced_test(4), 1);
  eph_bcast_enable();
  ASSERT_EQ(nvrec_load_ext_masks(m), 1);
  EXPECT_EQ(m[1], 0xFFFFFFFFu);
  EXPECT_EQ(m[2], 0u);
  // The stored masks come back at start-up.
  eph_ext_enable();
  const uint32_t stored[3] = {0x10u, 0x20u, 0x40u};
  hrzx_masks_load(stored);
  EXPECT_EQ(hrzx_send_mask(), 0x10u);
  EXPECT_EQ(eph_ext_disabled_mask(), 0x20u);
  EXPECT_EQ(eph_bcast_disabled_mask(), 0x40u);
}

TEST_F(EphSwitches, CollectedBroadcastWaitsWhileTheBroadcastIsDisabled) {
  static navmsg_decoder_state d;
  std::memset(&d, 0, sizeof d);
  for (int k = 0; k < 3; ++k)
    for (int w = 0; w < 8; ++w) d.words[2][k][w] = 0x010203u + static_cast<uint32_t>(8 * k + w);
  d.words[2][0][0] = 0x0A0000u;  // healthy
  d.commit_pending[2] = 1;
  eph_bcast_disable();
  svtable_commit_ephemerides(1390000000, &d, t);
  EXPECT_EQ(t->eph_state[2], 0);
  EXPECT_EQ(d.commit_pending[2], 1);
  eph_bcast_enable();
  svtable_commit_ephemerides(1390000000, &d, t);
  EXPECT_EQ(t->eph_state[2], 1);
  EXPECT_EQ(d.commit_pending[2], 0);
}

TEST_F(EphSwitches, ExtensionDisabledSvsAreNeitherRequestedNorRefreshed) {
  uint8_t flags[32];
  hrzx_request_svs(flags);
  EXPECT_EQ(flags[6], 1);  // no ephemeris: a prediction is wanted
  eph_ext_disable();
  hrzx_request_svs(flags);
  for (int s = 0; s < 32; ++s) EXPECT_EQ(flags[s], 0) << s;
  // An ephemeris waiting in the store is not taken into the table.
  assist_store* st = assist_store_get();
  eph_raw e{};
  e.time = 1390000000;
  e.words[0] = (1390000000 / 604800 % 1024) << 14;
  e.words[15] = static_cast<uint32_t>(1390000000 % 604800 / 16) << 8;
  eph_pack_words3(&e, st->eph[6]);
  st->eph_flags[6] = ASSIST_EPH_ASSIST;
  navmsg_store_subframe(nullptr, 1390000000, nullptr, t);
  EXPECT_EQ(t->eph_state[6], 0);
  eph_ext_enable();
  navmsg_store_subframe(nullptr, 1390000000, nullptr, t);
  EXPECT_EQ(t->eph_state[6], 1);
}

}  // namespace
