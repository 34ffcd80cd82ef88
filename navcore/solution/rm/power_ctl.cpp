/*
 * Runs the chip's on/off duty cycle from one static record, g_alc. alc_config puts a mode in force
 * and starts the virtual timer; from then on alc_step does the work, step by step. It first tells
 * whether an awake step brought a new solution, lets alc_cycle_decide queue a short or long cycle,
 * runs the environment detection, and ends in pmc_run, where RTA may stretch or cut the on-phase
 * before the elapsed time is taken off. New durations wait in g_alc.pending and are taken over at
 * a phase change, so a phase under way keeps the length it began with unless RTA alters it.
 */
#include "solution/rm/power_ctl.h"

#include <cstring>
#include <limits>

#include "satdata/nvrec.h"
#include "shell/log/dbglog.h"
#include "shell/os/osal.h"
#include "solution/engine_ctx.h"
#include "solution/rm/stored_fix.h"
#include "solution/rm/vtimer.h"
#include "solution/solution_hooks.h"

namespace {

// 30 days in milliseconds; the value needs the unsigned type, as it lies above the int32_t range.
constexpr uint32_t kMaxOffMs = 2592000000u;
constexpr uint32_t kRtaWindowMs = 180000;
// An on-phase with less than this many milliseconds left counts as ending: rta_step marks RTA
// active and alc_margin_due_ms aims a step at that point.
constexpr uint32_t kRtaMargin = 1200;

alc_record g_alc{};
// Engine-wide words.
uint32_t g_change_tick = 0;
// Lengths of the last finished phases, kept until alc_get_status hands them out and zeroes them.
uint32_t g_last_off_ms = 0;
uint32_t g_last_on_ms = 0;
uint32_t g_stamp = 0;

uint32_t le32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}

// Both limits are inclusive: 20000 ms gives 2, 20001 gives 3, 300000 gives 3 and 300001 gives 4.
// pmc_wake and pmc_stop switch the power for these three values only.
uint32_t sub_mode_for(uint32_t off_ms) { return off_ms <= 20000 ? 2 : off_ms <= 300000 ? 3 : 4; }

// Called from pmc_run at both phase changes, before remaining_ms is loaded, so that the phase just
// starting already uses the new durations.
void apply_pending() {
  if (!g_alc.pending_flag) return;
  g_alc.settings = g_alc.pending;
  g_alc.pending_flag = 0;
}

// rta_hist_index names the slot to be written next, so the newest entry sits one before it: with
// index 5, slot 5 is written, the index wraps to 0 and the newest is (0 + 5) % 6 = 5.
void rta_history_record(alc_settings* s, uint32_t state, uint32_t tick) {
  s->rta_hist_state[s->rta_hist_index] = static_cast<uint8_t>(state);
  s->rta_hist_tick[s->rta_hist_index] = tick;
  s->rta_hist_index = static_cast<uint8_t>((s->rta_hist_index + 1) % 6);
}

// The SVs (bit sv - 1) that take part in the current solution.
uint32_t svs_in_use(const ruk_engine_ctx* ctx) {
  uint32_t mask = 0;
  for (int k = 0; k < RUK_MAX_SV; ++k) {
    // Slots may hold numbers outside 1..RUK_MAX_SV; the range check keeps them out of the shift.
    const int sv = ctx->fix->slot_sv[k];
    if (ctx->fix->slot_used[k] && sv >= 1 && sv <= RUK_MAX_SV) mask |= 1u << (sv - 1);
  }
  return mask;
}

// Whether the SV takes part in the current solution.
bool sv_in_use(const ruk_engine_ctx* ctx, int sv) {
  for (int k = 0; k < RUK_MAX_SV; ++k)
    if (ctx->fix->slot_sv[k] == sv && ctx->fix->slot_used[k]) return true;
  return false;
}

bool position_valid(const ruk_engine_ctx* ctx) { return ctx->fix->fix_type >= 4; }

// Outside assistance (its applied flag and the filter's assistance time tag)
// is not taken in by this build: neither is ever set.
bool assistance_used(const ruk_engine_ctx*) { return false; }
uint32_t assistance_time_tag(const ruk_engine_ctx*) { return 0; }

