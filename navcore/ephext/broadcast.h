// Broadcast ephemerides as the engine hands them over (24 words: the 24-bit
// data fields of words 3..10 of subframes 1, 2 and 3, right-aligned): their
// decoding with the interface scale factors, the Earth-fixed position they
// give, and the checks a hostile word record must pass before it reaches the
// archive. Any thread.
#pragma once

#include <cstdint>

struct hrz_broadcast_eph {
  double M0, sqrtA, omega0, i0, omega, e, omega_dot;  // rad, m^0.5, rad/s
  float af0, af1, af2;                                // s, s/s, s/s^2
  float crs, delta_n, cuc, cus, cic, cis, crc, idot;  // m, rad/s, rad
  int32_t toc, toe;                                   // s of week
  int16_t week;   // 10-bit week as decoded; the full week after ingestion
  uint8_t iodc;   // low 8 bits
  uint8_t health;
};

// Fills eph from the words; only the low 24 bits of each word are read.
void hrz_decode_broadcast_words(const uint32_t words[24], hrz_broadcast_eph* eph);
// True when the decoded ephemeris can describe a GPS orbit: toe and toc
// inside the week, sqrt(A) within 4000..7000 m^0.5 (a finite, positive
// mean motion whatever the words held).
bool hrz_broadcast_plausible(const hrz_broadcast_eph& eph);
// Earth-fixed position (m) at week/sow.
void hrz_broadcast_position(int32_t week, double sow, const hrz_broadcast_eph& eph,
                            double xyz_out[3]);
// The multiple of 7200 nearest to s; a remainder of 3600 or more goes up.
int32_t hrz_round_to_2h(int32_t s);
