// Typed NV records of fixed layout: user datum, assistance-manager block,
// clock, ephemeris check block, extension masks, time hint, ephemeris commit
// mark, ionosphere, UTC, host pair and reference, assistance block.
#include <cmath>
#include <cstring>

#include "satdata/nvrec.h"
#include "satdata/nvrec_bytes.h"

using namespace nvb;

// Fields are decoded into a local copy first, so datum is untouched when 0 is returned.
int nvrec_load_user_datum(double datum[5]) {
  if (!valid(NVR_USER_DATUM)) return 0;
  const uint8_t* r = rec(NVR_USER_DATUM);
  double d[5];
  for (int i = 0; i < 5; ++i) d[i] = getf64(r + 8 + 8 * i);
  // An impossible ellipsoid (axis not positive, flattening outside 0..0.01)
  // or a shift that is not a number is refused like a damaged record.
  for (double v : d)
    if (!std::isfinite(v)) return 0;
  // d[1] is the inverse of the flattening, so the 0.01 limit turns into 100: 298.257 passes, while
  // 50 (a flattening of 0.02) is refused.
  if (!(d[0] > 0.0) || !(d[1] >= 100.0)) return 0;
  for (int i = 0; i < 5; ++i) datum[i] = d[i];
  return 1;
}

int nvrec_save_agps_block(const uint8_t block[60]) {
  // The body starts at byte 4, after the word that seal fills in. The seal comes last because it
  // has to cover the bytes just written.
  std::memcpy(rec(NVR_AGPS) + 4, block, 60);
  seal(NVR_AGPS);
  return 1;
}

int nvrec_load_agps_block(uint8_t block[60]) {
  if (!valid(NVR_AGPS)) {
    // On a damaged record the caller gets zeros here, whereas the other loaders in this group
    // leave their outputs alone.
    std::memset(block, 0, 60);
    return 0;
  }
  std::memcpy(block, rec(NVR_AGPS) + 4, 60);
  return 1;
}

int nvrec_save_clock(int valid_in, int32_t time, uint32_t value, const double terms[3],
                     const uint32_t words[2]) {
  uint8_t* r = rec(NVR_CLOCK);
  // A clock without a usable time also discards the one stored before. The body is zeroed as well,
  // and the return value is 0, unlike the invalidating paths of the time hint and host reference,
  // which return 1.
  if (!valid_in || !nvrec_time_ok(time)) {
    invalidate(NVR_CLOCK);
    std::memset(r + 4, 0, len(NVR_CLOCK) - 4u);
    return 0;
  }
  put32(r + 4, static_cast<uint32_t>(time));
  put32(r + 8, value);
  // The terms are narrowed to float, so nvrec_load_clock returns about seven significant digits of
  // what was passed in.
  for (int i = 0; i < 3; ++i) putf32(r + 12 + 4 * i, static_cast<float>(terms[i]));
  put32(r + 24, words[0]);
  put32(r + 28, words[1]);
  seal(NVR_CLOCK);
  return 1;
}

int nvrec_load_clock(int32_t* time, uint32_t* value, double terms[3], uint32_t words[2]) {
  const uint8_t* r = rec(NVR_CLOCK);
  int32_t t = static_cast<int32_t>(get32(r + 4));
  // The time is checked again on load, so a correctly sealed record with an unusable time is
  // refused too. Outputs are written only after both tests.
  if (!valid(NVR_CLOCK) || !nvrec_time_ok(t)) return 0;
  *time = t;
  *value = get32(r + 8);
  for (int i = 0; i < 3; ++i) terms[i] = getf32(r + 12 + 4 * i);
  words[0] = get32(r + 24);
  words[1] = get32(r + 28);
  return 1;
}

int nvrec_save_eph_check(int32_t a, int32_t b, uint8_t c) {
  uint8_t* r = rec(NVR_EPH_CHECK);
  put32(r + 4, static_cast<uint32_t>(a));
  put32(r + 8, static_cast<uint32_t>(b));
  r[12] = c;
  // The filler bytes are set to zero so that the sealed content depends only on the arguments and
  // not on what the record held earlier.
  r[13] = r[14] = r[15] = 0;
  seal(NVR_EPH_CHECK);
  return 1;
}

int nvrec_load_eph_check(int32_t* a, int32_t* b, uint8_t* c) {
  if (!valid(NVR_EPH_CHECK)) return 0;
  const uint8_t* r = rec(NVR_EPH_CHECK);
  *a = static_cast<int32_t>(get32(r + 4));
  *b = static_cast<int32_t>(get32(r + 8));
  *c = r[12];
  return 1;
}

int nvrec_save_ext_masks(const uint32_t masks[3]) {
  for (int i = 0; i < 3; ++i) put32(rec(NVR_EXT_MASKS) + 4 + 4 * i, masks[i]);
  seal(NVR_EXT_MASKS);
  return 1;
}

int nvrec_load_ext_masks(uint32_t masks[3]) {
  if (!valid(NVR_EXT_MASKS)) return 0;
  for (int i = 0; i < 3; ++i) masks[i] = get32(rec(NVR_EXT_MASKS) + 4 + 4 * i);
  return 1;
}