// Copies member by member, so the RTA parameters, the RTA history and the last switch reason in
// g_alc.settings are left alone.
void settings_apply(const alc_settings& n) {
  alc_settings& s = g_alc.settings;
  s.sub_mode = n.sub_mode;
  s.on_ms = n.on_ms;
  s.off_ms = n.off_ms;
  s.short_on_ms = n.short_on_ms;
  s.short_off_ms = n.short_off_ms;
  s.long_on_ms = n.long_on_ms;
  s.long_off_ms = n.long_off_ms;
  s.detection = n.detection;
  s.kind = n.kind;
  rir_log(DBG_ALO, DBG_IF1, "AlSCCfg", "%d,%d,%d,%d,%d", static_cast<int>(s.on_ms), static_cast<int>(s.off_ms),
          static_cast<int>(s.long_on_ms), static_cast<int>(s.long_off_ms), static_cast<int>(s.sub_mode));
  // With either duration 0 there is no long cycle to go to. The flag makes alc_cycle_decide return
  // before it queues a change, though it still refreshes the RTA counts.
  s.stop_state_change = s.long_on_ms == 0 || s.long_off_ms == 0 ? 1 : 0;
  if (s.stop_state_change) rir_log(DBG_ALO, DBG_IF1, "AlSCCfg", "Stop State Change");
}

// Begins the first on-phase at its full length. The change tick is set to now because pmc_stop
// later measures the on-time from it.
void pmc_config() {
  rir_log(DBG_ALO, DBG_IF1, "PmcRunT", "%s", "");
  g_alc.pmc.remaining_ms = g_alc.settings.on_ms;
  g_alc.pmc.phase = PMC_ON;
  g_stamp = vt_get_last_tick();
  g_change_tick = g_stamp;
}

}  // namespace

// ---- checks of the host's payloads ----

int alc_config_valid(const uint8_t p[20]) {
  // Normal and automatic modes take no durations from the host, so the other four words are not
  // looked at for them. For periodic, on 3000, off 12000, long on 18000, long off 72000 passes; a
  // long on of 2000 with the same rest fails, since the long on-phase may not be shorter than the
  // plain one.
  const uint32_t type = le32(p), on = le32(p + 4), off = le32(p + 8), lon = le32(p + 12), loff = le32(p + 16);
  if (type == ALC_TYPE_NORMAL || type == ALC_TYPE_AUTO) return 1;
  if (type != ALC_TYPE_PERIODIC) return 0;
  if (off > kMaxOffMs || loff > kMaxOffMs || on < 1000 || off < 1000) return 0;
  if ((lon != 0 && lon < 1000) || (loff != 0 && loff < 1000)) return 0;
  // Both long durations 0 is a valid request for one fixed cycle; just one of them 0 is refused
  // below.
  if (lon == 0 && loff == 0) return 1;
  return lon != 0 && loff != 0 && on <= lon ? 1 : 0;
}

int alc_rta_params_valid(const uint8_t p[12]) {
  const uint32_t a = p[0], b = p[1], c = le32(p + 4), d = le32(p + 8);
  rir_log(DBG_ALO, DBG_IF1, "DeeCfgX", "%d,%d,%d,%d", static_cast<int>(a), static_cast<int>(b), static_cast<int>(c),
          static_cast<int>(d));
  // The upper bound on c also matters to rta_step, which carries that time as a signed 32-bit
  // number and negates it.
  return a >= 1 && a <= 4 && b >= 25 && b <= 30 && c >= 40000 && c <= 180000 && d <= 3600000 ? 1 : 0;
}

// ---- configuration ----

void alc_settings_init() {
  // Leaves on_ms and off_ms at 0, which is what keeps the duty cycle still: pmc_run returns at
  // once and alc_power_flag reports 0. RTA parameters set by the host go back to these defaults
  // too, also when normal mode is chosen.
  rir_log(DBG_ALO, DBG_IF1, "AlSCIni", "%s", "");
  alc_settings& s = g_alc.settings;
  s = alc_settings{};
  g_alc.pending = alc_settings{};
  g_alc.pending_flag = 0;
  s.short_on_ms = 3000;
  s.short_off_ms = 12000;
  s.long_on_ms = 18000;
  s.long_off_ms = 72000;
  s.rta_min_svs = 1;
  s.rta_signal = 30;
  s.rta_max_ms = 180000;
  s.rta_interval_ms = 180000;
  rir_log(DBG_ALO, DBG_IF1, "PMCmod4", "%d", 0);
}

// Zeroing the record sets the phase to PMC_ON without touching the power switch, so a sleeping
// chip has to be woken through pmc_uninit before this.
void pmc_init() {
  rir_log(DBG_ALO, DBG_IF1, "PmcInit", "%s", "");
  g_alc.pmc = pmc_record{};
  g_change_tick = g_last_off_ms = g_last_on_ms = g_stamp = 0;
}

void pmc_uninit() {
  rir_log(DBG_ALO, DBG_IF1, "PmcUint", "%s", "");
  if (g_alc.pmc.phase == PMC_OFF) pmc_wake();
}

