// The receiver manager's power-mode services the engine loop calls: the ALC
// power mode and its configuration, the second power-mode configuration and
// the power-mode virtual timer. Only the state the engine loop and the
// parameter checks rely on is kept here. Engine thread, except the two
// checks (any thread; they read nothing shared).
#pragma once

#include <cstdint>

// 1 when the 20-byte configuration of set-parameter key 36 is acceptable: a
// mode of 0, or mode 1 with both periods of at least 1000 ms.
int alc_check_config(const uint8_t record[20]);
// 1 when the 12-byte second configuration of key 37 is acceptable (first
// value 1..4, second 25..30, third 40000..180000, fourth at most 3600000);
// writes "DeeCfgX" with the four values first.
int dee_check_config(const uint8_t record[12]);

int alc_available();   // nonzero when the ALC power mode can be used
int alc_is_enabled();  // nonzero while it is active
// Applies a configuration ("AlcCfgP"); mode 0 switches the mode off. Mode 1
// refuses periods a or b below 1000 ("1st-Set"): 0. Otherwise 1.
int alc_configure(uint32_t mode, uint32_t a, uint32_t b, uint32_t c, uint32_t e);
void alc_init();  // "AlcInit": the mode off
// Stores the second power-mode configuration; always 1.
int dee_set_config(uint8_t a, uint8_t b, uint32_t c, uint32_t d);
struct dee_config {
  uint8_t a, b;
  uint32_t c, d;
};
dee_config dee_get_config();

// Power-mode virtual timer: advanced by message 403.
void vt_init(uint32_t period_ms);
void vt_timer_update();
uint32_t vt_flags();
void vt_power_step();
void env_detect_run();
