// RTCM SC-104 version 2 input: the bit framer that finds message headers in
// the six-of-eight byte stream, the word parity checks, and the decoding of
// pseudorange corrections (types 1, 2, 9) and the reference station position
// (type 3) into the correction tables. Engine thread.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr int RTCM_MAX_WORDS = 31;
constexpr int RTCM_SVS = 32;

struct rtcm_framer {
  uint32_t prev, cur;    // shift words; bits 31, 30 hold the preceding word's D29, D30
  uint8_t collecting;
  uint8_t complete;
  uint8_t word_count;
  uint8_t bit_count;
  uint8_t header_d30;
  uint32_t header[2];    // source data of the two header words
  uint8_t seq_seen;
  uint8_t last_seq;
  uint8_t type;
  uint16_t station;
  double zcount;         // s of the hour
  uint8_t seq;
  uint8_t n;             // data words
  uint8_t health;
  float udre_scale;
  uint32_t words[RTCM_MAX_WORDS];  // raw data words with D29*, D30* in bits 31, 30
  uint32_t fail_mask;
  uint32_t complemented_mask;
  uint32_t frames;
};

struct rtcm_sv_corr {
  uint8_t valid;         // 1 when stored
  uint8_t usable;        // 0 for the "do not use" values
  uint8_t sv;            // 1..32
  uint8_t scale_udre;    // scale bit 7, UDRE bits 6..5
  uint16_t iod;
  float prc;             // m
  float rrc;             // m/s
  float udre_factor;     // UDRE factor times the health scale
  double zcount;         // s
  uint16_t station;
};

struct rtcm_store {
  rtcm_framer framer;
  rtcm_sv_corr corr[RTCM_SVS];   // types 1 and 9, by SV - 1
  rtcm_sv_corr delta[RTCM_SVS];  // type 2
  uint8_t station_present;
  double station_pos[3];         // m, ECEF
  uint32_t stored;               // messages stored
};

void rtcm_store_clear(rtcm_store* s);

// Bit helpers of the parity checks.
bool gps_bit_at(uint32_t word, int index);
// Parity of the word's bits 6..31.
uint32_t gps_word_parity26(uint32_t word);
// seed XOR the parity of the masked word's bits 6..29.
uint32_t gps_parity_bit(uint32_t seed, uint32_t masked);
// The full parity check of a word of source data bits 29..6, parity bits
// 5..0 and D29*, D30* in bits 31, 30.
bool rtcm_word_parity_ok(uint32_t word);
// Raw (transmitted) words: parity recomputed from the transmitted data bits
// (failures in *fail), data bits recovered in place (complemented words in
// *complemented). At most 31 words.
void rtcm_check_words(uint32_t* words, int n, uint32_t* fail, uint32_t* complemented);

// One bit of the stream into the framer; 1 when a message is complete (it
// is then decoded into s).
int rtcm_frame_bit(rtcm_store* s, uint32_t bit);
// Checks and decodes the framed message: 1 when stored.
int rtcm_frame_done(rtcm_store* s);
// Feeds bytes of the six-of-eight stream (data bits 0..5, least significant
// first). Returns the number of messages stored.
int rtcm_feed(rtcm_store* s, const uint8_t* bytes, size_t n);
