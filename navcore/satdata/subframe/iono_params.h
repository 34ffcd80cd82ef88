// The broadcast ionosphere coefficients and UTC parameters of page 18 as received: a leading
// word, then alpha0..alpha3 and beta0..beta3 in their signed 8-bit broadcast
// units (scales 2^-30, 2^-27, 2^-24, 2^-24 s/semicircle^n and 2^11, 2^14,
// 2^16, 2^16 s/semicircle^n).
#pragma once

#include <cstdint>

struct iono_params {
  uint32_t valid;
  int8_t alpha[4];
  int8_t beta[4];
};

// Broadcast UTC parameters of page 18, in their raw broadcast units.
struct ruk_utc_params {
  uint8_t valid;
  int32_t a1;      // 2^-50 s/s
  int32_t a0;      // 2^-30 s
  uint8_t tot;     // 4096 s
  uint8_t wnt;     // weeks, low 8 bits
  int8_t dt_ls;
  uint8_t wn_lsf;  // weeks, low 8 bits
  uint8_t dn;      // day 1..7
  int8_t dt_lsf;
};
