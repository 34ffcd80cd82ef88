// SBAS through the real navcore program on the chip simulator. The GEO's
// messages (PRN mask, degradation factors, fast and long-term corrections),
// encoded here with their CRC-24Q, remove range errors of up to 10 m laid on
// every SV: with $PKSN313,1 the fixes turn differential and accurate. The
// engine starts the GEO it ranks first, and drops it once its messages stop
// for the silence limit.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "navcore/satdata/sbas/sbas_encode.h"
#include "navcore/shell/chip_harness.h"
#include "navcore/shell/gga_fields.h"
#include "navcore/shell/host/pksn_socat.h"

namespace {

constexpr double kA = 6378137.0;
constexpr double kE2 = 6.69437999014e-3;
constexpr double kDeg = M_PI / 180.0;
constexpr int kSvs = 24;  // the nominal sky's SVs, all in the PRN mask
constexpr int kIodp = 1;

// The range error laid on each SV (m): -10..10, (SV x k) mod 21 - 10, or
// with k 0 alternately +10 and -10.
int range_error(int sv, int k = 11) { return k == 0 ? (sv % 2 ? 10 : -10) : (sv * k) % 21 - 10; }

const std::string kSky =
    "--lockstep --synthetic 40,-100,300 --start 1316:518700 --noise 0.5 --clock-bias 0.0003 --clock-drift 2e-7";

// "SECONDS HEX" line of one message: the 250 bits and 6 spare zero bits.
std::string line_of(int t, uint8_t type, const sbas_writer& w) {
  uint32_t words[8];
  sbas_message_words(type, w.data, words);
  char hex[80];
  int n = 0;
  for (int i = 0; i < 7; ++i) n += std::snprintf(hex + n, sizeof hex - n, "%08X", words[i]);
  std::snprintf(hex + n, sizeof hex - n, "%08X", words[7] << 6);
  return std::to_string(t) + " " + hex + "\n";
}

// A six-second cycle of messages from second 0 to `stop`: mask and
// degradation factors, the fast corrections of the 24 SVs (types 2 and 3,
// each correction the negated range error), and their long-term corrections
// (zero, type 25 with the sky's IODEs), at most two due each second.
std::string messages(int stop) {
  std::string out;
  for (int t = 0, cycle = 0; t < stop; t += 6, ++cycle) {
    sbas_writer mask;
    for (int j = 0; j < 210; ++j) mask.put(j < kSvs ? 1 : 0, 1);
    mask.put(kIodp, 2);
    out += line_of(t, 1, mask);
    sbas_writer degradation;
    degradation.put(0, 4);  // latency
    degradation.put(kIodp, 2);
    degradation.put(0, 2);
    for (int i = 0; i < 51; ++i) degradation.put(0, 4);  // factor 0, time-out 360 s
    out += line_of(t, 7, degradation);
    for (int block = 0; block < 2; ++block) {
      sbas_writer fast;
      fast.put(cycle % 3, 2);  // IODF
      fast.put(kIodp, 2);
      for (int i = 0; i < 13; ++i) {
        const int sv = 13 * block + i + 1;
        fast.put_s(sv <= kSvs ? -range_error(sv) * 8 : 0, 12);  // 0.125 m
      }
      for (int i = 0; i < 13; ++i) fast.put(13 * block + i < kSvs ? 2 : 15, 4);
      out += line_of(t + 1, static_cast<uint8_t>(2 + block), fast);
    }
    for (int m = 0; m < kSvs / 4; ++m) {
      sbas_writer lt;
      for (int half = 0; half < 2; ++half) {
        const int first = 4 * m + 2 * half + 1;  // mask numbers count from 1
        const int numbers[2] = {first, first + 1}, iode[2] = {10 + first, 11 + first};
        const int d[2][3] = {}, daf0[2] = {};
        put_lt0(&lt, numbers, iode, d, daf0, kIodp);
      }
      out += line_of(t + 2 + m / 2, 25, lt);
    }
  }
  return out;
}

void llh_to_ecef(double lat, double lon, double h, double out[3]) {
  const double n = kA / std::sqrt(1.0 - kE2 * std::sin(lat) * std::sin(lat));
  out[0] = (n + h) * std::cos(lat) * std::cos(lon);
  out[1] = (n + h) * std::cos(lat) * std::sin(lon);
  out[2] = (n * (1.0 - kE2) + h) * std::sin(lat);
}

double horizontal_error(const double p[3], double lat, double lon) {
  double r[3];
  llh_to_ecef(lat, lon, 300.0, r);
  const double d[3] = {p[0] - r[0], p[1] - r[1], p[2] - r[2]};
  const double e = -std::sin(lon) * d[0] + std::cos(lon) * d[1];
  const double n = -std::sin(lat) * std::cos(lon) * d[0] - std::sin(lat) * std::sin(lon) * d[1] + std::cos(lat) * d[2];
  return std::hypot(e, n);
}

double p95(std::vector<double> v) {
  if (v.empty()) return NAN;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, static_cast<size_t>(std::ceil(0.95 * v.size())) - 1)];
}

