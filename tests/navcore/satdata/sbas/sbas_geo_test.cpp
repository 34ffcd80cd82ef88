// SBAS GEO selection and tracking: the candidate order, the picker, the
// search preconditions, the Doppler re-search, the silence drop and the
// channel swap, with the chip's sub-commands captured.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "satdata/geodesy.h"
#include "satdata/nvrec.h"
#include "satdata/sbas/sbas_geo.h"
#include "solution/engine_ctx.h"

namespace {

// Drives the SBAS GEO selection one simulated second at a time and checks the sub-commands it
// sends. The sink installed in SetUp appends to g_cmds, so a test clears that list before the step
// it examines. The epoch helper advances the clocks, places the current GEO on a channel or on
// none, and runs the selection. State carries over between epochs in the engine context, so the
// early calls in a test prepare the later ones. The candidate list, the picker and the direction
// helpers are called directly.
struct cmd {
  uint8_t sub, prn, sv;
};
std::vector<cmd> g_cmds;
// In the tests below, sub 0 is a drop, 1 a search start, 2 a repeated search and 3 a channel swap.
int capture(uint8_t sub, uint8_t prn, uint8_t sv) {
  g_cmds.push_back({sub, prn, sv});
  return 1;
}

class SbasGeo : public ::testing::Test {
 protected:
  // SearchPreconditions also calls this before each row, so anything a row changes that matters to
  // the next one has to be set again here.
  void SetUp() override {
    nvrec_discard_image();
    ctx_ = Core_Context_Bind();
    g_cmds.clear();
    sbas_geo_set_command_sink(capture);
    // A receiver on the equator at 30 W with a three-dimensional fix.
    ruk_fix_record* f = ctx_->fix;
    f->lat = 0.0;
    f->lon = -30.0 * 3.14159265358979323846 / 180.0;
    const geo_datum w = geo_datum_wgs84();
    const double llh[3] = {f->lat, f->lon, 0.0};
    // The ECEF position is derived from the same latitude and longitude, so the two forms of the
    // fix agree.
    geo_llh_to_ecef(llh, &w, f->pos_ecef);
    f->status_bytes[0] = 1;
    f->fix_type = 5;
    f->solution_class = 3;
    f->pos_acc[0] = f->pos_acc[1] = 10.0f;
    for (int k = 0; k < 8; ++k) {
      f->slot_signal[k] = 5;
      f->slot_cn0[k] = 40;
      f->slot_sv[k] = static_cast<uint8_t>(k + 1);
    }
    ctx_->nav_config->sbas_active = 1;
    ctx_->nav_config->dgps_mode = 2;
    ctx_->nav_config->nav_mode = 1;
    ctx_->tick->tick = 100000;
    ctx_->meas_block->tick = 100000;
    ctx_->sbas_geo->elevation = -99.0f;
  }
  // Removes the sink so that later tests in the same process do not write into g_cmds.
  void TearDown() override { sbas_geo_set_command_sink(nullptr); }
  sbas_geo_io io() {
    // The selection state is passed by address, which is why tests can read its changes from ctx_
    // after an epoch.
    return sbas_geo_io{ctx_->fix, ctx_->nav_config, ctx_->meas_block, ctx_->aa, ctx_->sbas_status,
                       ctx_->corrections, &ctx_->geo_select_state};
  }
  // One second on: a new block, the GEO on channel ch (or none).
  void epoch(int ch, uint8_t lock, int32_t doppler_hz, int messages) {
    ctx_->tick->tick += 1000;
    ctx_->meas_block->tick += 1000;
    // Emptying all channels first leaves the GEO on channel ch alone, or on none when ch is
    // negative.
    for (auto& s : ctx_->meas_block->status) s.sv = 0;
    if (ch >= 0) {
      chan_status_rec& s = ctx_->meas_block->status[ch];
      // Uses the PRN chosen by an earlier epoch, so a search must have been started before a
      // channel is given.
      s.sv = ctx_->sbas_geo->prn;
      s.cn0 = 38;
      s.lock_grade = lock;
      // Doppler is held in 1/65536 Hz, so 100 Hz becomes 6553600. The product fits 32 bits only
      // for magnitudes below 32768 Hz.
      ctx_->meas_block->meas[ch].doppler_q16 = doppler_hz * 65536;
    }
    // The count is replaced, not added to; passing 0 imitates a second without messages.
    ctx_->sbas_status->msg_count = static_cast<uint8_t>(messages);
    sbas_geo_select_epoch(ctx_->sbas_geo, io());
  }
  ruk_engine_ctx* ctx_ = nullptr;
};

TEST_F(SbasGeo, CandidateOrder) {
  sbas_geo_state* s = ctx_->sbas_geo;
  sbas_geo_candidates(s, ctx_->fix);
  // Above the horizon with built-in positions (rank 2, by elevation), then
  // the PRNs without a position in PRN order (rank 3), then those below.
  std::vector<uint8_t> ranks, prns;
  for (const sbas_geo_entry& e : s->list) {
    ranks.push_back(e.rank);
    prns.push_back(e.prn);
  }
  EXPECT_EQ(prns[0], 120) << "the GEO nearest overhead";
  for (int i = 1; i < SBAS_GEO_COUNT; ++i) EXPECT_LE(ranks[i - 1], ranks[i]) << i;
  const std::vector<uint8_t> none = {121, 122, 123, 125, 128, 130, 132, 133, 134, 136};
  size_t first = 0;
  while (first < prns.size() && ranks[first] != 3) ++first;
  // Equivalent to first + none.size() <= prns.size(), which keeps the indexing in the next loop in
  // range.
  ASSERT_LT(first + none.size(), prns.size() + 1);
  for (size_t i = 0; i < none.size(); ++i) EXPECT_EQ(prns[first + i], none[i]);
  EXPECT_EQ(s->level, 2);
  // list_pos maps a PRN, less 120, back to its place in the sorted list.
  EXPECT_EQ(s->list[s->list_pos[120 - 120]].prn, 120);
}

TEST_F(SbasGeo, PickerWalksOneMoreRankEachPass) {
  sbas_geo_state* s = ctx_->sbas_geo;
  const uint8_t ranks[] = {1, 1, 2, 3};
  for (int i = 0; i < SBAS_GEO_COUNT; ++i)
    s->list[i] = sbas_geo_entry{static_cast<uint8_t>(120 + i), i < 4 ? ranks[i] : uint8_t{5}, 4};
  s->level = 1;
  EXPECT_EQ(sbas_geo_next_prn(s), 120);
  EXPECT_EQ(sbas_geo_next_prn(s), 121);
  // With level 1 only PRNs 120 and 121 qualify. The call that returns 121 already raises the
  // level, so the next pass begins again at 120 instead of going on to 122.
  EXPECT_EQ(s->level, 2);
  EXPECT_EQ(sbas_geo_next_prn(s), 120) << "from the top again with level 2";
}

TEST_F(SbasGeo, SearchPreconditions) {
  struct row {
    const char* name;
    uint8_t apriori;
    int strong;  // slots with a signal value above 3, of 8 listed in the assistance
    bool starts;
  };
  const row rows[] = {{"no a-priori position", 0, 8, false},
                      {"3 of 8 strong", 1, 3, false},
                      {"4 of 8 strong", 1, 4, true}};
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    SetUp();
    ctx_->fix->status_bytes[0] = r.apriori;
    ctx_->aa->list1_count = 8;
    // Slots count as strong above 3, so 5 passes and 2 does not. With 8 satellites listed, 3
    // strong ones are too few and 4, one half, are enough.
    for (int k = 0; k < 8; ++k) ctx_->fix->slot_signal[k] = k < r.strong ? 5 : 2;
    epoch(-1, 0, 0, 0);
    ASSERT_EQ(g_cmds.size(), r.starts ? 1u : 0u);
    if (!r.starts) continue;
    EXPECT_EQ(g_cmds[0].sub, 1);
    EXPECT_EQ(g_cmds[0].prn, 120);
    EXPECT_EQ(ctx_->geo_select_state, 1u);
  }
}

