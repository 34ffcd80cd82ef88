// CMYK to RGB through a press characterisation: a 9 x 9 x 9 x 9 grid of RGB
// results interpolated with the simplex (sorted-fraction) method. The table
// is constant data; the routine keeps no state between calls.
#pragma once

#include <cstdint>

namespace lumora {
namespace color {

// Entry 729 c + 81 m + 9 y + k holds {R, G, B, 0} for grid coordinates 0..8
// (8 is full ink).
extern const uint8_t cmykGridTable[6561][4];

// Returned for a null array or a count of 0 ("parm").
constexpr uint32_t kCmykBadArguments = 0x7061726D;

// Converts count words c | m << 8 | y << 16 | k << 24 into words
// R << 8 | G << 16 | B << 24; a word equal to the one before it copies the
// previous result. Returns 0, or kCmykBadArguments without writing.
uint32_t cmykToRgb(const uint32_t* inputs, uint32_t* outputs, uint32_t count);

// One pixel.
uint32_t cmykPixelToRgb(uint32_t cmyk);

}  // namespace color
}  // namespace lumora
