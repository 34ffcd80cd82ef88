// Per-SV fast, long-term and ionospheric SBAS corrections against librtklib
// on the same messages: a PRN mask, degradation factors, two rounds of fast
// corrections, long-term corrections of both velocity codes (types 24 and
// 25), and IGP masks with their vertical delays over two bands.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <vector>

#include "navcore/rtklib_callbacks.inc"
#include "navcore/rtklib_oracle.h"
#include "navcore/satdata/sbas/sbas_encode.h"

namespace {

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

uint8_t igp_delay(int band, int igp) { return static_cast<uint8_t>((band * 7 + igp * 13) % 300 + 20); }

std::vector<timed_msg> messages() {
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

TEST(SbasOracle, CorrectionsMatchLibrary) {
  const double llh[3] = {40.0 * kD2R, -100.0 * kD2R, 200.0};
  double rx[3];
  pos2ecef(llh, rx);

  sbas_epoch_in in{};
  in.rx_valid = 1;
  std::memcpy(in.rx, rx, sizeof(rx));
  in.rx_lat = llh[0];
  in.rx_lon = llh[1];
  const double sl = std::sin(llh[0]), cl = std::cos(llh[0]), so = std::sin(llh[1]), co = std::cos(llh[1]);
  for (const sky_sv& k : kSky) {
    sbas_epoch_sv& s = in.sv[k.sv - 1];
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
    in.sv[kMask[m] - 1].iode = static_cast<uint8_t>(iode_of[m]);
    in.sv[kMask[m] - 1].eph_state = 1;
  }
  in.sv[kMask[0] - 1].iode = 11;

  sbas_store store;
  sbas_store_clear(&store);
  sbas_ipp_record ipp{};
  sbas_sv_out out[SBAS_SVS];

  std::unique_ptr<void, void (*)(void*)> nav(std::calloc(1, kRtkNavBytes), std::free);
  ASSERT_NE(nav.get(), nullptr);

  const std::vector<timed_msg> msgs = messages();
  for (size_t i = 0; i < msgs.size();) {
    // One epoch per reception time, at most two messages each.
    const int tow = msgs[i].tow;
    uint8_t slots[2][SBAS_SLOT_BYTES];
    in.msg_count = 0;
    for (; i < msgs.size() && msgs[i].tow == tow && in.msg_count < 2; ++i) {
      ASSERT_LE(msgs[i].w.pos, SBAS_DATA_BITS) << "type " << int(msgs[i].type);
      sbas_slot(135, msgs[i].type, msgs[i].w.data, slots[in.msg_count]);
      in.msg[in.msg_count] = slots[in.msg_count];
      ++in.msg_count;
      uint32_t words[8];
      sbas_message_words(msgs[i].type, msgs[i].w.data, words);
      rtk_sbsmsg m{};
      ASSERT_EQ(sbsdecodemsg(gpst2time(kWeek, tow), 135, words, &m), 1) << "CRC of type "
                                                                        << int(msgs[i].type);
      ASSERT_EQ(m.msg[0], 0x53);
      m.tow = tow;
      EXPECT_EQ(sbsupdatecorr(&m, nav.get()), msgs[i].type);
    }
    in.t = static_cast<int64_t>(kWeek) * 604800000 + static_cast<int64_t>(tow) * 1000;
    EXPECT_EQ(sbas_epoch(in, &store, &ipp, out), in.msg_count) << tow;
  }

  const int eval = 300010;
  in.msg_count = 0;
  in.t = static_cast<int64_t>(kWeek) * 604800000 + static_cast<int64_t>(eval) * 1000;
  sbas_epoch(in, &store, &ipp, out);
  const rtk_gtime t = gpst2time(kWeek, eval);
  int moved = 0;
  for (int prn : kMask) {
    SCOPED_TRACE(prn);
    double rs[6] = {0, 0, 0, 0, 0, 0}, dts[2] = {0, 0}, var = 0;
    ASSERT_EQ(sbssatcorr(t, satno(kRtkSysGps, prn), nav.get(), rs, dts, &var), 1);
    const sbas_sv_out& o = out[prn - 1];
    ASSERT_TRUE(o.fast_valid);
    ASSERT_TRUE(o.lt_valid);
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(o.dpos[k], rs[k], 0.01);
    EXPECT_NEAR(o.dclk + o.fc, dts[0] * kC, 0.01);
    if (std::fabs(o.fc) > 1.0 && std::fabs(o.dclk) > 0.1 && std::fabs(o.dpos[0]) > 0.1) ++moved;
  }
  EXPECT_GE(moved, 8);
  // The correction to the measured range: the range change of the moved SV
  // taken off, the clock terms added.
  for (const sky_sv& k : kSky) {
    SCOPED_TRACE(k.sv);
    const double* p = in.sv[k.sv - 1].pos;
    double rs[6] = {p[0], p[1], p[2], 0, 0, 0}, dts[2] = {0, 0}, var = 0;
    ASSERT_EQ(sbssatcorr(t, satno(kRtkSysGps, k.sv), nav.get(), rs, dts, &var), 1);
    const double r0 = std::sqrt((p[0] - rx[0]) * (p[0] - rx[0]) + (p[1] - rx[1]) * (p[1] - rx[1]) +
                                (p[2] - rx[2]) * (p[2] - rx[2]));
    const double r1 = std::sqrt((rs[0] - rx[0]) * (rs[0] - rx[0]) + (rs[1] - rx[1]) * (rs[1] - rx[1]) +
                                (rs[2] - rx[2]) * (rs[2] - rx[2]));
    ASSERT_TRUE(out[k.sv - 1].corr_valid);
    EXPECT_NEAR(out[k.sv - 1].range_corr, -(r1 - r0) + dts[0] * kC, 0.01);
  }
  for (const sky_sv& k : kSky) {
    SCOPED_TRACE(k.sv);
    const double azel[2] = {k.az * kD2R, k.el * kD2R};
    double delay = 0, var = 0;
    ASSERT_EQ(sbsioncorr(t, nav.get(), llh, azel, &delay, &var), 1);
    const sbas_sv_out& o = out[k.sv - 1];
    ASSERT_TRUE(o.iono_valid);
    EXPECT_GT(delay, 1.0);
    EXPECT_NEAR(-o.iono, delay, 0.1);
  }
}

}  // namespace
