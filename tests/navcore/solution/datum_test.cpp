// Output datums: the tables, the setter, the user datum and the fix on a
// datum against PROJ's cs2cs with the same ellipsoid and shift.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "satdata/nvrec.h"
#include "solution/datum.h"
#include "solution/engine_ctx.h"
#include "solution/fix_output.h"

namespace {

constexpr double kD2R = 3.14159265358979323846 / 180.0;

// Writes a user datum into the stored image as five doubles: semi-major axis, inverse flattening,
// then the three shifts. The record must be sealed after its last byte is in place.
void store_user_datum(const double d[5]) {
  const nvrec_place at = nvrec_where(NVR_USER_DATUM);
  uint8_t* r = nvrec_image() + at.position;
  for (int i = 0; i < 5; ++i)
    for (int b = 0; b < 8; ++b) {
      uint64_t v;
      std::memcpy(&v, &d[i], 8);
      // Byte b of value i goes out lowest first from offset 8, whatever the host's byte order. The
      // inverse flattening (i = 1) therefore fills bytes 16 to 23.
      r[8 + 8 * i + b] = static_cast<uint8_t>(v >> (8 * b));
    }
  nvrec_seal(r, at.length);
}

class DatumTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The stored image outlives a test, so it is dropped before and after each one. Otherwise a
    // user datum left by one test would break the check that datum 3 is refused while none is
    // stored.
    nvrec_discard_image();
    ctx_ = Core_Context_Bind();
  }
  void TearDown() override { nvrec_discard_image(); }
  // A fix at (lat, lon, h) on WGS 84.
  void set_fix(double lat, double lon, double h) {
    ruk_fix_record* f = ctx_->fix;
    f->lat = lat * kD2R;
    f->lon = lon * kD2R;
    f->height = h;
    f->geoid_sep = 20.0;
    const geo_datum w = geo_datum_wgs84();
    const double llh[3] = {f->lat, f->lon, h};
    // The ECEF position is derived from the same angles and height, so both forms of the fix agree
    // unless a test moves one of them on purpose.
    geo_llh_to_ecef(llh, &w, f->pos_ecef);
  }
  ruk_engine_ctx* ctx_ = nullptr;
};

TEST_F(DatumTest, SetterAndRecords) {
  EXPECT_EQ(Core_Set_Datum(223), 0);
  EXPECT_EQ(Core_Set_Datum(222), 1);
  EXPECT_EQ(ctx_->nav_config->datum, 222u);
  EXPECT_EQ(Core_Set_Datum(3), 0) << "no user datum stored";
  // A refused call leaves the earlier choice in force, here 222, the highest number accepted.
  EXPECT_EQ(ctx_->nav_config->datum, 222u);
  geo_datum r;
  // Numbers 0, 220 and 500 all give the WGS 84 axis with no shift. The record for 500 also reports
  // index 0.
  for (int d : {0, 220, 500}) {
    datum_select(&r, d);
    EXPECT_EQ(r.a, 6378137.0) << d;
    EXPECT_EQ(r.dx, 0.0) << d;
    EXPECT_NEAR(r.e2, 0.0066943799902085, 1e-12) << d;
  }
  EXPECT_EQ(datum_select(&r, 500)->index, 0);
  datum_select(&r, 219);
  EXPECT_EQ(r.a, 6378135.0);
  EXPECT_EQ(r.dz, 0.0);
  datum_select(&r, 1);
  EXPECT_EQ(r.a, 6377397.155);
  EXPECT_EQ(r.dx, 148.0);
  EXPECT_EQ(datum_ellipsoid_of(12), 17);
  EXPECT_EQ(datum_ellipsoid_of(130), 5);
  EXPECT_EQ(datum_ellipsoid_of(3), 17);
  const double wgs[5] = {6378137.0, 298.257223563, 0, 0, 0};
  store_user_datum(wgs);
  EXPECT_EQ(Core_Set_Datum(3), 1);
  datum_select(&r, 3);
  EXPECT_EQ(r.index, 3);
  // e2 is f(2 - f) with f = 1/298.257223563, so this shows that the stored inverse flattening was
  // read back and converted.
  EXPECT_NEAR(r.e2, 0.00669437999014, 1e-14);
}

