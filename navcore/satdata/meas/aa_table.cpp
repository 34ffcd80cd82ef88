/*
 * Keeps the acquisition table consistent: it empties the table, looks up entries by SV number and
 * carries an entry forward in time. Entries are found through a per-SV index, where -1 means none,
 * so a reset has to fill the index after zeroing the rest. Moving an entry advances its Doppler by
 * the stored rate and its code phase by the elapsed time plus the Doppler's effect on the code.
 * The fixed tables give a default search order and neighbouring satellites.
 */
#include "satdata/meas/aa_table.h"

#include <cmath>
#include <cstring>

#include "satdata/meas/meas_time.h"
#include "solution/engine_ctx.h"

namespace {

constexpr double kL1Wavelength = 0.19029367;
constexpr double kMaxDrift = 2.0799532822993235e-5;  // s/s: 32768 Hz of clock Doppler
constexpr int32_t kMaxAgeMs = 30001;

constexpr uint8_t kDefaultOrder[AA_SVS] = {14, 29, 23, 2,  21, 11, 16, 28, 5,  20, 22, 18, 6,  19, 7,  9,
                                           25, 8,  13, 30, 10, 3,  4,  27, 26, 1,  24, 15, 31, 17, 12, 32};

// The row is the SV number minus 1; the rows of SVs 15 and 32 are empty.
constexpr uint8_t kNeighbours[AA_SVS][8] = {
    {31, 14, 25, 20, 16, 11, 23, 3}, {4, 10, 12, 5, 24, 6, 29, 26},  {19, 16, 25, 22, 1, 21, 11, 23},
    {2, 17, 13, 8, 20, 10, 28, 23},  {12, 30, 9, 6, 2, 7, 24, 14},   {7, 24, 30, 21, 5, 12, 31, 2},
    {6, 24, 21, 30, 31, 16, 5, 18},  {27, 28, 29, 13, 10, 26, 17, 4}, {12, 5, 26, 18, 29, 30, 24, 14},
    {29, 2, 24, 26, 8, 6, 4, 21},    {20, 19, 28, 23, 17, 1, 27, 3}, {5, 30, 9, 2, 6, 24, 7, 14},
    {23, 27, 25, 4, 8, 20, 17, 11},  {1, 22, 31, 30, 18, 5, 9, 12},  {},
    {25, 3, 31, 7, 1, 23, 21, 19},   {28, 4, 11, 20, 8, 2, 13, 27},  {22, 21, 9, 26, 7, 14, 24, 30},
    {3, 11, 16, 27, 25, 22, 1, 23},  {23, 11, 1, 25, 13, 17, 4, 31}, {24, 18, 7, 6, 22, 16, 30, 26},
    {18, 14, 21, 3, 19, 31, 1, 9},   {13, 25, 20, 11, 27, 16, 1, 19}, {6, 7, 21, 10, 26, 29, 30, 5},
    {16, 31, 23, 1, 20, 3, 13, 19},  {29, 10, 9, 24, 18, 8, 21, 28}, {8, 13, 28, 23, 19, 11, 4, 10},
    {8, 17, 27, 11, 29, 4, 26, 19},  {26, 10, 24, 8, 9, 2, 28, 18},  {5, 12, 6, 7, 31, 24, 14, 9},
    {1, 25, 14, 16, 30, 7, 6, 22},   {}};

}  // namespace

const aa_entry* aa_entry_of(const aa_table* t, int sv) {
  if (t == nullptr || sv < 1 || sv > AA_SVS) return nullptr;
  const int n = t->sv_entry[sv - 1];
  // An index that names another SV's entry (a table still zeroed) is none.
  if (n < 0 || n >= AA_SVS || t->entry[n].sv != sv) return nullptr;
  return &t->entry[n];
}

