// Services of other engine modules that the accessors call.
#pragma once

#include <cstdint>

#include "solution/engine_ctx.h"

// Moves a GPS time by `seconds`, keeping the time of week in 0..604800.
void gps_time_add(int16_t* week, double* tow, double seconds);
// Clears the SBAS state record.
void sbas_state_clear();
// Re-initialises the correction record for the DGPS mode.
void dgps_store_init(uint32_t mode);
// Stores the 32 usable flags in the NV SV-mask record.
void nvrec_save_sv_mask(const uint8_t usable[RUK_MAX_SV]);
// The chip link's option call (on, argument).
void chip_option_switch(int on, uint32_t arg);
