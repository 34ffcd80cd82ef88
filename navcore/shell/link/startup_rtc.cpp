// The chip's clock report as the start-up state reads it.
#include "satdata/satdata_hooks.h"
#include "satdata/startup_state.h"
#include "shell/link/chip_time.h"

int startup_rtc_read(startup_rtc* out) {
  chip_hal_time h{};
  if (out == nullptr || chip_get_hal_time(&h) != 0) return 0;
  out->year = 2000 + h.year;
  out->month = h.month;
  out->day = h.day;
  out->hour = h.hour;
  out->minute = h.minute;
  out->seconds = h.second + h.ms / 1000.0;
  out->tick = h.tick;
  return 1;
}
