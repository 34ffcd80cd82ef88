/*
 * Keeps one raw ephemeris slot and one almanac slot per SV and decides which source may overwrite
 * them. Collected broadcast words arrive through the decoder state, stored and extension data
 * through the refresh and fill functions. eph_state tells how an ephemeris slot was filled: 0
 * empty, 1 broadcast or assistance source 1, 2 extension. Outdated or rejected slots are first
 * marked, and svtable_expire then clears the slot, the decoder's issue memory and the NV record
 * together, so it has to run after the age check.
 */
#include "satdata/subframe/svtable.h"

#include <cstring>

#include "satdata/assist/assist_store.h"
#include "satdata/assist/flash_eph.h"
#include "satdata/assist/hrz_exchange.h"
#include "satdata/assist/qas_record.h"
#include "satdata/orbit/eph_state_at.h"
#include "satdata/orbit/orbit_position.h"
#include "satdata/nvrec.h"
#include "satdata/orbit/eph_words.h"
#include "satdata/subframe/page_handlers.h"

namespace {

// Lies outside 0..255, so no 8-bit issue number can equal it.
constexpr uint16_t kNone = 0x100;

// Bit 0 is the last of the 24 data bits, and whatever stands above bit 23 is masked off first.
// bits(w, 23, 14) shifts by 14 and keeps ten bits.
inline uint32_t bits(uint32_t w, int hi, int lo) {
  return ((w & 0xFFFFFFu) >> lo) & ((1u << (hi - lo + 1)) - 1u);
}

// The slot is a plain byte array, so the time is copied bytewise instead of through a cast
// pointer.
void set_slot_time(uint8_t* slot, int32_t t) { std::memcpy(slot, &t, 4); }

// The six harmonic correction terms (Crs, Cuc, Cus of subframe 2; Cic, Cis,
// Crc of subframe 3) of the 24 words (words 3..10 of subframes 1..3).
bool harmonics_zero(const uint32_t w[24]) {
  // Each subframe takes eight entries beginning with its word 3, so s2[3] is word 6 of subframe 2.
  const uint32_t* s2 = w + 8;
  const uint32_t* s3 = w + 16;
  const uint32_t crs = bits(s2[0], 15, 0), cuc = bits(s2[3], 23, 8), cus = bits(s2[5], 23, 8);
  const uint32_t cic = bits(s3[0], 23, 8), cis = bits(s3[2], 23, 8), crc = bits(s3[4], 23, 8);
  return (crs | cuc | cus | cic | cis | crc) == 0;
}

// Called where a slot is emptied or filled from another source, since the issue numbers collected
// so far no longer describe its content.
void clear_iods(navmsg_decoder_state* d, int s) {
  for (int f = 0; f < 3; ++f) d->iod[s][f] = kNone;
  d->cur_iod[s] = kNone;
}

// What a collected broadcast set does to the SV's slot: 2 taken in full,
// 1 it confirms the held extension ephemeris (kept), 0 nothing. With the
// broadcast disabled an SV takes no broadcast set; one holding an extension
// ephemeris compares it once with the broadcast orbit, and loses it when the
// two lie 1000 m apart or more.
int commit_kind(int32_t now, const navmsg_decoder_state* d, ruk_sv_table* t, int s) {
  const bool disabled = eph_bcast_disabled_mask() >> s & 1u;
  if (t->eph_state[s] != 2) return disabled ? 0 : 2;
  if (!disabled) return 2;
  // If either position cannot be computed the verdict stays 0, and because the set remains pending
  // the next call tries again.
  if (now > 0 && t->pred_verdict[s] == 0) {
    eph_raw bc{}, ext = eph_from_slot(t->eph[s]);
    for (int k = 0; k < 3; ++k) std::memcpy(bc.words + 8 * k, d->words[s][k], 32);
    const int16_t week = static_cast<int16_t>(now / 604800);
    const int32_t tow = now % 604800;
    double a[3], b[3];
    if (eph_orbit_position(week, tow, &bc, a) && eph_orbit_position(week, tow, &ext, b)) {
      const double dx = a[0] - b[0], dy = a[1] - b[1], dz = a[2] - b[2];
      // Comparing squares saves the root: offsets of 600 m on all three axes give 1080000, above
      // 1000000, so the extension set is rejected.
      if (dx * dx + dy * dy + dz * dz >= 1000.0 * 1000.0) {
        // eph_state goes to 0 at once, so the set no longer counts as held before svtable_expire
        // clears the slot itself.
        t->eph_expired[s] = 1;
        t->eph_state[s] = 0;
        t->pred_verdict[s] = 2;
      } else {
        t->pred_verdict[s] = 1;
      }
    }
  }
  return t->pred_verdict[s] == 1 ? 1 : 0;
}

// A new broadcast ephemeris against the SV's predictions (the flash image,
// the orbit-prediction record) at now.
void check_predictions(int sv, int32_t now, const eph_raw& e) {
  const int16_t week = static_cast<int16_t>(now / 604800);
  const double tow = now % 604800;
  sv_state b{};
  if (!eph_state_at(e, sv, week, tow, &b)) return;
  bcast_check_flash(sv, week, tow, b.pos, b.clk_bias);
  bcast_check_qas(sv, now, b.pos);
}

}  // namespace

