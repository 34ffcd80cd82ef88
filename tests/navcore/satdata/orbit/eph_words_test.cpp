// Ephemeris and almanac words: decoding, week resolution, use windows,
// plausibility and the packed forms.
#include <gtest/gtest.h>

#include <cmath>

#include "satdata/orbit/eph_words.h"
#include "tools/chipsim/rinex_nav.h"

namespace {

// SV 1 of 2005-04-02 (toe 525600 s of week 1316).
rinex::Ephemeris sample_eph() {
  rinex::Ephemeris e;
  e.prn = 1;
  // A multiple of 16 (32850 * 16), so the broadcast field holds it exactly.
  e.toc = 525600;
  e.af0 = 3.966595977540e-04;
  e.af1 = 1.705302565820e-12;
  e.iode = 140;
  e.crs = -5.218750000000e+01;
  e.delta_n = 4.026596389650e-09;
  e.m0 = 2.871534990340e+00;
  e.cuc = -2.676621079440e-06;
  e.e = 5.957618006510e-03;
  e.cus = 4.174187779430e-06;
  e.sqrt_a = 5.153636478420e+03;
  e.toe = 5.256e5;
  e.cic = 1.061707735060e-07;
  e.omega0 = -2.493184817740e+00;
  e.cis = -9.313225746150e-08;
  e.i0 = 9.833919144490e-01;
  e.crc = 3.093750000000e+02;
  e.omega = -1.650496813270e+00;
  e.omega_dot = -7.889971342930e-09;
  e.idot = -8.571785642400e-12;
  e.l2_codes = 1;
  e.week = 1316;
  e.accuracy = 1;
  e.tgd = -3.259629011150e-09;
  // The low eight bits of 396 are 140, the same as iode, so the issues of data agree.
  e.iodc = 396;
  return e;
}

// Encodes the values into broadcast words, which rounds them to the broadcast steps. Only the
// words are filled; time stays 0 unless the caller sets it.
eph_raw raw_of(const rinex::Ephemeris& e) {
  eph_raw r{};
  rinex::eph_words(e, r.words);
  return r;
}

TEST(EphDecode, FieldsMatchTheBroadcastValues) {
  const rinex::Ephemeris e = sample_eph();
  const eph_raw raw = raw_of(e);
  eph_params p{};
  int32_t age = 0;
  ASSERT_EQ(eph_decode(1316, 525600 + 100, 0, &age, &raw, nullptr, &p), 1);
  EXPECT_EQ(age, 100);
  EXPECT_EQ(p.week, 1316);
  EXPECT_EQ(p.toe, 525600);
  EXPECT_EQ(p.toc, 525600);
  EXPECT_EQ(p.iodc, 396 & 0xFF);
  // An accuracy of 1 m belongs to URA index 0.
  EXPECT_EQ(p.ura, 0);
  // The tolerance is half a broadcast step, the most that rounding can add: the step is 2^-19 here
  // and 2^-33 for the eccentricity.
  EXPECT_NEAR(p.sqrt_a, e.sqrt_a, std::ldexp(1.0, -20));
  EXPECT_NEAR(p.e, e.e, std::ldexp(1.0, -34));
  EXPECT_NEAR(p.m0, e.m0, 1e-9);
  EXPECT_NEAR(p.omega0, e.omega0, 1e-9);
  EXPECT_NEAR(p.i0, e.i0, 1e-9);
  EXPECT_NEAR(p.omega, e.omega, 1e-9);
  // Half of the 2^-43 semicircle step, with 3.2 standing just above pi for the conversion to
  // radians.
  EXPECT_NEAR(p.omega_dot, e.omega_dot, std::ldexp(3.2, -44));
  EXPECT_FLOAT_EQ(p.af0, static_cast<float>(e.af0));
  EXPECT_FLOAT_EQ(p.af1, static_cast<float>(e.af1));
  EXPECT_FLOAT_EQ(p.crs, static_cast<float>(e.crs));
  EXPECT_FLOAT_EQ(p.crc, static_cast<float>(e.crc));
  EXPECT_FLOAT_EQ(p.cuc, static_cast<float>(e.cuc));
  EXPECT_FLOAT_EQ(p.cis, static_cast<float>(e.cis));
  EXPECT_FLOAT_EQ(p.tgd, static_cast<float>(e.tgd));
  // Far tighter than one step (about 3.57e-13) because the sample is a whole number of steps, -24.
  EXPECT_NEAR(p.idot, e.idot, 1e-20);
  EXPECT_NEAR(p.delta_n, e.delta_n, std::ldexp(3.2, -44));
}

TEST(EphDecode, WeekResolutionAndAgeWrap) {
  EXPECT_EQ(week10_resolve(100, 2148), 2148);
  // 1124 and 2148 are both 512 weeks from 1636; the tie goes to the earlier week.
  EXPECT_EQ(week10_resolve(100, 1636), 1124);
  EXPECT_EQ(week10_resolve(100, 0), 100);
  for (int32_t cur : {32767, 2047, 513, -40000}) {
    const int32_t w = week10_resolve(1023, cur);
    EXPECT_EQ(w % 1024, 1023) << cur;
    EXPECT_LE(cur - w, 512) << cur;
    // A result may be further ahead than 512 weeks only when it is the bare 10-bit week: for
    // -40000 the answer stays 1023 and does not go negative.
    EXPECT_TRUE(w == 1023 || cur - w > -512) << cur;
  }

  rinex::Ephemeris e = sample_eph();
  struct Case { double toe; int16_t week; int32_t tow; int32_t age; int16_t eph_week; };
  const Case cases[] = {
      {604000, 1316, 500, 1300, 1315},      // toe late in the previous week
      {0, 1316, 500, 500, 1316},
      {0, 1316, 302400, 302400, 1316},      // exactly half a week keeps the week
  };
  for (const Case& c : cases) {
    // Only toe changes between the cases. In the first, 500 + 604800 - 604000 gives an age of 1300
    // s, and the reference week steps back to 1315.
    e.toe = c.toe;
    e.fit = 10;  // the fit flag widens nothing beyond 6 h; the age is what is checked
    const eph_raw raw = raw_of(e);
    eph_params p{};
    int32_t age = 0;
    // The result is not checked, since an age such as 302400 s is outside the use window; age and
    // week are expected to be filled in regardless.
    eph_decode(c.week, c.tow, 0, &age, &raw, nullptr, &p);
    EXPECT_EQ(age, c.age) << c.toe;
    EXPECT_EQ(p.week, c.eph_week) << c.toe;
  }
}

TEST(EphDecode, UseWindows) {
  rinex::Ephemeris e = sample_eph();
  const eph_raw raw = raw_of(e);
  eph_params p{};
  int32_t age;
  // The normal window is 4 h, and its last second still counts.
  EXPECT_EQ(eph_decode(1316, 525600 + 14400, 0, &age, &raw, nullptr, &p), 1);
  EXPECT_EQ(eph_decode(1316, 525600 + 14401, 0, &age, &raw, nullptr, &p), 0);
  e.fit = 6;  // fit flag: 6 h
  // The words must be built again, because raw was encoded before the fit interval changed.
  const eph_raw wide = raw_of(e);
  EXPECT_EQ(eph_decode(1316, 525600 + 21600, 0, &age, &wide, nullptr, &p), 1);
  EXPECT_EQ(eph_decode(1316, 525600 - 21601, 0, &age, &wide, nullptr, &p), 0);
  // An extension ephemeris must lie within 900 s of its reference time.
  const eph_use ext{2, 1, 2};
  // The reference packs the 10-bit week, 1316 & 0x3FF = 292, above the time of week in units of 16
  // s, 525600 / 16 = 32850.
  const uint32_t ref = (1316u & 0x3FF) << 16 | (525600 / 16);
  EXPECT_EQ(eph_decode(1316, 525600 + 900, ref, &age, &raw, &ext, &p), 1);
  EXPECT_EQ(eph_decode(1316, 525600 + 901, ref, &age, &raw, &ext, &p), 0);
  // Hostile weeks are resolved arithmetically and refused, not looped over.
  EXPECT_EQ(eph_decode(INT16_MIN, 0, 0, &age, &raw, nullptr, &p), 0);
  EXPECT_EQ(eph_decode(INT16_MAX, 604799, 0xFFFFFFFF, &age, &raw, &ext, &p), 0);
}

TEST(EphPlausibility, ShapeLimitsAndAlmanacAgreement) {
  struct Case { double e, sqrt_a, i0; int want; };
  // 0.05 and 1.25 themselves fall between broadcast steps: the nearest
  // steps inside pass, the next ones out fail.
  const Case cases[] = {{0.05 - 1e-10, 5153, 0.96, 1}, {0.05 + 1e-10, 5153, 0.96, 0},
                        {0.01, 4700, 0.96, 1},         {0.01, 6000, 0.96, 1},
                        {0.01, 6000.1, 0.96, 0},       {0.01, 5153, 0.6729, 0},
                        {0.01, 5153, 1.25 - 1e-8, 1},  {0.01, 5153, 1.25 + 1e-8, 0}};
  // The remaining fields come from the valid sample, and no almanac is passed, so the verdict
  // depends on the three shape values alone.
  for (const Case& c : cases) {
    rinex::Ephemeris e = sample_eph();
    e.e = c.e;
    e.sqrt_a = c.sqrt_a;
    e.i0 = c.i0;
    const eph_raw raw = raw_of(e);
    EXPECT_EQ(eph_plausibility_check(0, raw.words, 1316, true, 525600, 3, nullptr), c.want)
        << c.e << " " << c.sqrt_a << " " << c.i0;
  }
  // An almanac 100 m^0.5 off vetoes, unless its clock terms are both zero.
  const eph_raw raw = raw_of(sample_eph());
  alm_raw alm{};
  alm.time = 1316 * 604800 + 525000;
  alm.week = 1316;
  // The almanac has coarser units than the ephemeris: 2^-21 for the eccentricity, which makes this
  // 12494.
  alm.words[0] = static_cast<uint32_t>(std::llround(5.957618006510e-03 / std::ldexp(1.0, -21)));
  // The toa field counts 4096 s units, so 520000 becomes 126. Inclination is stored as an offset
  // from 0.3 semicircles, here about 0.013.
  alm.words[1] = (520000u / 4096) << 16 | rinex::q((0.9833919144490 / 3.1415926535898) - 0.3, std::ldexp(1.0, -19), 16);
  // The unit is 2^-11, and the result, 10759373, still fits the 24-bit word.
  alm.words[3] = static_cast<uint32_t>(std::llround((5153.6 + 100) * 2048));
  alm.words[7] = 5u << 16;  // af0 non-zero
  EXPECT_EQ(eph_plausibility_check(0, raw.words, 1316, true, 525600, 3, &alm), 0);
  EXPECT_EQ(eph_plausibility_check(0, raw.words, 1316, true, 525600, 2, &alm), 1);  // coarse time
  alm.words[7] = 0;
  EXPECT_EQ(eph_plausibility_check(0, raw.words, 1316, true, 525600, 3, &alm), 1);
  alm.words[7] = 5u << 16;
  // The clock terms are non-zero again, so this pass comes from the matching orbit size and not
  // from the zero-clock exception.
  alm.words[3] = static_cast<uint32_t>(std::llround(5153.6 * 2048));
  EXPECT_EQ(eph_plausibility_check(0, raw.words, 1316, true, 525600, 3, &alm), 1);
  // The first argument counts satellites from 0, so 32 is one past the last and is refused even
  // with good words.
  EXPECT_EQ(eph_plausibility_check(32, raw.words, 1316, true, 525600, 3, nullptr), 0);
}

TEST(AlmDecode, FieldsAndSizeLimit) {
  alm_raw a{};
  a.week = 1316;
  // The eccentricity is the low 16 bits; the non-zero byte above it must not leak into the result.
  a.words[0] = 0x010000 | 12345;                // data id / SV in bits 23..16
  a.words[1] = 0x93u << 16 | 0x0F00;            // toa 0x93 x 4096, delta-i
  a.words[2] = 0xFFFE00u | 0x03;                // Omega-dot -2 x 2^-38, health 3
  a.words[3] = static_cast<uint32_t>(5153.5 * 2048);
  a.words[4] = 0x800000;                        // Omega0 = -1 semicircle
  // af0 is split: its upper eight bits are 1 and its lower three are 7, giving 1 * 8 + 7 = 15. The
  // 11 bits of af1 lie between the two parts, and all ones means -1.
  a.words[7] = 0x01u << 16 | 0x7u << 2 | 0x7FFu << 5;  // af0 = 15 x 2^-20, af1 = -1 x 2^-38
  alm_params p{};
  ASSERT_EQ(alm_decode(&a, &p), 1);
  EXPECT_NEAR(p.e, 12345 * std::ldexp(1.0, -21), 1e-9);
  EXPECT_EQ(p.toa, 0x93u * 4096);
  EXPECT_NEAR(p.i, (0.3 + 0x0F00 * std::ldexp(1.0, -19)) * 3.1415926535898, 1e-6);
  EXPECT_EQ(p.health, 3);
  EXPECT_DOUBLE_EQ(p.sqrt_a, 5153.5);
  EXPECT_NEAR(p.omega0, -3.1415926535898, 1e-9);
  EXPECT_FLOAT_EQ(p.af0, static_cast<float>(15 * std::ldexp(1.0, -20)));
  EXPECT_FLOAT_EQ(p.af1, static_cast<float>(-std::ldexp(1.0, -38)));
  // The other words still hold the values that decoded a moment ago, so the refusal is due to the
  // orbit size alone.
  a.words[3] = 3999 * 2048;
  EXPECT_EQ(alm_decode(&a, &p), 0);
}

TEST(EphPacking, RoundTripsAndTheShortForm) {
  eph_raw raw = raw_of(sample_eph());
  raw.time = 1316 * 604800 + 525600;
  // The sizes fit a 4-byte time and 3-byte words: 76 = 4 + 24 * 3 for the full form, 64 = 4 + 20 *
  // 3 for the short one. The almanac needs 4 + 2 + 8 * 3 = 30 with its week.
  uint8_t b76[76], b64[64], b30[30];
  eph_pack_words76(&raw, b76);
  eph_raw back{};
  words3_unpack25(b76, &back);
  EXPECT_EQ(back.time, raw.time);
  for (int i = 0; i < 24; ++i) EXPECT_EQ(back.words[i], raw.words[i]) << i;
  eph_pack_words3(&raw, b64);
  eph_unpack_words3(b64, &back);
  for (int i = 5; i < 24; ++i) EXPECT_EQ(back.words[i], raw.words[i]) << i;
  // back still held the full set from the first unpacking, so zeros here show that unpacking the
  // short form clears the dropped words.
  for (int i = 1; i < 5; ++i) EXPECT_EQ(back.words[i], 0u);
  eph_params p{};
  int32_t age;
  eph_decode(1316, 525600, 0, &age, &back, nullptr, &p);
  EXPECT_EQ(p.tgd, 0.0f);  // subframe 1 word 7 is not kept
  alm_raw a{};
  // Negative time and week check that the sign is restored from the packed bytes.
  a.time = -5;
  a.week = -2;
  // The words differ from each other and have bit 23 set, so a swapped word or an unwanted sign
  // extension would be seen.
  for (int i = 0; i < 8; ++i) a.words[i] = 0xABCDEF - i;
  sf_pack_words3(&a, b30);
  alm_raw ab{};
  sf_unpack_words3(b30, &ab);
  EXPECT_EQ(ab.time, -5);
  EXPECT_EQ(ab.week, -2);
  for (int i = 0; i < 8; ++i) EXPECT_EQ(ab.words[i], a.words[i]);
}

TEST(SvHealth, UsableCodes) {
  int usable = 0;
  // Adding up the results works only because a usable code returns exactly 1.
  for (unsigned c = 0; c < 32; ++c) usable += sv_health_code_usable(c);
  EXPECT_EQ(usable, 20);
  EXPECT_EQ(sv_health_code_usable(0), 1);
  EXPECT_EQ(sv_health_code_usable(2), 0);
  EXPECT_EQ(sv_health_code_usable(27), 1);
  EXPECT_EQ(sv_health_code_usable(28), 0);
  // A code beyond the five-bit range is refused.
  EXPECT_EQ(sv_health_code_usable(99), 0);
  // The 10-bit week is in bits 23..14, and 292 + 1024 = 1316.
  EXPECT_EQ(sf1_week_plus_1024(292u << 14), 1316);
}

}  // namespace
