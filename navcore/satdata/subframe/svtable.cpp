#include "satdata/subframe/svtable.h"

#include <cstring>

#include "satdata/nvrec.h"
#include "satdata/orbit/eph_words.h"
#include "satdata/subframe/page_handlers.h"

namespace {

constexpr uint16_t kNone = 0x100;

inline uint32_t bits(uint32_t w, int hi, int lo) {
  return ((w & 0xFFFFFFu) >> lo) & ((1u << (hi - lo + 1)) - 1u);
}

void set_slot_time(uint8_t* slot, int32_t t) { std::memcpy(slot, &t, 4); }

// The six harmonic correction terms (Crs, Cuc, Cus of subframe 2; Cic, Cis,
// Crc of subframe 3) of the 24 words (words 3..10 of subframes 1..3).
bool harmonics_zero(const uint32_t w[24]) {
  const uint32_t* s2 = w + 8;
  const uint32_t* s3 = w + 16;
  const uint32_t crs = bits(s2[0], 15, 0), cuc = bits(s2[3], 23, 8), cus = bits(s2[5], 23, 8);
  const uint32_t cic = bits(s3[0], 23, 8), cis = bits(s3[2], 23, 8), crc = bits(s3[4], 23, 8);
  return (crs | cuc | cus | cic | cis | crc) == 0;
}

void clear_iods(navmsg_decoder_state* d, int s) {
  for (int f = 0; f < 3; ++f) d->iod[s][f] = kNone;
  d->cur_iod[s] = kNone;
}

}  // namespace

void svtable_commit_ephemerides(int32_t now, navmsg_decoder_state* d, ruk_sv_table* t) {
  bool health_changed = false;
  for (int s = 0; s < 32; ++s) {
    if (!d->commit_pending[s]) continue;
    // Kind 2: a broadcast ephemeris to take in full. The extension's own
    // comparison and the broadcast-disabled mask come with the extension
    // hand-over; until then every collected set is taken.
    const int kind = 2;
    const bool held_ext = t->eph_state[s] == 2;
    int h = sv_health_code_usable(bits(d->words[s][0][0], 6, 2));
    if (h == 1 && t->usable[s] != 1) {
      if (sv_alm_says_unusable(t, s, now)) h = 0;
      else sv_drop_alm_if_stale(t, s, now);
    }
    if (held_ext) t->replaced[s] = 1;
    if (t->usable[s] != h) health_changed = true;
    t->usable[s] = static_cast<uint8_t>(h);
    if (h == 1) {
      uint8_t* slot = t->eph[s];
      for (int k = 0; k < 3; ++k) std::memcpy(slot + 4 + 32 * k, d->words[s][k], 32);
      t->predicted[s] = 0;
      t->pred_verdict[s] = 0;
      set_slot_time(slot, now);
      t->eph_bcast_mark[s] = 1;
      t->eph_state[s] = 1;
      t->ext_source_mask &= ~(1u << s);
      if (now > 0) {
        const eph_raw e = eph_from_slot(slot);
        nvrec_save_sv_subframes(s + 1, 0, &e);
      }
    }
    (void)kind;
    d->commit_pending[s] = 0;
  }
  if (health_changed) nvrec_save_sv_mask(t->usable);
}

void svtable_age_check(int32_t now, uint32_t tick, ruk_sv_table* t) {
  if (now <= 0) return;
  int32_t base = now - static_cast<int32_t>(tick / 1000u);
  if (base < 0) base = 0;
  const int64_t n = now;
  for (int s = 0; s < 32; ++s) {
    if (t->eph_state[s] == 1) {
      const int32_t tm = sv_slot_time(t->eph[s]);
      if (tm == 0) set_slot_time(t->eph[s], base);
      else if (tm < n - 86400 || tm > n + 15) t->eph_expired[s] = 1;
    }
    if (t->alm_flag[s] == 1) {
      const int32_t tm = sv_slot_time(t->alm[s]);
      if (tm == 0) set_slot_time(t->alm[s], base);
      else if (tm < n - 7862400 || tm > n + 43215) t->alm_expired[s] = 1;
    }
  }
  auto age_record = [&](int32_t* tm, uint8_t* held) {
    if (!*held) return;
    if (*tm == 0) *tm = base;
    else if (*tm < n - 2419200 || *tm > n + 15) *held = 0;
  };
  age_record(&t->iono_time, &t->iono_held);
  age_record(&t->utc_time, &t->utc_held);
}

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
      d->alm_toa[s] = 0xFF;
      t->alm_mark[s] = 0;
      t->alm_flag[s] = 0;
      std::memset(t->alm[s], 0, sizeof t->alm[s]);
      nvrec_save_sv_almanac(s + 1, 1, nullptr);
      t->alm_expired[s] = 0;
    }
  }
}

void navmsg_store_subframe(navmsg_decoder_state*, int32_t, const ruk_sky_table*, ruk_sv_table*) {}

void svtable_fill_from_extension(int32_t, const ruk_sky_table*, navmsg_decoder_state*, ruk_sv_table*) {}

int32_t eph_remaining_life(int32_t now, int32_t stored, const uint32_t words[24]) {
  int32_t fit = bits(words[8 + 7], 7, 7) ? 21600 : 14400;
  if (harmonics_zero(words)) fit = 900;
  return static_cast<int32_t>(static_cast<int64_t>(stored) + fit - now);
}
