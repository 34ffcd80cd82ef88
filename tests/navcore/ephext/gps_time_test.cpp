// Time conversions against fixed dates and against Python's datetime and
// ERFA's calendar routines; time stamps and the enable table.
#include "ephext/gps_time.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Checks the conversions between calendar date, GPS week and second of week, and Modified Julian
// Day in both directions, counting from 1980-01-06 without leap seconds. Chosen dates come first,
// then random instants that a Python child process prints and the test parses and replays. The
// other tests cover the wall-clock stamps and the 32-byte enable table read from a file. A Date
// holds one calendar instant, broken into the fields that the conversions take and return.
struct Date { int32_t y, mo, d, h, mi, s; };

TEST(HrzGpsTime, DateTable) {
  struct Case { Date date; int32_t week, sow; };
  // For example, 2000-01-01 is 7300 days after the epoch: 1042 weeks and 6 days, and 6 * 86400 =
  // 518400. The 2100 rows check that the year has no 29 February: noon on 28 February is second
  // 43200 and the next midnight, 1 March, is 86400 of the same week.
  const Case cases[] = {{{1980, 1, 6, 0, 0, 0}, 0, 0},
                        {{2000, 1, 1, 0, 0, 0}, 1042, 518400},
                        {{2100, 3, 1, 0, 0, 0}, 6269, 86400},
                        {{2000, 12, 31, 0, 0, 0}, 1095, 0},
                        {{2001, 1, 1, 0, 0, 0}, 1095, 86400},
                        {{2000, 2, 29, 23, 59, 59}, 1051, 259199},
                        {{2100, 2, 28, 12, 0, 0}, 6269, 43200}};
  for (const Case& c : cases) {
    int32_t week = -1, sow = -1;
    // The week comes back both as the return value and through the pointer.
    EXPECT_EQ(hrz_calendar_to_week_sow(c.date.y, c.date.mo, c.date.d, c.date.h, c.date.mi,
                                       c.date.s, &week, &sow),
              c.week);
    EXPECT_EQ(week, c.week) << c.date.y << "-" << c.date.mo << "-" << c.date.d;
    EXPECT_EQ(sow, c.sow) << c.date.y << "-" << c.date.mo << "-" << c.date.d;
    Date back{};
    hrz_week_sow_to_calendar(c.week, c.sow, &back.y, &back.mo, &back.d, &back.h, &back.mi,
                             &back.s);
    EXPECT_EQ(back.y, c.date.y);
    EXPECT_EQ(back.mo, c.date.mo);
    EXPECT_EQ(back.d, c.date.d);
    EXPECT_EQ(back.h, c.date.h);
    EXPECT_EQ(back.mi, c.date.mi);
    EXPECT_EQ(back.s, c.date.s);
  }
}

TEST(HrzGpsTime, ModifiedJulianDays) {
  EXPECT_EQ(hrz_week_sow_to_mjd(0, 0), 44244.0);
  EXPECT_EQ(hrz_week_sow_to_mjd(1042, 518400), 51544.0);  // 2000-01-01
  EXPECT_EQ(hrz_gps_seconds_to_mjd(1042 * 604800 + 518400), 51544.0);
  // Times before the epoch are accepted and give earlier days.
  EXPECT_EQ(hrz_gps_seconds_to_mjd(-86400), 44243.0);
  int32_t week, sow;
  hrz_mjd_to_week_sow(51544.0, &week, &sow);
  EXPECT_EQ(week, 1042);
  EXPECT_EQ(sow, 518400);
  // 0.4 s before the end of week 1500: that week, 604800 s.
  hrz_mjd_to_week_sow(44244.0 + 1501 * 7 - 0.4 / 86400, &week, &sow);
  EXPECT_EQ(week, 1500);
  // The second is rounded after the week is chosen: 604799.6 becomes 604800 and does not carry
  // into week 1501. A caller can therefore meet a second of week equal to a full week.
  EXPECT_EQ(sow, 604800);
  hrz_mjd_to_week_sow(44244.0 + 1500 * 7 + 10.5 / 86400, &week, &sow);
  EXPECT_EQ(week, 1500);
  // Rounded to the nearest second, not cut off, which would give 10.
  EXPECT_EQ(sow, 11);
}

// Debian's Python (with python3-erfa) writes, for the fixed dates and 10,000 random instants from the GPS
// epoch to 2100: the date, its week and second from datetime arithmetic, and
// the MJD of its day from ERFA (-1 when ERFA is absent).
const char kOracle[] =
    "/usr/bin/python3 -c '\n"
    "import datetime, random\n"
    "try:\n"
    "    import erfa\n"
    "except ImportError:\n"
    "    erfa = None\n"
    "g = datetime.datetime(1980, 1, 6)\n"
    "end = datetime.datetime(2100, 12, 31, 23, 59, 59)\n"
    "rng = random.Random(43)\n"
    "span = int((end - g).total_seconds())\n"
    "ds = [g, end, datetime.datetime(2000, 2, 29), datetime.datetime(2100, 3, 1)]\n"
    "ds += [g + datetime.timedelta(seconds=rng.randrange(span + 1)) for _ in range(10000)]\n"
    "for d in ds:\n"
    "    s = int((d - g).total_seconds())\n"
    "    mjd = int(erfa.cal2jd(d.year, d.month, d.day)[1]) if erfa else -1\n"
    "    print(d.year, d.month, d.day, d.hour, d.minute, d.second, s // 604800, s % 604800, mjd)\n"
    "'";