// Ends disabled, with no timer started; alc_config does both. Clearing the ring also drops its
// seeded mark, so pvt_ring_seed works once more.
void alc_init() {
  g_alc = alc_record{};
  rir_log(DBG_ALO, DBG_IF1, "AlcInit", "%s", "");
  alc_settings_init();
  ed_init(&g_alc.ed);
  pmc_init();
  pvt_ring_clear(pvt_ring_record());
  g_alc.enabled = 0;
}

int alc_config(uint32_t type, uint32_t on, uint32_t off, uint32_t lon, uint32_t loff) {
  rir_log(DBG_ALO, DBG_IF1, "AlcCfgP", "%d,%d,%d,%d,%d", static_cast<int>(type), static_cast<int>(on),
          static_cast<int>(off), static_cast<int>(lon), static_cast<int>(loff));
  // Starting from the settings in force lets a mode leave out the members it has no value for;
  // automatic mode, for one, keeps the short durations as they were.
  alc_settings n = g_alc.settings;
  switch (type) {
    case ALC_TYPE_NORMAL:
      rir_log(DBG_ALO, DBG_IF1, "PMCmod1", "%s", "");
      rir_log(DBG_ALO, DBG_IF1, "NormTyp", "%s", "");
      g_alc.enabled = 0;
      vt_stop(VT_USER_ALC);
      // Comes before alc_settings_init because pmc_wake needs the old sub_mode: at 0 it would log
      // an error and leave the power switch alone.
      pmc_uninit();
      pmc_init();
      alc_settings_init();
      ed_init(&g_alc.ed);
      return 1;
    case ALC_TYPE_PERIODIC:
      // Refused before anything in g_alc is changed, so the running mode and its countdown go on.
      if (on < 1000 || off < 1000) {
        rir_log(DBG_ALO, DBG_WRN, "1st-Set", "%d,%d,%d", static_cast<int>(type), static_cast<int>(on),
                static_cast<int>(off));
        return 0;
      }
      n.sub_mode = sub_mode_for(off);
      n.on_ms = on;
      n.off_ms = off;
      n.short_on_ms = on;
      n.short_off_ms = off;
      n.long_on_ms = lon;
      n.long_off_ms = loff;
      n.detection = 0;
      n.kind = ALC_KIND_SHORT;
      rir_log(DBG_ALO, DBG_IF1, "PMCmod2", "%s", "");
      break;
    case ALC_TYPE_AUTO: {
      rir_log(DBG_ALO, DBG_IF1, "PrdModC", "Config Auto Mode");
      g_alc.ed.state = 4;
      // The pair is in seconds, the settings in milliseconds.
      const ed_pair p = ed_state_pair(4);
      n.sub_mode = 2;
      n.on_ms = p.on_s * 1000;
      n.off_ms = p.off_s * 1000;
      // Zero long durations make settings_apply stop the short/long switching, so in this mode the
      // durations change through the environment detection alone.
      n.long_on_ms = 0;
      n.long_off_ms = 0;
      n.detection = 1;
      n.kind = ALC_KIND_SHORT;
      break;
    }
    default:
      rir_log(DBG_ALO, DBG_ERR, "BadType", "%s", "");
      rir_log(DBG_ALO, DBG_ERR, "Bad-Cfg", "%d,%d,%d,%d,%d", static_cast<int>(type), static_cast<int>(on),
              static_cast<int>(off), static_cast<int>(lon), static_cast<int>(loff));
      return 0;
  }
  g_alc.enabled = 1;
  rir_log(DBG_ALO, DBG_IF1, "PrdType", "%s", "");
  // The order of these calls matters. The new settings go in first, as pmc_config reads on_ms and
  // a wake-up reads sub_mode; pmc_uninit wakes the chip while the old phase is still known;
  // pmc_init then wipes the phase, and pmc_config fills in the first countdown, which an earlier
  // call would lose.
  settings_apply(n);
  pmc_uninit();
  ed_init(&g_alc.ed);
  pmc_init();
  pmc_config();
  vt_start(VT_USER_ALC);
  return 1;
}

// Stores the values as given and takes effect at the next step; the accepted ranges are those of
// alc_rta_params_valid, which the caller applies to the payload beforehand.
int alc_set_rta_params(uint8_t min_svs, uint8_t signal, uint32_t max_ms, uint32_t interval_ms) {
  alc_settings& s = g_alc.settings;
  s.rta_min_svs = min_svs;
  s.rta_signal = signal;
  s.rta_max_ms = max_ms;
  s.rta_interval_ms = interval_ms;
  return 1;
}

int alc_is_enabled() { return g_alc.enabled != 0 ? 1 : 0; }
int alc_power_flag() { return g_alc.enabled != 0 && g_alc.settings.on_ms != 0 ? 1 : 0; }
int alc_is_sleeping() { return g_alc.pmc.phase == PMC_OFF ? 1 : 0; }
alc_record* alc_get_record() { return &g_alc; }

