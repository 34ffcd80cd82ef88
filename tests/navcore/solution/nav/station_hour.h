// The shared hour of a surveyed station (30 s RINEX 2 observations and the
// day's broadcast ephemerides) as input of the navigation filter: the
// observation reader, the SVs' gap-free arcs, interpolation to any second of
// the hour (C1, L1 and the L1 rate), the broadcast ephemeris in force
// (decoded from its words into the SV table's slot), the channels of one
// epoch, and a RINEX 2 writer for the epochs fed to the filter so that a
// reference solver sees exactly the same measurements.
#pragma once

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "satdata/geodesy.h"
#include "satdata/orbit/eph_words.h"
#include "satdata/orbit/orbit_model.h"
#include "solution/engine_ctx.h"
#include "solution/nav/nav_epoch.h"
#include "solution/nav_math/local_frame.h"
#include "tools/chipsim/rinex_nav.h"

namespace navtest {

inline std::string station_dir() { return std::string(HN_TESTDATA_DIR) + "/gnss/"; }
inline std::string station_obs() { return station_dir() + "0759-2005-092.05o"; }
inline std::string station_nav() { return station_dir() + "0759-2005-092.05n"; }

struct obs_epoch {
  int week;
  double tow;
  std::map<int, std::pair<double, double>> sv;  // PRN -> (C1 m, L1 cycles)
};

inline bool read_obs(const std::string& path, std::vector<obs_epoch>* out, double approx[3]) {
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
inline bool ephemeris_at(const rinex::NavFile& nav, int prn, int week, double tow, eph_params* out,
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

// The navigation file's header ionosphere in its broadcast units.
inline iono_params broadcast_iono(const rinex::NavFile& nav) {
  iono_params iono{};
  const double as[4] = {0x1p-30, 0x1p-27, 0x1p-24, 0x1p-24};
  const double bs[4] = {0x1p11, 0x1p14, 0x1p16, 0x1p16};
  for (int i = 0; i < 4; ++i) {
    iono.alpha[i] = static_cast<int8_t>(std::lround(nav.ion_alpha[i] / as[i]));
    iono.beta[i] = static_cast<int8_t>(std::lround(nav.ion_beta[i] / bs[i]));
  }
  iono.valid = nav.have_ion ? 1 : 0;
  return iono;
}

// One SV's samples split into arcs without gaps or cycle slips.
struct sample {
  double t, c1, l1;
};
using arc_map = std::map<int, std::vector<std::vector<sample>>>;

inline arc_map arcs_of(const std::vector<obs_epoch>& obs) {
  arc_map arcs;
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
inline bool interpolate(const std::vector<sample>& a, double t, double* c1, double* l1, double* rate) {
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

// One SV of an epoch as fed to the filter.
struct epoch_sv {
  int prn;
  double c1, l1, rate;
  eph_params eph;
};

// The SVs of second `tow` (at most max_sv, in PRN order) with their
// interpolated measurements and ephemerides; the ephemeris words go to sv.
inline std::vector<epoch_sv> epoch_svs(const rinex::NavFile& nav, const arc_map& arcs, int week,
                                       double tow, int max_sv, ruk_sv_table* sv) {
  std::vector<epoch_sv> out;
  for (const auto& [prn, list] : arcs) {
    if (static_cast<int>(out.size()) >= max_sv) break;
    epoch_sv e{};
    e.prn = prn;
    bool have = false;
    for (const auto& a : list) have = have || interpolate(a, tow, &e.c1, &e.l1, &e.rate);
    if (!have || prn > 32 || !ephemeris_at(nav, prn, week, tow, &e.eph, sv)) continue;
    out.push_back(e);
  }
  return out;
}

// Fills the epoch's channels and the SVs' states: a steadily tracking
// receiver at rx (strong, long-locked channels) whose C/N0 rises with the
// SV's elevation as the simulator's does (38 + 10 sin E dB-Hz).
inline void fill_channels(const std::vector<epoch_sv>& svs, int week, double tow, const double rx[3],
                          nav_epoch_work* w, sv_state_table* orbits) {
  const geo_datum d = geo_datum_wgs84();
  double llh[3];
  geo_ecef_to_llh(rx, &d, llh);
  float m[9];
  ned_matrix(llh[0], llh[1], m);
  int ch = 0;
  for (const epoch_sv& e : svs) {
    if (ch >= NAV_CH) break;
    sv_state st{};
    sv_pos_vel_clock_from_eph(1, false, nullptr, static_cast<int16_t>(week), tow, &e.eph, &st);
    orbits->sv[e.prn - 1] = st;
    double los[3], r = 0.0;
    for (int i = 0; i < 3; ++i) {
      los[i] = st.pos[i] - rx[i];
      r += los[i] * los[i];
    }
    const double up = r > 0.0 ? -(m[6] * los[0] + m[7] * los[1] + m[8] * los[2]) / std::sqrt(r) : 0.0;
    nav_channel_in& c = w->ch[ch++];
    c.sv = static_cast<uint8_t>(e.prn);
    c.cn0 = static_cast<uint8_t>(38.0 + 10.0 * (up > 0.0 ? up : 0.0));
    c.lock_grade = 64;
    c.signal = 14;
    c.lock_a = c.lock_b = 2000;
    c.track_count = 100;
    c.locked_count = 300;
    c.has_pr = 1;
    c.pr = e.c1;
    c.has_dopp = 1;
    c.doppler = static_cast<float>(-e.rate);
  }
}

// Calendar date of a GPS time (week, seconds of week).
inline void calendar_of(int week, double tow, int* y, int* mo, int* d, int* h, int* mi, double* s) {
  const double total = week * 604800.0 + tow;
  long days = static_cast<long>(std::floor(total / 86400.0));
  double rest = total - days * 86400.0;
  // Days from 1980-01-06 to a civil date (the days-from-civil algorithm run backwards).
  long z = days + 3657 + 719468;  // 1980-01-06 is day 3657 after 1970-01-01
  const long era = (z >= 0 ? z : z - 146096) / 146097;
  const long doe = z - era * 146097;
  const long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const long mp = (5 * doy + 2) / 153;
  *d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  *mo = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  *y = static_cast<int>(yoe + era * 400 + (*mo <= 2 ? 1 : 0));
  *h = static_cast<int>(rest / 3600.0);
  rest -= *h * 3600.0;
  *mi = static_cast<int>(rest / 60.0);
  *s = rest - *mi * 60.0;
}

// A RINEX 2.11 observation file (C1, L1) of the given epochs.
struct written_epoch {
  int week;
  double tow;
  std::vector<epoch_sv> svs;
};

inline bool write_obs(const std::string& path, const double approx[3], const std::vector<written_epoch>& epochs) {
  std::FILE* f = std::fopen(path.c_str(), "w");
  if (f == nullptr || epochs.empty()) {
    if (f != nullptr) std::fclose(f);
    return false;
  }
  int y, mo, d, h, mi;
  double s;
  calendar_of(epochs[0].week, epochs[0].tow, &y, &mo, &d, &h, &mi, &s);
  std::fprintf(f, "%9s%11s%-20s%-20s%-20s\n", "2.11", "", "OBSERVATION DATA", "G (GPS)", "RINEX VERSION / TYPE");
  std::fprintf(f, "%14.4f%14.4f%14.4f%-18s%-20s\n", approx[0], approx[1], approx[2], "", "APPROX POSITION XYZ");
  std::fprintf(f, "%14.4f%14.4f%14.4f%-18s%-20s\n", 0.0, 0.0, 0.0, "", "ANTENNA: DELTA H/E/N");
  std::fprintf(f, "%6d%6d%-48s%-20s\n", 1, 0, "", "WAVELENGTH FACT L1/2");
  std::fprintf(f, "%6d%6s%6s%-42s%-20s\n", 2, "C1", "L1", "", "# / TYPES OF OBSERV");
  std::fprintf(f, "%6d%6d%6d%6d%6d%13.7f%5s%-12s%-20s\n", y, mo, d, h, mi, s, "", "GPS", "TIME OF FIRST OBS");
  std::fprintf(f, "%-60s%-20s\n", "", "END OF HEADER");
  for (const written_epoch& e : epochs) {
    calendar_of(e.week, e.tow, &y, &mo, &d, &h, &mi, &s);
    const size_t n = e.svs.size();
    std::fprintf(f, " %02d %2d %2d %2d %2d%11.7f  0%3zu", y % 100, mo, d, h, mi, s, n);
    for (size_t i = 0; i < n; ++i) {
      if (i > 0 && i % 12 == 0) std::fprintf(f, "\n%32s", "");
      std::fprintf(f, "G%02d", e.svs[i].prn);
    }
    std::fprintf(f, "\n");
    for (const epoch_sv& v : e.svs) std::fprintf(f, "%14.3f  %14.3f  \n", v.c1, v.l1);
  }
  return std::fclose(f) == 0;
}

}  // namespace navtest
