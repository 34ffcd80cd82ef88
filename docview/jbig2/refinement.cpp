/*
 * Decodes a bitmap pixel by pixel with the arithmetic decoder, picking each context from pixels
 * already decoded and from the matching spot of a reference bitmap. decodeRefinement checks its
 * arguments and chooses one of two compiled variants of decodeRows. The reference has to be a
 * different bitmap from the output, since each output row is cleared just before it is decoded.
 */
#include "jbig2/refinement.h"

namespace jbig2 {

namespace {

template <int T>
void decodeRows(ArithDecoder* dec, const RefinementParams* p, Bitmap* bm) {
  const Bitmap* ref = p->reference;
  uint8_t* const states = dec->contexts->state;
  uint8_t* const mpss = dec->contexts->mps;
  const int32_t w = p->width, h = p->height;
  int ltp = 0;
  const uint32_t sltp = T == 0 ? 0x0100 : 0x0080;
  for (int32_t y = 0; y < h; ++y) {
    if (p->tpgron) {
      if (states[sltp] > 46) throwDataError(1);
      // The decision toggles ltp instead of setting it, so a 0 keeps the mode of the previous row.
      ltp ^= dec->decodeFast(states + sltp, mpss + sltp);
    }
    const int32_t ry = y - p->dy;
    // The pixels of row y are written as decoded, so clear the row first:
    // later contexts read them and bits past the width must stay 0.
    uint8_t* out = bm->row(uint32_t(y));
    for (uint32_t i = 0; i < bm->bytesPerRow; ++i) out[i] = 0;
    for (int32_t x = 0; x < w; ++x) {
      const int32_t rx = x - p->dx;
      if (ltp) {
        int sum = 0;
        for (int j = -1; j <= 1; ++j)
          for (int i = -1; i <= 1; ++i) sum += ref->pixelOrZero(rx + i, ry + j);
        // A uniform 3 x 3 reference patch fixes the pixel without spending a decision; a 0 is
        // already there from the cleared row. Sums 1 to 8 go on to normal decoding.
        if (sum == 0) continue;
        if (sum == 9) {
          bm->setPixel(uint32_t(x), uint32_t(y), 1);
          continue;
        }
      }
      uint32_t cx = uint32_t(bm->pixelOrZero(x - 1, y)) | uint32_t(bm->pixelOrZero(x + 1, y - 1)) << 1 |
                    uint32_t(bm->pixelOrZero(x, y - 1)) << 2;
      if (T == 0) {
        int32_t ax = x + p->at1x, ay = y + p->at1y;
        // Positions not yet decoded count as 0; rows below y are not cleared yet and could hold
        // old bits.
        uint32_t v = (ay > y || (ay == y && ax >= x)) ? 0 : uint32_t(bm->pixelOrZero(ax, ay));
        cx |= v << 3;
      } else {
        cx |= uint32_t(bm->pixelOrZero(x - 1, y - 1)) << 3;
      }
      cx |= uint32_t(ref->pixelOrZero(rx + 1, ry + 1)) << 4 | uint32_t(ref->pixelOrZero(rx, ry + 1)) << 5 |
            uint32_t(ref->pixelOrZero(rx + 1, ry)) << 7 | uint32_t(ref->pixelOrZero(rx, ry)) << 8 |
            uint32_t(ref->pixelOrZero(rx - 1, ry)) << 9 | uint32_t(ref->pixelOrZero(rx, ry - 1)) << 11;
      // The other variant leaves bits 6, 10 and 12 at 0.
      if (T == 0) {
        cx |= uint32_t(ref->pixelOrZero(rx - 1, ry + 1)) << 6 | uint32_t(ref->pixelOrZero(rx + 1, ry - 1)) << 10 |
              uint32_t(ref->pixelOrZero(rx + p->at2x, ry + p->at2y)) << 12;
      }
      if (states[cx] > 46) throwDataError(1);
      if (dec->decodeFast(states + cx, mpss + cx)) bm->setPixel(uint32_t(x), uint32_t(y), 1);
    }
  }
}

}  // namespace

int decodeRefinement(ArithDecoder* decoder, const RefinementParams* params, Bitmap* bitmap) {
  if (!decoder || !params || !bitmap || !decoder->contexts || !decoder->contexts->state || !params->reference ||
      !params->reference->data)
    throwDataError(-1);
  // An empty area counts as success and leaves the bitmap untouched.
  if (params->height <= 0 || params->width <= 0) return 0;
  if (params->templateId == 0) {
    decodeRows<0>(decoder, params, bitmap);
  } else {
    decodeRows<1>(decoder, params, bitmap);
  }
  return 0;
}

}  // namespace jbig2