// An SV whose new words say it is unhealthy has its usable flag updated, but the words are not
// copied and the slot keeps what it held.
void svtable_commit_ephemerides(int32_t now, navmsg_decoder_state* d, ruk_sv_table* t) {
  bool health_changed = false;
  for (int s = 0; s < 32; ++s) {
    if (!d->commit_pending[s]) continue;
    // Read before commit_kind, which may reset eph_state when the comparison fails.
    const bool held_ext = t->eph_state[s] == 2;
    const int kind = commit_kind(now, d, t, s);
    int h = sv_health_code_usable(bits(d->words[s][0][0], 6, 2));
    // An SV returning to use must also pass its almanac's health. A stale almanac is dropped only
    // for a set taken in full, so a set that is merely compared leaves it alone.
    if (h == 1 && t->usable[s] != 1) {
      if (sv_alm_says_unusable(t, s, now)) h = 0;
      else if (kind == 2) sv_drop_alm_if_stale(t, s, now);
    }
    if (held_ext && kind == 2) {
      t->replaced[s] = 1;
      eph_replaced_set(s + 1);
    }
    if (kind == 2) {
      if (t->usable[s] != h) health_changed = true;
      t->usable[s] = static_cast<uint8_t>(h);
    }
    if (h == 1 && kind != 0) {
      uint8_t* slot = t->eph[s];
      // The first four bytes hold the time. Subframe 2 therefore starts at byte 36, and the set
      // ends at byte 100.
      for (int k = 0; k < 3; ++k) std::memcpy(slot + 4 + 32 * k, d->words[s][k], 32);
      t->predicted[s] = 0;
      if (kind == 1) {
        // The broadcast confirmed the held extension ephemeris: the SV keeps
        // its extension state; a copy of the words is stored.
        eph_raw e = eph_from_slot(slot);
        e.time = now;
        if (now > 0) nvrec_save_sv_subframes(s + 1, 0, &e);
      } else {
        // The verdict is reset so that a later extension set is compared afresh. With now at 0 the
        // NV copy and the prediction checks are skipped, and svtable_age_check dates the slot once
        // the time is known.
        t->pred_verdict[s] = 0;
        set_slot_time(slot, now);
        t->eph_bcast_mark[s] = 1;
        t->eph_state[s] = 1;
        t->ext_source_mask &= ~(1u << s);
        if (now > 0) {
          const eph_raw e = eph_from_slot(slot);
          nvrec_save_sv_subframes(s + 1, 0, &e);
          check_predictions(s + 1, now, e);
        }
      }
    }
    // A set that is not taken in full waits for the broadcast to be enabled.
    if (kind == 2) d->commit_pending[s] = 0;
  }
  if (health_changed) nvrec_save_sv_mask(t->usable);
}

void svtable_age_check(int32_t now, uint32_t tick, ruk_sv_table* t) {
  if (now <= 0) return;
  // Data stored with time 0 came in before the time was known and is dated back to tick 0. With
  // now 1000000 and tick 5000 ms, base is 999995.
  int32_t base = now - static_cast<int32_t>(tick / 1000u);
  if (base < 0) base = 0;
  // The limits are added and subtracted in 64 bits, so they cannot overflow near the ends of the
  // 32-bit range.
  const int64_t n = now;
  for (int s = 0; s < 32; ++s) {
    if (t->eph_state[s] == 1) {
      const int32_t tm = sv_slot_time(t->eph[s]);
      // A broadcast ephemeris is marked when it is more than a day old or dated more than 15 s
      // ahead.
      if (tm == 0) set_slot_time(t->eph[s], base);
      else if (tm < n - 86400 || tm > n + 15) t->eph_expired[s] = 1;
    }
    if (t->alm_flag[s] == 1) {
      const int32_t tm = sv_slot_time(t->alm[s]);
      // 7862400 s are 91 days; a stamp may lie up to 12 hours and 15 s ahead.
      if (tm == 0) set_slot_time(t->alm[s], base);
      else if (tm < n - 7862400 || tm > n + 43215) t->alm_expired[s] = 1;
    }
  }
  // The limit is 28 days. Dropping the held flag is enough here, as navmsg_store_subframe asks for
  // a new record whenever it is clear.
  auto age_record = [&](int32_t* tm, uint8_t* held) {
    if (!*held) return;
    if (*tm == 0) *tm = base;
    else if (*tm < n - 2419200 || *tm > n + 15) *held = 0;
  };
  age_record(&t->iono_time, &t->iono_held);
  age_record(&t->utc_time, &t->utc_held);
}

