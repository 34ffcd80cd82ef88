// The SBAS store of the correction record: the PRN mask, per-SV fast,
// integrity, degradation and long-term corrections, the IGP band masks and
// the IGP delays the pierce points need, and the type 10 parameters.
// Per-SV tables are indexed by GPS SV number - 1 (SVs 1..32). Engine thread.
#pragma once

#include <cstdint>

#include "satdata/sbas/sbas_msg.h"

constexpr int SBAS_SVS = 32;
constexpr int SBAS_BAND_SLOTS = 3;
constexpr int SBAS_IGP_SLOTS = 56;
constexpr int SBAS_PENDING = 4;
constexpr int64_t SBAS_MASK_AGE_MS = 900000;
constexpr int64_t SBAS_BAND_AGE_MS = 1200000;

struct sbas_fast_corr {
  uint8_t prn;          // 255 empty
  uint8_t iodf;
  uint8_t iodp;
  uint8_t cls;          // 1 usable, 14 not monitored, 15 do not use; 0 none
  float fc;             // m
  float sigma;          // UDRE sigma, m
  int64_t t;            // ms
};

struct sbas_long_corr {
  uint8_t iodp;         // 255 invalid
  uint8_t iode;
  uint8_t vel_code;
  double d[3], v[3];    // m, m/s
  double daf0, daf1;    // m, m/s
  uint32_t t0;          // s of day
  int64_t t;            // ms
};

struct sbas_band_slot {
  uint8_t band;         // 255 free
  uint8_t iodi;         // 255 invalid
  int64_t t;
  uint8_t mask[26];
};

struct sbas_igp_slot {
  uint8_t band;         // 255 free
  uint8_t igp;          // 1..201
  uint8_t givei;        // 15 not monitored (also before any delay)
  uint8_t use;          // pierce-point cells using it
  float delay;          // m
  float var;            // m^2
};

struct sbas_pending_lt {
  uint8_t used;
  int64_t t;
  sbas_lt_half half;
};

struct sbas_store {
  uint8_t ready;        // 1 once cleared by sbas_store_clear
  // PRN mask.
  uint8_t mask_valid;
  uint8_t mask_iodp;
  uint8_t mask_count;
  uint8_t mask_prn[SBAS_MASK_MAX];
  int64_t mask_t;
  // Fast corrections, current and previous.
  sbas_fast_corr fast[SBAS_SVS], fast_prev[SBAS_SVS];
  uint8_t integrity_udrei[SBAS_SVS];
  int64_t integrity_t[SBAS_SVS];
  // Type 7.
  uint8_t degr_iodp;    // 255 none
  uint8_t latency;
  float degr_factor[SBAS_SVS];   // mm/s^2
  float degr_timeout[SBAS_SVS];  // s
  // Long-term.
  sbas_long_corr lt[SBAS_SVS];
  sbas_pending_lt pending[SBAS_PENDING];
  // Ionosphere.
  sbas_band_slot band[SBAS_BAND_SLOTS];
  sbas_igp_slot igp[SBAS_IGP_SLOTS];
  // Type 10.
  uint8_t params_valid;
  sbas_deg_params params;
  uint8_t five_sv;
  uint8_t test_source_prn;
};

void sbas_store_clear(sbas_store* s);
// Stores one decoded message received at time t (ms). Returns 1 when the
// message changed the store.
int sbas_apply_message(const sbas_decoded& m, int64_t t, sbas_store* s);
// Type 10 input with range tests (also for host input); 1 when stored.
int sbas_set_degradation_params(int64_t t, const sbas_deg_params& p, sbas_store* s);
// The IGP slot of (band, igp), or -1.
int sbas_igp_slot_find(const sbas_store* s, int band, int igp);
// Takes or releases a use of the IGP (band, igp); a new IGP gets a free
// slot (-1 when none is left).
int sbas_igp_slot_use(sbas_store* s, int band, int igp);
void sbas_igp_slot_release(sbas_store* s, int slot);
