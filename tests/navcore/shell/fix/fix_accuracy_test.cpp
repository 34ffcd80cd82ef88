// navcore on the chip simulator from a cold start with no NV file, judged
// from its NMEA output: the shared hour of a surveyed station (beside
// rnx2rtkp's single-point solution on the same epochs) and synthetic static
// and moving receivers against the simulator's truth.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "navcore/shell/chip_harness.h"

namespace {

constexpr double kA = 6378137.0;
constexpr double kE2 = 6.69437999014e-3;
constexpr double kDeg = M_PI / 180.0;

void llh_to_ecef(double lat, double lon, double h, double out[3]) {
  const double n = kA / std::sqrt(1.0 - kE2 * std::sin(lat) * std::sin(lat));
  out[0] = (n + h) * std::cos(lat) * std::cos(lon);
  out[1] = (n + h) * std::cos(lat) * std::sin(lon);
  out[2] = (n * (1.0 - kE2) + h) * std::sin(lat);
}

// Horizontal and vertical error of p against the reference r (ECEF).
void enu_error(const double p[3], const double r[3], double* horiz, double* vert) {
  const double rr = std::hypot(r[0], r[1]);
  const double lon = std::atan2(r[1], r[0]);
  double lat = std::atan2(r[2], rr * (1 - kE2));
  for (int i = 0; i < 5; ++i) {
    const double n = kA / std::sqrt(1 - kE2 * std::sin(lat) * std::sin(lat));
    const double h = rr / std::cos(lat) - n;
    lat = std::atan2(r[2], rr * (1 - kE2 * n / (n + h)));
  }
  const double d[3] = {p[0] - r[0], p[1] - r[1], p[2] - r[2]};
  const double e = -std::sin(lon) * d[0] + std::cos(lon) * d[1];
  const double nn = -std::sin(lat) * std::cos(lon) * d[0] - std::sin(lat) * std::sin(lon) * d[1] + std::cos(lat) * d[2];
  const double u = std::cos(lat) * std::cos(lon) * d[0] + std::cos(lat) * std::sin(lon) * d[1] + std::sin(lat) * d[2];
  *horiz = std::hypot(e, nn);
  *vert = std::fabs(u);
}

double p95(std::vector<double> v) {
  if (v.empty()) return NAN;
  std::sort(v.begin(), v.end());
  const size_t k = static_cast<size_t>(std::ceil(0.95 * v.size())) - 1;
  return v[std::min(k, v.size() - 1)];
}

std::vector<std::string> split(const std::string& s, char c) {
  std::vector<std::string> out;
  std::string cur;
  for (char ch : s) {
    if (ch == c || ch == '*') {
      out.push_back(cur);
      cur.clear();
      if (ch == '*') break;
    } else {
      cur += ch;
    }
  }
  out.push_back(cur);
  return out;
}

double ddmm(const std::string& v, const std::string& hemi) {
  const double x = std::atof(v.c_str());
  const double deg = std::floor(x / 100.0);
  const double d = deg + (x - deg * 100.0) / 60.0;
  return (hemi == "S" || hemi == "W") ? -d : d;
}

struct Fix {
  double utc_s;   // seconds of the UTC day
  double ecef[3];
  double speed;   // m/s, from the RMC of the same second
};

// Fixes (GGA quality 1 or more) with the RMC speed of the same time.
std::vector<Fix> read_fixes(const std::string& nmea) {
  std::vector<Fix> out;
  std::map<std::string, double> speed;
  std::istringstream in(nmea);
  std::string line;
  std::vector<std::vector<std::string>> ggas;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.rfind("$GPRMC,", 0) == 0) {
      const auto f = split(line, ',');
      if (f.size() > 7 && f[2] == "A") speed[f[1]] = std::atof(f[7].c_str()) * 0.514444;
    } else if (line.rfind("$GPGGA,", 0) == 0) {
      ggas.push_back(split(line, ','));
    }
  }
  for (const auto& f : ggas) {
    if (f.size() < 12 || std::atoi(f[6].c_str()) < 1 || f[1].size() < 6) continue;
    Fix x{};
    const std::string& t = f[1];
    x.utc_s = std::atoi(t.substr(0, 2).c_str()) * 3600 + std::atoi(t.substr(2, 2).c_str()) * 60 +
              std::atof(t.substr(4).c_str());
    const double lat = ddmm(f[2], f[3]) * kDeg, lon = ddmm(f[4], f[5]) * kDeg;
    const double h = std::atof(f[9].c_str()) + std::atof(f[11].c_str());
    llh_to_ecef(lat, lon, h, x.ecef);
    x.speed = speed.count(t) ? speed[t] : NAN;
    out.push_back(x);
  }
  return out;
}