// One timer period is added because rta_step compares strictly. With 3000 ms left and a period of
// 100 ms the result is 1900: a step there finds 3000 < 1900 + 1200 and turns RTA active, while one
// at 1800 would find 3000 < 3000 and not.
uint32_t alc_margin_due_ms() {
  const pmc_record& d = g_alc.pmc;
  if (!g_alc.enabled || g_alc.settings.off_ms == 0) return 0;
  // RTA turns active once less than its margin is left; the step after
  // that point (one timer period later at most) finds it so.
  if (d.phase == PMC_ON && !d.rta_active && d.remaining_ms > kRtaMargin)
    return d.remaining_ms - kRtaMargin + vt_get_period();
  return 0;
}

uint32_t alc_phase_due_ms() {
  if (!g_alc.enabled || g_alc.settings.off_ms == 0) return 0;
  return g_alc.pmc.remaining_ms;
}

uint32_t alc_next_due_ms() {
  const uint32_t margin = alc_margin_due_ms();
  return margin != 0 ? margin : alc_phase_due_ms();
}
uint32_t pmc_last_change_tick() { return g_change_tick; }

int alc_get_status(uint32_t out[13]) {
  // While asleep the last phase lengths stay stored, and the first call after the wake-up reports
  // them.
  if (!g_alc.enabled || alc_is_sleeping()) return 0;
  const bool awake = g_alc.pmc.phase == PMC_ON;
  out[0] = vt_get_last_tick();
  out[1] = awake ? 1 : 0;
  out[2] = g_change_tick;
  out[3] = g_alc.pmc.remaining_ms;
  out[4] = awake ? g_alc.settings.on_ms : g_alc.settings.off_ms;
  out[5] = g_last_on_ms;
  out[6] = g_last_off_ms;
  // Reading consumes the values: each phase length is reported once, and a second call before the
  // next phase change gets 0. The same goes for rta_done below.
  g_last_on_ms = g_last_off_ms = 0;
  out[7] = g_alc.settings.sub_mode;
  out[8] = g_alc.settings.reason;
  out[9] = g_alc.pmc.rta_substate;
  out[10] = g_alc.settings.rta_done;
  g_alc.settings.rta_done = 0;
  out[11] = g_alc.ed.state;
  out[12] = g_alc.ed.next_state;
  return 1;
}

// ---- duty cycle ----

void pmc_wake() {
  const uint32_t sub = g_alc.settings.sub_mode;
  // The off-time runs from the last phase change, so g_change_tick must still hold the old tick
  // here; pmc_run moves it afterwards. Unsigned subtraction stays right across a tick wrap: from
  // 4294967000 to 704 gives 1000.
  g_last_off_ms = vt_get_last_tick() - g_change_tick;
  rir_log(DBG_ALO, DBG_IF1, "PmcWkLL", "%d,%d", static_cast<int>(sub), static_cast<int>(g_last_off_ms));
  // Set whatever the sub_mode, so the countdown goes on as an on-phase even when no power switch
  // is made.
  g_alc.pmc.phase = PMC_ON;
  if (sub >= 2 && sub <= 4) ruk_power_switch(3);
  else rir_log(DBG_ALO, DBG_ERR, "PmcWkLX", "%s", "");
}

// Counterpart of pmc_wake, except that the phase is not changed here: pmc_run sets PMC_OFF itself
// before the call.
void pmc_stop() {
  const uint32_t sub = g_alc.settings.sub_mode;
  g_last_on_ms = vt_get_last_tick() - g_change_tick;
  rir_log(DBG_ALO, DBG_IF1, "PmcStpL", "%d", static_cast<int>(sub));
  if (sub >= 2 && sub <= 4) ruk_power_switch(2);
  else rir_log(DBG_ALO, DBG_ERR, "PmcStpX", "%s", "");
}

void rta_reset() {
  pmc_record& d = g_alc.pmc;
  // The sub-state goes into the history before it is zeroed. For a run in sub-state 1 this tick,
  // the end of its on-phase, is what rta_step later measures the minimum interval from.
  if (d.rta_substate != 0) rta_history_record(&g_alc.settings, d.rta_substate, vt_get_last_tick());
  // Also forgets the stored position's age and the channel counts; alc_cycle_decide fills them
  // again at the first new solution after the wake-up.
  g_alc.rta = rta_info{};
  d.rta_substate = 0;
  d.rta_remaining_ms = 0;
  std::memset(d.sv_counter, 0, sizeof(d.sv_counter));
  d.rta_mask = 0;
  d.rta_active = 0;
  d.smallest_counter = 0;
}

