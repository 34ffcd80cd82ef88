// The chip's built-in firmware images: opaque code led by four 16-bit
// header words (code size, start address, execution address, key word), one
// chosen by the chip's hardware version.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr size_t FW_HEADER_BYTES = 8;

struct fw_image {
  const uint8_t* bytes;  // header, then the code
  size_t size;           // header included
  int place;             // 0..2
  const char* label;     // "E1/E2", "E3", "E4" or "(default_latest version)E4"
};

// The image for the chip version and type code: versions 2 and 3 of the
// supported chip take the second and third image, its other versions below 4
// the first; anything else the third.
fw_image fw_image_select(uint32_t chip_version, uint32_t chip_type);
// Header word k (0..3) of an image.
uint16_t fw_header_word(const fw_image& image, int k);
