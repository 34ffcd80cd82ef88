/*
 * Turns one epoch of raw channel records into a measurement set: receiver time, pseudoranges,
 * Doppler, carrier phase and a class per channel. meas_process_epoch works on a block of copies;
 * it moves time to the chip tick, picks the best channels, sets the time from them, removes whole
 * milliseconds of clock bias and only then forms ranges. meas_state carries the time state, entry
 * agreement, pending clock step and carrier offsets between epochs, so calls must follow one
 * another in tick order. Too many impossible ranges throw the time state back to zero. Receiver
 * time and the set are written at the end.
 */
#include "satdata/meas/nofix_hold.h"
#include "satdata/meas/meas_process.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "satdata/meas/meas_time.h"
#include "satdata/nvrec.h"
#include "shell/log/diag.h"
#include "solution/agps/agpsmgr.h"
#include "solution/engine_ctx.h"
#include "solution/rm_steps.h"

namespace {

meas_state g_state;

bool sv_ok(int sv) { return sv >= 1 && sv <= 32; }
// Bit 0x8 is code lock; the pickers below read 0x208 as bit sync and 0x308 as frame sync. Clearing
// 0x8 therefore takes a channel out of all three tests.
unsigned sync_bits(const chan_status_rec& r) { return r.track_state & 0x308u; }
bool code_lock(const chan_status_rec& r) { return (r.track_state & 0x8u) != 0; }

int32_t round_away(double x) { return static_cast<int32_t>(std::lround(x)); }

// Common scan of the pickers: channels 31..0, strictly stronger wins.
template <typename Pred>
int best_channel(const meas_block* blk, uint8_t threshold, const uint8_t healthy[32], int n, Pred pred) {
  int best = -1;
  int best_cn0 = -1;
  for (int c = n - 1; c >= 0; --c) {
    const chan_status_rec& r = blk->status[c];
    if (!sv_ok(r.sv) || r.cn0 < threshold || healthy[r.sv - 1] != 1) continue;
    if (!pred(c, r)) continue;
    if (r.cn0 > best_cn0) {
      best = c;
      best_cn0 = r.cn0;
    }
  }
  return best;
}

void request_reacq(ruk_engine_ctx* ctx, int sv, int8_t code) {
  if (!sv_ok(sv)) return;
  ctx->filter_input->sv_flags[sv - 1] = 1;
  diag_set_byte(5, code);
  ruk_nav_filter_state* f = ctx->filter;
  for (int i = 0; i < RUK_MAX_SV; ++i)
    if (f->sv_list[i] == sv) f->sv_use[i] = 0;
}

void reacq_all(ruk_engine_ctx* ctx) {
  for (int i = 0; i < RUK_MAX_SV; ++i) ctx->filter_input->sv_flags[i] = 1;
}

void filter_restart(ruk_engine_ctx* ctx, uint32_t reason) {
  ctx->filter->reset_request = 1;
  ctx->filter->reset_reason = reason;
}

bool entry_ok(const aa_entry& e) { return e.valid != 0; }

// Step 14: the set-wide Doppler and strong-lock counts.
void set_wide_checks(ruk_engine_ctx* ctx, meas_state* st, const meas_block* blk) {
  int mismatch = 0;
  int strong = 0;
  for (int c = 0; c < MEAS_CHANNELS; ++c) {
    const chan_status_rec& r = blk->status[c];
    const aa_entry& e = blk->aa[c];
    const int64_t dop = static_cast<int64_t>(blk->meas[c].doppler_q16) / 65536;
    if (entry_ok(e) && r.lock_ms_b > 2000 && std::llabs(dop - e.doppler) > 50) ++mismatch;
    if ((r.track_flags & 0x10u) && r.lock_grade >= 49) ++strong;
  }
  ctx->nav_config->doppler_mismatch = mismatch >= 3 ? 1 : 0;
  // The caller adds 1 before this call while the counter is running, so it goes 1, 2, 3, then 4 is
  // turned back to 0 here; a new run can start in the epoch after that.
  if (strong >= 3 && st->strong_lock_counter == 0) st->strong_lock_counter = 1;
  else if (st->strong_lock_counter == 4) st->strong_lock_counter = 0;
  ctx->nav_config->strong_count = 0;
}

// Step 7's Doppler check against the assistance entries.
void aa_doppler_check(ruk_engine_ctx* ctx, meas_block* blk) {
  const ruk_nav_config* cfg = ctx->nav_config;
  const ruk_nav_filter_state* f = ctx->filter;
  uint32_t outliers = 0;
  uint32_t mismatches = 0;
  int n_mismatch = 0;
  for (int c = 0; c < MEAS_CHANNELS; ++c) {
    chan_status_rec& r = blk->status[c];
    const aa_entry& e = blk->aa[c];
    if (!sv_ok(r.sv) || !entry_ok(e) || ctx->sv_table->eph_state[r.sv - 1] == 0) continue;
    if (r.lock_grade <= 48 || r.track_mode != 5 || !code_lock(r)) continue;
    const int64_t dd = std::llabs(static_cast<int64_t>(blk->meas[c].doppler_q16) / 65536 - e.doppler);
    const uint32_t bit = 1u << (r.sv - 1);
    if (cfg->outlier_mode == 1 && r.lock_grade == 64 && f->first_fix_tick != 0 && r.cn0 >= 40 &&
        dd > e.doppler_unc + 75 && f->dyn_mode < 5 && r.lock_ms_b < 4000) {
      r.track_flags |= 0x20u;
      outliers |= bit;
    } else if (e.doppler_unc < 150 && dd > e.doppler_unc + 100) {
      if (!(mismatches & bit)) ++n_mismatch;
      mismatches |= bit;
    }
  }
  // One or two mismatching SVs can lose code lock; three or more keep it. n_mismatch counts SVs,
  // so two channels on the same SV add one.
  if (n_mismatch < 3 && f->dyn_mode < 5 && cfg->keep_lock == 0) {
    for (auto& r : blk->status)
      if (sv_ok(r.sv) && (mismatches & (1u << (r.sv - 1)))) r.track_state &= ~0x8u;
  }
  if (outliers != 0) {
    for (int sv = 1; sv <= 32; ++sv) {
      if (outliers & (1u << (sv - 1))) continue;
      ctx->filter_input->sv_flags[sv - 1] = 1;
      diag_set_byte(5, 23);
    }
    for (auto& r : blk->status)
      if (!sv_ok(r.sv) || !(outliers & (1u << (r.sv - 1)))) r.track_state &= ~0x8u;
  }
}

// Moves the entries to the block's tick, then measures how far channel q, or r when there is no q,
// lies from its entry in chips. Offsets over 5 chips are added to each valid entry, so the later
// comparisons start from the measured time. Returns 0 when the chosen channel has no valid entry.
int aa_propagate_and_offset(int q, int r, meas_block* blk, int8_t* counter) {
  for (int c = MEAS_CHANNELS - 1; c >= 0; --c)
    if (blk->status[c].sv != 0 && entry_ok(blk->aa[c])) aa_entry_move_to(&blk->aa[c], blk->tick);
  if (q < 0 && r < 0) return 0;
  if ((q >= 0 && !entry_ok(blk->aa[q])) || (r >= 0 && !entry_ok(blk->aa[r]))) return 0;
  int64_t offset;
  if (q < 0) {
    // Channel r has no frame timing, so the entry supplies its whole milliseconds; this is done on
    // a copy to leave the measurement unaligned. The offset found this way is at most 768 chips.
    chan_meas_rec copy = blk->meas[r];
    int8_t zero = 0;
    meas_align_to_aa(&blk->aa[r], 0, blk->status[r].cn0, static_cast<uint8_t>(blk->status[r].track_flags),
                     &zero, &copy);
    offset = static_cast<int64_t>(copy.code_chips) - blk->aa[r].chips +
             (static_cast<int64_t>(copy.code_blocks) - blk->aa[r].blocks) * kChipsPerBlock;
  } else {
    offset = static_cast<int64_t>(blk->meas[q].code_chips) - blk->aa[q].chips +
             (static_cast<int64_t>(blk->meas[q].code_blocks) - blk->aa[q].blocks) * kChipsPerBlock;
  }
  (void)counter;
  if (std::llabs(offset) > 5) {
    for (auto& e : blk->aa)
      if (entry_ok(e)) chip_time_add(offset, &e.chips, &e.blocks);
  }
  if (offset > INT32_MAX) offset = INT32_MAX;
  if (offset < INT32_MIN) offset = INT32_MIN;
  return static_cast<int32_t>(offset);
}

// Millisecond difference (entry - measured) of two code counts.
double code_ms_diff(const aa_entry& e, const chan_meas_rec& m) {
  return (static_cast<double>(e.blocks - static_cast<int64_t>(m.code_blocks)) * kChipsPerBlock +
          (static_cast<double>(e.chips) - m.code_chips)) / 1023.0;
}

// Step 15.3: is channel c a cross-correlation of a stronger channel?
int xcorr_partner(const meas_block* blk, const uint32_t classes[], int c) {
  const chan_status_rec& rc = blk->status[c];
  for (int j = 0; j < MEAS_CHANNELS; ++j) {
    if (j == c) continue;
    const chan_status_rec& rj = blk->status[j];
    // Channels before c already have their settled class of this epoch in classes[]; later ones
    // are still zero there, so theirs is worked out afresh.
    const uint32_t cls = j < c ? classes[j] : meas_channel_class(rj);
    const int dc = static_cast<int>(rj.cn0) - static_cast<int>(rc.cn0);
    if (cls < 2 || dc <= 20) continue;
    int64_t d = std::llabs(static_cast<int64_t>(blk->meas[c].doppler_q16) - blk->meas[j].doppler_q16) / 65536;
    // C/A code lines are 1 kHz apart, so what matters is the distance to the nearest multiple of
    // 1000 Hz. A difference of 2985 Hz leaves 985, 15 from a multiple, and matches with a partner
    // 21 stronger; one of 50 Hz needs more than 32.
    d %= 1000;
    const bool found = (dc > 20 && (d < 26 || d > 974)) ||
                       (dc > 23 && ((d >= 26 && d <= 40) || (d >= 960 && d <= 974))) ||
                       (dc > 32 && ((d >= 41 && d <= 80) || (d >= 920 && d <= 959)));
    if (found) return j;
  }
  return -1;
}

// 410/4096 is close to one tenth and the division drops the remainder: 10 gives 1, 9 gives 0 and
// 65000 gives 6506.
uint16_t rescale(uint32_t x) { return static_cast<uint16_t>(x * 410u / 4096u); }

}  // namespace