struct Gga {
  int quality;
  double horiz;  // m, against the receiver's true position
};

std::vector<Gga> read_gga(const std::string& nmea) {
  std::vector<Gga> out;
  std::istringstream in(nmea);
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("$GPGGA,", 0) != 0) continue;
    const std::vector<std::string> f = nctest::nmea_fields(line.substr(0, line.find('*')));
    if (f.size() < 12 || std::atoi(f[6].c_str()) < 1) continue;
    const double lat = nctest::nmea_degrees(f[2], f[3]) * kDeg, lon = nctest::nmea_degrees(f[4], f[5]) * kDeg;
    double p[3];
    llh_to_ecef(lat, lon, std::atof(f[9].c_str()) + std::atof(f[11].c_str()), p);
    out.push_back({std::atoi(f[6].c_str()), horizontal_error(p, 40.0 * kDeg, -100.0 * kDeg)});
  }
  return out;
}

class SbasEndToEnd : public nctest::CommandPortEndToEnd {
 protected:
  void SetUp() override {
    CommandPortEndToEnd::SetUp();
    if (IsSkipped()) return;
    env_.emplace_back("NAVCORE_REF_WEEK", "1316");
    env_.emplace_back("NAVCORE_NV_FILE", dir_.file("nv.dat"));
  }

  // One run of `seconds` with the range errors and the message file; the
  // sentences are sent (each answered) while the data epochs are held.
  // Returns the GGA fixes.
  std::vector<Gga> run_with(int seconds, const std::vector<std::string>& sentences, const std::string& sky = kSky,
                            bool errors = true, int k = 11) {
    std::remove(dir_.file("hold").c_str());
    std::remove(dir_.file("nv.dat").c_str());
    nctest::write_file(gps_, "");
    std::string sky_args = sky;
    for (int sv = 1; errors && sv <= kSvs; ++sv)
      sky_args += " --range-error " + std::to_string(sv) + ":" + std::to_string(range_error(sv, k));
    start(sky_args + " --duration " + std::to_string(seconds) + " --hold-file " + dir_.file("hold") +
              " --sbas-msgs " + dir_.file("sbas.txt"),
          "waitlog " + dir_.file("sim.done") + " DONE 900000\nterm\nwait 10000\n");
    {
      nctest::SocatClient client(port_);
      EXPECT_TRUE(client.ok());
      for (const std::string& s : sentences) {
        client.send(nctest::pksn_wrap(s));
        EXPECT_NE(client.next_line("$PKSN001," + s.substr(4, 3) + ",3", 60000), "") << s;
      }
      nctest::write_file(dir_.file("hold"), "GO\n");
      finish();
    }
    return read_gga(nctest::read_file(gps_));
  }
};

struct SimEvent {
  std::string kind;
  long v[4];
};

std::vector<SimEvent> events(const std::string& sim_out, const std::string& kind) {
  std::vector<SimEvent> out;
  std::istringstream in(sim_out);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream f(line);
    SimEvent e{};
    f >> e.kind;
    if (e.kind != kind) continue;
    for (long& x : e.v) f >> x;
    out.push_back(e);
  }
  return out;
}

