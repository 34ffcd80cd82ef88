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

// Context index offsets of the macroblock syntax elements (frame coding).
inline constexpr int32_t kCtxMbTypeI = 3;
inline constexpr int32_t kCtxMbSkipP = 11;
inline constexpr int32_t kCtxMbTypePPrefix = 14;
inline constexpr int32_t kCtxMbTypePSuffix = 17;
inline constexpr int32_t kCtxSubMbTypeP = 21;
inline constexpr int32_t kCtxMvdX = 40;
inline constexpr int32_t kCtxMvdY = 47;
inline constexpr int32_t kCtxRefIdx = 54;
inline constexpr int32_t kCtxQpDelta = 60;
inline constexpr int32_t kCtxChromaPred = 64;
inline constexpr int32_t kCtxPrevIntra = 68;
inline constexpr int32_t kCtxRemIntra = 69;
inline constexpr int32_t kCtxCbpLuma = 73;
inline constexpr int32_t kCtxCbpChroma = 77;
inline constexpr int32_t kCtxTransform8x8 = 399;
inline constexpr int32_t kCtxSig8x8 = 402;
inline constexpr int32_t kCtxLast8x8 = 417;
inline constexpr int32_t kCtxAbs8x8 = 426;
// Significance and last increments of 8x8 blocks by scan position (frame
// coding; position 63 has no flags).
extern const uint8_t kSig8x8Inc[63];
extern const uint8_t kLast8x8Inc[63];

// Residual block categories: luma DC and AC of Intra 16x16, luma 4x4,
// chroma DC, chroma AC.
enum { kCatLumaDc, kCatLumaAc, kCatLuma4x4, kCatChromaDc, kCatChromaAc };
inline constexpr int32_t kCtxCbf[5] = {85, 89, 93, 97, 101};
inline constexpr int32_t kCtxSig[5] = {105, 120, 134, 149, 152};
inline constexpr int32_t kCtxLast[5] = {166, 181, 195, 210, 213};
inline constexpr int32_t kCtxAbs[5] = {227, 237, 247, 257, 266};

// The process-wide tables, built on first use (thread-safe).
const CabacTables& Cabac();

// Sets the 460 context states for a slice: the I set for slice types 2 and
// 4, otherwise the set of cabac_init_idc (0..2); sliceQp below 0 counts as
// 0. The end-of-slice context gets pStateIdx 63, valMPS 0.
void InitCabacContexts(uint8_t* states, int32_t sliceType, int32_t cabacInitIdc, int32_t sliceQp);

}  // namespace TLXVC
