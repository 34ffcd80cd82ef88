// The running statistic the word builder keeps of gaps between glyphs, and
// the tolerance it derives from it when it decides whether two records
// belong to one word.
#pragma once

#include <cstdint>

#include "engine/runtime/fixed.h"

namespace lumora {
namespace text {

struct SpreadStat {
  uint32_t count;  // n
  int32_t a, b;    // the first and last values seen: equal means no spread
  Fixed value;     // v
  uint32_t spread; // s: the summed squared deviations
  uint32_t shift;  // k: s was scaled down by 2^k

  // The larger of |(v x valueFactor) / (n x n)| (unsigned division of the
  // product's bits) and spreadFactor x sigma, sigma being 0 when a = b,
  // else sqrt(s / (n - 1)) shifted left by k / 2 bits (0 for a shift of 32
  // or more). A count of 0, or of 1 with a spread, gives 0 for the term that
  // would divide by zero.
  Fixed tolerance(Fixed spreadFactor, Fixed valueFactor) const;
};

}  // namespace text
}  // namespace lumora
