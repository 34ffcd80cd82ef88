/*
 * Serves predicted ephemerides from the flash image: block times and per-SV presence masks are
 * cached in RAM, and a record is read on demand, repacked as broadcast words and put through a
 * plausibility check. flash_block_tables_load has to run first and flash_sv_states_load after it,
 * because the table load clears the deviation masks. Each SV also has a stored state telling
 * whether its clock, its orbit or both strayed from the broadcast; bcast_check_flash writes it and
 * ephext_get_sv_eph refuses SVs by it. Tables and masks share one static record without a lock.
 */
#include "satdata/assist/flash_eph.h"

#include <cmath>
#include <cstring>

#include "satdata/nvrec.h"
#include "satdata/orbit/eph_state_at.h"
#include "solution/engine_ctx.h"
#include "solution/rm/flash_alm.h"

namespace {

// Times run from just after the start of week 1024 to the last second of week 3071, so both 0 and
// the -1 of erased flash are refused.
constexpr int64_t kFirstValid = 1024LL * 604800 + 1;
constexpr int64_t kLastValid = 3072LL * 604800 - 1;

struct flash_tables {
  int32_t block_time[FLASH_EPH_BLOCKS];
  uint32_t block_mask[FLASH_EPH_BLOCKS];
  uint32_t clock_dev, orbit_dev, replaced;
  bool blocks_loaded;       // the two tables above hold the blocks of
  uint64_t blocks_version;  // this version of the image
};
flash_tables g_t;

bool valid_time(int64_t t) { return t >= kFirstValid && t <= kLastValid; }

uint32_t le32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}

size_t state_at(int sv) { return FLASH_ALM_STATUS_AT + 2 * static_cast<size_t>(sv - 1); }

bool sv_ok(int sv) { return sv >= 1 && sv <= 32; }

// Crs, Cuc, Cus, Cic, Cis and Crc all zero.
bool harmonics_zero(const uint8_t* rec) {
  const uint32_t w2 = le32(rec + 8), w3 = le32(rec + 12), w4 = le32(rec + 16), w5 = le32(rec + 20);
  return (w2 >> 16) == 0 && w3 == 0 && (w4 & 0xFFFFu) == 0 && w5 == 0;
}

}  // namespace

void flash_block_tables_load() {
  // The masks are cleared even when the early return below keeps the tables, so the stored SV
  // states must be loaded again after each call.
  g_t.clock_dev = g_t.orbit_dev = g_t.replaced = 0;
  // The tables follow from the blocks' bytes alone: while those are as they
  // were at the last load (each session start loads), they stand.
  const uint64_t version = flash_alm_blocks_version();
  if (g_t.blocks_loaded && g_t.blocks_version == version) return;
  g_t.blocks_loaded = true;
  g_t.blocks_version = version;
  for (int b = 0; b < FLASH_EPH_BLOCKS; ++b) {
    uint8_t t[4] = {};
    flash_alm_read(FLASH_ALM_BLOCK_LEN * b, 4, t);
    g_t.block_time[b] = static_cast<int32_t>(le32(t));
    uint32_t mask = 0;
    for (int k = 0; k < 32; ++k) {
      uint8_t tail[2] = {};
      flash_alm_read(flash_alm_record_at(b, k) + 56, 2, tail);
      // A record counts as present only when its tail names the SV of its own position, for
      // example 5 followed by 1 for k = 4.
      if (tail[0] == k + 1 && tail[1] == 1) mask |= 1u << k;
    }
    g_t.block_mask[b] = mask;
  }
}

// Counts from block 0 up to the first invalid time, so valid blocks after a gap are not included.
int flash_valid_block_count() {
  int n = 0;
  while (n < FLASH_EPH_BLOCKS && valid_time(g_t.block_time[n])) ++n;
  return n;
}

int32_t flash_block_time(int index) {
  if (index < 0 || index >= FLASH_EPH_BLOCKS || g_t.block_time[index] == -1) return 0;
  return g_t.block_time[index];
}

void flash_sv_record_read(int block, int sv_index, int32_t* time, uint8_t record[FLASH_EPH_RECORD]) {
  *time = 0;
  std::memset(record, 0, FLASH_EPH_RECORD);
  if (block < 0 || block >= FLASH_EPH_BLOCKS || sv_index < 0 || sv_index > 31) return;
  *time = g_t.block_time[block];
  flash_alm_read(flash_alm_record_at(block, sv_index), FLASH_EPH_RECORD, record);
}