TEST_F(SbasEndToEnd, MessagesRemoveRangeErrorsAndTheSilentGeoIsDropped) {
  constexpr int kStop = 260, kRun = 300;
  nctest::write_file(dir_.file("sbas.txt"), messages(kStop));

  // Without SBAS the errors stay in the fixes (judged, like those with it,
  // over the second half, once the filter has settled).
  const std::vector<Gga> plain = run_with(kRun, {});
  std::vector<double> plain_h;
  for (size_t k = plain.size() / 2; k < plain.size(); ++k) plain_h.push_back(plain[k].horiz);
  ASSERT_GE(plain_h.size(), 100u);
  EXPECT_GE(p95(plain_h), 5.0);
  EXPECT_TRUE(events(sim_out_, "GEO").empty()) << "no GEO commands with SBAS off";

  sim_out_.clear();
  const std::vector<Gga> sbas = run_with(kRun, {"PKSN316,1", "PKSN313,1"});
  std::vector<double> differential;
  for (const Gga& g : sbas)
    if (g.quality == 2) differential.push_back(g.horiz);
  const std::vector<double> dgps_h(differential.begin() + static_cast<long>(differential.size() / 2),
                                   differential.end());
  std::printf("range errors up to 10 m: H95 %.2f m without SBAS, %.2f m over the last %zu differential fixes\n",
              p95(plain_h), p95(dgps_h), dgps_h.size());
  ASSERT_GE(dgps_h.size(), 80u);
  EXPECT_LE(p95(dgps_h), 1.5);

  // The first command starts GEO 138 (nominally at 107.3 W: the highest of
  // the GEOs seen from 100 W); its messages flow until second kStop.
  const std::vector<SimEvent> geo = events(sim_out_, "GEO");
  ASSERT_FALSE(geo.empty()) << sim_out_;
  EXPECT_EQ(geo[0].v[0], 1);
  EXPECT_EQ(geo[0].v[1], 138);
  const std::vector<SimEvent> sent = events(sim_out_, "SBAS");
  ASSERT_FALSE(sent.empty());
  const long last = sent.back().v[0];
  EXPECT_EQ(sent.back().v[1], 138);
  // Ranked second, it is dropped once silent for 12 s: at the epoch 12 s
  // after the first silent one.
  long drop = -1;
  for (const SimEvent& e : geo)
    if (e.v[0] == 0 && e.v[1] == 138 && e.v[3] > last && drop < 0) drop = e.v[3];
  ASSERT_GT(drop, 0) << sim_out_;
  EXPECT_GE(drop - last, 12000);
  EXPECT_LE(drop - last, 14500);
}

// Without SBAS, range errors of at most 10 m keep every fix near the
// receiver, whatever their pattern: a time-tag correction below a millisecond
// once moved the time of week, the next ranges came back a millisecond
// (300 km) off, and the filter settled hundreds of metres away or lost a
// third of its fixes.
TEST_F(SbasEndToEnd, RangeErrorPatternsKeepTheFixesNearWithoutSbas) {
  constexpr int kRun = 300;
  nctest::write_file(dir_.file("sbas.txt"), messages(kRun));
  // Alternating +-10 m on all SVs moves even a least-squares fix further.
  const struct {
    int k;
    double limit;  // m, H95 and worst fix
  } patterns[] = {{13, 20.0}, {3, 20.0}, {0, 50.0}};
  for (const auto& [k, limit] : patterns) {
    const std::vector<Gga> plain = run_with(kRun, {}, kSky, true, k);
    std::vector<double> h;
    double worst = 0.0;
    for (size_t i = 0; i < plain.size(); ++i) {
      worst = std::max(worst, plain[i].horiz);
      if (i >= plain.size() / 2) h.push_back(plain[i].horiz);
    }
    std::printf("pattern k=%d: %zu fixes, H95 %.2f m, worst %.2f m\n", k, plain.size(), p95(h), worst);
    EXPECT_GE(plain.size(), 240u) << "k=" << k;
    EXPECT_LE(p95(h), limit) << "k=" << k;
    EXPECT_LE(worst, limit) << "k=" << k;
  }
}

