/*
 * Turns an externally supplied acquisition-assistance set into search entries for the usable SVs:
 * predicted Doppler, code time and the windows around them. acq_assist_compute keeps the last set
 * in g_state, so a set taken once goes on serving later calls until it is too old or the receiver
 * time is too uncertain. The clock centre is compared with channels already tracking before the
 * entries are built, because a consistent mean residual both shifts and narrows them.
 * acq_time_from_assist works the other way and sets a coarse receiver time from the set's
 * reference time.
 */
#include "satdata/meas/acq_assist_compute.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "satdata/meas/aa_table.h"
#include "satdata/meas/meas_set.h"
#include "satdata/nvrec.h"
#include "satdata/orbit/orbit_step.h"
#include "shell/log/dbglog.h"
#include "solution/agps/agpsmgr.h"
#include "solution/engine_ctx.h"

namespace {

acq_assist_state g_state = {ACQ_REF_NONE, {}, 0.0, 0, 0};

// Time uncertainty (m) by time status: 100000 s .. 0.5 ms of light travel.
constexpr double kTimeUnc[12] = {29978945126400.0, 89937739776.0, 8993773568.0, 1498962304.0,
                                 449688672.0,      149896224.0,   44968868.0,   14989623.0,
                                 4496887.0,        1498962.25,    449688.688,   149896.234};

// A plain engine debug line (AGP, IF1).
void ag_line(const char* format, ...) __attribute__((format(printf, 1, 2)));
void ag_line(const char* format, ...) {
  if (!dbg_filter_pass(DBG_AGP, DBG_IF1)) return;
  char buf[200];
  va_list ap;
  va_start(ap, format);
  const int n = std::vsnprintf(buf, sizeof buf, format, ap);
  va_end(ap);
  if (n > 0) dbg_gate_out(DBG_AGP, DBG_IF1, buf, static_cast<size_t>(n < 199 ? n : 199));
}

// With the input zeroed its count is 0, so acq_assist_compute reports no data until the store
// delivers another set.
void drop_reference() {
  g_state.ref_tow = ACQ_REF_NONE;
  std::memset(&g_state.input, 0, sizeof g_state.input);
}

double wrap_week(double s) {
  while (s < 0.0) s += 604800.0;
  while (s >= 604800.0) s -= 604800.0;
  return s;
}

bool sv_usable(const ruk_engine_ctx* ctx, int sv) {
  return sv >= 1 && sv <= 32 && ctx->sv_table->usable[sv - 1] == 1 &&
         (ctx->nav_config == nullptr || ctx->nav_config->sv_mask[sv - 1] == 0);
}

// Doppler residuals of channels tracking assisted SVs: mean, spread and
// whether they agree.
void doppler_residuals(const ruk_engine_ctx* ctx, const assist_acq_input& in, double centre, double age) {
  g_state.matched = 0;
  g_state.consistent = 0;
  g_state.doppler_mean = 0.0;
  const meas_set* ms = ctx->meas;
  if (ms == nullptr) return;
  double sum = 0.0, sum2 = 0.0, worst = 0.0;
  int n = 0;
  for (int c = 0; c < MEAS_CHANNELS; ++c) {
    if (ms->sv[c] == 0 || ms->lock_grade[c] < 64) continue;
    const bool locked = ms->lock_ms_a[c] >= 2 || (ms->lock_ms_a[c] >= 1 && ms->cn0[c] >= 31);
    if (!locked) continue;
    for (int k = 0; k < ASSIST_ACQ_SLOTS; ++k) {
      if (in.sv[k] == 0 || in.sv[k] != ms->sv[c]) continue;
      // The residual is predicted minus measured, with Doppler in 2.5 Hz steps and rate in 1/64 Hz
      // per second. Slot Doppler 400, rate -64, age 10 and centre 50 predict 1000 - 10 + 50 = 1040
      // Hz, so a measured 1000 Hz leaves 40.
      const double doer = centre + in.doppler[k] * 2.5 + in.doppler_rate[k] * age / 64.0 - ms->doppler[c];
      sum += doer;
      sum2 += doer * doer;
      worst = std::fmax(worst, std::fabs(doer));
      ++n;
    }
  }
  if (n == 0) return;
  const double m = sum / n;
  const double s = std::sqrt(std::fmax(sum2 / n - m * m, 0.0));
  g_state.matched = static_cast<uint8_t>(n);
  g_state.doppler_mean = m;
  // A single channel has spread 0, so only the 789 Hz limit tests it; nvrec gets the mean only
  // from three channels up.
  g_state.consistent = worst <= 789.0 && std::fabs(m) < 789.0 && s < 10.0;
  ag_line("NumSV,%d,M,%f,S,%f", n, m, s);
  if (g_state.consistent && n >= 3) nvrec_save_clock_doppler(static_cast<float>(m));
}

}  // namespace

