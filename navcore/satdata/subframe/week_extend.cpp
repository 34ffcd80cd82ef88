/*
 * Turns the 10-bit broadcast week into a full week from a rollover count and a late-cycle flag
 * shared by all callers. gps_week_state_load has to set both before gps_week_extend gives weeks of
 * the right cycle.
 */
#include "satdata/subframe/week_extend.h"

#include <cstdlib>

#include "satdata/nvrec.h"

#ifndef NAV_BUILD_REF_WEEK
#define NAV_BUILD_REF_WEEK 2450
#endif

namespace {

int32_t g_rollovers = 1;
uint8_t g_late_cycle = 0;
constexpr uint32_t kLateCycleWeek = 866;

// Week 2450 gives 2 rollovers and, as 402 is below 866, no late flag.
void set_from_week(int32_t week) {
  if (week < 0) week = 0;
  g_rollovers = week / 1024;
  g_late_cycle = (week % 1024) >= static_cast<int32_t>(kLateCycleWeek) ? 1 : 0;
}

}  // namespace

int32_t gps_week_reference() {
  const char* v = std::getenv("NAVCORE_REF_WEEK");
  if (v != nullptr && *v != '\0') {
    char* end = nullptr;
    const long w = std::strtol(v, &end, 10);
    // The whole text must be a number in range, otherwise the build week applies.
    if (end != v && *end == '\0' && w >= 1024 && w <= 32767) return static_cast<int32_t>(w);
  }
  return NAV_BUILD_REF_WEEK;
}

int16_t gps_week_extend(uint32_t word, uint8_t* confirm) {
  const uint32_t w = (word >> 14) & 0x3FFu;
  uint8_t c = *confirm;
  // With 2 rollovers, the late flag set and a counter at 0, week 5 gives 2053 twice; the third
  // call raises the count and gives 3077.
  if (w < kLateCycleWeek && g_late_cycle == 1 && c < 255) ++c;
  if (c < 3) {
    if (w >= kLateCycleWeek) g_late_cycle = 1;
  } else if (w < kLateCycleWeek && g_late_cycle == 1) {
    g_late_cycle = 0;
    // 31 rollovers plus 1023 make 32767, the largest int16_t.
    if (g_rollovers < 31) ++g_rollovers;
  }
  *confirm = c;
  return static_cast<int16_t>(w + 1024 * static_cast<uint32_t>(g_rollovers));
}

void gps_week_state_load() {
  int16_t week = 0;
  double tow = 0;
  int32_t words[3] = {};
  double drift = 0;
  if (nvrec_load_time(&week, &tow, words, &drift)) {
    set_from_week(week);
    return;
  }
  // Without a stored time the receiver dates the broadcast week by the
  // reference week, not by the first 1024-week cycle.
  set_from_week(gps_week_reference());
}
