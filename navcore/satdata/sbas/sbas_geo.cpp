/*
 * Runs a three-state machine on one SBAS satellite at a time: search picks a PRN from a ranked
 * list and starts the chip on it, acquire waits for lock, and track watches messages and Doppler
 * to keep, retry or drop the GEO. sbas_geo_select_epoch drives it per new measurement block; the
 * state number sits behind io.state_word, the rest in sbas_geo_state. After the step, the
 * prediction refreshes direction, Doppler and code phase for the current PRN, and the next track
 * step compares the measured Doppler with it. The ranking depends on which position source
 * sbas_geo_position finds.
 */
#include "satdata/sbas/sbas_geo.h"

#include <cmath>
#include <cstring>

#include "satdata/nvrec.h"
#include "satdata/satdata_hooks.h"
#include "solution/engine_ctx.h"
#include "solution/geo_sv_position.h"

namespace {

constexpr double kC = 299792458.0;
constexpr double kLambda = 0.19029367;
constexpr float kRad2Deg = 57.29578f;

struct nominal {
  uint8_t prn;
  float x, y, z;
};
// Last-resort positions (ECEF, metres) for some PRNs of the range; a PRN with no row here and no
// better source ends up as kind 0.
const nominal kNominal[] = {
    {120, 40637704.0f, -11221747.0f, -72600.3984375f}, {124, 39230288.0f, 15453221.0f, 0.0f},
    {126, 38538392.0f, 18030312.0f, -321499.59375f},   {127, 18483558.0f, 37896908.0f, 0.0f},
    {129, -32416946.0f, 26955102.0f, -11481.599609375f}, {131, 17485198.0f, 38367764.0f, 0.0f},
    {135, -28755898.0f, -30836924.0f, 0.0f},           {137, -34547232.0f, 24159512.0f, 19777.19921875f},
    {138, -12538566.0f, -40256700.0f, 0.0f},
};

sbas_geo_command_sink g_sink = nullptr;

int send(uint8_t sub, uint8_t prn, uint8_t sv) {
  return g_sink ? g_sink(sub, prn, sv) : sbas_geo_chip_command(sub, prn, sv);
}

// Guards each use of prn - 120 as an index into list_pos, so 0 (no GEO) must fail here.
bool geo_prn(unsigned p) { return p >= 120 && p <= 138; }

bool locked_fix(const ruk_fix_record* f, const ruk_nav_config* c) {
  return f->status_bytes[0] != 0 && f->fix_type > 3 && f->solution_class > 1 && c->sbas_active;
}

bool excluded(const sbas_geo_io& io, uint8_t prn) {
  return io.cfg->sbas_flag == 1 && io.corr != nullptr && io.corr->excluded_geo == prn;
}

// The GEO's channel in the measurement block, or -1.
int geo_channel(const ruk_meas_block* b, uint8_t prn) {
  if (!geo_prn(prn)) return -1;
  for (int k = 0; k < MEAS_CHANNELS; ++k)
    if (b->status[k].sv == prn) return k;
  return -1;
}

// The PRN is compared again after the index lookup, so both an unlisted PRN (position 0xFF) and a
// zeroed state (position 0, entry PRN 0) give null. Callers treat null as rank 0.
sbas_geo_entry* entry_of(sbas_geo_state* s, uint8_t prn) {
  if (!geo_prn(prn)) return nullptr;
  const uint8_t i = s->list_pos[prn - 120];
  return i < SBAS_GEO_COUNT && s->list[i].prn == prn ? &s->list[i] : nullptr;
}

void direction(const double geo[3], const ruk_fix_record* f, float* el, float* az) {
  const double d[3] = {geo[0] - f->pos_ecef[0], geo[1] - f->pos_ecef[1], geo[2] - f->pos_ecef[2]};
  float enu[3];
  ecef_delta_to_enu(d, f->lat, f->lon, enu);
  enu_elev_azim(enu, el, az);
  // atan2 gives -pi..pi, so the wrap to 0..2 pi has to come before the scaling to degrees.
  if (*az < 0.0f) *az += 6.2831855f;
  *el *= kRad2Deg;
  *az *= kRad2Deg;
}

// Reads give_up and the current PRN before clearing the PRN, so callers must set give_up first. A
// GEO given up on loses one class (3 to 2, say), which widens the position variance that the
// prediction uses; rank 1 entries and class 4 are spared. The next list rebuild computes the
// classes afresh.
void drop(sbas_geo_state* s) {
  sbas_geo_entry* e = entry_of(s, s->prn);
  if (e != nullptr && s->give_up && e->rank > 1 && e->cls != 4 && e->cls != 0) --e->cls;
  s->prn = 0;
  s->elevation = -99.0f;
  s->azimuth = 0.0f;
  s->cn0 = 0;
  s->attempts = 0;
}

// Walks the list in rounds that start again from the best entry each time a worse rank is
// admitted. With ranks 1, 1, 3 the picks are entries 0, 1, then 0, 1, 2, so good GEOs get more
// tries than poor ones. Level 0 at the end makes sbas_geo_candidates rebuild the list.
uint8_t pick_one(sbas_geo_state* s) {
  uint8_t& c = s->cursor;
  if (c > 18) {
    c = 0;
    s->level = 0;
    return 0;
  }
  const uint8_t r = s->list[c].prn;
  ++c;
  // The end test must stay first, because list[c] would be out of bounds at 19. A walk at level 4
  // ends before the rank 5 entries, which are GEOs known to be below the horizon.
  if (c == SBAS_GEO_COUNT || (s->level == 4 && s->list[c].rank > 4)) {
    s->level = 0;
    c = 0;
  } else if (s->list[c].rank > s->level) {
    s->level = s->list[c].rank;
    c = 0;
  }
  return r;
}

double vdot(const double a[3], const double b[3]) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

double range_los(const double rx[3], const double sv[3], double los[3]) {
  double r = 0.0;
  for (int i = 0; i < 3; ++i) {
    los[i] = sv[i] - rx[i];
    r += los[i] * los[i];
  }
  r = std::sqrt(r);
  // With both points equal the vector stays zero instead of being divided by zero.
  if (r > 0.0)
    for (int i = 0; i < 3; ++i) los[i] /= r;
  return r;
}

}  // namespace