meas_state* meas_state_get() { return &g_state; }
void meas_state_reset() { std::memset(&g_state, 0, sizeof(g_state)); }

uint8_t meas_cn0_threshold(const meas_block* blk, int n) {
  int best = -1;
  for (int c = 0; c < n; ++c)
    if (code_lock(blk->status[c]) && blk->status[c].cn0 > best) best = blk->status[c].cn0;
  // The result is 20 below the strongest code-locked channel, never under 12: 45 gives 25, 33
  // gives 13, and 32 or no locked channel gives 12.
  return best >= 33 ? static_cast<uint8_t>(best - 20) : 12;
}

int meas_best_sync_channel(const meas_block* blk, uint8_t threshold, const uint8_t healthy[32], int n,
                           uint8_t* time_source) {
  int c = best_channel(blk, threshold, healthy, n, [](int, const chan_status_rec& r) {
    return sync_bits(r) == 0x308 && (r.track_flags & 0x2000u);
  });
  // Once 2 is stored, meas_process_epoch no longer runs this picker and relies on the frame sync
  // one.
  if (c >= 0 && time_source) *time_source = 2;
  return c;
}
int meas_best_framesync_channel(const meas_block* blk, uint8_t threshold, const uint8_t healthy[32], int n) {
  return best_channel(blk, threshold, healthy, n,
                      [](int, const chan_status_rec& r) { return sync_bits(r) == 0x308; });
}
int meas_best_bitsync_channel(const meas_block* blk, uint8_t threshold, const uint8_t healthy[32], int n) {
  return best_channel(blk, threshold, healthy, n,
                      [](int, const chan_status_rec& r) { return sync_bits(r) == 0x208; });
}
int meas_best_aa_channel(const meas_block* blk, uint8_t threshold, const uint8_t healthy[32], int n) {
  return best_channel(blk, threshold, healthy, n, [blk](int c, const chan_status_rec& r) {
    return code_lock(r) && (r.track_state & 0x300u) != 0x300u && entry_ok(blk->aa[c]) && blk->aa[c].code_known;
  });
}

