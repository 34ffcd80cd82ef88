// The navigation filter on an hour of 30 s observations of a surveyed
// station, interpolated to 1 s epochs (pseudoranges and carrier-phase rates)
// and fed directly with the day's broadcast ephemerides through the SV table,
// against rnx2rtkp's broadcast-ionosphere, Saastamoinen single-point solution
// of the same epochs (from minute 10, when the ionosphere page arrives).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "../nav_scenario.h"
#include "satdata/geodesy.h"
#include "satdata/orbit/eph_words.h"
#include "satdata/orbit/orbit_model.h"
#include "solution/engine_ctx.h"
#include "solution/nav/nav_fix_record.h"
#include "solution/nav/nav_run.h"
#include "tools/chipsim/rinex_nav.h"

namespace {

const std::string kDir = std::string(HN_TESTDATA_DIR) + "/gnss/";
const std::string kObs = kDir + "0759-2005-092.05o";
const std::string kNav = kDir + "0759-2005-092.05n";

struct obs_epoch {
  int week;
  double tow;
  std::map<int, std::pair<double, double>> sv;  // PRN -> (C1 m, L1 cycles)
};

bool read_obs(const std::string& path, std::vector<obs_epoch>* out, double approx[3]) {
  std::ifstream in(path);
  if (!in) return false;
  std::string line;
  std::vector<std::string> types;
  while (std::getline(in, line)) {
    const std::string label = line.size() > 60 ? line.substr(60) : "";
    if (label.find("APPROX POSITION XYZ") == 0) {
      std::istringstream s(line.substr(0, 60));
      s >> approx[0] >> approx[1] >> approx[2];
    } else if (label.find("# / TYPES OF OBSERV") == 0) {
      std::istringstream s(line.substr(0, 60));
      int n;
      s >> n;
      std::string t;
      while (s >> t) types.push_back(t);
    } else if (label.find("END OF HEADER") == 0) {
      break;
    }
  }
  int ic1 = -1, il1 = -1;
  for (size_t i = 0; i < types.size(); ++i) {
    if (types[i] == "C1") ic1 = static_cast<int>(i);
    if (types[i] == "L1") il1 = static_cast<int>(i);
  }
  if (ic1 < 0 || il1 < 0) return false;
  const int lines_per_sv = (static_cast<int>(types.size()) + 4) / 5;
  while (std::getline(in, line)) {
    if (line.size() < 32) continue;
    int y = std::atoi(line.substr(1, 2).c_str()), mo = std::atoi(line.substr(4, 2).c_str());
    int d = std::atoi(line.substr(7, 2).c_str()), h = std::atoi(line.substr(10, 2).c_str());
    int mi = std::atoi(line.substr(13, 2).c_str());
    double sec = std::atof(line.substr(15, 11).c_str());
    const int flag = std::atoi(line.substr(28, 1).c_str());
    const int n = std::atoi(line.substr(29, 3).c_str());
    std::vector<int> prns;
    std::string list = line.substr(32);
    for (int i = 0; i < n; ++i) {
      if (i > 0 && i % 12 == 0) {
        std::getline(in, list);
        list = list.substr(32);
      }
      const std::string id = list.substr((i % 12) * 3, 3);
      prns.push_back(id[0] == 'G' || id[0] == ' ' ? std::atoi(id.substr(1).c_str()) : -1);
    }
    obs_epoch e;
    rinex::gps_from_calendar(2000 + y, mo, d, h, mi, sec, &e.week, &e.tow);
    for (int i = 0; i < n; ++i) {
      std::string all;
      for (int l = 0; l < lines_per_sv; ++l) {
        std::getline(in, line);
        line.resize(80, ' ');
        all += line;
      }
      if (flag > 1 || prns[i] <= 0) continue;
      auto value = [&](int t) {
        const int col = (t / 5) * 80 + (t % 5) * 16;
        return std::atof(all.substr(col, 14).c_str());
      };
      const double c1 = value(ic1), l1 = value(il1);
      if (c1 > 1e7) e.sv[prns[i]] = {c1, l1};
    }
    if (flag <= 1) out->push_back(e);
  }
  return !out->empty();
}

// Broadcast ephemeris of the PRN nearest to the time, decoded from its words;
// the words go to the SV table's slot.
bool ephemeris_at(const rinex::NavFile& nav, int prn, int week, double tow, eph_params* out,
                  ruk_sv_table* sv) {
  const rinex::Ephemeris* best = nullptr;
  double bd = 1e30;
  for (const rinex::Ephemeris& e : nav.eph) {
    if (e.prn != prn || e.health != 0) continue;
    const double d = std::fabs((week - e.week) * 604800.0 + tow - e.toe);
    if (d < bd) {
      bd = d;
      best = &e;
    }
  }
  if (best == nullptr || bd > 7200.0) return false;
  eph_raw raw{};
  rinex::eph_words(*best, raw.words);
  raw.time = static_cast<int32_t>(best->week * 604800.0 + best->toe);
  std::memcpy(sv->eph[prn - 1], &raw.time, 4);
  std::memcpy(sv->eph[prn - 1] + 4, raw.words, sizeof raw.words);
  sv->eph_state[prn - 1] = 1;
  *out = eph_params{};
  out->sv = static_cast<uint8_t>(prn);
  int32_t age;
  return eph_decode(static_cast<int16_t>(best->week), static_cast<int32_t>(best->toe), 0, &age, &raw,
                    nullptr, out) == 1;
}

// One SV's samples split into arcs without gaps or cycle slips.
struct sample {
  double t, c1, l1;
};

std::map<int, std::vector<std::vector<sample>>> arcs_of(const std::vector<obs_epoch>& obs) {
  std::map<int, std::vector<std::vector<sample>>> arcs;
  for (const obs_epoch& e : obs) {
    for (const auto& [prn, m] : e.sv) {
      auto& list = arcs[prn];
      const sample s{e.tow, m.first, m.second};
      bool cont = !list.empty() && m.second != 0.0;
      if (cont) {
        const sample& b = list.back().back();
        const double jump = (s.l1 - b.l1) * 0.19029367 - (s.c1 - b.c1);
        cont = s.t - b.t <= 30.5 && b.l1 != 0.0 && std::fabs(jump) < 10.0;
      }
      if (!cont) list.emplace_back();
      list.back().push_back(s);
    }
  }
  return arcs;
}

// Lagrange interpolation over six samples around t: C1, L1 and the L1 rate.
bool interpolate(const std::vector<sample>& a, double t, double* c1, double* l1, double* rate) {
  if (a.size() < 6 || t < a.front().t || t > a.back().t) return false;
  size_t i = 0;
  while (i + 1 < a.size() && a[i + 1].t <= t) ++i;
  size_t lo = i >= 2 ? i - 2 : 0;
  if (lo + 6 > a.size()) lo = a.size() - 6;
  *c1 = *l1 = *rate = 0.0;
  for (size_t j = lo; j < lo + 6; ++j) {
    double w = 1.0, dw = 0.0;
    for (size_t k = lo; k < lo + 6; ++k) {
      if (k == j) continue;
      const double den = a[j].t - a[k].t;
      // Derivative of the product by the product rule.
      dw = dw * (t - a[k].t) / den + w / den;
      w *= (t - a[k].t) / den;
    }
    *c1 += w * a[j].c1;
    *l1 += w * (a[j].l1 - a[lo].l1);
    *rate += dw * (a[j].l1 - a[lo].l1);
  }
  *l1 += a[lo].l1;
  return true;
}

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
  const std::string cmd = "rnx2rtkp -k " + conf + " -o " + out + " " + kObs + " " + kNav +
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
  if (!rinex::read_nav(kNav, &nav) || !read_obs(kObs, &obs, truth)) {
    GTEST_SKIP() << "test data absent: " << kDir;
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
  const auto arcs = arcs_of(obs);
  errors ours;
  double first_fix = -1;
  // The receiver measures every second between the 30 s samples.
  for (double tow = t0; tow <= obs.back().tow; tow += 1.0) {
    const int week = obs[0].week;
    // The ionosphere and UTC page arrives at minute 10.
    if (tow - t0 >= 600.0 && nav.have_ion && !sv.iono_held) {
      const double as[4] = {0x1p-30, 0x1p-27, 0x1p-24, 0x1p-24};
      const double bs[4] = {0x1p11, 0x1p14, 0x1p16, 0x1p16};
      for (int i = 0; i < 4; ++i) {
        sv.iono.alpha[i] = static_cast<int8_t>(std::lround(nav.ion_alpha[i] / as[i]));
        sv.iono.beta[i] = static_cast<int8_t>(std::lround(nav.ion_beta[i] / bs[i]));
      }
      sv.iono.valid = 1;
      sv.iono_held = 1;
    }
    nav_epoch_work w;
    std::memset(&w, 0, sizeof w);
    w.tick = static_cast<uint32_t>(1000 + (tow - t0) * 1000.0);
    w.week = static_cast<int16_t>(week);
    w.tow = tow;
    // The time class comes back from the filter through the GPS time record.
    w.time_class = gt.time_status > 9 ? gt.time_status : 9;
    int ch = 0;
    for (const auto& [prn, list] : arcs) {
      double c1 = 0, l1 = 0, rate = 0;
      bool have = false;
      for (const auto& a : list) have = have || interpolate(a, tow, &c1, &l1, &rate);
      eph_params p;
      if (!have || prn > 32 || ch >= NAV_CH || !ephemeris_at(nav, prn, week, tow, &p, &sv)) continue;
      sv_state st{};
      sv_pos_vel_clock_from_eph(1, false, nullptr, static_cast<int16_t>(week), tow, &p, &st);
      orbits.sv[prn - 1] = st;
      nav_channel_in& c = w.ch[ch++];
      c.sv = static_cast<uint8_t>(prn);
      c.cn0 = 45;
      c.lock_grade = 64;
      c.signal = 14;
      c.lock_a = c.lock_b = 2000;
      c.track_count = 100;
      c.locked_count = 300;
      c.has_pr = 1;
      c.pr = c1;
      c.has_dopp = 1;
      c.doppler = static_cast<float>(-rate);
    }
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
  // Vertical: at most 1.5 times the single-point figure. Horizontal: within a
  // quarter of it (the filter's own pseudorange variances are several times
  // the real noise of this receiver).
  EXPECT_LE(h95, 1.25 * rh95);
  EXPECT_LE(v95, 1.5 * rv95);
}

}  // namespace