std::string testdata(const std::string& name) { return std::string(HN_TESTDATA_DIR) + "/gnss/" + name; }

class FixAccuracy : public nctest::ChipEndToEnd {
 protected:
  void SetUp() override {
    nctest::ChipEndToEnd::SetUp();
    env_.emplace_back("NAVCORE_REF_WEEK", "1316");
  }
  std::string script(int seconds) {
    return "waitlog " + dir_.file("sim.done") + " DONE " + std::to_string(seconds * 1000) + "\nterm\nwait 10000\n";
  }
};

// The surveyed position of a RINEX observation file (its APPROX POSITION XYZ).
void surveyed_position(const std::string& obs, double ref[3]) {
  std::ifstream in(obs);
  std::string line;
  while (std::getline(in, line))
    if (line.find("APPROX POSITION XYZ") != std::string::npos) {
      std::istringstream v(line);
      v >> ref[0] >> ref[1] >> ref[2];
      return;
    }
}

// rnx2rtkp's broadcast-ionosphere, Saastamoinen single-point solution of
// `obs` (with `extra` options) from minute 10 against the surveyed position
// ref: horizontal and vertical errors, and the GPS seconds of the day it
// solved.
void reference_errors(const std::string& dir, const std::string& obs, const std::string& nav, const std::string& extra,
                      const double ref[3], std::vector<double>* rh, std::vector<double>* rv,
                      std::map<long, bool>* epochs) {
  const std::string conf = dir + "/rtk.conf", pos = dir + "/rtk.pos";
  nctest::write_file(conf, "pos1-posmode=single\npos1-frequency=l1\npos1-ionoopt=brdc\npos1-tropopt=saas\n"
                           "pos1-elmask=5\npos1-navsys=1\nout-solformat=xyz\n" + extra);
  ASSERT_EQ(std::system(("rnx2rtkp -k " + conf + " -o " + pos + " " + obs + " " + nav + " >/dev/null 2>&1").c_str()), 0);
  std::ifstream in(pos);
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '%') continue;
    int y, mo, d, hh, mm;
    double ss, p[3];
    if (std::sscanf(line.c_str(), "%d/%d/%d %d:%d:%lf %lf %lf %lf", &y, &mo, &d, &hh, &mm, &ss, &p[0], &p[1], &p[2]) != 9)
      continue;
    const long t = hh * 3600 + mm * 60 + std::lround(ss);
    if (t < 600) continue;
    double h, v;
    enu_error(p, ref, &h, &v);
    rh->push_back(h);
    rv->push_back(v);
    (*epochs)[t] = true;
  }
}

// The shared hour's files, or the reason it cannot run here.
bool shared_hour(std::string* obs, std::string* nav, std::string* why) {
  *obs = testdata("0759-2005-092.05o");
  *nav = testdata("0759-2005-092.05n");
#if defined(__arm__)
  // An hour of lockstep epochs under the target emulator outlasts the test's
  // time limit; the comparisons with rnx2rtkp run in the host suite.
  *why = "host only: an hour of epochs under the emulator";
  return false;
#endif
  if (!std::ifstream(*obs) || !std::ifstream(*nav)) {
    *why = "shared hour absent: " + *obs;
    return false;
  }
  if (!nctest::have_tool("rnx2rtkp")) {
    *why = "rnx2rtkp absent (Debian package rtklib)";
    return false;
  }
  return true;
}

TEST_F(FixAccuracy, SharedHourBesideSinglePointSolution) {
  std::string obs, nav, why;
  if (!shared_hour(&obs, &nav, &why)) GTEST_SKIP() << why;
  run("--lockstep --rinex-obs " + obs + " --rinex-nav " + nav, script(3000));
  const std::vector<Fix> fixes = read_fixes(nctest::read_file(gps_));
  double ref[3] = {};
  surveyed_position(obs, ref);
  // The reference solution on the 30 s epochs, from minute 10.
  std::vector<double> rh, rv;
  std::map<long, bool> epochs;  // GPS seconds of the day with a reference solution
  reference_errors(dir_.path(), obs, nav, "", ref, &rh, &rv, &epochs);
  std::vector<double> nh, nv;
  for (const Fix& f : fixes) {
    const long gps = std::lround(std::fmod(f.utc_s + 13.0, 86400.0));  // 13 leap seconds in 2005
    if (!epochs.count(gps)) continue;
    double h, v;
    enu_error(f.ecef, ref, &h, &v);
    nh.push_back(h);
    nv.push_back(v);
  }
  ASSERT_GE(nh.size(), rh.size() * 9 / 10) << "fixes on the reference epochs";
  const double h95 = p95(nh), v95 = p95(nv), rh95 = p95(rh), rv95 = p95(rv);
  std::printf("shared hour: H95 %.2f m, V95 %.2f m; single-point reference H95 %.2f m, V95 %.2f m\n", h95, v95,
              rh95, rv95);
  EXPECT_LE(h95, rh95);
  EXPECT_LE(v95, 1.5 * rv95);
}

