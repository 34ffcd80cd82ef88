#include "base/value/date.h"

#include <cstring>
#include <ctime>

#include "base/value/number.h"
#include "base/value/string_buffer.h"
#include "base/value/types.h"

namespace ovl {

namespace {

constexpr int64_t kDayMs = 86400000;
constexpr int64_t kCycleDays = 146097;
const int32_t kCumDays[2][12] = {{0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334},
                                 {0, 31, 60, 91, 121, 152, 182, 213, 244, 274, 305, 335}};
const char* const kDayAbbr[7] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
const char* const kMonthAbbr[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                    "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
const char* const kMonthName[12] = {"January", "February", "March",     "April",   "May",      "June",
                                    "July",    "August",   "September", "October", "November", "December"};

int64_t floorDiv(int64_t a, int64_t b) {
    int64_t q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
    return q;
}

bool isLeap(int64_t year) {
    int64_t y = year < 0 ? -year : year;
    return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

// Days from the start of a 400-year cycle to the start of its year r.
int64_t daysBeforeYearInCycle(int64_t r) {
    if (r == 0) return 0;
    return 365 * r + (r + 3) / 4 - (r - 1) / 100;
}

void appendTwo(StringBuffer& sb, int32_t v) {
    if (v >= 0 && v <= 9) sb.appendChar('0');
    sb.appendInt(v);
}

bool twoDigits(const char* p, const char* end) {
    return end - p >= 2 && p[0] >= '0' && p[0] <= '9' && p[1] >= '0' && p[1] <= '9';
}

int32_t readTwo(const char* p) {
    int32_t v = 0;
    parseInt(p, v, p + 2);
    return v;
}

struct Fields {
    int32_t year, month, day, hour, minute, second, ms, doy, dow;
};

Fields split(int64_t millis) {
    Fields f;
    Date::millisToFields(millis, &f.year, &f.month, &f.day, &f.hour, &f.minute, &f.second, &f.ms,
                         &f.doy, &f.dow);
    return f;
}

}  // namespace

int64_t Date::nowMillis() {
    struct timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    return int64_t(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000 + unixEpochMillis();
}

int64_t Date::unixEpochMillis() {
    static const int64_t epoch = fieldsToMillis(1970, 1, 1, 0, 0, 0, 0);
    return epoch;
}

int64_t Date::fieldsToMillis(int32_t year, int32_t month, int32_t day, int32_t hour,
                             int32_t minute, int32_t second, int32_t millisecond) {
    if (month < 1) month = 1;
    if (month > 12) month = 12;
    int64_t q = floorDiv(year, 400);
    int64_t r = int64_t(year) - 400 * q;
    int64_t days = q * kCycleDays + daysBeforeYearInCycle(r) + kCumDays[isLeap(year)][month - 1] +
                   int64_t(day) - 1;
    return days * kDayMs + ((int64_t(hour) * 60 + minute) * 60 + second) * 1000 + millisecond;
}

void Date::millisToFields(int64_t millis, int32_t* year, int32_t* month, int32_t* day,
                          int32_t* hour, int32_t* minute, int32_t* second, int32_t* millisecond,
                          int32_t* dayOfYear, int32_t* dayOfWeek) {
    int64_t days = floorDiv(millis, kDayMs);
    int64_t msOfDay = millis - days * kDayMs;
    int64_t cycles = floorDiv(days, kCycleDays);
    int64_t d = days - cycles * kCycleDays;  // 0 .. 146096
    // Year within the cycle: start below it and step up.
    int64_t yearInCycle = d / 366;
    while (daysBeforeYearInCycle(yearInCycle + 1) <= d) ++yearInCycle;
    d -= daysBeforeYearInCycle(yearInCycle);
    int64_t fullYear = cycles * 400 + yearInCycle;
    bool leap = isLeap(fullYear);
    int32_t m = 11;
    while (m > 0 && kCumDays[leap][m] > d) --m;
    if (year) *year = static_cast<int32_t>(fullYear);
    if (month) *month = m + 1;
    if (day) *day = static_cast<int32_t>(d - kCumDays[leap][m] + 1);
    if (hour) *hour = static_cast<int32_t>(msOfDay / 3600000);
    if (minute) *minute = static_cast<int32_t>(msOfDay / 60000 % 60);
    if (second) *second = static_cast<int32_t>(msOfDay / 1000 % 60);
    if (millisecond) *millisecond = static_cast<int32_t>(msOfDay % 1000);
    if (dayOfYear) *dayOfYear = static_cast<int32_t>(d + 1);
    if (dayOfWeek) {
        // 2000-01-01 (a Saturday) is day 730,485 of this scale.
        int64_t since2000 = days - 730485;
        int64_t w = since2000 + 6;
        *dayOfWeek = static_cast<int32_t>(w - floorDiv(w, 7) * 7 + 1);
    }
}

int64_t Date::millisOf(const Value& d) {
    int64_t m;
    std::memcpy(&m, d.payload(), sizeof m);
    return m;
}

int32_t Date::year(const Value& d) { return split(millisOf(d)).year; }
int32_t Date::month(const Value& d) { return split(millisOf(d)).month; }
int32_t Date::day(const Value& d) { return split(millisOf(d)).day; }
int32_t Date::hour(const Value& d) { return split(millisOf(d)).hour; }
int32_t Date::minute(const Value& d) { return split(millisOf(d)).minute; }
int32_t Date::second(const Value& d) { return split(millisOf(d)).second; }
int32_t Date::millisecond(const Value& d) { return split(millisOf(d)).ms; }
int32_t Date::dayOfYear(const Value& d) { return split(millisOf(d)).doy; }
int32_t Date::dayOfWeek(const Value& d) { return split(millisOf(d)).dow; }

Value Date::makeValue(int64_t millis) {
    Value v;
    std::memcpy(v.initStruct(&types::Date), &millis, sizeof millis);
    return v;
}

int64_t Date::parseText(const String& s) {
    const char* p = s.data();
    const char* end = p + s.length();
    int32_t year = 1970, month = 1, day = 1, hour = 12, minute = 0, second = 0, ms = 0;
    int32_t sign = 0, offH = 0, offM = 0;
    if (end - p < 4) return fieldsToMillis(year, month, day, hour, minute, second, ms);
    for (int i = 0; i < 4; ++i)
        if (p[i] < '0' || p[i] > '9') return fieldsToMillis(year, month, day, hour, minute, second, ms);
    parseInt(p, year, p + 4);
    p += 4;
    struct Step {
        char sep;
        int32_t* field;
        uint32_t max;
    } steps[] = {{'-', &month, 12}, {'-', &day, 31}, {'T', &hour, 23}, {':', &minute, 59}, {':', &second, 59}};
    bool complete = true;
    for (const Step& st : steps) {
        if (p < end && *p == st.sep && twoDigits(p + 1, end)) {
            uint32_t v = static_cast<uint32_t>(readTwo(p + 1));
            *st.field = static_cast<int32_t>(v > st.max ? st.max : v);
            p += 3;
        } else {
            complete = false;
            break;
        }
    }
    if (complete) {
        if (p < end && *p == '.') {
            int32_t frac = 0;
            const char* limit = end - (p + 1) < 3 ? end : p + 4;
            const char* r = parseInt(p + 1, frac, limit);
            long n = r - (p + 1);
            if (n > 0) {
                ms = n == 1 ? frac * 100 : n == 2 ? frac * 10 : frac;
                p = r;
            }
        }
        if (p < end && (*p == '+' || *p == '-')) {
            sign = *p == '+' ? 1 : -1;
            ++p;
            if (twoDigits(p, end)) {
                uint32_t h = static_cast<uint32_t>(readTwo(p));
                offH = static_cast<int32_t>(h > 23 ? 23 : h);
                p += 2;
                if (p < end && *p == ':' && twoDigits(p + 1, end)) {
                    uint32_t m = static_cast<uint32_t>(readTwo(p + 1));
                    offM = static_cast<int32_t>(m > 59 ? 59 : m);
                }
            }
        }
    }
    // A month of 0 reads as January.
    if (month < 1) month = 1;
    return fieldsToMillis(year, month, day, hour, minute, second, ms) -
           int64_t(sign) * (int64_t(offH) * 60 + offM) * 60000;
}

String Date::toText(int64_t millis) {
    Fields f = split(millis);
    StringBuffer sb(64);
    sb.appendInt(f.month);
    sb.appendChar('/');
    sb.appendInt(f.day);
    sb.appendChar('/');
    sb.appendInt(f.year);
    return sb.toString();
}

String Date::toLongText(int64_t millis) {
    Fields f = split(millis);
    StringBuffer sb(64);
    sb.append(kMonthName[f.month - 1]);
    sb.appendChar(' ');
    appendTwo(sb, f.day);
    sb.append(", ");
    sb.appendInt(f.year);
    return sb.toString();
}

String Date::toRfc1123Text(int64_t millis) {
    Fields f = split(millis);
    StringBuffer sb(64);
    sb.append(kDayAbbr[f.dow - 1]);
    sb.append(", ");
    appendTwo(sb, f.day);
    sb.appendChar(' ');
    sb.append(kMonthAbbr[f.month - 1]);
    sb.appendChar(' ');
    sb.appendInt(f.year);
    sb.appendChar(' ');
    appendTwo(sb, f.hour);
    sb.appendChar(':');
    appendTwo(sb, f.minute);
    sb.appendChar(':');
    appendTwo(sb, f.second);
    sb.append(" GMT");
    return sb.toString();
}

String Date::toString(const Value& d) { return toRfc1123Text(millisOf(d)); }

String Date::formatTime(int64_t millis) {
    Fields f = split(millis);
    StringBuffer sb(64);
    sb.appendInt(f.year);
    sb.appendChar('-');
    appendTwo(sb, f.month);
    sb.appendChar('-');
    appendTwo(sb, f.day);
    sb.appendChar('T');
    appendTwo(sb, f.hour);
    sb.appendChar(':');
    appendTwo(sb, f.minute);
    sb.appendChar(':');
    appendTwo(sb, f.second);
    sb.appendChar('Z');
    return sb.toString();
}

String Date::formatTime(const Value& d) { return formatTime(millisOf(d)); }

void Date::typeToString(Value& out, const TypeDescriptor*, const void* payload) {
    int64_t m;
    std::memcpy(&m, payload, sizeof m);
    out = toRfc1123Text(m);
}

}  // namespace ovl
