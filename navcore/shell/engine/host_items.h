// The host's own items of the configuration block (engine message 1016): an
// almanac or ephemeris typed in by the host, a position, the deletions, the
// chip test functions, the stored counter and the oscillator mode. Each
// returns 0, or 255 when refused. Engine thread only.
#pragma once

#include <cstdint>

// SV 1..32, week 1024..3071, the 24 almanac bytes (three per word, as
// received).
int host_almanac_in(int sv, int week, const uint8_t bytes[24]);
// SV 1..32, the 72 ephemeris bytes (words 3..10 of subframes 1 to 3).
int host_ephemeris_in(int sv, const uint8_t bytes[72]);
// Degrees and metres; stored as the NV position record.
int host_position_in(double lat, double lon, double height);
int host_delete_ephemeris(int sv);
int host_delete_almanac(int sv);

// Chip test functions: A switch 1 starts the channel test on the SV, switch
// 0 ends it; B and C run with switch 1 only (jamming scan, signal
// measurement); D always sends the raw test command.
void host_test_a(uint32_t on, uint8_t sv);
void host_test_b(uint32_t on, uint16_t a, uint16_t b);
void host_test_c(uint32_t on, uint8_t sv, uint32_t value);
void host_test_d(int16_t a, uint16_t b, uint16_t c);
// The stored counter: the seconds added to a loaded counter (nothing without
// one); mode 1 stores 0, any other mode the loaded counter plus the seconds
// (255 without one). A stored value makes the seconds the counter base.
int host_counter_add(uint32_t seconds);
int host_counter_set(uint8_t mode, uint32_t seconds);
int64_t host_counter_base();
// Oscillator mode: stored always; 1 (poor) and 0 also set the filter's clock
// noise pair and send the chip "COMD" 54 with the mode. 255 without an
// engine context.
int host_tcxo_mode_in(uint32_t mode);
