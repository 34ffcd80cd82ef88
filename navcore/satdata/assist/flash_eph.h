// The flash ephemeris store and the prediction consistency checks.
//
// The flash ephemeris image (the flash almanac image's 104224 bytes) holds
// 56 blocks of 1860 bytes (a signed 32-bit block time in GPS seconds, then
// 32 SV records of 58 bytes) and, per SV 1..32, a state entry of 2 bytes
// {state, 0}: 0 none, 1 clock deviation, 2 orbit deviation, 3 both. An SV
// record is fourteen little-endian 32-bit words, the SV number and a valid
// flag (1). Word contents (bit 31 most significant):
//   w0  bits 17..14 URA index, 13..0 IDOT
//   w1  31..16 toc / 16, 15..0 af1
//   w2  31..16 Crs, 15..0 delta-n
//   w3  31..16 Cuc, 15..0 Cus
//   w4  31..16 toe / 16, 15..0 Cic
//   w5  31..16 Cis, 15..0 Crc
//   w6  bit 31 fit-interval flag, bit 30 a health bit, 29..22 TGD, 21..0 af0
//   w7  31..24 IODE, 23..0 Omega-dot
//   w8..w13  M0, eccentricity, square root of A, Omega0, i0, omega
// in the broadcast units. Engine thread only.
#pragma once

#include <cstdint>

#include "satdata/orbit/eph_words.h"

constexpr int FLASH_EPH_BLOCKS = 56;
constexpr int FLASH_EPH_RECORD = 58;

// Block times and SV masks from the image; clears the clock-deviation,
// orbit-deviation and ephemeris-replaced masks.
void flash_block_tables_load();
// Leading blocks whose time lies in weeks 1024..3071 (exclusive ends).
int flash_valid_block_count();
// Block time of block 0..55; 0 above 55 or for a time of -1.
int32_t flash_block_time(int index);
// The block time and the record of SV index 0..31; zeros out of range.
void flash_sv_record_read(int block, int sv_index, int32_t* time, uint8_t record[FLASH_EPH_RECORD]);

// 1 for SV 1..32 with its stored state (1, 2, 3; anything else as 0).
int flash_sv_state_read(int sv, uint8_t* state);
// Stores {state, 0} and updates the masks; 1 when 2 bytes were written.
int flash_sv_state_store(int sv, uint8_t state);
// State 1 or 3 sets the clock-deviation bit, 2 or 3 the orbit-deviation bit;
// 1 for SV 1..32.
int sv_state_masks_set(int sv, uint8_t state);
// 3 both bits, 2 orbit only, 1 clock only, else 0.
int sv_state_masks_get(int sv);
// The masks from every stored non-zero state.
void flash_sv_states_load();

// The ephemeris-replaced mask: SVs whose ephemeris was dropped or replaced.
void eph_replaced_set(int sv);
void eph_replaced_clear(int sv);
int eph_replaced_test(int sv);

// A raw ephemeris from a record (time = the block time).
void flash_rec_to_raw_eph(int32_t block_time, const uint8_t record[FLASH_EPH_RECORD], eph_raw* raw);
// The SV's ephemeris from the newest valid block not later than now (GPS
// seconds) that carries it, at most 21600 s old (900 s without harmonic
// terms) and plausible; 1, or 0.
int flash_get_sv_eph(int sv, int32_t now, eph_raw* raw);
// flash_get_sv_eph unless the SV's state rules it out: state 2 or 3 never,
// state 1 only with a clock correction; 1 when taken.
int ephext_get_sv_eph(int sv, int32_t now, eph_raw* raw);

// Applies the SV's stored clock correction to a held raw ephemeris; 1 when
// written. The NV image keeps no per-SV clock-correction record, so there
// is never one to apply: 0, the ephemeris unchanged.
int eph_apply_clock_correction(int sv, eph_raw* raw);
// 1 when the SV's bad-SV entry exists, its prediction age index (1..7) is
// set and the entry is not older than t - the index's window.
int pred_bad_recent(int sv, int32_t t);

// Compares a broadcast position and clock (m, s) with the image's
// ephemeris at (week, tow) and stores the SV's state: 2 when 1000 m apart
// or more, plus 1 when the clocks differ by more than 3e-7 s. Nothing when
// the image has no usable ephemeris of the SV.
void bcast_check_flash(int sv, int16_t week, double tow, const double pos[3], double clock);
