// A synthetic sky for the navigation filter's tests: a 24-SV constellation
// of broadcast-model orbits, a static or straight-moving receiver with a
// clock bias and drift, and each epoch's pseudoranges and Dopplers built
// independently of the filter (transmit time iterated, earth rotation during
// the flight, troposphere, Gaussian noise).
#pragma once

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "satdata/geodesy.h"
#include "satdata/orbit/orbit_model.h"
#include "solution/nav/nav_epoch.h"
#include "solution/nav_math/local_frame.h"
#include "solution/nav_math/signal_models.h"

namespace navtest {

constexpr int16_t kWeek = 1316;
constexpr double kTow0 = 518400.0;

struct scenario {
  orbit_params eph[24];
  double llh0[3] = {0.6981317, -1.3089969, 100.0};  // 40 N, 75 W
  double speed = 0.0, course_deg = 0.0;
  double bias0 = 1e-4, drift = 1e-8;
  double noise_m = 0.5, noise_hz = 0.05;
  int fault_sv = 0;         // an SV whose pseudoranges carry fault_m from fault_from_s on
  double fault_m = 0.0, fault_from_s = 0.0;
  std::mt19937 rng{7};
  sv_state_table orbits{};

  scenario() {
    for (int i = 0; i < 24; ++i) {
      orbit_params& p = eph[i];
      p = orbit_params{};
      p.sqrt_a = 5153.6;
      p.e = 0.004 + 0.0005 * (i % 5);
      p.i0 = 0.96;
      p.omega0 = (i / 4) * 1.0471976;
      p.omega = 0.3 * (i % 3);
      p.m0 = (i % 4) * 1.5707963 + (i / 4) * 0.4;
      p.omega_dot = -8e-9;
      p.toe = kTow0;
      p.toc = kTow0;
      p.week = kWeek;
      p.af0 = 1e-5f * static_cast<float>((i % 7) - 3);
      p.af1 = 1e-12f;
      p.sv = static_cast<uint8_t>(i + 1);
    }
  }

  void truth(double t, double pos[3], double vel[3]) const {
    const geo_datum d = geo_datum_wgs84();
    double p0[3];
    geo_llh_to_ecef(llh0, &d, p0);
    float m[9];
    ned_matrix(llh0[0], llh0[1], m);
    const double c = std::cos(course_deg / 57.29577951308232), s = std::sin(course_deg / 57.29577951308232);
    const double vn = speed * c, ve = speed * s;
    for (int i = 0; i < 3; ++i) {
      vel[i] = m[i] * vn + m[3 + i] * ve;
      pos[i] = p0[i] + vel[i] * t;
    }
  }

  // Fills the channels, time and orbit table of epoch t (s from the start);
  // returns the truth position.
  void epoch(double t, nav_epoch_work* w, double truth_pos[3], double truth_vel[3]) {
    std::normal_distribution<double> gauss(0.0, 1.0);
    truth(t, truth_pos, truth_vel);
    const double tow = kTow0 + t;
    const double b = bias0 + drift * t;
    w->tick = static_cast<uint32_t>(1000 + t * 1000.0);
    w->week = kWeek;
    w->tow = tow + b;
    w->time_class = 7;
    double llh[3];
    const geo_datum d = geo_datum_wgs84();
    geo_ecef_to_llh(truth_pos, &d, llh);
    float m[9];
    ned_matrix(llh[0], llh[1], m);
    int ch = 0;
    for (int i = 0; i < 24 && ch < 12; ++i) {
      sv_state st{};
      sv_pos_vel_clock_from_eph(1, false, nullptr, kWeek, tow, &eph[i], &st);
      orbits.sv[i] = st;
      // Transmit time and the earth's rotation during the flight.
      double tau = 0.07, rho = 0.0, sp[3] = {};
      sv_state tx{};
      for (int it = 0; it < 6; ++it) {
        sv_pos_vel_clock_from_eph(1, false, nullptr, kWeek, tow - tau, &eph[i], &tx);
        const double a = kEarthRate * tau;
        sp[0] = tx.pos[0] * std::cos(a) + tx.pos[1] * std::sin(a);
        sp[1] = -tx.pos[0] * std::sin(a) + tx.pos[1] * std::cos(a);
        sp[2] = tx.pos[2];
        double dd = 0.0;
        for (int k = 0; k < 3; ++k) dd += (sp[k] - truth_pos[k]) * (sp[k] - truth_pos[k]);
        rho = std::sqrt(dd);
        tau = rho / kLight;
      }
      double los[3], ned[3];
      for (int k = 0; k < 3; ++k) los[k] = (sp[k] - truth_pos[k]) / rho;
      for (int r = 0; r < 3; ++r) ned[r] = m[3 * r] * los[0] + m[3 * r + 1] * los[1] + m[3 * r + 2] * los[2];
      const double el = std::asin(-ned[2]);
      if (el < 10.0 / 57.29577951308232) continue;
      look_angle az{}, ela{};
      look_sincos(ned, &az, &ela);
      look_angles(&az, &ela);
      const double tropo = tropo_zenith_delay(3, llh[2]) * tropo_mapping_chao(&ela);
      double rate = 0.0;
      for (int k = 0; k < 3; ++k) rate += (tx.vel[k] - truth_vel[k]) * los[k];
      rate += kLight * (drift - tx.clk_drift);
      nav_channel_in& c = w->ch[ch++];
      c.sv = static_cast<uint8_t>(i + 1);
      c.cn0 = 45;
      c.lock_grade = 64;
      c.signal = 14;
      c.lock_a = c.lock_b = 2000;
      c.track_count = 100;
      c.locked_count = 300;
      c.has_pr = c.has_dopp = 1;
      c.pr = rho + kLight * (b - tx.clk_bias) + tropo + noise_m * gauss(rng);
      if (c.sv == fault_sv && t >= fault_from_s) c.pr += fault_m;
      c.doppler = static_cast<float>(-rate / kL1WavelengthF + noise_hz * gauss(rng));
    }
  }
};

// 95th percentile of the values.
inline double p95(std::vector<double> v) {
  if (v.empty()) return 1e30;
  std::sort(v.begin(), v.end());
  return v[static_cast<size_t>(0.95 * (v.size() - 1))];
}

}  // namespace navtest