TEST_F(SbasGeo, TrackDopplerWindowAndSilence) {
  epoch(-1, 0, 0, 0);  // start 120
  ASSERT_EQ(ctx_->geo_select_state, 1u);
  epoch(14, 64, 0, 1);  // locked: tracking
  ASSERT_EQ(ctx_->geo_select_state, 2u);
  // Read after lock, so the offsets below are measured from the prediction the selection holds
  // while tracking.
  const int16_t predicted = ctx_->sbas_geo->pred_doppler;
  const uint16_t extra = ctx_->sbas_geo->extra_window;
  g_cmds.clear();
  // 300 Hz beyond the predicted window: searched again.
  epoch(14, 64, predicted + 50 + extra + 300, 1);
  ASSERT_EQ(g_cmds.size(), 1u);
  EXPECT_EQ(g_cmds[0].sub, 2);
  EXPECT_EQ(ctx_->geo_select_state, 1u);
  epoch(14, 64, predicted, 1);
  ASSERT_EQ(ctx_->geo_select_state, 2u);
  // Messages stop: dropped once 12 s of silence (rank 2) have passed.
  g_cmds.clear();
  int epochs = 0;
  // The limit of 30 ends the loop even if the GEO is never dropped.
  while (ctx_->geo_select_state == 2 && epochs < 30) {
    epoch(14, 64, predicted, 0);
    ++epochs;
  }
  // The first silent block only starts the count; the 13th comes 12 s after it and triggers the
  // drop.
  EXPECT_EQ(epochs, 13) << "silence counts from the first silent block";
  ASSERT_FALSE(g_cmds.empty());
  EXPECT_EQ(g_cmds[0].sub, 0);
  EXPECT_EQ(g_cmds[0].prn, 120);
  EXPECT_EQ(ctx_->sbas_geo->give_up, 0) << "messages had been received";
}

