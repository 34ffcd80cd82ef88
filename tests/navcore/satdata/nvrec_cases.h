// One stored value per typed NV record (besides those of the first set),
// with the check that it loads back, for the round-trip and damage tests.
#pragma once

#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "satdata/nvrec.h"

namespace nvcases {

// Builds a list of self-contained checks, each pairing a step that writes one known value into the
// NV image with a step that loads it and compares. Both steps work on the image behind
// nvrec_image(), so a store must run before its check, and a test may write the image to a file
// and load it again in between. The position and length locate the record's bytes, which lets a
// test flip one byte and expect that check alone to fail. The two sample builders supply raw words
// for the satellite cases and for other tests.
struct Case {
  std::string name;
  size_t at;      // record position in the image
  size_t length;  // record length (with its check word)
  std::function<void()> store;
  // False covers both a refused load and a loaded value that differs; the damage test relies on
  // this for the record it has changed.
  std::function<bool()> loads_back;
};

// Ephemeris words with a plausible orbit (square root of A 5153.6, i0 0.96
// rad), a 10-bit week of 52, issues of data 0x21, toc 0x0E10 (57600 s), af1
// -3 and af0 -1 (all 22 bits set).
inline nvrec_raw_eph sample_eph() {
  nvrec_raw_eph e{};
  e.time = 2100 * 604800 + 60000;
  // The week fills bits 23..14 of the 24-bit word. 52 is 2100 - 2048, so it agrees with the week
  // in time.
  e.words[0] = 52u << 14;                         // subframe 1 word 3: week, health 0
  e.words[5] = (0x21u << 16) | 0x0E10u;            // subframe 1 word 8: IODC, toc / 16
  e.words[6] = 0xFFFDu;                            // subframe 1 word 9: af1 = -3
  // The 22-bit field sits above two low bits that stay zero, which gives 0xFFFFFC.
  e.words[7] = 0x3FFFFFu << 2;                     // subframe 1 word 10: af0 = -1
  // This issue of data equals the one in word 23 and the low byte of the IODC in word 5, so the
  // three subframes belong together.
  e.words[8] = 0x21u << 16;                        // subframe 2 word 3: IODE
  // The unit is 2^-19: 5153.6 * 524288 is 2701970636 after truncation (0xA10CCCCC). That is above
  // the int32_t range, so the value must be unsigned.
  uint32_t sqrt_a = static_cast<uint32_t>(5153.6 * 524288.0);
  // The top byte, 0xA1, goes into the low end of this word and the remaining 24 bits, 0x0CCCCC,
  // fill the next one.
  e.words[13] = sqrt_a >> 24;                      // subframe 2 words 8/9
  e.words[14] = sqrt_a & 0xFFFFFFu;
  // Angles are carried in semicircles with a unit of 2^-31, hence the division by pi before
  // scaling.
  int32_t i0 = static_cast<int32_t>(0.96 / 3.1415926535898 * 2147483648.0);
  e.words[18] = (static_cast<uint32_t>(i0) >> 24) & 0xFFu;  // subframe 3 words 5/6
  e.words[19] = static_cast<uint32_t>(i0) & 0xFFFFFFu;
  e.words[23] = 0x21u << 16;                       // subframe 3 word 10: IODE
  return e;
}

// The eight words run from 0x100007 to 0x800007. They all differ and fit 24 bits, so a swapped or
// cut word shows up in a comparison.
inline nvrec_raw_alm sample_alm() {
  nvrec_raw_alm a{};
  a.time = 2100 * 604800 + 1000;
  a.week = 2100;
  for (int i = 0; i < 8; ++i) a.words[i] = 0x100000u * static_cast<uint32_t>(i + 1) + 7;
  return a;
}

inline size_t at_of(nvrec_id id) { return nvrec_where(id).position; }
inline size_t len_of(nvrec_id id) { return nvrec_where(id).length; }

// Every case has a record of its own. The damage test needs that, because two cases sharing a
// record would both fail when one is damaged. The lambdas run after this function has returned, so
// they capture t by value.
inline std::vector<Case> cases() {
  // Lies within the range nvrec_time_ok accepts, 619315200 to 1857945599; stores that test the
  // time would refuse a value outside it.
  const int32_t t = 1300000000;
  std::vector<Case> c;
  c.push_back({"user datum", at_of(NVR_USER_DATUM), len_of(NVR_USER_DATUM),
               [] {
                 // The record is filled in place here: five doubles at bytes 8 to 47, with the
                 // check word in front.
                 uint8_t* r = nvrec_image() + at_of(NVR_USER_DATUM);
                 const double d[5] = {6378137.0, 298.257223563, 1.5, -2.5, 3.5};
                 for (int i = 0; i < 5; ++i) std::memcpy(r + 8 + 8 * i, &d[i], 8);  // host is little-endian
                 // Sealing has to follow the copies, since the check word is computed from the
                 // bytes after the first four.
                 nvrec_seal(r, len_of(NVR_USER_DATUM));
               },
               [] {
                 double d[5] = {};
                 return nvrec_load_user_datum(d) == 1 && d[0] == 6378137.0 && d[4] == 3.5;
               }});
  c.push_back({"assistance-manager block", at_of(NVR_AGPS), len_of(NVR_AGPS),
               [] {
                 uint8_t b[60];
                 // The largest value is 59 * 3 = 177, so the cast loses nothing.
                 for (int i = 0; i < 60; ++i) b[i] = static_cast<uint8_t>(i * 3);
                 nvrec_save_agps_block(b);
               },
               [] {
                 uint8_t b[60];
                 // The buffer has no initial value; && makes sure it is read only after the load
                 // has reported 1.
                 return nvrec_load_agps_block(b) == 1 && b[59] == 177;
               }});
  c.push_back({"clock", at_of(NVR_CLOCK), len_of(NVR_CLOCK),
               [t] {
                 // These terms have exact binary forms, so the check can compare with ==.
                 const double terms[3] = {1.5, -2.25, 3.0};
                 const uint32_t w[2] = {9, 10};
                 nvrec_save_clock(1, t, 7, terms, w);
               },
               [t] {
                 int32_t time;
                 uint32_t v, w[2];
                 double terms[3];
                 return nvrec_load_clock(&time, &v, terms, w) == 1 && time == t && v == 7 && terms[1] == -2.25 &&
                        w[1] == 10;
               }});
  c.push_back({"SBAS GEO satellites", at_of(NVR_SBAS_GEO), len_of(NVR_SBAS_GEO),
               [t] {
                 const double d[3] = {1e7, 2e7, 3e7};
                 const float f[3] = {0.5f, 0.25f, 0.125f};
                 nvrec_save_sbas_geo(129, t, d, f);
               },
               [t] {
                 int32_t time;
                 double d[3];
                 float f[3];
                 return nvrec_load_sbas_geo(129, &time, d, f) == 1 && time == t && d[2] == 3e7 && f[2] == 0.125f;
               }});
  c.push_back({"ephemeris check block", at_of(NVR_EPH_CHECK), len_of(NVR_EPH_CHECK),
               [] { nvrec_save_eph_check(5, -6, 7); },
               [] {
                 int32_t a, b;
                 uint8_t x;
                 return nvrec_load_eph_check(&a, &b, &x) == 1 && a == 5 && b == -6 && x == 7;
               }});
  // The code must not be 0, which would clear the satellite's slot instead of filling it, and the
  // SV number must be in range, as 33 clears the list.
  c.push_back({"bad-SV list", at_of(NVR_BAD_SV), len_of(NVR_BAD_SV), [t] { nvrec_save_bad_sv(12, t, 3); },
               [t] {
                 int32_t time;
                 uint8_t code;
                 return nvrec_load_bad_sv(12, &time, &code) == 1 && time == t && code == 3;
               }});
  c.push_back({"extension masks", at_of(NVR_EXT_MASKS), len_of(NVR_EXT_MASKS),
               [] {
                 const uint32_t m[3] = {1, 0x80000000u, 0x12345678u};
                 nvrec_save_ext_masks(m);
               },
               [] {
                 uint32_t m[3];
                 return nvrec_load_ext_masks(m) == 1 && m[1] == 0x80000000u && m[2] == 0x12345678u;
               }});
  c.push_back({"time hint", at_of(NVR_TIME_HINT), len_of(NVR_TIME_HINT),
               [] { nvrec_save_time_hint(1, 99, 2100, 1234.5); },
               [] {
                 const uint8_t* r = nvrec_image() + at_of(NVR_TIME_HINT);
                 double tow;
                 std::memcpy(&tow, r + 16, 8);
                 // The fields are read straight from the record's bytes. Only the low byte of the
                 // week is compared: 2100 & 0xFF is 52.
                 return nvrec_valid(NVR_TIME_HINT) == 1 && r[4] == (2100 & 0xFF) && r[8] == 99 && tow == 1234.5;
               }});
  c.push_back({"SV ranking", at_of(NVR_SV_RANKING), len_of(NVR_SV_RANKING),
               [] {
                 uint8_t values[32] = {}, svs[32], flags[32] = {};
                 for (int i = 0; i < 32; ++i) svs[i] = static_cast<uint8_t>(i + 1);
                 // Index i holds SV i + 1, so these are SVs 4, 9 and 21. The expected order is by
                 // falling value: SV 9 with 45 first, then SV 4 and SV 21, whose tie at 30 keeps
                 // the input order.
                 values[3] = 30, values[8] = 45, values[20] = 30;
                 // Only flagged entries are ranked, which is why the loaded count is 3 and not 32.
                 flags[3] = flags[8] = flags[20] = 1;
                 nvrec_save_sv_ranking(2100, 3600, values, svs, flags);
               },
               [] {
                 int16_t week;
                 double tow;
                 uint8_t n, svs[32], values[32];
                 return nvrec_load_sv_ranking(&week, &tow, &n, svs, values) == 1 && week == 2100 && tow == 3600 &&
                        n == 3 && svs[0] == 9 && svs[1] == 4 && svs[2] == 21 && values[0] == 45;
               }});
  c.push_back({"ephemeris commit mark", at_of(NVR_EPH_COMMIT), len_of(NVR_EPH_COMMIT),
               [] { nvrec_save_eph_commit(11, 2); },
               [] {
                 int32_t w;
                 uint8_t b;
                 return nvrec_load_eph_commit(&w, &b) == 1 && w == 11 && b == 2;
               }});
  c.push_back({"ionosphere", at_of(NVR_IONO), len_of(NVR_IONO),
               [] {
                 const uint32_t w[3] = {1, 2, 3};
                 nvrec_save_iono(w);
               },
               [] {
                 uint32_t w[3];
                 return nvrec_load_iono(w) == 1 && w[2] == 3;
               }});
  c.push_back({"UTC", at_of(NVR_UTC), len_of(NVR_UTC),
               [] {
                 const uint32_t w[5] = {4, 5, 6, 7, 8};
                 nvrec_save_utc(w);
               },
               [] {
                 uint32_t w[5];
                 return nvrec_load_utc(w) == 1 && w[4] == 8;
               }});
  // SV numbers start at 1 and records at 0, so SV 5 is four record lengths in.
  c.push_back({"SV 5 subframes", NVREC_SUBFRAMES_AT + 4u * NVREC_SUBFRAME_LEN, NVREC_SUBFRAME_LEN,
               [] {
                 nvrec_raw_eph e = sample_eph();
                 nvrec_save_sv_subframes(5, 0, &e);
               },
               [] {
                 nvrec_raw_eph e{}, want = sample_eph();
                 return nvrec_load_sv_subframes(5, &e) == 1 && std::memcmp(&e, &want, sizeof(e)) == 0;
               }});
  c.push_back({"SV 7 almanac", NVREC_ALMANACS_AT + 6u * NVREC_ALMANAC_LEN, NVREC_ALMANAC_LEN,
               [] {
                 nvrec_raw_alm a = sample_alm();
                 nvrec_save_sv_almanac(7, 0, &a);
               },
               [] {
                 nvrec_raw_alm a{}, want = sample_alm();
                 // Compared field by field, because a memcmp of the whole struct would also take
                 // in any padding bytes.
                 return nvrec_load_sv_almanac(7, &a) == 1 && a.time == want.time && a.week == want.week &&
                        std::memcmp(a.words, want.words, sizeof(a.words)) == 0;
               }});
  c.push_back({"host pair", at_of(NVR_HOST_PAIR), len_of(NVR_HOST_PAIR), [] { nvrec_save_host_pair(3, 4); },
               [] {
                 uint32_t a, b;
                 return nvrec_load_host_pair(&a, &b) == 1 && a == 3 && b == 4;
               }});
  c.push_back({"host reference", at_of(NVR_HOST_REF), len_of(NVR_HOST_REF),
               [] { nvrec_save_host_ref(1, 0.5, 0.25, 42); },
               [] {
                 double a, b;
                 int32_t w;
                 return nvrec_load_host_ref(&a, &b, &w) == 1 && a == 0.5 && b == 0.25 && w == 42;
               }});
  c.push_back({"assistance block", at_of(NVR_ASSIST), len_of(NVR_ASSIST),
               [] {
                 float v[45];
                 // Multiples of 0.5 are exact in a float; the last one is 0.5 * 44 = 22.
                 for (int i = 0; i < 45; ++i) v[i] = 0.5f * static_cast<float>(i);
                 nvrec_save_assist_block(v, 0xABCD);
               },
               [] {
                 float v[45];
                 uint32_t w;
                 return nvrec_load_assist_block(v, &w) == 1 && w == 0xABCD && v[44] == 22.0f;
               }});
  c.push_back({"SV priority list", at_of(NVR_SV_PRIORITY), len_of(NVR_SV_PRIORITY),
               [t] {
                 // The other 30 entries are zero, and SV 0 ends the list, so the check expects
                 // svs[2] to be 0. The one time given applies to both entries.
                 uint8_t svs[32] = {3, 9}, values[32] = {50, 40};
                 nvrec_save_sv_priority(t, svs, values);
               },
               [t] {
                 int32_t times[32];
                 uint8_t svs[32], values[32];
                 return nvrec_load_sv_priority(times, svs, values) == 1 && svs[0] == 3 && svs[1] == 9 &&
                        values[1] == 40 && times[1] == t && svs[2] == 0;
               }});
  return c;
}

}  // namespace nvcases
