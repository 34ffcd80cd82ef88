// The navigation filter on an hour of 30 s observations of a surveyed
// station, interpolated to 1 s epochs (pseudoranges and carrier-phase rates)
// and fed directly with the day's broadcast ephemerides through the SV table
// (C/N0 rising with elevation, as a receiver's does),
// against rnx2rtkp's broadcast-ionosphere, Saastamoinen single-point solution
// of the same epochs (from minute 10, when the ionosphere page arrives).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "../nav_scenario.h"
#include "../station_hour.h"
#include "satdata/geodesy.h"
#include "solution/engine_ctx.h"
#include "solution/nav/nav_fix_record.h"
#include "solution/nav/nav_run.h"
#include "tools/chipsim/rinex_nav.h"

namespace {

using navtest::obs_epoch;

struct errors {
  std::vector<double> h, v;
};

void add_error(const double pos[3], const double truth[3], errors* e) {
  const geo_datum d = geo_datum_wgs84();
  double tl[3], pl[3];
  geo_ecef_to_llh(truth, &d, tl);
  geo_ecef_to_llh(pos, &d, pl);
  float m[9];
  ned_matrix(tl[0], tl[1], m);
  double dx[3];
  for (int i = 0; i < 3; ++i) dx[i] = pos[i] - truth[i];
  e->h.push_back(std::hypot(m[0] * dx[0] + m[1] * dx[1] + m[2] * dx[2],
                            m[3] * dx[0] + m[4] * dx[1] + m[5] * dx[2]));
  e->v.push_back(std::fabs(pl[2] - tl[2]));
}

// rnx2rtkp's solution of the same epochs from minute 10; false without it.
bool reference_errors(const double truth[3], double t0, errors* e) {
  if (std::system("command -v rnx2rtkp > /dev/null 2>&1") != 0) return false;
  char dir[] = "/tmp/navrtkXXXXXX";
  if (mkdtemp(dir) == nullptr) return false;
  const std::string conf = std::string(dir) + "/single.conf", out = std::string(dir) + "/out.pos";
  {
    std::ofstream c(conf);
    c << "pos1-posmode=single\npos1-frequency=l1\npos1-ionoopt=brdc\npos1-tropopt=saas\n"
         "pos1-elmask=5\npos1-navsys=1\nout-solformat=xyz\nout-timesys=gpst\nout-timeform=tow\n";
  }
  const std::string cmd = "rnx2rtkp -k " + conf + " -o " + out + " " + navtest::station_obs() + " " + navtest::station_nav() +
                          " > /dev/null 2>&1";
  const int rc = std::system(cmd.c_str());
  std::ifstream in(out);
  std::string line;
  while (rc == 0 && std::getline(in, line)) {
    if (line.empty() || line[0] == '%') continue;
    std::istringstream s(line);
    double week, tow, p[3];
    if (!(s >> week >> tow >> p[0] >> p[1] >> p[2])) continue;
    if (tow - t0 >= 600.0 && tow - t0 < 3600.0) add_error(p, truth, e);
  }
  std::remove(conf.c_str());
  std::remove(out.c_str());
  rmdir(dir);
  return !e->h.empty();
}

TEST(StationHour, FixesAgainstTheSurveyedPositionBesideSinglePoint) {
  rinex::NavFile nav;
  std::vector<obs_epoch> obs;
  double truth[3] = {};
  if (!rinex::read_nav(navtest::station_nav(), &nav) || !navtest::read_obs(navtest::station_obs(), &obs, truth)) {
    GTEST_SKIP() << "test data absent: " << navtest::station_dir();
  }
  ruk_nav_filter_state f{};
  ruk_nav_config n{};
  ruk_fix_record fix{};
  ruk_gps_time gt{};
  ruk_sv_table sv{};
  sv_state_table orbits{};
  gt.week = static_cast<int16_t>(obs[0].week);
  gt.week_valid = 1;
  gt.tow = obs[0].tow;
  gt.time_status = 9;
  nav_config_session_defaults(&gt, 2000, 0, 0, &n);
  nav_fix_record_init(&gt, &n, &fix);
  nav_filter_state_init(&f, &fix, &n, &gt);
  const nav_run_io io{&f, &n, &fix, &gt, &orbits, &sv, 2000};
  const double t0 = obs[0].tow;
  const navtest::arc_map arcs = navtest::arcs_of(obs);
  errors ours;
  double first_fix = -1;
  // The receiver measures every second between the 30 s samples.
  for (double tow = t0; tow <= obs.back().tow; tow += 1.0) {
    const int week = obs[0].week;
    // The ionosphere and UTC page arrives at minute 10.
    if (tow - t0 >= 600.0 && nav.have_ion && !sv.iono_held) {
      sv.iono = navtest::broadcast_iono(nav);
      sv.iono_held = 1;
    }
    nav_epoch_work w;
    std::memset(&w, 0, sizeof w);
    w.tick = static_cast<uint32_t>(1000 + (tow - t0) * 1000.0);
    w.week = static_cast<int16_t>(week);
    w.tow = tow;
    // The time class comes back from the filter through the GPS time record.
    w.time_class = gt.time_status > 9 ? gt.time_status : 9;
    navtest::fill_channels(navtest::epoch_svs(nav, arcs, week, tow, NAV_CH, &sv), week, tow, truth, &w, &orbits);
    nav_filter_run(&io, &w);
    if (fix.fix_type < 4) continue;
    if (first_fix < 0) first_fix = tow - t0;
    // The fixes of the observation epochs from minute 10.
    if (tow - t0 >= 600.0 && std::fmod(tow - t0, 30.0) == 0.0) add_error(fix.pos_ecef, truth, &ours);
  }
  ASSERT_FALSE(ours.h.empty());
  const double h95 = navtest::p95(ours.h), v95 = navtest::p95(ours.v);
  std::printf("filter: first fix %.0f s, %zu fixes from minute 10, H95 %.2f m, V95 %.2f m\n",
              first_fix, ours.h.size(), h95, v95);
  EXPECT_LE(first_fix, 60.0);
  EXPECT_GE(ours.h.size(), 95u);
  errors ref;
  if (!reference_errors(truth, t0, &ref)) GTEST_SKIP() << "rnx2rtkp absent";
  const double rh95 = navtest::p95(ref.h), rv95 = navtest::p95(ref.v);
  std::printf("rnx2rtkp single: %zu epochs, H95 %.2f m, V95 %.2f m\n", ref.h.size(), rh95, rv95);
  // Horizontal no worse than the single-point figure, vertical at most 1.5
  // times it.
  EXPECT_LE(h95, rh95);
  EXPECT_LE(v95, 1.5 * rv95);
}

}  // namespace
