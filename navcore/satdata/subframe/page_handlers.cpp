/*
 * Applies almanac, health and ionosphere/UTC pages to the SV table and passes what must persist to
 * the NV records. An SV's return to usable is weighed against its held data: a recent contrary
 * ephemeris blocks it, and stale data is dropped so that it is collected anew. Ages are the time
 * now minus the stamp at the head of a slot. With now = 0 a stamped slot has a negative age, which
 * counts as recent and is not dropped.
 */
#include "satdata/subframe/page_handlers.h"

#include <cstring>

#include "satdata/nvrec.h"
#include "satdata/orbit/eph_words.h"
#include "satdata/subframe/pages.h"

namespace {

constexpr int32_t kRecent = 3600;
constexpr int32_t kStale = 100;

int32_t slot_time(const uint8_t* slot) { return sv_slot_time(slot); }

// The SV's broadcast ephemeris is recent and says its signal is unusable.
bool eph_says_unusable(const ruk_sv_table* t, int i, int32_t now) {
  if (t->eph_state[i] != 1) return false;
  const eph_raw e = eph_from_slot(t->eph[i]);
  // words[0] is word 3 of subframe 1, whose bits 6..2 are the signal code, the low five of the six
  // health bits.
  return now - e.time < kRecent && !sv_health_code_usable((e.words[0] >> 2) & 0x1Fu);
}


// Resets the collection state along with the slot; with the IODs at 0x100 the next subframes count
// as fresh.
void drop_eph_if_stale(navmsg_decoder_state* d, ruk_sv_table* t, int i, int32_t now) {
  if (t->eph_state[i] == 0 || now - slot_time(t->eph[i]) <= kStale) return;
  t->eph_state[i] = 0;
  t->eph_bcast_mark[i] = 0;
  for (int f = 0; f < 3; ++f) {
    d->iod[i][f] = 0x100;
    d->have[i][f] = 0;
    d->first_mask[i][f] = 0;
    d->confirmed_mask[i][f] = 0;
  }
  d->cur_iod[i] = 0x100;
}


// New health flags for SVs first..first + n - 1 from a health page.
void apply_health(const uint8_t* flags, int first, int n, int32_t now, navmsg_decoder_state* d,
                  ruk_sv_table* t) {
  for (int k = 0; k < n; ++k) {
    const int i = first + k;
    uint8_t h = flags[k];
    // Only a change to usable is questioned. A recent ephemeris or almanac saying unusable
    // overrides the page; otherwise data over 100 s old goes, as it may predate the change. A
    // report of unusable is applied as it stands.
    if (t->usable[i] != 1 && h == 1) {
      if (eph_says_unusable(t, i, now) || sv_alm_says_unusable(t, i, now)) {
        h = 0;
      } else {
        sv_drop_alm_if_stale(t, i, now);
        drop_eph_if_stale(d, t, i, now);
      }
    }
    t->usable[i] = h;
  }
  nvrec_save_sv_mask(t->usable);
}

}  // namespace

int32_t sv_slot_time(const uint8_t* slot) {
  int32_t t;
  std::memcpy(&t, slot, 4);
  return t;
}

bool sv_alm_says_unusable(const ruk_sv_table* t, int i, int32_t now) {
  if (t->alm_flag[i] != 1) return false;
  const alm_raw a = alm_from_slot(t->alm[i]);
  // words[2] is almanac word 5; its low five bits are the signal code of the 8-bit health.
  return now - a.time < kRecent && !sv_health_code_usable(a.words[2] & 0x1Fu);
}

void sv_drop_alm_if_stale(ruk_sv_table* t, int i, int32_t now) {
  if (t->alm_flag[i] == 0 || now - slot_time(t->alm[i]) <= kStale) return;
  t->alm_flag[i] = 0;
  t->alm_mark[i] = 0;
}

void navmsg_accept_alm_page(int sv, int16_t alm_week, const uint32_t words[10], int32_t now,
                            navmsg_decoder_state* d, ruk_sv_table* t) {
  if (sv < 1 || sv > 32) return;
  const int i = sv - 1;
  const int h = sf_health_usable(words);
  if (h == 0 && t->usable[i] == 1) {
    nvrec_save_bad_sv(sv, now, 0xFF);
  } else if (h == 1 && t->usable[i] != 1) {
    // A recent ephemeris outranks the almanac page, so the SV then stays as marked.
    if (!eph_says_unusable(t, i, now)) {
      drop_eph_if_stale(d, t, i, now);
      t->usable[i] = 1;
    }
  }
  alm_raw a{};
  a.time = now;
  a.week = alm_week;
  // Slot words 0..7 are page words 3..10.
  for (int k = 0; k < 8; ++k) a.words[k] = words[2 + k] & 0xFFFFFFu;
  alm_to_slot(a, t->alm[i]);
  t->alm_flag[i] = 1;
  t->alm_mark[i] = 1;
  t->alm_to_send_mask &= ~(1u << i);
  // Without a known time the almanac is held with stamp 0 and not saved; a later unchanged page
  // makes up for it.
  if (now > 0) nvrec_save_sv_almanac(sv, 0, &a);
  nvrec_save_sv_mask(t->usable);
}

void navmsg_sf5_health_page(const uint32_t words[10], int32_t now, navmsg_decoder_state* d,
                            ruk_sv_table* t) {
  uint8_t flags[24];
  sf5p25_decode_health(words, flags);
  apply_health(flags, 0, 24, now, d, t);
}

void navmsg_sf4_health_page(const uint32_t words[10], int32_t now, navmsg_decoder_state* d,
                            ruk_sv_table* t) {
  uint8_t flags[8];
  sf4p25_decode_health(words, flags);
  // Index 24 is SV 25.
  apply_health(flags, 24, 8, now, d, t);
}

void navmsg_iono_utc_page(const uint32_t words[10], int32_t now, ruk_sv_table* t) {
  iono_utc_page_decode(words, &t->iono, &t->utc);
  // The decoded values are held even with an unknown time; only the NV copy needs now > 0.
  t->iono_time = now;
  t->utc_time = now;
  t->iono_held = 1;
  t->utc_held = 1;
  if (now > 0) {
    // Kept raw: page words 3..5 (ionosphere) and 6..10 (UTC).
    uint32_t iono[3], utc[5];
    for (int k = 0; k < 3; ++k) iono[k] = words[2 + k] & 0xFFFFFFu;
    for (int k = 0; k < 5; ++k) utc[k] = words[5 + k] & 0xFFFFFFu;
    nvrec_save_iono(iono);
    nvrec_save_utc(utc);
  }
}
