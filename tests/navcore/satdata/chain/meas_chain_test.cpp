// One minute of a simulated sky through the engine's measurement side: the
// chip records go through the record decoder and the epoch hand-over, the
// subframes are collected into the SV table, the receiver time is set from
// a channel, and the pseudoranges and SV states are compared with what the
// simulator put into them.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "satdata/epoch_steps.h"
#include "satdata/meas/meas_process.h"
#include "shell/link/chip_wire.h"
#include "shell/link/dtt_records.h"
#include "solution/engine_ctx.h"
#include "solution/nav_math/signal_models.h"
#include "tools/chipsim/gnss_sim.h"

namespace cw = chip_wire;

namespace {

constexpr double kC = 299792458.0;

// Feeds one simulator epoch through the record decoder as the chip link does.
void feed(uint32_t tick, const gnss_sim::EpochOut& ep) {
  for (const cw::track_fields& f : ep.channels) {
    uint8_t rec[cw::DT_CHANNEL_LEN];
    cw::encode_track_record(f, rec);
    ASSERT_EQ(dt_decode_record(cw::DT_CHANNEL, sizeof rec, 0, rec), 1);
  }
  uint8_t clk[cw::DT_CLOCK_LEN] = {};
  dt_decode_record(cw::DT_CLOCK, sizeof clk, 0, clk);
  int slot = 0;
  for (int c = 0; c < gnss_sim::kMaxChannels; ++c) {
    for (const gnss_sim::Subframe& s : ep.subframes) {
      if (s.channel != c) continue;
      for (; slot < c; ++slot) dt_decode_record(cw::DT_NAV_SKIP, 0, 0, clk);
      uint8_t nav[cw::DT_NAV_WORDS_LEN] = {};
      nav[cw::navw::SV] = static_cast<uint8_t>(s.sv);
      nav[cw::navw::SUBFRAME] = static_cast<uint8_t>(s.id);
      for (int k = 0; k < 10; ++k) cw::put2w(nav + cw::navw::WORDS + 4 * k, s.words[k]);
      ASSERT_EQ(dt_decode_record(cw::DT_NAV_WORDS, sizeof nav, 0, nav), 1);
      ++slot;
    }
  }
  uint8_t eoe[cw::DT_END_OF_EPOCH_LEN] = {};
  cw::put2w(eoe, tick);
  dt_decode_record(cw::DT_END_OF_EPOCH, sizeof eoe, 0, eoe);
  dt_build_epoch();
  ASSERT_EQ(dtt_take_epoch(), 1);
}

TEST(MeasChain, SimulatedMinuteGivesConsistentRangesAndSvStates) {
  dtt_reset();
  ruk_engine_ctx* ctx = Core_Context_Bind();
  navmsg_decoder_clear(ctx->decoder);
  meas_state_reset();
  gnss_sim::Sky sky;
  sky.nominal(1316, 518400);
  gnss_sim::Receiver rx;
  rx.lat = 35.0 * M_PI / 180;
  rx.lon = 139.0 * M_PI / 180;
  rx.h = 40;
  rx.clock_bias = 2.5e-4;
  rx.clock_drift = 1e-7;
  gnss_sim::Synthetic sim(&sky, rx, 1316, 518400, 7);
  gnss_sim::EpochOut ep;
  gnss_sim::Truth truth{};
  for (int s = 0; s <= 70; ++s) {
    const uint32_t tick = 5000 + 1000u * s;
    ep = sim.epoch(s, &truth);
    feed(tick, ep);
    ctx->tick->tick = tick;
    ruk_step_data_decode(ctx);
    ruk_step_measurements(ctx);
    ruk_step_sv_orbits(ctx);
  }
  const meas_set* ms = ctx->meas;
  ASSERT_GE(ep.truth.size(), 6u);
  EXPECT_EQ(ms->time_status, 9);
  EXPECT_EQ(ms->time_valid, 1);
  EXPECT_EQ(ctx->gps_time->week_valid, 1);
  EXPECT_EQ(ctx->gps_time->week, 1316);
  // The receiver's time lies within 20 ms of the truth (travel time guess).
  EXPECT_NEAR(ms->tow, truth.tow, 0.02);
  // Every range carries the same receiver time error and nothing else.
  std::vector<double> common;
  for (const gnss_sim::SignalTruth& t : ep.truth) {
    const int c = t.channel;
    ASSERT_EQ(ms->sv[c], t.sv);
    ASSERT_GE(ms->chan_class[c], 14u) << c;
    EXPECT_EQ(ctx->sv_table->eph_state[t.sv - 1], 1) << t.sv;
    common.push_back(ms->pseudorange[c] - (t.range - kC * t.sv_clock + t.iono + t.tropo + t.noise));
    // The SV state from the decoded subframes, moved to the transmit time.
    const sv_state* st = &ctx->sv_states->sv[t.sv - 1];
    ASSERT_EQ(st->kind, 1u) << t.sv;
    sv_state_ext x{};
    ASSERT_EQ(sv_state_extrapolate(300, 1316, ms->tow, ms->pseudorange[c], st, &x), 1);
    const rinex::Ephemeris* e = sky.in_force(t.sv, 1316, t.tx);
    const gnss_sim::SvState ref = gnss_sim::sv_state(*e, 1316 * 604800.0 + ms->tow - ms->pseudorange[c] / kC);
    const double d = std::hypot(x.pos[0] - ref.pos[0], x.pos[1] - ref.pos[1], x.pos[2] - ref.pos[2]);
    EXPECT_LT(d, 1.0) << t.sv;
    EXPECT_NEAR(x.clk_bias, ref.clk, 1e-8) << t.sv;
  }
  for (double v : common) EXPECT_NEAR(v, common[0], 0.05);
  // That error is the receiver's clock and travel-time guess: within 25 ms.
  EXPECT_LT(std::fabs(common[0]), 0.025 * kC);
  // Doppler follows the range rate of the simulator.
  for (const cw::track_fields& f : ep.channels)
    EXPECT_FLOAT_EQ(ms->doppler[f.channel], static_cast<float>(f.doppler_q16 / 65536.0));
}

}  // namespace