// Gives a measurement the whole milliseconds of its entry while keeping its own position within
// the code. A null or non-positive counter demands an entry with known code; a positive one lets
// others in but checks ephemeris-based entries against the measurement first. On return 0 the
// measurement is untouched, and the counter may have been set to -1.
int meas_align_to_aa(const aa_entry* e, uint8_t min_quality, uint8_t cn0, uint8_t flags, int8_t* counter,
                     chan_meas_rec* m) {
  const int cnt = counter ? *counter : 0;
  if (e == nullptr || !e->valid || (!e->code_known && cnt <= 0) || e->quality < min_quality) return 0;
  if (cnt > 0 && e->eph_based) {
    if ((flags & 0x8u) && cn0 > 28) {
      // 20460 chips are 20 ms, one data bit, so this test ignores which bit the measurement is in.
      const int32_t ec = e->chips == 20460 ? 20460 : e->chips % 20460;
      const int32_t mc = m->code_chips == 20460 ? 20460 : m->code_chips % 20460;
      const double d = (static_cast<double>(ec) - mc) / 1023.0;
      if (std::fabs(d) > 0.48) {
        *counter = -1;
        return 0;
      }
      if (*counter < 3) ++*counter;
    } else if (std::fabs(code_ms_diff(*e, *m)) > 0.48 && cnt <= 2) {
      return 0;
    }
  }
  m->code_blocks = e->blocks;
  int32_t h = (e->chips / 1023) * 1023;
  const int32_t er = e->chips % 1023;
  const int32_t mr = ((m->code_chips % 1023) + 1023) % 1023;
  // Keeps a code wrap from costing a millisecond: an entry of 102310 chips (10 past a millisecond)
  // and a measured phase of 1000 give 101277 + 1000 = 102277, 33 chips before the entry instead of
  // 990 after it.
  if (er < 256 && mr > 768) h -= 1023;
  if (er > 768 && mr < 256) h += 1023;
  m->code_chips = mr;
  chip_time_add(h, &m->code_chips, &m->code_blocks);
  return 1;
}

void meas_time_from_channel(const chan_meas_rec* m, const aa_entry* e, double* tow, int16_t* week,
                            int32_t* change_ms) {
  const double t = chip_time_to_tow(m->code_blocks, m->code_chips, m->code_frac);
  const double travel = (e && e->valid) ? e->travel * 0.5 : 75.0;
  const double old = *tow;
  // Receive time is transmit time plus travel, rounded to a whole millisecond: 100.0004 s and the
  // default 75 ms give 100.075 s. change_ms is taken before the week wrap, so crossing the week
  // end doesn't show up as a jump of a whole week.
  double nt = static_cast<double>(std::llround(t * 1000.0 + travel)) / 1000.0;
  if (change_ms) *change_ms = static_cast<int32_t>(std::llround(1000.0 * (nt - old)));
  if (nt >= 604800.0) {  // the travel time carried the time into the next week
    nt -= 604800.0;
    if (*week < INT16_MAX) ++*week;
  }
  *tow = nt;
}