// Bits are only added here; a caller that lowers a state has to clear them first, as
// flash_sv_state_store does.
int sv_state_masks_set(int sv, uint8_t state) {
  if (!sv_ok(sv)) return 0;
  const uint32_t bit = 1u << (sv - 1);
  if (state == 1 || state == 3) g_t.clock_dev |= bit;
  if (state == 2 || state == 3) g_t.orbit_dev |= bit;
  return 1;
}

int sv_state_masks_get(int sv) {
  if (!sv_ok(sv)) return 0;
  const uint32_t bit = 1u << (sv - 1);
  const bool c = g_t.clock_dev & bit, o = g_t.orbit_dev & bit;
  return c && o ? 3 : o ? 2 : c ? 1 : 0;
}

// Reads the state byte and takes anything but 1 to 3 as 0, so erased flash means no deviation.
int flash_sv_state_read(int sv, uint8_t* state) {
  if (!sv_ok(sv)) return 0;
  uint8_t e[2] = {};
  flash_alm_read(state_at(sv), 2, e);
  *state = e[0] >= 1 && e[0] <= 3 ? e[0] : 0;
  return 1;
}

int flash_sv_state_store(int sv, uint8_t state) {
  if (!sv_ok(sv)) return 0;
  const uint8_t e[2] = {state, 0};
  const bool wrote = flash_alm_write(state_at(sv), 2, e) == 2;
  // The masks follow the stored state (a cleared state clears both bits).
  const uint32_t bit = 1u << (sv - 1);
  g_t.clock_dev &= ~bit;
  g_t.orbit_dev &= ~bit;
  sv_state_masks_set(sv, state);
  return wrote ? 1 : 0;
}

void flash_sv_states_load() {
  for (int sv = 1; sv <= 32; ++sv) {
    uint8_t s = 0;
    if (flash_sv_state_read(sv, &s) && s != 0) sv_state_masks_set(sv, s);
  }
}

void eph_replaced_set(int sv) {
  if (sv_ok(sv)) g_t.replaced |= 1u << (sv - 1);
}
void eph_replaced_clear(int sv) {
  if (sv_ok(sv)) g_t.replaced &= ~(1u << (sv - 1));
}
int eph_replaced_test(int sv) { return sv_ok(sv) && (g_t.replaced >> (sv - 1) & 1u) ? 1 : 0; }

void flash_rec_to_raw_eph(int32_t block_time, const uint8_t rec[FLASH_EPH_RECORD], eph_raw* raw) {
  uint32_t w[14];
  for (int i = 0; i < 14; ++i) w[i] = le32(rec + 4 * i);
  std::memset(raw, 0, sizeof *raw);
  raw->time = block_time;
  uint32_t* o = raw->words;
  const uint32_t week = static_cast<uint32_t>(block_time / 604800) & 0x3FFu;
  const uint32_t iode = w[7] >> 24;
  const uint32_t hi16 = 0xFFFFu;
  // Subframe 1: words 3, 7..10 (4..6 stay zero).
  o[0] = week << 14 | (w[0] >> 14 & 0xFu) << 8 | (w[6] >> 30 & 1u) << 7 | 1u << 12 | 1u;
  o[4] = w[6] >> 22 & 0xFFu;
  o[5] = iode << 16 | w[1] >> 16;
  o[6] = w[1] & hi16;
  o[7] = (w[6] & 0x3FFFFFu) << 2;
  // Subframe 2.
  o[8] = iode << 16 | w[2] >> 16;
  // A 32-bit field straddles two 24-bit words: a low half of 0xABCD in w[2] and w[8] = 0x12345678
  // give o[9] = 0xABCD12 and o[10] = 0x345678.
  o[9] = (w[2] & hi16) << 8 | w[8] >> 24;
  o[10] = w[8] & 0xFFFFFFu;
  o[11] = (w[3] >> 16) << 8 | w[9] >> 24;
  o[12] = w[9] & 0xFFFFFFu;
  o[13] = (w[3] & hi16) << 8 | w[10] >> 24;
  o[14] = w[10] & 0xFFFFFFu;
  o[15] = (w[4] >> 16) << 8 | (w[6] >> 31) << 7;
  // Subframe 3.
  o[16] = (w[4] & hi16) << 8 | w[11] >> 24;
  o[17] = w[11] & 0xFFFFFFu;
  o[18] = (w[5] >> 16) << 8 | w[12] >> 24;
  o[19] = w[12] & 0xFFFFFFu;
  o[20] = (w[5] & hi16) << 8 | w[13] >> 24;
  o[21] = w[13] & 0xFFFFFFu;
  o[22] = w[7] & 0xFFFFFFu;
  o[23] = iode << 16 | (w[0] & 0x3FFFu) << 2;
}

