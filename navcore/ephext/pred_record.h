// The 48-byte predicted-ephemeris record the generator serves and the
// assistance side takes in: 42 packed bytes sent in a fixed permuted order,
// five zero bytes and an XOR check byte. One constant for both ends.
#pragma once

#include <cstdint>

// Output byte i carries packed byte kHrzPredRecordOrder[i] (a permutation of
// 0..41: 11 i + 5 modulo 42).
constexpr uint8_t kHrzPredRecordOrder[42] = {
    5,  16, 27, 38, 7,  18, 29, 40, 9,  20, 31, 0,  11, 22, 33, 2,  13, 24, 35, 4,  15,
    26, 37, 6,  17, 28, 39, 8,  19, 30, 41, 10, 21, 32, 1,  12, 23, 34, 3,  14, 25, 36};

// Packed bytes into the output record (bytes 42..46 zero, 47 the XOR of 0..41).
inline void hrz_pred_record_permute(const uint8_t packed[42], uint8_t out[48]) {
  uint8_t x = 0;
  for (int i = 0; i < 42; ++i) {
    out[i] = packed[kHrzPredRecordOrder[i]];
    x = static_cast<uint8_t>(x ^ out[i]);
  }
  for (int i = 42; i < 47; ++i) out[i] = 0;
  out[47] = x;
}
// The consumer's side: the packed bytes back in record order; false when
// the check byte or a zero byte is wrong.
inline bool hrz_pred_record_unpermute(const uint8_t in[48], uint8_t packed[42]) {
  uint8_t x = 0;
  for (int i = 0; i < 42; ++i) {
    packed[kHrzPredRecordOrder[i]] = in[i];
    x = static_cast<uint8_t>(x ^ in[i]);
  }
  for (int i = 42; i < 47; ++i)
    if (in[i] != 0) return false;
  return x == in[47];
}
