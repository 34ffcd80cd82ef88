// Per-channel tracking checks of the measurement side: the tracking-quality
// class of a channel, and the carrier-phase consistency accumulator that
// compares each channel's carrier phase change with the receiver clock's
// elapsed time. Engine thread only.
#pragma once

#include <cstdint>

// What the checks read of one tracking channel.
struct track_channel {
  uint8_t valid;
  uint8_t sv;             // 1..32
  uint8_t track_count;    // tracking counter
  uint16_t status;        // status mask (0x300: carrier and bit lock)
  uint16_t flags;         // bit 0: carrier phase not to be used this epoch
  uint32_t block;         // 1.5 s blocks of the week
  double chip;            // chips within the block, with fraction
  int32_t cycles;         // carrier phase, whole cycles
  uint16_t cycles_frac;   // carrier phase, cycles x 2^-16
  int16_t rate;           // carrier rate word
  uint16_t lock_count;
  uint8_t signal;         // dB-Hz
};

// Consistency state of the 32 channels.
struct carrier_consistency {
  uint16_t summary[2];
  uint8_t mode;            // below 5: the test runs
  double time[32];         // s of week at the stored phase
  double phase[32];        // m
  float accumulator[32];   // m
  uint32_t samples[32];
  uint8_t flag_a[32], flag_b[32];
  uint8_t state[32];       // 0 idle, 1 accumulating, 2 held by the caller
};

// 0..17 from the channel's status mask and tracking counter.
int channel_track_class(const track_channel* ch);
// Time of week (s) of a code phase: blocks of 1.5 s and chips at 1.023 MHz.
double chip_time_to_tow(uint32_t block, double chip);
void carrier_consistency_reset(int k, carrier_consistency* cc);
// One epoch over the 32 channels. assist_age_ms[k] < 0: no assistance time
// tag; has_eph[sv - 1]: the SV holds an ephemeris; counts: per-channel
// measurement counts.
void carrier_consistency_update(uint32_t now_tick, uint32_t prev_tick, const track_channel ch[32],
                                const uint32_t counts[32], const int32_t assist_age_ms[32],
                                const uint8_t has_eph[32], carrier_consistency* cc, uint32_t limit);