TEST_F(SbasGeo, SwapWithTheWeakestLowChannel) {
  epoch(-1, 0, 0, 0);
  epoch(14, 64, 0, 1);
  ASSERT_EQ(ctx_->geo_select_state, 2u);
  // Fills channels 0 to 10 with SVs 1 to 11 at equal strength except channel 6, which makes SV 7
  // the weakest.
  for (int k = 0; k <= 10; ++k) {
    ctx_->meas_block->status[k].sv = static_cast<uint8_t>(k + 1);
    ctx_->fix->slot_cn0[k] = static_cast<uint8_t>(k == 6 ? 20 : 40);
    ctx_->fix->slot_sv[k] = static_cast<uint8_t>(k + 1);
  }
  chan_status_rec& g = ctx_->meas_block->status[14];
  g.track_mode = 5;
  g.lock_ms_a = 6000;
  g_cmds.clear();
  // This epoch is stepped by hand because the epoch helper would clear the satellites just placed
  // on the low channels.
  ctx_->tick->tick += 1000;
  ctx_->meas_block->tick += 1000;
  ctx_->sbas_status->msg_count = 1;
  // Keeps the GEO exactly at its predicted Doppler, so no repeated search mixes with the swap
  // command.
  ctx_->meas_block->meas[14].doppler_q16 = ctx_->sbas_geo->pred_doppler * 65536;
  sbas_geo_select_epoch(ctx_->sbas_geo, io());
  ASSERT_EQ(g_cmds.size(), 1u);
  EXPECT_EQ(g_cmds[0].sub, 3);
  EXPECT_EQ(g_cmds[0].sv, 7);
}

TEST(SbasGeoDirections, EnuAndElevation) {
  const double up[3] = {0, 0, 100};
  float enu[3], el, az;
  ecef_delta_to_enu(up, 0.0, 0.0, enu);  // on the equator at 0 E, z is north
  EXPECT_NEAR(enu[1], 100.0f, 1e-3f);
  enu_elev_azim(enu, &el, &az);
  EXPECT_NEAR(el, 0.0f, 1e-6f);
  // A zero vector has no direction; both angles are expected to be exactly 0 rather than
  // not-a-number.
  const float zero[3] = {0, 0, 0};
  enu_elev_azim(zero, &el, &az);
  EXPECT_EQ(el, 0.0f);
  EXPECT_EQ(az, 0.0f);
}

}  // namespace
