// The host's own assistance items of the configuration block (engine message
// 1016): an almanac or ephemeris typed in by the host, a position and the
// deletions. Each returns 0, or 255 when refused. Engine thread only.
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
