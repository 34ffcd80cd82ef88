// The shared day through the whole service: the broadcast ephemerides with
// toe up to 16:00 go in, the generator runs until it has nothing left to
// do, and the records served at the toe of each later broadcast are
// evaluated against librtklib's orbit of that broadcast, per hour after
// 16:00 and per hour after the satellite's own newest ephemeris that went in
// (printed). One receiver's day has gaps: many satellites were last seen
// hours before 16:00, so the first figure mixes ages of 2 to 22 hours.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>

#include "ephext/pred_record.h"
#include "ephext/service.h"
#include "ephext/le_bytes.h"
#include "navcore/ephext/day_fixture.h"
#include "navcore/rtklib_oracle.h"

namespace {

const int kWeek = 1316;
const double kSemi = 3.1415926535898 * std::ldexp(1.0, -31);

// The library's ephemeris of a served record (harmonic and rate terms 0).
rtk_eph eph_of_record(const uint8_t rec[48]) {
  uint8_t p[42];
  EXPECT_TRUE(hrz_pred_record_unpermute(rec, p));
  rtk_eph e{};
  e.sat = satno(kRtkSysGps, p[0]);
  e.week = kWeek;
  e.toes = hrz_get_u16(p + 4) * 16.0;
  e.toe = gpst2time(kWeek, e.toes);
  e.toc = e.toe;
  e.M0 = hrz_get_i32(p + 11) * kSemi;
  e.e = hrz_get_u32(p + 15) * std::ldexp(1.0, -33);
  const double sa = hrz_get_u32(p + 19) * std::ldexp(1.0, -19);
  e.A = sa * sa;
  e.OMG0 = hrz_get_i32(p + 23) * kSemi;
  e.i0 = hrz_get_i32(p + 27) * kSemi;
  e.omg = hrz_get_i32(p + 31) * kSemi;
  return e;
}

class HrzServed : public HrzDay {};

TEST_F(HrzServed, SharedDayRecordsAgainstTheLaterBroadcasts) {
  if (day().empty()) GTEST_SKIP() << "shared test data absent";
  ASSERT_EQ(hrz_api_set_path(dir_.c_str()), 1);
  ASSERT_EQ(hrz_api_init(), 1);
  std::vector<rinex::Ephemeris> in, later;
  for (const rinex::Ephemeris& e : day()) {
    if (e.week != kWeek || e.health != 0) continue;
    (e.toe <= kDay + 16 * 3600 ? in : later).push_back(e);
  }
  std::sort(in.begin(), in.end(), [](const auto& a, const auto& b) { return a.toe < b.toe; });
  std::map<int, double> newest_in;  // prn -> newest toe handed over
  for (const rinex::Ephemeris& e : in) newest_in[e.prn] = e.toe;
  for (const rinex::Ephemeris& e : in) {
    uint32_t w[24];
    words_of(e, w);
    EXPECT_EQ(hrz_api_put_broadcast_eph(e.prn, w), 0);
  }
  ASSERT_GT(hrz_api_check_status(0, 0), 0);
  int calls = 0;
  while (hrz_api_generate(0, 0) == 0 && calls < 5000) ++calls;
  ASSERT_LT(calls, 5000);
  std::map<int, std::pair<double, int>> by_hour, by_age;  // sum of squares, count
  int served = 0;
  for (const rinex::Ephemeris& e : later) {
    uint8_t rec[48] = {};
    const int32_t tow = static_cast<int32_t>(e.toe);
    if (hrz_api_get_predicted_eph(e.prn, kWeek, tow, rec) != 1) continue;
    uint8_t x = 0;
    for (int i = 0; i < 42; ++i) x ^= rec[i];
    EXPECT_EQ(rec[47], x);
    for (int i = 42; i < 47; ++i) EXPECT_EQ(rec[i], 0);
    const rtk_eph got = eph_of_record(rec);
    eph_params p{};
    eph_raw raw{};
    rinex::eph_words(e, raw.words);
    p.sv = static_cast<uint8_t>(e.prn);
    int32_t age;
    eph_decode(kWeek, tow, 0, &age, &raw, nullptr, &p);
    const rtk_eph ref = rtk_eph_from(p);
    double a[6], b[6], dts, var;
    eph2pos(gpst2time(kWeek, tow), &got, a, &dts, &var);
    eph2pos(gpst2time(kWeek, tow), &ref, b, &dts, &var);
    const double d2 = (a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) +
                      (a[2] - b[2]) * (a[2] - b[2]);
    const int hour = static_cast<int>((tow - (kDay + 16 * 3600) + 3599) / 3600);
    by_hour[hour].first += d2;
    by_hour[hour].second += 1;
    const int own = static_cast<int>(std::lround((tow - newest_in[e.prn]) / 3600.0));
    by_age[own].first += d2;
    by_age[own].second += 1;
    ++served;
  }
  EXPECT_GT(served, static_cast<int>(later.size() / 2));
  for (const auto& [hour, v] : by_hour) {
    const double rms = std::sqrt(v.first / v.second);
    std::printf("age %d h: %d records, RMS %.1f m\n", hour, v.second, rms);
    // The aim is 30 m. From arcs of one to a few ephemerides the generator
    // reaches about 35 m at 2 h and 60-75 m at 6-8 h (printed above); without
    // the model's polar motion it was 180-420 m, and a wrong record or
    // element conversion is off by kilometres.
    EXPECT_LE(rms, 150.0) << "age " << hour << " h";
  }
  // By each satellite's own age the records are about 17 m at 2 h and 30 m
  // at 4 h, growing to 60 m at 8 h and 110-120 m at 18-20 h: most of the
  // day's arcs are a single ephemeris, for which nothing is estimated.
  for (const auto& [age, v] : by_age) {
    const double rms = std::sqrt(v.first / v.second);
    std::printf("own age %d h: %d records, RMS %.1f m\n", age, v.second, rms);
    if (age <= 2) {
      EXPECT_LE(rms, 30.0) << "own age " << age << " h";
    }
  }
}

}  // namespace