// Truth lines of the simulator by GPS time of week.
std::map<long, std::vector<double>> read_truth(const std::string& text) {
  std::map<long, std::vector<double>> out;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream v(line);
    std::vector<double> f;
    double x;
    while (v >> x) f.push_back(x);
    if (f.size() >= 14) out[std::lround(f[2] * 1000.0)] = f;
  }
  return out;
}

TEST_F(FixAccuracy, SyntheticStaticAndMovingReceivers) {
  if (!nctest::have_tool("gpsdecode")) GTEST_SKIP() << "gpsdecode absent (Debian package gpsd-clients)";
  struct Case { const char* motion; double speed; };
  for (const Case& c : {Case{"35.6,139.7,40", 0.0}, Case{"35.6,139.7,40,20,60", 20.0}}) {
    SCOPED_TRACE(c.motion);
    const std::string truth_path = dir_.file("truth");
    // Page 18 (ionosphere, UTC) comes in the third frame, once the week is
    // known from the first ephemeris; errors count from two minutes on.
    run(std::string("--lockstep --synthetic ") + c.motion + " --start 1316:518700 --duration 300 --noise 0.5" +
            " --clock-bias 0.0003 --clock-drift 2e-7 --truth-log " + truth_path,
        script(900));
    const std::string nmea = nctest::read_file(gps_);
    const std::vector<Fix> fixes = read_fixes(nmea);
    const auto truth = read_truth(nctest::read_file(truth_path));
    ASSERT_FALSE(fixes.empty());
    ASSERT_FALSE(truth.empty());
    const double start_utc = std::fmod(518700.0 - 18.0, 86400.0);  // the nominal sky's 18 leap seconds
    // Labels before page 18 are GPS time: this counts the leap seconds too.
    EXPECT_LE(fixes.front().utc_s - start_utc, 60.0) << "first fix";
    std::vector<double> eh, ev, es;
    for (const Fix& f : fixes) {
      if (f.utc_s - start_utc < 120.0) continue;
      // The run lies on the Saturday (from 518400 s of the week).
      const long gps_ms = std::lround((std::fmod(f.utc_s + 18.0, 86400.0) + 518400.0) * 1000.0);
      // The truth line nearest in time (epochs fall on whole seconds).
      auto it = truth.lower_bound(gps_ms - 500);
      if (it == truth.end() || std::labs(it->first - gps_ms) > 500) continue;
      const std::vector<double>& t = it->second;
      const double ref[3] = {t[6], t[7], t[8]};
      double h, v;
      enu_error(f.ecef, ref, &h, &v);
      eh.push_back(h);
      ev.push_back(v);
      if (!std::isnan(f.speed)) es.push_back(std::fabs(f.speed - c.speed));
    }
    ASSERT_GE(eh.size(), 100u);
    std::printf("synthetic %s: H95 %.2f m, V95 %.2f m, speed error 95%% %.3f m/s\n", c.motion, p95(eh), p95(ev),
                p95(es));
    EXPECT_LE(p95(eh), 1.5);
    EXPECT_LE(p95(ev), 3.0);
    EXPECT_LE(p95(es), 0.2);
    // gpsdecode reads every standard line.
    FILE* p = popen(("gpsdecode -D 7 < " + gps_ + " 2>&1").c_str(), "r");
    ASSERT_NE(p, nullptr);
    std::string out;
    char buf[512];
    while (std::fgets(buf, sizeof buf, p)) out += buf;
    pclose(p);
    EXPECT_EQ(out.find("bad checksum"), std::string::npos);
    for (const char* tag : {"GPGGA", "GPGSA", "GPGSV", "GPRMC", "GPVTG"})
      EXPECT_EQ(out.find(std::string("Unknown sentence type ") + tag), std::string::npos) << tag;
    nctest::write_file(gps_, "");
  }
}

