/*
 * Checks calendar arithmetic, text parsing and text output of dates held as a signed 64-bit count
 * of milliseconds. That count is zero at the start of year 0, so the 1970 epoch sits at
 * 62167219200000. Fixed tables pin known dates and parser defaults, while a million random
 * instants are compared with a second calendar algorithm written here. That reference counts days
 * from 1970, so the random test subtracts the epoch before calling it.
 */
#include "base/value/date.h"

#include <gtest/gtest.h>

#include <random>

using namespace ovl;

namespace {

std::string str(const String& s) { return std::string(s.data(), s.length()); }

// Independent proleptic Gregorian reference (days from civil, civil from days).
int64_t refDaysFromCivil(int64_t y, unsigned m, unsigned d) {
    // January and February count as months 10 and 11 of the previous year, which puts the leap day
    // last. For 2000-01-01, y becomes 1999, doy is 306, doe is 146037 and era is 4, giving 584388
    // + 146037 - 719468 = 10957 days.
    y -= m <= 2;
    // Division truncates toward zero, so negative years are shifted by 399 first to round down:
    // year -1 gives -400 / 400 = era -1, and yoe stays within 0 to 399.
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<int64_t>(doe) - 719468;  // days since 1970-01-01
}

void refCivilFromDays(int64_t z, int64_t& y, unsigned& m, unsigned& d) {
    z += 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    // The corrections remove leap days before dividing by 365. Day 1460 is the last day of the
    // first four-year cycle; uncorrected it would give year 4, but (1460 - 1) / 365 gives 3.
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    y = static_cast<int64_t>(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = doy - (153 * mp + 2) / 5 + 1;
    m = mp < 10 ? mp + 3 : mp - 9;
    // Undoes the shifted year start: January and February belong to the next civil year.
    y += m <= 2;
}

TEST(DateArithmetic, KnownPoints) {
    EXPECT_EQ(Date::fieldsToMillis(1970, 1, 1, 0, 0, 0, 0), 62167219200000LL);
    EXPECT_EQ(Date::unixEpochMillis(), 62167219200000LL);
    EXPECT_EQ(Date::fieldsToMillis(2000, 1, 1, 0, 0, 0, 0), 63113904000000LL);
    EXPECT_EQ(Date::fieldsToMillis(0, 1, 1, 0, 0, 0, 0), 0);
    int32_t dow = 0;
    // Weekdays run from 1 for Sunday to 7 for Saturday.
    struct Case { int y, m, d, dow; } cases[] = {{2000, 1, 1, 7}, {2000, 1, 2, 1}, {1999, 12, 31, 6}, {1999, 12, 25, 7}};
    for (const Case& c : cases) {
        // Fields the caller does not want may be passed as null.
        Date::millisToFields(Date::fieldsToMillis(c.y, c.m, c.d, 13, 0, 0, 0), nullptr, nullptr, nullptr,
                             nullptr, nullptr, nullptr, nullptr, nullptr, &dow);
        EXPECT_EQ(dow, c.dow) << c.y << "-" << c.m << "-" << c.d;
    }
    struct Leap { int y; bool leap; } leaps[] = {{1900, false}, {2100, false}, {2000, true}, {0, true}, {-1, false}, {-4, true}};
    for (const Leap& l : leaps) {
        int64_t feb28 = Date::fieldsToMillis(l.y, 2, 28, 0, 0, 0, 0);
        int32_t m = 0;
        // One day after February 28 is still in month 2 only in a leap year, so the month alone
        // tells the two cases apart.
        Date::millisToFields(feb28 + 86400000, nullptr, &m, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
        EXPECT_EQ(m, l.leap ? 2 : 3) << l.y;
    }
}

// A million random instants across +-100,000 years against the reference.
TEST(DateArithmetic, MillionRandomAgainstReference) {
    std::mt19937_64 rng(3);
    const int64_t span = 100000LL * 366 * 86400000LL;
    const int64_t epoch = Date::unixEpochMillis();
    for (int i = 0; i < 1000000; ++i) {
        // The unsigned remainder lies in 0 to 2 * span - 1, so ms covers -span up to span - 1, on
        // both sides of year 0.
        int64_t ms = static_cast<int64_t>(rng() % (2 * static_cast<uint64_t>(span))) - span;
        int32_t y, mo, d, h, mi, s, msec, doy, dow;
        Date::millisToFields(ms, &y, &mo, &d, &h, &mi, &s, &msec, &doy, &dow);
        int64_t unixMs = ms - epoch;
        // Rounds down for instants before 1970. At unixMs = -1 this gives day -1, and rest below
        // becomes 86399999, which is 23:59:59.999.
        int64_t days = unixMs >= 0 ? unixMs / 86400000 : -((-unixMs + 86399999) / 86400000);
        int64_t ry;
        unsigned rm, rd;
        refCivilFromDays(days, ry, rm, rd);
        ASSERT_EQ(y, ry) << ms;
        ASSERT_EQ(mo, static_cast<int32_t>(rm)) << ms;
        ASSERT_EQ(d, static_cast<int32_t>(rd)) << ms;
        int64_t rest = unixMs - days * 86400000;
        ASSERT_EQ(h, rest / 3600000);
        ASSERT_EQ(mi, rest / 60000 % 60);
        ASSERT_EQ(s, rest / 1000 % 60);
        ASSERT_EQ(msec, rest % 1000);
        // The added 7 keeps the remainder positive for negative days. Day 0 gives 4, and the
        // library's numbering is one higher, so 5.
        int64_t wd = (days % 7 + 7 + 4) % 7;  // 1970-01-01 was a Thursday (0 = Sunday)
        ASSERT_EQ(dow, wd + 1) << ms;
        ASSERT_EQ(doy, static_cast<int32_t>(days - refDaysFromCivil(ry, 1, 1) + 1));
        // Converting back must restore the exact instant, so the two conversions are inverses.
        ASSERT_EQ(Date::fieldsToMillis(y, mo, d, h, mi, s, msec), ms);
    }
}

TEST(DateParse, Table) {
    // The iso text carries no fraction, so milliseconds are listed apart. A text without a time
    // gets noon, missing or unreadable date parts fall back to 1970-01-01, and out-of-range parts
    // are clamped: month 13, day 45, hour 24 become 12, 31, 23. A zone offset is subtracted, so
    // 08:49:37+02:00 is 06:49:37Z. After a fourth fraction digit the offset has no effect.
    struct Case {
        const char* text;
        const char* iso;
        int ms;
    } cases[] = {
        {"2011-07-04", "2011-07-04T12:00:00Z", 0},
        {"2011", "2011-01-01T12:00:00Z", 0},
        {"", "1970-01-01T12:00:00Z", 0},
        {"abcd", "1970-01-01T12:00:00Z", 0},
        {"2011-07-04T08:49:37+02:00", "2011-07-04T06:49:37Z", 0},
        {"2011-07-04T08:49:37-05:30", "2011-07-04T14:19:37Z", 0},
        {"2011-07-04T08:49:37Z", "2011-07-04T08:49:37Z", 0},
        {"2011-07-04T08:49:37", "2011-07-04T08:49:37Z", 0},
        {"2011-07-04T08:49:37+0530", "2011-07-04T03:49:37Z", 0},
        {"2011-07-04T08:49:37.5", "2011-07-04T08:49:37Z", 500},
        {"2011-07-04T08:49:37.05", "2011-07-04T08:49:37Z", 50},
        {"2011-07-04T08:49:37.123", "2011-07-04T08:49:37Z", 123},
        {"2011-07-04T08:49:37.1234+01:00", "2011-07-04T08:49:37Z", 123},
        {"2011-13-45T24:00:00", "2011-12-31T23:00:00Z", 0},
        {"2011-00-10", "2011-01-10T12:00:00Z", 0},
        {"2011-07-0", "2011-07-01T12:00:00Z", 0},
        {"2011-07-04T08:4", "2011-07-04T08:00:00Z", 0},
    };
    for (const Case& c : cases) {
        int64_t ms = Date::parseText(String(c.text));
        EXPECT_EQ(str(Date::formatTime(ms)), c.iso) << c.text;
        // Starts at a value no instant can have, so a field left unwritten would fail the check.
        int32_t msec = -1;
        Date::millisToFields(ms, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &msec, nullptr, nullptr);
        EXPECT_EQ(msec, c.ms) << c.text;
    }
}

TEST(DateText, Forms) {
    int64_t t = Date::fieldsToMillis(2011, 7, 4, 8, 49, 37, 0);
    EXPECT_EQ(str(Date::toText(t)), "7/4/2011");
    EXPECT_EQ(str(Date::toLongText(t)), "July 04, 2011");
    EXPECT_EQ(str(Date::toRfc1123Text(t)), "Mon, 04 Jul 2011 08:49:37 GMT");
    EXPECT_EQ(str(Date::formatTime(t)), "2011-07-04T08:49:37Z");
    // The year is written without zero padding, so year 33 gives two digits before the dash.
    EXPECT_EQ(str(Date::formatTime(Date::fieldsToMillis(33, 1, 1, 0, 0, 0, 0))).substr(0, 3), "33-");
    Value v = Date::makeValue(t);
    EXPECT_EQ(str(String(v.toString())), "Mon, 04 Jul 2011 08:49:37 GMT");
    EXPECT_EQ(Date::dayOfWeek(v), 2);
    EXPECT_EQ(Date::year(v), 2011);
    EXPECT_GT(Date::nowMillis(), Date::fieldsToMillis(2020, 1, 1, 0, 0, 0, 0));
}

}  // namespace
