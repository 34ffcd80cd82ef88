// Constant tables of the Compact Font Format: the 391 standard strings, the
// Standard and Expert Encodings by code, and the predefined Expert charsets as ranges.
#pragma once

#include <cstdint>

namespace lumora {
namespace fonts {

// {first glyph index, first string identifier (or CID), count}; a table
// ends with {glyph count, -1, 0}.
struct CharsetRange {
  int32_t firstGid;
  int32_t firstSid;
  int32_t count;
};

extern const char* const kCFFStandardStrings[391];
// String identifier of each code's glyph in Standard Encoding (0 unused).
extern const uint16_t kStandardEncodingSids[256];
// The same for the predefined Expert Encoding.
extern const uint16_t kExpertEncodingSids[256];
extern const CharsetRange kExpertCharset[18];
extern const CharsetRange kExpertSubsetCharset[24];
// floor(2^32 / 10^k) for k = 1..5 (entry 0 unused): the fraction digits of
// real numbers in DICTs and in Type 1 text.
extern const uint32_t kFractionScale[6];

}  // namespace fonts
}  // namespace lumora
