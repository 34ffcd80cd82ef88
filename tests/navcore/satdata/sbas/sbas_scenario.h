// A shared SBAS scenario: a PRN mask of eleven GPS SVs, degradation factors,
// two rounds of fast corrections, long-term corrections of both velocity
// codes (types 24 and 25), IGP masks of bands 1 and 2 with every vertical
// delay, and six SVs seen from a receiver at 40 N 100 W.
#pragma once

#include <cstdint>
#include <vector>

#include <cmath>
#include <cstring>

#include "navcore/satdata/sbas/sbas_encode.h"
#include "satdata/geodesy.h"

namespace sbas_scenario {

constexpr double kD2R = 3.14159265358979323846 / 180.0;
constexpr double kC = 299792458.0;
constexpr int kWeek = 2200;
const int kMask[11] = {1, 3, 5, 7, 9, 12, 15, 17, 20, 24, 31};
constexpr int kIodp = 2;

struct timed_msg {
  int tow;
  uint8_t type;
  sbas_writer w;
};

inline uint8_t igp_delay(int band, int igp) { return static_cast<uint8_t>((band * 7 + igp * 13) % 300 + 20); }

inline std::vector<timed_msg> messages() {
  std::vector<timed_msg> out;
  auto add = [&](int tow, uint8_t type) -> sbas_writer& {
    out.push_back(timed_msg{tow, type, {}});
    return out.back().w;
  };
  {
    sbas_writer& w = add(299900, 1);
    for (int j = 0; j < 210; ++j) {
      bool set = false;
      for (int prn : kMask) set = set || prn == j + 1;
      w.put(set, 1);
    }
    w.put(kIodp, 2);
  }
  {
    sbas_writer& w = add(299901, 7);
    w.put(1, 4);  // latency
    w.put(kIodp, 2);
    w.put(0, 2);
    for (int i = 0; i < 51; ++i) w.put(0, 4);
  }
  for (int band = 1; band <= 2; ++band) {
    sbas_writer& w = add(299901 + band, 18);
    w.put(2, 4);
    w.put(band, 4);
    w.put(1, 2);  // IODI
    for (int k = 0; k < 201; ++k) w.put(1, 1);
  }
  int tow = 299910;
  for (int band = 1; band <= 2; ++band) {
    const int nigp = 201;
    for (int block = 0; block * 15 < nigp; ++block) {
      sbas_writer& w = add(tow++, 26);
      w.put(band, 4);
      w.put(block, 4);
      for (int i = 0; i < 15; ++i) {
        const int igp = block * 15 + i + 1;
        w.put(igp <= nigp ? igp_delay(band, igp) : 0, 9);
        w.put(igp % 13, 4);
      }
      w.put(1, 2);
    }
  }
  for (int round = 0; round < 2; ++round) {
    sbas_writer& w = add(299980 + 10 * round, 2);
    w.put(round, 2);  // IODF
    w.put(kIodp, 2);
    for (int i = 0; i < 13; ++i) w.put_s((round ? -1 : 1) * (17 * i - 90 + 5 * round), 12);
    for (int i = 0; i < 13; ++i) w.put(i % 12, 4);
  }
  {
    sbas_writer& w = add(299999, 25);
    const int m1[2] = {1, 2}, e1[2] = {11, 33}, d1[2][3] = {{10, -20, 30}, {-255, 100, 7}};
    const int f1[2] = {100, -300};
    put_lt0(&w, m1, e1, d1, f1, kIodp);
    const int m2[2] = {3, 4}, e2[2] = {55, 77}, d2[2][3] = {{1, 2, 3}, {-4, -5, -6}};
    const int f2[2] = {511, -512};
    put_lt0(&w, m2, e2, d2, f2, kIodp);
  }
  // Velocity-code-1 halves whose t0 is their reception time (tow 300000 is
  // 40800 s of the day, 2550 x 16 s).
  for (int k = 0; k < 2; ++k) {
    sbas_writer& w = add(300000, 25);
    const int ma[2] = {5 + 3 * k, 6 + 3 * k}, ea[2] = {90, 91}, da[2][3] = {{50, 60, -70}, {0, 0, 1}};
    const int fa[2] = {-20, 20};
    put_lt0(&w, ma, ea, da, fa, kIodp);
    const int d[3] = {1000, -1000, 511}, v[3] = {127, -128, 40};
    put_lt1(&w, 7 + 3 * k, 92, d, -700, v, 90, 2550, kIodp);
  }
  {
    sbas_writer& w = add(300003, 24);
    for (int i = 0; i < 6; ++i) w.put_s(40 * i - 100, 12);
    for (int i = 0; i < 6; ++i) w.put(3, 4);
    w.put(kIodp, 2);
    w.put(0, 2);  // block
    w.put(2, 2);  // IODF
    w.put(0, 4);
    const int m[2] = {11, 1}, e[2] = {200, 11}, d[2][3] = {{-1, -2, -3}, {20, 30, 40}};
    const int f[2] = {-1, 1};
    put_lt0(&w, m, e, d, f, kIodp);
  }
  return out;
}

// Receiver and SV geometry: the SVs at these elevations and azimuths.
struct sky_sv {
  int sv;
  double el, az;  // degrees
};
const sky_sv kSky[6] = {{3, 70, 30}, {5, 45, 120}, {9, 30, 200}, {12, 25, 290}, {17, 55, 330}, {24, 20, 80}};

// The epoch input of the scenario's receiver (llh: rad, rad, m) and SVs.
inline void scenario_input(sbas_epoch_in* in, double llh[3], double rx[3]) {
  llh[0] = 40.0 * kD2R;
  llh[1] = -100.0 * kD2R;
  llh[2] = 200.0;
  const geo_datum w = geo_datum_wgs84();
  geo_llh_to_ecef(llh, &w, rx);
  in->rx_valid = 1;
  for (int i = 0; i < 3; ++i) in->rx[i] = rx[i];
  in->rx_lat = llh[0];
  in->rx_lon = llh[1];
  const double sl = std::sin(llh[0]), cl = std::cos(llh[0]), so = std::sin(llh[1]), co = std::cos(llh[1]);
  for (const sky_sv& k : kSky) {
    sbas_epoch_sv& s = in->sv[k.sv - 1];
    s.el = k.el * kD2R;
    s.az = k.az * kD2R;
    const double e = std::cos(s.el) * std::sin(s.az), n = std::cos(s.el) * std::cos(s.az),
                 u = std::sin(s.el);
    const double dx[3] = {-so * e - sl * co * n + cl * co * u, co * e - sl * so * n + cl * so * u,
                          cl * n + sl * u};
    for (int i = 0; i < 3; ++i) s.pos[i] = rx[i] + 2.1e7 * dx[i];
    s.kind = 1;
  }
  const int iode_of[11] = {11, 33, 55, 77, 90, 91, 92, 90, 91, 92, 200};
  for (int m = 0; m < 11; ++m) {
    in->sv[kMask[m] - 1].iode = static_cast<uint8_t>(iode_of[m]);
    in->sv[kMask[m] - 1].eph_state = 1;
  }
}

}  // namespace sbas_scenario
