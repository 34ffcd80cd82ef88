// The gathers of the filtered image scanners: each output byte combines a
// square of source bytes, through a box mean or through separable Q11
// weight rows chosen per output sample. Never allocate; no floating point.
#pragma once

#include <cstdint>

#include "engine/raster/resampling_filter.h"

namespace lumora {
namespace imaging {

// One output sample: byte offset of its top-left tap from the source base,
// and the phase rows of its x and y weights.
struct GatherCoordinate {
  int32_t offset;
  int16_t xPhase;
  int16_t yPhase;
};

typedef void (*GatherRoutine)(int32_t count, const uint8_t* base, int32_t rowStride,
                              const GatherCoordinate* coordinates, const WeightTable* x,
                              const WeightTable* y, uint8_t* destination);

// Rounded mean of the taps x taps source bytes (weights not read).
void gatherBox(int32_t count, const uint8_t* base, int32_t rowStride,
               const GatherCoordinate* coordinates, const WeightTable* x, const WeightTable* y,
               uint8_t* destination);
// (sum_k wy[k] sum_j wx[j] s[k][j] + 2^21) >> 22, clamped to 0..255, for a
// fixed tap count (unrolled by the compiler); gatherN takes any.
template <int Taps>
void gatherFixed(int32_t count, const uint8_t* base, int32_t rowStride, const GatherCoordinate* coordinates,
                 const WeightTable* x, const WeightTable* y, uint8_t* destination);
extern const GatherRoutine gather2, gather3, gather4, gather5, gather6, gather7, gather8;
void gatherN(int32_t count, const uint8_t* base, int32_t rowStride, const GatherCoordinate* coordinates,
             const WeightTable* x, const WeightTable* y, uint8_t* destination);

// The tap a weight row passes through unchanged: the index of its one
// weight of 2048 when every other weight is 0, else -1. Such a row makes
// the gather a copy of that tap, bit for bit.
int32_t identityTap(const WeightTable& table, int32_t phase);

// The gather when every x weight row is an identity over consecutive
// columns: output i combines the taps of column i down from src under the
// one y weight row wy, (sum_k wy[k] s[k][i] + 2^10) >> 11, clamped (equal
// to the full gather's rounding).
void gatherColumns(int32_t count, const uint8_t* src, int32_t rowStride, const int16_t* wy, int32_t taps,
                   uint8_t* destination);
// The gather when the y weight row is an identity: base already moved to
// that tap's row; each output combines its x taps only.
void gatherAlongRow(int32_t count, const uint8_t* base, const GatherCoordinate* coordinates,
                    const WeightTable* x, uint8_t* destination);

#if defined(__SSE2__)
// The gather of gatherFixed<taps> (taps 2..8) reading eight bytes from each
// sample's first x tap on each of its rows (the caller sees that they lie
// in the buffer row), with each phase's x weights padded with zeros to
// eight (xWeights, eight a phase) and its y weights paired (yPairs, from
// pairWeightRows), where 255 x the largest absolute weight sum of a phase
// squared, plus 2^21, fits 32 bits: the same bytes. Gathers planes planes
// planeStride apart in the source and outStride apart in destination, each
// sample's weights read once for all of them.
void gatherEightWide(int32_t count, const uint8_t* base, int32_t rowStride, const GatherCoordinate* coordinates,
                     const int16_t* xWeights, const int16_t* yPairs, int32_t taps, int32_t planes,
                     int32_t planeStride, int32_t outStride, uint8_t* destination);
// Per phase of table, 32 weights: for the tap pairs (0, 1) .. (6, 7), the
// pair four times over, taps from taps on read as 0.
void pairWeightRows(const WeightTable& table, int32_t taps, int16_t* out);
#endif

// The routine for a filter: box means for box kernels below radius 1.0,
// else by tap count.
GatherRoutine selectGather(const ResamplingFilter& filter, int32_t kind);

}  // namespace imaging
}  // namespace lumora
