/*
 * Scrambles and unscrambles each byte on its own, with no state carried along, so a text may also
 * be handled in pieces.
 */
#include "shell/host/supl_text.h"

size_t supl_text_scramble(const uint8_t* src, uint8_t* dst, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    const unsigned b = src[i];
    const uint8_t rotated = static_cast<uint8_t>((b >> SUPL_TEXT_ROTATE) | (b << (8 - SUPL_TEXT_ROTATE)));
    dst[i] = static_cast<uint8_t>(rotated ^ SUPL_TEXT_XOR);
  }
  return count;
}

size_t supl_text_unscramble(uint8_t* dst, const uint8_t* src, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    // The XOR must come off before the bits are rotated back, the reverse of the scrambler's
    // order.
    const unsigned b = static_cast<uint8_t>(src[i] ^ SUPL_TEXT_XOR);
    dst[i] = static_cast<uint8_t>((b << SUPL_TEXT_ROTATE) | (b >> (8 - SUPL_TEXT_ROTATE)));
  }
  return count;
}
