// The simulated sky of chipsim's data modes: broadcast orbits and clocks of
// the ephemeris in force, the receiver's position and clock, signal travel
// with the earth's rotation, broadcast ionosphere and a troposphere, and the
// navigation message of each SV (subframes 1 to 3, the ionosphere/UTC page,
// the health pages and almanacs). Produces per epoch the tracking fields of
// every channel and the subframes completed since the previous epoch.
#pragma once

#include <cstdint>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "navcore/shell/link/chip_wire.h"
#include "tools/chipsim/rinex_nav.h"

namespace gnss_sim {

constexpr double kC = 299792458.0;
constexpr double kLambda = 0.19029367279836487;
constexpr int kMaxChannels = 26;  // the engine keeps 27 navigation-word slots

struct SvState {
  double pos[3], vel[3];
  double clk, clk_rate;  // s, s/s
};

// Position, velocity and clock of an ephemeris at GPS time t (seconds of
// the ephemeris' week; differences wrap at half a week).
SvState sv_state(const rinex::Ephemeris& e, double t);

struct Subframe {
  int channel;
  int sv;
  int id;            // 1..5
  uint32_t words[10];
};

// What went into one channel's pseudorange (synthetic mode).
struct SignalTruth {
  int channel;
  int sv;
  double range;     // geometric, with the earth's rotation (m)
  double sv_clock;  // s
  double iono, tropo, noise;  // m
  double tx;        // GPS transmit time (s of week)
};

struct EpochOut {
  std::vector<chip_wire::track_fields> channels;
  std::vector<Subframe> subframes;
  std::vector<SignalTruth> truth;
};

// Truth of one epoch (receiver true time and state).
struct Truth {
  int week;
  double tow;
  double pos[3], vel[3];
  double lat, lon, h;
  double clock_bias, clock_drift;
};

struct Receiver {
  double lat = 0, lon = 0, h = 0;  // rad, rad, m
  double speed = 0, course = 0;    // m/s, rad from north
  double clock_bias = 0;           // s
  double clock_drift = 0;          // s/s
  double noise = 0;                // m, code noise sigma
  // Speed changes: from true second `first` on the speed is `second`.
  std::vector<std::pair<double, double>> speed_steps;
};

// Faults laid on the ranges of the data modes (times in receiver seconds
// since the first data epoch).
struct Faults {
  struct Bias {
    int sv;
    double metres, from;  // a pseudorange step from `from` on
  };
  struct Step {
    double ms, from;  // the receiver clock jumps by ms from `from` on
  };
  struct Drift {
    int sv;
    double rate;  // m/s: a range offset growing from the start
  };
  std::vector<Bias> bias;
  std::vector<Step> clock_steps;
  std::vector<Drift> drift;
  std::vector<int> only;  // when not empty, the only visible SVs

  bool visible(int sv) const;
  // Clock steps in force at t (s).
  double clock_step_s(double t) const;
  // Offsets of sv's code and of its carrier range at t (m), and the offset's
  // rate (m/s).
  double code_m(int sv, double t) const;
  double range_m(int sv, double t) const;
  double rate_mps(int sv) const;
};

// The sky: SVs from a navigation file or a nominal constellation.
class Sky {
 public:
  // Nominal 24-SV constellation with ephemerides for the start time.
  void nominal(int week, double tow);
  bool load_nav(const std::string& path);
  const rinex::NavFile& nav() const { return nav_; }
  // The ephemeris of prn in force at GPS time (week, tow); null when none.
  const rinex::Ephemeris* in_force(int prn, int week, double tow) const;
  std::vector<int> prns() const;

 private:
  rinex::NavFile nav_;
};

// The navigation-message words of subframe id of SV prn whose transmission
// starts at (week, tow_start); false when the SV has no ephemeris then.
bool subframe_words(const Sky& sky, int prn, int week, double tow_start, uint32_t w[10]);

// Synthetic mode: ranges from the sky and a receiver.
class Synthetic {
 public:
  Synthetic(const Sky* sky, Receiver rx, int week, double tow, uint32_t seed, Faults faults = {});
  // The epoch at receiver clock time t_rx seconds after the start.
  EpochOut epoch(double t_rx, Truth* truth);

 private:
  const Sky* sky_;
  Receiver rx_;
  Faults faults_;
  int week0_;
  double tow0_;
  std::mt19937 rng_;
  std::normal_distribution<double> gauss_{0.0, 1.0};
  int chan_sv_[kMaxChannels] = {};
  double last_tx_[kMaxChannels] = {};
  double lock_start_[kMaxChannels] = {};
  double carrier0_[33] = {};
};

// Observation mode: C1 and L1 of a RINEX 2 observation file interpolated to
// each receiver time.
class Observed {
 public:
  bool load(const std::string& obs_path, const Sky* sky);
  Faults faults;
  // Epoch at receiver time t_rx seconds after the first observation; false
  // once past the last one.
  bool epoch(double t_rx, EpochOut* out, Truth* truth);
  double approx[3] = {};

 private:
  struct Sample {
    double t;  // receiver seconds after the first epoch
    double c1[33], l1[33];
    bool has[33];
  };
  const Sky* sky_ = nullptr;
  int week0_ = 0;
  double tow0_ = 0;
  std::vector<Sample> samples_;
  int chan_sv_[kMaxChannels] = {};
  double last_tx_[kMaxChannels] = {};
  double lock_start_[kMaxChannels] = {};
};

// Tracking fields of channel c (SV or GEO PRN) from its code time (s of week
// in SV time), Doppler (Hz), carrier (cycles), C/N0 and seconds in lock.
chip_wire::track_fields track(int c, int sv, double code_time, double doppler, double carrier, uint8_t cn0,
                              double locked_s);

// WGS-84 geodetic to earth-fixed.
void llh_to_ecef(double lat, double lon, double h, double out[3]);
void ecef_to_llh(const double p[3], double* lat, double* lon, double* h);

}  // namespace gnss_sim
