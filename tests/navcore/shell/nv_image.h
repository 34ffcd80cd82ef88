// The NV file of the end-to-end tests, made in the test's own process with
// the engine's record code: an empty image at a path, then read back.
#pragma once

#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

#include "satdata/nvrec.h"
#include "shell/host/port.h"
#include "shell/link/chip_time.h"

namespace nctest {

// Points the record code at `path`, removes the file and starts an empty
// image (with this build's version record).
inline void fresh_nv_image(const std::string& path) {
  ruk_port_cfg ports{};
  std::snprintf(ports.nv_file, sizeof(ports.nv_file), "%s", path.c_str());
  ruk_port_configure(nullptr, &ports);
  std::remove(path.c_str());
  std::memset(nvrec_image(), 0, NVREC_IMAGE_SIZE);
  nvrec_load_image();
  nvrec_apply_marks();
}

// Reads the NV file at `path` (as written by the program) into the image.
inline void load_nv_image(const std::string& path) {
  ruk_port_cfg ports{};
  std::snprintf(ports.nv_file, sizeof(ports.nv_file), "%s", path.c_str());
  ruk_port_configure(nullptr, &ports);
  std::memset(nvrec_image(), 0, NVREC_IMAGE_SIZE);
  nvrec_load_image();
}

// A fresh NV file at `path` whose only record of note is an RTC reference
// taken `age_s` seconds before (week, tow): the calendar chipsim's clock
// showed then (UTC, 18 leap seconds, the clock 0.25 s ahead) against that
// GPS time, drift 0. A start from it takes fine time from the chip's clock.
inline bool seed_rtc_reference(const std::string& path, int week, double tow, double age_s = 10.0) {
  fresh_nv_image(path);
  const double gps = tow - age_s;
  const double unix_s = 315964800.0 + week * 604800.0 + gps - 18.0 + 0.25;
  const std::time_t whole = static_cast<std::time_t>(std::floor(unix_s));
  std::tm cal{};
  if (gmtime_r(&whole, &cal) == nullptr) return false;
  chip_hal_time t{};
  t.year = static_cast<uint8_t>(cal.tm_year % 100);
  t.month = static_cast<uint8_t>(cal.tm_mon + 1);
  t.day = static_cast<uint8_t>(cal.tm_mday);
  t.hour = static_cast<uint8_t>(cal.tm_hour);
  t.minute = static_cast<uint8_t>(cal.tm_min);
  t.second = static_cast<uint8_t>(cal.tm_sec);
  t.ms = (unix_s - std::floor(unix_s)) * 1000.0;
  uint8_t rec[CHIP_TIME_RECORD_LEN];
  chip_hal_time_bytes(t, rec);
  return nvrec_save_rtc_ref(rec, static_cast<int16_t>(week), gps, 0.0) == 1 && nvrec_write_image();
}

}  // namespace nctest