// Eleven GPS SVs fill channels 0..10 while the GEO, started on the
// simulator's channel 25, has been locked for 5 s: the engine swaps it with
// the weakest of those SVs once, and it is tracked on the SV's channel from
// then on (a swap the chip did not carry out would be asked for every epoch).
TEST_F(SbasEndToEnd, GeoOnAHighChannelSwapsOnceIntoALowChannel) {
  const std::string nav = std::string(HN_TESTDATA_DIR) + "/gnss/0759-2005-092.05n";
  if (!std::ifstream(nav)) GTEST_SKIP() << "nav file absent: " << nav;
  // Tokyo at 16:27 GPS time of that Saturday: 11 SVs above 5 degrees from
  // 592020 to 592500.
  std::string msgs;
  for (int t = 0; t < 400; t += 6) {
    sbas_writer mask;
    for (int j = 0; j < 210; ++j) mask.put(j < kSvs ? 1 : 0, 1);
    mask.put(kIodp, 2);
    msgs += line_of(t, 1, mask);
  }
  nctest::write_file(dir_.file("sbas.txt"), msgs);
  const std::vector<Gga> fixes =
      run_with(300, {"PKSN316,1", "PKSN313,1"},
               "--lockstep --synthetic 35.6,139.7,40 --nav " + nav +
                   " --start 1316:591900 --noise 0.5 --clock-bias 0.0003 --clock-drift 2e-7",
               false);
  ASSERT_FALSE(fixes.empty());
  const std::vector<SimEvent> geo = events(sim_out_, "GEO");
  ASSERT_FALSE(geo.empty()) << sim_out_;
  ASSERT_EQ(geo[0].v[0], 1);
  const long prn = geo[0].v[1];
  std::vector<SimEvent> swaps;
  for (const SimEvent& e : geo)
    if (e.v[0] == 3) swaps.push_back(e);
  ASSERT_EQ(swaps.size(), 1u) << sim_out_.substr(0, 4000);
  EXPECT_EQ(swaps[0].v[1], prn);
  const std::vector<SimEvent> moved = events(sim_out_, "GEOCH");
  ASSERT_EQ(moved.size(), 1u);
  EXPECT_EQ(moved[0].v[0], prn);
  EXPECT_EQ(moved[0].v[1], swaps[0].v[2]) << "the SV the engine named";
  EXPECT_LE(moved[0].v[2], 10);
  const long swapped_at = moved[0].v[3];
  // Tracked on its new channel: its messages still flow, it is neither
  // stopped nor searched again, and the fixes go on.
  long last_msg = 0;
  for (const SimEvent& e : events(sim_out_, "SBAS")) last_msg = std::max(last_msg, e.v[0]);
  EXPECT_GE(last_msg - swapped_at, 60000) << sim_out_.substr(0, 4000);
  for (const SimEvent& e : geo)
    EXPECT_FALSE(e.v[3] > swapped_at && (e.v[0] == 0 || e.v[0] == 2) && e.v[1] == prn && e.v[3] < last_msg)
        << e.v[0] << " at " << e.v[3];
  std::printf("GEO %ld swapped with SV %ld onto channel %ld at tick %ld; messages until %ld\n", prn,
              moved[0].v[1], moved[0].v[2], swapped_at, last_msg);
}

TEST_F(SbasEndToEnd, MalformedSimulatorValuesExitWithStatusTwo) {
  nctest::write_file(dir_.file("short.txt"), "0 53ABCD\n");
  nctest::write_file(dir_.file("time.txt"), "x " + std::string(64, '0') + "\n");
  for (const std::string& bad :
       {std::string("--range-error 33:5"), std::string("--range-error 5:abc"), std::string("--range-error 5:3@10"),
        std::string("--range-error 5"), "--sbas-msgs " + dir_.file("absent.txt"), "--sbas-msgs " + dir_.file("short.txt"),
        "--sbas-msgs " + dir_.file("time.txt")}) {
    const std::string cmd = "timeout 20 " + std::string(HN_BIN_DIR) +
                            "/chipsim --synthetic 35,139,0 --start 1316:0 --duration 1 " + bad + " >/dev/null 2>&1";
    const int rc = std::system(cmd.c_str());
    EXPECT_TRUE(WIFEXITED(rc) && WEXITSTATUS(rc) == 2) << bad;
  }
}

}  // namespace
