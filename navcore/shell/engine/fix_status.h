// The fix-status gate: decides which fix type of the current position may be
// reported (5 three-dimensional, 4 two-dimensional, 0 none). Engine thread.
#pragma once

#include <cstdint>

// Everything the gate looks at in one epoch.
struct fix_status_in {
  uint32_t tick = 0;           // T, epoch tick (ms)
  uint32_t ttff_tick = 0;      // F, tick of the first fix (0 none yet)
  float h_acc = 0, v_acc = 0;  // H, V (m)
  float pos_acc = 0;           // position accuracy of the first-fix check (m)
  double height = 0;           // m
  uint8_t status_a = 0, status_b = 0;
  uint32_t meas_count = 0;     // measurements in the epoch
  uint32_t meas_used = 0;
  uint8_t filter_status0 = 0, filter_status1 = 0, filter_status2 = 0, filter_status5 = 0;
  uint8_t reimposing = 0;      // a position is being re-imposed
  uint8_t apriori_pos = 0;     // filter's a-priori-position byte
  uint8_t coarse_start = 0;
  uint8_t option_byte = 0;     // fix-status option byte (bit 2)
  uint8_t aux_flag = 0;
  uint8_t snapshot_inhibit = 0;
  uint8_t withhold = 0;
  float speed_h = 0;           // S (m/s)
  float pos_change = 0;        // D
  float vel_acc = 0;           // Va
  float range_acc = 0;
  uint8_t filter_stage = 0;
  uint8_t reset_pending = 0;
  uint8_t time_changed = 0;
  int8_t bias_counter = 0;
  uint8_t forced_3d = 0;
  uint32_t fault_result = 0;
  int8_t stored_height_valid = 0;
  uint32_t pos_ref_countdown = 0;
  uint8_t dgps_consistency = 0;
  uint8_t bad_geometry = 0;
};

// Kept across epochs.
struct fix_status_state {
  uint8_t low_acc_mark = 0;
  uint8_t geometry_off = 0;
};

// What the gate changes besides the type.
struct fix_status_effects {
  bool diag12 = false;       // speed-consistency withhold
  bool diag28 = false;       // bad geometry on a fix not lowered before
  bool ack_time_change = false;
};

// Applies the gate to *type; 1 when it was lowered, else 0 (a forced
// three-dimensional fix does not count as lowered).
int fix_status_decide(const fix_status_in& in, fix_status_state* state, uint32_t* type,
                      fix_status_effects* effects);

// On the engine context: the gate over the current fix record, from its fix
// type to the gated type in *type, with its effects applied (diagnostic bits
// 12 and 28, the time change acknowledged).
int Core_Get_Fix_Status(uint32_t* type);
// Reported mode from the gated type t: 3 when t >= 5, 2 when t = 4, -1 when
// t = 1, else 1; sets diagnostic bit 27 to the gate's result and returns it.
int Core_Get_Fix_Mode(int* mode);
void fix_status_reset();
