// Session control: the session start on the engine context, the engine data
// reset of every initialisation and kernel reset, the session reset, the
// stored navigation settings and fix-control record, and the chip timing
// state that the per-epoch control sends. Engine thread only.
#pragma once

#include <cstdint>

#include "shell/os/engine_cfg.h"
#include "solution/solution_hooks.h"

struct ruk_engine_ctx;
struct ruk_nav_config;

// The session start Core_Session_Init is declared in solution/solution_hooks.h.
// Engine data reset: loads the NV image and applies its restart marks, binds
// the engine context, loads the fix control and the stored settings, sets up
// the engine ports and empties the frame queue and the record store.
void ruk_data_reset(const ruk_init_cfg* cfg);
// The data reset of a chip wake: the same, with the wake's load of the NV
// image (nvrec_reload_image: the image the sleep's save has just written is
// not read back).
void ruk_data_reset_on_wake(const ruk_init_cfg* cfg);
// Session reset (after every data reset): clears the session's words and
// flags (the chip option word keeps its option bits), resets the aiding
// store and the assistance manager, restarts the session and sets the
// data-transfer session mode.
void ruk_session_reset();

// Chip timing state kept across epochs of a session.
struct ruk_chip_timing {
  uint32_t next_tick;     // last "NEXT" value sent (ms of the engine tick)
  uint16_t param_value;   // chip parameter value (1000 at session start)
  uint16_t params[2];     // two chip parameters (0xFFFF at session start)
};
ruk_chip_timing* ruk_chip_timing_state();
// Bit 4 of the chip option word (chip_option_word) marks that it was sent.
constexpr uint16_t CHIP_OPTION_SENT = 1u << 4;

// Stored navigation settings (64 bytes in the NV image), applied at every
// session start.
struct ruk_nav_settings {
  uint32_t dgps_mode;
  uint8_t sbas_active;
  uint8_t session_param;
  uint8_t setting1;
  uint32_t setting4;
  uint32_t setting5;
  uint8_t sbas_prn;
  uint32_t sbas_option;
  uint32_t nmea_rates[3];
  uint32_t datum;
};
ruk_nav_settings* ruk_stored_settings();
void nav_settings_load();
void nav_settings_save();

// Fix-control record: loaded at the data reset (an invalid record becomes
// 1000 ms and zeros, stored again) and saved when a new interval is taken.
void fix_control_load(ruk_nav_config* n);
void fix_control_save(const ruk_nav_config* n);
