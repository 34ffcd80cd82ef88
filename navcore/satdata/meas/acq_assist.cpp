#include "satdata/meas/acq_assist.h"

#include <cmath>
#include <cstring>

#include "satdata/meas/aa_predict.h"
#include "satdata/meas/aa_table.h"
#include "satdata/meas/acq_assist_compute.h"
#include "satdata/meas/meas_set.h"
#include "satdata/orbit/orbit_step.h"
#include "satdata/orbit/sv_state.h"
#include "solution/agps/agpsmgr.h"
#include "solution/engine_ctx.h"
#include "solution/nav_math/signal_models.h"

namespace {

constexpr double kMaxDrift = 2.0799532822993235e-5;
constexpr double kNoPosition = 9.999e6;
constexpr double kModeSpeed[12] = {5, 5, 15, 20, 30, 50, 200, 350, 500, 1000, 1250, 1500};

}  // namespace

void acq_clock_window(double drift, double speed, const meas_set* ms, aa_table* t, int32_t* centre,
                      int32_t* half_width) {
  double c = std::fabs(drift) < kMaxDrift ? -1.57542e9 * drift : 0.0;
  double w = speed < 20500.0 ? 3.0 * (speed + 1313.7589) : 65000.0;
  if (w > 4000.0 && ms != nullptr) {
    double lo = 1e9, hi = -1e9;
    for (int k = 0; k < MEAS_CHANNELS; ++k) {
      if (ms->sv[k] == 0 || (ms->track_state[k] & 0x28) != 0x28) continue;
      lo = std::fmin(lo, ms->doppler[k]);
      hi = std::fmax(hi, ms->doppler[k]);
    }
    if (hi >= lo) {
      const double low = std::fmax(hi - 8000.0, c - w), high = std::fmin(lo + 8000.0, c + w);
      c = std::floor((low + high + 1.0) / 2.0);
      w = std::floor((high - low + 1.0) / 2.0);
    }
  }
  *centre = static_cast<int32_t>(c);
  *half_width = static_cast<int32_t>(w);
  if (t != nullptr) t->clock_doppler = static_cast<int16_t>(*centre);
}

int acq_sv_priority(int e, bool rising, int orbit) {
  if (e <= 0) return e + 100;
  if (orbit == 1) return rising && e <= 7 ? e + 93 : e + 100;
  if (orbit == 2) return e;
  return 0;
}

