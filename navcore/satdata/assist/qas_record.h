// Orbit-prediction records (one SV's predicted ephemeris out of the
// orbit-prediction file, 18 little-endian 32-bit words) and their intake
// into the assistance store's prediction slots. The records are data under
// an XOR word, not authenticated: only their shape, check word and ranges are
// tested. Engine thread only.
//
// Layout (bits 23..0 of an ephemeris word are its 24 data bits):
//   w0      bits 23..0 the record's hour (GPS hours), bits 31..24 the SV
//   w1      bits 5..0 the issue key, bits 31..8 subframe 1 word 3 (its
//           10-bit week in bits 31..22)
//   w2..w16 bits 23..0 subframe 1 words 8..10, subframe 2, subframe 3
//           words 3..7 (the ephemeris words 5..19)
//   top bytes: w8 the reference key (the prediction's age, hours), w14 the
//           scramble key byte, w15 the prediction flags (bit 1 primary, bit
//           2 secondary, bits 5..4 the set index; below 0x40), the others
//           subframe 3 words 8..10
//           (12 bytes, high byte first, in w2..w7, w9..w13, w16)
//   w17     the XOR of w0..w16 (over the words as sent)
// A non-zero key byte scrambles w2..w13 with one mask made from the key
// byte, the SV byte and kQasScrambleKey.
#pragma once

#include <cstdint>

#include "satdata/orbit/eph_words.h"

constexpr int QAS_WORDS = 18;
// The scramble constant shared by the orbit-prediction writer and the engine.
constexpr uint32_t kQasScrambleKey = 0x9E3779B1u;

// The mask of a record's data words (key byte 0: no scrambling).
uint32_t qas_scramble_mask(uint8_t key, uint8_t sv);
// Restores w2..w13 of a received record in place; nothing when the key byte
// is 0. The operation is its own inverse (the writer scrambles with it).
void qas_record_unscramble(uint32_t w[QAS_WORDS]);

// The writer's side (the orbit-prediction file's records, tools and tests):
// a plain record of `raw` (subframe 1 words 4..7 are not carried), scrambled
// with `key` and sealed with its check word.
void qas_record_build(const eph_raw& raw, uint8_t sv, uint32_t hour, uint8_t issue, uint8_t ref_key,
                      uint8_t key, uint32_t w[QAS_WORDS], uint8_t flags = 0);
// The ephemeris words of an unscrambled record (time left 0).
void qas_record_to_raw(const uint32_t w[QAS_WORDS], eph_raw* raw);

// The check state of orbit predictions (kept with the flash ephemeris
// tables): SVs whose predictions of the current set proved good, the set id
// and the hour (GPS seconds / 3600) of the last reset.
struct qas_check_state {
  uint32_t good_mask;
  uint8_t set_id;
  int32_t hour;
};
qas_check_state* qas_check_state_get();

// Checks, unscrambles and stores one record of SV `sv` (the byte after the
// record) in one of the SV's two prediction slots; 1 when the check word
// matched (whether or not the record was then stored), else 0.
int qas_record_input(int sv, uint32_t w[QAS_WORDS]);
// The same on the 76 bytes of engine message 306 (record, SV at byte 72).
int qas_record_message(const uint8_t* p, unsigned len);

// A new broadcast position (ECEF, m) of the SV at `time` (GPS seconds)
// against its held orbit prediction. A primary prediction more than 500 m
// off enters the bad-SV list with a code (a right one leaves it); a
// secondary one more than 1000 m off (or 30 m in range from the last
// position) leaves the good-SV mask of its set ("ChkBAcc").
void bcast_check_qas(int sv, int32_t time, const double pos[3]);
