// ovl: points in time as milliseconds since 0000-01-01T00:00:00.000 UTC on
// the proleptic Gregorian calendar (year 0 exists and is leap), with ISO 8601
// parsing and four text forms. Everything is UTC. Nothing here fails.
#pragma once

#include <cstdint>

#include "base/value/runtime.h"
#include "base/value/string.h"
#include "base/value/value.h"

namespace ovl {

class Date {
public:
    static int64_t nowMillis();
    static int64_t unixEpochMillis();  // 62,167,219,200,000
    // Fields are not range-checked (a day past the month's end runs on), except
    // the month, which is clamped to 1-12.
    static int64_t fieldsToMillis(int32_t year, int32_t month, int32_t day, int32_t hour,
                                  int32_t minute, int32_t second, int32_t millisecond);
    // Fills every output given; day of week 1 = Sunday .. 7 = Saturday.
    static void millisToFields(int64_t millis, int32_t* year, int32_t* month, int32_t* day,
                               int32_t* hour, int32_t* minute, int32_t* second,
                               int32_t* millisecond, int32_t* dayOfYear, int32_t* dayOfWeek);

    // Fields of a date value.
    static int32_t year(const Value& d);
    static int32_t month(const Value& d);
    static int32_t day(const Value& d);
    static int32_t hour(const Value& d);
    static int32_t minute(const Value& d);
    static int32_t second(const Value& d);
    static int32_t millisecond(const Value& d);
    static int32_t dayOfYear(const Value& d);
    static int32_t dayOfWeek(const Value& d);
    static int64_t millisOf(const Value& d);

    static Value makeValue(int64_t millis);
    // ISO 8601 subset; unreadable parts take the defaults (1970-01-01T12:00).
    static int64_t parseText(const String& s);
    static String toText(int64_t millis);         // 7/4/2011
    static String toLongText(int64_t millis);     // July 04, 2011
    static String toRfc1123Text(int64_t millis);  // Mon, 04 Jul 2011 08:49:37 GMT
    static String toString(const Value& d);
    static String formatTime(int64_t millis);     // 2011-07-04T08:49:37Z
    static String formatTime(const Value& d);

    static void typeToString(Value& out, const TypeDescriptor*, const void* payload);
};

}  // namespace ovl
