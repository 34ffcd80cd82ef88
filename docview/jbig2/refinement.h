// Generic refinement region decoding procedure (T.88 6.3): a bitmap decoded
// in contexts that combine its own decoded pixels with a reference bitmap
// placed at an offset.
#pragma once

#include <cstdint>

#include "jbig2/arith_decoder.h"
#include "jbig2/bitmap.h"

namespace jbig2 {

struct RefinementParams {
  int32_t width = 0;
  int32_t height = 0;
  uint8_t templateId = 0;
  const Bitmap* reference = nullptr;
  int32_t dx = 0;
  int32_t dy = 0;
  uint8_t tpgron = 0;
  int8_t at1x = -1, at2x = -1, at1y = -1, at2y = -1;
};

// Decodes into bitmap (at least width x height) with the decoder's 16-bit
// context store. Returns 0. Null arguments raise code 1, a corrupt context
// cell code 2.
int decodeRefinement(ArithDecoder* decoder, const RefinementParams* params, Bitmap* bitmap);

}  // namespace jbig2