void sbas_geo_set_command_sink(sbas_geo_command_sink sink) { g_sink = sink; }

void ecef_delta_to_enu(const double d[3], double lat, double lon, float enu[3]) {
  const float sp = std::sin(static_cast<float>(lat)), cp = std::cos(static_cast<float>(lat));
  const float sl = std::sin(static_cast<float>(lon)), cl = std::cos(static_cast<float>(lon));
  const float x = static_cast<float>(d[0]), y = static_cast<float>(d[1]), z = static_cast<float>(d[2]);
  enu[0] = -sl * x + cl * y;
  enu[1] = -sp * cl * x - sp * sl * y + cp * z;
  enu[2] = cp * cl * x + cp * sl * y + sp * z;
}

void enu_elev_azim(const float v[3], float* el, float* az) {
  *el = *az = 0.0f;
  const float n = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
  // A zero vector, or a sine pushed past 1 by rounding, leaves both angles at 0 and keeps asin in
  // its domain.
  if (n == 0.0f) return;
  const float s = v[2] / n;
  if (s < -1.0f || s > 1.0f) return;
  *el = std::asin(s);
  // Azimuth runs clockwise from north, hence east as the first argument. With both horizontal
  // parts under 0.001 the direction is nearly vertical and azimuth stays 0.
  if (std::fabs(v[0]) >= 0.001f || std::fabs(v[1]) >= 0.001f) *az = std::atan2(v[0], v[1]);
}

