// The generator's process-wide mode, quality record, status word and the
// reference week of the built-in model data. The service and the arc
// ingestion read and write them from the agent thread and the
// ephemeris-extension thread; every value is atomic, so any thread.
#pragma once

#include <cstdint>

enum { HRZ_MODE_OFF = 0, HRZ_MODE_FULL = 1, HRZ_MODE_REDUCED = 2 };
enum { HRZ_STATUS_READY = 0, HRZ_STATUS_FAILED = 2 };

// 0 off, 1 full service, 2 reduced (predictions made but not served).
uint8_t hrz_mode_get();
// Values 3 and above are ignored.
void hrz_mode_set(uint8_t mode);

struct hrz_quality {
  uint8_t cls;   // 0 not yet evaluated, 1..4 (4 best)
  float error;   // mean prediction error of the last evaluation, m
  int32_t time;  // broadcast time of the last evaluation, 0 = never
};
hrz_quality hrz_quality_get();
void hrz_quality_set(const hrz_quality& q);
// Mode and quality record to 0 (initialisation).
void hrz_mode_quality_clear();

// 0 ready, 1 (arc ingestion), 2 failed; 2 from process start until the
// initialisation succeeds.
uint8_t hrz_status_get();
void hrz_status_set(uint8_t status);

// Reference week W0 = rollover * 1024 + week taken as a signed 16-bit number,
// from the model data header; sets the reference time W0 * 604800 s.
void hrz_reference_set(uint8_t rollover, uint16_t week);
int16_t hrz_reference_week();
// GPS seconds of the reference week's start (64 bits: W0 * 604800 does not
// fit 32 bits for every W0).
int64_t hrz_reference_time();
// W0 <= week <= W0 + 1023.
bool hrz_week_in_window(int32_t week);
