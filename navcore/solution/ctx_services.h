// Services of other engine modules that the accessors call.
#pragma once

#include <cstdint>

#include "satdata/geodesy.h"
#include "satdata/nvrec.h"
#include "solution/engine_ctx.h"

// Clears the SBAS state record.
void sbas_state_clear();
// Re-initialises the correction record for the DGPS mode.
void dgps_store_init(uint32_t mode);
// The chip link's option call (on, parameter value); defined by
// shell/link/chip_tests.cpp.
void chip_option_switch(int on, uint32_t arg);
