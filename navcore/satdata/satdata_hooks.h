// What the run states need of the layers above them: the chip link's epoch
// buffer and the engine's power-cycle commands. Declared here, defined by
// shell/link/dtt_records.cpp and shell/engine/param_services.cpp.
#pragma once

#include <cstdint>

// Moves a complete epoch into the engine's tick record; 1, or 0 when none is
// ready. dtt_buffer_clear empties the epoch buffer.
int dtt_take_epoch();
void dtt_buffer_clear();
// Tick (ms) of the epoch in the epoch buffer.
uint32_t dtt_epoch_tick();
// Expected tick of the next end-of-epoch record (the last "NEXT" value).
void dtt_set_expected_tick(uint32_t tick);
// Set by every complete epoch; cleared by the power-cycle step.
uint8_t dtt_cycle_flag();
void dtt_clear_cycle_flag();

// Power-cycle "COMD" with value 1 (off period of at most 60 s) or 0 (longer):
// sent at once on the engine thread, else posted to it (message 1032); 0 or
// -1.
int pwr_cycle_comd_short();
int pwr_cycle_comd_long();

// SBAS GEO sub-command to the chip (short command, record 7): 0 stop, 1
// start, 2 search again, 3 swap with GPS SV sv. Sub-commands 1 to 3 first
// flush the port that carries them. Defined by shell/link/chip_cmds.cpp.
int sbas_geo_chip_command(uint8_t sub, uint8_t prn, uint8_t sv);

// The chip's clock report for the start-up time: 1 with `out` filled, 0
// without a valid report. Defined by shell/link/startup_rtc.cpp.
struct startup_rtc;
int startup_rtc_read(startup_rtc* out);

// Chip command 26 of the no-fix hold (1 holds the chip's search, 0 releases
// it). Defined by shell/link/chip_modes.cpp.
int chip_send_comd26(uint32_t value);
