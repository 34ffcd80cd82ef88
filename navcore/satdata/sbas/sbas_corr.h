// The SBAS epoch: takes the GEO's messages of the epoch into the store,
// keeps the pierce points and their IGP cells, and turns the store into
// per-SV fast, long-term and ionospheric corrections with their variances.
// Engine thread.
#pragma once

#include <cstdint>

#include "satdata/sbas/sbas_store.h"

constexpr int SBAS_SLOT_BYTES = 36;

// Pierce point of each SV (by SV - 1) with its cell's IGP slots; an
// all-zero record holds nothing.
struct sbas_ipp {
  uint8_t valid;        // the SV is above the horizon with a pierce point
  uint8_t has_cell;     // within -75..75 degrees of latitude
  double lat, lon;      // degrees
  int16_t slot[4];      // IGP slot + 1 of each corner of the cell, 0 none
};
struct sbas_ipp_record {
  sbas_ipp sv[SBAS_SVS];
};

// Per-SV corrections of the epoch.
struct sbas_sv_out {
  uint8_t fast_valid, lt_valid, corr_valid, iono_valid;
  double fc;            // fast correction at the epoch, m
  double rrc;           // its range-rate, m/s
  double dpos[3];       // long-term orbit correction, m
  double dclk;          // long-term clock correction, m
  double range_corr;    // m, added to the measured pseudorange
  double var;           // m^2, of range_corr
  uint8_t kind;         // kind of the SV state used
  double iono;          // m, added to the measured pseudorange
  double iono_var;      // m^2
};

struct sbas_epoch_sv {
  uint32_t kind;        // SV state kind; 1 is a broadcast-ephemeris state
  uint8_t iode;
  uint8_t eph_state;    // 1 with a usable ephemeris
  double pos[3];        // m, ECEF
  double el, az;        // rad; el <= 0 below the horizon or unknown
};

struct sbas_epoch_in {
  int64_t t;            // GPS time of the epoch, ms
  uint8_t rx_valid;     // a receiver position is known
  double rx[3];         // m, ECEF
  double rx_lat, rx_lon;  // rad
  uint32_t timeout_s;   // navigation setting 1: 0 means the broadcast time-outs
  uint8_t test_mode;    // 1: type 0 messages are read as type 2
  sbas_epoch_sv sv[SBAS_SVS];
  uint8_t msg_count;    // 0..2
  const uint8_t* msg[2];  // SBAS slots of the epoch (SBAS_SLOT_BYTES each)
  // Called for every type 9 message with a usable t0 (may be null).
  void (*geo_nav)(uint8_t prn, const sbas_geo_nav_msg& g, int64_t t, void* arg);
  void* geo_nav_arg;
};

// Reads one SBAS slot (byte 0 present, 2 GEO PRN, 3 bad flag, 8 type, the
// data field from byte 9): 1 when decoded and applied.
int sbas_take_slot(const uint8_t slot[SBAS_SLOT_BYTES], int64_t t, uint8_t test_mode,
                   sbas_store* s, sbas_decoded* m);
// Fast and long-term correction of SV sv (1..32) at time t.
void sbas_fast_longterm(const sbas_store* s, int sv, const sbas_epoch_in& in, sbas_sv_out* out);
// Pierce points and their IGP slots for this epoch.
void sbas_update_ipp(const sbas_epoch_in& in, sbas_store* s, sbas_ipp_record* ipp);
// Ionospheric correction of SV sv from its pierce point.
void sbas_iono(const sbas_store* s, const sbas_ipp_record* ipp, int sv, const sbas_epoch_in& in,
               sbas_sv_out* out);
// One epoch. Returns the number of messages applied.
int sbas_epoch(const sbas_epoch_in& in, sbas_store* s, sbas_ipp_record* ipp,
               sbas_sv_out out[SBAS_SVS]);
