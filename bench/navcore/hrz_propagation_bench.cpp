// A 2-day orbit propagation under the generator's full force model: the
// collocation integrator's 2-hour degree-10 steps beside GSL's rk8pd on the
// same force model, each with its error at the end against a tight-tolerance
// rk8pd run and its force evaluations; one generation of the shared day's
// broadcast ephemerides through the service, and a 7-day generation of 32
// satellites from two days of broadcasts fitted to the tests' reference
// orbits (wall time, force evaluations and generation calls).
#include <benchmark/benchmark.h>

#ifdef HN_HAVE_GSL
#include <gsl/gsl_errno.h>
#include <gsl/gsl_odeiv2.h>
#include <stdlib.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "ephext/colloc.h"
#include "ephext/environment.h"
#include "ephext/force.h"
#include "ephext/model_data.h"
#include "ephext/model_image.h"
#include "ephext/poly_eval.h"
#include "ephext/service.h"
#include "navcore/ephext/gsl/reference_orbit.h"
#include "tools/chipsim/rinex_nav.h"

namespace {

constexpr double kT0 = 55200.0;  // MJD inside the built-in model data
// Both integrators and the environment call span this length, so a change here moves them
// together; colloc_run takes 12 steps a day from it, 24 in all.
constexpr double kDays = 2.0;
// A circular 55-degree orbit at 26,560 km.
void start_state(double s[6]) {
  // The speed is that of a circle under the central term alone, about 3874 m/s, so the full force
  // model bends the orbit away from a true circle. The start lies on the x axis with the velocity
  // tilted by the inclination in the y-z plane.
  const double r = 26.56e6, v = std::sqrt(3.986004415e14 / r), inc = 55.0 * M_PI / 180;
  const double st[6] = {r, 0, 0, 0, v * std::cos(inc), v * std::sin(inc)};
  std::memcpy(s, st, sizeof st);
}

// The setup runs once per process and its result is kept, a failure included: after a null the
// callers skip their runs and nothing is retried.
const hrz_model_areas* model() {
  static const hrz_model_areas* md = [] {
    hrz_model_image_override(nullptr);
    if (hrz_model_data_init() != 1) return static_cast<const hrz_model_areas*>(nullptr);
    hrz_env_out env;
    const hrz_model_areas* m = hrz_model_data_areas();
    if (hrz_environment_at(0, HRZ_ENV_ALL, kT0, kT0 + kDays, 2.0, &env, m->eop, m->header) != 0)
      return static_cast<const hrz_model_areas*>(nullptr);
    // From here the force model is given days counted from kT0, which is why gsl_rhs passes t /
    // 86400 and colloc_run starts its steps at 0.
    hrz_force_run_settings()->run_epoch = kT0;
    return m;
  }();
  return md;
}

// Right-hand side for GSL as a first-order system: y holds position then velocity in metres and
// seconds, and params carries the model data.
int gsl_rhs(double t, const double y[], double f[], void* params) {
  const hrz_model_areas* md = static_cast<const hrz_model_areas*>(params);
  double a[3], G[9];
  double* rows[3] = {G, G + 3, G + 6};
  hrz_force_options o;
  // GSL stops the driver at once on this code instead of retrying with a smaller step, so gsl_run
  // reports the failure.
  if (hrz_force_accel(t / 86400.0, y, 0, nullptr, &o, a, rows, nullptr, md) != 0)
    return GSL_EBADFUNC;
  for (int i = 0; i < 3; ++i) {
    f[i] = y[3 + i];
    // The force call returns the acceleration in two parts, a and a matrix G to be multiplied by
    // the position; leaving out the G terms would integrate a different force from the one meant.
    f[3 + i] = a[i] + G[3 * i] * y[0] + G[3 * i + 1] * y[1] + G[3 * i + 2] * y[2];
  }
  return GSL_SUCCESS;
}

// Position after 2 days with rk8pd at the given absolute tolerance (m).
bool gsl_run(double eps, double out[3]) {
  double y[6];
  start_state(y);
  // rk8pd is an explicit method, so no Jacobian is supplied.
  gsl_odeiv2_system sys = {gsl_rhs, nullptr, 6, const_cast<hrz_model_areas*>(model())};
  // The first trial step is 60 s. With the relative tolerance at 0, eps alone steers the step
  // size; it bounds the estimated error of a single step, not the error after two days, and
  // applies to the velocities in m/s as well.
  gsl_odeiv2_driver* d = gsl_odeiv2_driver_alloc_y_new(&sys, gsl_odeiv2_step_rk8pd, 60.0, eps, 0.0);
  double t = 0.0;
  const int rc = gsl_odeiv2_driver_apply(d, &t, kDays * 86400.0, y);
  gsl_odeiv2_driver_free(d);
  // The position is copied even when the driver failed, so out is only meaningful if the result is
  // true.
  std::memcpy(out, y, 3 * sizeof(double));
  return rc == GSL_SUCCESS;
}

// The tight run is made on the first call and kept, since the benchmark functions may be entered
// several times. The model is checked first because gsl_run hands it to the force function
// unchecked.
const double* reference() {
  static double ref[3];
  static const bool ok = model() != nullptr && gsl_run(1e-9, ref);
  return ok ? ref : nullptr;
}

double distance(const double a[3], const double b[3]) {
  return std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) +
                   (a[2] - b[2]) * (a[2] - b[2]));
}

