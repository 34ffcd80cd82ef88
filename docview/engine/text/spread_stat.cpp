#include "engine/text/spread_stat.h"

namespace lumora {
namespace text {

Fixed SpreadStat::tolerance(Fixed spreadFactor, Fixed valueFactor) const {
  Fixed byValue = 0;
  const uint32_t squared = count * count;
  if (squared != 0) {
    const uint32_t q = static_cast<uint32_t>(fixedMul(value, valueFactor)) / squared;
    const int32_t v = static_cast<int32_t>(q);
    byValue = v < 0 ? (v == INT32_MIN ? INT32_MAX : -v) : v;
  }
  Fixed sigma = 0;
  if (a != b && count > 1) {
    const uint32_t half = shift / 2;
    const uint32_t root = static_cast<uint32_t>(FixedSqrt(static_cast<Fixed>(spread / (count - 1))));
    sigma = half >= 32 ? 0 : static_cast<Fixed>(root << half);
  }
  const Fixed bySpread = fixedMul(spreadFactor, sigma);
  return byValue > bySpread ? byValue : bySpread;
}

}  // namespace text
}  // namespace lumora
