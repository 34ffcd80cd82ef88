// The force model: its gradient against finite differences, the split
// output, and the radiation switches and partials.
#include "ephext/force.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "ephext/environment.h"
#include "ephext/le_bytes.h"
#include "ephext/model_data.h"
#include "ephext/twobody.h"
#include "ephext/vecmat.h"

namespace {

// Checks the force model against values found another way: central differences for the gradients,
// the known size of the central term, and differences between lit, switched-off and shadowed runs.
// The fixture writes its own gravity field into the shared model areas, fills the environment
// table from kStart and resets the run settings; the tests then adjust those settings and evaluate
// accelerations. Model areas and run settings outlive a test, so TearDown puts both back. The
// table must cover the time asked for, or the force call returns 27.
const double kStart = 55000.0;

class HrzForce : public ::testing::Test {
 protected:
  void SetUp() override {
    hrz_model_image_override(nullptr);
    ASSERT_EQ(hrz_model_data_init(), 1);
    md_ = hrz_model_data_areas();
    // A degree-12 field of the test's own: C20 and small random terms.
    std::mt19937 rng(5);
    // The fixed seed repeats the same field on each run.
    std::uniform_real_distribution<double> u(-1e-6, 1e-6);
    for (int n = 2; n <= 12; ++n)
      for (int m = 0; m <= n; ++m) {
        // Triangular index: (2,0) is 3 and (12,12) is 90, so a block holds 91 doubles, or 728
        // bytes. That is where the second block starts; its order-0 entries are zero because they
        // would multiply sin(0).
        const int k = n * (n + 1) / 2 + m;
        hrz_put_f64(md_->gravity + 8 * k, n == 2 && m == 0 ? -4.84165371736e-4 : u(rng));
        hrz_put_f64(md_->gravity + 728 + 8 * k, m == 0 ? 0.0 : u(rng));
      }
    // The degree sits right after both blocks: 2 * 728 = 1456.
    hrz_put_i32(md_->gravity + 1456, 12);
    hrz_put_i32(md_->gravity + 1464, 1);
    hrz_env_out out;
    ASSERT_EQ(hrz_environment_at(0, 0, kStart, kStart + 1.0, 2.0, &out, md_->eop, md_->header), 0);
    run_ = hrz_force_run_settings();
    *run_ = hrz_force_run{};
    // Times given to the force call are days from this epoch, so the 0.3 used below is kStart +
    // 0.3, inside the one-day table.
    run_->run_epoch = kStart;
    run_->sv = 8;
    double r[3], v[3];
    hrz_elements_to_state(kHrzGm, 26.56e6, 0.01, 0.96, 0.8, 0.3, 4000.0, r, v);
    // The state here is x, y, z, vx, vy, vz, position first.
    for (int k = 0; k < 3; ++k) {
      state_[k] = r[k];
      state_[3 + k] = v[k];
    }
  }
  void TearDown() override {
    *run_ = hrz_force_run{};
    hrz_model_data_init();
  }
  // Total acceleration: accel_out + G r.
  int total(const double s[6], const hrz_force_options& o, double a[3], double G[9], int n = 0,
            const int32_t* kinds = nullptr, double* partials = nullptr) {
    double out[3];
    double* rows[3] = {G, G + 3, G + 6};
    const int rc = hrz_force_accel(0.3, s, n, kinds, &o, out, rows, partials, md_);
    // The model returns the acceleration with the part linear in position split off into G, so G r
    // is added back before anything is compared. The result means something only when rc is 0.
    for (int i = 0; i < 3; ++i)
      a[i] = out[i] + G[3 * i] * s[0] + G[3 * i + 1] * s[1] + G[3 * i + 2] * s[2];
    return rc;
  }
  hrz_model_areas* md_ = nullptr;
  hrz_force_run* run_ = nullptr;
  double state_[6];
};

TEST_F(HrzForce, GradientMatchesFiniteDifferences) {
  run_->shadow_override = 1;  // gravitational terms only
  hrz_force_options o;
  o.tide_model = 0;
  double a[3], G[9];
  ASSERT_EQ(total(state_, o, a, G), 0);
  double gscale = 0;
  // The largest element sets the tolerance, since some elements may be close to zero and a
  // relative check on each would fail.
  for (double g : G) gscale = std::fmax(gscale, std::fabs(g));
  const double h = 5.0;
  for (int j = 0; j < 3; ++j) {
    double lo[6], hi[6], al[3], ah[3], Gx[9];
    // Only one position component moves, by 5 m each way; column j of G is then the acceleration
    // difference over 10 m.
    for (int k = 0; k < 6; ++k) lo[k] = hi[k] = state_[k];
    lo[j] -= h;
    hi[j] += h;
    ASSERT_EQ(total(lo, o, al, Gx), 0);
    ASSERT_EQ(total(hi, o, ah, Gx), 0);
    for (int i = 0; i < 3; ++i)
      EXPECT_NEAR(G[3 * i + j], (ah[i] - al[i]) / (2 * h), 1e-6 * gscale) << i << "," << j;
  }
}

TEST_F(HrzForce, CentralTermAndSwitches) {
  // A satellite at 26,560 km: the central term is about 0.565 m/s^2.
  const double at26560[6] = {26.56e6, 0, 0, 0, 3874, 0};
  EXPECT_NEAR(kHrzGm / (26.56e6 * 26.56e6), 0.565, 0.001);
  hrz_force_options o;
  double a[3], G[9];
  ASSERT_EQ(total(at26560, o, a, G), 0);
  EXPECT_NEAR(std::sqrt(hrz_dot3(a, a)), 0.565, 0.001);

  // Each kind takes three values in p, in list order: kind 7 is at index 6, so it starts at p[18],
  // and kind 8 at p[21]. Index 11 is kind 16.
  const int32_t kinds[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 14, 16};
  double p[36], a_lit[3], a_dark[3], a_off[3], p_off[36], p_dark[36];
  run_->shadow_override = 0;
  run_->ecom[0] = -1e-7;
  // Small beside the 1e-7 above: it can shift the size of the difference checked below by about 2
  // percent, within the 10 percent allowed.
  run_->ecom[4] = 2e-9;
  ASSERT_EQ(total(state_, o, a_lit, G, 12, kinds, p), 0);
  for (int k : {0, 1, 2, 3, 4, 5, 11})
    for (int c = 0; c < 3; ++c) EXPECT_EQ(p[3 * k + c], 0.0) << "kind " << kinds[k];
  // Kind 7 is g / 1e7 along e_D: of order 1e-7.
  const double n7 = std::sqrt(p[18] * p[18] + p[19] * p[19] + p[20] * p[20]);
  EXPECT_GT(n7, 0.5e-7);
  EXPECT_LT(n7, 1.5e-7);
  // Kinds 7 and 8 are orthogonal directions.
  EXPECT_NEAR(p[18] * p[21] + p[19] * p[22] + p[20] * p[23], 0.0, 1e-22);

  o.ecom_off = 1;
  ASSERT_EQ(total(state_, o, a_off, G, 12, kinds, p_off), 0);
  for (int k = 0; k < 36; ++k) EXPECT_EQ(p_off[k], p[k]);  // partials stay
  double da[3] = {a_lit[0] - a_off[0], a_lit[1] - a_off[1], a_lit[2] - a_off[2]};
  EXPECT_NEAR(std::sqrt(hrz_dot3(da, da)), 1e-7, 0.1e-7);  // the empirical D0 term

  o.ecom_off = 0;
  run_->shadow_override = 1;
  ASSERT_EQ(total(state_, o, a_dark, G, 12, kinds, p_dark), 0);
  for (double v : p_dark) EXPECT_EQ(v, 0.0);
  // In shadow only the radiation and empirical terms go.
  double dr[3] = {a_lit[0] - a_dark[0], a_lit[1] - a_dark[1], a_lit[2] - a_dark[2]};
  EXPECT_GT(std::sqrt(hrz_dot3(dr, dr)), 1e-8);
  EXPECT_LT(std::sqrt(hrz_dot3(dr, dr)), 1e-6);
}

TEST_F(HrzForce, FailuresWriteNothing) {
  hrz_force_options o;
  double out[3] = {7, 7, 7}, G[9] = {};
  double* rows[3] = {G, G + 3, G + 6};
  // Five days after the epoch is past the end of the one-day table.
  EXPECT_EQ(hrz_force_accel(5.0, state_, 0, nullptr, &o, out, rows, nullptr, md_), 27);
  EXPECT_EQ(out[0], 7.0);
  // At 7,000 km the escape speed is about 10.7 km/s, so 20 km/s gives an unbound orbit, which is
  // refused.
  const double hyper[6] = {7e6, 0, 1e5, 0, 2e4, 0};
  EXPECT_EQ(hrz_force_accel(0.3, hyper, 0, nullptr, &o, out, rows, nullptr, md_), 1);
  hrz_put_i32(md_->radiation + 1024, 0);  // no radiation table
  run_->shadow_override = 0;
  EXPECT_EQ(hrz_force_accel(0.3, state_, 0, nullptr, &o, out, rows, nullptr, md_), 1);
  EXPECT_EQ(out[0], 7.0);
}

TEST(HrzThirdBody, AccelerationAndGradient) {
  // The fourth value is the distance: the squares sum to 10.25e16, so about 3.2e8 m.
  const double body[4] = {3e8, 1e8, -0.5e8, std::sqrt(9e16 + 1e16 + 0.25e16)};
  const double r[3] = {2e7, -1e7, 5e6};
  double a[3] = {0, 0, 0}, G[9];
  hrz_third_body_accel(4.902789e12, r, body, a);
  hrz_third_body_gradient(4.902789e12, r, body, G);
  const double h = 10.0;
  for (int j = 0; j < 3; ++j) {
    double lo[3] = {r[0], r[1], r[2]}, hi[3] = {r[0], r[1], r[2]}, al[3] = {}, ah[3] = {};
    lo[j] -= h;
    hi[j] += h;
    hrz_third_body_accel(4.902789e12, lo, body, al);
    hrz_third_body_accel(4.902789e12, hi, body, ah);
    // The gradient is of order GM / d^3, about 1.5e-13, so 1e-20 asks for agreement to roughly
    // 1e-7 of it.
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(G[3 * i + j], (ah[i] - al[i]) / (2 * h), 1e-20);
  }
}

}  // namespace
