// The chip test's per-epoch step on the acquisition-assistance table, its
// pass test over the nine test channels, the test C/N0 of the channels'
// test values, and the readers of the chip's test results.
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "satdata/meas/aa_table.h"
#include "satdata/meas/meas_set.h"
#include "shell/engine/receiver_tests.h"
#include "shell/link/chip_cmds.h"
#include "shell/link/chip_tests.h"
#include "shell/link/dtt_records.h"
#include "solution/engine_ctx.h"

namespace {

constexpr int kTrackChannel = 8;   // the tracking phase's channel
constexpr int kAcqChannels = 9;    // channels 0..8 in the acquisition phase
constexpr uint16_t kTrackWindow = 42;
constexpr uint16_t kAcqWindow = 7092;
constexpr int kResultPlaces = 16;  // the channel test's result bytes

// The value has 16 fractional bits and the division drops them toward zero, so -98304 (-1.5 Hz)
// becomes -1.
int32_t doppler_hz(const chan_meas_rec& m) { return m.doppler_q16 / 65536; }

uint8_t state_byte(const chan_status_rec& s) { return s.byte3; }

// One SV in the table: entry 0 holds it; the second list names it.
void reset_for_one_sv(aa_table* t, uint8_t sv) {
  std::memset(t->entry, 0, sizeof t->entry);
  std::memset(t->candidates, 0, sizeof t->candidates);
  t->candidate_count = 0;
  // -1 means that an SV has no entry, which 0 could not say, as 0 is the index of the first entry.
  std::memset(t->sv_entry, -1, sizeof t->sv_entry);
  std::memset(t->list1, -1, sizeof t->list1);
  std::memset(t->list2, 0, sizeof t->list2);
  if (sv >= 1 && sv <= 32) t->sv_entry[sv - 1] = 0;
  t->list2[0] = static_cast<int8_t>(sv);
  t->list1_count = 0;
  t->list2_count = 1;
  std::memset(t->plan_flag, 0, sizeof t->plan_flag);
  t->clock_doppler = 0;
  t->speed_window = kAcqWindow;
}

}  // namespace

// Passes only when all nine channels report a non-zero state and agree with each other. States may
// span at most 4 (5 to 9 passes, 5 to 10 fails), the lowest lock word must be at least 5, and
// Dopplers must lie within 99 Hz.
bool chip_test_pass(const ruk_meas_block* b, const meas_set* ms) {
  int lo_state = 56, hi_state = 0, lo_dop = 10000, hi_dop = -10000;
  unsigned lo_lock = 651;
  for (int c = 0; c < kAcqChannels; ++c) {
    const int st = state_byte(b->status[c]);
    if (st == 0) return false;
    lo_state = st < lo_state ? st : lo_state;
    hi_state = st > hi_state ? st : hi_state;
    const unsigned lock = ms->meas_word8[c];
    lo_lock = lock < lo_lock ? lock : lo_lock;
    const int d = doppler_hz(b->meas[c]);
    lo_dop = d < lo_dop ? d : lo_dop;
    hi_dop = d > hi_dop ? d : hi_dop;
  }
  return hi_state - lo_state < 5 && lo_lock > 4 && hi_dop - lo_dop < 100;
}

int chip_test_cn0_value(int16_t a, uint16_t b, uint8_t fallback) {
  // A at or below B / 2 has no logarithm: it counts like a missing value.
  const double x = b == 0 ? 0.0 : (static_cast<double>(a) - b / 2.0) / b;
  // The fallback is lowered by 3, but values of 2 or less are kept as they are, so the unsigned
  // result cannot wrap.
  if (a == 0 || b == 0 || !(x > 0.0)) return fallback > 2 ? fallback - 3 : fallback;
  const double db = 20.0 * std::log10(x) + 16.9897;
  // Rounding to a tenth before truncating matters at the edges: a = 1500 and b = 1000 give x = 1
  // and 16.9897 dB, which rounds to 17.0 and returns 17, where plain truncation would return 16.
  const double tenth = std::floor(db * 10.0 + 0.5) / 10.0;
  const double whole = std::trunc(tenth);
  return whole < 0 ? 0 : whole > 255 ? 255 : static_cast<int>(whole);
}

// Fills places 0..8 while acquiring and 0..15 while tracking, yet the completeness check reads all
// 16. The caller must therefore initialise out; with a zeroed buffer the acquisition phase returns
// 0. *doppler is set even then, once the first checks have passed.
int chip_test_cn0(const ruk_meas_block* b, const ruk_fix_record* fix, uint8_t out[32], int32_t* doppler) {
  if (chip_test_mode() != 1 || b == nullptr || fix == nullptr) return 0;
  const bool acquiring = chip_test_phase() == 1;
  if (doppler != nullptr) *doppler = doppler_hz(b->meas[acquiring ? 0 : kTrackChannel]);
  const int first = acquiring ? 0 : 8, last = acquiring ? 8 : 15;
  for (int c = first; c <= last; ++c) {
    const chan_status_rec& s = b->status[c];
    out[c] = static_cast<uint8_t>(
        chip_test_cn0_value(static_cast<int16_t>(s.word24), s.word26, fix->slot_cn0[c]));
  }
  if (!acquiring) {
    // Finds the value that occurs most often in places 8..14, the earliest place winning a tie,
    // for place 7.
    int best = 8, best_count = -1;
    for (int i = 8; i <= 15; ++i) {
      int n = 0;
      for (int j = 8; j <= 14; ++j) n += out[j] == out[i] ? 1 : 0;
      if (n > best_count) {
        best_count = n;
        best = i;
      }
    }
    out[7] = out[best];
    // Seeding with the block's tick makes the order repeatable for the same block.
    srand48(static_cast<long>(b->tick));
    const long r = lrand48() % 7;
    // Since 6 and 7 share no factor, each of places 0..6 is filled exactly once. With r = 2,
    // places 9, 10, 11 and 12 go to 2, 1, 0 and 6.
    for (int j = 0; j < 7; ++j) out[(6 * j + r) % 7] = out[9 + j];
  }
  // Complete when every place the tracking phase fills (0..15) holds a value;
  // places 16..31 are never written.
  for (int k = 0; k < kResultPlaces; ++k)
    if (out[k] == 0) return 0;
  return 1;
}

