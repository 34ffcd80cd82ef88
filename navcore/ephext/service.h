// The ephemeris-extension service: the seven entries the rest of navcore
// calls, the generator's per-satellite tables and the generation cycle. The
// agent thread calls every entry but hrz_api_generate, which the
// ephemeris-extension thread calls in a loop.
#pragma once

#include <cstdint>

// Per-satellite enable bytes (read from STDTESTIF.BIN at initialisation;
// every entry 1 when the file cannot be opened).
const uint8_t* hrz_sv_enabled_table();
