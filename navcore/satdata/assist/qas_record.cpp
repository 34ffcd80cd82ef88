#include "satdata/assist/qas_record.h"

#include <cmath>
#include <cstring>

#include "satdata/assist/assist_store.h"
#include "satdata/geodesy.h"
#include "satdata/nvrec.h"
#include "satdata/orbit/eph_state_at.h"
#include "shell/log/dbglog.h"
#include "solution/engine_ctx.h"

namespace {

// Words whose top byte carries subframe 3 words 8..10, in order.
constexpr int kTopBytes[12] = {2, 3, 4, 5, 6, 7, 9, 10, 11, 12, 13, 16};

qas_check_state g_check;

inline uint8_t key_byte(const uint32_t w[QAS_WORDS]) { return static_cast<uint8_t>(w[14] >> 24); }
inline uint8_t sv_byte(const uint32_t w[QAS_WORDS]) { return static_cast<uint8_t>(w[0] >> 24); }

uint32_t check_word(const uint32_t w[QAS_WORDS]) {
  uint32_t x = 0;
  for (int i = 0; i < 17; ++i) x ^= w[i];
  return x;
}

int32_t slot_time(const uint8_t* slot) {
  int32_t t;
  std::memcpy(&t, slot, 4);
  return t;
}

int64_t abs64(int64_t v) { return v < 0 ? -v : v; }

}  // namespace

uint32_t qas_scramble_mask(uint8_t key, uint8_t sv) {
  if (key == 0) return 0;
  const unsigned r = sv & 31u;
  const uint32_t rot = r ? (kQasScrambleKey << r | kQasScrambleKey >> (32 - r)) : kQasScrambleKey;
  return rot ^ (static_cast<uint32_t>(key) * 0x01010101u);
}

void qas_record_unscramble(uint32_t w[QAS_WORDS]) {
  const uint32_t m = qas_scramble_mask(key_byte(w), sv_byte(w));
  if (m == 0) return;
  for (int i = 2; i <= 13; ++i) w[i] ^= m;
}

void qas_record_build(const eph_raw& raw, uint8_t sv, uint32_t hour, uint8_t issue, uint8_t ref_key,
                      uint8_t key, uint32_t w[QAS_WORDS], uint8_t flags) {
  std::memset(w, 0, QAS_WORDS * sizeof w[0]);
  w[0] = (hour & 0xFFFFFFu) | static_cast<uint32_t>(sv) << 24;
  w[1] = (issue & 0x3Fu) | (raw.words[0] & 0xFFFFFFu) << 8;
  for (int i = 0; i < 15; ++i) w[2 + i] = raw.words[5 + i] & 0xFFFFFFu;
  for (int b = 0; b < 12; ++b) {
    const uint32_t word = raw.words[20 + b / 3] & 0xFFFFFFu;
    w[kTopBytes[b]] |= (word >> (8 * (2 - b % 3)) & 0xFFu) << 24;
  }
  w[8] |= static_cast<uint32_t>(ref_key) << 24;
  w[14] |= static_cast<uint32_t>(key) << 24;
  w[15] |= static_cast<uint32_t>(flags & 0x3Fu) << 24;
  qas_record_unscramble(w);  // scrambles: the mask is its own inverse
  w[17] = check_word(w);
}

void qas_record_to_raw(const uint32_t w[QAS_WORDS], eph_raw* raw) {
  std::memset(raw, 0, sizeof *raw);
  raw->words[0] = w[1] >> 8;
  for (int i = 0; i < 15; ++i) raw->words[5 + i] = w[2 + i] & 0xFFFFFFu;
  for (int b = 0; b < 12; ++b)
    raw->words[20 + b / 3] |= (w[kTopBytes[b]] >> 24) << (8 * (2 - b % 3));
}

qas_check_state* qas_check_state_get() { return &g_check; }

int qas_record_input(int sv, uint32_t w[QAS_WORDS]) {
  if (check_word(w) != w[17]) return 0;
  qas_record_unscramble(w);
  if (sv < 1 || sv > 32 || w[15] >= 0x40000000u) return 1;
  const int s = sv - 1;
  const int64_t hour = w[0] & 0xFFFFFFu;
  const int64_t rec_time = hour * 3600;
  const int64_t now = Core_Get_GPS_Seconds();
  if (abs64(rec_time - now) >= 46801) return 1;
  assist_store& st = *assist_store_get();
  const uint8_t issue = static_cast<uint8_t>(w[1] & 0x3Fu);
  const uint8_t ref = static_cast<uint8_t>(w[8] >> 24);
  for (int k = 0; k < 2; ++k)
    if (st.pred_valid[s][k] && st.pred_issue[s][k] == issue && st.pred_ref[s][k] == ref) return 1;
  // A set whose prediction of this SV proved wrong is not taken again for
  // 720 hours.
  const bool proved_wrong = !(g_check.good_mask >> s & 1u);
  if (proved_wrong && issue == g_check.set_id && abs64(hour - g_check.hour) <= 720) return 1;
  eph_raw raw;
  qas_record_to_raw(w, &raw);
  int64_t stamp;
  if (st.time_mark && st.assist_time > ASSIST_TIME_UNSET) {
    stamp = static_cast<int64_t>(st.assist_time) - 10;
  } else {
    // The 10-bit week taken as the week at or below the record's own.
    const int64_t week = week10_resolve((raw.words[0] >> 14) & 0x3FFu, static_cast<int32_t>(rec_time / 604800));
    stamp = week * 604800 + 16 * static_cast<int64_t>((raw.words[15] >> 8) & 0xFFFFu);
  }
  raw.time = static_cast<int32_t>(stamp);
  for (int k = 0; k < 2; ++k)
    if (abs64(slot_time(st.pred[s][k]) - rec_time) > 43199 || st.pred_issue[s][k] > 63 || st.pred_ref[s][k] > 119)
      st.pred_valid[s][k] = 0;
  int slot;
  if (!st.pred_valid[s][0]) slot = 0;
  else if (!st.pred_valid[s][1]) slot = 1;
  else slot = slot_time(st.pred[s][0]) <= slot_time(st.pred[s][1]) ? 0 : 1;
  // Without a broadcast ephemeris of the SV to compare with, an old
  // prediction is not taken.
  const ruk_engine_ctx* c = Core_Get_Context();
  const bool bcast = c && c->sv_table && c->sv_table->eph_state[s] == 1 && c->sv_table->eph_bcast_mark[s];
  if (!bcast && ref > 55) return 1;
  eph_pack_words3(&raw, st.pred[s][slot]);
  st.eph_flags[s] = ASSIST_EPH_PRED;
  st.pred_issue[s][slot] = issue;
  st.pred_ref[s][slot] = ref;
  st.pred_flags[s][slot] = static_cast<uint8_t>(w[15] >> 24);
  st.pred_valid[s][slot] = 1;
  return 1;
}