int flash_get_sv_eph(int sv, int32_t now, eph_raw* raw) {
  if (!sv_ok(sv)) return 0;
  const uint32_t bit = 1u << (sv - 1);
  int block = -1;
  // The search runs from the last block down and stops at the first usable one, which is the
  // newest if block times ascend. Blocks still ahead of now are skipped.
  for (int b = FLASH_EPH_BLOCKS - 1; b >= 0; --b) {
    const int32_t t = g_t.block_time[b];
    if (valid_time(t) && t <= now && (g_t.block_mask[b] & bit)) {
      block = b;
      break;
    }
  }
  if (block < 0) return 0;
  const int64_t age = static_cast<int64_t>(now) - g_t.block_time[block];
  if (age > 21600) return 0;
  int32_t t = 0;
  uint8_t rec[FLASH_EPH_RECORD];
  flash_sv_record_read(block, sv - 1, &t, rec);
  // raw is filled before the remaining checks, so its content counts only when the result is
  // nonzero.
  flash_rec_to_raw_eph(t, rec, raw);
  // A record whose harmonic corrections are all zero is accepted for 15 minutes instead of 6
  // hours.
  if (harmonics_zero(rec) && age > 900) return 0;
  const ruk_engine_ctx* c = Core_Get_Context();
  const ruk_gps_time* g = c ? c->gps_time : nullptr;
  if (!g) return 0;
  const alm_raw* alm = nullptr;
  alm_raw a;
  if (c->sv_table && c->sv_table->alm_flag[sv - 1]) {
    a = alm_from_slot(c->sv_table->alm[sv - 1]);
    alm = &a;
  }
  return eph_plausibility_check(sv - 1, raw->words, g->week, g->week_valid != 0, g->tow,
                                static_cast<int>(g->time_status), alm);
}

int ephext_get_sv_eph(int sv, int32_t now, eph_raw* raw) {
  uint8_t state = 0;
  flash_sv_state_read(sv, &state);
  // An orbit deviation alone rules the SV out. An sv outside 1..32 leaves state at 0 and is
  // refused by flash_get_sv_eph.
  if (state == 2 || state == 3) return 0;
  // Without a per-SV clock-correction record no correction ever applies,
  // so an SV whose clock deviated is not taken.
  const bool correction = false;
  if (state == 1 && !correction) return 0;
  return flash_get_sv_eph(sv, now, raw);
}

int eph_apply_clock_correction(int sv, eph_raw* raw) {
  (void)sv;
  (void)raw;
  return 0;
}

int pred_bad_recent(int sv, int32_t t) {
  if (t <= 0 || sv < 1 || sv > 32) return 0;
  int32_t when = 0;
  uint8_t code = 0;
  if (!nvrec_load_bad_sv(sv, &when, &code)) return 0;
  const ruk_engine_ctx* c = Core_Get_Context();
  if (!c || !c->sv_table) return 0;
  const uint8_t index = c->sv_table->pred_age_index[sv - 1];
  if (index < 1 || index > 7) return 0;
  // The window is 1.5 days for index 1 and grows by a day per index. With index 2, a bad mark
  // 172800 s before t lies inside the 216000 s and gives 1.
  static const int32_t kWindow[7] = {129600, 216000, 302400, 388800, 475200, 561600, 648000};
  return static_cast<int64_t>(when) >= static_cast<int64_t>(t) - kWindow[index - 1] ? 1 : 0;
}

void bcast_check_flash(int sv, int16_t week, double tow, const double pos[3], double clock) {
  if (!sv_ok(sv)) return;
  eph_raw raw;
  const int32_t now = static_cast<int32_t>(static_cast<int64_t>(week) * 604800 + static_cast<int64_t>(tow));
  // Without a flash ephemeris there is nothing to compare, and the stored state stays as it was.
  if (!flash_get_sv_eph(sv, now, &raw)) return;
  sv_state s{};
  if (!eph_state_at(raw, sv, week, tow, &s)) return;
  const double dx = s.pos[0] - pos[0], dy = s.pos[1] - pos[1], dz = s.pos[2] - pos[2];
  const double d = std::sqrt(dx * dx + dy * dy + dz * dz);
  const double e = std::fabs(s.clk_bias - clock);
  // Orbit counts 2 and clock 1: 1500 m with 4e-7 gives 3, and 200 m with 4e-7 gives 1. A result of
  // 0 is stored too and clears an earlier deviation.
  uint8_t state = d > 1000.0 ? 2 : 0;
  if (e > 3e-7) state = static_cast<uint8_t>(state + 1);
  flash_sv_state_store(sv, state);
}