TEST(HrzGpsTime, AgreesWithDatetimeAndErfa) {
  FILE* p = popen(kOracle, "r");
  // popen starts a shell, so it can succeed even without Python; the exit status checked after
  // reading catches that case.
  if (p == nullptr) GTEST_SKIP() << "no python3";
  std::vector<std::vector<long>> rows;
  long f[9];
  while (std::fscanf(p, "%ld %ld %ld %ld %ld %ld %ld %ld %ld", &f[0], &f[1], &f[2], &f[3], &f[4],
                     &f[5], &f[6], &f[7], &f[8]) == 9)
    rows.emplace_back(f, f + 9);
  if (pclose(p) != 0 || rows.empty()) GTEST_SKIP() << "no python3";
  // Four fixed dates and 10,000 random ones.
  ASSERT_EQ(rows.size(), 10004u);
  int erfa_rows = 0;
  for (const auto& r : rows) {
    int32_t week, sow;
    hrz_calendar_to_week_sow(r[0], r[1], r[2], r[3], r[4], r[5], &week, &sow);
    ASSERT_EQ(week, r[6]) << r[0] << "-" << r[1] << "-" << r[2];
    ASSERT_EQ(sow, r[7]) << r[0] << "-" << r[1] << "-" << r[2];
    Date back{};
    hrz_week_sow_to_calendar(week, sow, &back.y, &back.mo, &back.d, &back.h, &back.mi, &back.s);
    ASSERT_EQ(back.y, r[0]);
    ASSERT_EQ(back.mo, r[1]);
    ASSERT_EQ(back.d, r[2]);
    ASSERT_EQ(back.h * 3600 + back.mi * 60 + back.s, r[3] * 3600 + r[4] * 60 + r[5]);
    const double mjd = hrz_week_sow_to_mjd(week, sow);
    int32_t w2, s2;
    // Near 2100 a double holds an MJD to about a microsecond, so rounding to the second must
    // return exactly the week and second that went in.
    hrz_mjd_to_week_sow(mjd, &w2, &s2);
    ASSERT_EQ(w2, week);
    ASSERT_EQ(s2, sow);
    if (r[8] >= 0) {
      ++erfa_rows;
      // ERFA gives the MJD of the day at midnight, so the time of day is dropped before comparing.
      ASSERT_EQ(std::floor(mjd), static_cast<double>(r[8])) << r[0] << "-" << r[1] << "-" << r[2];
    }
  }
  // python3-erfa is a build dependency: its check must have run.
  EXPECT_EQ(erfa_rows, 10004);
}

TEST(HrzGpsTime, StampsCountFromTheGpsEpoch) {
  const double now = hrz_now_ms();
  // The wall clock read as GPS time: after 2012, whole seconds.
  EXPECT_GT(now, 1e3 * 604800 * 1680);
  EXPECT_EQ(std::fmod(now, 1000.0), 0.0);
  const double s = hrz_stamp_pass();
  // Stamps are whole seconds, so calls in quick succession may be equal; only going backwards is
  // an error.
  EXPECT_GE(s, now);
  EXPECT_EQ(hrz_stamps_get().pass, s);
  EXPECT_GE(hrz_stamp_accept(), s);
  EXPECT_GE(hrz_stamp_iteration(), s);
  EXPECT_GE(hrz_stamp_search_start(), s);
  EXPECT_GE(hrz_stamps_get().search_start, hrz_stamps_get().pass);
}

TEST(HrzGpsTime, EnableTable) {
  char tmpl[] = "/tmp/hrzenableXXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  const std::string path = std::string(tmpl) + "/STDTESTIF.BIN";
  uint8_t table[32];
  hrz_read_enable_table(path.c_str(), table);  // no file: all enabled
  for (int k = 0; k < 32; ++k) EXPECT_EQ(table[k], 1) << k;

  uint8_t bytes[40] = {};
  // Multiples of three are 0 and other bytes hold their own index, so the test sees that values
  // are copied as they are and not reduced to 0 or 1. Bytes 32 to 39 must be ignored.
  for (int k = 0; k < 40; ++k) bytes[k] = static_cast<uint8_t>(k % 3 == 0 ? 0 : k);
  FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  std::fwrite(bytes, 1, sizeof bytes, f);
  std::fclose(f);
  hrz_read_enable_table(path.c_str(), table);
  for (int k = 0; k < 32; ++k) EXPECT_EQ(table[k], bytes[k]) << k;

  // A short file sets what it holds; the rest stays enabled.
  f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  // The four bytes are 0, 1, 2, 0. Entries 4 and 31 still hold 4 and 31 from the previous read, so
  // finding 1 there shows that each call first resets the table to enabled.
  std::fwrite(bytes, 1, 4, f);
  std::fclose(f);
  hrz_read_enable_table(path.c_str(), table);
  EXPECT_EQ(table[0], 0);
  EXPECT_EQ(table[3], 0);
  EXPECT_EQ(table[2], 2);
  EXPECT_EQ(table[4], 1);
  EXPECT_EQ(table[31], 1);
  // The file must go first, as rmdir removes only an empty directory.
  unlink(path.c_str());
  rmdir(tmpl);
}

}  // namespace