// With eph_state at 0, refresh_ephemeris and svtable_fill_from_extension look for a new set for
// the SV.
void svtable_expire(navmsg_decoder_state* d, ruk_sv_table* t) {
  for (int s = 0; s < 32; ++s) {
    const uint32_t bit = 1u << s;
    if (t->eph_expired[s]) {
      clear_iods(d, s);
      for (int f = 0; f < 3; ++f) d->confirmed_mask[s][f] = 0;
      t->eph_recorded_mask &= ~bit;
      t->ext_source_mask &= ~bit;
      t->eph_bcast_mark[s] = 0;
      t->eph_state[s] = 0;
      std::memset(t->eph[s], 0, sizeof t->eph[s]);
      nvrec_save_sv_subframes(s + 1, 1, nullptr);
      t->eph_expired[s] = 0;
    }
    if (t->alm_expired[s]) {
      // An almanac reference time in units of 4096 s runs only to 147, so 0xFF matches none.
      d->alm_toa[s] = 0xFF;
      t->alm_mark[s] = 0;
      t->alm_flag[s] = 0;
      std::memset(t->alm[s], 0, sizeof t->alm[s]);
      nvrec_save_sv_almanac(s + 1, 1, nullptr);
      t->alm_expired[s] = 0;
    }
  }
}

namespace {

// Unknown elevations count as visible; -90..-1 degrees is below the horizon.
bool below_horizon(const ruk_sky_table* sky, int s) {
  return sky != nullptr && sky->elevation[s] >= -90 && sky->elevation[s] <= -1;
}

// An empty or extension slot asks the store on each call, a broadcast slot only when it is over
// 100 s old or dated 0 with the time known. A set stamped earlier than the held one is refused; an
// equal stamp is accepted.
void refresh_ephemeris(navmsg_decoder_state* d, int32_t now, int s, ruk_sv_table* t) {
  const int32_t held = t->eph_state[s] ? sv_slot_time(t->eph[s]) : 0;
  const bool want = t->eph_state[s] == 0 || t->eph_state[s] == 2 || (now > 0 && now - held > 100);
  if (!want) return;
  eph_raw e;
  const int src = assist_get_ephemeris(s + 1, now, &e);
  if (src == 0 || (t->eph_state[s] != 0 && e.time < held)) return;
  int h = sv_health_code_usable(bits(e.words[0], 6, 2));
  if (h == 1 && sv_alm_says_unusable(t, s, now)) h = 0;
  const uint32_t bit = 1u << s;
  // Once the broadcast has replaced an extension set of this SV, a source 2 set is not copied over
  // a state 2 slot. Only its week (high half) and toe (low half) are noted.
  if (src == 2 && t->eph_state[s] == 2 && t->replaced[s]) {
    t->ext_ref[s] = bits(e.words[0], 23, 14) << 16 | bits(e.words[15], 23, 8);
    return;
  }
  set_slot_time(t->eph[s], e.time);
  std::memcpy(t->eph[s] + 4, e.words, sizeof e.words);
  t->eph_bcast_mark[s] = 1;
  t->replaced[s] = 0;
  t->predicted[s] = src == 2 ? t->predicted[s] : 0;
  t->pred_verdict[s] = 0;
  if (src == 1) {
    t->eph_state[s] = 1;
    t->ext_source_mask &= ~bit;
  } else if (src == 2) {
    t->eph_state[s] = 2;
    t->ext_source_mask |= bit;
  } else {
    t->eph_state[s] = 2;
    t->ext_source_mask &= ~bit;
  }
  t->usable[s] = static_cast<uint8_t>(h);
  if ((src == 1 || src == 4) && now > 0) nvrec_save_sv_subframes(s + 1, 0, &e);
  if (d) clear_iods(d, s);
  nvrec_save_sv_mask(t->usable);
}

void refresh_almanac(navmsg_decoder_state* d, int32_t now, int s, ruk_sv_table* t) {
  const int32_t held = t->alm_flag[s] ? sv_slot_time(t->alm[s]) : 0;
  if (t->alm_flag[s] && !(now > 0 && now - held > 1800)) return;
  alm_raw a;
  // Unlike an ephemeris, an almanac must be strictly newer than the held one.
  if (!assist_get_almanac(s + 1, now, &a) || (t->alm_flag[s] && a.time <= held)) return;
  uint8_t* slot = t->alm[s];
  // Layout: time in bytes 0..3, week in 6..7, eight words in 8..39. Clearing first leaves bytes 4
  // and 5 zero.
  std::memset(slot, 0, 40);
  set_slot_time(slot, a.time);
  std::memcpy(slot + 6, &a.week, 2);
  std::memcpy(slot + 8, a.words, sizeof a.words);
  t->alm_flag[s] = 1;
  t->alm_mark[s] = 1;
  nvrec_save_sv_almanac(s + 1, 0, &a);
  if (d) d->alm_toa[s] = 0xFF;
}

}  // namespace

