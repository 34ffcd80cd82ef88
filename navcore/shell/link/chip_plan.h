// The chip's acquisition plan, sent every epoch from the acquisition-
// assistance table: the plan header (record 1), one search entry per valid
// table entry (record 2) and the assisted and blind SV lists (record 3),
// with the windows narrowed from the engine's state. Engine thread only.
#pragma once

#include <cstddef>
#include <cstdint>

struct ruk_engine_ctx;
struct aa_entry;
struct aa_table;

constexpr size_t PLAN_HEADER_LEN = 15;
constexpr size_t PLAN_ENTRY_LEN = 20;
enum : uint8_t { PLAN_REC_HEADER = 1, PLAN_REC_ENTRY = 2, PLAN_REC_LIST = 3 };

// The plan control record: search mode, elapsed search time, stage and
// retry count of the search.
struct plan_control {
  uint8_t search_mode;
  uint32_t search_ms;
  uint8_t stage;
  uint8_t retries;
  uint8_t restart_condition;
};
plan_control* chip_plan_control();

// What the speed window rule reads of the channels.
struct plan_channels {
  int strong;    // SV 1..32, lock grade 64 or more, both lock counters above 149 ms
  int max_cn0;   // dB-Hz
};

// The narrowed speed Doppler window W of the table.
uint16_t aa_speed_window(uint16_t w, const plan_channels* ch, const plan_control* pc);
// Code window of an entry: `continuous` the SV state continues the
// previous one, `elev` its elevation in degrees.
uint16_t aa_sv_window(const aa_entry* e, bool continuous, int elev, const plan_control* pc);
// Builds record 2 for an entry (flags from its elevation).
void plan_entry_bytes(const aa_entry* e, uint16_t doppler_window, uint16_t code_window, int elev,
                      uint8_t out[PLAN_ENTRY_LEN]);
// Sends the epoch's plan; the number of search entries sent.
int chip_send_plan(ruk_engine_ctx* ctx);