void aa_table_reset(const ruk_fix_record* fix, const uint8_t* healthy, aa_table* t) {
  std::memset(t, 0, sizeof(*t));
  if (fix != nullptr) {
    // Uses the x and y velocity components. A velocity that is not finite becomes 1e9 Hz and so
    // takes the 65000 Hz window.
    const double v = std::hypot(fix->vel_ecef[0], fix->vel_ecef[1]);
    const double f = std::isfinite(v) ? v / kL1Wavelength : 1e9;
    // At rest the window is 1313 x 3 = 3939 Hz, the same as without a fix. Just under the 20500
    // limit it is 21813 x 3 = 65439, which still fits 16 bits.
    t->speed_window = f < 20500.0 ? static_cast<uint16_t>(static_cast<int32_t>(f + 1313.7589) * 3) : 65000;
    const double d = fix->clock_drift;
    // A drift of +1e-6 gives -1575 Hz. The drift bound keeps the result within 16 bits.
    t->clock_doppler = std::fabs(d) < kMaxDrift ? static_cast<int16_t>(d * -1575420000.0) : 0;
  } else {
    t->speed_window = 1313 * 3;
  }
  // Zero is a valid entry index, so the cleared table needs -1 here; filling bytes with -1 works
  // because the elements are int8_t.
  std::memset(t->sv_entry, -1, sizeof(t->sv_entry));
  std::memset(t->list1, -1, sizeof(t->list1));
  std::memset(t->list2, -1, sizeof(t->list2));
  for (int n = 1; n <= AA_SVS; ++n) {
    if (healthy == nullptr || healthy[n - 1] == 1) {
      t->candidates[t->candidate_count++] = static_cast<uint8_t>(n);
      t->search_state[n - 1] = 0;
    } else {
      t->search_state[n - 1] = 3;
      ++t->excluded_count;
    }
  }
}

// The caller sets dst->tick first, as it is the target time. The two must be different objects:
// clearing dst->valid would otherwise invalidate the source before it is read.
void aa_entry_propagate(const aa_entry* src, aa_entry* dst) {
  dst->valid = 0;
  dst->sv = src->sv;
  dst->travel = src->travel;
  if (!src->valid) return;
  // The unsigned difference survives the tick counter's wrap: from 0xFFFFFFF0 to 0x10 is 32 ms. A
  // target before the source gives a negative step and moves the entry back.
  const int32_t dt = static_cast<int32_t>(dst->tick - src->tick);
  if (dt == 0) {
    *dst = *src;
    return;
  }
  if (dt >= kMaxAgeMs) return;
  dst->quality = src->quality;
  dst->code_known = src->code_known;
  dst->doppler_rate = src->doppler_rate;
  dst->doppler_unc = src->doppler_unc;
  dst->code_unc = src->code_unc;
  // Kept with the prediction they belong to.
  dst->eph_based = src->eph_based;
  dst->extra = src->extra;
  dst->chip_frac = src->chip_frac;
  // The rate is stored as Hz/s x 65.536, so milliseconds times rate over 65536 gives Hz. A rate of
  // 0.5 Hz/s is stored as 33, and 10000 ms add 330000 / 65536 = 5 Hz.
  const int32_t doppler = src->doppler + (dt * src->doppler_rate) / 65536;
  dst->doppler = static_cast<int16_t>(doppler);
  dst->blocks = src->blocks;
  dst->chips = src->chips;
  // One ms of code is 1023 chips; the mean Doppler moves it by D / 1540 chips per s.
  const int64_t drift = (static_cast<int64_t>(doppler + src->doppler) * dt / 2) / 1540000;
  chip_time_add(static_cast<int64_t>(dt) * 1023 + drift, &dst->chips, &dst->blocks);
  dst->valid = 1;
}

void aa_entry_move_to(aa_entry* e, uint32_t tick) {
  // Works on a copy because the propagation needs separate source and target. When the entry is
  // too old, the copy comes back with its valid byte at 0.
  aa_entry d = *e;
  d.tick = tick;
  aa_entry_propagate(e, &d);
  *e = d;
}

void acq_default_sv_order(uint8_t out[AA_SVS]) { std::memcpy(out, kDefaultOrder, sizeof(kDefaultOrder)); }

const uint8_t* aa_constellation_neighbours(int sv) {
  // Returns null for the two empty rows, so a caller does not read zeros as SV numbers.
  if (sv < 1 || sv > AA_SVS || sv == 15 || sv == 32) return nullptr;
  return kNeighbours[sv - 1];
}
