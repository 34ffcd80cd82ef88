// Broadcast ephemerides and almanacs as the engine keeps them: the raw 24-bit
// words of the navigation message (bits 23..0 of each word, bit 23 first
// sent), their packed forms for the NV records, and their decoding into
// parameters with the scale factors of the GPS signal specification, the
// 10-bit week resolution and the use windows. Engine thread only.
#pragma once

#include <cstdint>

#include "satdata/nvrec.h"

// Raw records as the NV image keeps them: time stored (GPS seconds), words
// 3..10 of subframes 1 to 3, or the almanac week and words 3..10 of its page.
typedef nvrec_raw_eph eph_raw;
typedef nvrec_raw_alm alm_raw;

// Decoded ephemeris (also the orbit model's input).
struct eph_params {
  double m0;        // rad
  double sqrt_a;    // m^0.5
  double omega0;    // rad
  double i0;        // rad
  double omega;     // rad
  double e;
  double omega_dot; // rad/s
  float af0, af1, af2;
  float tgd;
  float crs;
  float delta_n;    // rad/s
  float cuc, cus, cic, cis;
  float crc;
  float idot;       // rad/s
  int32_t toc;      // s of week
  int32_t toe;      // s of week
  int16_t week;     // full week of toe
  uint8_t iodc;     // IODC low byte
  uint8_t fit_flag;
  uint8_t ura;      // 0..14 (15 is kept as 14)
  uint8_t sv;       // set by the caller
  uint8_t health;   // 5 low bits of the 6-bit health
  uint8_t source;   // 1 broadcast, 2 extension (set by the caller)
};
typedef eph_params orbit_params;

struct alm_params {
  double m0;
  double sqrt_a;
  double omega0;
  double omega;
  float e;
  float i;          // 0.3 semicircle + delta-i, rad
  float omega_dot;
  float af0;
  float af1;
  uint32_t toa;
  int16_t week;
  uint8_t health;
};

// What the use window of an ephemeris depends on besides its words: the SV's
// ephemeris held state (1 broadcast, 2 extension), its prediction age index
// and the ephemeris source (2: extension, checked against ext_ref).
struct eph_use {
  uint8_t held_state;
  uint8_t pred_age_index;
  uint8_t source;
};

// Decodes the words into out (always) and writes age = now - toe (s). 1 when
// the ephemeris may be used now, else 0.
int eph_decode(int16_t week, int32_t tow, uint32_t ext_ref, int32_t* age, const eph_raw* raw,
               const eph_use* use, eph_params* out);
// 1 when sqrt(A) lies in 4000..7000; out is filled in every case.
int alm_decode(const alm_raw* raw, alm_params* out);
// The shape checks of a newly collected subframe 1-3 set, and its agreement
// with a recent almanac of the SV (alm: null when none is held; alm_time: its
// stored time, GPS seconds).
int eph_plausibility_check(int sv_index, const uint32_t words[24], int16_t week, bool week_valid,
                           double tow, int time_status, const alm_raw* alm);

// Health of an almanac page (word 5 bits 4..0 of words from the TLM word,
// sv_health_code_usable).
int sf_health_usable(const uint32_t* words_from_tlm);
int16_t sf1_week_plus_1024(uint32_t sf1_word3);

// The SV table's slots: an ephemeris slot is the time and the 24 words; an
// almanac slot the time, a spare 16-bit word, the week and the 8 words (host
// order, 100 and 40 bytes).
eph_raw eph_from_slot(const uint8_t slot[100]);
void eph_to_slot(const eph_raw& e, uint8_t slot[100]);
alm_raw alm_from_slot(const uint8_t slot[40]);
// Writes an almanac into an SV table slot (the form alm_from_slot reads).
void alm_to_slot(const alm_raw& a, uint8_t slot[40]);

void eph_pack_words76(const eph_raw* raw, uint8_t out[76]);
void words3_unpack25(const uint8_t in[76], eph_raw* raw);
void eph_pack_words3(const eph_raw* raw, uint8_t out[64]);
void eph_unpack_words3(const uint8_t in[64], eph_raw* raw);
void sf_pack_words3(const alm_raw* raw, uint8_t out[30]);
void sf_unpack_words3(const uint8_t in[30], alm_raw* raw);

// The week of a 10-bit week count nearest at or below `current` (at most 512
// behind); arithmetic, so a hostile current week costs no loop.
int32_t week10_resolve(uint32_t week10, int32_t current);
