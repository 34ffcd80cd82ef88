// The assistance data store: assistance that reaches the engine from outside
// (host time and position, the host's or the SUPL peer's assistance records,
// orbit-prediction records and extension ephemerides) kept in one
// engine-wide record until the engine's modules take it. The readers apply
// each kind's expiry rule, repair week roll-overs and hand out copies.
// Times are GPS seconds (week x 604800 + seconds of week); 619315200 and
// less mean unset. Engine thread only; nothing here takes a lock.
#pragma once

#include <cstdint>

#include "satdata/orbit/eph_words.h"

constexpr int32_t ASSIST_TIME_UNSET = 619315200;
constexpr int ASSIST_ACQ_SLOTS = 11;

// Ephemeris source flags per SV.
enum {
  ASSIST_EPH_ASSIST = 0x01,  // an assistance ephemeris is stored
  ASSIST_EPH_EXT = 0x02,     // an extension ephemeris is stored
  ASSIST_EPH_PRED = 0x04,    // an orbit prediction may be taken from the slots
  ASSIST_EPH_GIVEN = 0x80,   // the stored ephemeris was handed out
};

struct assist_acq_slot {
  uint8_t sv;  // 0: empty
  int16_t doppler;       // 2.5 Hz units as received
  int8_t doppler_rate;   // 1/64 Hz/s
  int16_t doppler_unc;   // Hz
  int16_t code_phase;    // chips 0..1022
  int8_t int_code_phase; // ms; negative: absent
  int8_t bit_number;     // negative: absent
  int16_t window;        // chips
  uint8_t azimuth, elevation;
};

struct assist_acq_set {
  uint8_t source;
  uint8_t count;
  uint8_t sky_present;
  uint32_t start_seconds;  // GPS seconds when the set was started
  double ref_tow;
  assist_acq_slot slot[ASSIST_ACQ_SLOTS];
};

struct assist_store {
  uint8_t time_mark;        // the assistance time holds a time
  uint8_t time_valid;
  uint8_t time_second_mark;
  uint8_t drift_calibrated;
  uint8_t pos_valid;
  uint8_t pos_second_mark;
  uint8_t location_present;
  uint8_t iono_present, utc_present;
  uint8_t eph_flags[32];
  uint8_t alm_present[32];
  uint8_t drift_known;
  int32_t assist_time;
  // Time aid.
  uint32_t time_tick;
  double time_tow;
  int16_t time_week;
  float time_variance;
  uint8_t time_quality;
  // Calibrated drift terms (per-epoch control) and second drift terms.
  uint32_t drift_tick;
  double drift;
  float drift_var_factor;
  uint8_t drift_status;
  double drift2;
  float drift2_unc;
  // Position aid.
  uint32_t pos_tick;
  double pos[3];  // rad, rad, m
  float pos_hvar, pos_f1, pos_f2, pos_vvar;
  uint8_t pos_kind;
  // Ionosphere: time stamp, alpha0..3 and beta0..3 as broadcast.
  int32_t iono_time;
  uint8_t iono[8];
  // UTC: time stamp, the fields of command 716.
  int32_t utc_time;
  uint8_t utc[16];
  uint8_t eph[32][64];     // packed (eph_pack_words3)
  uint8_t alm[32][30];     // packed (sf_pack_words3)
  int32_t alm_time[32];
  int16_t alm_week[32];
  uint8_t pred[32][2][64]; // orbit-prediction slots
  uint8_t pred_valid[32][2];
  uint8_t pred_issue[32][2];
  uint8_t pred_ref[32][2];
  uint8_t pred_flags[32][2];  // bit 1 primary, bit 2 secondary, bits 5..4 set index
  uint8_t slot_in_use[32];
  assist_acq_set acq;
  // The assistance time's tick, week and time of week.
  uint32_t assist_tick;
  int16_t assist_week;
  double assist_tow;
};

// The acquisition-assistance input record built for the acquisition step.
struct assist_acq_input {
  uint8_t source;
  uint8_t count;
  uint8_t sky_present;
  double ref_tow;  // on the 80 ms grid
  uint8_t sv[ASSIST_ACQ_SLOTS];
  int16_t doppler[ASSIST_ACQ_SLOTS];
  int8_t doppler_rate[ASSIST_ACQ_SLOTS];
  int16_t doppler_unc[ASSIST_ACQ_SLOTS];
  int16_t code_phase[ASSIST_ACQ_SLOTS];
  int8_t int_code_phase[ASSIST_ACQ_SLOTS];
  int8_t bit_number[ASSIST_ACQ_SLOTS];
  int16_t window[ASSIST_ACQ_SLOTS];
  uint8_t azimuth[ASSIST_ACQ_SLOTS];
  uint8_t elevation[ASSIST_ACQ_SLOTS];
};

// The extension-ephemeris fields as the prediction-record parser hands them
// (record order, as doubles): broadcast-scaled integers; issue is the
// record's zero byte, last its orbit class (low byte) and clock class (high
// byte), time the newest broadcast time behind the prediction.
struct assist_ext_record {
  double sv, week, issue, toe16, af1, af0, m0, ecc, sqrt_a, omega0, i0, omega;
  double age_index, time, last;
};

// The one store (zeroed at process start and by assist_store_clear).
assist_store* assist_store_get();
void assist_store_clear();

// Time aid moved to tick (ms); 1, or 0 when none is held. The scaled form
// multiplies the variance by 1.44.
int assist_get_time(uint32_t tick, int16_t* week, double* tow, float* variance, uint8_t* quality);
int assist_get_time_scaled(uint32_t tick, int16_t* week, double* tow, float* variance, uint8_t* quality);
// 1 when the position aid's valid byte is set (outputs also filled while only
// the second mark is set).
int assist_get_position(uint32_t tick, uint32_t* aid_tick, double pos[3], float var[3], float* vvar,
                        uint8_t* second_mark, uint8_t* kind);
// The calibrated clock drift (fractional) with its tick, variance factor
// (plus a small floor) and status byte; 1 while the drift-calibrated flag is
// set. More than 60000 ms after the drift's tick the flag is cleared first.
int stored_clock_drift(uint32_t tick, uint32_t* drift_tick, double* drift, float* var_factor,
                       uint8_t* status);
// now: GPS seconds, 0 without time. 1 with a copy of the record.
int assist_get_iono(int32_t now, int32_t* stamp, uint8_t out[8]);
int assist_get_utc(int32_t now, int32_t* stamp, uint8_t out[16]);
// 0 nothing usable; 1 assistance, 2 extension, 4 orbit-prediction ephemeris.
int assist_get_ephemeris(int sv, int32_t now, eph_raw* out);
int assist_get_almanac(int sv, int32_t now, alm_raw* out);
int assist_get_acq_input(assist_acq_input* out);
// 1 when stored, 0 for an SV outside 1..32.
int assist_put_extension_eph(const assist_ext_record* r);
