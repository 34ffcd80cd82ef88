// Run-state steps: the setters that force a run state on the current context,
// the pipeline start (run state 3) and re-initialisation (run state 8), and
// the power cycle that lets the chip sleep between fixes when the fix control
// asks for a duty cycle. Engine thread only.
//
// Time base of the power cycle: every step takes the tick of the chip epoch
// just decoded as its current tick; the elapsed time is the difference to the
// previous step's tick (0 on the first step and when the tick went back).
// On states add it to the on-time, off states (1 and 6) to the off-time. The
// chip keeps sending end-of-epoch records while it sleeps, so the off-time
// grows with the chip's own clock.
#pragma once

#include <cstdint>

struct ruk_engine_ctx;

// Power-cycle states besides 2, 3, 5, 8 and 9.
enum { RUN_LONG_OFF = 1, RUN_WAIT_WAKE = 4, RUN_SHORT_OFF = 6, RUN_WAKE_REINIT = 7 };

struct pwr_cycle_record {
  uint32_t current_tick;   // ms
  uint32_t previous_tick;  // ms
  uint32_t elapsed;        // ms
  uint32_t on_time;        // ms accumulated while on
  uint32_t off_time;       // ms accumulated while off (starts from the on-time)
};
pwr_cycle_record* pwr_cycle_rec();
// Zeroes the record (session start).
void pwr_cycle_reset();

// Run state of the current context = 3 (pipeline started again at the next
// epoch) or 9 (halted during a restart). Nothing without a current context.
void Core_Request_Reinit();
void Core_Set_State_Halt();
// Cycle flag (set by every decoded chip epoch) = 0.
void Core_Clear_Cycle_Flag();

// One power-cycle step when the cycle flag is 1 (it clears the flag).
void pwr_cycle_step(ruk_engine_ctx* ctx);
// Run state 3 and 8 work: resets and the epoch's processing steps.
void ruk_pipeline_start(ruk_engine_ctx* ctx);
void ruk_pipeline_reinit(ruk_engine_ctx* ctx);

// Sets the run state, with the debug line "RunStat" "from>to" on a change.
void ruk_set_run_state(ruk_engine_ctx* ctx, uint32_t state);
