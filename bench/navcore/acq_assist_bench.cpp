// One acquisition-assistance refresh of the day's SVs from their computed
// states (extrapolation, elevation, prediction of range, Doppler and their
// windows, and the table entry), beside what librtklib's satposs does per SV
// for the same SVs and time (the broadcast position twice, for the
// velocity, through eph2pos) plus geodist.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

#include "bench/navcore/day_ephemerides.h"
#include "satdata/meas/aa_predict.h"
#include "satdata/orbit/orbit_model.h"
#include "solution/nav_math/signal_models.h"
#ifdef HN_HAVE_RTKLIB
// (the library's callbacks are defined once, by orbit_bench.cpp)
#include "navcore/rtklib_oracle.h"
#endif

namespace {

struct Sky {
  std::vector<eph_params> eph;
  std::vector<sv_state> states;
  int16_t week = 0;
  double tow = 0;
  bool ok = false;
};

// A receiver near the test data's station.
constexpr double kRx[3] = {-2430697.0, -4702344.0, 3546567.0};

const Sky& sky() {
  static Sky s = [] {
    Sky out;
    out.eph = day_ephemerides();
    if (out.eph.empty()) return out;
    out.week = out.eph[0].week;
    out.tow = out.eph[0].toe + 600;
    // The SV states as the orbit step leaves them, 32 of them (the day's SVs
    // repeated when fewer).
    for (size_t k = 0; k < 32; ++k) {
      const eph_params& p = out.eph[k % out.eph.size()];
      sv_state st{};
      sv_pos_vel_clock_from_eph(1, false, nullptr, out.week, out.tow, &p, &st);
      st.sv = p.sv;
      out.states.push_back(st);
    }
    out.ok = true;
    return out;
  }();
  return s;
}

void BM_AcqAssistRefresh32(benchmark::State& state) {
  const Sky& s = sky();
  if (!s.ok) {
    state.SkipWithError("test data absent");
    return;
  }
  aa_receiver rx{};
  std::memcpy(rx.pos, kRx, sizeof rx.pos);
  rx.h_unc = 30;
  rx.v_unc = 50;
  rx.time_class = 9;
  aa_build_settings set{};
  set.doppler_limit = 4000;
  double dt = 0;
  for (auto _ : state) {
    for (const sv_state& st : s.states) {
      sv_state_ext now;
      sv_state_extrapolate(14400.0, s.week, s.tow + dt, 0.0, &st, &now);
      int8_t el;
      int16_t az;
      aa_sv_elevation(rx.pos, now.pos, &el, &az);
      aa_prediction p;
      aa_predict_sv(s.week, s.tow + dt, &st, &rx, el, 0, &p);
      aa_entry e;
      aa_entry_build(1000, &set, &p, s.tow + dt, &e);
      benchmark::DoNotOptimize(e);
    }
    dt += 0.001;
  }
  state.SetItemsProcessed(state.iterations() * 32);
}
BENCHMARK(BM_AcqAssistRefresh32);

#ifdef HN_HAVE_RTKLIB
void BM_RtklibSatpossGeodist32(benchmark::State& state) {
  const Sky& s = sky();
  if (!s.ok) {
    state.SkipWithError("test data absent");
    return;
  }
  std::vector<rtk_eph> ref;
  for (size_t k = 0; k < 32; ++k) ref.push_back(rtk_eph_from(s.eph[k % s.eph.size()]));
  double dt = 0;
  for (auto _ : state) {
    for (const rtk_eph& e : ref) {
      const rtk_gtime t = gpst2time(s.week, s.tow + dt);
      const rtk_gtime t2 = gpst2time(s.week, s.tow + dt + 1e-3);
      double rs[3], rs2[3], dts, dts2, var, var2, los[3];
      eph2pos(t, &e, rs, &dts, &var);
      eph2pos(t2, &e, rs2, &dts2, &var2);
      const double r = geodist(rs, kRx, los);
      benchmark::DoNotOptimize(r);
      benchmark::DoNotOptimize(rs2);
    }
    dt += 0.001;
  }
  state.SetItemsProcessed(state.iterations() * 32);
}
BENCHMARK(BM_RtklibSatpossGeodist32);
#endif

}  // namespace
