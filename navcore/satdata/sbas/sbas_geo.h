// SBAS GEO selection and tracking: the choice of a GEO satellite (PRN 120 to
// 138) from a ranked candidate list, the chip's acquisition and tracking of
// it, the drop when it is lost or falls silent, and the prediction of its
// direction, Doppler and code phase. Engine thread.
#pragma once

#include <cstdint>

struct ruk_fix_record;
struct ruk_nav_config;
struct ruk_meas_block;
struct aa_table;
struct ruk_sbas_status;
struct ruk_correction_record;

constexpr int SBAS_GEO_COUNT = 19;  // PRNs 120..138

struct sbas_geo_entry {
  uint8_t prn;
  uint8_t rank;   // 1 best .. 5
  uint8_t cls;    // 0..4
};

struct sbas_geo_state {
  uint8_t level;                      // worst rank the picker admits; 0 rebuild
  sbas_geo_entry list[SBAS_GEO_COUNT];
  uint8_t cursor;
  uint8_t list_pos[SBAS_GEO_COUNT];   // per PRN 120..138 its entry index
  uint8_t prn;                        // GEO being acquired or tracked, 0 none
  uint8_t failed_prn;
  uint16_t failed_count;
  uint8_t cn0;
  uint8_t pred_valid;
  int16_t pred_doppler;               // Hz
  uint16_t extra_window;              // Hz
  uint16_t code_window;               // chips
  float elevation;                    // degrees, -99 unknown
  float azimuth;                      // degrees
  double geo_pos[3];
  uint32_t fix_tick;
  int32_t code_blocks, code_chips;
  uint8_t own_msg;
  int16_t attempts;
  uint32_t last_block_tick;
  uint32_t attempt_start_tick;
  uint32_t last_tick;
  uint8_t give_up;
  uint8_t msg_streak;
  uint8_t cn0_hist[8];
  uint8_t cn0_count;
  uint32_t silence_start, silence_end;
  uint32_t last_msg_tick;
  uint8_t msg_hist[2][10];
  uint8_t msg_count;
};

// The records one selection epoch reads.
struct sbas_geo_io {
  const ruk_fix_record* fix;
  const ruk_nav_config* cfg;
  const ruk_meas_block* blk;
  const aa_table* aa;
  const ruk_sbas_status* sbas;
  const ruk_correction_record* corr;
  uint32_t* state_word;               // 0 search, 1 acquire, 2 track
};

// Chip sub-commands: 0 stop, 1 start, 2 search again, 3 swap with a GPS SV.
typedef int (*sbas_geo_command_sink)(uint8_t sub, uint8_t prn, uint8_t sv);
// Replaces where the sub-commands go (null: the chip link).
void sbas_geo_set_command_sink(sbas_geo_command_sink sink);

void sbas_geo_select_epoch(sbas_geo_state* s, const sbas_geo_io& io);
void sbas_geo_search_step(sbas_geo_state* s, const sbas_geo_io& io);
void sbas_geo_acquire_step(sbas_geo_state* s, const sbas_geo_io& io);
void sbas_geo_track_step(sbas_geo_state* s, const sbas_geo_io& io);
void sbas_geo_predict(sbas_geo_state* s, const ruk_fix_record* fix);
void sbas_geo_candidates(sbas_geo_state* s, const ruk_fix_record* fix);
uint8_t sbas_geo_next_prn(sbas_geo_state* s);
// Position source of a GEO: 4 own navigation message, 3 stored record under
// 1800 s old, 2 older stored record, 1 built-in nominal position, 0 none.
int sbas_geo_position(uint8_t prn, int* kind, double pos[3], double vel[3], double* clk,
                      double* rate);
void sbas_geo_new_attempt(sbas_geo_state* s);
void sbas_geo_track_reset(sbas_geo_state* s);

struct sbas_geo_aa_out {
  int16_t doppler;
  uint32_t doppler_window;
  int32_t code_blocks, code_chips;
  uint32_t code_window;
};
// Acquisition prediction of a GEO seen from the receiver; elev_deg whole
// degrees. Returns 1.
int sbas_geo_aa_predict(const double geo_pos[3], const double geo_vel[3], double geo_clk,
                        double geo_rate, double geo_var, int elev_deg, const double rx_pos[3],
                        const double rx_vel[3], double clk_bias, double clk_drift, double tow,
                        float h_acc, float v_acc, float vel_unc1, float vel_unc2, float bias_unc,
                        float drift_unc, sbas_geo_aa_out* out);
// ENU of an ECEF difference at (lat, lon), single precision; elevation and
// azimuth (rad) of an ENU vector.
void ecef_delta_to_enu(const double d[3], double lat, double lon, float enu[3]);
void enu_elev_azim(const float enu[3], float* el, float* az);
