/*
 * Keeps the generator's process-wide state in separate atomics, shared without a lock; the quality
 * record is loaded and stored field by field. Until something is set, the mode is off and the
 * status is failed.
 */
#include "gen_state.h"

#include <atomic>

namespace {

std::atomic<uint8_t> g_mode{HRZ_MODE_OFF};
std::atomic<uint8_t> g_quality_class{0};
std::atomic<float> g_quality_error{0.0f};
std::atomic<int32_t> g_quality_time{0};
std::atomic<uint8_t> g_status{HRZ_STATUS_FAILED};
std::atomic<int16_t> g_reference_week{0};

}  // namespace

uint8_t hrz_mode_get() { return g_mode.load(); }

void hrz_mode_set(uint8_t mode) {
  if (mode <= HRZ_MODE_REDUCED) g_mode.store(mode);
}

hrz_quality hrz_quality_get() {
  return hrz_quality{g_quality_class.load(), g_quality_error.load(), g_quality_time.load()};
}

void hrz_quality_set(const hrz_quality& q) {
  g_quality_class.store(q.cls);
  g_quality_error.store(q.error);
  g_quality_time.store(q.time);
}

void hrz_mode_quality_clear() {
  g_mode.store(HRZ_MODE_OFF);
  hrz_quality_set(hrz_quality{0, 0.0f, 0});
}

uint8_t hrz_status_get() { return g_status.load(); }
void hrz_status_set(uint8_t status) { g_status.store(status); }

void hrz_reference_set(uint8_t rollover, uint16_t week) {
  // The sum wraps to 16 bits before its sign is taken: rollover 2 with week 200 gives 2248, while
  // rollover 255 with week 0 gives 64512, read as -1024.
  g_reference_week.store(static_cast<int16_t>(static_cast<uint16_t>(rollover * 1024u + week)));
}

int16_t hrz_reference_week() { return g_reference_week.load(); }

int64_t hrz_reference_time() { return static_cast<int64_t>(g_reference_week.load()) * 604800; }

bool hrz_week_in_window(int32_t week) {
  // Loaded once, so both bounds use the same W0.
  const int32_t w0 = g_reference_week.load();
  return week >= w0 && week <= w0 + 1023;
}