int sbas_geo_position(uint8_t prn, int* kind, double pos[3], double vel[3], double* clk,
                      double* rate) {
  *kind = 0;
  // Outputs are cleared before the first return, so a caller that ignores the result still reads
  // zeros. Clock and rate stay zero for kinds 1 to 3, and velocity for kind 1.
  for (int i = 0; i < 3; ++i) pos[i] = vel[i] = 0.0;
  *clk = *rate = 0.0;
  if (!geo_prn(prn)) return 0;
  geo_sv_state g;
  if (geo_sv_position(prn, &g)) {
    for (int i = 0; i < 3; ++i) {
      pos[i] = g.pos[i];
      vel[i] = g.vel[i];
    }
    *clk = g.clock;
    *rate = g.drift;
    *kind = 4;
    return 1;
  }
  int32_t t = 0;
  double d[3];
  float f[3];
  // The age is taken in 64 bits, so a record stamped later than the present gives a negative age
  // and counts as fresh. An age of 1799 s gives kind 3, 1800 s gives kind 2.
  if (nvrec_load_sbas_geo(prn, &t, d, f)) {
    for (int i = 0; i < 3; ++i) {
      pos[i] = d[i];
      vel[i] = f[i];
    }
    *kind = static_cast<int64_t>(Core_Get_GPS_Seconds()) - t < 1800 ? 3 : 2;
    return 1;
  }
  for (const nominal& n : kNominal) {
    if (n.prn != prn) continue;
    pos[0] = n.x;
    pos[1] = n.y;
    pos[2] = n.z;
    *kind = 1;
    return 1;
  }
  return 0;
}

// Does nothing while a walk through the list is under way (level not 0), so the order and the
// demoted classes hold until the picker has finished.
void sbas_geo_candidates(sbas_geo_state* s, const ruk_fix_record* fix) {
  if (s->level != 0) return;
  float el[SBAS_GEO_COUNT];
  uint8_t cls[SBAS_GEO_COUNT];
  for (int i = 0; i < SBAS_GEO_COUNT; ++i) {
    int kind;
    double p[3], v[3], c, r;
    sbas_geo_position(static_cast<uint8_t>(120 + i), &kind, p, v, &c, &r);
    float e = 0.0f, a = 0.0f;
    if (kind != 0) direction(p, fix, &e, &a);
    el[i] = e;
    const bool up = e > 0.0f;
    // An unknown position gets the middle class 2: it ranks behind GEOs thought to be up, but
    // ahead of those computed to be below the horizon. Fresh sources (kind 3 and 4) give the
    // extremes 4 and 0, since their verdict is the firmest; weaker ones give 3 and 1.
    if (kind == 0) cls[i] = 2;
    else if (kind >= 3) cls[i] = up ? 4 : 0;
    else cls[i] = up ? 3 : 1;
  }
  std::memset(s->list, 0, sizeof(s->list));
  // 0xFF is beyond the last index, which marks a PRN as not listed for entry_of.
  std::memset(s->list_pos, 0xFF, sizeof(s->list_pos));
  bool listed[SBAS_GEO_COUNT] = {};
  int n = 0;
  // Passes by class: 4 and 3 by elevation above the horizon, 2 in PRN order,
  // 1 and 0 by elevation.
  static const uint8_t kPassClass[5] = {4, 3, 2, 1, 0};
  for (int pass = 0; pass < 5; ++pass) {
    const uint8_t want = kPassClass[pass];
    const float floor = pass < 2 ? 0.0f : -99.0f;
    for (;;) {
      int best = -1;
      for (int i = 0; i < SBAS_GEO_COUNT; ++i) {
        if (listed[i] || cls[i] != want) continue;
        if (want != 2 && !(el[i] > floor)) continue;
        // Selection by maximum: a tie keeps the lower PRN, and class 2 keeps the first one found,
        // which gives PRN order.
        if (best < 0) best = i;
        else if (want != 2 && el[i] > el[best]) best = i;
      }
      if (best < 0 || n >= SBAS_GEO_COUNT) break;
      listed[best] = true;
      // Rank is the pass number, so it runs opposite to class: class 4 becomes rank 1 and class 0
      // rank 5.
      s->list[n] = sbas_geo_entry{static_cast<uint8_t>(120 + best), static_cast<uint8_t>(pass + 1), want};
      s->list_pos[best] = static_cast<uint8_t>(n);
      ++n;
    }
  }
  s->cursor = 0;
  s->level = n > 0 ? s->list[0].rank : 0;
}

