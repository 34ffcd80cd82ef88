/*
 * Holds the on/off flag of the ALC mode, the second power-mode configuration and the virtual
 * timer's period and count in file-level variables without locking. A configuration record is
 * little-endian and is judged by a check that changes none of this state; it takes effect only
 * through the matching setter, which receives the values already unpacked.
 */
#include "shell/engine/power_mode.h"

#include "shell/log/dbglog.h"

namespace {

uint32_t le32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
         static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

bool g_alc_on = false;
dee_config g_dee{};
uint32_t g_vt_period = 0;
uint32_t g_vt_count = 0;

}  // namespace

int alc_check_config(const uint8_t record[20]) {
  uint32_t mode = le32(record);
  if (mode == 0) return 1;
  return mode == 1 && le32(record + 4) >= 1000 && le32(record + 8) >= 1000 ? 1 : 0;
}

// Bytes 2 and 3 take no part in the check. The values are compared unsigned, so the fourth needs
// no lower bound and 0 passes.
int dee_check_config(const uint8_t record[12]) {
  const uint32_t v1 = record[0], v2 = record[1], v3 = le32(record + 4), v4 = le32(record + 8);
  rir_log(DBG_ALO, DBG_IF1, "DeeCfgX", "%d,%d,%d,%d", static_cast<int>(v1), static_cast<int>(v2),
          static_cast<int>(v3), static_cast<int>(v4));
  return v1 >= 1 && v1 <= 4 && v2 >= 25 && v2 <= 30 && v3 >= 40000 && v3 <= 180000 && v4 <= 3600000 ? 1 : 0;
}

int alc_available() { return 1; }
int alc_is_enabled() { return g_alc_on ? 1 : 0; }

int alc_configure(uint32_t mode, uint32_t a, uint32_t b, uint32_t c, uint32_t e) {
  rir_log(DBG_ALO, DBG_IF1, "AlcCfgP", "%d,%d,%d,%d,%d", static_cast<int>(mode), static_cast<int>(a),
          static_cast<int>(b), static_cast<int>(c), static_cast<int>(e));
  if (mode == 1 && (a < 1000 || b < 1000)) {
    rir_log(DBG_ALO, DBG_WRN, "1st-Set", "%s", "");
    return 0;
  }
  // A refused mode 1 has returned by now, so the earlier on/off state stays in force after a
  // refusal.
  g_alc_on = mode != 0;
  return 1;
}

void alc_init() {
  g_alc_on = false;
  rir_log(DBG_ALO, DBG_IF1, "AlcInit", "%s", "");
}

int dee_set_config(uint8_t a, uint8_t b, uint32_t c, uint32_t d) {
  g_dee = {a, b, c, d};
  return 1;
}
dee_config dee_get_config() { return g_dee; }

void vt_init(uint32_t period_ms) {
  g_vt_period = period_ms;
  g_vt_count = 0;
}
void vt_timer_update() {
  if (g_vt_period != 0) ++g_vt_count;
}
uint32_t vt_flags() { return 0; }
void vt_power_step() {}
void env_detect_run() {}