int qas_record_message(const uint8_t* p, unsigned len) {
  if (!p || len < 76) return 0;
  uint32_t w[QAS_WORDS];
  for (int i = 0; i < QAS_WORDS; ++i)
    w[i] = static_cast<uint32_t>(p[4 * i]) | static_cast<uint32_t>(p[4 * i + 1]) << 8 |
           static_cast<uint32_t>(p[4 * i + 2]) << 16 | static_cast<uint32_t>(p[4 * i + 3]) << 24;
  return qas_record_input(p[72], w);
}

namespace {

double dist(const double a[3], const double b[3]) {
  const double x = a[0] - b[0], y = a[1] - b[1], z = a[2] - b[2];
  return std::sqrt(x * x + y * y + z * z);
}

// The slot to check: the one in use, else the newer valid one; -1 none.
int checked_slot(const assist_store& st, int s) {
  const uint8_t u = st.slot_in_use[s];
  if ((u == 1 || u == 2) && st.pred_valid[s][u - 1]) return u - 1;
  if (st.pred_valid[s][0] && st.pred_valid[s][1])
    return slot_time(st.pred[s][1]) > slot_time(st.pred[s][0]) ? 1 : 0;
  if (st.pred_valid[s][0]) return 0;
  return st.pred_valid[s][1] ? 1 : -1;
}

}  // namespace

void bcast_check_qas(int sv, int32_t time, const double pos[3]) {
  if (sv < 1 || sv > 32 || time <= 0) return;
  const int s = sv - 1;
  const uint32_t bit = 1u << s;
  const assist_store& st = *assist_store_get();
  const int k = checked_slot(st, s);
  if (k < 0) return;
  const uint8_t flags = st.pred_flags[s][k];
  const bool primary = flags & 0x02, secondary = flags & 0x04;
  const int set_index = flags >> 4 & 3;
  const uint8_t set = st.pred_issue[s][k];
  if (!primary && !(secondary && (set_index == 1 || set_index == 2) &&
                    ((g_check.good_mask & bit) || g_check.set_id != set)))
    return;
  eph_raw raw;
  eph_unpack_words3(st.pred[s][k], &raw);
  sv_state p{};
  const int16_t week = static_cast<int16_t>(time / 604800);
  if (!eph_state_at(raw, sv, week, time % 604800, &p)) return;
  const double d = dist(p.pos, pos);
  double r = 0.0;
  int code = 0;
  uint8_t kind = 0;
  int32_t when = 0;
  double llh[3];
  if (nvrec_load_position(&kind, &when, llh) == 1) {
    const geo_datum wgs = geo_datum_wgs84();
    double last[3];
    geo_llh_to_ecef(llh, &wgs, last);
    r = std::fabs(dist(last, p.pos) - dist(last, pos));
    if (r > 20.0 && d > 500.0) code = r * 0.25 >= 255.0 ? 255 : static_cast<int>(r * 0.25);
  } else if (d > 500.0) {
    code = d / 100.0 >= 255.0 ? 255 : static_cast<int>(d / 100.0);
  }
  if (primary) {
    // Entered under the prediction's toe time, the time its recent-bad test
    // looks at.
    const int32_t toe_time =
        week10_resolve((raw.words[0] >> 14) & 0x3FFu, week) * 604800 + 16 * static_cast<int32_t>((raw.words[15] >> 8) & 0xFFFFu);
    int32_t bad_time = 0;
    uint8_t bad_code = 0;
    const bool listed = nvrec_load_bad_sv(sv, &bad_time, &bad_code) == 1;
    if (code != 0 && !(listed && bad_time == toe_time && bad_code == code))
      nvrec_save_bad_sv(sv, toe_time, static_cast<uint8_t>(code));
    else if (code == 0 && listed)
      nvrec_save_bad_sv(sv, bad_time, 0);
  }
  if (secondary && (d > 1000.0 || r > 30.0)) {
    const int32_t hour = time / 3600;
    const int32_t gap = hour - g_check.hour;
    if (set == g_check.set_id && gap <= 720 && gap >= -720) {
      g_check.good_mask &= ~bit;
    } else {
      g_check.good_mask = ~bit;
      g_check.set_id = set;
    }
    g_check.hour = hour;
    rir_log(DBG_GPS, DBG_IF1, "ChkBAcc", "%d,%x,%.1f,%.1f,%x,%u,%u", sv, flags, d, r, g_check.good_mask,
            static_cast<unsigned>(g_check.set_id), static_cast<unsigned>(g_check.hour));
  }
}