uint8_t sbas_geo_next_prn(sbas_geo_state* s) {
  uint8_t r = pick_one(s);
  // Tries to avoid handing back the GEO already in use, with at most two further picks so that a
  // short cycle cannot hold the loop. After a drop the current PRN is 0 and the first pick stands.
  for (int again = 0; again < 2 && s->pred_valid == 1 && r != 0 && r == s->prn; ++again)
    r = pick_one(s);
  return r;
}

// Called for a fresh start and for each fall back from tracking, so attempts counts both. The
// acquire step compares it with the retry limit.
void sbas_geo_new_attempt(sbas_geo_state* s) {
  s->attempt_start_tick = s->last_tick = Core_Get_TTick();
  s->silence_start = s->silence_end = 0;
  s->last_msg_tick = 0;
  ++s->attempts;
  s->give_up = 0;
}

// Clears the tracking histories but leaves attempts alone; that count is cleared by a long enough
// run of messages or by a drop.
void sbas_geo_track_reset(sbas_geo_state* s) {
  s->silence_start = s->silence_end = s->last_msg_tick = 0;
  std::memset(s->cn0_hist, 0, sizeof(s->cn0_hist));
  s->cn0_count = 0;
  std::memset(s->msg_hist, 0, sizeof(s->msg_hist));
  s->msg_count = 0;
  s->attempt_start_tick = s->last_tick = 0;
  s->msg_streak = 0;
}

// Leaves the state at 0 unless a GEO is really started, so a failed gate simply means another try
// at a later epoch.
void sbas_geo_search_step(sbas_geo_state* s, const sbas_geo_io& io) {
  const ruk_fix_record* f = io.fix;
  if (!locked_fix(f, io.cfg)) return;
  int n = 0, m = 0;
  for (int k = 0; k < RUK_MAX_SV; ++k) {
    if (f->slot_signal[k] > 3) ++n;
    if (f->slot_cn0[k] > m) m = f->slot_cn0[k];
  }
  const int listed = io.aa ? io.aa->list1_count : 0;
  // With more than 7 satellites listed, at least half must have a good signal before the chip is
  // asked to look for a GEO: 10 listed need 5. A null table counts as 0 listed and passes.
  if (listed > 7 && 2 * n < listed) return;
  if (m <= 28) return;
  sbas_geo_candidates(s, f);
  // A configured PRN bypasses the ranked list altogether; the exclusion check then falls to the
  // acquire and track steps.
  uint8_t prn = io.cfg->sbas_prn;
  if (prn == 0) {
    prn = sbas_geo_next_prn(s);
    for (int i = 0; i < 19 && io.cfg->sbas_flag == 1 && prn != 0 && excluded(io, prn); ++i)
      prn = sbas_geo_next_prn(s);
  }
  if (!geo_prn(prn)) return;
  s->fix_tick = f->tick;
  s->prn = prn;
  send(1, prn, 0);
  *io.state_word = 1;
  sbas_geo_new_attempt(s);
}

