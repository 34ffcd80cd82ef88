// One Earth-fixed to integration-frame conversion per epoch (the epochs of a
// run, 30 s apart, so the precession and nutation caches serve most calls)
// beside ERFA's eraC2t00a on the same epochs: its celestial-to-terrestrial
// matrix from the earth orientation of the same model data, applied to the
// same position.
#include <benchmark/benchmark.h>

#include "ephext/earth_orientation.h"
#include "ephext/frame.h"
#include "ephext/model_data.h"
#include "ephext/nutation.h"
#include "ephext/precession.h"
#ifdef HN_HAVE_ERFA
#include <erfa.h>
#endif

namespace {

constexpr double kT0 = 55000.0, kStep = 30.0 / 86400;
constexpr int kEpochs = 2880;  // one day

const hrz_model_areas* model() {
  static const hrz_model_areas* md = hrz_model_data_init() == 1 ? hrz_model_data_areas() : nullptr;
  return md;
}

void BM_HrzFrameConvert(benchmark::State& state) {
  const hrz_model_areas* md = model();
  if (md == nullptr) {
    state.SkipWithError("model data unusable");
    return;
  }
  double r[3] = {15600e3, -21000e3, 7800e3}, ri[3];
  int i = 0;
  for (auto _ : state) {
    if (i == 0) {
      hrz_precession_cache_reset();
      hrz_nutation_cache_reset();
    }
    hrz_frame_convert(HRZ_TO_INTEGRATION, kT0 + i * kStep, r, md, ri);
    benchmark::DoNotOptimize(ri);
    i = (i + 1) % kEpochs;
  }
}
BENCHMARK(BM_HrzFrameConvert);

#ifdef HN_HAVE_ERFA
void BM_ErfaC2t00a(benchmark::State& state) {
  const hrz_model_areas* md = model();
  if (md == nullptr) {
    state.SkipWithError("model data unusable");
    return;
  }
  const double r[3] = {15600e3, -21000e3, 7800e3};
  int i = 0;
  for (auto _ : state) {
    const double t = kT0 + i * kStep;
    double xp, yp, ut1_utc, gps_utc;
    hrz_eop_at(t, &xp, &yp, &ut1_utc, &gps_utc, md->eop, md->header);
    double rc2t[3][3], ri[3];
    eraC2t00a(2400000.5, t + 51.184 / 86400, 2400000.5, t - gps_utc + ut1_utc, xp, yp, rc2t);
    eraTrxp(rc2t, const_cast<double*>(r), ri);  // terrestrial to celestial
    benchmark::DoNotOptimize(ri);
    i = (i + 1) % kEpochs;
  }
}
BENCHMARK(BM_ErfaC2t00a);
#endif

}  // namespace
