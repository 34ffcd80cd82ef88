// The collocation integrator under the generator's full force model
// (central term, Sun and Moon, the model image's gravity field with tides,
// radiation pressure) against GSL's rk8pd at tight tolerance on the same
// model, over two days.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>

#include "ephext/environment.h"
#include "ephext/model_data.h"
#include "ephext/poly_eval.h"
#include "ephext/twobody.h"
#include "ephext/vecmat.h"
#include "navcore/ephext/gsl/rk8pd.h"

namespace {

constexpr double kStart = 55200.0;  // MJD inside the built-in model data
constexpr double kDays = 2.0;

struct orbit_case {
  const char* name;
  double e, inc, node, argp, t_from_perigee;
  int sv;
};

// c = 10 in one-hour steps stays within 1 cm of rk8pd; the drivers'
// two-hour steps within 0.3 m (the degree-10 polynomial over 60 degrees of
// arc, the same with the central term alone).
TEST(HrzCollocRk8pd, TwoDaysOfTheFullForceModel) {
  hrz_model_image_override(nullptr);
  ASSERT_EQ(hrz_model_data_init(), 1);
  const hrz_model_areas* md = hrz_model_data_areas();
  hrz_env_out env;
  ASSERT_EQ(hrz_environment_at(0, HRZ_ENV_ALL, kStart, kStart + kDays, 2.0, &env, md->eop,
                               md->header),
            0);
  hrz_force_run* run = hrz_force_run_settings();
  *run = hrz_force_run{};
  run->run_epoch = kStart;
  const orbit_case orbits[] = {
      {"circular, 55 deg", 0.0, 55.0 * M_PI / 180, 0.0, 0.0, 0.0, 3},
      {"e 0.02, 52 deg", 0.02, 0.91, 2.1, 1.2, 9000.0, 17},
      {"e 0.005, 64 deg", 0.005, 1.12, 4.0, 5.5, 20000.0, 25},
  };
  const struct {
    int steps_per_day;
    double bar_m;
  } grids[] = {{24, 0.01}, {12, 0.3}};
  for (const orbit_case& c : orbits) {
    run->sv = c.sv;
    double r[3], v[3];
    hrz_elements_to_state(kHrzGm, 26.56e6, c.e, c.inc, c.node, c.argp, c.t_from_perigee, r, v);
    double ref[6] = {r[0], r[1], r[2], v[0], v[1], v[2]};
    ASSERT_TRUE(rk8pd_propagate({hrz_force_accel, md}, 0.0, kDays * 86400.0, 1e-9, ref));
    for (const auto& g : grids) {
      SCOPED_TRACE(std::string(c.name) + ", steps per day " + std::to_string(g.steps_per_day));
      double s[6] = {r[0], v[0], r[1], v[1], r[2], v[2]};
      hrz_force_options o;
      const double step = 1.0 / g.steps_per_day;
      for (int k = 0; k < kDays * g.steps_per_day; ++k) {
        double coef[3][12], var[kHrzCollocVarSize], t_ref, h, err;
        ASSERT_EQ(hrz_colloc_integrate(0, k * step, (k + 1) * step, s, 10, 0, nullptr, nullptr, &o,
                                       &t_ref, &h, coef, var, &err, md),
                  0);
        hrz_rows_state(coef, 10, h, ((k + 1) * step - t_ref) * 86400.0, s);
      }
      const double d[3] = {s[0] - ref[0], s[2] - ref[1], s[4] - ref[2]};
      const double err_m = std::sqrt(hrz_dot3(d, d));
      std::printf("%s, %d steps a day: %.4f m after 2 days\n", c.name, g.steps_per_day, err_m);
      EXPECT_LT(err_m, g.bar_m);
    }
  }
  *run = hrz_force_run{};
}

}  // namespace
