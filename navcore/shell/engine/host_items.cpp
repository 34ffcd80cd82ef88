/*
 * Takes almanac, ephemeris and position data from the host into the engine's per-SV table and the
 * NV records, and deletes single SV entries again. An incoming almanac or ephemeris gets a time
 * stamp and a usable flag, is copied into its slot, and is then saved to NV along with the usable
 * mask. Each of these two paths reads the other's slot to settle the flag, so the byte offsets of
 * both layouts must stay in step. The position path writes only the NV record.
 */
#include "shell/engine/host_items.h"

#include <cmath>
#include <cstring>

#include "satdata/nvrec.h"
#include "solution/engine_ctx.h"
#include "solution/host_time.h"

namespace {

// Three bytes of a word as received, least significant first.
uint32_t word_of(const uint8_t* b) {
  return static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 | static_cast<uint32_t>(b[2]) << 16;
}

// Whole GPS seconds of the engine's time when it is known (status above 2).
int32_t now_seconds(const ruk_gps_time* g) {
  // Zero stands for unknown time; callers then build the stamp from the data itself.
  if (!g || !g->week_valid || g->time_status <= 2 || !std::isfinite(g->tow)) return 0;
  return static_cast<int32_t>(g->week * 604800 + static_cast<int32_t>(g->tow));
}

int32_t slot_time(const uint8_t* slot) {
  int32_t t;
  std::memcpy(&t, slot, 4);
  return t;
}

}  // namespace

int host_almanac_in(int sv, int week, const uint8_t b[24]) {
  ruk_engine_ctx* c = Core_Get_Context();
  if (!c || sv < 1 || sv > 32 || week < 1024 || week > 3071) return 255;
  ruk_sv_table* t = c->sv_table;
  const int s = sv - 1;
  const int h = sv_health_code_usable(b[6] & 0x1Fu);
  const int32_t now = now_seconds(c->gps_time);
  int32_t stored;
  int f = h;
  if (now > 0) {
    stored = now;
    // A healthy almanac does not by itself clear an unusable mark while an ephemeris is held. The
    // mark is lifted only if that ephemeris's own health code is usable or its stamp is at least
    // 3600 s old.
    if (h == 1 && !(t->usable[s] == 1 || t->eph_state[s] != 1)) {
      const uint32_t w3 = t->eph[s][4] | t->eph[s][5] << 8 | t->eph[s][6] << 16;
      f = sv_health_code_usable((w3 >> 2) & 0x1Fu) || now - slot_time(t->eph[s]) >= 3600 ? 1 : 0;
    }
  } else {
    stored = (week - 1) * 604800 + b[5] * 4096;
  }
  nvrec_raw_alm a{};
  a.time = stored;
  a.week = static_cast<int16_t>(week);
  for (int k = 0; k < 8; ++k) a.words[k] = word_of(b + 3 * k);
  uint8_t* slot = t->alm[s];
  // Slot layout: stamp at byte 0, week at 6, words from 8. Bytes 4 and 5 stay zero.
  std::memset(slot, 0, 40);
  std::memcpy(slot, &a.time, 4);
  std::memcpy(slot + 6, &a.week, 2);
  std::memcpy(slot + 8, a.words, sizeof a.words);
  t->usable[s] = static_cast<uint8_t>(f);
  t->alm_mark[s] = 1;
  t->alm_flag[s] = 1;
  nvrec_save_sv_almanac(sv, 0, &a);
  nvrec_save_sv_mask(t->usable);
  return 0;
}

int host_ephemeris_in(int sv, const uint8_t b[72]) {
  ruk_engine_ctx* c = Core_Get_Context();
  if (!c || sv < 1 || sv > 32) return 255;
  ruk_sv_table* t = c->sv_table;
  const int s = sv - 1;
  const int h = sv_health_code_usable((b[0] >> 2) & 0x1Fu);
  const int32_t now = now_seconds(c->gps_time);
  int32_t stored;
  int f = h;
  if (now > 0) {
    stored = now;
    if (t->alm_flag[s] == 1 && h == 1) {
      if (t->usable[s] == 1) {
        f = 1;
      } else {
        // Mirror of the almanac rule: an unusable almanac stamped 1800 s ago keeps the SV
        // unusable, one stamped 3600 s ago no longer does.
        const uint8_t* alm = t->alm[s];
        const uint32_t w5 = alm[16] | alm[17] << 8 | alm[18] << 16;  // the third almanac word
        const int32_t at = slot_time(alm);
        if (sv_health_code_usable(w5 & 0x1Fu)) f = 1;
        else if (at > now) f = 1;
        else f = now - at < 3600 ? 0 : 1;
      }
    }
  } else {
    // The ten-bit week is split over two bytes: b[2] = 1 and b[1] = 0xC0 give 4 + 3 = 7.
    const int32_t week10 = b[2] * 4 + (b[1] >> 6);
    const int32_t toc = b[15] | b[16] << 8;
    stored = (week10 + 1024) * 604800 + toc * 16 - 14430;
  }
  nvrec_raw_eph e{};
  e.time = stored;
  for (int k = 0; k < 24; ++k) e.words[k] = word_of(b + 3 * k);
  std::memcpy(t->eph[s], &e.time, 4);
  std::memcpy(t->eph[s] + 4, e.words, sizeof e.words);
  t->usable[s] = static_cast<uint8_t>(f);
  t->eph_bcast_mark[s] = 1;
  t->eph_state[s] = 1;
  nvrec_save_sv_subframes(sv, 0, &e);
  nvrec_save_sv_mask(t->usable);
  return 0;
}

int host_position_in(double lat, double lon, double height) {
  // The negated comparisons also refuse NaN.
  if (!(lat >= -90 && lat <= 90) || !(lon >= -180 && lon <= 180) || !std::isfinite(height)) return 255;
  const double llh[3] = {lat * M_PI / 180.0, lon * M_PI / 180.0, height};
  const ruk_host_time* ht = ruk_host_time_record();
  const int64_t whole = std::isfinite(ht->tow) && ht->tow >= 0 ? static_cast<int64_t>(ht->tow) : 0;
  // The stamp is set back 10 s except early in the week: second 100 becomes 90, second 20 becomes
  // 21, so the seconds part stays positive.
  int64_t t = static_cast<int64_t>(ht->week) * 604800 + whole + (whole <= 30 ? 1 : -10);
  // The position is still saved with time 0, which Core_Set_Host_Position later refuses as having
  // no time.
  if (!nvrec_time_ok(t)) t = 0;
  return nvrec_save_position(1, 1, static_cast<int32_t>(t), llh) ? 0 : 255;
}

int host_delete_ephemeris(int sv) {
  ruk_engine_ctx* c = Core_Get_Context();
  if (!c || sv < 1 || sv > 32) return 0;
  ruk_sv_table* t = c->sv_table;
  const int s = sv - 1;
  t->eph_expired[s] = 0;
  t->eph_bcast_mark[s] = 0;
  t->eph_state[s] = 0;
  std::memset(t->eph[s], 0, sizeof t->eph[s]);
  nvrec_save_sv_subframes(sv, 1, nullptr);
  return 0;
}

int host_delete_almanac(int sv) {
  ruk_engine_ctx* c = Core_Get_Context();
  if (!c || sv < 1 || sv > 32) return 0;
  ruk_sv_table* t = c->sv_table;
  const int s = sv - 1;
  t->alm_expired[s] = 0;
  t->alm_mark[s] = 0;
  t->alm_flag[s] = 0;
  std::memset(t->alm[s], 0, sizeof t->alm[s]);
  nvrec_save_sv_almanac(sv, 1, nullptr);
  return 0;
}
