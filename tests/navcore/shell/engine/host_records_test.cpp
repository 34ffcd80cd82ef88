// The host's reference position, reference time and RTC setting: the
// position's range and age rules (a future time counts as 3600 s old), the
// stored position standing in under the a priori flag, the UTC time taken
// into the engine's GPS time and time aid, the chip's time-aiding record
// and the NV records of an RTC setting, and the NV time against clock check.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <ctime>
#include <vector>

#include "navcore/shell/chip_capture.h"
#include "navcore/shell/engine/assist_engine_fixture.h"
#include "satdata/assist/assist_store.h"
#include "satdata/nvrec.h"
#include "satdata/nvrec_bytes.h"
#include "shell/engine/engine_msgs.h"
#include "shell/engine/host_records.h"
#include "shell/engine/param.h"
#include "solution/agps/agpsmgr.h"
#include "solution/engine_ctx.h"

namespace {

constexpr double kDeg = M_PI / 180.0;
constexpr int32_t kNow = nctest::kAssistNow;

// UTC calendar of GPS seconds with the 15 s offset used without UTC
// parameters.
std::tm utc_of(int64_t gps_seconds) {
  // 315964800 is the Unix time of the GPS epoch, 6 January 1980. Adding it and taking off the 15 s
  // turns GPS seconds into a UTC time_t.
  const std::time_t t = static_cast<std::time_t>(gps_seconds + 315964800 - 15);
  std::tm c{};
  gmtime_r(&t, &c);
  return c;
}

class HostRecords : public ::testing::Test {
 protected:
  void SetUp() override {
    c_ = nctest::bind_assist_engine(9);
  }
  // Hands over a position whose time lies age seconds before kNow; a negative age lies in the
  // future. The year and month need their offsets because std::tm counts years from 1900 and
  // months from 0.
  int position_aged(double lat, double lon, int64_t age) {
    const std::tm t = utc_of(kNow - age);
    return Core_Set_Host_Position(lat, lon, 40.0, t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min,
                                  t.tm_sec);
  }
  ruk_engine_ctx* c_ = nullptr;
};

TEST_F(HostRecords, PositionRangesAndAges) {
  // stored_age differs from age where the rules change the time: a position 10 days ahead is
  // taken, but stored as kNow - 3600. It has no meaning in rows that are refused.
  struct Case {
    const char* what;
    double lat, lon;
    int64_t age;
    int taken;
    int64_t stored_age;
  } const cases[] = {
      {"the corners", 90.0, -180.0, 0, 1, 0},
      {"latitude beyond 90", 90.000001, 0.0, 0, 0, 0},
      {"longitude beyond 180", 0.0, 180.000001, 0, 0, 0},
      {"20 days old", 35.6, 139.7, 20 * 86400, 1, 20 * 86400},
      {"31 days old", 35.6, 139.7, 31 * 86400, 0, 0},
      {"10 days ahead", 35.6, 139.7, -10 * 86400, 1, 3600},
  };
  for (const Case& k : cases) {
    // Both the NV record and the fix latitude are wiped for each row, so a refused position cannot
    // look taken because of what the row before left.
    nvrec_invalidate_all();
    c_->fix->lat = 0;
    EXPECT_EQ(position_aged(k.lat, k.lon, k.age), k.taken) << k.what;
    uint8_t type = 0;
    int32_t time = 0;
    double llh[3];
    // The load reports whether a record exists, so comparing it with taken also proves that a
    // refused position is not stored.
    EXPECT_EQ(nvrec_load_position(&type, &time, llh), k.taken) << k.what;
    if (!k.taken) continue;
    EXPECT_EQ(time, kNow - k.stored_age) << k.what;
    EXPECT_NEAR(c_->fix->lat, k.lat * kDeg, 1e-6) << k.what;
    EXPECT_NEAR(llh[1], k.lon * kDeg, 1e-6) << k.what;
    // Shows that the earth-fixed coordinates were worked out too. At latitude 35.6 the z value is
    // about 3.7 million metres, well above the limit.
    EXPECT_GT(std::fabs(c_->fix->pos_ecef[2]), 1e6) << k.what;
  }
  EXPECT_EQ(Core_Set_Host_Position(35.6, 139.7, 40.0, 2005, 13, 1, 0, 0, 0), 0) << "month 13";
}

TEST_F(HostRecords, StoredPositionStandsInUnderTheAprioriFlag) {
  const double stored[3] = {10.0 * kDeg, 20.0 * kDeg, 5.0};
  nvrec_save_position(1, 1, kNow - 100, stored);
  // With this flag set the call still reports the host's position as taken, but the fix gets the
  // stored 10 and 20 degrees instead of 35.6 and 139.7.
  c_->fix->status_bytes[0] = 1;
  EXPECT_EQ(position_aged(35.6, 139.7, 0), 1);
  EXPECT_NEAR(c_->fix->lat, 10.0 * kDeg, 1e-9);
  EXPECT_NEAR(c_->fix->lon, 20.0 * kDeg, 1e-9);
}

// Messages 307 and 308 carry the reference time and position of $PKSN740 and
// $PKSN741 (uint16 year, then month, day, hour, minute, second bytes; the
// position as three little-endian doubles ahead of that time).
TEST_F(HostRecords, ReferenceTimeAndPositionMessagesReachTheirRecords) {
  const std::tm t = utc_of(kNow - 600);
  // The three doubles fill bytes 0..23, the year 24..25 and the five time bytes 26..30, which
  // leaves one spare byte at the end.
  uint8_t pos[32] = {};
  nvb::putf64(pos, 35.6);
  nvb::putf64(pos + 8, 139.7);
  nvb::putf64(pos + 16, 40.0);
  nvb::put16(pos + 24, static_cast<uint16_t>(t.tm_year + 1900));
  const uint8_t when[5] = {static_cast<uint8_t>(t.tm_mon + 1), static_cast<uint8_t>(t.tm_mday),
                           static_cast<uint8_t>(t.tm_hour), static_cast<uint8_t>(t.tm_min),
                           static_cast<uint8_t>(t.tm_sec)};
  std::memcpy(pos + 26, when, 5);
  // A length of 30 stops just before the seconds byte at offset 30, so the message is incomplete
  // although the buffer behind it holds valid data.
  engine_msg_handle(308, pos, 30);  // short: ignored
  uint8_t type = 0;
  int32_t time = 0;
  double llh[3];
  EXPECT_EQ(nvrec_load_position(&type, &time, llh), 0);
  engine_msg_handle(308, pos, sizeof pos);
  ASSERT_EQ(nvrec_load_position(&type, &time, llh), 1);
  EXPECT_EQ(time, kNow - 600);
  EXPECT_NEAR(c_->fix->lat, 35.6 * kDeg, 1e-6);
  EXPECT_NEAR(c_->fix->lon, 139.7 * kDeg, 1e-6);

  // The engine's own time is marked unknown before the reference time arrives, so the week and
  // time of week checked below have to come from message 307.
  c_->run_state = RUN_RUNNING;
  c_->gps_time->week_valid = 0;
  c_->gps_time->time_status = 0;
  uint8_t ref[8] = {};
  nvb::put16(ref, 2005);
  const uint8_t date[5] = {3, 27, 0, 0, 0};
  std::memcpy(ref + 2, date, 5);
  engine_msg_handle(307, ref, sizeof ref);
  EXPECT_EQ(c_->gps_time->week, 1316);
  // Midnight UTC on 27 March 2005 is 15 s into week 1316, because GPS time runs ahead of UTC by
  // that offset.
  EXPECT_NEAR(c_->gps_time->tow, 15.0, 1e-6);
}

TEST_F(HostRecords, UtcTimeBecomesTheGpsTimeAndTheTimeAid) {
  c_->run_state = RUN_RUNNING;
  c_->gps_time->week_valid = 0;
  c_->gps_time->time_status = 0;
  // 2005-03-27 00:00:00 UTC is 1316:0 GPS less the 15 s offset.
  ASSERT_EQ(Core_Set_Host_Time(2005, 3, 27, 0, 0, 0), 1);
  EXPECT_EQ(c_->gps_time->week, 1316);
  EXPECT_NEAR(c_->gps_time->tow, 15.0, 1e-6);
  EXPECT_EQ(c_->gps_time->time_status, 3u);  // 3 s: within the 3.33 s of status 3
  int16_t week = 0;
  double tow = 0;
  float var = 0;
  uint8_t q = 0;
  ASSERT_EQ(assist_get_time(c_->gps_time->tick, &week, &tow, &var, &q), 1);
  EXPECT_NEAR(tow, 15.0, 1e-6);
  // The aid holds a variance, so the 3 s uncertainty appears as 3 * 3 = 9.
  EXPECT_FLOAT_EQ(var, 9.0f);
  EXPECT_EQ(Core_Set_Host_Time(2005, 2, 30, 25, 0, 0), 0) << "hour 25";
}

// The host's GPS time (configuration item 8) is taken as a time aid; with
// host-time aiding on it also sets the chip's clock and the NV time record.
TEST_F(HostRecords, HostGpsTimeBecomesTheTimeAidAndAidsTheChipClock) {
  c_->run_state = RUN_RUNNING;
  c_->gps_time->week_valid = 0;
  c_->gps_time->time_status = 0;
  nctest::capture_chip_port();
  nctest::sent();
  // Reads off what was sent since the last call and keeps the time-aiding records. Calling it also
  // empties the ring, so the check with aiding off does not disturb the one with aiding on.
  auto time_aids = [] {
    std::vector<nctest::Sent> aids;
    for (const nctest::Sent& x : nctest::sent())
      if (x.record == chip_wire::DT_CMD_TIME_AID) aids.push_back(x);
    return aids;
  };

  ruk_host_time_aid_set(0);
  // The accuracy is given in milliseconds. The time reaches the GPS time, the time aid and the
  // pending host time, while the chip is sent nothing as long as host-time aiding is off.
  ASSERT_EQ(ruk_set_host_gps_time(1316, 3723.25, 5.0f), 1);
  EXPECT_EQ(c_->gps_time->week, 1316);
  EXPECT_NEAR(c_->gps_time->tow, 3723.25, 1e-9);
  int16_t week = 0;
  double tow = 0;
  float var = 0;
  uint8_t q = 0;
  ASSERT_EQ(assist_get_time(c_->gps_time->tick, &week, &tow, &var, &q), 1);
  EXPECT_EQ(week, 1316);
  EXPECT_NEAR(tow, 3723.25, 1e-9);
  EXPECT_FLOAT_EQ(var, 0.35f * 0.35f);  // 5 ms is held as 0.35 s
  uint32_t secs = 0;
  EXPECT_TRUE(ruk_host_time_pending(&secs));
  // The pending time is in whole GPS seconds, counted as weeks of 604800 s plus the time of week,
  // so the 0.25 s is dropped.
  EXPECT_EQ(secs, 1316u * 604800u + 3723u);
  EXPECT_TRUE(time_aids().empty());

  ruk_host_time_aid_set(1);
  ASSERT_EQ(ruk_set_host_gps_time(1316, 7200.5, 5000.0f), 1);
  EXPECT_NEAR(c_->gps_time->tow, 7200.5, 1e-9);
  const std::vector<nctest::Sent> aids = time_aids();
  // The switch is a global setting, so it is turned off before the assertions. A failed ASSERT
  // leaves the test at once and would otherwise keep aiding on for later tests.
  ruk_host_time_aid_set(0);
  ASSERT_EQ(aids.size(), 1u);
  ASSERT_EQ(aids[0].payload.size(), 16u);
  // 1316:7200 GPS less 15 s is 2005-03-27 01:59:45 UTC.
  const int expect[6] = {5, 3, 27, 1, 59, 45};
  // The calendar follows the first four bytes as six little-endian 16-bit fields, with the year
  // counted from 2000.
  for (int i = 0; i < 6; ++i)
    EXPECT_EQ(aids[0].payload[4 + 2 * i] | aids[0].payload[5 + 2 * i] << 8, expect[i]) << i;
  uint32_t a = 0, b = 0;
  double frac = 0;
  ASSERT_EQ(nvrec_load_time_set(&week, &a, &b, &frac), 1);
  EXPECT_EQ(week, 1316);
  // The NV record keeps GPS seconds of the week, 7200, while the chip was sent the same moment as
  // UTC, 15 s less. The half second is stored apart in frac.
  EXPECT_EQ(a, 7200u);
  EXPECT_EQ(b, 2u);
  EXPECT_DOUBLE_EQ(frac, 0.5);
}

TEST_F(HostRecords, RtcSettingSendsTheCalendarAndRecordsSourceFive) {
  nctest::capture_chip_port();
  nctest::sent();
  const uint8_t rtc[24] = {0, 5, 3, 27};
  // A reference is stored first so that its absence at the end shows that the new RTC setting
  // dropped it.
  nvrec_save_rtc_ref(rtc, 1316, 100.0, 0.5);
  ASSERT_EQ(Core_Set_Rtc_Time(2005, 3, 27, 1, 2, 3), 1);
  const std::vector<nctest::Sent> s = nctest::sent();
  const nctest::Sent* aid = nullptr;
  for (const nctest::Sent& x : s)
    if (x.record == chip_wire::DT_CMD_TIME_AID) aid = &x;
  ASSERT_NE(aid, nullptr);
  ASSERT_EQ(aid->payload.size(), 16u);
  // The calendar goes to the chip as it was given, in UTC, with no leap second offset applied.
  const int expect[6] = {5, 3, 27, 1, 2, 3};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(aid->payload[4 + 2 * i] | aid->payload[5 + 2 * i] << 8, expect[i]) << i;
  int16_t week = 0;
  uint32_t a = 0, b = 0;
  double frac = 1;
  ASSERT_EQ(nvrec_load_time_set(&week, &a, &b, &frac), 1);
  EXPECT_EQ(week, 1316);
  // 01:02:03 is 3723 s into the day. The day is the first of week 1316, so adding the 15 s offset
  // gives the GPS second of the week.
  EXPECT_EQ(a, 3723u + 15u);
  EXPECT_EQ(b, 5u);
  EXPECT_EQ(c_->filter->time_source, 5);
  uint8_t back[24];
  double t = 0, off = 0;
  EXPECT_EQ(nvrec_load_rtc_ref(back, &week, &t, &off), 0) << "the RTC reference is dropped";
  EXPECT_EQ(Core_Set_Rtc_Time(2005, 0, 27, 1, 2, 3), 0) << "month 0";
  // A refused date must not reach the chip either. The ring was emptied after the good setting, so
  // anything found here would come from the bad one.
  EXPECT_TRUE(nctest::sent().empty());
}

TEST_F(HostRecords, NvTimeAgainstClockWithinTwoSeconds) {
  const double terms[3] = {};
  const uint32_t words[2] = {};
  // A positive clock_offset puts the stored clock behind the stored time and a negative one ahead.
  // Two seconds either way still agree and three do not; with status 10 even equal times are
  // refused.
  struct Case {
    int32_t status;
    int32_t clock_offset;
    int consistent;
  } const cases[] = {{11, 2, 1}, {11, -2, 1}, {11, 3, 0}, {10, 0, 0}};
  for (const Case& k : cases) {
    const int32_t w3[3] = {1, k.status, 0};
    nvrec_save_time(1316, 300000.4, 1, 0.0, w3, 0.0);
    nvrec_save_clock(1, kNow - k.clock_offset, 0, terms, words);
    EXPECT_EQ(nv_time_clock_consistent(), k.consistent) << k.status << " " << k.clock_offset;
  }
  // Without stored records there is nothing to compare, and the answer is 0, the same as for a
  // disagreement.
  nvrec_invalidate_all();
  EXPECT_EQ(nv_time_clock_consistent(), 0);
}

}  // namespace