void meas_time_from_aa_channel(const chan_meas_rec* m, const aa_entry* e, uint8_t cn0, uint8_t flags,
                               double* tow, int16_t* week, int32_t* change_ms) {
  if (e == nullptr || !e->valid) return;
  // The alignment changes the record, so it works on a copy and the channel's own measurement
  // stays as it was.
  chan_meas_rec copy = *m;
  int8_t zero = 0;
  meas_align_to_aa(e, 0, cn0, flags, &zero, &copy);
  meas_time_from_channel(&copy, e, tow, week, change_ms);
}

void meas_clock_ms_steer(double* bias, int16_t* week, double* tow, const meas_clock_step& s) {
  // A step beyond the 16-bit step record is taken in parts over epochs.
  const double ms = std::fmax(-32767.0, std::fmin(32767.0, *bias * 1000.0));
  // A bias of 0.0023 s gives n = 2: the time goes back 2 ms and the bias becomes 0.0003 s. At most
  // half a millisecond is left unless the step was clamped.
  const int32_t n = round_away(ms);
  gps_time_add_ms(-static_cast<int64_t>(n), tow, week);
  *bias -= n / 1000.0;
  *s.step = static_cast<int16_t>(n);
  *s.step_copy = static_cast<int16_t>(n);
  *s.applied = 1;
  *s.request = 0;
}

void meas_carrier_ms_jump(const meas_clock_step& s, int n, const uint8_t aligned[], int32_t offsets[]) {
  if (!*s.applied || *s.step == 0) return;
  // Moving the time back by n ms shortens each range formed from it by n ms of light; the offsets
  // drop by the same amount in cycles so that carrier phase and pseudorange stay together.
  const int64_t d = static_cast<int64_t>(*s.step) * kCyclesPerMs;
  for (int c = 0; c < n; ++c)
    if (aligned[c]) offsets[c] = static_cast<int32_t>(offsets[c] - d);
}

void meas_resolve_duplicates(const meas_block* blk, int n, uint32_t classes[]) {
  int32_t score[MEAS_CHANNELS] = {};
  for (int c = 0; c < n; ++c) {
    const chan_status_rec& r = blk->status[c];
    if (r.sv == 0 || (r.track_mode != 4 && r.track_mode != 5)) continue;
    // One class step is worth 1024 while each lock counter adds 64 at most, so class outweighs
    // lock time. The counters must still be in milliseconds here; the caller rescales them
    // afterwards.
    score[c] = static_cast<int32_t>(r.cn0 + classes[c] * 1024 + r.lock_grade +
                                    (r.lock_ms_a < 64 ? r.lock_ms_a : 64) + (r.lock_ms_b < 64 ? r.lock_ms_b : 64));
  }
  for (int i = 0; i < n; ++i) {
    if (blk->status[i].sv == 0) continue;
    for (int j = i + 1; j < n; ++j) {
      if (blk->status[j].sv != blk->status[i].sv) continue;
      // On equal scores the lower channel stays. Scores 5, 9, 7 on one SV: the first loses to the
      // second and stops, then the second removes the third.
      if (score[i] < score[j]) {
        classes[i] = MEAS_CLASS_DUPLICATE;
        break;
      }
      classes[j] = MEAS_CLASS_DUPLICATE;
    }
  }
}

void sv_elev_table_reset(ruk_sky_table* sky) {
  for (int i = 0; i < RUK_MAX_SV; ++i) {
    sky->elevation[i] = -99;
    sky->azimuth[i] = -400;
  }
  sky->sky_valid = 0;
}

