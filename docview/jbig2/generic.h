// Generic region decoding procedure (T.88 6.2, arithmetic form): templates
// 0 to 3, adaptive pixels, typical prediction and skipped pixels.
#pragma once

#include <cstdint>

#include "jbig2/arith_decoder.h"
#include "jbig2/bitmap.h"

namespace jbig2 {

struct GenericParams {
  uint8_t mmr = 0;
  uint32_t width = 0;
  uint32_t height = 0;
  uint8_t templateId = 0;
  uint8_t tpgdon = 0;
  uint8_t useSkip = 0;
  const Bitmap* skip = nullptr;
  int8_t atx[4] = {0, 0, 0, 0};
  int8_t aty[4] = {0, 0, 0, 0};
};

// Nominal adaptive pixels of a template.
void setNominalAt(GenericParams& params);

// Decodes params.height rows of params.width pixels into bitmap (created by
// the caller at least that large) from decoder, whose 16-bit context store
// is allocated. Returns 0 (a template above 3 decodes nothing). A corrupt
// context cell raises code 2.
int decodeGeneric(ArithDecoder* decoder, const GenericParams* params, Bitmap* bitmap);

}  // namespace jbig2
