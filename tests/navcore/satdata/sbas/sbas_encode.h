// Test encoder of SBAS messages: the data field written field by field,
// the whole 250-bit message with its preamble, type and CRC-24Q, and the
// engine's SBAS slot form of a message.
#pragma once

#include <cstdint>
#include <cstring>

#include "satdata/sbas/sbas_corr.h"

// Builds SBAS messages bit by bit, most significant bit first, so tests can feed known field
// values to a decoder. A writer starts zeroed and put appends at pos, so the order of calls is the
// order of fields; the half-message helpers append to a writer the caller already holds. The
// finished data goes either through sbas_message_words, which adds preamble, type and parity, or
// through sbas_slot, which adds a header and no parity.
struct sbas_writer {
  uint8_t data[SBAS_DATA_BYTES] = {};
  int pos = 0;  // bits written
  void put(uint32_t v, int n) {
    for (int i = n - 1; i >= 0; --i, ++pos)
      if ((v >> i) & 1u) data[pos >> 3] = static_cast<uint8_t>(data[pos >> 3] | (0x80 >> (pos & 7)));
  }
  // Negative values are cut to n-bit two's complement: -3 in 5 bits is written as 11101. The
  // 32-bit case is separate because shifting a 32-bit one by 32 is undefined.
  void put_s(int32_t v, int n) { put(static_cast<uint32_t>(v) & ((n == 32) ? ~0u : ((1u << n) - 1)), n); }
};

// Works bit by bit because the covered length, 226, is not a whole number of bytes.
inline uint32_t crc24q_bits(const uint8_t* bits, int nbits) {
  uint32_t crc = 0;
  for (int i = 0; i < nbits; ++i) {
    const uint32_t b = (bits[i >> 3] >> (7 - (i & 7))) & 1u;
    const uint32_t top = ((crc >> 23) & 1u) ^ b;
    crc = (crc << 1) & 0xFFFFFF;
    if (top) crc ^= 0x864CFB;
  }
  return crc;
}

// The 250-bit message as eight words: words 0..6 bits 0..223, word 7 the
// last 26 bits right-aligned.
inline void sbas_message_words(uint8_t type, const uint8_t data[SBAS_DATA_BYTES], uint32_t w[8],
                               uint8_t preamble = 0x53) {
  uint8_t m[32] = {};
  int pos = 0;
  auto put = [&](uint32_t v, int n) {
    for (int i = n - 1; i >= 0; --i, ++pos)
      if ((v >> i) & 1u) m[pos >> 3] = static_cast<uint8_t>(m[pos >> 3] | (0x80 >> (pos & 7)));
  };
  put(preamble, 8);
  put(type, 6);
  for (int i = 0; i < SBAS_DATA_BITS; ++i) put((data[i >> 3] >> (7 - (i & 7))) & 1u, 1);
  // Covers preamble, type and data, 8 + 6 + 212 bits. The sum is computed before put changes the
  // buffer.
  put(crc24q_bits(m, 226), 24);
  for (int i = 0; i < 7; ++i)
    w[i] = static_cast<uint32_t>(m[4 * i]) << 24 | static_cast<uint32_t>(m[4 * i + 1]) << 16 |
           static_cast<uint32_t>(m[4 * i + 2]) << 8 | m[4 * i + 3];
  uint32_t last = 0;
  // Bits 224 and 225 are the last two data bits; the other 24 are the parity.
  for (int i = 224; i < 250; ++i) last = (last << 1) | ((m[i >> 3] >> (7 - (i & 7))) & 1u);
  w[7] = last;
}

inline void sbas_slot(uint8_t prn, uint8_t type, const uint8_t data[SBAS_DATA_BYTES],
                      uint8_t out[SBAS_SLOT_BYTES], uint8_t bad = 0) {
  std::memset(out, 0, SBAS_SLOT_BYTES);
  out[0] = 1;
  out[1] = 22;
  out[2] = prn;
  out[3] = bad;
  out[8] = type;
  std::memcpy(out + 9, data, SBAS_DATA_BYTES);
}

// Long-term half-messages.
inline void put_lt0(sbas_writer* w, const int mask[2], const int iode[2], const int d[2][3],
                    const int daf0[2], int iodp) {
  w->put(0, 1);
  for (int k = 0; k < 2; ++k) {
    w->put(mask[k], 6);
    w->put(iode[k], 8);
    for (int i = 0; i < 3; ++i) w->put_s(d[k][i], 9);
    w->put_s(daf0[k], 10);
  }
  w->put(iodp, 2);
  // Pads the half to 106 bits, 1 + 2 x 51 + 2 + 1, so two halves fill the 212-bit data field.
  w->put(0, 1);
}
// One satellite with rates also takes 106 bits, so this half can be paired with a put_lt0 half.
// The time is in units of 16 s: 2550 means 40800 s of the day.
inline void put_lt1(sbas_writer* w, int mask, int iode, const int d[3], int daf0, const int v[3],
                    int daf1, int t0_16s, int iodp) {
  w->put(1, 1);
  w->put(mask, 6);
  w->put(iode, 8);
  for (int i = 0; i < 3; ++i) w->put_s(d[i], 11);
  w->put_s(daf0, 11);
  for (int i = 0; i < 3; ++i) w->put_s(v[i], 8);
  w->put_s(daf1, 8);
  w->put(t0_16s, 13);
  w->put(iodp, 2);
}
