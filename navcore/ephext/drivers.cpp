/*
 * Integrates one satellite's orbit in 2-hour steps from a start state found either in stored rows
 * or through two of the given positions. Both entry points reset the shared settings, allocate a
 * zeroed work block and go through build_grid, initial_state and propagate. When an arc is fitted,
 * observe gathers normal equations during a pass, solve turns them into accelerations kept in the
 * shared force settings, and first_orbit derives the elements again for the next pass. build_grid
 * must come before any pass, because it fills the environment table that propagate and observe
 * read. A failing step leaves its code in g_status and travels up as 0.
 */
#include "drivers.h"

#include <cmath>
#include <cstring>

#include "arc_ingest.h"
#include "colloc.h"
#include "environment.h"
#include "file_io.h"
#include "force.h"
#include "gps_time.h"
#include "model_data.h"
#include "moon_shadow.h"
#include "nutation.h"
#include "orbit_tools.h"
#include "poly_eval.h"
#include "port.h"
#include "precession.h"
#include "shadow.h"
#include "shadow_boundary.h"
#include "shadow_split.h"
#include "short_period.h"
#include "step_grid.h"
#include "twobody.h"
#include "vecmat.h"

namespace {

constexpr int kParams = 15;
constexpr int kDegree = 10;
constexpr int kVar = 3 * kParams;  // 45 position (or velocity) partials
constexpr double kStepHours = 2.0;
constexpr double kUnit = 1.0 / 1440.0;  // grid unit: one minute
constexpr double kC20Rate = 3.183450645584916e-14;
constexpr size_t kOffC20 = 3 * 8;

int32_t g_status = 0;

// The run's work arrays, one zero-filled block released on every exit.
struct run_arrays {
  // extend first stores the epochs as the arc delivers them and subtracts t0 once that is known.
  double obs_t[kHrzMaxSamples];  // days from t0
  double obs_xyz[3][kHrzMaxSamples];
  int n_obs;
  double grid[kHrzMaxSteps + 1];
  int n_steps;
  // N is row-major; solve overwrites it with its inverse, so it must be cleared before the next
  // estimating pass.
  double N[kParams * kParams], b[kParams];
  int piv1[kParams], piv2[kParams];
  double coef[3][12];
  double var_coef[kHrzCollocVarSize];
  // Position and velocity alternate, so the position is at indices 0, 2 and 4.
  double state[6];         // (x, vx), (y, vy), (z, vz)
  // The 45 position partials come first, then the 45 velocity partials. Parameter k on axis m is
  // at 3 * k + m in its half: parameter 2 on axis 1 is at 7 and at 45 + 7 = 52.
  double var_state[2 * kVar];
  hrz_shadow_event_list events;
  uint8_t dir[kHrzDirectorySize];
};

struct run {
  int sv;
  double t0, end;  // MJD
  double el[6];    // a, e, i, node, argp, u_ref at t0
  double pair_t[2], pair_pos[6];
  hrz_force_options options;
  run_arrays* w;
};

int fail(int code) {
  g_status = code;
  return 0;
}

// True when the epoch is within 1 ms of a whole second that is a multiple of seconds in its day.
// The rounding absorbs the error of a day fraction: 0.0833333333 gives 7199.999997 s, which rounds
// to 7200 and passes for 7200. A value just under midnight rounds to 86400 and passes too.
bool on_boundary(double mjd, int32_t seconds) {
  const double sod = (mjd - std::floor(mjd)) * 86400.0;
  const double r = std::fmod(std::round(sod), static_cast<double>(seconds));
  return std::fabs(sod - std::round(sod)) < 1e-3 && r == 0.0;
}

double mm(double x) { return hrz_round(x * 1000.0) / 1000.0; }

// Common start of a run: caches afresh, model values as loaded plus the
// secular C20 for t0, the run settings for sv.
void run_start(int sv) {
  g_status = 0;
  hrz_precession_cache_reset();
  hrz_short_period_cache_reset();
  hrz_nutation_cache_reset();
  hrz_shadow_split_reset();
  hrz_force_run* fr = hrz_force_run_settings();
  fr->run_epoch = 0.0;
  // The fit works in scaled parameters: the first stays in metres, the others are multiplied by
  // 1e7. initial_state divides the partials by these factors and solve divides its result by them,
  // so a scaled correction of 0.5 is an acceleration of 5e-8.
  for (int k = 0; k < kParams; ++k) fr->param_scale[k] = k == 0 ? 1.0 : 1e7;
  std::memset(fr->ecom, 0, sizeof fr->ecom);
  fr->shadow_override = -1;
  fr->sv = sv;
  // Must come before add_secular_c20, which adds to the value in the image: starting from the
  // loaded one keeps the drift from piling up from run to run.
  hrz_force_defaults_restore();
}

void add_secular_c20(double t0) {
  uint8_t* g = hrz_model_data_areas()->gravity + kOffC20;
  double c20;
  std::memcpy(&c20, g, sizeof c20);  // the image is little-endian, as the host
  // The drift counts days from MJD 46431: at t0 = 56431 it adds 10000 * 3.18e-14, about 3.18e-10.
  c20 += kC20Rate * (t0 - 46431.0);
  std::memcpy(g, &c20, sizeof c20);
}

// The 2-hour grid from t0 to the end and the environment table over it.
int build_grid(run& r) {
  double first;
  const int rc = hrz_step_grid(kStepHours, 0.0, r.end - r.t0, kUnit, &r.w->n_steps, r.w->grid,
                               &first);
  // 149 steps have 150 end points, as many as the environment table holds; at 2 hours each that is
  // about 12.4 days.
  if (rc != 0 || r.w->n_steps > kHrzMaxSteps - 1) return fail(90);
  if (!on_boundary(r.t0 + r.w->grid[r.w->n_steps], 3600)) return fail(91);
  const hrz_model_areas* md = hrz_model_data_areas();
  hrz_env_out env;
  // An epoch of 0 asks for the table to be built from t0 to the end; the later calls pass a real
  // epoch and interpolate in it.
  const int erc =
      hrz_environment_at(0, HRZ_ENV_ALL, r.t0, r.end, kStepHours, &env, md->eop, md->header);
  if (erc != 0) return fail(erc);
  hrz_force_run_settings()->run_epoch = r.t0;
  add_secular_c20(r.t0);
  return 1;
}

// The elements at t0 of the orbit through the run's two chosen positions.
int first_orbit(run& r) {
  double coef[3][12], s[6];
  hrz_kepler k{};
  const int rc = hrz_propagate_span(r.pair_t, r.pair_pos, 0.0, kStepHours, kUnit, kDegree,
                                    &r.options, coef, s, &k, hrz_model_data_areas());
  if (rc != 0) return fail(rc);
  // Times here are relative to t0, so the perigee passage becomes the argument of latitude at time
  // 0. initial_state makes the reverse conversion with mode 0.
  double u = 0.0, tp = k.t_p;
  hrz_time_argument_of_latitude(1, k.a, k.e, k.argp, 0.0, &tp, &u);
  const double el[6] = {k.a, k.e, k.i, k.node, k.argp, u};
  std::memcpy(r.el, el, sizeof el);
  return 1;
}

int choose_pair(run& r) {
  const double* xyz[3] = {r.w->obs_xyz[0], r.w->obs_xyz[1], r.w->obs_xyz[2]};
  int count = 0, out_sv = 0;
  hrz_select_position_pairs(1, &r.sv, r.w->n_obs, kStepHours, r.sv, r.w->obs_t, xyz, &count,
                            &out_sv, r.pair_t, r.pair_pos);
  return count == 1 ? 1 : fail(81);
}

// The state at t0 from the elements and, when estimating, the two-body
// partials (divided by the scales) as the variational start.
void initial_state(run& r, bool partials) {
  const double a = r.el[0], e = r.el[1], i = r.el[2], node = r.el[3], argp = r.el[4];
  double u = r.el[5], tp = 0.0;
  hrz_time_argument_of_latitude(0, a, e, argp, 0.0, &tp, &u);
  double pos[3], vel[3];
  // tp is the perigee passage relative to t0, so the time since perigee at t0 is -tp.
  hrz_elements_to_state(kHrzGm, a, e, i, node, argp, -tp, pos, vel);
  for (int c = 0; c < 3; ++c) {
    r.w->state[2 * c] = pos[c];
    r.w->state[2 * c + 1] = vel[c];
  }
  // Only the six elements get starting partials below. Those of the nine accelerations stay 0,
  // since the state at t0 does not depend on them; they grow during the integration.
  std::memset(r.w->var_state, 0, sizeof r.w->var_state);
  if (!partials) return;
  double dpos[45], dvel[45];
  hrz_kepler_partials(0, r.sv, 0.0, 0.0, a, e, i, node, argp, tp, dpos, dvel);
  const double* scale = hrz_force_run_settings()->param_scale;
  for (int k = 0; k < 6; ++k)
    for (int m = 0; m < 3; ++m) {
      // Turns the axis-by-parameter layout of dpos into the parameter-by-axis layout of var_state,
      // and makes the partial refer to the scaled parameter.
      r.w->var_state[3 * k + m] = dpos[m * 15 + k] / scale[k];
      r.w->var_state[kVar + 3 * k + m] = dvel[m * 15 + k] / scale[k];
    }
}

void write_run_word(int sv, uint8_t* word) { hrz_store_write_sv_word(sv, word); }

// One observation: eclipse mark, residual screening and (when estimating)
// its normal-equation terms. 1, or 0 with status 81.
int observe(run& r, int i, double t_ref, double h, bool estimate, bool first_iteration,
            bool write_word) {
  run_arrays& w = *r.w;
  double pv[6];
  const double t_s = (w.obs_t[i] - t_ref) * 86400.0;
  if (hrz_poly_eval(1, kDegree, 3, h, t_s, w.coef, pv) != 0) return fail(34);
  const double comp[3] = {pv[0], pv[1], pv[2]}, vel[3] = {pv[3], pv[4], pv[5]};
  if (write_word) {
    const hrz_model_areas* md = hrz_model_data_areas();
    hrz_env_out env;
    uint8_t* word = w.dir + 256 + 4 * (r.sv - 1);
    if (hrz_environment_at(r.t0 + w.obs_t[i], HRZ_ENV_ALL, 0, 0, 0, &env, md->eop, md->header) ==
        0) {
      int in_shadow = 0;
      hrz_earth_shadow_test(comp, env.sun, &in_shadow);
      double vis, depth, go, gi;
      hrz_moon_shadow(comp, env.moon, env.sun, &vis, &depth, &go, &gi);
      // The mark is 1 for the Earth's shadow, 2 for the Moon's and 3 for both at one sample after
      // a 2; it never falls here. One sample moves it by one branch at most: starting from 0,
      // samples that meet both conditions give 1, then 2, then 3.
      uint8_t mark = word[0];
      if (in_shadow && mark == 0) mark = 1;
      else if (vis == 0.0 && mark < 2) mark = 2;
      else if (in_shadow && vis == 0.0 && mark == 2) mark = 3;
      // The store is written only when the mark changes, not at every sample.
      if (mark != word[0]) {
        word[0] = mark;
        write_run_word(r.sv, word);
      }
    }
  }
  const double obs[3] = {w.obs_xyz[0][i], w.obs_xyz[1][i], w.obs_xyz[2][i]};
  double d[3], len = 0.0;
  for (int c = 0; c < 3; ++c) {
    d[c] = comp[c] - obs[c];
    len += d[c] * d[c];
  }
  len = std::sqrt(len);
  if (first_iteration && write_word) {
    uint8_t* word = w.dir + 256 + 4 * (r.sv - 1);
    // The distance in units of 10 m, cut to a byte: 37 m gives 3. From 2560 m on the byte keeps
    // its former value. Each sample overwrites the one before, so the last that fits remains;
    // extend writes the word after the first pass.
    const double v = len / 10.0;
    if (v < 256.0) word[1] = static_cast<uint8_t>(v);
  }
  double rvn[3];
  hrz_project_rvn(d, comp, vel, rvn);
  // Written as a negated "within limits" so that a NaN residual fails as well.
  if (!(std::fabs(rvn[0]) <= 100.0 && std::fabs(rvn[1]) <= 500.0 && std::fabs(rvn[2]) <= 100.0))
    return fail(81);
  if (!estimate) return 1;
  double part[2 * kVar];
  // hrz_var_state takes time as a fraction of h, while hrz_poly_eval above takes seconds.
  hrz_var_state(w.var_coef, kDegree, kParams, h, t_s / h, part);
  for (int c = 0; c < 3; ++c) {
    double A[kParams];
    for (int k = 0; k < kParams; ++k) A[k] = part[3 * k + c];
    for (int j = 0; j < kParams; ++j) {
      // d is computed minus observed, so the minus sign makes the solution a correction to add to
      // the parameters. Each sample gives three equations of equal weight, one per axis.
      w.b[j] -= d[c] * A[j];
      for (int k = 0; k < kParams; ++k) w.N[j * kParams + k] += A[j] * A[k];
    }
  }
  return 1;
}

// One pass over the grid from the current initial state. Segments: those
// whose start lies in (E - 0.0875, E - 1/240) when `penultimate`, those
// after E - 1/240 when `final_pass` (with the parameters), none otherwise.
int propagate(run& r, bool estimate, bool first_iteration, bool write_word, double E,
              bool penultimate, bool final_pass, hrz_sv_workspace* ws, double last_rows[3][12]) {
  run_arrays& w = *r.w;
  const hrz_model_areas* md = hrz_model_data_areas();
  hrz_force_run* fr = hrz_force_run_settings();
  static const int32_t kinds[kParams] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
  if (estimate) {
    std::memset(w.N, 0, sizeof w.N);
    std::memset(w.b, 0, sizeof w.b);
  }
  // Moves forward only, through all the steps, so the sample epochs must be in ascending order.
  int next_obs = 0;
  for (int k = 1; k <= w.n_steps; ++k) {
    const double ta = w.grid[k - 1], tb = w.grid[k];
    hrz_env_out env;
    int rc = hrz_environment_at(r.t0 + ta, HRZ_ENV_SUN, 0, 0, 0, &env, md->eop, md->header);
    if (rc != 0) return fail(rc);
    const double pos[3] = {w.state[0], w.state[2], w.state[4]};
    int shadow = 0;
    hrz_earth_shadow_test(pos, env.sun, &shadow);
    // The shadow state at the start of the step is held for the whole integration; the calls after
    // it rework the rows for shadow crossings within the step.
    fr->shadow_override = shadow;
    double t_ref = 0.0, h = 0.0, err = 0.0;
    // The integrator is handed w.state and w.var_state themselves, so the split step gets copies
    // of the values at ta.
    const double start_state[6] = {w.state[0], w.state[1], w.state[2],
                                   w.state[3], w.state[4], w.state[5]};
    double start_var[2 * kVar];
    std::memcpy(start_var, w.var_state, sizeof start_var);
    rc = hrz_colloc_integrate(0, ta, tb, w.state, kDegree, kParams, kinds, w.var_state, &r.options,
                              &t_ref, &h, w.coef, w.var_coef, &err, md);
    if (rc != 0) return fail(rc);
    // h is a divisor further down and in observe, so a zero step has to stop the run here.
    if (h == 0.0) return fail(23);
    rc = hrz_integrate_across_shadow(r.t0, w.grid, k, kDegree, kParams, kinds, &r.options, h,
                                     w.coef, w.var_coef, r.sv, nullptr, md);
    if (rc != 0) return fail(rc);
    rc = hrz_moon_shadow_correction(r.sv, 0, 2, r.t0, w.grid, k, t_ref, h, kDegree, kParams,
                                    &r.options, 50, w.coef, &w.events, md);
    if (rc != 0) return fail(rc);
    rc = hrz_integrate_split_step(2, r.t0, w.grid, k, kDegree, kParams, kinds, &r.options,
                                  start_state, start_var, h, w.coef, w.var_coef, md);
    if (rc != 0) return fail(rc);

    for (; next_obs < w.n_obs; ++next_obs) {
      const double to = w.obs_t[next_obs];
      // A sample exactly at tb is left to the next step, except in the last step, which has no
      // successor. With 2-hour steps, a sample at 2 h is compared with step 2. Samples past the
      // end of the grid are not used.
      if (to >= tb && k < w.n_steps) break;
      if (to > tb) break;
      if (observe(r, next_obs, t_ref, h, estimate, first_iteration, write_word) == 0) return 0;
    }

    const double start_mjd = r.t0 + ta;
    // 0.0875 day is 2 h 6 min and 1/240 day is 6 min, so this picks the step that starts 2 hours
    // before E, with 6 minutes of tolerance. The final pass takes the steps from E onward; as it
    // runs later, the segments enter ws in time order.
    const bool seg_before = start_mjd < E - 1.0 / 240 && start_mjd > E - 0.0875;
    if (ws != nullptr && ((penultimate && seg_before) || (final_pass && start_mjd > E - 1.0 / 240)))
      if (hrz_workspace_append_segment(start_mjd, w.coef, ws) < 0) return fail(22);
    if (last_rows != nullptr) std::memcpy(last_rows, w.coef, sizeof w.coef);

    // The next step starts from the corrected rows evaluated at tb, not from the integrator's own
    // end state, so the shadow corrections carry over.
    hrz_rows_state(w.coef, kDegree, h, (tb - t_ref) * 86400.0, w.state);
    hrz_var_state(w.var_coef, kDegree, kParams, h, (tb - t_ref) * 86400.0 / h, w.var_state);
  }
  return 1;
}

// Solves the normal equations; corrections of the nine empirical values.
int solve(run& r, double corr[9]) {
  run_arrays& w = *r.w;
  double det = 0.0;
  // Replaces N by its inverse; a determinant of 0 means the samples do not determine all 15
  // parameters.
  hrz_matrix_invert(w.N, kParams, &det, w.piv1, w.piv2);
  if (det == 0.0) return fail(22);
  const double* scale = hrz_force_run_settings()->param_scale;
  // The six elements are solved for jointly, but their corrections are not applied: first_orbit
  // finds the elements again from the two chosen positions under the new accelerations.
  for (int j = 6; j < kParams; ++j) {
    double x = 0.0;
    for (int k = 0; k < kParams; ++k) x += w.N[j * kParams + k] * w.b[k];
    corr[j - 6] = x / scale[j];
  }
  return 1;
}

run_arrays* arrays_alloc() {
  void* p = hrz_port_malloc(sizeof(run_arrays));
  if (p != nullptr) std::memset(p, 0, sizeof(run_arrays));
  return static_cast<run_arrays*>(p);
}

// A single 0 among the nine accelerations rejects the stored set.
bool params_usable(const double params[15]) {
  for (int k = 0; k < 9; ++k)
    if (params[k] == 0.0) return false;
  return true;
}

// Works in three ways. Continuing takes elements and accelerations from the stored last segment
// and makes one pass. A single ephemeris fits the position pair and makes one pass, with stored
// accelerations if they can be used. A full arc makes three passes: two that estimate and a final
// one that produces the prediction.
int extend(run& r, hrz_arc_record* rec, hrz_sv_workspace* ws, int cont, int kind1, double days) {
  run_arrays& w = *r.w;
  hrz_force_run* fr = hrz_force_run_settings();
  ws->count = 0;
  std::memset(ws->seg, 0, sizeof ws->seg);
  double last_rows[3][12] = {}, last_mjd = 0.0, stored[15] = {};
  bool readable = false, usable = false;
  if (cont != 0 || kind1 != 0) {
    readable = hrz_store_read_last_segment(r.sv, last_rows, &last_mjd, stored) == 1 &&
               last_mjd > 0.0;
    usable = readable && params_usable(stored);
  }
  int iterations = 3;
  double E;
  if (cont != 0) {
    // A prediction started from a single ephemeris carries empirical
    // accelerations of 0; it is continued all the same.
    if (!readable) return fail(22);
    int32_t week = 0, sow = 0;
    // The stored segment starts at last_mjd, so the new run starts 2 hours later. Going through
    // whole seconds of the week drops the rounding error of the day fraction.
    hrz_mjd_to_week_sow(last_mjd + 1.0 / 12, &week, &sow);
    r.t0 = hrz_week_sow_to_mjd(week, sow);
    double pv[6];
    // Evaluates the stored rows at 7200 s of a 7200 s step, the segment's end, so the new orbit
    // joins the old one there.
    if (hrz_poly_eval(1, kDegree, 3, 7200.0, 7200.0, last_rows, pv) != 0) return fail(34);
    double a, e, i, node, argp, tp, M;
    if (hrz_state_to_elements(0.0, pv, pv + 3, &a, &e, &i, &node, &argp, &tp, &M) != 0)
      return fail(22);
    double u = 0.0;
    hrz_time_argument_of_latitude(1, a, e, argp, 0.0, &tp, &u);
    const double el[6] = {a, e, i, node, argp, u};
    std::memcpy(r.el, el, sizeof el);
    std::memcpy(fr->ecom, stored, sizeof fr->ecom);
    iterations = 1;
    E = last_mjd;
    r.end = r.t0 + days;
  } else {
    hrz_arc_samples_begin(rec);
    double t, p[3];
    while (w.n_obs < kHrzMaxSamples && hrz_arc_next_sample(rec, &t, p)) {
      w.obs_t[w.n_obs] = t;
      for (int c = 0; c < 3; ++c) w.obs_xyz[c][w.n_obs] = mm(p[c]);
      ++w.n_obs;
    }
    if (w.n_obs == 0) return fail(22);
    r.t0 = rec->arc_start;
    for (int i = 0; i < w.n_obs; ++i) w.obs_t[i] -= r.t0;
    // A length of 2 hours or less, 0 included, becomes one day; a continued run keeps days as
    // given.
    if (days == 0.0 || days <= 1.0 / 12) days = 1.0;
    E = rec->arc_end;
    if (kind1 != 0) {
      iterations = 1;
      if (usable) {
        std::memcpy(fr->ecom, stored, sizeof fr->ecom);
        // Accelerations from a prediction whose last segment starts more than 7 days before the
        // arc's end are dropped for zeros.
        if (rec->arc_end - (last_mjd) > 7.0) std::memset(fr->ecom, 0, sizeof fr->ecom);
      }
      r.end = usable ? r.t0 + days + 0.25 : rec->arc_end + 1.0 / 12 + days;
    } else {
      // The extra 2 hours let the last step start a full days after arc_end: with days = 1 the run
      // ends 26 hours after it.
      r.end = rec->arc_end + 1.0 / 12 + days;
    }
  }
  if (!on_boundary(r.end, 7200)) return fail(93);
  if (build_grid(r) == 0) return 0;
  // A continued run already has its elements and has no samples, so observe is not called in its
  // pass.
  if (cont == 0) {
    if (choose_pair(r) == 0 || first_orbit(r) == 0) return 0;
  }
  // observe changes words of this directory copy, so it must be read before the first pass.
  hrz_store_read_directory(w.dir);
  for (int it = 1; it <= iterations; ++it) {
    const bool final_pass = it == iterations;
    // The final pass needs no partials; it integrates with the last accelerations and still
    // screens the residuals.
    initial_state(r, !final_pass);
    if (propagate(r, !final_pass, it == 1, true, E, it == iterations - 1, final_pass, ws,
                  nullptr) == 0)
      return 0;
    if (it == 1) write_run_word(r.sv, w.dir + 256 + 4 * (r.sv - 1));
    if (final_pass) break;
    double corr[9];
    if (solve(r, corr) == 0) return 0;
    for (int k = 0; k < 9; ++k) fr->ecom[k] = it == 1 ? corr[k] : fr->ecom[k] + corr[k];
    // Needed after each change of the accelerations, because the orbit through the same two
    // positions changes with them.
    if (first_orbit(r) == 0) return 0;
  }
  double params[15] = {};
  std::memcpy(params, fr->ecom, sizeof fr->ecom);
  hrz_workspace_set_params(params, ws);
  return 1;
}

}  // namespace

