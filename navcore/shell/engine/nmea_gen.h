// NMEA output of a fix: the fix report built from the engine context, and the
// sentence block (GGA, GSA, GSV, RMC, VTG and the accuracy sentence) written
// through the NMEA sink in one call. Engine thread only.
#pragma once

#include <cstddef>
#include <cstdint>

struct nmea_sky_entry {
  uint8_t sv;
  int8_t elevation;  // degrees
  uint16_t azimuth;  // degrees
  uint8_t signal;
};

struct nmea_report {
  uint16_t tag, size;
  uint16_t year;  // since 1900 (UTC)
  uint8_t month;  // 0..11
  uint8_t day, hour, minute, second;
  uint16_t millis;
  uint16_t leap;
  uint16_t week;
  uint32_t seconds;
  uint8_t quality;   // 0 none, 1 GPS, 2 differential, 6 estimated
  uint8_t fix_mode;  // 1 none, 2 2-D, 3 3-D
  double clock_drift, clock_bias;
  double lat_deg, lon_deg;
  double height;      // on the output datum
  double height_msl;  // above the geoid
  float speed;        // m/s
  float course;       // degrees
  float pdop, hdop, vdop;
  float accuracy;
  float dgps_age;
  uint16_t dgps_station;
  uint8_t dgps_mode;
  uint8_t used_count;
  uint8_t view_count;
  uint8_t used[32];
  nmea_sky_entry sky[32];
};

// Fills the report from the engine context: 0, or -1 (report zeroed) when
// the export limits withhold the fix or the fix is not finite.
int nmea_fix_report(nmea_report* r);
// Formats the block for the report into out (size bytes, terminated); the
// length, or 0 when nothing is to be written (withheld fix). A sentence
// whose text would not fit its 128-byte line is left out.
size_t nmea_format_block(const nmea_report* r, char* out, size_t size);
// Builds the report and writes the block through the NMEA sink.
void nmea_generate();

// SV number as written in the sentences (SBAS 120..138 as 33..51).
int nmea_sv_number(int sv);
// "ddmm.mmmm" / "dddmm.mmmm" of |deg| rounded to 1e-4 minute before the
// split, so that 59.99995' carries into the degrees.
void nmea_deg_min(double deg, int deg_digits, char* out, size_t size);