// Waits for lock on the current GEO and ends in one of three ways: state 2 on lock, state 0 with a
// stop command on failure, or no change while time remains.
void sbas_geo_acquire_step(sbas_geo_state* s, const sbas_geo_io& io) {
  const sbas_geo_entry* e = entry_of(s, s->prn);
  const int r = e ? e->rank : 0;
  uint32_t timeout = 6000;
  int retries = 1, limit = 1;
  // Better ranks earn more patience. A PRN with no entry has rank 0 and is treated like rank 1,
  // with the longest timeout and three retries.
  if (r <= 1) { timeout = 18000; retries = 3; limit = 3; }
  else if (r == 2) { timeout = 9000; retries = 2; limit = 3; }
  const uint8_t cfg_prn = io.cfg->sbas_prn;
  // The search itself makes attempts 1, so a GEO with retries = 1 is given up when tracking has
  // fallen back once without a long message run in between. A configured PRN is exempt.
  if (cfg_prn == 0 && s->attempts > retries) {
    send(0, s->prn, 0);
    s->give_up = 1;
    *io.state_word = 0;
    drop(s);
    return;
  }
  s->cn0 = 0;
  bool locked = false;
  const int ch = geo_channel(io.blk, s->prn);
  if (ch >= 0) {
    s->cn0 = io.blk->status[ch].cn0;
    locked = io.blk->status[ch].lock_grade > 59;
  }
  const uint32_t now = Core_Get_TTick();
  s->last_tick = now;
  // Unsigned subtraction keeps the elapsed time right when the tick counter wraps.
  const uint32_t elapsed = now - s->attempt_start_tick;
  const bool failed_out = cfg_prn == 0 && s->failed_prn == s->prn && s->failed_count >= limit;
  const bool go = locked_fix(io.fix, io.cfg) && (cfg_prn == 0 || cfg_prn == s->prn) &&
                  !excluded(io, s->prn) && !failed_out && elapsed < timeout;
  if (go) {
    if (locked) {
      *io.state_word = 2;
      sbas_geo_track_reset(s);
    }
    return;
  }
  send(0, s->prn, 0);
  // Failures that speak against this GEO set give_up and may cost it a class; a lost fix or a
  // changed configuration does not. This must precede drop, which reads the flag.
  if (failed_out || elapsed >= timeout || excluded(io, s->prn)) s->give_up = 1;
  *io.state_word = 0;
  drop(s);
}