void pmc_run(ruk_engine_ctx* ctx) {
  // A reference, not a copy: after apply_pending below, s.on_ms and s.off_ms are already the new
  // values.
  alc_settings& s = g_alc.settings;
  pmc_record& d = g_alc.pmc;
  // An off duration of 0 means the chip stays on, so nothing is counted down.
  if (s.off_ms == 0) return;
  const uint32_t elapsed = vt_get_last_delta();
  // Runs before the countdown because it compares the time left before this step with the elapsed
  // time, and because the correction it leaves in rta_remaining_ms is applied right below.
  rta_step(ctx, elapsed, d.solution_changed != 0);
  if (d.rta_remaining_ms != 0 && d.phase == PMC_ON) {
    if (d.rta_remaining_ms > 0) {
      // Added in 64 bits and capped, since a wrapped sum would end the phase early instead of
      // extending it. With 3000 ms left, an extension of 180000 and 1000 elapsed, 182000 remain
      // after this step.
      const uint64_t r = static_cast<uint64_t>(d.remaining_ms) + static_cast<uint32_t>(d.rta_remaining_ms);
      d.remaining_ms = r > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(r);
    } else {
      // Negated in 64 bits because the most negative int32_t has no positive counterpart in 32.
      const uint32_t cut = static_cast<uint32_t>(-static_cast<int64_t>(d.rta_remaining_ms));
      d.remaining_ms = cut >= d.remaining_ms ? 0 : d.remaining_ms - cut;
    }
    // Cleared so that the correction counts once and not again at the next step.
    d.rta_remaining_ms = 0;
  }
  // Stops at 0. Time by which a step comes late is not taken off the next phase, which gets its
  // full duration from this step on.
  d.remaining_ms = elapsed >= d.remaining_ms ? 0 : d.remaining_ms - elapsed;
  if (d.remaining_ms != 0) return;
  if (d.phase == PMC_OFF) {
    // Wakes first: the power switch goes by the sub_mode of the cycle that is ending, and only
    // then do pending settings replace it.
    pmc_wake();
    apply_pending();
    d.remaining_ms = s.on_ms;
    ++d.cycles;
  } else {
    d.phase = PMC_OFF;
    rta_reset();
    pmc_stop();
    // The detection is handed the pending copy, so it comes before apply_pending; a change queued
    // here already sets the length of this off-phase.
    if (s.detection && ed_history_check(&s, &g_alc.ed) == 1)
      ed_state_update(&g_alc.pending_flag, &g_alc.pending, &s, &g_alc.ed);
    apply_pending();
    d.remaining_ms = s.off_ms;
  }
  // Moved last, since pmc_wake and pmc_stop have just measured the finished phase from the old
  // tick.
  g_change_tick = vt_get_last_tick();
}

// ---- RTA ----

int rta_needs_eph(const ruk_engine_ctx* ctx, int sv) {
  if (sv < 1 || sv > RUK_MAX_SV) return 0;
  const ruk_sv_table* t = ctx->sv_table;
  const int i = sv - 1;
  switch (t->eph_state[i]) {
    case 0: return 1;
    // A decoded ephemeris that has run out of its validity.
    case 1: return t->eph_expired[i] != 0 ? 1 : 0;
    // Held: needed again only when it came from the extension.
    case 2: return (t->ext_source_mask >> i) & 1u ? 1 : 0;
    default: return 0;
  }
}

