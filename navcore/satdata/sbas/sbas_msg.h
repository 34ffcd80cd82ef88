// SBAS messages: bit access to the 212-bit data field, the broadcast scale
// tables and the decoders of each message type into one decoded-message
// record. Pure functions; every field read is bounded by the data field.
#pragma once

#include <cstdint>

constexpr int SBAS_DATA_BITS = 212;
constexpr int SBAS_DATA_BYTES = 27;  // 212 bits, most significant bit first
constexpr int SBAS_MASK_MAX = 51;    // mask positions a message can address
constexpr int SBAS_BAND_BITS = 201;

// n (1..32) bits of the data field from bit start (1-based), most
// significant first; 0 when the field leaves bits 1..212.
uint32_t sbas_get_bits(int start, int n, const uint8_t* data);
int32_t sbas_sign_extend(uint32_t value, int n);
// The nearer of floor(x) and ceil(x); exactly half goes up.
double math_round_half_up(double x);

// Tables by indicator 0..15; an index of 16 or more gives the last value.
double sbas_udre_sigma(unsigned udrei);       // m
double sbas_give_sigma(unsigned givei);       // m
double sbas_fc_degradation(unsigned ai);      // mm/s^2
double sbas_fc_timeout(unsigned ai);          // s

struct sbas_prn_mask_msg {
  uint8_t iodp;
  uint8_t count;                   // set bits, at most SBAS_MASK_MAX counted
  uint8_t prn[SBAS_MASK_MAX];      // PRN of each mask position; 255 none
};

struct sbas_fast_msg {
  uint8_t first;                   // first mask position the message covers
  uint8_t count;                   // 13, or 6 for type 24
  uint8_t iodf, iodp;
  float fc[13];                    // m
  uint8_t udrei[13];
};

struct sbas_integrity_msg {
  uint8_t iodf[4];                 // IODF of fast-correction types 2..5
  uint8_t udrei[SBAS_MASK_MAX];
};

struct sbas_degradation_msg {
  uint8_t latency;                 // s
  uint8_t iodp;
  uint8_t ai[SBAS_MASK_MAX];
};

struct sbas_lt_sv {
  uint8_t mask_no;                 // 1..51; 0 none
  uint8_t iode;
  uint8_t vel_code;
  double d[3];                     // m
  double v[3];                     // m/s
  double daf0;                     // m
  double daf1;                     // m/s
  uint32_t t0;                     // s of day
};

struct sbas_lt_half {
  uint8_t count;                   // SVs: 2 with velocity code 0, 1 with code 1
  uint8_t iodp;
  sbas_lt_sv sv[2];
};

struct sbas_geo_nav_msg {
  uint8_t iodn, ura;
  uint32_t t0;                     // s of day
  double pos[3], vel[3], acc[3];   // m, m/s, m/s^2
  double af0, af1;                 // s, s/s
};

// Type 10 values, scaled.
struct sbas_deg_params {
  double brrc, cltc_lsb, cltc_v1, iltc_v1, cltc_v0, iltc_v0, cgeo_lsb, cgeo_v, igeo, cer,
      ciono_step, iiono, ciono_ramp;
  uint8_t rss_udre, rss_iono;
};

struct sbas_igp_mask_msg {
  uint8_t bands;                   // number of bands broadcast (1..9)
  uint8_t band;                    // 0..8
  uint8_t iodi;
  uint8_t mask[26];                // 201 bits, bit k-1 of the band's IGP k (MSB first)
};

struct sbas_iono_msg {
  uint8_t band, block, iodi;
  float delay[15];                 // m; "do not use" is 0
  uint8_t givei[15];
};

struct sbas_decoded {
  uint8_t type;
  sbas_prn_mask_msg mask;
  sbas_fast_msg fast;
  sbas_integrity_msg integrity;
  sbas_degradation_msg degradation;
  sbas_geo_nav_msg geo;
  sbas_deg_params params;
  sbas_igp_mask_msg igp_mask;
  sbas_iono_msg iono;
  sbas_lt_half lt[2];
  uint8_t lt_count;
};

// Decodes the data field of a message of the given type. 1 when decoded, 0
// for a type without a decoder or contents that are out of range or overrun
// the data field (types 24 and 25 must end exactly at bit 213).
int sbas_decode(uint8_t type, const uint8_t data[SBAS_DATA_BYTES], sbas_decoded* out);
