// Per-epoch control step: runs the engine's run-state machine on each chip
// epoch (pipeline start, re-initialisation or the epoch's processing steps),
// then drives the chip for the next epoch, saves the NV image when the fix is
// good and sets the export flag. Also the NV save, the test repeat and the
// diagnostic snapshot. Engine thread only.
#pragma once

#include <cstdint>

struct ruk_engine_ctx;

// Returns early unless the tick record's epoch-ready flag is set (it clears
// it); nothing is sent to the chip in run states other than 3, 5 and 8.
void ruk_epoch_control(ruk_engine_ctx* ctx);
// Chip commands for the next epoch: "NEXT" with the next measurement tick
// (the 500 ms rate switch, the alignment to the GPS second), the tracking
// commands, the chip parameter record, the time transfer when the fix time
// is known, the chip option word and chip command 35 once.
void ruk_chip_epoch(ruk_engine_ctx* ctx);
// The context's status record: 32 per-SV bytes, then the rest of its 76.
uint8_t* ruk_track_status();

// Writes the 8336-byte NV image to the NV file; unless forced, not when the
// last save is at most 1800 s of GPS time old. Nothing while the fix
// interval is 0.
void ruk_nv_save(int forced);

// Test repeat (test 2 of message 1005): chip test function B with the
// argument and 3000 once per epoch, count times, each run waiting for the
// previous scan's data to be read.
void ruk_test_repeat_set(uint8_t argument, uint16_t count);
void ruk_test_repeat_step();
struct ruk_test_repeat {
  uint8_t argument;
  uint16_t count;
  uint16_t done;
};
const ruk_test_repeat* ruk_test_repeat_state();

// Copies the epoch's state into the receiver manager's diagnostic status:
// bits 0 week valid, 1 SBAS active, 2 filter started, 3 and 4 the two
// convergence flags, 5 pipeline mark; bytes 0 time status, 1 usable SVs,
// 2 SBAS GEO selection state, 6 fix type, 7 time class; words 0 clock-hold
// word (low 16 bits), 1 run state; 32-bit words, each a float: 0 usable SBAS
// GEOs, 1 clock drift x 1e10, 2 clock bias x 1e10, 3 fixes, 4 epochs since
// the last fix, 5 the epoch tick.
void ruk_diag_snapshot(ruk_engine_ctx* ctx);