int nvrec_save_time_hint(int valid_in, int32_t value, int16_t week, double tow) {
  // A value of 0 counts as having no hint: the record is invalidated and the call reports success.
  if (!valid_in || value == 0) {
    invalidate(NVR_TIME_HINT);
    return 1;
  }
  // Here the earlier record survives and 0 is returned. Week 1024 is refused and 1025 is the first
  // accepted. The negated range test also refuses a tow that is not a number, which would pass a
  // plain "tow < 0 || tow > 604800".
  if (week <= 1024 || !(tow >= 0 && tow <= 604800)) return 0;
  uint8_t* r = rec(NVR_TIME_HINT);
  put16(r + 4, static_cast<uint16_t>(week));
  put16(r + 6, 0);
  put32(r + 8, static_cast<uint32_t>(value));
  // Zero filler that brings the double to offset 16.
  put32(r + 12, 0);
  putf64(r + 16, tow);
  seal(NVR_TIME_HINT);
  return 1;
}

int nvrec_save_eph_commit(int32_t word, uint8_t byte) {
  // Same pattern as the ephemeris check block: fields, zeroed filler, then the seal over all of
  // it.
  uint8_t* r = rec(NVR_EPH_COMMIT);
  put32(r + 4, static_cast<uint32_t>(word));
  r[8] = byte;
  r[9] = r[10] = r[11] = 0;
  seal(NVR_EPH_COMMIT);
  return 1;
}

int nvrec_load_eph_commit(int32_t* word, uint8_t* byte) {
  if (!valid(NVR_EPH_COMMIT)) return 0;
  *word = static_cast<int32_t>(get32(rec(NVR_EPH_COMMIT) + 4));
  *byte = rec(NVR_EPH_COMMIT)[8];
  return 1;
}

namespace {

// Stores n words from byte 4 on, so the record must be at least 4 + 4 * n bytes long: 16 for the
// three ionosphere words, 24 for the five UTC words.
int save_words(nvrec_id id, const uint32_t* w, int n) {
  for (int i = 0; i < n; ++i) put32(rec(id) + 4 + 4 * i, w[i]);
  seal(id);
  return 1;
}

int load_words(nvrec_id id, uint32_t* w, int n) {
  // w is left as it was when the record does not verify. n must match the count used in
  // save_words.
  if (!valid(id)) return 0;
  for (int i = 0; i < n; ++i) w[i] = get32(rec(id) + 4 + 4 * i);
  return 1;
}

}  // namespace

int nvrec_save_iono(const uint32_t words[3]) { return save_words(NVR_IONO, words, 3); }
int nvrec_load_iono(uint32_t words[3]) { return load_words(NVR_IONO, words, 3); }
int nvrec_save_utc(const uint32_t words[5]) { return save_words(NVR_UTC, words, 5); }
int nvrec_load_utc(uint32_t words[5]) { return load_words(NVR_UTC, words, 5); }

int nvrec_save_host_pair(uint32_t w1, uint32_t w2) {
  uint8_t* r = rec(NVR_HOST_PAIR);
  // This word is always stored as zero and nvrec_load_host_pair skips it; the pair itself sits at
  // 8 and 12.
  put32(r + 4, 0);
  put32(r + 8, w1);
  put32(r + 12, w2);
  seal(NVR_HOST_PAIR);
  return 1;
}

int nvrec_load_host_pair(uint32_t* w1, uint32_t* w2) {
  if (!valid(NVR_HOST_PAIR)) return 0;
  *w1 = get32(rec(NVR_HOST_PAIR) + 8);
  *w2 = get32(rec(NVR_HOST_PAIR) + 12);
  return 1;
}

int nvrec_save_host_ref(int valid_in, double d1, double d2, int32_t word) {
  // Being told there is no reference is a normal outcome, so the record is invalidated and 1 is
  // returned.
  if (!valid_in) {
    invalidate(NVR_HOST_REF);
    return 1;
  }
  uint8_t* r = rec(NVR_HOST_REF);
  // Both doubles are stored as floats, so the loader gives back rounded values.
  putf32(r + 4, static_cast<float>(d1));
  putf32(r + 8, static_cast<float>(d2));
  put32(r + 12, static_cast<uint32_t>(word));
  seal(NVR_HOST_REF);
  return 1;
}

int nvrec_load_host_ref(double* d1, double* d2, int32_t* word) {
  if (!valid(NVR_HOST_REF)) return 0;
  const uint8_t* r = rec(NVR_HOST_REF);
  *d1 = getf32(r + 4);
  *d2 = getf32(r + 8);
  *word = static_cast<int32_t>(get32(r + 12));
  return 1;
}

int nvrec_save_assist_block(const float values[45], uint32_t word) {
  uint8_t* r = rec(NVR_ASSIST);
  put32(r + 4, word);
  // The 45 floats fill bytes 8..187, after the seal word and the caller's word.
  for (int i = 0; i < 45; ++i) putf32(r + 8 + 4 * i, values[i]);
  seal(NVR_ASSIST);
  return 1;
}

int nvrec_load_assist_block(float values[45], uint32_t* word) {
  if (!valid(NVR_ASSIST)) return 0;
  const uint8_t* r = rec(NVR_ASSIST);
  *word = get32(r + 4);
  for (int i = 0; i < 45; ++i) values[i] = getf32(r + 8 + 4 * i);
  return 1;
}
