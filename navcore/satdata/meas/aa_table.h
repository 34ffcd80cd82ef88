// The acquisition-assistance table in the form measurement processing reads
// it: per SV an entry predicting the SV's code count, Doppler and travel
// time at a tick, with its uncertainties. Nothing fills it while no outside
// assistance is taken; the entries then stay invalid.
#pragma once

#include <cstdint>

struct aa_entry {
  uint8_t valid;
  uint8_t code_known;     // the code phase is known
  uint8_t quality;
  uint8_t eph_based;      // computed from an ephemeris
  uint8_t sv;
  uint8_t index;
  uint16_t travel;        // signal travel time, units of 0.5 ms
  int32_t blocks;         // predicted code count: 1.5 s blocks
  int32_t chips;          // and chips within the block
  int32_t code_unc;       // chips
  uint32_t tick;          // ms the prediction holds for
  int32_t doppler;        // Hz
  int32_t doppler_unc;    // Hz
};

struct aa_table {
  aa_entry entry[32];
  uint8_t sv_entry[32];   // per SV: entry number + 1, 0 none
  uint8_t sv_list[32];
  uint8_t sv_count;
};

// The SV's entry (1..32), or null.
const aa_entry* aa_entry_of(const aa_table* t, int sv);
void aa_table_reset(aa_table* t);
// Moves an entry's prediction to a tick along its Doppler.
void aa_entry_propagate(aa_entry* e, uint32_t tick);
