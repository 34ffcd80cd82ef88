/*
 * Predicts a channel's range or range rate, subtracts the measurement and stores the residual with
 * its total variance in the caller's block. Each residual is then gated and may have its variance
 * inflated. That choice depends on how many channels the block has already admitted, so call order
 * matters. The counters only grow here, so the caller must zero them for a new epoch.
 */
#include "satdata/meas/meas_residual.h"

#include <cmath>

#include "solution/nav_math/signal_models.h"

namespace {

constexpr float kGatePr = 6.0e8f;
constexpr float kDeweightPr = 3.0e8f;
constexpr float kGateDr = 6000.0f;
constexpr float kDeweightDr = 2000.0f;
constexpr float kLambda = 0.19029367f;

float dot3(const double a[3], const double b[3]) {
  return static_cast<float>(a[0] * b[0] + a[1] * b[1] + a[2] * b[2]);
}

}  // namespace

void meas_pr_residual(const meas_residual_in& in, uint32_t dgps_mode, double measured,
                      double geo_range, float tropo_zenith, float iono_delay, float base_var,
                      const look_angle* el, double* corr_base, meas_kind_block* blk,
                      double* predicted) {
  const int k = in.k;
  double p = geo_range + (in.rx->clock_bias - in.sv->clk_bias) * kLight;
  float model = in.sv->variance;
  // Without corrections, or in mode 2, the troposphere is modelled here with 15 % of the mapped
  // delay as sigma: 4 m adds 0.36 m^2.
  if (!blk->corrections_in_use || dgps_mode == 2) {
    if (tropo_zenith > 0.0f) {
      const float tm = tropo_zenith * tropo_mapping_chao(el);
      p += tm;
      model += (0.15f * tm) * (0.15f * tm);
    } else {
      model += 2.3f * 2.3f;
    }
  } else {
    model += 0.01f * 0.01f;
  }
  if (corr_base) *corr_base = -99999.0;
  blk->row_built[k] = 1;
  ++blk->rows_built;
  if (predicted) *predicted = p;
  // A channel without a measurement still counts as a built row, but its residual and r are left
  // untouched.
  if (!blk->has_meas[k]) {
    blk->model_var[k] = model;
    return;
  }
  // Subtract in double before narrowing: near 2e7 m a float resolves only 2 m.
  float res = static_cast<float>(p - measured);
  float r = blk->base_var[k] + blk->added_var[k];
  // The ionospheric delay enters the residual alone; *predicted was stored before it.
  switch (in.corr ? in.corr->valid : 0) {
    case 1: r += model; break;
    case 2:
      r += model;
      model += base_var;
      r += base_var;
      res += iono_delay;
      break;
    default:
      model += base_var;
      r += model;
      res += iono_delay;
      break;
  }
  blk->model_var[k] = model;
  blk->residual[k] = res;
  blk->r[k] = r;
  // The gate also refuses a non-finite residual or variance.
  if (!(res > -kGatePr && res < kGatePr && r < kGatePr)) return;
  // Count before this channel, so the first four admitted are never de-weighted.
  const unsigned n = blk->n_in_use;
  blk->in_use[k] = 1;
  ++blk->n_in_use;
  const bool skip = in.first_fix_tick == 0 || n < 4 || (in.flag == 1 && n > 6);
  if (skip) return;
  const bool apply = in.counter_hold ? in.lock_byte <= 29 : (n > 6 || in.lock_byte <= 1);
  if (!apply) return;
  // Eight times the residual serves as sigma: 10 m adds 6400 m^2. From about 2165 m the total is
  // pinned at kDeweightPr instead, and added_var takes the difference so the parts still sum to r.
  const float v = 64.0f * res * res;
  if (v < kDeweightPr) {
    blk->added_var[k] += v;
    blk->r[k] += v;
  } else {
    blk->added_var[k] += kDeweightPr - blk->r[k];
    blk->r[k] = kDeweightPr;
  }
}

void meas_dr_residual(const meas_residual_in& in, float measured_hz, const double los[3],
                      meas_kind_block* blk, float* predicted_hz, float* predicted_rate) {
  const int k = in.k;
  const double rel[3] = {in.sv->vel[0] - in.rx->vel[0], in.sv->vel[1] - in.rx->vel[1],
                         in.sv->vel[2] - in.rx->vel[2]};
  const float clk = static_cast<float>(in.rx->clock_drift - in.sv->clk_drift) * kLightF;
  const float rate = dot3(rel, los) + clk;
  if (predicted_rate) *predicted_rate = rate;
  if (predicted_hz) *predicted_hz = (dot3(in.sv->vel, los) + clk) / -kLambda;
  const float model = in.sv->variance * (in.sv->kind == 1 ? 2.5e-5f : 1e-6f);
  blk->model_var[k] = model;
  blk->row_built[k] = 1;
  ++blk->rows_built;
  if (!blk->has_meas[k]) return;
  // Doppler is positive when the range shrinks, so adding it gives predicted minus measured: -1000
  // Hz stands for +190.3 m/s and is subtracted from rate.
  float res = measured_hz * kLambda + rate;
  float r = blk->base_var[k] + blk->added_var[k];
  if (in.corr && in.corr->rate_valid) {
    res -= in.corr->rate_corr;
    r += in.corr->rate_var;
  } else {
    r += model;
  }
  blk->residual[k] = res;
  blk->r[k] = r;
  if (!(res > -kGateDr && res < kGateDr) || !std::isfinite(r)) return;
  const unsigned n = blk->n_in_use;
  blk->in_use[k] = 1;
  ++blk->n_in_use;
  if (in.first_fix_tick == 0 || n < 4 || (in.flag == 1 && n > 5)) return;
  if (n <= 5 && in.lock_byte > 1) return;
  // Unlike the pseudorange case, r becomes kDeweightDr whatever the residual's size.
  blk->added_var[k] += kDeweightDr - blk->r[k];
  blk->r[k] = kDeweightDr;
}

void earth_radii_approx(double lat, float out[2]) {
  const float phi = static_cast<float>(lat);
  const float f = 1.0f + 0.0021415888f * std::fabs(phi);
  // The cosine vanishes at the poles; the floor of 1 keeps a division by this radius finite.
  out[1] = std::fmax(f * 6378137.0f * std::cos(phi), 1.0f);
  out[0] = f * f * f * 6335439.5f;
}
