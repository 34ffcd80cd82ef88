// Progress log of the process shell and the port layer: one record {tag,
// format, level} per call site, handed to the chip maker's log call. Every
// line begins with the name of the function that writes it ("%s: ").
// Formats are literals only; outside text always goes in as an argument.
#pragma once

#include "qlog/qlog.h"

namespace ruk_log_detail {
inline void check_format(const char*, ...) __attribute__((format(printf, 1, 2)));
inline void check_format(const char*, ...) {}
}  // namespace ruk_log_detail

#define RUK_QLOG_AS(tag_, level_, func_, fmt_, ...)                              \
  do {                                                                            \
    if (false) ruk_log_detail::check_format(fmt_, ##__VA_ARGS__);                 \
    static const qlog_record ruk_rec_ = {tag_, "%s: " fmt_, level_};              \
    __qlog_buf_printf(&ruk_rec_, func_, ##__VA_ARGS__);                           \
  } while (0)

// Debug (3) and error (6) lines under the shell's tag "ruk_linux".
#define RUK_LOGD(fmt_, ...) RUK_QLOG_AS("ruk_linux", QLOG_LEVEL_DEBUG, __func__, fmt_, ##__VA_ARGS__)
#define RUK_LOGE(fmt_, ...) RUK_QLOG_AS("ruk_linux", QLOG_LEVEL_ERROR, __func__, fmt_, ##__VA_ARGS__)
// Lines of the calibration reader and of the NMEA progress output, tag "NVRAM".
#define NVRAM_LOGD(fmt_, ...) RUK_QLOG_AS("NVRAM", QLOG_LEVEL_DEBUG, __func__, fmt_, ##__VA_ARGS__)
#define NVRAM_LOGE(fmt_, ...) RUK_QLOG_AS("NVRAM", QLOG_LEVEL_ERROR, __func__, fmt_, ##__VA_ARGS__)
// Lines whose format carries its own text only (no function-name prefix).
#define RUK_LOGD_RAW(fmt_, ...)                                         \
  do {                                                                  \
    if (false) ruk_log_detail::check_format(fmt_, ##__VA_ARGS__);       \
    static const qlog_record ruk_rec_ = {"ruk_linux", fmt_, QLOG_LEVEL_DEBUG}; \
    __qlog_buf_printf(&ruk_rec_, ##__VA_ARGS__);                        \
  } while (0)