void sbas_geo_track_step(sbas_geo_state* s, const sbas_geo_io& io) {
  s->cn0 = 0;
  const int ch = geo_channel(io.blk, s->prn);
  // The chip no longer reports the GEO on a channel, so acquisition restarts with the same PRN and
  // no stop command is sent.
  if (ch < 0) {
    *io.state_word = 1;
    sbas_geo_new_attempt(s);
    return;
  }
  const chan_status_rec& st = io.blk->status[ch];
  s->cn0 = st.cn0;
  if (s->cn0 != 0) {
    // Newest value first; the shift drops the oldest of the eight. Epochs with a zero C/N0 leave
    // no gap in the history.
    std::memmove(s->cn0_hist + 1, s->cn0_hist, sizeof(s->cn0_hist) - 1);
    s->cn0_hist[0] = s->cn0;
    if (s->cn0_count < 8) ++s->cn0_count;
  }
  const uint32_t t = io.blk->tick;
  const int slots = io.sbas ? (io.sbas->msg_count > 2 ? 2 : io.sbas->msg_count) : 0;
  if (slots == 0) {
    // A start of 0 means no silence is running. The first epoch without messages sets both ends,
    // so the measured silence begins at 0 and grows from there.
    if (s->silence_start == 0) s->silence_start = t;
    s->silence_end = t;
    s->msg_streak = 0;
  } else {
    s->silence_start = s->silence_end = 0;
    s->last_msg_tick = t;
    if (s->msg_streak < 255) ++s->msg_streak;
    // Ten message epochs in a row clear the retry count, so a GEO that works well is not given up
    // for occasional losses spread over a long time.
    if (s->msg_streak > 9 && s->attempts > 0) s->attempts = 0;
    for (int k = 0; k < slots; ++k) {
      const uint8_t v[2] = {io.sbas->msg[k][2], io.sbas->msg[k][8]};
      for (int h = 0; h < 2; ++h) {
        if (s->msg_count < 10) {
          s->msg_hist[h][s->msg_count] = v[h];
        } else {
          std::memmove(s->msg_hist[h] + 1, s->msg_hist[h], 9);
          s->msg_hist[h][0] = v[h];
        }
      }
      if (s->msg_count < 10) ++s->msg_count;
    }
  }
  const uint32_t silence = s->silence_end - s->silence_start;
  const sbas_geo_entry* e = entry_of(s, s->prn);
  const uint32_t limit = (e && e->rank <= 2) ? 12000 : 9000;
  const uint8_t cfg_prn = io.cfg->sbas_prn;
  // Silence ends tracking only for an automatically chosen GEO in DGPS mode 2. For rank 1, silence
  // from tick 50000 reaches the limit of 12000 at tick 62000.
  const bool silent = silence >= limit && cfg_prn == 0 && io.cfg->dgps_mode == 2;
  if (!locked_fix(io.fix, io.cfg) || (cfg_prn != 0 && cfg_prn != s->prn) || excluded(io, s->prn) ||
      silent) {
    send(0, s->prn, 0);
    // A GEO that fell silent after delivering messages is dropped without give_up and keeps its
    // class; one that never delivered any since lock is marked.
    if (excluded(io, s->prn) || (silent && s->last_msg_tick == 0)) s->give_up = 1;
    *io.state_word = 0;
    drop(s);
    return;
  }
  // Doppler window by navigation mode and the configuration bytes.
  const ruk_nav_config* c = io.cfg;
  const bool cw = io.cfg->cfg_wide_doppler != 0;
  const bool cm = io.cfg->cfg_mid_doppler_a != 0 || io.cfg->cfg_mid_doppler_b != 0;
  const uint8_t mode = c->nav_mode;
  int w;
  if (mode <= 2) w = cw ? 236 : cm ? 134 : 50;
  else if (mode <= 4) w = cw ? 236 : cm ? 134 : 82;
  else if (mode == 5) w = cw ? 236 : 134;
  else if (mode == 6) w = 236;
  else if (mode == 7) w = 542;
  else w = 856;
  if (s->pred_valid) {
    w += s->extra_window;
    // The division brings the 16-bit fraction format down to whole Hz, truncating toward zero. In
    // mode 3 with no configuration byte set, w is 82; an extra window of 118 makes it 200, so a
    // prediction of 500 accepts 300 to 700.
    const int32_t d = io.blk->meas[ch].doppler_q16 / 65536;
    if (d < s->pred_doppler - w || d > s->pred_doppler + w) {
      // A Doppler outside the window suggests a false lock: the chip searches again for the same
      // PRN, and the attempt counts toward the retry limit.
      send(2, s->prn, 0);
      *io.state_word = 1;
      sbas_geo_new_attempt(s);
      return;
    }
  }
  // A GEO tracked steadily on a high channel swaps with the weakest GPS SV
  // of the low channels.
  if (ch >= 11 && st.track_mode == 5 && st.lock_grade == 64 && st.lock_ms_a >= 5000) {
    // The swap is requested only when channels 0 to 10 all hold GPS satellites. A C/N0 of 255 is
    // not taken as a candidate, and tracking stays in state 2 while the request is out.
    bool low_full = true;
    for (int k = 0; k <= 10; ++k) low_full = low_full && io.blk->status[k].sv >= 1 && io.blk->status[k].sv <= 32;
    if (low_full) {
      int best = -1;
      for (int k = 0; k <= 10; ++k) {
        if (io.fix->slot_cn0[k] == 255) continue;
        if (best < 0 || io.fix->slot_cn0[k] < io.fix->slot_cn0[best]) best = k;
      }
      if (best >= 0) send(3, s->prn, io.fix->slot_sv[best]);
    }
  }
}

