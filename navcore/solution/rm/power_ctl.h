// Power-mode controller: normal (always on), periodic (host-given on and off
// durations) and automatic (durations from the detected motion class) modes,
// the duty cycle that stops and wakes the chip through the power switch,
// driven by the virtual timer, the short/long cycle decision, and RTA, which
// extends an on-phase until enough satellites have their ephemerides.
// Engine thread only, except the two payload checks (any thread).
#pragma once

#include <cstdint>

#include "solution/rm/env_detect.h"
#include "solution/rm/power_settings.h"
#include "solution/rm/pvt_ring.h"

struct ruk_engine_ctx;

// Power-mode types of the host's command.
enum { ALC_TYPE_NORMAL = 0, ALC_TYPE_PERIODIC = 1, ALC_TYPE_AUTO = 9 };
// Duty-cycle phases.
enum { PMC_ON = 0, PMC_OFF = 1 };

struct pmc_record {
  uint32_t cycles;
  uint32_t remaining_ms;
  uint8_t phase;              // PMC_ON / PMC_OFF
  uint8_t solution_changed;
  uint32_t rta_substate;
  int32_t rta_remaining_ms;   // > 0 extends, < 0 shortens the on-phase
  uint8_t sv_counter[32];
  uint32_t rta_mask;          // bit n: SV n + 1
  uint32_t last_solution_word;
  uint8_t rta_active;
  uint8_t nav_seen;
  uint8_t smallest_counter;
  uint32_t since_last_rta_ms;
};

struct rta_info {
  uint8_t stored_position;    // 1 when a stored position loaded
  uint8_t sv[32];             // SV numbers of the first 11 channels' usable SVs
  uint32_t solution_channels;
  uint32_t uptime_ms;
  uint32_t usable, strong, very_strong;
  uint32_t fix_time;          // GPS seconds
  int32_t stored_age_s;       // -100 when unavailable
};

struct alc_record {
  alc_settings settings;
  alc_settings pending;
  uint8_t pending_flag;
  pmc_record pmc;
  rta_info rta;
  ed_record ed;
  uint32_t enabled;
};

// Power-mode command payload: five little-endian words (type, on, off, long
// on, long off). 1 when acceptable.
int alc_config_valid(const uint8_t payload[20]);
// RTA parameter payload: {minimum SVs, signal threshold, 2 unused bytes,
// maximum RTA time, minimum interval}. 1 when acceptable ("DeeCfgX").
int alc_rta_params_valid(const uint8_t payload[12]);

// 1 applied, 0 refused (the current mode stays).
int alc_config(uint32_t type, uint32_t on_ms, uint32_t off_ms, uint32_t long_on_ms, uint32_t long_off_ms);
int alc_set_rta_params(uint8_t min_svs, uint8_t signal, uint32_t max_ms, uint32_t interval_ms);
// Clears the controller; disabled.
void alc_init();
// One controller step per power-mode message.
void alc_step(ruk_engine_ctx* ctx);
int alc_is_enabled();
// Nonzero while the power mode runs a duty cycle (on durations set): a
// jumping position may then be replaced by the extrapolated one.
int alc_power_flag();
int alc_is_sleeping();
// Milliseconds from the last step to the next one that changes the duty
// cycle by time alone: the end of the phase, or in an on-phase the point
// where RTA becomes active before that end. Everything else a step reacts
// to (a new solution, a command) arrives as an engine message. 0 while no
// duty cycle runs.
uint32_t alc_next_due_ms();
// The step at RTA's margin before the end of an on-phase, when that is the
// next step by time (ms from the last step), else 0. Without a new solution
// since the step before (every one arrives as a message, and a step follows
// it) it only marks RTA active, which nothing reads before the next step;
// so it may run late, with the tick it was due at, as long as it runs
// before the engine handles anything else.
uint32_t alc_margin_due_ms();
// Milliseconds from the last step to the end of the phase; 0 while no duty
// cycle runs.
uint32_t alc_phase_due_ms();
alc_record* alc_get_record();
// 13 words for the status sentence; 0 (nothing written) while disabled or
// sleeping.
int alc_get_status(uint32_t out[13]);

void alc_settings_init();
void pmc_init();
void pmc_uninit();
void pmc_wake();
void pmc_stop();
void pmc_run(ruk_engine_ctx* ctx);
void rta_reset();
void rta_step(ruk_engine_ctx* ctx, uint32_t elapsed_ms, bool new_solution);
void alc_cycle_decide(ruk_engine_ctx* ctx);
// Per-channel counts of the RTA information.
void rta_count_channels(const ruk_engine_ctx* ctx);
// 1 when the SV's held ephemeris is missing or too old to rely on.
int rta_needs_eph(const ruk_engine_ctx* ctx, int sv);
// Sub-states beyond 1 of the RTA run (a later stage of the measurement side);
// here it changes nothing.
void rta_substate_advance(ruk_engine_ctx* ctx, alc_record* r);

// Engine-wide words.
uint32_t pmc_last_change_tick();
