// Scrambler of the proprietary sentence texts that cross the datagram link
// to the SUPL peer: every byte is rotated right by SUPL_TEXT_ROTATE bits and
// then XORed with SUPL_TEXT_XOR; the unscrambler undoes both. The peer holds
// the same pair (shell/os/build_constants.h). Callable from any thread.
#pragma once

#include <cstddef>
#include <cstdint>

#include "shell/os/build_constants.h"

// Scrambles `count` bytes of src into dst (which may be src); returns count.
size_t supl_text_scramble(const uint8_t* src, uint8_t* dst, size_t count);
// Unscrambles `count` bytes of src into dst (which may be src); returns count.
size_t supl_text_unscramble(uint8_t* dst, const uint8_t* src, size_t count);