int acq_assist_step(ruk_engine_ctx* ctx) {
  if (ctx == nullptr || ctx->aa == nullptr || ctx->fix == nullptr || ctx->sv_states == nullptr ||
      ctx->gps_time == nullptr || ctx->nav_config == nullptr)
    return 0;
  aa_table* t = ctx->aa;
  const ruk_fix_record* f = ctx->fix;
  // Outside assistance takes over the table while it applies.
  if (Core_Get_Agps_Mode() == 2 && acq_assist_compute(ctx, t, ctx->sky) == 1) {
    agps_debug_sentence("ACQASS,USED");
    return t->entry_count;
  }
  int16_t week = 0;
  double tow = 0.0;
  const bool have_pos = f->pos_acc[0] < kNoPosition && (f->pos_ecef[0] != 0.0 || f->pos_ecef[1] != 0.0);
  if (!Core_Get_GPS_Time(&week, &tow) || week <= 1023 || !have_pos) return 0;
  // A receiver clock more than 0.7 ms off is about to be stepped by
  // measurement processing: code phases predicted now would be off by the
  // step, so the table keeps its entries until then.
  if (!(std::fabs(f->clock_bias) <= 0.0007)) return 0;
  // The chip measures at whole ms of its own clock: the receiver's clock
  // reads the fix's time rounded to the ms at the fix's tick, and runs the
  // fix's clock bias ahead of GPS time.
  tow = std::round(f->tow * 1000.0) / 1000.0;
  const uint32_t tick = f->tick;
  const uint8_t mode = ctx->nav_config->nav_mode;
  const double speed = kModeSpeed[mode < 12 ? mode : 11];
  int32_t centre = 0, half = 0;
  acq_clock_window(f->clock_drift, speed, ctx->meas, t, &centre, &half);

  aa_receiver rx{};
  std::memcpy(rx.pos, f->pos_ecef, sizeof(rx.pos));
  std::memcpy(rx.vel, f->vel_ecef, sizeof(rx.vel));
  rx.clock_bias = f->clock_bias;
  rx.clock_drift = f->clock_drift;
  rx.h_unc = f->pos_acc[0];
  rx.v_unc = f->pos_acc[2];
  rx.vel_unc = f->vel_acc;
  rx.drift_unc = f->clock_drift_unc;  // m/s
  rx.time_class = static_cast<int>(ctx->gps_time->time_status);
  aa_build_settings s{};
  s.doppler_limit = static_cast<uint16_t>(half < 65535 ? half : 65535);
  s.doppler_centre = static_cast<int16_t>(centre);

  struct Seen {
    uint8_t sv;
    int prio;
  } seen[AA_SVS];
  int seen_n = 0;
  int n = 0;
  std::memset(t->sv_entry, -1, sizeof(t->sv_entry));
  for (int i = 0; i < AA_SVS; ++i) {
    const sv_state& st = ctx->sv_states->sv[i];
    if (st.kind == 0 || ctx->nav_config->sv_mask[i] != 0 || ctx->sv_table->usable[i] != 1) continue;
    sv_state_ext now{};
    if (!sv_state_extrapolate(14400.0, week, tow, 0.0, &st, &now)) continue;
    int8_t elev = 0;
    int16_t azim = 0;
    if (!aa_sv_elevation(rx.pos, now.pos, &elev, &azim)) continue;
    aa_prediction p;
    aa_predict_sv(week, tow, &st, &rx, elev, 0, &p);
    if (!p.valid) continue;
    p.sv = static_cast<uint8_t>(i + 1);
    p.age_ms = 0;
    aa_entry& e = t->entry[n];
    std::memset(&e, 0, sizeof(e));
    if (!aa_entry_build(tick, &s, &p, tow, &e)) continue;
    t->sv_entry[i] = static_cast<int8_t>(n);
    ++n;
    // Rising: the range shortens.
    if (elev > 0) seen[seen_n++] = {static_cast<uint8_t>(i + 1), acq_sv_priority(elev, p.doppler > 0, st.kind == 1 ? 1 : 2)};
  }
  for (int k = n; k < AA_SVS; ++k) std::memset(&t->entry[k], 0, sizeof(t->entry[k]));
  t->entry_count = static_cast<uint8_t>(n);
  // The search list: the SVs above the horizon by priority; the second list:
  // the other candidates in the default order.
  for (int a = 1; a < seen_n; ++a)
    for (int b = a; b > 0 && seen[b].prio > seen[b - 1].prio; --b) {
      const Seen x = seen[b];
      seen[b] = seen[b - 1];
      seen[b - 1] = x;
    }
  std::memset(t->list1, -1, sizeof(t->list1));
  std::memset(t->list2, -1, sizeof(t->list2));
  t->list1_count = 0;
  for (int k = 0; k < seen_n; ++k) t->list1[t->list1_count++] = static_cast<int8_t>(seen[k].sv);
  uint8_t order[AA_SVS];
  acq_default_sv_order(order);
  t->list2_count = 0;
  for (uint8_t sv : order) {
    bool listed = false;
    for (int k = 0; k < t->list1_count; ++k) listed = listed || t->list1[k] == sv;
    if (!listed && ctx->sv_table->usable[sv - 1] == 1 && ctx->nav_config->sv_mask[sv - 1] == 0)
      t->list2[t->list2_count++] = static_cast<int8_t>(sv);
  }
  return n;
}
