// Gray output for targets of few levels: the target's transfer table, then
// a 6 x 6 threshold to black and white or an ordered dither to 4 or 8
// levels, anchored to device coordinates so that rectangles painted
// separately join without seams. Works in place on 8-bit gray rows.
#pragma once

#include <cstdint>

namespace lumora {
namespace color {

enum DitherMode : int32_t { kDitherNone = 0, kDither1Bit = 1, kDither2Bit = 2, kDither3Bit = 3 };

// height rows of width bytes, row r at pixels + r x rowStride, whose first
// pixel is device pixel (x0, y0). transfer: 256 bytes or null.
void applyOutputDither(uint8_t* pixels, int32_t x0, int32_t y0, int32_t width, int32_t height, int32_t rowStride,
                       const uint8_t* transfer, int32_t mode);
// Each byte b becomes transfer[b]; nothing when transfer is null.
void applyTransferTable(uint8_t* pixels, int32_t width, int32_t height, int32_t rowStride, const uint8_t* transfer);
// The nearest level of mode without dithering; other modes leave table as is.
void buildPosterizeTable(uint8_t* table, int32_t mode);

}  // namespace color
}  // namespace lumora