int32_t hrz_prop_status() { return g_status; }

// Once the arrays exist, success and failure both go through the release and the restoring of the
// model values, which undoes the C20 drift.
int hrz_propagate_extend(int sv, hrz_arc_record* rec, hrz_sv_workspace* ws, int cont, int kind1,
                         double days) {
  if (!hrz_sv_ok(sv) || rec == nullptr || ws == nullptr) return 0;
  run_start(sv);
  run r{};
  r.sv = sv;
  r.w = arrays_alloc();
  if (r.w == nullptr) return 0;
  const int ok = extend(r, rec, ws, cont, kind1, days);
  hrz_port_free(r.w);
  hrz_force_defaults_restore();
  return ok;
}

// Makes a single pass without estimation, with the accelerations at the zeros set by run_start.
// seg_out is written only on success.
int hrz_propagate_full(int sv, const hrz_arc_entry& slot, double seg_out[3][kHrzSegmentCoeffs],
                       double hours) {
  if (!hrz_sv_ok(sv)) return 0;
  run_start(sv);
  run r{};
  r.sv = sv;
  r.w = arrays_alloc();
  if (r.w == nullptr) return 0;
  int ok = 0;
  r.t0 = hrz_gps_seconds_to_mjd(slot.time);
  // With hours = 4 the run lasts 6 hours, three steps, and the last one covers hours 4 to 6.
  r.end = hrz_gps_seconds_to_mjd(slot.time) + (2.0 + hours) / 24.0;
  run_arrays& w = *r.w;
  for (int k = 0; k < kHrzArcSamples; ++k) {
    // The slot's positions are 900 s apart, the first at t0.
    w.obs_t[k] = 900.0 * k / 86400.0;
    for (int c = 0; c < 3; ++c) w.obs_xyz[c][k] = mm(slot.xyz[3 * k + c]);
  }
  w.n_obs = kHrzArcSamples;
  double last[3][12] = {};
  if (!on_boundary(r.end, 7200)) {
    fail(93);
  } else if (build_grid(r) == 1 && choose_pair(r) == 1 && first_orbit(r) == 1) {
    initial_state(r, false);
    ok = propagate(r, false, false, false, 0.0, false, false, nullptr, last);
    if (ok == 1)
      for (int c = 0; c < 3; ++c) std::memcpy(seg_out[c], last[c], sizeof seg_out[c]);
  }
  hrz_port_free(r.w);
  hrz_force_defaults_restore();
  return ok;
}
