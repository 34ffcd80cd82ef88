// SBAS decoding bounds, the store's fast-correction rules and the IGP grid.
#include <gtest/gtest.h>

#include <cmath>

#include "navcore/satdata/sbas/sbas_encode.h"
#include "satdata/sbas/sbas_iono.h"

namespace {

// Checks that malformed SBAS fields are refused, that the store ages and retires fast corrections
// by mask and time, and that the ionospheric grid is numbered and interpolated correctly. The
// builders fill a writer, apply decodes it and passes the result to the store at a chosen time,
// and fast_of_sv1 reads back the correction of SV 1. A mask must be applied before the corrections
// that use it, with the same IODP. Times are in milliseconds, offset from this base.
constexpr int64_t kT0 = 1000000000;

// Sets the first nbits PRNs, so SV 1 holds the first mask position, the one the other builders
// vary.
sbas_writer mask_msg(int iodp, int nbits) {
  sbas_writer w;
  for (int j = 0; j < 210; ++j) w.put(j < nbits, 1);
  w.put(iodp, 2);
  return w;
}

// Only the first position gets the given correction, in steps of 0.125 m, and indicator; the other
// twelve get zero and indicator 2.
sbas_writer fast_msg(int iodf, int iodp, int fc0, int udrei0) {
  sbas_writer w;
  w.put(iodf, 2);
  w.put(iodp, 2);
  for (int i = 0; i < 13; ++i) w.put_s(i == 0 ? fc0 : 0, 12);
  for (int i = 0; i < 13; ++i) w.put(i == 0 ? udrei0 : 2, 4);
  return w;
}

sbas_writer degradation_msg(int iodp, int ai0) {
  sbas_writer w;
  w.put(0, 4);
  w.put(iodp, 2);
  w.put(0, 2);
  for (int i = 0; i < 51; ++i) w.put(i == 0 ? ai0 : 0, 4);
  return w;
}

// A failed ASSERT returns from this helper only: the store stays unchanged and the calling test
// runs on.
void apply(sbas_store* s, uint8_t type, const sbas_writer& w, int64_t t) {
  sbas_decoded m;
  ASSERT_EQ(sbas_decode(type, w.data, &m), 1) << int(type);
  sbas_apply_message(m, t, s);
}

// A timeout of 0 is not a limit of zero seconds: a correction 16 s old is still used with it.
sbas_sv_out fast_of_sv1(const sbas_store& s, int64_t t, uint32_t timeout_s = 0) {
  sbas_epoch_in in{};
  in.t = t;
  in.timeout_s = timeout_s;
  sbas_sv_out o{};
  sbas_fast_longterm(&s, 1, in, &o);
  return o;
}

TEST(SbasDecode, HostileFieldsAreRefused) {
  sbas_decoded m;
  EXPECT_EQ(sbas_decode(1, mask_msg(0, 52).data, &m), 0) << "more PRNs than mask positions";
  EXPECT_EQ(sbas_decode(1, mask_msg(0, 51).data, &m), 1);
  EXPECT_EQ(sbas_decode(8, mask_msg(0, 51).data, &m), 0) << "type without a decoder";
  sbas_writer band9;
  band9.put(2, 4);
  band9.put(9, 4);
  EXPECT_EQ(sbas_decode(18, band9.data, &m), 0);
  sbas_writer block14;
  block14.put(1, 4);
  // A block holds 15 grid points and a band at most 201, so block 13 (points 196 to 210) is the
  // last useful one and 14 would start at 211.
  block14.put(14, 4);
  EXPECT_EQ(sbas_decode(26, block14.data, &m), 0);
  sbas_writer nothing;
  EXPECT_EQ(sbas_decode(18, nothing.data, &m), 0) << "zero bands";
}

TEST(SbasDecode, IonoDelayOf511IsZero) {
  sbas_writer w;
  w.put(3, 4);
  w.put(0, 4);
  w.put(511, 9);
  w.put(4, 4);
  // Delays are in steps of 0.125 m, so 80 decodes to 10 m, while 511, all nine bits set, is
  // expected as 0.
  w.put(80, 9);
  w.put(4, 4);
  sbas_decoded m;
  ASSERT_EQ(sbas_decode(26, w.data, &m), 1);
  EXPECT_EQ(m.iono.delay[0], 0.0f);
  EXPECT_EQ(m.iono.delay[1], 10.0f);
  EXPECT_EQ(m.iono.band, 3);
}

TEST(SbasDecode, BitsAndSigns) {
  sbas_writer w;
  w.put(0xABC, 12);
  w.put_s(-3, 5);
  // Bit positions count from 1, so the signed field after the 12-bit one starts at 13.
  EXPECT_EQ(sbas_get_bits(1, 12, w.data), 0xABCu);
  EXPECT_EQ(sbas_sign_extend(sbas_get_bits(13, 5, w.data), 5), -3);
  EXPECT_EQ(sbas_get_bits(200, 14, w.data), 0u) << "beyond bit 212";
  EXPECT_EQ(math_round_half_up(2.5), 3.0);
  // Halves round towards plus infinity; std::round would give -3 here.
  EXPECT_EQ(math_round_half_up(-2.5), -2.0);
  // An index beyond the 4-bit indicator range gives the same sigma as the unmonitored indicators
  // 14 and 15.
  EXPECT_EQ(sbas_udre_sigma(20), 45.59);
}

TEST(SbasStore, FastCorrectionRules) {
  struct row {
    const char* name;
    int ai;             // degradation indicator of SV 1 (type 7)
    int fc_prev, fc;    // 0.125 m
    int64_t gap_ms;     // between the two corrections
    int64_t age_ms;     // of the latest at the epoch
    uint32_t timeout_s; // navigation setting 1
    bool used;
    double value;       // m
    double rate;        // m/s
  };
  // The rate is the change over the gap: (16 - 8) x 0.125 m over 4 s is 0.25 m/s, and 2 s of age
  // adds 0.5 m to 2.0 m. In the limited row 5 m over 5 s would be 1.0 m/s and is held to 0.8. Both
  // age limits are inclusive: 16 s passes where eight intervals make 16 s, and 10 s passes a
  // setting of 10.
  const row rows[] = {
      {"no degradation: no rate", 0, 8, 16, 6000, 3000, 0, true, 2.0, 0.0},
      {"rate from the two", 1, 8, 16, 4000, 2000, 0, true, 2.0 + 2.0 * 0.25, 0.25},
      {"rate 1.0 m/s limited", 1, 0, 40, 5000, 1000, 0, true, 5.0 + 0.8, 0.8},
      {"older than 8 update intervals", 1, 8, 16, 2000, 17000, 0, false, 0, 0},
      {"within 8 update intervals", 1, 8, 16, 2000, 16000, 0, true, 2.0 + 16 * 0.5, 0.5},
      {"older than the setting", 0, 8, 16, 2000, 11000, 10, false, 0, 0},
      {"within the setting", 0, 8, 16, 2000, 10000, 10, true, 2.0, 0.0},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    sbas_store s;
    sbas_store_clear(&s);
    apply(&s, 1, mask_msg(1, 5), kT0);
    apply(&s, 7, degradation_msg(1, r.ai), kT0);
    apply(&s, 2, fast_msg(0, 1, r.fc_prev, 3), kT0 + 1000);
    // The second correction carries the next IODF and sets both the gap and the start of the age.
    apply(&s, 2, fast_msg(1, 1, r.fc, 3), kT0 + 1000 + r.gap_ms);
    const sbas_sv_out o = fast_of_sv1(s, kT0 + 1000 + r.gap_ms + r.age_ms, r.timeout_s);
    EXPECT_EQ(o.fast_valid, r.used ? 1 : 0);
    if (!r.used) continue;
    EXPECT_NEAR(o.fc, r.value, 1e-9);
    EXPECT_NEAR(o.rrc, r.rate, 1e-9);
  }
}

TEST(SbasStore, UnmonitoredAndMaskChange) {
  // Both indicators keep their class, but the 10 m correction sent with them is stored as 0.
  for (int udrei : {14, 15}) {
    sbas_store s;
    sbas_store_clear(&s);
    apply(&s, 1, mask_msg(1, 5), kT0);
    apply(&s, 2, fast_msg(0, 1, 80, udrei), kT0 + 1000);
    EXPECT_EQ(s.fast[0].cls, udrei);
    EXPECT_EQ(s.fast[0].fc, 0.0f);
    EXPECT_FLOAT_EQ(s.fast[0].sigma, 45.59f);
  }
  sbas_store s;
  sbas_store_clear(&s);
  apply(&s, 1, mask_msg(1, 5), kT0);
  apply(&s, 2, fast_msg(0, 2, 80, 3), kT0 + 1000);
  EXPECT_NE(s.fast[0].cls, 1) << "a fast correction of another IODP is not stored";
  apply(&s, 2, fast_msg(0, 1, 80, 3), kT0 + 1000);
  apply(&s, 2, fast_msg(1, 1, 80, 3), kT0 + 2000);
  EXPECT_EQ(s.fast[0].cls, 1);
  // The new mask lists the same satellites; the changed IODP alone is enough to retire the stored
  // correction.
  apply(&s, 1, mask_msg(2, 5), kT0 + 3000);
  EXPECT_EQ(s.fast[0].cls, 14) << "a new mask retires the corrections of the old one";
  sbas_store late;
  sbas_store_clear(&late);
  apply(&late, 1, mask_msg(1, 5), kT0);
  apply(&late, 2, fast_msg(0, 1, 80, 3), kT0 + SBAS_MASK_AGE_MS + 1);
  EXPECT_NE(late.fast[0].cls, 1) << "mask older than 900 s";
}

TEST(SbasStore, DegradationParamsAreRangeChecked) {
  sbas_store s;
  sbas_store_clear(&s);
  sbas_deg_params p{};
  p.brrc = 2.046;
  p.iltc_v1 = 511;
  EXPECT_EQ(sbas_set_degradation_params(kT0, p, &s), 1);
  p.cer = 32.0;
  EXPECT_EQ(sbas_set_degradation_params(kT0, p, &s), 0);
  // A bad field is set back to 0 before the next one is tried, so each refusal has a single cause.
  p.cer = 0;
  p.rss_iono = 2;
  EXPECT_EQ(sbas_set_degradation_params(kT0, p, &s), 0);
  p.rss_iono = 0;
  p.ciono_ramp = -0.001;
  EXPECT_EQ(sbas_set_degradation_params(kT0, p, &s), 0);
}

TEST(SbasIono, IgpNumberingOfTheBands) {
  struct row {
    int lat, lon, band, index;
  };
  // Numbers run south to north along a column, then on to the next column east. At -170 in band 0
  // the columns before it hold 28 and 23 points, so its first point is 52. In band 4 the four
  // columns west of 0 E hold 27, 23, 27 and 23 points, and the equator is 14th in its own column,
  // giving 114.
  const row rows[] = {
      {-75, -180, 0, 1},  {85, -180, 0, 28},   {-55, -175, 0, 29}, {-75, -170, 0, 52},
      {-85, -140, 1, 1},  {75, -140, 1, 28},   {55, -105, 1, 201}, {-75, -100, 2, 1},
      {85, -90, 2, 78},   {55, 175, 8, 200},   {0, 0, 4, 27 + 23 + 27 + 23 + 14},
  };
  for (const row& r : rows) {
    int band, index;
    ASSERT_EQ(sbas_igp_index(r.lat, r.lon, &band, &index), 1) << r.lat << "," << r.lon;
    EXPECT_EQ(band, r.band) << r.lat << "," << r.lon;
    EXPECT_EQ(index, r.index) << r.lat << "," << r.lon;
  }
  int band, index;
  EXPECT_EQ(sbas_igp_index(85, -175, &band, &index), 0) << "85 row only every 90 degrees";
  // Rows go from 55 straight to 65, so 60 has no grid point; 3 is off the 5-degree rows.
  EXPECT_EQ(sbas_igp_index(60, -180, &band, &index), 0);
  EXPECT_EQ(sbas_igp_index(3, 0, &band, &index), 0);
}

TEST(SbasIono, CellInterpolation) {
  int lat[4], lon[4];
  EXPECT_EQ(sbas_igp_cell(41.0, -97.0, lat, lon), 5);
  EXPECT_EQ(lat[0], 40);
  EXPECT_EQ(lat[1], 45);
  EXPECT_EQ(lon[0], -100);
  EXPECT_EQ(lon[2], -95);
  // At this latitude the cell is 10 degrees wide: 55 to 65 north, and 170 to 180 east, where 180
  // is written as -180.
  EXPECT_EQ(sbas_igp_cell(62.0, 178.0, lat, lon), 10);
  EXPECT_EQ(lat[0], 55);
  EXPECT_EQ(lon[0], 170);
  EXPECT_EQ(lon[2], -180) << "longitudes wrap";
  // Corners are ordered south-west, north-west, south-east, north-east. With x the fraction east
  // and y the fraction north, their weights are (1-x)(1-y), (1-x)y, x(1-y) and xy.
  const int clat[4] = {40, 45, 40, 45}, clon[4] = {-100, -100, -95, -95};
  sbas_igp_value v[4] = {{1, 1.0f, 0.1f}, {1, 2.0f, 0.2f}, {1, 3.0f, 0.3f}, {1, 4.0f, 0.4f}};
  double d, var;
  ASSERT_TRUE(sbas_iono_cell_interp(41.0, -97.0, clat, clon, v, &d, &var));
  // x = 0.6, y = 0.2.
  EXPECT_NEAR(d, 0.32 * 1 + 0.08 * 2 + 0.48 * 3 + 0.12 * 4, 1e-6);
  v[3].valid = 0;  // north-east missing: triangle from the south-west corner
  ASSERT_TRUE(sbas_iono_cell_interp(41.0, -97.0, clat, clon, v, &d, &var));
  // The triangle weights are 1-x-y, y and x, here 0.2, 0.2 and 0.6.
  EXPECT_NEAR(d, 0.2 * 1 + 0.2 * 2 + 0.6 * 3, 1e-6);
  // Here x and y are both 0.8; their sum exceeds 1, so the point lies on the side of the missing
  // corner.
  EXPECT_FALSE(sbas_iono_cell_interp(44.0, -96.0, clat, clon, v, &d, &var)) << "outside the triangle";
  // Only the two western corners remain, too few for a triangle, so even the point accepted above
  // is refused.
  v[2].valid = 0;
  EXPECT_FALSE(sbas_iono_cell_interp(41.0, -97.0, clat, clon, v, &d, &var));
  EXPECT_FLOAT_EQ(angle_wrap(190.0f, 360.0f), -170.0f);
  EXPECT_FLOAT_EQ(angle_wrap(-190.0f, 360.0f), 170.0f);
}

}  // namespace
