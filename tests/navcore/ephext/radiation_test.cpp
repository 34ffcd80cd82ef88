// Radiation pressure terms, orbit angles and the shadow-scan tools.
#include "ephext/radiation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "ephext/le_bytes.h"
#include "ephext/model_data.h"
#include "ephext/twobody.h"
#include "ephext/vecmat.h"

namespace {

// A table of two entries: PRN 5 block 3 and PRN 9 block 4, no constants.
std::vector<uint8_t> table() {
  std::vector<uint8_t> t(1032, 0);
  hrz_put_i32(&t[24], 5);
  hrz_put_i32(&t[28], 3);
  hrz_put_i32(&t[32 + 24], 9);
  hrz_put_i32(&t[32 + 28], 4);
  hrz_put_i32(&t[1024], 2);
  return t;
}

const double kAu = 1.4959787e11;

struct Frame {
  double eD[3], eY[3], eB[3], eZ[3], eX[3];
};

// Satellite on +x, Sun on +y at 1 AU from the satellite, e_Y along z.
Frame frame(double state[6], double sun[3]) {
  state[0] = 26.56e6;
  state[1] = state[2] = state[3] = state[5] = 0;
  state[4] = 3874;
  sun[0] = 26.56e6;
  sun[1] = kAu;
  sun[2] = 0;
  return Frame{{0, 1, 0}, {0, 0, 1}, {1, 0, 0}, {-1, 0, 0}, {0, 1, 0}};
}

double along(const double a[3], const double e[3]) { return hrz_dot3(a, e); }

TEST(HrzRadiation, AprioriTerms) {
  const auto t = table();
  double state[6], sun[3];
  const Frame fr = frame(state, sun);
  double acc[3] = {0, 0, 0}, f = -1;
  ASSERT_EQ(hrz_srp_apriori(55000, 5, state, sun, fr.eY, 0.0, 0.0, 0.0, acc, &f, t.data()), 0);
  EXPECT_DOUBLE_EQ(f, 1.0);
  EXPECT_NEAR(along(acc, fr.eD), -0.296e-9, 1e-20);
  EXPECT_NEAR(along(acc, fr.eY), -0.067e-9, 1e-20);
  EXPECT_NEAR(along(acc, fr.eB), 0.385e-9, 1e-20);

  // beta = 45 deg, du = 90 deg: X and Z with and without the block terms.
  for (int prn : {5, 9}) {
    double a[3] = {0, 0, 0};
    ASSERT_EQ(
        hrz_srp_apriori(55000, prn, state, sun, fr.eY, M_PI / 2, M_PI / 4, 0.0, a, &f, t.data()),
        0);
    const double Z0 = prn == 5 ? 0.979 : 0, X10 = prn == 5 ? -0.015 : 0, X30 = prn == 5 ? 0.004 : 0;
    const double Z = Z0 + 0.125 - 0.047, X = (X10 - 0.033) - (X30 - 0.398);
    const double D = -0.517;  // c2 = 0, c4 = -1
    // eX = eD here, eZ = -eB: the projections mix D with X and B with Z.
    EXPECT_NEAR(along(a, fr.eD), 1e-9 * (D + X), 1e-18) << prn;
    EXPECT_NEAR(along(a, fr.eB), -1e-9 * Z, 1e-18) << prn;
  }

  double none[3] = {0, 0, 0};
  EXPECT_EQ(hrz_srp_apriori(49999.9, 5, state, sun, fr.eY, 0, 0, 0, none, &f, t.data()), 28);
  EXPECT_EQ(none[0], 0.0);
  auto empty = t;
  hrz_put_i32(&empty[1024], 0);
  f = -1;
  EXPECT_EQ(hrz_srp_apriori(55000, 5, state, sun, fr.eY, 0, 0, 0, none, &f, empty.data()), 0);
  EXPECT_EQ(f, -1.0);
  EXPECT_EQ(none[1], 0.0);
}

TEST(HrzRadiation, BuiltinTableHoldsEverySatellite) {
  hrz_model_image_override(nullptr);
  ASSERT_EQ(hrz_model_data_init(), 1);
  const uint8_t* t = hrz_model_data_areas()->radiation;
  EXPECT_EQ(hrz_get_i32(t + 1024), 32);
  for (int k = 0; k < 32; ++k) EXPECT_EQ(hrz_get_i32(t + 32 * k + 24), k + 1);
  EXPECT_EQ(hrz_get_f64(t + 32 * 7), -9.3342e-8);  // PRN 8
  EXPECT_EQ(hrz_get_i32(t + 32 * 7 + 28), 3);
  EXPECT_EQ(hrz_get_f64(t + 32 * 1), -1e-7);  // a default entry
  EXPECT_EQ(hrz_get_i32(t + 32 * 1 + 28), 4);
}

TEST(HrzRadiation, OrbitAngles) {
  double r[3], v[3];
  hrz_elements_to_state(kHrzGm, 26.56e6, 0.0, 0.9, 1.3, 0.4, 3000.0, r, v);
  const double state[6] = {r[0], r[1], r[2], v[0], v[1], v[2]};
  double u;
  hrz_argument_of_latitude(state, &u);
  const double n = std::sqrt(kHrzGm / std::pow(26.56e6, 3));
  EXPECT_NEAR(u, 0.4 + n * 3000.0, 1e-9);
  // The Sun along the orbit normal: beta = 90 deg; along the node: 0, 0.
  const double h[3] = {r[1] * v[2] - r[2] * v[1], r[2] * v[0] - r[0] * v[2],
                       r[0] * v[1] - r[1] * v[0]};
  double beta, us;
  ASSERT_EQ(hrz_sun_orbit_angles(55000, h, state, &beta, &us), 0);
  EXPECT_NEAR(beta, M_PI / 2, 1e-9);
  const double node_dir[3] = {std::cos(1.3) * 1e11, std::sin(1.3) * 1e11, 0};
  ASSERT_EQ(hrz_sun_orbit_angles(55000, node_dir, state, &beta, &us), 0);
  EXPECT_NEAR(beta, 0.0, 1e-12);
  EXPECT_NEAR(us, 0.0, 1e-12);
  const double hyper[6] = {7e6, 0, 0, 0, 2e4, 0};
  EXPECT_EQ(hrz_sun_orbit_angles(55000, node_dir, hyper, &beta, &us), 1);
}

TEST(HrzRadiation, FlattenedShadow) {
  const double sun[3] = {1.5e11, 0, 0};
  int flag;
  double dist;
  const double behind[3] = {-2e7, 0, 1e6}, day[3] = {2e7, 0, 0}, polar[3] = {-2e7, 0, 6.36e6};
  EXPECT_EQ(hrz_earth_shadow_flattened(behind, sun, &flag, &dist), 1);
  EXPECT_NEAR(dist, 1e6 * 1.0033528131778968 - 6378136.0, 1e-6);
  EXPECT_EQ(hrz_earth_shadow_flattened(day, sun, &flag, &dist), 0);
  EXPECT_NEAR(dist, 2e7 - 6378136.0, 1e-6);
  // 6.36e6 m above the equator plane is outside the flattened Earth's shadow.
  EXPECT_EQ(hrz_earth_shadow_flattened(polar, sun, &flag, &dist), 0);
}

TEST(HrzRadiation, ParabolaEvents) {
  struct Case {
    int mode;
    double y[3];
    std::vector<int> codes;
    std::vector<double> pos;
  };
  const Case cases[] = {
      {0, {1.0, 0.5, 0.0}, {-1}, {0.0}},   // falling line, root at x = 1
      {1, {-1.0, 0.0, 1.0}, {1}, {-1.0}},  // rising line, root at 0 (mode 1)
      {0, {-1.0, 0.0, 1.0}, {}, {}},       // root at 0 not after g = 0
      {1, {1.0, -1.0, 1.0}, {-1, -2, 1}, {-1.0 - std::sqrt(0.5), -1.0, -1.0 + std::sqrt(0.5)}},
      {1, {-1.0, 1.0, -1.0}, {1, 2, -1}, {-1.0 - std::sqrt(0.5), -1.0, -1.0 + std::sqrt(0.5)}},
      {0, {2.0, 1.0, 2.0}, {-2}, {-1.0}},  // the extremum counts from x > -1
      {1, {2.0, 2.0, 2.0}, {}, {}},        // constant
  };
  for (const Case& c : cases) {
    int n = -1, codes[3];
    double pos[3], ext;
    hrz_quad_roots(c.mode, c.y, &n, codes, pos, &ext);
    ASSERT_EQ(n, int(c.codes.size())) << c.y[0] << " " << c.y[1] << " " << c.y[2];
    for (int k = 0; k < n; ++k) {
      EXPECT_EQ(codes[k], c.codes[k]);
      EXPECT_NEAR(pos[k], c.pos[k], 1e-12);
    }
  }
  int n, codes[3];
  double pos[3], ext;
  const double y[3] = {1.0, -1.0, 1.0};
  hrz_quad_roots(1, y, &n, codes, pos, &ext);
  EXPECT_DOUBLE_EQ(ext, -1.0);
}

TEST(HrzRadiation, IdList) {
  int32_t list[3] = {7, 0, 0};
  EXPECT_EQ(hrz_id_list_find_or_add(0, 3, list, 7, 1), 1);
  EXPECT_EQ(hrz_id_list_find_or_add(0, 3, list, 8, 1), 0);
  EXPECT_EQ(hrz_id_list_find_or_add(1, 3, list, 8, 1), 2);
  EXPECT_EQ(list[1], 8);
  EXPECT_EQ(hrz_id_list_find_or_add(1, 2, list, 9, 2), 0);
}

}  // namespace
