// The broadcast ionosphere coefficients of page 18 as received: a leading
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