// GSA used-SV lists, one per epoch, in order.
std::vector<std::vector<int>> read_used_lists(const std::string& nmea) {
  std::vector<std::vector<int>> out;
  std::istringstream in(nmea);
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("$GPGSA,", 0) != 0) continue;
    const auto f = split(line, ',');
    std::vector<int> used;
    for (size_t k = 3; k < 15 && k < f.size(); ++k)
      if (!f[k].empty()) used.push_back(std::atoi(f[k].c_str()));
    out.push_back(used);
  }
  return out;
}

// Horizontal errors of every fix against a static receiver's truth.
std::vector<double> static_errors(const std::vector<Fix>& fixes, const std::string& truth_text) {
  const auto truth = read_truth(truth_text);
  std::vector<double> out;
  if (truth.empty()) return out;
  const std::vector<double>& t = truth.begin()->second;
  const double ref[3] = {t[6], t[7], t[8]};
  for (const Fix& f : fixes) {
    double h, v;
    enu_error(f.ecef, ref, &h, &v);
    out.push_back(h);
  }
  return out;
}

TEST_F(FixAccuracy, FaultOptionsOfTheSimulatorRefuseMalformedValues) {
  for (const char* bad : {"--bias 33:150", "--bias 5:abc@x", "--clock-step 1", "--drift-offset 0:0.1",
                          "--only 2,40,3", "--only ,", "--bias 5:150@-3"}) {
    // A value taken by mistake would start a run: the time-out ends it.
    const std::string cmd = "timeout 20 " + std::string(HN_BIN_DIR) + "/chipsim --synthetic 35,139,0 --start 1316:0 --duration 1 " +
                            bad + " >/dev/null 2>&1";
    const int rc = std::system(cmd.c_str());
    EXPECT_TRUE(WIFEXITED(rc) && WEXITSTATUS(rc) == 2) << bad;
  }
}

TEST_F(FixAccuracy, ReceiverClockStepAndBiasedSvOnSyntheticStaticReceiver) {
  const std::string sky = "--lockstep --synthetic 35.6,139.7,40 --start 1316:518700 --duration 200 --noise 0.5"
                          " --clock-bias 0.0003 --clock-drift 2e-7 --truth-log " + dir_.file("truth");
  {
    SCOPED_TRACE("1 ms receiver clock step at 100 s");
    run(sky + " --clock-step 1@100", script(900));
    const std::vector<Fix> fixes = read_fixes(nctest::read_file(gps_));
    const std::vector<double> e = static_errors(fixes, nctest::read_file(dir_.file("truth")));
    ASSERT_GE(e.size(), 120u);
    const double worst = *std::max_element(e.begin(), e.end());
    std::printf("clock step: H95 %.2f m, largest %.2f m over %zu fixes\n", p95(e), worst, e.size());
    EXPECT_LE(worst, 10.0);
    EXPECT_LE(p95(e), 1.5);
    nctest::write_file(gps_, "");
  }
  {
    SCOPED_TRACE("150 m on SV 5 from 100 s");
    run(sky + " --bias 5:150@100", script(900));
    const std::string nmea = nctest::read_file(gps_);
    const auto lists = read_used_lists(nmea);
    ASSERT_GE(lists.size(), 190u);
    auto uses5 = [](const std::vector<int>& l) { return std::find(l.begin(), l.end(), 5) != l.end(); };
    // The run's last 100 epochs carry the bias: SV 5 is used before them,
    // and at most in the first five of them.
    const size_t onset = lists.size() - 100;
    int before = 0, after = 0;
    for (size_t k = onset - 30; k < onset; ++k) before += uses5(lists[k]);
    for (size_t k = onset + 5; k < lists.size(); ++k) after += uses5(lists[k]);
    EXPECT_GE(before, 25);
    EXPECT_EQ(after, 0);
    const std::vector<double> e = static_errors(read_fixes(nmea), nctest::read_file(dir_.file("truth")));
    ASSERT_GE(e.size(), 120u);
    EXPECT_LE(p95(e), 1.5);
  }
}

// GGA fixes of one run with their GSA mode, in epoch order.
struct EpochFix {
  bool fixed;
  int mode;
  double utc_s;
  double lat, lon;  // degrees
};

