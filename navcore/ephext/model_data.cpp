/*
 * Fills one process-wide set of working areas from the image in use and decides whether the
 * generator can run on them. Initialisation has to come first: it takes private copies of two
 * force-model ranges right after the unpack, and the restore function later writes them back over
 * the current values. The reference week is handed on as the very last step, so a refused image
 * leaves it alone.
 */
#include "model_data.h"

#include <cmath>
#include <cstring>

#include "gen_state.h"
#include "gps_time.h"
#include "le_bytes.h"

namespace {

constexpr int kModelId = 2454;
constexpr size_t kOffForceSaved = 36 * 8;  // the 37th to 48th doubles
constexpr size_t kForceSavedSize = 12 * 8;
constexpr size_t kOffC20 = 3 * 8;

hrz_model_areas g_areas;
uint8_t g_force_saved[kForceSavedSize];
uint8_t g_c20_saved[8];

}  // namespace

hrz_model_areas* hrz_model_data_areas() { return &g_areas; }

int hrz_model_data_init() {
  std::memset(&g_areas, 0, sizeof g_areas);
  const uint8_t* image = hrz_model_image();
  if (!hrz_model_image_unpack(image, kHrzImageSize, &g_areas)) return 0;
  // Saved before the checks below, so the copies match the unpacked areas even when a later test
  // returns 0.
  std::memcpy(g_force_saved, g_areas.force + kOffForceSaved, kForceSavedSize);
  std::memcpy(g_c20_saved, g_areas.gravity + kOffC20, sizeof g_c20_saved);
  if (!hrz_model_image_check(image, kHrzImageSize)) return 0;

  const uint8_t* h = g_areas.header;
  const double sun_start = hrz_get_f64(h + 220), moon_start = hrz_get_f64(h + 236);
  // Both factors come from the file; a 64-bit product of two 32-bit values cannot overflow.
  const int64_t sun_days = static_cast<int64_t>(hrz_get_i32(h + 228)) * hrz_get_i32(h + 232);
  const int64_t moon_days = static_cast<int64_t>(hrz_get_i32(h + 244)) * hrz_get_i32(h + 248);
  const double eop_start = hrz_get_f64(g_areas.eop);
  if (!(eop_start >= 0.0 && eop_start < 1.0e6)) return 0;  // also refuses NaN
  int32_t week = 0, sow = 0;
  hrz_mjd_to_week_sow(eop_start, &week, &sow);
  // A count of 1024-week cycles and a remainder: 2 and 300 make week 2348.
  const int32_t header_week = 1024 * h[37] + hrz_get_u16(h + 38);
  const bool usable = hrz_get_i32(h + 32) == kModelId && sun_start <= eop_start &&
                      moon_start <= eop_start && sun_start == moon_start && sun_days >= 7168 &&
                      sun_days == moon_days && week == header_week;
  if (!usable) return 0;
  hrz_reference_set(h[37], hrz_get_u16(h + 38));
  return 1;
}

void hrz_force_defaults_restore() {
  std::memcpy(g_areas.force + kOffForceSaved, g_force_saved, kForceSavedSize);
  std::memcpy(g_areas.gravity + kOffC20, g_c20_saved, sizeof g_c20_saved);
}