int sbas_geo_aa_predict(const double geo_pos[3], const double geo_vel[3], double geo_clk,
                        double geo_rate, double geo_var, int e, const double rx_pos[3],
                        const double rx_vel[3], double clk_bias, double clk_drift, double tow,
                        float h_acc, float v_acc, float vel_unc1, float vel_unc2, float bias_unc,
                        float drift_unc, sbas_geo_aa_out* out) {
  (void)drift_unc;
  double los[3];
  const double rho0 = range_los(rx_pos, geo_pos, los);
  // A range term in metres that shrinks with elevation. The division is in integers: e = 45 gives
  // 21 - 7 = 14, e = 90 gives 21 - 15 = 6.
  const double d = 21 - (91 * e) / 512;
  const double p = std::trunc(rho0) + std::trunc((clk_bias - geo_clk) * kC) + d;
  double rel[3];
  for (int i = 0; i < 3; ++i) rel[i] = geo_vel[i] - rx_vel[i];
  // The minus sign makes a growing range lower the Doppler: 19.03 m/s of range rate is about -100
  // Hz.
  const float dop = static_cast<float>((vdot(los, rel) + (clk_drift - geo_rate) * 299792448.0) / -kLambda);
  double geo1[3], rx1[3], los1[3];
  for (int i = 0; i < 3; ++i) {
    // Both ends are moved by one second of velocity; the change in range and line of sight then
    // feeds the code and Doppler variances.
    geo1[i] = geo_pos[i] + geo_vel[i];
    rx1[i] = rx_pos[i] + rx_vel[i];
  }
  const double rho1 = range_los(rx1, geo1, los1);
  const double ddot = (vdot(los, geo_vel) - vdot(los1, geo_vel)) / kLambda;
  double pos_var;
  double H = h_acc, V = v_acc;
  if (H < 100.0 && V < 100.0) {
    pos_var = 10000.0;
  } else {
    // A very poor horizontal accuracy also inflates the vertical one in steps: H = 30000 adds 1000
    // m to V.
    if (H > 10000.0) V += H > 100000.0 ? 60000.0 : H > 50000.0 ? 2000.0 : H > 25000.0 ? 1000.0 : 150.0;
    const double k = 0.000284;
    double a, b;
    if (e < 45) {
      // Approximates the squared sine of the elevation, mirrored at 45 degrees so the two weights
      // sum to 1. At 30 degrees a is 0.256 and b 0.744: vertical error counts more for a high GEO,
      // horizontal for a low one.
      a = k * e * e;
      b = 1 - a;
    } else {
      b = k * (90 - e) * (90 - e);
      a = 1 - b;
    }
    pos_var = a * V * V + b * H * H;
  }
  const double dr = std::trunc(rho0 - rho1);
  const double rv = pos_var + geo_var + 2 * (d * d + 60) + 2.5e-7 * std::fmax(dr * dr, 10000.0) +
                    (bias_unc + clk_drift * 149896.234375) * (bias_unc + clk_drift * 149896.234375);
  double wc = 3 * std::sqrt(rv);
  // Written as a negated comparison so that NaN takes the cap too, which keeps the later
  // conversion to an integer defined.
  if (!(wc < 4.2e9)) wc = 4200000000.0;
  const double sdv = std::sqrt(static_cast<double>(vel_unc1) * vel_unc1 + static_cast<double>(vel_unc2) * vel_unc2) / kLambda;
  const double sv = sdv * sdv + 4 + ((geo_var * 0.0625 + H * H) * 1e-6 + 2.5e-7) * std::fmax(ddot * ddot, 0.0025);
  const double root = std::sqrt(sv);
  const double wd = root < 1.4e9 ? 3 * std::trunc(root) : 4200000000.0;
  const double dr16 = std::round(static_cast<double>(dop));
  if (wd < 65000.0) {
    out->doppler = static_cast<int16_t>(dr16 > 32767 ? 32767 : dr16 < -32768 ? -32768 : dr16);
    out->doppler_window = static_cast<uint32_t>(wd);
  } else {
    // When the uncertainty reaches 65000 Hz the predicted value is worthless, so the centre goes
    // to 0 with the widest window.
    out->doppler = 0;
    out->doppler_window = 65000;
  }
  const double t = tow - p / kC;
  // Splits the transmit time into 1.5 s blocks and the remaining chips at 1.023 MHz: t = 100.75 s
  // gives 67 blocks (100.5 s) and 0.25 s, or 255750 chips.
  out->code_blocks = static_cast<int32_t>(t / 1.5);
  out->code_chips = static_cast<int32_t>((t - 1.5 * out->code_blocks) * 1023000.0);
  // Converts metres to chips at 293 m each, rounded up with a margin: 1000 m gives 1293 / 293 = 4,
  // plus 1 = 5. The result stays within 4 to 512.
  if (wc < 880.0) out->code_window = 4;
  else if (wc < 149430.0) out->code_window = (static_cast<uint32_t>(wc) + 293) / 293 + 1;
  else out->code_window = 512;
  return 1;
}