acq_assist_state* acq_assist_state_get() { return &g_state; }

void acq_assist_state_clear() {
  std::memset(&g_state, 0, sizeof g_state);
  g_state.ref_tow = ACQ_REF_NONE;
}

double acq_time_uncertainty(uint32_t time_status, float fix_time_unc) {
  // The fix value must be positive and finite; otherwise status 11 and above use the last table
  // entry.
  if (time_status >= 11 && fix_time_unc > 0.0f && std::isfinite(fix_time_unc)) return fix_time_unc;
  return kTimeUnc[time_status < 11 ? time_status : 11];
}

int acq_assist_compute(ruk_engine_ctx* ctx, aa_table* t, ruk_sky_table* sky) {
  if (ctx == nullptr || t == nullptr || ctx->gps_time == nullptr || ctx->sv_table == nullptr ||
      ctx->filter == nullptr || ctx->fix == nullptr)
    return 0;
  const uint32_t ttff = ctx->filter->first_fix_tick;
  const int cond = Core_Get_Restart_Condition(nullptr);
  if (ttff != 0 || cond != 2) {
    ag_line("AG:u4TtffValue,%d,Restart_Condition,%d", static_cast<int>(ttff), cond);
    return 0;
  }
  const ruk_gps_time* g = ctx->gps_time;
  const uint32_t tick = ctx->tick ? ctx->tick->tick : g->tick;
  double now_tow = g->tow;
  double u = acq_time_uncertainty(g->time_status, ctx->fix->clock_unc);
  if (u > 150.0) {
    int16_t sw = 0;
    double stow = 0.0;
    float var = 0.0f;
    uint8_t q = 0;
    if (assist_get_time_scaled(tick, &sw, &stow, &var, &q) == 1) {
      // The square root of the variance is in seconds and is turned into metres of light travel:
      // 1e-6 gives 0.001 s and about 249827 m. The external time replaces the receiver's own only
      // when this is smaller.
      const double ext = std::sqrt(std::fmax(static_cast<double>(var), 0.0)) * 299792448.0 * 0.8333333;
      ag_line("Get_GPS_Time_UNRES:TOWsd,%f,TOW_stat,%d,ExtTOW,%f,ExtTimeAcc,%f", u,
              static_cast<int>(g->time_status), stow, ext);
      if (ext < u) {
        u = ext;
        now_tow = stow;
      }
    }
  }
  // 9e9 m is about 30 s. Status 2 (8993773568 m) just passes, while 0 and 1 need a better external
  // time to get past here.
  if (u > 9e9) {
    drop_reference();
    ag_line("AG:TOWsd,%f,too_large", u);
    return 0;
  }
  assist_acq_input in{};
  if (assist_get_acq_input(&in) == 1) {
    g_state.input = in;
    g_state.ref_tow = wrap_week(in.ref_tow);
    agps_debug_sentence("ACQASS,Core_Get_GPS_AcqAss,OK,AATOW,%.6f,NumSV,%d", g_state.ref_tow, in.count);
  }
  in = g_state.input;
  if (g_state.ref_tow == ACQ_REF_NONE || in.count < 4 || !std::isfinite(now_tow)) {
    agps_debug_sentence("ACQASS,NO_ACQ_DATA,Tow,%.6f,Num,%d", std::isfinite(now_tow) ? now_tow : 0.0, in.count);
    return 0;
  }
  // Both times are floored, then the difference is folded across the week end: now 5 and reference
  // 604795 give -604790, which becomes 10.
  int32_t age = static_cast<int32_t>(std::floor(now_tow) - std::floor(g_state.ref_tow));
  while (age > 302400) age -= 604800;
  while (age < -302400) age += 604800;
  agps_debug_sentence("ACQASS,age,%d,CorTow,%.6f,80msTow,%.6f", age, now_tow, g_state.ref_tow);
  if (age >= 61 || age <= -61) {
    drop_reference();
    ag_line("AG:age,%d", age);
    return 0;
  }

  // Sky positions (11.25 degree steps) as the data gives them.
  if (sky != nullptr && in.sky_present)
    for (int k = 0; k < ASSIST_ACQ_SLOTS; ++k) {
      const int sv = in.sv[k];
      if (sv < 1 || sv > 32) continue;
      const int e = 45 * in.elevation[k], a = 45 * in.azimuth[k];
      // 45/4 is 11.25 degrees in integer form: step 3 gives 135 / 4 = 33. Elevation is capped at
      // 90, and an azimuth step of 32 or more becomes 0.
      sky->elevation[sv - 1] = static_cast<int8_t>(e >= 364 ? 90 : e / 4);
      sky->azimuth[sv - 1] = static_cast<int16_t>(a < 1440 ? a / 4 : 0);
    }

  // The search list: assisted SVs that are usable; the others second.
  std::memset(t->list1, -1, sizeof t->list1);
  std::memset(t->list2, -1, sizeof t->list2);
  t->list1_count = t->list2_count = 0;
  for (int k = 0; k < ASSIST_ACQ_SLOTS; ++k) {
    const int sv = in.sv[k];
    if (sv < 1 || sv > 32) continue;
    if (sv_usable(ctx, sv))
      t->list1[t->list1_count++] = static_cast<int8_t>(sv);
    else
      t->list2[t->list2_count++] = static_cast<int8_t>(sv);
  }

  // Clock window from the receiver clock.
  int16_t centre_hz = 0;
  float acc_hz = 3947.0f;
  if (Core_Get_Clock_Freq_Offset(&centre_hz, &acc_hz) != 1) {
    centre_hz = 0;
    acc_hz = 3947.0f;
  }
  const double centre = centre_hz;
  const double acc = acc_hz;
  ag_line("u2TcxoDoAcc:%d,ClkDrift,%12.6f,AMode,%d,i2TcxoDopp,%d", static_cast<int>(acc),
          ctx->fix->clock_drift, static_cast<int>(Core_Get_Agps_Mode()), static_cast<int>(centre));
  doppler_residuals(ctx, in, centre, age);
  const int n_match = g_state.matched;
  const bool consistent = g_state.consistent != 0;
  agps_debug_sentence("ACQASS,TCXODopp,cen,%d,acc,%d", static_cast<int>(centre), static_cast<int>(acc));

  // One entry per usable assisted SV.
  std::memset(t->sv_entry, -1, sizeof t->sv_entry);
  int n = 0;
  const double ref_ms = g_state.ref_tow * 1000.0;
  for (int k = 0; k < ASSIST_ACQ_SLOTS; ++k) {
    const int sv = in.sv[k];
    if (!sv_usable(ctx, sv)) continue;
    aa_entry& e = t->entry[n];
    std::memset(&e, 0, sizeof e);
    e.tick = tick;
    e.valid = 1;
    e.sv = static_cast<uint8_t>(sv);
    // x/64 Hz per second equals x * 1.024 in units of 1/65536 Hz per millisecond: 64 becomes 66
    // after rounding.
    e.doppler_rate = static_cast<int16_t>(std::lround(in.doppler_rate[k] * 1.024));
    double dop = in.doppler[k] * 2.5 + centre + in.doppler_rate[k] * age / 64.0;
    if (consistent) dop -= g_state.doppler_mean;
    e.doppler = static_cast<int16_t>(std::lround(std::fmax(-32768.0, std::fmin(32767.0, dop))));
    double dwin = in.doppler_unc[k] + acc + std::abs(age) * 0.936 + 30.0;
    // Agreement with tracked channels caps the window: terms adding up to 189 Hz drop to 130 with
    // two matches.
    if (consistent) dwin = std::fmin(dwin, n_match == 1 ? 300.0 : n_match == 2 ? 130.0 : 100.0);
    if (u > 3e5) dwin += 10.0;
    e.doppler_unc = static_cast<uint16_t>(std::fmin(dwin, 65000.0));
    // Code: the time of transmission at the reference time, in 1.5 s blocks
    // and chips within the block.
    if (in.int_code_phase[k] >= 0 && in.bit_number[k] >= 0) {
      // For a sum of 0 to 79 ms the offset ends up 40 to 119 ms before the reference time: 40
      // gives -40, while 41 gives -119.
      double ms = in.int_code_phase[k] + 20.0 * in.bit_number[k] - 80.0;
      if (ms + 80.0 >= 41.0) ms -= 80.0;
      ms = std::fmod(ms + std::floor(ref_ms) + 604800000.0, 604800000.0);
      const int32_t whole = static_cast<int32_t>(ms);
      // Phase 100 leaves 923 chips. With whole = 3100 the entry gets block 2 and 100 * 1023 + 923
      // = 103223 chips.
      const int32_t frac = in.code_phase[k] > 0 ? 1023 - in.code_phase[k] : 0;
      e.blocks = whole / 1500;
      e.chips = (whole % 1500) * 1023 + frac;
      e.code_known = 1;
    }
    double cwin;
    // 512 chips either side cover the entire code period. Otherwise the window grows by about
    // three times the time uncertainty in chips and by the Doppler error over the age, at roughly
    // 1540 carrier cycles a chip.
    if (u > 37500.0 || in.window[k] == 512)
      cwin = 512.0;
    else
      cwin = in.window[k] + u * 0.01024 + std::fabs(dwin * age * 0.00064946647);
    if (cwin > 500.0) {
      cwin = 512.0;
      // A window this wide says nothing about the chip, so only whole milliseconds are kept:
      // 103223 becomes 102300.
      e.chips = e.code_known ? e.chips - e.chips % 1023 : 0;
      e.code_known = 0;
    }
    e.code_unc = static_cast<uint16_t>(cwin);
    t->sv_entry[sv - 1] = static_cast<int8_t>(n);
    ++n;
  }
  // Entries past the last one are zeroed so that none from an earlier call still reads as valid.
  for (int k = n; k < AA_SVS; ++k) std::memset(&t->entry[k], 0, sizeof t->entry[k]);
  t->entry_count = static_cast<uint8_t>(n);
  agpsmgr_assist_applied();
  return 1;
}

int acq_time_from_assist(ruk_engine_ctx* ctx, uint32_t now_tick) {
  if (ctx == nullptr || ctx->gps_time == nullptr) return 0;
  ruk_gps_time* g = ctx->gps_time;
  if (g->time_status > 2) return 0;
  assist_acq_input in{};
  if (assist_get_acq_input(&in) != 1) return 0;
  // The set arrives as it is taken: its reference time, on the 80 ms grid
  // its code phases were moved to, holds at the tick it arrived.
  g->tow = wrap_week(in.ref_tow);
  g->tick = now_tick;
  // Status 2 is the lowest that passes the uncertainty limit in acq_assist_compute without
  // external time.
  if (g->time_status < 2) g->time_status = 2;
  ag_line("$Apply_ACQ_ASS,CorTOW,%.6f", g->tow);
  return 1;
}