bool colloc_run(double out[3]) {
  double s0[6];
  start_state(s0);
  // The collocation code wants each coordinate followed by its own velocity: x, vx, y, vy, z, vz.
  double s[6] = {s0[0], s0[3], s0[1], s0[4], s0[2], s0[5]};
  hrz_force_options o;
  const int steps = static_cast<int>(kDays * 12);
  for (int k = 0; k < steps; ++k) {
    double coef[3][12], var[kHrzCollocVarSize], t_ref, h, err;
    if (hrz_colloc_integrate(0, k / 12.0, (k + 1) / 12.0, s, 10, 0, nullptr, nullptr, &o, &t_ref,
                             &h, coef, var, &err, model()) != 0)
      return false;
    // The integrator yields polynomial coefficients about t_ref; evaluating them at the step's
    // end, in seconds from t_ref, gives the state that starts the next step. Without this each
    // step would start from the initial state again.
    hrz_rows_state(coef, 10, h, ((k + 1) / 12.0 - t_ref) * 86400.0, s);
  }
  out[0] = s[0];
  out[1] = s[2];
  out[2] = s[4];
  return true;
}

void BM_HrzCollocTwoDays(benchmark::State& state) {
  const double* ref = reference();
  if (ref == nullptr) {
    state.SkipWithError("model data or reference run unusable");
    return;
  }
  double end[3] = {};
  // Read after reference(), so the evaluations of the tight run are not charged to this benchmark.
  const uint64_t e0 = hrz_force_eval_count();
  for (auto _ : state)
    if (!colloc_run(end)) state.SkipWithError("integration failed");
  state.counters["force_evals"] =
      static_cast<double>(hrz_force_eval_count() - e0) / static_cast<double>(state.iterations());
  // Each iteration starts from the same state, so the last end position stands for them all.
  state.counters["error_m"] = distance(end, ref);
}
BENCHMARK(BM_HrzCollocTwoDays)->Unit(benchmark::kMillisecond);

// rk8pd at the tolerance that gives about the collocation's end error.
void BM_GslRk8pdTwoDays(benchmark::State& state) {
  const double* ref = reference();
  if (ref == nullptr) {
    state.SkipWithError("model data or reference run unusable");
    return;
  }
  // The argument is the negative power of ten: 3 gives 0.001 m, and the registered 0 to 6 sweep
  // from 1 m to 1e-6 m.
  const double eps = std::pow(10.0, -static_cast<double>(state.range(0)));
  double end[3] = {};
  const uint64_t e0 = hrz_force_eval_count();
  for (auto _ : state)
    if (!gsl_run(eps, end)) state.SkipWithError("integration failed");
  state.counters["force_evals"] =
      static_cast<double>(hrz_force_eval_count() - e0) / static_cast<double>(state.iterations());
  state.counters["error_m"] = distance(end, ref);
}
BENCHMARK(BM_GslRk8pdTwoDays)
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->Arg(3)
    ->Arg(4)
    ->Arg(5)
    ->Arg(6)
    ->Unit(benchmark::kMillisecond);