void chip_test_report(const ruk_meas_block* b, const ruk_fix_record* fix) {
  if (chip_test_mode() != 1 || chip_test_phase() != 0) return;
  uint8_t out[32] = {};
  if (chip_test_cn0(b, fix, out, nullptr) == 1) pksn_test_channel_result(out);
}

// Rebuilds the table every epoch so that it holds the test SV alone. Phase 1 searches with wide
// windows until chip_test_pass succeeds, then phase 0 follows channel 8 with narrow ones until the
// track is lost. A phase change takes effect on the next call.
void chip_test_step(aa_table* t, const ruk_meas_block* b, const meas_set* ms) {
  const uint8_t sv = chip_test_sv();
  reset_for_one_sv(t, sv);
  aa_entry& e = t->entry[0];
  const chan_meas_rec& m = b->meas[kTrackChannel];
  if (chip_test_phase() == 0) {
    t->plan_flag[2] = 1;
    t->list1_count = 1;
    t->list2_count = 0;
    t->list1[0] = static_cast<int8_t>(sv);
    t->list2[0] = 0;
    e.tick = b->tick;
    e.valid = 1;
    // Keeps the code phase within one C/A code period of 1023 chips.
    e.chips = m.code_chips % 1023;
    e.code_unc = 15;
    e.sv = sv;
    e.doppler = static_cast<int16_t>(doppler_hz(m));
    e.doppler_unc = kTrackWindow;
    if (state_byte(b->status[kTrackChannel]) < 4) chip_test_set_reacquire();
    // Taking the request also clears it, so one loss restarts the acquisition once. A request set
    // earlier by other code is honoured here as well.
    if (chip_test_take_reacquire()) {
      chip_test_set_phase(1);
      chip_test_start(sv);
    } else {
      chip_test_remember_window(kTrackWindow, e.doppler);
    }
    return;
  }
  t->plan_flag[2] = 1;
  e.valid = 1;
  e.chips = 0;
  e.code_unc = 512;
  e.sv = sv;
  e.doppler = 0;
  e.doppler_unc = kAcqWindow;
  // On a pass the wide entry just written is narrowed in the same epoch, from 512 to 15 and from
  // 7092 to 42, around channel 8's Doppler.
  if (chip_test_pass(b, ms)) {
    chip_send_comd3(29, sv, 3);
    e.code_unc = 15;
    e.doppler = static_cast<int16_t>(doppler_hz(m));
    e.doppler_unc = kTrackWindow;
    chip_test_set_phase(0);
    chip_test_remember_window(kTrackWindow, e.doppler);
  }
}

// Byte 0 is skipped and the value follows low byte first. The mask bit is left set, so the same
// result can be read again.
int chip_test_result_get() {
  if (!(dtt_info_mask() & 0x200u)) return -1;
  size_t n = 0;
  const uint8_t* p = dtt_info_sub(15, &n);
  if (p == nullptr || n < 3) return -1;
  return p[1] | (p[2] << 8);
}

int chip_jam_scan_get(uint16_t freq[195], uint16_t value[195]) {
  if (!(dtt_info_mask() & 0x1000u)) return -1;
  size_t n = 0;
  const uint8_t* p = dtt_info_sub(13, &n);
  // One leading byte and 195 two-byte values make 391 bytes; a shorter record is refused before
  // anything is written.
  if (p == nullptr || n < 1 + 2 * 195) return -1;
  for (int k = 0; k < 195; ++k) {
    // The places are evenly spaced, from 2046 at k = 0 to 6120 at k = 194.
    freq[k] = static_cast<uint16_t>(2046 + 21 * k);
    value[k] = static_cast<uint16_t>(p[1 + 2 * k] | (p[2 + 2 * k] << 8));
  }
  // Clears only the scan mark; the mask bit stays until chip_jam_scan_start clears it.
  chip_jam_scan_clear_mark();
  return 195;
}

int chip_option_pair_get(uint16_t* first, uint16_t* second) {
  *first = 0;
  *second = 0;
  if (!(dtt_info_mask() & 0x40u)) return -1;
  size_t n = 0;
  const uint8_t* p = dtt_info_sub(10, &n);
  if (p == nullptr || n < 5) return -1;
  *first = static_cast<uint16_t>(p[1] | (p[2] << 8));
  *second = static_cast<uint16_t>(p[3] | (p[4] << 8));
  // The pair can be taken once: the next call returns -1 with both outputs zeroed until the bit is
  // set again.
  dtt_set_info_mask(dtt_info_mask() & ~0x40u);
  return 1;
}