// Relies on stored_position and stored_age_s, so alc_cycle_decide sets those first. A channel's
// thresholds are in 100 ms units: q1 > 49 asks for at least 5 seconds of lock.
void rta_count_channels(const ruk_engine_ctx* ctx) {
  rta_info& info = g_alc.rta;
  const meas_set* m = ctx->meas;
  const ruk_nav_filter_state* f = ctx->filter;
  const alc_settings& s = g_alc.settings;
  info.usable = info.strong = info.very_strong = info.solution_channels = 0;
  std::memset(info.sv, 0, sizeof(info.sv));
  const uint32_t used = svs_in_use(ctx);
  for (int c = 0; c < MEAS_CHANNELS; ++c) {
    const int sv = m->sv[c];
    if (sv < 1 || sv > RUK_MAX_SV) continue;
    const uint32_t signal = m->lock_grade[c];
    const uint32_t cn0 = m->cn0[c];
    // The two quality values: lock time (100 ms units) and uninterrupted
    // carrier tracking (100 ms units).
    const uint32_t q1 = m->lock_ms_a[c], q2 = m->cont_ms[c] / 100u;
    const bool in_use = (used >> (sv - 1)) & 1u;
    const int8_t elev = ctx->sky->elevation[sv - 1];
    // Below 23, or with a stored position less than 600 s old, cn0 must reach rta_signal;
    // otherwise it passes. With rta_signal 30, a cn0 of 25 fails beside a stored position 100 s
    // old but passes when none is stored, while 22 fails in both cases.
    const bool cn0_ok = !(cn0 < 23 || (info.stored_position && info.stored_age_s >= 0 && info.stored_age_s < 600) ||
                          assistance_time_tag(ctx) != 0) ||
                        cn0 >= s.rta_signal;
    // The limit to the first 11 channels also bounds info.usable, and so the entries filled in
    // info.sv. An elevation of -99 is let through like one above 4.
    if (c < 11 && in_use && f->chan_epochs[c] > 8 && signal > 48 && q1 > 49 && q2 > 49 && cn0_ok &&
        (elev == -99 || elev > 4) && rta_needs_eph(ctx, sv)) {
      info.sv[info.usable] = static_cast<uint8_t>(sv);
      ++info.usable;
    }
    // Neither of the two counts contains the other. A channel with cn0 30 and 6 s of both times
    // counts only as very_strong; one with cn0 40 and 4 s only as strong.
    if (signal > 63 && ((q1 > 149 && q2 > 149) || (cn0 > 37 && q1 > 29 && q2 > 29))) ++info.strong;
    if (signal > 63 && q1 > 49 && q2 > 49) ++info.very_strong;
    if (in_use && ctx->sv_table->eph_state[sv - 1] != 0) ++info.solution_channels;
  }
}

void rta_substate_advance(ruk_engine_ctx*, alc_record*) {}

