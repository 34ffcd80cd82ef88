// Duty-cycle settings of the power-mode controller: the durations in force,
// the short and long cycle pairs, the cycle kind and the RTA parameters. A
// pending copy of the same layout takes effect at the next phase change.
#pragma once

#include <cstdint>

// Cycle kinds.
enum { ALC_KIND_SHORT = 1, ALC_KIND_LONG = 2 };

struct alc_settings {
  uint32_t sub_mode;        // 2, 3 or 4 by the off duration
  uint32_t on_ms, off_ms;   // in force
  uint32_t short_on_ms, short_off_ms;
  uint32_t long_on_ms, long_off_ms;
  uint8_t detection;        // environment detection on
  uint8_t stop_state_change;  // 1 when a long-cycle duration is 0
  uint32_t kind;            // ALC_KIND_*
  uint8_t fix_flag;         // fix status 4 or more at the end of an RTA run
  uint8_t reason;           // of the last switch to the long cycle
  uint8_t rta_hist_state[6];
  uint32_t rta_hist_tick[6];
  uint8_t rta_hist_index;   // wraps at 6
  uint8_t rta_min_svs;
  uint8_t rta_signal;
  uint32_t rta_max_ms;
  uint32_t rta_interval_ms;
  uint8_t rta_done;
};