void sbas_geo_predict(sbas_geo_state* s, const ruk_fix_record* f) {
  if (!geo_prn(s->prn)) return;
  s->fix_tick = f->tick;
  int kind;
  double p[3], v[3], clk, rate;
  sbas_geo_position(s->prn, &kind, p, v, &clk, &rate);
  s->own_msg = kind == 4;
  sbas_geo_entry* e = entry_of(s, s->prn);
  // A fresh position overrides an earlier demotion, and the variance below depends on it: 500 m
  // squared for class 4, 20 km for class 3, 40000 km otherwise.
  if (e != nullptr && kind >= 3) e->cls = 4;
  const uint8_t cls = e ? e->cls : 0;
  const double var = cls == 4 ? 250000.0 : cls == 3 ? 4.0e8 : 1.6e15;
  if (kind == 0) {
    s->elevation = -99.0f;
    s->azimuth = 0.0f;
    s->pred_valid = 1;
    // Without a position, Doppler can be predicted from the receiver clock alone, and only if the
    // velocity solution is good enough; otherwise the window opens to 4000 Hz around 0.
    if (f->vel_quality < 4) {
      s->pred_doppler = 0;
      s->extra_window = 4000;
    } else {
      s->pred_doppler = static_cast<int16_t>(static_cast<float>(f->clock_drift) * -299792448.0f / 0.19029367f);
      s->extra_window = 1500;
    }
    s->code_blocks = s->code_chips = 0;
    s->code_window = 512;
    return;
  }
  direction(p, f, &s->elevation, &s->azimuth);
  s->pred_valid = 1;
  sbas_geo_aa_out o;
  const int e_deg = static_cast<int>(s->elevation);
  sbas_geo_aa_predict(p, v, clk, rate, var, e_deg, f->pos_ecef, f->vel_ecef, f->clock_bias,
                      f->clock_drift, f->tow, f->pos_acc[0], f->pos_acc[1], f->vel_acc, f->vel_unc2,
                      f->clock_bias_unc, f->clock_drift_unc, &o);
  s->pred_doppler = o.doppler;
  s->extra_window = static_cast<uint16_t>(o.doppler_window > 65535 ? 65535 : o.doppler_window);
  s->code_blocks = o.code_blocks;
  s->code_chips = o.code_chips;
  s->code_window = static_cast<uint16_t>(o.code_window);
  std::memcpy(s->geo_pos, p, sizeof(p));
}

void sbas_geo_select_epoch(sbas_geo_state* s, const sbas_geo_io& io) {
  // Repeated calls with the same block are ignored; otherwise histories and streaks would count
  // one epoch twice.
  if (io.blk->tick == s->last_block_tick) return;
  s->last_block_tick = io.blk->tick;
  int runs = 0;
  auto run = [&]() {
    ++runs;
    switch (*io.state_word) {
      case 1: sbas_geo_acquire_step(s, io); break;
      case 2: sbas_geo_track_step(s, io); break;
      default: sbas_geo_search_step(s, io); break;
    }
  };
  run();
  // A GEO dropped in this epoch is followed at once by a search for the next one. The run limit
  // keeps a search that finds nothing from looping.
  if (*io.state_word == 0 && runs < 2) run();
  // Comes last so that a PRN started in this epoch has its own Doppler prediction before a track
  // step tests it.
  sbas_geo_predict(s, io.fix);
}