TEST_F(DatumTest, ImpossibleUserEllipsoidIsRefused) {
  // Each row spoils one value: a zero or negative axis, an inverse flattening that is too small,
  // negative or NaN, and an infinite shift.
  const double bad[][5] = {{0.0, 298.0, 0, 0, 0},       {-6378137.0, 298.0, 0, 0, 0},
                           {6378137.0, 99.0, 0, 0, 0},  {6378137.0, -298.0, 0, 0, 0},
                           {6378137.0, NAN, 0, 0, 0},   {6378137.0, 298.0, INFINITY, 0, 0}};
  for (const auto& d : bad) {
    store_user_datum(d);
    EXPECT_EQ(Core_Set_Datum(3), 0) << d[0] << " " << d[1];
    geo_datum r;
    // Selecting datum 3 directly bypasses the setter's refusal, so the selection has to reject the
    // record by itself.
    EXPECT_EQ(datum_select(&r, 3)->index, 0) << "falls back to WGS 84";
  }
}

TEST_F(DatumTest, DatumZeroIsTheFixItself) {
  set_fix(35.5, 139.25, 55.0);
  // 1e-9 rad is about 6 mm on the ground, enough for the exact comparison below to fail if the
  // latitude were rebuilt from ECEF.
  ctx_->fix->lat += 1e-9;  // differs from its ECEF position: no conversion may run
  double pos[4];
  float a1, a2, a3, a4;
  Core_Get_Pos_Datum(pos, &a1, &a2, &a3, &a4);
  EXPECT_EQ(pos[0], ctx_->fix->lat);
  EXPECT_EQ(pos[2], 55.0);
  EXPECT_EQ(pos[3], 35.0);
}

TEST_F(DatumTest, OutputMatchesCs2cs) {
  if (std::system("command -v cs2cs > /dev/null 2>&1") != 0) GTEST_SKIP() << "cs2cs absent";
  const double user[5] = {6378388.0, 297.0, -87.0, -98.0, -121.0};
  store_user_datum(user);
  const double fixes[][3] = {{35.65, 139.74, 40.0}, {-33.9, 18.4, 1200.0}, {51.5, -0.12, 0.0}, {0.0, 0.0, -50.0}};
  for (int d : {1, 4, 5, 221, 222, 3}) {
    SCOPED_TRACE(d);
    geo_datum r;
    datum_select(&r, d);
    // The record holds e2 but cs2cs wants the inverse flattening, so f = 1 - sqrt(1 - e2) is
    // inverted. The user datum passes its own stored figure.
    const double inv_f = d == 3 ? user[1] : 1.0 / (1.0 - std::sqrt(1.0 - r.e2));
    char cmd[512];
    // The shifts change sign because the record's run opposite to towgs84: datum 1 has dx = 148
    // and is passed as -148. The doubled percent sign leaves a format for cs2cs to use.
    std::snprintf(cmd, sizeof(cmd),
                  "cs2cs --3d -f %%.12f +proj=latlong +datum=WGS84 +to +proj=latlong +a=%.4f +rf=%.10f "
                  "+towgs84=%.4f,%.4f,%.4f",
                  r.a, inv_f, -r.dx, -r.dy, -r.dz);
    ASSERT_EQ(Core_Set_Datum(static_cast<uint32_t>(d)), 1);
    for (const auto& fx : fixes) {
      set_fix(fx[0], fx[1], fx[2]);
      char line[1024];
      // cs2cs takes longitude before latitude here and answers in the same order.
      std::snprintf(line, sizeof(line), "echo '%.12f %.12f %.6f' | %s", fx[1], fx[0], fx[2], cmd);
      FILE* p = popen(line, "r");
      ASSERT_NE(p, nullptr);
      double lon = 0, lat = 0, h = 0;
      const int n = std::fscanf(p, "%lf %lf %lf", &lon, &lat, &h);
      pclose(p);
      // Without three parsed numbers the zero defaults would be compared as if they were a result.
      ASSERT_EQ(n, 3) << line;
      double pos[4];
      Core_Get_Pos_Datum(pos, nullptr, nullptr, nullptr, nullptr);
      const double m_per_rad = 6.4e6;
      // One millimetre over 6.4e6 m is about 1.6e-10 rad.
      EXPECT_NEAR(pos[0], lat * kD2R, 0.001 / m_per_rad) << fx[0];
      EXPECT_NEAR(pos[1], lon * kD2R, 0.001 / m_per_rad) << fx[1];
      EXPECT_NEAR(pos[2], h, 0.001) << fx[2];
      EXPECT_NEAR(pos[3], fx[2] - 20.0, 1e-9) << "the geoid height stays on WGS 84";
    }
  }
}

}  // namespace
