// SV states of the day's broadcast ephemerides: the engine's orbit model
// (position, velocity, acceleration, jerk, clock and variance per SV) beside
// librtklib's eph2pos (position and clock) on the same ephemerides and times.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "bench/navcore/day_ephemerides.h"
#include "satdata/orbit/orbit_model.h"
#ifdef HN_HAVE_RTKLIB
#include "navcore/rtklib_callbacks.inc"
#include "navcore/rtklib_oracle.h"
#endif

namespace {

struct Set {
  std::vector<eph_params> eph;
  bool ok = false;
};

// Loaded once, on the first call, which both benchmarks make before their timed loops, so reading
// the ephemerides is not timed. An empty list leaves ok false and the callers skip.
const Set& ephemerides() {
  static Set s = [] {
    Set out;
    out.eph = day_ephemerides();
    out.ok = !out.eph.empty();
    return out;
  }();
  return s;
}

void BM_SvStates(benchmark::State& state) {
  const Set& s = ephemerides();
  if (!s.ok) {
    state.SkipWithError("test data absent");
    return;
  }
  double t = 0;
  for (auto _ : state) {
    for (const eph_params& p : s.eph) {
      sv_state out;
      // Each SV is evaluated 600 s after its own toe, so all have the same age however their
      // reference times differ: a toe of 7200 gives second 7800 of that week on the first pass.
      sv_pos_vel_clock_from_eph(1, false, nullptr, p.week, p.toe + 600 + t, &p, &out);
      benchmark::DoNotOptimize(out);
    }
    // The step of 1 ms per pass keeps successive passes from repeating identical inputs.
    t += 0.001;
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(s.eph.size()));
}
BENCHMARK(BM_SvStates);

#ifdef HN_HAVE_RTKLIB
void BM_Eph2pos(benchmark::State& state) {
  const Set& s = ephemerides();
  if (!s.ok) {
    state.SkipWithError("test data absent");
    return;
  }
  std::vector<rtk_eph> ref;
  // Converted before timing starts. ref[i] must stay paired with s.eph[i], because the loop below
  // takes the week and toe from the latter.
  for (const eph_params& p : s.eph) ref.push_back(rtk_eph_from(p));
  double t = 0;
  for (auto _ : state) {
    for (size_t i = 0; i < ref.size(); ++i) {
      double rs[3], dts, var;
      eph2pos(gpst2time(s.eph[i].week, s.eph[i].toe + 600 + t), &ref[i], rs, &dts, &var);
      benchmark::DoNotOptimize(rs);
    }
    t += 0.001;
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(ref.size()));
}
BENCHMARK(BM_Eph2pos);
#endif

}  // namespace