// The shared day's broadcast ephemerides up to 16:00 into a fresh service
// (2005 model image made by tools/hrzimage), then generation until done.
void BM_HrzGenerateSharedDay(benchmark::State& state) {
  rinex::NavFile nav;
  if (!rinex::read_nav(std::string(HN_TESTDATA_DIR) + "/gnss/0759-2005-092.05n", &nav)) {
    state.SkipWithError("shared test data absent");
    return;
  }
  char img[] = "/tmp/hrzbenchimgXXXXXX";
  // mkstemp only reserves a unique name here; the script writes the image by that name, so the
  // descriptor is closed at once.
  const int fd = mkstemp(img);
  if (fd < 0) return;
  close(fd);
  const std::string cmd = "/usr/bin/python3 " HN_SOURCE_DIR "/tools/hrzimage/hrzimage --start-mjd 53371 --out " +
                          std::string(img) + " > /dev/null 2>&1";
  if (std::system(cmd.c_str()) != 0 || hrz_model_image_override(img) != 1) {
    unlink(img);
    state.SkipWithError("tools/hrzimage failed");
    return;
  }
  unlink(img);
  char tmpl[] = "/tmp/hrzbenchXXXXXX";
  const std::string dir = std::string(mkdtemp(tmpl)) + "/";
  uint64_t evals = 0;
  int calls = 0;
  for (auto _ : state) {
    state.PauseTiming();
    // Files left by an earlier iteration are removed before the service starts, so that each
    // generation begins with an empty directory.
    for (const char* name : {"ARC.BIN", "HRZ.BIN"}) std::remove((dir + name).c_str());
    hrz_api_set_path(dir.c_str());
    hrz_api_init();
    for (const rinex::Ephemeris& e : nav.eph) {
      // Keeps week 1316 up to a toe of 576000 s, which is 16:00 on the week's last day.
      if (e.week != 1316 || e.toe > 6 * 86400 + 16 * 3600) continue;
      uint32_t w[24];
      rinex::eph_words(e, w);
      hrz_api_put_broadcast_eph(e.prn, w);
    }
    hrz_api_check_status(0, 0);
    state.ResumeTiming();
    // Taken after the setup, so only evaluations made during generation are counted.
    const uint64_t e0 = hrz_force_eval_count();
    calls = 0;
    while (hrz_api_generate(0, 0) == 0) ++calls;
    evals = hrz_force_eval_count() - e0;
  }
  state.counters["force_evals"] = static_cast<double>(evals);
  state.counters["calls"] = calls;
  for (const char* name : {"ARC.BIN", "HRZ.BIN"}) std::remove((dir + name).c_str());
  rmdir(dir.c_str());
  // Puts the built-in model data back in force for whatever runs next.
  hrz_model_image_override(nullptr);
}
BENCHMARK(BM_HrzGenerateSharedDay)->Unit(benchmark::kMillisecond)->Iterations(1);

// 32 satellites in six planes, two days of broadcasts each (24, every 2
// hours) into a fresh service with the built-in model data, then generation
// until done: 7-day predictions (long arcs).
void BM_HrzGenerateSevenDays32(benchmark::State& state) {
  using namespace hrz_ref;
  if (!table().ok()) {
    state.SkipWithError("python3-erfa table failed");
    return;
  }
  hrz_model_image_override(nullptr);
  if (hrz_model_data_init() != 1) {
    state.SkipWithError("model data unusable");
    return;
  }
  load_field(hrz_model_data_areas());
  // Ordered by broadcast, then satellite: PRN 7 of broadcast 2 lands at 32 + 6 = 38, and the
  // feeding loop turns 38 back into PRN 38 % 32 + 1 = 7. Both index formulas must change together.
  std::vector<std::array<uint32_t, 24>> words(32 * kBroadcasts);
  for (int prn = 1; prn <= 32; ++prn) {
    // PRN 14 gets plane 1 and slot 2. Planes 0 and 1 hold six satellites, the other four hold
    // five.
    const int plane = (prn - 1) % 6, slot = (prn - 1) / 6;
    const sv_case c = {prn, 0.002 + 0.0004 * prn, 54.5 + 0.05 * prn, 60.0 * plane + 5,
                       37.0 * prn, 60.0 * slot + 13.0 * plane};
    orbit o;
    if (!integrate(c, &o)) {
      state.SkipWithError("reference orbit failed");
      return;
    }
    for (int b = 1; b <= kBroadcasts; ++b)
      broadcast_words(o, prn, b, words[(b - 1) * 32 + prn - 1].data());
  }
  char tmpl[] = "/tmp/hrzbench7XXXXXX";
  const std::string dir = std::string(mkdtemp(tmpl)) + "/";
  uint64_t evals = 0;
  int calls = 0;
  for (auto _ : state) {
    state.PauseTiming();
    for (const char* name : {"ARC.BIN", "HRZ.BIN"}) std::remove((dir + name).c_str());
    hrz_api_set_path(dir.c_str());
    hrz_api_init();
    for (int k = 0; k < 32 * kBroadcasts; ++k) hrz_api_put_broadcast_eph(k % 32 + 1, words[k].data());
    const int32_t tow = static_cast<int32_t>(kLastToe);
    hrz_api_check_status(kWeek, tow);
    state.ResumeTiming();
    const uint64_t e0 = hrz_force_eval_count();
    // The call that ends the loop with a nonzero result is not counted, so the counter is one less
    // than the calls made.
    calls = 0;
    while (hrz_api_generate(kWeek, tow) == 0) ++calls;
    evals = hrz_force_eval_count() - e0;
  }
  uint8_t flags[32] = {};
  hrz_api_get_sv_flags(kWeek, static_cast<int32_t>(kLastToe), flags);
  int seven_days = 0;
  // 166 hours is seven days less two hours, so a satellite slightly short of the full week still
  // counts.
  for (uint8_t f : flags) seven_days += f >= 166 ? 1 : 0;  // hours left at the last toe
  state.counters["force_evals"] = static_cast<double>(evals);
  state.counters["calls"] = calls;
  state.counters["svs_7_days"] = seven_days;
  for (const char* name : {"ARC.BIN", "HRZ.BIN"}) std::remove((dir + name).c_str());
  rmdir(dir.c_str());
}
BENCHMARK(BM_HrzGenerateSevenDays32)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
#endif
