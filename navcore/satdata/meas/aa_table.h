// The acquisition-assistance table: per SV an entry telling the chip where
// to expect the signal (the code phase as a time of transmission, the
// Doppler and its rate, with their windows), the SV lists of the search plan
// and the plan's counters. The acquisition-assistance step fills it,
// measurement processing propagates and checks its entries, and the chip's
// acquisition plan takes its lists. Engine thread only.
#pragma once

#include <cstdint>

struct ruk_fix_record;

constexpr int AA_SVS = 32;

struct aa_entry {
  uint32_t tick;         // ms the entry holds for
  uint8_t valid;
  uint8_t sv;
  uint8_t eph_based;     // 0 none; 1 or 2: predicted from an ephemeris of that kind
  uint8_t quality;       // 3 best, 2, 0 poorest
  uint8_t travel;        // signal travel time, units of 0.5 ms
  uint8_t code_known;    // the code phase is known well enough to use
  uint16_t doppler_unc;  // Hz
  int16_t doppler_rate;  // Hz/s x 65.536
  int16_t doppler;       // Hz
  uint16_t code_unc;     // chips
  uint16_t spare;
  int32_t blocks;        // predicted time of transmission: 1.5 s blocks of the week
  int32_t chips;         // and chips within the block
  uint16_t chip_frac;    // 1/65536 chip
  int16_t extra;         // the Doppler without the receiver's motion, Hz
};

struct aa_table {
  uint16_t spare;
  int16_t clock_doppler;    // Hz: the Doppler of the receiver clock's drift
  uint16_t speed_window;    // Hz (65000: no narrower window)
  aa_entry entry[AA_SVS];
  int8_t sv_entry[AA_SVS];  // per SV its entry, -1 none
  int8_t list1[AA_SVS];     // the search list, -1 none
  int8_t list2[AA_SVS];     // the second list, -1 none
  uint8_t candidates[AA_SVS];
  uint8_t candidate_count;
  int32_t search_state[AA_SVS];  // 0 candidate, 2 newly found, 3 not a candidate
  // The plan's counters and flags.
  uint8_t list1_count;
  uint8_t list2_count;
  uint8_t plan_flag[3];
  uint8_t hold;             // the plan keeps the table's lists
  uint8_t excluded_count;   // SVs that are no candidates
  uint8_t entry_count;
  uint8_t priority[AA_SVS];  // per SV 0..10
  uint32_t last_plan_tick;
};

// The SV's entry (1..32), or null.
const aa_entry* aa_entry_of(const aa_table* t, int sv);
// Empties the table: speed window and clock Doppler from the fix record,
// every SV whose healthy flag is 1 a candidate (healthy may be null: all).
void aa_table_reset(const ruk_fix_record* fix, const uint8_t* healthy, aa_table* t);
// Moves src to dst's tick along its Doppler and Doppler rate; dst stays
// invalid when src is, or when src is 30001 ms or more older.
void aa_entry_propagate(const aa_entry* src, aa_entry* dst);
// The same in place.
void aa_entry_move_to(aa_entry* e, uint32_t tick);
// The default SV search order (32 SV numbers).
void acq_default_sv_order(uint8_t out[AA_SVS]);
// The eight constellation neighbours of an SV (null for SVs 15, 32 and
// numbers outside 1..32).
const uint8_t* aa_constellation_neighbours(int sv);
