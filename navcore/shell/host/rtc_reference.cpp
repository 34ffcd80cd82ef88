// The RTC reference kept in the NV records.
#include "shell/host/rtc_reference.h"

#include "satdata/nvrec.h"

int rtc_reference_get(int16_t* week, double* tow, double* rtc_offset) {
  int16_t w;
  double t, off;
  if (nvrec_load_rtc_ref(nullptr, &w, &t, &off) != 1) return 0;
  if (week) *week = w;
  if (tow) *tow = t;
  if (rtc_offset) *rtc_offset = off;
  return 1;
}
