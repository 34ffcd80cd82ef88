/*
 * Fills tables indexed by an alpha byte, so that blending can multiply by a stored reciprocal
 * instead of dividing for each pixel. One static object owns the arrays, and the exported pointers
 * refer into it.
 */
#include "engine/compositing/blend_math.h"

namespace lumora {
namespace transparency {

namespace {
// ceil(2^44 / byteToFixed(a)) for a = 1..255, 0 for a = 0; and
// byteToFixed(a); 65536.0 / byteToFixed(a) (0 for a = 0).
struct Reciprocals {
  uint64_t m[256];
  uint32_t fixed[256];
  double scale[256];
  Reciprocals() {
    m[0] = 0;
    scale[0] = 0.0;
    // Starts at 0 so that fixed[0] is filled too; only the divisions skip it.
    for (int32_t a = 0; a < 256; ++a) {
      const uint64_t d = static_cast<uint64_t>(blendByteToFixed(a));
      fixed[a] = static_cast<uint32_t>(d);
      if (a > 0) {
        // Adding d - 1 rounds the quotient up but leaves an exact one alone: d = 65536 gives 2^28.
        m[a] = ((uint64_t{1} << 44) + d - 1) / d;
        scale[a] = 65536.0 / static_cast<double>(d);
      }
    }
  }
};
const Reciprocals kReciprocalTable;
}  // namespace

const uint64_t* const kAlphaReciprocals = kReciprocalTable.m;
const uint32_t* const kByteFixed = kReciprocalTable.fixed;
const double* const kUnpremultiplyScales = kReciprocalTable.scale;

}  // namespace transparency
}  // namespace lumora
