// Per-epoch control step and session control, the run-state steps of the
// power cycle and pipeline start, and the chip command senders they use.
// Engine thread only.
#pragma once

#include <cstdint>

#include "shell/engine_cfg.h"

struct ruk_engine_ctx;

// Per-epoch control step; returns early unless the tick record's
// epoch-ready flag is set (it clears it).
void ruk_epoch_control(ruk_engine_ctx* ctx);
// Chip commands for the next epoch ("NEXT" with the next measurement tick,
// the per-epoch chip parameters, the time transfer when the fix time is known).
void ruk_chip_epoch(ruk_engine_ctx* ctx);
// Starts a navigation session: run state 2 and the stored settings applied.
void Core_Session_Init(ruk_engine_ctx* ctx);
// Engine data reset of every initialisation and kernel reset.
void ruk_data_reset(const ruk_init_cfg* cfg);

// Run-state setters on the current context and the power-cycle step.
void Core_Request_Reinit();
void Core_Set_State_Halt();
void Core_Clear_Cycle_Flag();
void pwr_cycle_step(ruk_engine_ctx* ctx);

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
void fix_control_load(struct ruk_nav_config* n);
void fix_control_save(const struct ruk_nav_config* n);

// Writes the NV image to the NV file; unless forced, at most once per
// 1800 s of GPS time.
void ruk_nv_save(int forced);