void meas_process_epoch(ruk_engine_ctx* ctx, meas_state* st, meas_block* blk) {
  ruk_gps_time* gt = ctx->gps_time;
  ruk_nav_filter_state* f = ctx->filter;
  ruk_nav_config* cfg = ctx->nav_config;
  const ruk_meas_block* mb = ctx->meas_block;
  const uint8_t* healthy = ctx->sv_table->usable;

  // 1. The agreement of the previous epoch is spent.
  if (st->agreement == 1 || st->agreement == 2) st->agreement = 0;

  // 3. No-fix hold of the chip's search.
  meas_nofix_mode_step(ctx);

  // 4. Work block and clock propagation.
  std::memset(blk, 0, sizeof(*blk));
  std::memcpy(blk->status, mb->status, sizeof(blk->status));
  std::memcpy(blk->meas, mb->meas, sizeof(blk->meas));
  blk->data_source = mb->data_source;
  blk->time_status = static_cast<int32_t>(gt->time_status);
  blk->time_valid = gt->time_valid;
  blk->week_valid = gt->week_valid;
  blk->tick = gt->tick;
  blk->week = gt->week;
  blk->tow = std::isfinite(gt->tow) ? gt->tow : 0.0;
  blk->clock_bias = std::isfinite(gt->clock_bias) ? gt->clock_bias : 0.0;
  const double drift = std::isfinite(gt->clock_term) ? gt->clock_term : 0.0;
  double elapsed;
  if (st->first_epoch != 2) {
    // There is no earlier epoch to measure from, so one second is assumed and each SV is flagged
    // for reacquisition.
    st->first_epoch = 2;
    reacq_all(ctx);
    elapsed = 1.0;
  } else {
    const uint32_t now = mb->tick;
    const uint32_t rec = gt->tick;
    uint64_t ms = static_cast<uint32_t>(now - rec);
    if (now < 2147483647u && now < rec && rec >= 2147483648u) ms = 4294967295u - rec + now;
    elapsed = static_cast<double>(ms) / 1000.0;
  }
  blk->clock_bias += drift * elapsed;

  // 5. Assistance entries of the channels' SVs.
  for (int c = 0; c < MEAS_CHANNELS; ++c) {
    const aa_entry* e = aa_entry_of(ctx->aa, blk->status[c].sv);
    if (e) blk->aa[c] = *e;
  }

  // 6. Receiver time to the chip tick.
  meas_advance_tick(mb->tick, &blk->tick, &blk->week, &blk->tow);

  // 7. Candidates.
  const uint8_t thr = meas_cn0_threshold(blk, MEAS_CHANNELS);
  const int bs = f->time_source < 2 ? meas_best_sync_channel(blk, thr, healthy, MEAS_CHANNELS, &f->time_source) : -1;
  const int bf = meas_best_framesync_channel(blk, thr, healthy, MEAS_CHANNELS);
  int p = bs >= 0 ? bs : bf;
  // q equals p whenever a frame-synced channel exists, so later steps can use q for both cases.
  int q = p >= 0 ? p : meas_best_bitsync_channel(blk, thr, healthy, MEAS_CHANNELS);
  int r = meas_best_aa_channel(blk, thr, healthy, MEAS_CHANNELS);
  blk->aa_code_offset = aa_propagate_and_offset(q, r, blk, &st->agreement);
  aa_doppler_check(ctx, blk);

  // 8. Restart mark.
  if (gt->restart_mark == 16) {
    reacq_all(ctx);
    diag_set_byte(5, 30);
    blk->time_valid = 0;
    st->time_state = 2;
    blk->time_status = 2;
    // 16 becomes 32 so that the restart is carried out once; the picks made above are dropped at
    // its end.
    gt->restart_mark = 32;
    sv_elev_table_reset(ctx->sky);
    aa_table_reset(ctx->fix, ctx->sv_table->usable, ctx->aa);
    nav_filter_init(ctx);
    p = q = r = -1;
  }

  // 9. Time setting.
  int s_quality = st->time_state >= 5 ? 2 : st->time_state >= 3 ? 1 : 0;
  bool changed = gt->week < blk->week;
  int32_t change_ms = 0;
  // Both tests can fire in one pass: state 5 falls to 4 and then to 2, which lets a bit-synced
  // channel set the time again.
  if (st->time_state >= 5 && blk->time_status < 9) {
    blk->time_valid = 0;
    st->time_state = 4;
    changed = true;
  }
  if (st->time_state >= 3 && blk->time_status < 9) {
    blk->time_valid = 0;
    st->time_state = 2;
    changed = true;
  }
  if (blk->time_status == 11) {
    blk->time_valid = 1;
    st->time_state = 6;
    changed = true;
  } else if ((p >= 0 && st->time_state <= 4) || (q >= 0 && st->time_state <= 2)) {
    meas_time_from_channel(&blk->meas[q], &blk->aa[q], &blk->tow, &blk->week, &change_ms);
    gt->from_channel = 1;
    blk->time_status = 9;
    // Bit sync alone gives state 3 and an invalid time, which a frame-synced channel can still
    // replace, since it is accepted up to state 4.
    if (p < 0) {
      st->time_state = 3;
      blk->time_valid = 0;
      s_quality = 1;
    } else {
      st->time_state = 5;
      blk->time_valid = 1;
      s_quality = 2;
    }
    changed = true;
  } else if (r >= 0 && st->time_state == 0) {
    meas_time_from_aa_channel(&blk->meas[r], &blk->aa[r], blk->status[r].cn0,
                              static_cast<uint8_t>(blk->status[r].track_flags), &blk->tow, &blk->week,
                              &change_ms);
    blk->time_valid = 0;
    st->time_state = 1;
    changed = true;
    agpsmgr_assist_applied();
  }

  // 11. Agreement start on the frame-level channel.
  if (p >= 0 && st->agreement == 0 && entry_ok(blk->aa[q]) && blk->aa[q].eph_based) {
    // The frame-level channel starts the count at 1; two more agreeing channels are needed to
    // bring it to 3.
    if (std::fabs(static_cast<float>(code_ms_diff(blk->aa[q], blk->meas[q]))) < 0.9f) st->agreement = 1;
  }
  // 12.
  if (blk->time_status >= 9 && f->time_source == 0) f->time_source = 1;

  // 13. Clock step by whole milliseconds.
  const meas_clock_step step{&st->clock_step_request, &st->clock_step_applied, &st->clock_step,
                             &st->clock_step_copy};
  // 0.7 ms lies above the 0.5 ms rounding point, so a bias hovering around half a millisecond
  // causes no back-and-forth steps. The request stands until the week is valid.
  if (std::fabs(blk->clock_bias) > 0.0007) st->clock_step_request = 1;
  if (blk->week_valid && st->clock_step_request) {
    meas_clock_ms_steer(&blk->clock_bias, &blk->week, &blk->tow, step);
    meas_carrier_ms_jump(step, MEAS_CHANNELS, st->carrier_aligned, st->carrier_offset);
  } else {
    st->clock_step = 0;
    st->clock_step_applied = 0;
  }

  // 14. Set-wide checks.
  meas_set* ms = ctx->meas;
  uint16_t outside_mask = 0;
  uint8_t phase_known[MEAS_CHANNELS] = {};
  cfg->doppler_mismatch = 0;
  if (st->strong_lock_counter != 0) ++st->strong_lock_counter;
  set_wide_checks(ctx, st, blk);

  // 15. Per channel.
  uint8_t framed[MEAS_CHANNELS] = {};
  uint8_t from_aa[MEAS_CHANNELS] = {};
  uint32_t xcorr_mask = 0;
  int bad = 0, gross = 0, formed = 0;
  bool confirmed_bad = false;
  // A channel whose cont_ms is shorter than this gap lost continuity since the previous epoch, and
  // its carrier offset is then worked out anew.
  const uint32_t gap = blk->tick - st->prev_tick;
  for (int c = 0; c < MEAS_CHANNELS; ++c) {
    chan_status_rec& rs = blk->status[c];
    chan_meas_rec& m = blk->meas[c];
    aa_entry& e = blk->aa[c];
    uint32_t cls = meas_channel_class(rs);
    double range = 0;
    float doppler = 0;
    const bool framed_in = sync_bits(rs) == 0x308;
    if (cls >= 10) {
      if (rs.cn0 >= 33) ++cfg->strong_count;
      if (entry_ok(e) && e.code_known) {
        phase_known[c] = 1;
        // The mask has 16 bits, so only the first 16 channels are tested, and only against an
        // entry at the same tick.
        if (e.tick == blk->tick && c < 16 &&
            (m.code_chips < static_cast<int64_t>(e.chips) - e.code_unc ||
             m.code_chips > static_cast<int64_t>(e.chips) + e.code_unc))
          outside_mask = static_cast<uint16_t>(outside_mask | (1u << c));
      }
      if (rs.cn0 <= thr + 2) {
        const int j = xcorr_partner(blk, blk->chan_class, c);
        if (j >= 0) {
          const bool weak = sv_ok(rs.sv) && ctx->sfaid->weak_aided[rs.sv - 1];
          if (!weak || blk->status[j].cn0 >= 35) {
            if (sv_ok(rs.sv)) xcorr_mask |= 1u << (rs.sv - 1);
            cls = MEAS_CLASS_XCORR;
          }
          if ((rs.cn0 >= 28 || rs.lock_ms_b < 6000) && (!entry_ok(e) || e.doppler_unc > 100))
            request_reacq(ctx, rs.sv, 20);
        }
      }
    }
    framed[c] = framed_in ? 1 : 0;
    if (!sv_ok(rs.sv)) {
      blk->chan_class[c] = cls;
      blk->pseudorange[c] = 0;
      blk->doppler[c] = cls < 2 ? 0.0f : doppler;
      continue;
    }
    doppler = static_cast<float>(m.doppler_q16 / 65536.0);
    if (cls >= 10) {
      // A negative tx means no transmit time. The last branch below leaves it so, because it fills
      // range directly from the position within one millisecond.
      double tx = -99999.0;
      bool timed = false;
      if (!framed[c]) {
        // The attempts run from strict to loose. This first one only aligns the record and leaves
        // timed false, so tx is computed further on.
        if (meas_align_to_aa(&e, 3, rs.cn0, static_cast<uint8_t>(rs.track_flags), nullptr, &m)) {
          framed[c] = 1;
          agpsmgr_assist_applied();
        } else if (r >= 0 && st->time_state != 0 && ctx->sv_states->sv[rs.sv - 1].kind == 1 &&
                   meas_align_to_aa(&e, 0, rs.cn0, static_cast<uint8_t>(rs.track_flags), nullptr, &m)) {
          tx = chip_time_to_tow(m.code_blocks, m.code_chips, m.code_frac);
          timed = true;
          framed[c] = 1;
          agpsmgr_assist_applied();
        } else if (p >= 0 && st->time_state != 0 && rs.lock_ms_a > 2000 &&
                   meas_align_to_aa(&e, 0, rs.cn0, static_cast<uint8_t>(rs.track_flags), &st->agreement, &m)) {
          tx = chip_time_to_tow(m.code_blocks, m.code_chips, m.code_frac);
          timed = true;
          framed[c] = 1;
          // Marked so that the range can be withdrawn after the loop if the agreement stops short
          // of 3.
          from_aa[c] = 1;
          agpsmgr_assist_applied();
        } else if (sync_bits(rs) == 0x208) {
          tx = chip_time_to_tow(m.code_blocks, m.code_chips, m.code_frac);
          timed = true;
          framed[c] = cfg->nav_mode >= 5 ? 1 : 0;
        } else {
          // Chip 1000 of the code leaves 23 chips to its end, about 6.7 km. The range is ambiguous
          // by whole milliseconds, so the channel stays unframed and ends up classed as code phase
          // only.
          const double frac = (1023 - (((m.code_chips % 1023) + 1023) % 1023)) - m.code_frac / 65536.0;
          range = frac * kChipRangeM;
          timed = true;
        }
      }
      if (!timed) {
        // q is left out since it started the count itself. One framed channel that disagrees sets
        // -1, which step 1 doesn't clear, so the count can't start again in the next epoch.
        if (framed_in && (st->agreement == 1 || st->agreement == 2) && c != q && entry_ok(e) && e.eph_based) {
          if (std::fabs(code_ms_diff(e, m)) < 0.48) ++st->agreement;
          else st->agreement = -1;
        }
        tx = chip_time_to_tow(m.code_blocks, m.code_chips, m.code_frac);
        framed[c] = 1;
      }
      // Just after the week end tx can belong to the previous week: tow 0.05 and tx 604799.98 give
      // -0.02 and a travel time of 0.07 s.
      if (tx >= 0) {
        while (tx - blk->tow > 604200.0) tx -= 604800.0;
        range = (blk->tow - tx) * kLightMs;
        // Converting a double outside the integer's range is undefined, so huge or NaN ranges take
        // a fixed value that counts as outside.
        const int64_t ri = std::fabs(range) < 2130706432.0 ? static_cast<int64_t>(range) : 2130706432;
        const bool outside = ri < 5000000 || ri > 40000000;
        if (framed[c] && s_quality > 0 && blk->week_valid && outside) {
          ++bad;
          if (ri < 4496886 || ri > 299792458) ++gross;
          if (sync_bits(rs) == 0x308 && (rs.track_flags & 0x2000u)) {
            confirmed_bad = true;
          } else if (sync_bits(rs) >= 0x208) {
            request_reacq(ctx, rs.sv, 21);
          }
          cls = MEAS_CLASS_RANGE_BAD_TRUSTED;
          range = 0;
        } else if (outside) {
          cls = MEAS_CLASS_RANGE_BAD;
          range = 0;
          ++bad;
        }
        ++formed;
        // 18000 to 27000 km is 60 to 90 ms of travel. Step 13 has already run, so this request is
        // served in the next epoch at the earliest.
        if (blk->week_valid && blk->time_status >= 9 && (ri < 18000000 || ri > 27000000))
          st->clock_step_request = 1;
      }
    }
    // 15.9 Carrier continuity over the epoch gap.
    if (rs.cont_ms < gap) st->carrier_aligned[c] = 0;
    // 15.10 Carrier phase.
    if (cls >= MEAS_CLASS_CARRIER && cls <= 17) {
      const double carrier = m.carrier_cycles + m.carrier_frac / 65536.0;
      if (!st->carrier_aligned[c]) {
        double rr = range;
        // Ranges up to 1.1 ms of light, including 0, get 30 ms added before the offset is formed.
        if (rr <= 329771.7038) rr += 8993773.74;
        const double off = std::trunc(rr / kL1LambdaM - carrier);
        st->carrier_offset[c] = std::fabs(off) < 2147483647.0 ? static_cast<int32_t>(off) : 0;
        // The offset then stays fixed, apart from clock steps, which keeps the phase continuous
        // between epochs.
        st->carrier_aligned[c] = 1;
      }
      blk->carrier_phase[c] = carrier + st->carrier_offset[c];
    }
    if (cls >= 10 && cls <= 17 && !framed[c]) cls = MEAS_CLASS_CODE_PHASE_ONLY;
    blk->chan_class[c] = cls;
    blk->pseudorange[c] = std::isfinite(range) ? range : 0.0;
    blk->doppler[c] = cls < 2 ? 0.0f : doppler;
  }

  // 16.
  diag_set_word(2, static_cast<uint16_t>(xcorr_mask & 0xFFu));
  diag_set_word(3, 0);
  // An agreement still at 1 or 2, or broken to -1, isn't enough: ranges built on it are withdrawn,
  // even those formed before the disagreement was found.
  if (st->agreement == 1 || st->agreement == 2 || st->agreement == -1) {
    for (int c = 0; c < MEAS_CHANNELS; ++c) {
      if (!from_aa[c]) continue;
      blk->chan_class[c] = MEAS_CLASS_CODE_PHASE_ONLY;
      blk->pseudorange[c] = 0;
      blk->doppler[c] = 0;
      framed[c] = 0;
    }
  }
  // 17. Duplicates.
  meas_resolve_duplicates(blk, MEAS_CHANNELS, blk->chan_class);
  // 18. Lock counters rescaled to 100 ms units.
  for (int c = 0; c < MEAS_CHANNELS; ++c) {
    chan_status_rec& rs = blk->status[c];
    uint32_t a = rs.lock_ms_a;
    uint32_t b = rs.lock_ms_b;
    if (f->first_fix_tick != 0 && !f->counter_hold) {
      if (a >= 5000) a = 65000;
      if (b >= 5000) b = 65000;
    }
    // Without this a count of 1 would be rescaled to 0 and read as no lock time at all.
    if (!f->counter_hold && a == 1) a = 10;
    rs.lock_ms_a = rescale(a);
    rs.lock_ms_b = rescale(b);
    rs.cont_ms = static_cast<uint16_t>((rs.cont_ms + 5u) / 10u);
    blk->meas[c].word8 = rescale(blk->meas[c].word8);
  }
  // 20. Carrier alignment lives only with a framed carrier-class channel.
  for (int c = MEAS_CHANNELS - 1; c >= 0; --c) {
    // Runs after the withdrawals of step 16, so a channel that lost its range there also loses its
    // offset and must align again.
    if (blk->chan_class[c] < MEAS_CLASS_CARRIER || !framed[c]) {
      if (blk->chan_class[c] >= MEAS_CLASS_CARRIER) blk->chan_class[c] = MEAS_CLASS_CARRIER;
      st->carrier_offset[c] = 0;
      st->carrier_aligned[c] = 0;
    }
  }
  // 21. Time failure.
  if (bad >= 3 || (formed >= 2 && bad >= 1 && 2 * bad >= formed)) {
    if (blk->time_status >= 4) {
      blk->time_status = 3;
      changed = true;
    }
    if (confirmed_bad || gross >= 2) {
      filter_restart(ctx, 2);
      blk->time_valid = 0;
      s_quality = 0;
      changed = true;
    }
    st->time_state = 0;
    st->clock_step_request = 1;
  }
  // 22. Write back the receiver time.
  gt->tick = blk->tick;
  gt->week = blk->week;
  gt->tow = blk->tow;
  gt->clock_bias = blk->clock_bias;
  gt->time_status = static_cast<uint32_t>(blk->time_status);
  gt->time_valid = blk->time_valid;
  if (changed && blk->time_status >= 7) {
    const int32_t words[3] = {blk->week_valid, blk->time_status, static_cast<int32_t>(blk->tick)};
    nvrec_save_time(blk->week, blk->tow, blk->week_valid, blk->clock_bias, words, drift);
  }
  // 23. The measurement set.
  ms->time_valid = blk->time_valid;
  ms->time_quality = static_cast<uint8_t>(s_quality);
  ms->data_source = blk->data_source;
  ms->cn0_threshold = thr;
  ms->week = blk->week;
  ms->outside_window_mask = outside_mask;
  ms->time_status = blk->time_status;
  // Corrections from hostile records could pass the int range: the sum saturates.
  const int64_t correction = static_cast<int64_t>(ms->time_correction_ms) + change_ms;
  ms->time_correction_ms =
      static_cast<int32_t>(correction > INT32_MAX ? INT32_MAX : correction < INT32_MIN ? INT32_MIN : correction);
  // The step of this epoch only: a step left standing would be applied
  // again by the filter.
  ms->clock_step_ms = st->clock_step_applied ? st->clock_step : 0;
  ms->tick = blk->tick;
  ms->tow = blk->tow;
  ms->clock_bias = blk->clock_bias;
  ms->aa_code_offset = blk->aa_code_offset;
  ms->header_bytes[0] = mb->header_bytes[0];
  ms->header_bytes[1] = mb->header_bytes[1];
  ms->header_word = mb->header_word;
  for (int c = 0; c < MEAS_CHANNELS; ++c) {
    const chan_status_rec& rs = blk->status[c];
    const chan_meas_rec& m = blk->meas[c];
    ms->code_phase_known[c] = phase_known[c];
    ms->sv[c] = rs.sv;
    ms->lock_grade[c] = rs.lock_grade;
    ms->cn0[c] = rs.cn0;
    ms->status_byte4[c] = rs.byte4;
    ms->status_byte5[c] = rs.byte5;
    ms->meas_word12[c] = static_cast<int16_t>(m.word12 & 0xFFFF);
    ms->meas_byte1[c] = m.byte1;
    ms->lock_byte[c] = rs.lock_byte;
    // A zero word8 keeps the value of an earlier epoch; the other fields in this loop are
    // overwritten.
    if (m.word8 != 0) ms->meas_word8[c] = m.word8;
    ms->track_state[c] = rs.track_state;
    ms->track_flags[c] = rs.track_flags;
    ms->meas_ok[c] = rs.meas_ok;
    ms->lock_ms_a[c] = rs.lock_ms_a;
    ms->lock_ms_b[c] = rs.lock_ms_b;
    ms->cont_ms[c] = rs.cont_ms;
    ms->meas_word6[c] = m.word6;
    ms->track_mode[c] = rs.track_mode;
    ms->chan_class[c] = blk->chan_class[c];
    ms->doppler[c] = std::isfinite(blk->doppler[c]) ? blk->doppler[c] : 0.0f;
    ms->meas_word32[c] = static_cast<float>(m.word32) / 16.0f;
    ms->pseudorange[c] = blk->pseudorange[c];
    ms->carrier_phase[c] = blk->carrier_phase[c];
    ms->meas_word24[c] = m.word24;
    ms->status_word22[c] = rs.word22;
  }
  ms->new_set = 1;
  st->prev_tick = blk->tick;
}
