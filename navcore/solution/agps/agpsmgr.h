// The AGPS manager: the engine's side of assisted operation. It keeps the
// AGPS mode and the assistance mask, works out which assistance is missing
// and which request to raise, builds the location and measurement reports,
// runs the AGPS timer each epoch and keeps the location report in the NV
// image. Engine thread only.
#pragma once

#include <cstddef>
#include <cstdint>

struct ruk_engine_ctx;

constexpr uint32_t AGPS_REPORT_TAG = 42432;  // 0xA5C0
constexpr size_t AGPS_LOC_REPORT_LEN = 60;
constexpr size_t AGPS_MEAS_REPORT_LEN = 180;
constexpr int AGPS_MEAS_MAX = 14;             // entries that fit the 180 bytes
constexpr size_t AGPS_MEAS_LIST_LEN = 396;    // the measurement list of kind 5

// Needs bits.
enum {
  AGPS_NEED_ALM = 0x001, AGPS_NEED_IONO = 0x002, AGPS_NEED_UTC = 0x004, AGPS_NEED_EPH = 0x008,
  AGPS_NEED_DGPS = 0x010, AGPS_NEED_POS = 0x020, AGPS_NEED_TIME = 0x040, AGPS_NEED_ACQ = 0x080,
  AGPS_NEED_ANY = 0x100,
};

// What the assistance input records of the assistance it applied.
struct agps_assist_record {
  uint8_t general;               // some assistance is held
  uint8_t data_applied;          // the engine's assistance-data flag
  uint16_t week;                 // assisted time and the tick it arrived at
  double tow;
  uint32_t tick;
  uint8_t time_applied;          // the assisted time was applied, at applied_tick
  uint32_t applied_tick;
  uint8_t pos_valid;             // assisted position (radians, m)
  double lat, lon, height;
  uint8_t eph_flag[32];          // per SV: an assisted ephemeris is held
  uint32_t eph_rx_time[32];      // GPS seconds it was received
  uint32_t ref_time[32][2];      // the SV's two stored reference times (GPS seconds)
  uint32_t pred_eph_word[32];    // predicted ephemeris: 10-bit week << 16 | reference time / 16 s
  uint32_t pred_eph_mask;        // bit SV - 1: the ephemeris is predicted
  uint8_t acq_used;              // acquisition assistance was used
  uint8_t aid_flag;              // aiding values for the filter, with their tick
  uint32_t aid_tick;
  uint32_t aid_pair[2];
  double aid_value;
  uint8_t aid_byte;
  uint32_t time_tag;             // assistance time tag of the filter (ms tick), 0 none
};
agps_assist_record* agps_assist();

// "$PKSN013," + the formatted text with its checksum, through the debug
// gate (AGP, IF1): the assistance side's debug sentences.
void agps_debug_sentence(const char* format, ...) __attribute__((format(printf, 1, 2)));
// The text (cut at 249 characters) + " &" + its character sum, as one line
// through the debug gate (AGP, IF1): the assistance side's debug lines.
void pksn_debug_line(const char* text);

// Engine start: AGPS mode 0, last needs 0, check requests all set,
// assistance mask 0xFFFF, op-mode byte -1, timer 0.
void agpsmgr_init();

uint32_t Core_Get_Agps_Mode();
uint16_t Core_Get_Assist_Mask();
void Core_Set_Assist_Mask(uint16_t mask);

// The op-mode byte: -1 idle, 1 op mode set, 2 assistance applied, 3 timer
// running, 0 leaving. Raised by the assistance steps and the chip commands.
int8_t agpsmgr_op_byte();
void agpsmgr_set_op_byte(int8_t value);
uint32_t agpsmgr_timer();
// Assistance is being applied (acquisition assistance, measurements aligned
// on assistance): the op-mode byte rises from 1 to 2.
void agpsmgr_assist_applied();
// The chip-command step of the epoch: with the byte at 2 it sends chip
// command 2, sets the byte to 3 and the assistance byte to 1, which starts
// the AGPS timer.
void agpsmgr_chip_command_step();
// The receiver record's assistance byte (1 while the AGPS timer runs).
uint8_t agpsmgr_assist_byte();

// Sets the AGPS mode (0, 1 or 2): 1, or 0 for another mode (nothing changes).
// A change into mode 1 or 2 reports the needs (result 730).
int agpsmgr_set_op_mode(uint32_t mode);
// The missing assistance (AGPS_NEED_ bits).
uint16_t agpsmgr_assist_needs();
// The request to raise: 0 none, 2, 5 or 6.
int agpsmgr_request_mode();

// Fill the 60-byte location report / the 180-byte measurement report
// (little-endian fields); 1, or 0 when none can be made (null out, no fix of
// type 4 or better, no measurement list).
int agpsmgr_build_location_report(uint8_t* out);
int agpsmgr_build_meas_report(uint8_t* out);
// The measurement report from a measurement list (AGPS_MEAS_LIST_LEN bytes;
// at most 14 of its entries are taken); 0 for an empty list.
int agpsmgr_meas_report_from(const uint8_t* list, uint8_t* out);
// Loads the stored location report into buf (60 bytes); true when the time
// is known with status 2 or better and the report lies within 3600 s of it.
bool agpsmgr_stored_fix_recent(uint8_t* buf);
// Builds the location report and, when it could be made, stores it in the
// NV image.
void agpsmgr_save_location();

// The one-shot check requests of the assistance checks (set by
// agpsmgr_init): the time and location flags and the per-SV mask (bit 0 SV 1).
uint8_t* agps_check_time_flag();
uint8_t* agps_check_loc_flag();
uint32_t* agps_check_sv_mask();

// Per-epoch steps (agpsmgr_epoch_step, in solution/rm_steps.h, runs them).
void agpsmgr_timer_step(ruk_engine_ctx* ctx);
void agpsmgr_needs_step();

// The filter's aiding values: 1 with them while the assistance record's
// aiding flag is set (cleared when they are more than 60000 ms old), else 0.
int agps_aid_get(uint32_t now_tick, uint32_t* tick, uint32_t pair[2], double* value, uint8_t* byte);

// Restarts the navigation session on the bound context.
void Core_Session_Restart();

// The measurement list (kind 5) that fills the measurement report: count
// byte at 0, time word at 4, 12-byte entries from 12 (AGPS_MEAS_LIST_LEN
// bytes). Non-zero when one was filled.
int Core_Get_Report_Data(int kind, uint8_t* out);
