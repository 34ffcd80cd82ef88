// One tile's decoding: coding structures (resolutions, bands, precincts,
// code-blocks), packet headers with tag trees in every progression order,
// tier-1 dispatch, dequantisation and the inverse transforms.
#pragma once

#include <cstdint>

#include "jpx/JP2KCodestreamHeader.h"
#include "jpx/JP2KGeometry.h"
#include "jpx/JP2KMem.h"
#include "jpx/JP2KWavelet.h"

// Coding parameters of one tile, resolved per component.
struct JP2KTileParams {
  JP2KCodingStyle cod;  // tile-wide: progression, layers, transform, SOP, EPH
  JVec<JP2KCodingStyle> cs;
  JVec<JP2KQuantStyle> qs;
  JVec<int32_t> roi;  // shift per component, 0 when none
  JVec<JP2KProgressionEntry> poc;
};

// One reconstructed tile-component at the requested resolution.
struct JP2KTileCompResult {
  JP2KRect rect;          // at the requested resolution
  JVec<int32_t> ints;     // reversible path
  JVec<float> floats;     // irreversible path
  bool irreversible = false;
};

// A component reconstructed earlier at a lower resolution, kept so that a
// later decode continues from it: resolution `level`, its samples before
// the component transform (ints for 5/3, floats for 9/7).
struct JP2KKeptResolution {
  int32_t level = -1;  // -1: nothing kept
  JP2KRect rect;
  JVec<int32_t> ints;
  JVec<float> floats;
};

// Decodes the packets of `data` (the tile's tile-part bodies in order) and
// reconstructs every component `reduce` levels below its full resolution.
// With `kept` (one pointer per component, null entries allowed), a component whose kept level lies below
// the target starts from it: code-blocks of the resolutions it covers are
// not decoded again. Returns 0 or an error code: 14 for a length field over
// 30 bits, 15 when a component has fewer levels than `reduce`. Data that
// ends early leaves the rest of the tile zero.
int32_t JP2KDecodeTile(const JP2KTileParams& params, const JP2KSizRecord& siz,
                       const JP2KRect& tileRect, const uint8_t* data, int64_t length,
                       int32_t reduce, JVec<JP2KTileCompResult>& out,
                       const JP2KKeptResolution* const* kept = nullptr);