void rta_step(ruk_engine_ctx* ctx, uint32_t elapsed, bool new_solution) {
  pmc_record& d = g_alc.pmc;
  alc_settings& s = g_alc.settings;
  rta_info& info = g_alc.rta;
  // The sum is formed in 64 bits so that a large elapsed time can't wrap and hide the margin.
  if (d.phase == PMC_ON && static_cast<uint64_t>(d.remaining_ms) < static_cast<uint64_t>(elapsed) + kRtaMargin)
    d.rta_active = 1;
  if (elapsed >= d.remaining_ms && !d.rta_active && d.remaining_ms > kRtaMargin) {
    rir_log(DBG_ALO, DBG_ERR, "RtaBlok", "%u,%u,%d,%u", elapsed, d.remaining_ms, 0, 0u);
  } else if (!new_solution) {
    // In an on-phase without a new solution, the margin mark above is all the step does; the
    // per-SV counters below therefore count solutions, not timer steps.
    return;
  }
  // RTA waits until less than three minutes of the on-phase are left and navigation has run since
  // the last pmc_init.
  if (d.remaining_ms < kRtaWindowMs && d.nav_seen) {
    // A run is under way: follow the SVs chosen at its start and end it early when waiting no
    // longer pays.
    if (d.rta_substate == 1) {
      uint8_t smallest = 11;
      for (int i = 0; i < RUK_MAX_SV; ++i) {
        if (!((d.rta_mask >> i) & 1u)) continue;
        // An SV leaves the mask once its ephemeris is no longer needed or it drops out of the
        // solution, so an empty mask means nothing is left to wait for.
        if (!rta_needs_eph(ctx, i + 1) || !sv_in_use(ctx, i + 1)) {
          d.rta_mask &= ~(1u << i);
          d.sv_counter[i] = 0;
          continue;
        }
        // Raised for each SV still waited for and set back to 0 below when its signal is good, so
        // it holds the solutions in a row without a good signal, up to 10.
        if (d.sv_counter[i] < 10) ++d.sv_counter[i];
      }
      for (int c = 0; c < MEAS_CHANNELS; ++c) {
        const int sv = ctx->meas->sv[c];
        if (sv < 1 || sv > RUK_MAX_SV || !((d.rta_mask >> (sv - 1)) & 1u)) continue;
        if (ctx->meas->cn0[c] > 22 && ctx->filter->chan_epochs[c] > 8) d.sv_counter[sv - 1] = 0;
      }
      // The smallest reaches 10 only when every SV still in the mask has been weak for ten
      // solutions. With an empty mask it stays 11, and the run then ends through the second
      // condition, which wants a stored position at most 2 s old.
      for (int i = 0; i < RUK_MAX_SV; ++i)
        if (((d.rta_mask >> i) & 1u) && d.sv_counter[i] < smallest) smallest = d.sv_counter[i];
      d.smallest_counter = smallest;
      const bool fresh = info.stored_age_s >= 0 && info.stored_age_s <= 2;
      if (position_valid(ctx) && d.remaining_ms < static_cast<uint32_t>(std::numeric_limits<int32_t>::max()) &&
          (smallest == 10 || (fresh && d.rta_mask == 0 && ctx->gps_time->time_status > 2))) {
        // Takes back at most one rta_max_ms: with 42000 ms left and a maximum of 40000, 2000
        // remain; with 30000 left the phase ends in this same step.
        const uint32_t cut = d.remaining_ms < s.rta_max_ms ? d.remaining_ms : s.rta_max_ms;
        d.rta_remaining_ms = -static_cast<int32_t>(cut);
        s.rta_done = 1;
      }
    } else {
      // Time since the last run that reached sub-state 1.
      uint32_t since = 0;
      // Walks from the newest entry back: with index 2 it visits slots 1, 0, 5, 4, 3, 2. If no
      // entry has state 1, since stays 0 and a run may start at once.
      for (int k = 1; k <= 6; ++k) {
        const int i = (s.rta_hist_index + 6 - k) % 6;
        if (s.rta_hist_state[i] == 1) {
          since = vt_get_last_tick() - s.rta_hist_tick[i];
          break;
        }
      }
      d.since_last_rta_ms = since;
      // usable was counted earlier in the same alc_step. With an interval of 180000, a run that
      // ended 100000 ms ago blocks a new one and one that ended 200000 ms ago doesn't.
      if ((since == 0 || since >= s.rta_interval_ms) && info.usable >= s.rta_min_svs) {
        d.rta_mask = 0;
        for (uint32_t k = 0; k < info.usable && k < 32; ++k) {
          const int sv = info.sv[k];
          d.rta_mask |= 1u << (sv - 1);
          d.sv_counter[sv - 1] = 0;
        }
        // Noted before the sub-state is overwritten, as rta_reset would then see only the 1.
        if (d.rta_substate >= 3) rta_history_record(&s, d.rta_substate, vt_get_last_tick());
        d.rta_substate = 1;
        // Asks for the whole maximum up front; pmc_run adds it in this step, and a run that
        // finishes sooner gives time back through the negative value above.
        d.rta_remaining_ms = static_cast<int32_t>(s.rta_max_ms);
      }
    }
    rta_substate_advance(ctx, &g_alc);
  }
  // An extension moves the end of the phase away, so a margin mark set earlier no longer holds; a
  // cut brings the end near and sets it.
  if (d.rta_remaining_ms < 0) d.rta_active = 1;
  else if (d.rta_remaining_ms > 0) d.rta_active = 0;
  if (d.rta_active) {
    uint32_t status = 0;
    Core_Get_Fix_Status(&status);
    s.fix_flag = status >= 4 ? 1 : 0;
  }
  rir_log(DBG_ALO, DBG_IF1, "RtaInf1", "%u,%d,%u,%u,%u,%d,%d", info.uptime_ms, static_cast<int>(s.kind), s.on_ms,
          s.off_ms, d.remaining_ms, d.phase, s.stop_state_change);
  rir_log(DBG_ALO, DBG_IF2, "RtaInf2", "%x,%u,%u,%u,%u,%u,%u,%u,%u,%u,%u,%u,%u,%u,%u,%u,%u,%u", d.rta_mask,
          d.smallest_counter, info.sv[0], info.sv[1], info.sv[2], info.sv[3], info.sv[4], info.sv[5], info.sv[6],
          info.sv[7], info.sv[8], info.sv[9], info.sv[10], info.sv[11], info.sv[12], info.sv[13], info.sv[14],
          info.sv[15]);
  rir_log(DBG_ALO, DBG_IF1, "RtaInf3", "%d,%d,%d,%d,%u,%u,%u,%u,%d", static_cast<int>(d.rta_substate),
          d.rta_remaining_ms, s.rta_done, d.rta_active, info.solution_channels, info.usable, info.strong, s.fix_flag,
          info.stored_age_s);
  rir_log(DBG_ALO, DBG_IF2, "RtaInf4", "%d,%d,%d,%d,%d,%d,%d,%d,%u,%u,%u,%u,%u,%u",
          static_cast<int>(d.since_last_rta_ms), s.rta_hist_index, s.rta_hist_state[0], s.rta_hist_state[1],
          s.rta_hist_state[2], s.rta_hist_state[3], s.rta_hist_state[4], s.rta_hist_state[5], s.rta_hist_tick[0],
          s.rta_hist_tick[1], s.rta_hist_tick[2], s.rta_hist_tick[3], s.rta_hist_tick[4], s.rta_hist_tick[5]);
}

// ---- cycle kind ----

