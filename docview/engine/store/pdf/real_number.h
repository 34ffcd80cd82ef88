// Reals of PDF syntax and the engine's 16.16 fixed point: a real reads to
// the nearest fixed value and a fixed value writes as the shortest decimal
// that reads back to it, so a value saved unchanged is never altered.
#pragma once

#include <cstdint>

namespace lumora {
namespace pdf {

// A real the engine cannot hold exactly (out of the 16.16 range, or more
// fraction digits than its shortest text keeps): the nearest fixed value
// (saturated) for the engine, and the original text for writing back.
struct RealRecord {
  int32_t fixed;
  uint32_t length;
  char text[1];
};

struct ParsedReal {
  int32_t fixed;  // nearest value, saturated to the 16.16 range
  bool exact;     // formatReal(fixed) reads as the same number as the digits
};

// The real of sign, integer digits ip[0..in) and fraction digits
// fp[0..fn) (ASCII digits only; either part may be empty).
ParsedReal parseRealDigits(bool negative, const uint8_t* ip, uint32_t in, const uint8_t* fp,
                           uint32_t fn);

// Writes the shortest decimal that parseRealDigits reads back as fixed (at
// least one fraction digit, so it stays a real) into out, at least
// kRealTextMax bytes; returns its length. No terminator is written.
constexpr uint32_t kRealTextMax = 16;
uint32_t formatReal(int32_t fixed, char* out);

}  // namespace pdf
}  // namespace lumora
