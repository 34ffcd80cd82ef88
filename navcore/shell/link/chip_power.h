// The chip's power switch: standby, sleep and wake through the chip link,
// with the link state, the forced NV save and the wake notice. Engine thread.
// Standby and sleep save the NV image and then pause the engine 100 ms, a
// pause its next wait on the engine queue takes (ruk_queue_pause).
#pragma once

// Power-switch types.
enum { PWR_STANDBY = 1, PWR_SLEEP = 2, PWR_WAKE = 3 };

// 0 done; 2 for an unknown type below 7 ("PoSwFal"); 1 for 7 or above. An
// unknown type leaves the chip alone.
int ruk_power_switch(int type);
// "COMD" with 0 (standby), 1 (sleep) or 2 (wake) for types 1..3; other types
// send nothing.
void chip_power_command(int type);
// 100 zero bytes ahead of the wake, so that the chip's receiver settles.
void chip_wake_preamble();
// Engine data reset, then session reset.
void chip_session_restart();