std::vector<EpochFix> read_epochs(const std::string& nmea) {
  std::vector<EpochFix> out;
  std::istringstream in(nmea);
  std::string line;
  while (std::getline(in, line)) {
    const auto f = split(line, ',');
    if (line.rfind("$GPGGA,", 0) == 0 && f.size() > 6 && f[1].size() >= 6) {
      EpochFix e{};
      e.fixed = std::atoi(f[6].c_str()) >= 1;
      e.utc_s = std::atoi(f[1].substr(0, 2).c_str()) * 3600 + std::atoi(f[1].substr(2, 2).c_str()) * 60 +
                std::atof(f[1].substr(4).c_str());
      e.lat = ddmm(f[2], f[3]);
      e.lon = ddmm(f[4], f[5]);
      out.push_back(e);
    } else if (line.rfind("$GPGSA,", 0) == 0 && f.size() > 2 && !out.empty()) {
      out.back().mode = std::atoi(f[2].c_str());
    }
  }
  return out;
}

TEST_F(FixAccuracy, ThreeVisibleSvsGiveATwoDimensionalFixAtSeaLevel) {
  // SVs 3, 6 and 9 of the nominal sky stand well apart in azimuth here.
  run("--lockstep --synthetic 35.6,139.7,0 --start 1316:518700 --duration 150 --noise 0.5 --clock-bias 0.0003"
      " --clock-drift 2e-7 --only 9,6,3 --truth-log " + dir_.file("truth"),
      script(900));
  const std::string nmea = nctest::read_file(gps_);
  const std::vector<EpochFix> epochs = read_epochs(nmea);
  ASSERT_FALSE(epochs.empty());
  size_t first = epochs.size();
  for (size_t k = 0; k < epochs.size() && first == epochs.size(); ++k)
    if (epochs[k].fixed) first = k;
  ASSERT_LT(first, epochs.size()) << "no fix from three SVs";
  // One epoch a second once running: the first fix within two minutes.
  EXPECT_LE(first, 120u);
  const std::vector<Fix> fixes = read_fixes(nmea);
  const std::vector<double> e = static_errors(fixes, nctest::read_file(dir_.file("truth")));
  ASSERT_EQ(e.size(), fixes.size());
  int checked = 0;
  for (size_t k = first; k < epochs.size(); ++k) {
    if (!epochs[k].fixed) continue;
    EXPECT_EQ(epochs[k].mode, 2) << "epoch " << k;
    ++checked;
  }
  EXPECT_GE(checked, 60);
  const double worst = *std::max_element(e.begin(), e.end());
  std::printf("three SVs: first fix at epoch %zu, largest horizontal error %.1f m over %zu fixes\n", first, worst,
              e.size());
  EXPECT_LE(worst, 100.0);
}

TEST_F(FixAccuracy, StoredPositionOfAnEarlierRunSeedsTheNextStart) {
  const std::string sky = "--lockstep --synthetic 35.6,139.7,40 --noise 0.5 --clock-bias 0.0003 --clock-drift 2e-7";
  const std::string nv = dir_.file("nv.dat");
  env_.emplace_back("NAVCORE_NV_FILE", nv);
  run(sky + " --start 1316:518700 --duration 150", script(900));
  std::string image = nctest::read_file(nv);
  ASSERT_EQ(image.size(), 8336u);
  // The same later start with and without the position record (its check
  // word spoilt, so only that record is lost).
  std::string without = image;
  for (int i = 192; i < 196; ++i) without[i] = static_cast<char>(0xFF);
  std::vector<std::vector<EpochFix>> runs;
  for (const std::string* img : {&image, &without}) {
    nctest::write_file(nv, *img);
    nctest::write_file(gps_, "");
    run(sky + " --start 1316:518880 --duration 90", script(900));
    runs.push_back(read_epochs(nctest::read_file(gps_)));
  }
  auto first_fix = [](const std::vector<EpochFix>& v) {
    for (size_t k = 0; k < v.size(); ++k)
      if (v[k].fixed) return k;
    return v.size();
  };
  const size_t with_pos = first_fix(runs[0]), without_pos = first_fix(runs[1]);
  ASSERT_LT(with_pos, runs[0].size());
  ASSERT_LT(without_pos, runs[1].size());
  std::printf("first fix at epoch %zu with the stored position, %zu without\n", with_pos, without_pos);
  EXPECT_LE(with_pos, without_pos);
  // Before its first fix the receiver already reports the stored position
  // (within a kilometre), where without it the solution starts at the pole.
  ASSERT_GT(with_pos, 0u);
  EXPECT_NEAR(runs[0][0].lat, 35.6, 0.01);
  EXPECT_NEAR(runs[0][0].lon, 139.7, 0.01);
  EXPECT_GT(std::fabs(runs[1][0].lat - 35.6), 1.0);
}

