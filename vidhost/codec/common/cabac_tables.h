// CABAC probability state tables and the per-slice context initialisation
// shared by the encoder and the decoder (4:2:0 frame coding: contexts 0 to
// 459). A context state byte holds pStateIdx * 2 + valMPS.
#pragma once

#include <cstdint>

namespace TLXVC {

constexpr int32_t kCabacContexts = 460;
constexpr int32_t kCabacEndOfSlice = 276;

struct CabacTables {
  uint8_t lps[128][4];  // LPS range by state byte and (range >> 6) & 3
  uint8_t next[256];    // next state byte by state byte * 2 + bin
};

// The process-wide tables, built on first use (thread-safe).
const CabacTables& Cabac();

// Sets the 460 context states for a slice: the I set for slice types 2 and
// 4, otherwise the set of cabac_init_idc (0..2); sliceQp below 0 counts as
// 0. The end-of-slice context gets pStateIdx 63, valMPS 0.
void InitCabacContexts(uint8_t* states, int32_t sliceType, int32_t cabacInitIdc, int32_t sliceQp);

}  // namespace TLXVC
