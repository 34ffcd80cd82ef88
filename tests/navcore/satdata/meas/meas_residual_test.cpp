// Pseudorange and Doppler residuals: range gates, atmosphere by correction
// mode, de-weighting after the first fix, and the local earth radii.
#include <gtest/gtest.h>

#include <cmath>

#include "satdata/meas/meas_residual.h"

namespace {

struct Fixture {
  meas_rx_state rx{};
  sv_state_ext sv{};
  dgps_chan_corr corr{};
  meas_kind_block blk{};
  look_angle el{};
  meas_residual_in in{};
  Fixture() {
    sv.kind = 1;
    sv.variance = 4.0f;
    el.sin = 1.0f;  // zenith: mapping 1 / (1 + 0.00143 / 0.0445) at cos 0 is 1
    el.cos = 0.0f;
    in.k = 2;
    in.rx = &rx;
    in.sv = &sv;
    in.corr = &corr;
    blk.has_meas[2] = 1;
  }
};

TEST(PrResidual, RangeGateIsStrict) {
  struct Case { double residual; bool taken; };
  const Case cases[] = {{6.0e8, false}, {-6.0e8, false}, {5.9e8, true}, {-5.9e8, true}, {NAN, false}};
  for (const Case& c : cases) {
    Fixture f;
    double pred = 0;
    double base = 0;
    meas_pr_residual(f.in, 0, 2.0e7 - c.residual, 2.0e7, 0.0f, 0.0f, 0.0f, &f.el, &base, &f.blk, &pred);
    EXPECT_EQ(f.blk.in_use[2], c.taken ? 1 : 0) << c.residual;
    EXPECT_EQ(f.blk.n_in_use, c.taken ? 1 : 0);
    EXPECT_EQ(f.blk.rows_built, 1);
    EXPECT_EQ(base, -99999.0);
  }
}

TEST(PrResidual, TroposphereByCorrectionMode) {
  struct Case { uint8_t in_use; uint32_t mode; float tropo; double pred_extra; float model_var; };
  const Case cases[] = {
      {1, 1, 2.4f, 0.0, 4.0f + 1e-4f},                 // RTCM: no troposphere, tiny term
      {1, 2, 2.4f, 2.4, 4.0f + 0.36f * 0.36f},          // SBAS: modelled
      {0, 0, 2.4f, 2.4, 4.0f + 0.36f * 0.36f},          // no corrections
      {0, 0, 0.0f, 0.0, 4.0f + 2.3f * 2.3f},            // unknown zenith delay
  };
  for (const Case& c : cases) {
    Fixture f;
    f.blk.corrections_in_use = c.in_use;
    f.blk.has_meas[2] = 0;
    f.rx.clock_bias = 1e-3;
    f.sv.clk_bias = 2e-4;
    double pred = 0;
    meas_pr_residual(f.in, c.mode, 0, 2.0e7, c.tropo, 0.0f, 0.0f, &f.el, nullptr, &f.blk, &pred);
    EXPECT_NEAR(pred, 2.0e7 + 8e-4 * 299792458.0 + c.pred_extra, 1e-6) << c.mode;
    EXPECT_NEAR(f.blk.model_var[2], c.model_var, 1e-4f) << c.mode;
    EXPECT_EQ(f.blk.in_use[2], 0);  // no pseudorange: row only
    EXPECT_EQ(f.blk.row_built[2], 1);
  }
}

TEST(PrResidual, VarianceByCorrectionKindAndDeweighting) {
  Fixture f;
  f.blk.base_var[2] = 10.0f;
  f.blk.added_var[2] = 1.0f;
  // No correction: model grows by the base argument (4 + 5.29 + 7) and r by it;
  // the ionosphere is added to the residual.
  meas_pr_residual(f.in, 0, 2.0e7 - 3.0, 2.0e7, 0.0f, 1.5f, 7.0f, &f.el, nullptr, &f.blk, nullptr);
  EXPECT_FLOAT_EQ(f.blk.residual[2], 4.5f);
  EXPECT_FLOAT_EQ(f.blk.r[2], 11.0f + 16.29f);
  // After the first fix with six channels in use already and a lock byte of
  // 1, the channel is de-weighted by 64 residual^2.
  Fixture g;
  g.blk.n_in_use = 5;
  g.in.first_fix_tick = 1000;
  g.in.lock_byte = 1;
  g.corr.valid = 1;
  meas_pr_residual(g.in, 0, 2.0e7 - 2.0, 2.0e7, 0.0f, 1.5f, 7.0f, &g.el, nullptr, &g.blk, nullptr);
  EXPECT_FLOAT_EQ(g.blk.residual[2], 2.0f);
  EXPECT_FLOAT_EQ(g.blk.added_var[2], 256.0f);
  EXPECT_FLOAT_EQ(g.blk.r[2], 4.0f + 5.29f + 256.0f);
  // A long lock (byte 30) with the counter hold set keeps its weight.
  Fixture h;
  h.blk.n_in_use = 5;
  h.in.first_fix_tick = 1000;
  h.in.lock_byte = 30;
  h.in.counter_hold = 1;
  meas_pr_residual(h.in, 0, 2.0e7 - 2.0, 2.0e7, 0.0f, 0.0f, 0.0f, &h.el, nullptr, &h.blk, nullptr);
  EXPECT_EQ(h.blk.added_var[2], 0.0f);
  // A huge residual saturates r at 3e8.
  Fixture b;
  b.blk.n_in_use = 8;
  b.in.first_fix_tick = 1000;
  meas_pr_residual(b.in, 0, 2.0e7 - 1.0e5, 2.0e7, 0.0f, 0.0f, 0.0f, &b.el, nullptr, &b.blk, nullptr);
  EXPECT_FLOAT_EQ(b.blk.r[2], 3.0e8f);
}

TEST(DrResidual, GateAndPredictions) {
  struct Case { float residual; bool taken; };
  const Case cases[] = {{-5999.0f, true}, {-6000.0f, false}, {5999.0f, true}, {6000.0f, false}};
  const double los[3] = {1, 0, 0};
  for (const Case& c : cases) {
    Fixture f;
    f.sv.vel[0] = -500.0;
    f.rx.vel[0] = 20.0;
    // residual = measured x lambda + rate, rate = -520 m/s
    const float hz = (c.residual + 520.0f) / 0.19029367f;
    float pred_hz = 0;
    float pred_rate = 0;
    meas_dr_residual(f.in, hz, los, &f.blk, &pred_hz, &pred_rate);
    EXPECT_FLOAT_EQ(pred_rate, -520.0f);
    EXPECT_NEAR(pred_hz, 500.0f / 0.19029367f, 1e-2f);
    EXPECT_EQ(f.blk.in_use[2], c.taken ? 1 : 0) << c.residual;
    EXPECT_FLOAT_EQ(f.blk.model_var[2], 4.0f * 2.5e-5f);
  }
  Fixture d;  // after the first fix, the fifth channel with a lock byte of 0
  d.blk.n_in_use = 4;
  d.in.first_fix_tick = 5;
  d.blk.base_var[2] = 0.5f;
  meas_dr_residual(d.in, 0.0f, los, &d.blk, nullptr, nullptr);
  EXPECT_FLOAT_EQ(d.blk.r[2], 2000.0f);
  EXPECT_FLOAT_EQ(d.blk.added_var[2], 2000.0f - 0.5f - 1e-4f);
}

TEST(EarthRadii, EquatorAndOneRadian) {
  float r[2];
  earth_radii_approx(0.0, r);
  EXPECT_FLOAT_EQ(r[0], 6335439.5f);
  EXPECT_FLOAT_EQ(r[1], 6378137.0f);
  earth_radii_approx(-1.0, r);
  const float f = 1.0021415888f;
  EXPECT_FLOAT_EQ(r[0], f * f * f * 6335439.5f);
  EXPECT_NEAR(r[1], f * 6378137.0f * std::cos(1.0f), 1.0f);
  earth_radii_approx(M_PI / 2, r);
  EXPECT_GE(r[1], 1.0f);
}

}  // namespace