void navmsg_store_subframe(navmsg_decoder_state* d, int32_t now, const ruk_sky_table* sky, ruk_sv_table* t) {
  if (t == nullptr) return;
  const uint32_t ext_off = eph_ext_disabled_mask();
  for (int s = 0; s < 32; ++s)
    if (!below_horizon(sky, s) && !(ext_off >> s & 1u)) refresh_ephemeris(d, now, s, t);
  for (int s = 0; s < 32; ++s) refresh_almanac(d, now, s, t);
  uint8_t iono[8];
  int32_t stamp = 0;
  // The order of the terms matters: stamp is compared only after assist_get_iono has succeeded and
  // filled it.
  if ((!t->iono_held || (now > 0 && now - t->iono_time > 1800)) && assist_get_iono(now, &stamp, iono) &&
      (!t->iono_held || stamp > t->iono_time)) {
    t->iono.valid = 1;
    std::memcpy(t->iono.alpha, iono, 4);
    std::memcpy(t->iono.beta, iono + 4, 4);
    t->iono_time = stamp;
    t->iono_held = 1;
  }
  uint8_t utc[16];
  if ((!t->utc_held || (now > 0 && now - t->utc_time > 1800)) && assist_get_utc(now, &stamp, utc) &&
      (!t->utc_held || stamp > t->utc_time)) {
    ruk_utc_params& u = t->utc;
    std::memcpy(&u.a1, utc, 4);
    std::memcpy(&u.a0, utc + 4, 4);
    u.tot = utc[8];
    u.wnt = utc[9];
    u.dt_ls = static_cast<int8_t>(utc[10]);
    u.wn_lsf = utc[11];
    u.dn = utc[12];
    u.dt_lsf = static_cast<int8_t>(utc[13]);
    u.valid = 1;
    t->utc_time = stamp;
    t->utc_held = 1;
  }
}

namespace {

// Stored time + fit interval - now: 21600 s with the fit-interval flag (bit 7
// of subframe 2 word 10), 14400 s without, 900 s without harmonic terms.
int64_t eph_remaining_life(const uint8_t* slot, int32_t now) {
  const eph_raw e = eph_from_slot(slot);
  // A set stamped 1000000 without the flag has 400 s left at 1014000.
  const int64_t fit = harmonics_zero(e.words) ? 900 : (e.words[15] >> 7 & 1u) ? 21600 : 14400;
  return static_cast<int64_t>(e.time) + fit - now;
}

}  // namespace

void svtable_fill_from_extension(int32_t now, const ruk_sky_table* sky, navmsg_decoder_state* d, ruk_sv_table* t) {
  if (t == nullptr) return;
  for (int s = 0; s < 32; ++s) {
    if (t->usable[s] != 1 || below_horizon(sky, s)) continue;
    // An extension set is renewed during its last two minutes, and a broadcast set (state 1) is
    // never overwritten here.
    const bool want = t->eph_state[s] == 0 || (t->eph_state[s] == 2 && eph_remaining_life(t->eph[s], now) < 120);
    if (!want) continue;
    eph_raw e;
    if (!ephext_get_sv_eph(s + 1, now, &e)) continue;
    if (t->eph_state[s] != 0 && e.time <= sv_slot_time(t->eph[s])) continue;
    set_slot_time(t->eph[s], e.time);
    std::memcpy(t->eph[s] + 4, e.words, sizeof e.words);
    t->eph_bcast_mark[s] = 1;
    t->eph_state[s] = 2;
    t->ext_source_mask &= ~(1u << s);
    if (d) clear_iods(d, s);
  }
}

int32_t eph_remaining_life(int32_t now, int32_t stored, const uint32_t words[24]) {
  int32_t fit = bits(words[8 + 7], 7, 7) ? 21600 : 14400;
  // Tested last, so zero harmonic terms give 900 s even when the fit-interval flag is set.
  if (harmonics_zero(words)) fit = 900;
  return static_cast<int32_t>(static_cast<int64_t>(stored) + fit - now);
}
