#include "shell/log/dbglog.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "shell/log/log_hooks.h"
#include "shell/os/nmea_checksum.h"

namespace {

constexpr int kCategories = 32;
std::atomic<uint32_t> g_switch{0};
std::atomic<uint8_t> g_threshold[kCategories];

constexpr size_t kTextMax = 256;
constexpr size_t kPrefixMax = 48;

// Formats "hhmmss.mmm," into buf (at least 16 bytes); returns its length.
int time_prefix(char* buf, size_t size) {
  ruk_utc_time t{};
  ruk_get_utc_time(&t);
  return std::snprintf(buf, size, "%02d%02d%02d.%03d,", t.hour, t.minute, t.second,
                       t.millisecond);
}

}  // namespace

const char* dbg_category_name(int c) {
  static const char* const kNames[] = {"BOT", "TIM", "COM", "MEM", "MSG",
                                       "STR", "ALO", "GPS", "AGP", "FSM"};
  return (c >= 0 && c < 10) ? kNames[c] : "";
}

const char* dbg_level_name(int l) {
  static const char* const kNames[] = {"NON", "ERR", "WRN", "IF1", "IF2"};
  return (l >= 0 && l < 5) ? kNames[l] : "";
}

void dbg_filter_set(int category, uint8_t threshold) {
  if (category == DBG_ALL) {
    g_switch.store(0xFFFFFFFFu, std::memory_order_relaxed);
    for (auto& t : g_threshold) t.store(threshold, std::memory_order_relaxed);
    return;
  }
  if (category < 0 || category >= kCategories) return;
  g_switch.fetch_or(1u << category, std::memory_order_relaxed);
  g_threshold[category].store(threshold, std::memory_order_relaxed);
}

void dbg_filter_clear() {
  g_switch.store(0, std::memory_order_relaxed);
  for (auto& t : g_threshold) t.store(0, std::memory_order_relaxed);
}

bool dbg_filter_pass(int category, int level) {
  if (category < 0 || category >= kCategories || level < 0) return false;
  if ((g_switch.load(std::memory_order_relaxed) & (1u << category)) == 0) return false;
  int t = g_threshold[category].load(std::memory_order_relaxed);
  return t != 0 && level <= t;
}

void rir_log(int category, int level, const char* tag, const char* format, ...) {
  if (tag == nullptr || !dbg_filter_pass(category, level)) return;
  // Prefix, text and line end go out as one write, so lines of different
  // threads never interleave.
  char line[kPrefixMax + kTextMax + 2];
  int n = time_prefix(line, kPrefixMax);
  n += std::snprintf(line + n, kPrefixMax - static_cast<size_t>(n), "RIR,%s,%s,%.7s,",
                     dbg_level_name(level), dbg_category_name(category), tag);
  va_list ap;
  va_start(ap, format);
  int t = std::vsnprintf(line + n, kTextMax, format, ap);
  va_end(ap);
  if (t < 0) t = 0;
  if (t > static_cast<int>(kTextMax) - 1) t = static_cast<int>(kTextMax) - 1;
  n += t;
  line[n++] = '\r';
  line[n++] = '\n';
  ruk_nmea_out(line, static_cast<size_t>(n));
}

void dbg_gate_out(int category, int level, const char* text, size_t length) {
  if (text == nullptr || !dbg_filter_pass(category, level)) return;
  ruk_nmea_out(text, length);
}

void pksn_debug_printf(const char* format, ...) {
  char line[1 + kTextMax + 8];
  line[0] = '$';
  va_list ap;
  va_start(ap, format);
  std::vsnprintf(line + 1, kTextMax, format, ap);
  va_end(ap);
  int n = nmea_append_checksum(line, sizeof(line));
  if (n > 0) dbg_gate_out(DBG_GPS, DBG_IF1, line, static_cast<size_t>(n));
}

void dbg_link_printf(const char* format, ...) {
  char line[kPrefixMax + kTextMax];
  int n = time_prefix(line, kPrefixMax);
  va_list ap;
  va_start(ap, format);
  int t = std::vsnprintf(line + n, kTextMax, format, ap);
  va_end(ap);
  if (t < 0) t = 0;
  if (t > static_cast<int>(kTextMax) - 1) t = static_cast<int>(kTextMax) - 1;
  ruk_nmea_out(line, static_cast<size_t>(n + t));
}

int ruk_snprintf(size_t size, char* buffer, const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  int n = std::vsnprintf(buffer, size, format, ap);
  va_end(ap);
  return n;
}

int ruk_get_utc_time(ruk_utc_time* t) {
  if (t == nullptr) return 1;
  int rc = ruk_utc_now(t);
  if (rc == 0) return 0;
  return rc == 1 ? 16 : 2;
}