void alc_cycle_decide(ruk_engine_ctx* ctx) {
  pmc_record& d = g_alc.pmc;
  alc_settings& s = g_alc.settings;
  rta_info& info = g_alc.rta;
  // Latches: later steps go on even if the engine leaves RUN_RUNNING, until pmc_init clears it.
  if (ctx->run_state == RUN_RUNNING) d.nav_seen = 1;
  if (!d.nav_seen) return;
  const ruk_gps_time* g = ctx->gps_time;
  // Below time status 5 the previous fix_time is kept, or 0 after rta_reset.
  if (g->time_status >= 5) info.fix_time = static_cast<uint32_t>(Core_Get_GPS_Seconds());
  else rir_log(DBG_ALO, DBG_IF1, "ED-TowS", "%s", "");
  info.uptime_ms = vt_get_last_tick();
  uint8_t type = 0;
  int32_t t = 0;
  double llh[3];
  if (nvrec_load_position(&type, &t, llh) == 1) {
    info.stored_position = 1;
    info.stored_age_s = static_cast<int32_t>(info.fix_time) - t;
  } else {
    info.stored_position = 0;
    // A negative age fails the tests for stored_age_s >= 0, so a missing position never passes for
    // a fresh one.
    info.stored_age_s = -100;
  }
  // Done even when the cycle kind is fixed, because rta_step needs the counts in every mode.
  rta_count_channels(ctx);
  if (s.stop_state_change) return;
  const bool valid = position_valid(ctx);
  if (s.kind != ALC_KIND_SHORT) {
    // Leaving the long cycle takes a valid position that has also been stored within the last 2 s.
    if (valid && Core_Check_Stored_Fix(nullptr) && g->time_status >= 3 && info.stored_age_s >= 0 &&
        info.stored_age_s <= 2) {
      // Copies everything in force first, then changes only the cycle, so the RTA parameters carry
      // over when the copy is applied.
      g_alc.pending = s;
      g_alc.pending.kind = ALC_KIND_SHORT;
      g_alc.pending.on_ms = s.short_on_ms;
      g_alc.pending.off_ms = s.short_off_ms;
      g_alc.pending.reason = 0;
      g_alc.pending_flag = 1;
      rir_log(DBG_ALO, DBG_IF1, "EDStat2", "%d,%u,%u,%u,%u", static_cast<int>(s.kind), s.short_on_ms,
              s.short_off_ms, s.long_on_ms, s.long_off_ms);
    }
    return;
  }
  const bool assisted = assistance_used(ctx);
  const int32_t age = info.stored_age_s;
  if (info.stored_position && valid && assisted &&
      (ctx->fix->fix_type > 3 || info.stored_position != 1 ||
       (age < 180 && (static_cast<int64_t>(age) * 1000 <= s.short_on_ms || info.very_strong >= 1 ||
                      d.remaining_ms >= kRtaMargin)))) {
    rir_log(DBG_ALO, DBG_IF1, "ED--s2s", "%s", "");
    g_alc.pending_flag = 0;
    return;
  }
  g_alc.pending = s;
  g_alc.pending.kind = ALC_KIND_LONG;
  g_alc.pending.on_ms = s.long_on_ms;
  g_alc.pending.off_ms = s.long_off_ms;
  // The first match wins, from left to right. A stored position with fix type 4 gives 3, since
  // assistance_used returns false; without a stored position it is 1, whatever the rest.
  g_alc.pending.reason = !info.stored_position ? 1 : !valid ? 2 : !assisted ? 3 : age < 180 ? 5 : 4;
  g_alc.pending_flag = 1;
  rir_log(DBG_ALO, DBG_IF1, "EDState", "%d,%u,%u,%u,%u,%u,%u,%d", ALC_KIND_LONG, s.long_on_ms, s.long_off_ms,
          g_alc.pending.reason, s.long_on_ms, s.long_off_ms, ctx->run_state, d.nav_seen);
}

void alc_step(ruk_engine_ctx* ctx) {
  if (ctx == nullptr || ctx->fix == nullptr) {
    rir_log(DBG_ALO, DBG_ERR, "PcDPtrX", "%s", "");
    return;
  }
  pmc_record& d = g_alc.pmc;
  const uint32_t word = ctx->fix->tick;
  // Solutions are told apart by their tick. While asleep the remembered tick is left as it was, so
  // a tick that differs from it counts as new at the first step after the wake-up.
  d.solution_changed = d.phase == PMC_ON && word != d.last_solution_word ? 1 : 0;
  if (d.phase == PMC_ON) d.last_solution_word = word;
  // Must precede pmc_run: rta_step uses the counts made here, and a cycle queued here can still
  // take effect if this step ends the phase.
  if (d.solution_changed) alc_cycle_decide(ctx);
  ed_run(ctx, &g_alc.ed, &g_alc.settings);
  pmc_run(ctx);
}
