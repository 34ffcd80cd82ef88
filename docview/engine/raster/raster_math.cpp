#include "engine/raster/raster_math.h"

namespace lumora {
namespace raster {

int64_t mulDivWide(int64_t a, int64_t b, int64_t c) {
  const bool negative = ((a < 0) != (b < 0)) != (c < 0);
  const uint64_t ua = a < 0 ? 0 - static_cast<uint64_t>(a) : static_cast<uint64_t>(a);
  const uint64_t ub = b < 0 ? 0 - static_cast<uint64_t>(b) : static_cast<uint64_t>(b);
  const uint64_t uc = c < 0 ? 0 - static_cast<uint64_t>(c) : static_cast<uint64_t>(c);
  // The product's 128 bits as hi:lo from four 32 x 32 products.
  const uint64_t aLo = ua & 0xFFFFFFFFu, aHi = ua >> 32, bLo = ub & 0xFFFFFFFFu, bHi = ub >> 32;
  const uint64_t ll = aLo * bLo, lh = aLo * bHi, hl = aHi * bLo, hh = aHi * bHi;
  const uint64_t mid = (ll >> 32) + (lh & 0xFFFFFFFFu) + (hl & 0xFFFFFFFFu);
  const uint64_t lo = (mid << 32) | (ll & 0xFFFFFFFFu);
  const uint64_t hi = hh + (lh >> 32) + (hl >> 32) + (mid >> 32);
  uint64_t q;
  if (hi == 0) {
    q = lo / uc;
  } else if (hi >= uc) {
    q = UINT64_MAX;  // the quotient needs more than 64 bits
  } else {
    // Long division of hi:lo by uc, one bit at a time. The remainder stays
    // below uc <= 2^63, so doubling it never leaves 64 bits.
    uint64_t rem = hi;
    q = 0;
    for (int i = 63; i >= 0; --i) {
      rem = (rem << 1) | ((lo >> i) & 1u);
      q <<= 1;
      if (rem >= uc) {
        rem -= uc;
        q |= 1;
      }
    }
  }
  if (negative) return q >= (uint64_t{1} << 63) ? INT64_MIN : -static_cast<int64_t>(q);
  return q > static_cast<uint64_t>(INT64_MAX) ? INT64_MAX : static_cast<int64_t>(q);
}

}  // namespace raster
}  // namespace lumora
