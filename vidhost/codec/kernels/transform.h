// Quantisation tables shared by the transform kernels and their callers.
#pragma once

#include <cstdint>

namespace TLXVC {

// normAdjust of H.264 8.5.9 for 4x4 (classes: both even, both odd, other)
// and 8x8 (six classes), by qp % 6.
extern const uint8_t kNormAdjust4x4[6][3];
extern const uint8_t kNormAdjust8x8[6][6];
// Forward quantisation factors MF of 4x4 (three classes) and 8x8 (six
// classes), by qp % 6.
extern const uint16_t kQuantMf4x4[6][3];
extern const uint16_t kQuantMf8x8[6][6];
// Class of position i (raster) in a 4x4 / 8x8 block.
int32_t Class4x4(int32_t i);
int32_t Class8x8(int32_t i);
// Zig-zag scans (frame): raster index of scan position k.
extern const uint8_t kZigzag4x4[16];
extern const uint8_t kZigzag8x8[64];
// 1 << (4x4 zig-zag scan position), by raster position: the bits of a
// block's nonzero levels make its zig-zag nonzero mask.
extern const uint16_t kZigzagBit4x4[16];

// A sum of absolute residuals at or below which every level of a 4x4 block
// quantises to 0 at qp (0..51) and offset class offClass (1: intra, else
// inter), whichever kernel quantises it.
int32_t ZeroLevelSad4x4(int32_t qp, int32_t offClass);

// The quads (bit q for quad q, raster order) of the 16x16 residual src -
// pred whose sums of absolute residuals are within ZeroLevelSad4x4 at
// inter qp (0..51), so that none of their blocks has a level; pred is
// copied to dst (stride ds) whatever the quads hold.
uint32_t QuadsWithoutLevels16x16(const uint8_t* src, int32_t ss, const uint8_t* pred, int32_t ps, int32_t qp,
                                 uint8_t* dst, int32_t ds);

#if defined(__SSE2__)
// The inter luma of a macroblock (16x16 residual src - pred, src at stride
// 32) quantised at qp as the 4x4 quad quantiser does each quad with offset
// class 0: coef, last and masks by block in quad order (block 4 q + k, k
// in raster order within quad q), as that quantiser leaves them, except
// that the coefficients of blocks without levels are left as they are
// (not read by the callers). pred is copied to dst (stride ds) first.
// Returns whether any block has a level; when none has, last and masks are
// left as they are too.
bool InterLumaLevels16x16(const uint8_t* src, const uint8_t* pred, int32_t ps, int32_t qp, uint8_t* dst, int32_t ds,
                          int16_t coef[256], uint8_t last[16], uint16_t masks[16]);
#endif

// True when the 8x8 chroma residual src - pred quantises to no level at all
// at chroma qp (0..51) and offset class offClass: every 4x4 block's sum of
// absolute residuals is within ZeroLevelSad4x4 (no AC level) and the
// magnitudes of their residual sums (the DC values) within
// ChromaDcZeroBelow (no DC level).
bool ChromaWithoutLevels8x8(const uint8_t* src, int32_t ss, const uint8_t* pred, int32_t ps, int32_t qp,
                            int32_t offClass);
// The same test of both chroma planes (rows of each at the same strides):
// bit 0 set when the Cb residual has no level, bit 1 for Cr.
uint32_t ChromaPairWithoutLevels8x8(const uint8_t* srcCb, const uint8_t* srcCr, int32_t ss, const uint8_t* predCb,
                                    const uint8_t* predCr, int32_t ps, int32_t qpCb, int32_t qpCr, int32_t offClass);

#if defined(__SSE2__)
// Both chroma planes (src at stride 32, pred at stride ps) quantised at
// their qps and offset class offClass as the 4x4 quad quantiser does each
// plane with its DCs taken out (dc[p][0..3], raster order), except for the
// planes without any level: those of `without` (bit 0 Cb, bit 1 Cr) are
// not read, and those ChromaWithoutLevels8x8 finds without levels are
// added to it. Returns `without` so completed; the outputs of its planes
// are left unspecified.
uint32_t ChromaLevels8x8(const uint8_t* srcCb, const uint8_t* srcCr, const uint8_t* predCb, const uint8_t* predCr,
                         int32_t ps, int32_t qpCb, int32_t qpCr, int32_t offClass, uint32_t without,
                         int16_t coef[2][64], uint8_t last[2][4], uint16_t masks[2][4], int16_t dc[2][4]);
#endif
// Whether ChromaLevels8x8 is there on this build; without it callers test
// the planes apart (ChromaPairWithoutLevels8x8) and quantise the others.
#if defined(__SSE2__)
constexpr bool kChromaLevelsAtOnce = true;
#else
constexpr bool kChromaLevelsAtOnce = false;
#endif

// An 8x8 chroma block whose four 4x4 blocks have only their dequantised DC
// coefficients dc[0..3] (raster order): pred (stride ps) plus
// (dc[k] + 32) >> 6 on block k, clipped to 0..255, into dst (stride ds);
// what the reconstruction kernel gives for each block without AC.
void AddDcBlocks8x8(const uint8_t* pred, int32_t ps, uint8_t* dst, int32_t ds, const int16_t dc[4]);

// Two horizontally adjacent 4x4 blocks reconstructed together, as the 4x4
// reconstruction kernel does each with hasAc set: coef[0..15] the
// left block's levels and coef[16..31] the right one's (raster order),
// dc[0..1] their dequantised DCs when dc is set (their coefficients 0 are
// then not read), pred (stride ps) and dst (stride ds) the pair's 8 x 4
// samples. A block's AC coefficients are read: those of a block without
// AC levels must be 0 (it then reconstructs as without them).
void DequantIdctAddPair4(const int16_t coef[32], const int16_t* dc, int32_t qp, const uint8_t* pred, int32_t ps,
                         uint8_t* dst, int32_t ds);
// Whether DequantIdctAddPair4 has a form of its own on this build; without
// one it is the 4x4 kernel twice, and callers keep their per-block calls
// (which pass each block's hasAc).
#if defined(__SSE2__)
constexpr bool kPairReconstruction = true;
#else
constexpr bool kPairReconstruction = false;
#endif

}  // namespace TLXVC
