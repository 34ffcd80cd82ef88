// The chip's data-transfer records: the record store that collects one
// epoch's records as they are decoded, and the epoch buffer built from it
// for the engine. Engine thread only, except dt_arrival_hook (chip input).
#pragma once

#include <cstddef>
#include <cstdint>

#include "satdata/satdata_hooks.h"
#include "solution/solution_hooks.h"

constexpr int DTT_CHANNELS = 32;
constexpr int DTT_NAV_SLOTS = 27;  // navigation-word records kept per epoch

struct dtt_record_store {
  uint8_t time_rx;
  uint8_t ack_rx;
  uint8_t rx_time_rx;
  uint8_t clock_rx;
  uint32_t channel_mask;
  uint32_t nav_mask;
  uint8_t eoe_rx;
  uint8_t sbas_rx;
  uint8_t s14[4];
  uint8_t ack[2];
  uint8_t rx_time[8];
  uint8_t channel[DTT_CHANNELS][57];
  uint8_t clock[11];
  uint8_t nav[DTT_NAV_SLOTS][46];
  uint8_t s37[70];
  uint8_t eoe[42];
  uint8_t sbas[40];
  uint8_t keep[32];  // record 0x30, kept across epochs
};

// Chip information record: counter byte, then the sub-records at fixed places.
constexpr size_t DTT_INFO_SIZE = 487;  // counter byte and the fourteen sub-record places

struct dtt_sbas_slot {
  uint8_t bytes[36];
};

struct dtt_epoch_buffer {
  uint8_t complete;
  uint8_t rx_time_present;
  uint8_t clock_present;
  uint8_t channel_count;
  uint8_t nav_count;
  uint8_t sbas_present;
  uint8_t sbas_count;
  uint8_t spare;
  uint8_t rx_time_mark;
  uint32_t tick;
  uint32_t value_a;
  uint32_t value_b;
  uint32_t prev_tick;
  uint8_t rtc_invalid;
  uint16_t rtc_year;
  uint16_t rtc[6];  // month, day, hour, minute, second, sub-second (1/32768 s)
  uint32_t rtc_tick;
  uint16_t rtc_samples;
  uint32_t rx_time_value;
  uint8_t rx_time_kind;
  uint8_t clock_kind;
  uint32_t clock_value;
  uint32_t rx_time_extra1;
  uint32_t rx_time_extra2;
  uint32_t first_sbas_time;
  dtt_sbas_slot sbas[2];
  uint8_t meas[DTT_CHANNELS][40];    // channel measurement records (little-endian fields)
  uint8_t status[DTT_CHANNELS][36];  // channel status records
  uint8_t nav[32][48];               // navigation-word slots
  uint8_t condition_mark[4];
};

// 1 accepted, 0 refused (with its debug line). Called by the dispatcher.
int dt_decode_record(uint8_t record_type, size_t length, uint8_t flags, const uint8_t* payload);
// Chip input thread: a data transfer of this type is arriving.
void dt_arrival_hook(uint8_t record_type);
// Turns the stored records into the epoch buffer.
void dt_build_epoch();
// Session initialisation: fix-status option byte 36 while the GPS-time tick
// is below 100 ms.
void dt_session_mode();

// The epoch take and clear, the epoch tick, the expected tick and the cycle
// flag that the run states use are declared in satdata/satdata_hooks.h, the
// bind step of a session restart in solution/solution_hooks.h.
void dtt_reset();  // record store, epoch buffer and marks (engine data reset)

dtt_record_store* dtt_store();
dtt_epoch_buffer* dtt_epoch();
const uint8_t* dtt_info_record();
// The stored sub-record of a sub-type (sub-type byte first) and its size;
// null for a sub-type without a place.
const uint8_t* dtt_info_sub(uint8_t sub, size_t* size);
uint32_t dtt_info_mask();
void dtt_set_info_mask(uint32_t mask);
uint16_t dtt_pending_word();
void dtt_set_pending_word(uint16_t w);
uint16_t dtt_ack_value();

uint32_t dtt_expected_tick();
// Wake mark: the first end-of-epoch record after a wake restarts the store.
void dtt_set_wake_mark(bool on);
bool dtt_wake_mark();
uint8_t dtt_chip_data_flowing();
// Position-aiding record (first 61 bytes of record 0x37) and its hold mark.
const uint8_t* dtt_pos_aid(bool* present);
void dtt_clear_pos_aid();
void dtt_set_pos_aid_hold(bool hold);
uint8_t dtt_fix_status_option();

// GPS seconds (week x 604800 + time of week) of the UTC clock, 0 when it
// cannot be read.
int32_t dt_gps_seconds_now();