// Copy of a RINEX 2 observation file (C1 the second of its types, one line
// per SV) with `metres` added to SV `sv`'s C1 from `from_s` seconds of the
// day on.
void write_biased_obs(const std::string& in_path, const std::string& out_path, int sv, double metres,
                      double from_s) {
  std::ifstream in(in_path);
  std::ofstream out(out_path);
  std::string line;
  bool header = true;
  std::vector<int> svs;
  size_t next = 0;
  bool late = false;
  while (std::getline(in, line)) {
    if (header) {
      header = line.find("END OF HEADER") == std::string::npos;
    } else if (next < svs.size()) {
      if (svs[next] == sv && late && line.size() >= 30) {
        char field[32];
        std::snprintf(field, sizeof field, "%14.3f", std::atof(line.substr(16, 14).c_str()) + metres);
        line.replace(16, 14, field);
      }
      ++next;
    } else if (line.size() >= 32) {
      const double t = std::atoi(line.substr(10, 2).c_str()) * 3600 + std::atoi(line.substr(13, 2).c_str()) * 60 +
                       std::atof(line.substr(15, 11).c_str());
      late = t >= from_s;
      const int n = std::atoi(line.substr(29, 3).c_str());
      svs.clear();
      next = 0;
      for (int k = 0; k < n && 32 + 3 * k + 3 <= static_cast<int>(line.size()); ++k)
        svs.push_back(std::atoi(line.substr(33 + 3 * k, 2).c_str()));
    }
    out << line << "\n";
  }
}

TEST_F(FixAccuracy, SharedHourWithABiasedSvBesideRaimExclusion) {
  std::string obs, nav, why;
  if (!shared_hour(&obs, &nav, &why)) GTEST_SKIP() << why;
  // 150 m on SV 11 from minute 10: written into the file for the reference
  // solution; the simulator lays the same step on the file it plays, as its
  // interpolation between the 30 s epochs would smear a step in the file.
  const std::string biased = dir_.file("biased.05o");
  write_biased_obs(obs, biased, 11, 150.0, 600.0);
  run("--lockstep --rinex-obs " + obs + " --rinex-nav " + nav + " --bias 11:150@600", script(3000));
  const std::string nmea = nctest::read_file(gps_);
  double ref[3] = {};
  surveyed_position(obs, ref);
  std::vector<double> rh, rv;
  std::map<long, bool> epochs;
  reference_errors(dir_.path(), biased, nav, "pos1-posopt5=on\n", ref, &rh, &rv, &epochs);
  // navcore's fixes on the reference epochs, and SV 11 in the used lists.
  std::vector<double> nh;
  int used_before = 0, used_late = 0;
  std::istringstream in(nmea);
  std::string line;
  long gps = -1;
  while (std::getline(in, line)) {
    const auto f = split(line, ',');
    if (line.rfind("$GPGGA,", 0) == 0 && f.size() > 1 && f[1].size() >= 6) {
      const double utc = std::atoi(f[1].substr(0, 2).c_str()) * 3600 + std::atoi(f[1].substr(2, 2).c_str()) * 60 +
                         std::atof(f[1].substr(4).c_str());
      gps = std::lround(std::fmod(utc + 13.0, 86400.0));  // 13 leap seconds in 2005
    } else if (line.rfind("$GPGSA,", 0) == 0 && gps >= 0) {
      bool uses = false;
      for (size_t k = 3; k < 15 && k < f.size(); ++k) uses = uses || std::atoi(f[k].c_str()) == 11;
      if (gps >= 540 && gps < 600) used_before += uses;
      if (gps >= 605) used_late += uses;
    }
  }
  for (const Fix& f : read_fixes(nmea)) {
    const long t = std::lround(std::fmod(f.utc_s + 13.0, 86400.0));
    if (!epochs.count(t)) continue;
    double h, v;
    enu_error(f.ecef, ref, &h, &v);
    nh.push_back(h);
  }
  ASSERT_GE(nh.size(), rh.size() * 9 / 10) << "fixes on the reference epochs";
  std::printf("biased SV 11: H95 %.2f m; RAIM reference H95 %.2f m; SV 11 used in %d epochs before, %d after\n",
              p95(nh), p95(rh), used_before, used_late);
  EXPECT_GE(used_before, 50);
  EXPECT_EQ(used_late, 0);
  EXPECT_LE(p95(nh), p95(rh));
}

}  // namespace
