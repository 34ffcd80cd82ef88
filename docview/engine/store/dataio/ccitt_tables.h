// Lookup tables of the fax code words: white runs, black runs and the 2-D
// modes, each recognised from the next 13 bits of the data by one lookup
// (two for codes longer than 8 bits).
#pragma once

#include <cstdint>

namespace lumora {
namespace dataio {
namespace ccitt {

// Symbols of the run tables.
constexpr uint8_t kRunMakeUpFirst = 64;   // 64..103: run 64 * (symbol - 63)
constexpr uint8_t kRunEndOfLine = 104;
constexpr uint8_t kRunExtension = 105;    // enter uncompressed mode
constexpr uint8_t kRunInvalid = 106;

// Symbols of the mode table: 0..6 vertical with offset symbol - 3.
constexpr uint8_t kModePass = 7;
constexpr uint8_t kModeHorizontal = 8;
constexpr uint8_t kModeEndOfLine = 9;
constexpr uint8_t kModeExtension = 10;
constexpr uint8_t kModeInvalid = 11;

// First-level entries below kGroupBase are symbols; kGroupBase + g refers
// to group g of the second level, indexed by the 5 bits after the first 8.
constexpr uint8_t kGroupBase = 128;
constexpr uint32_t kMaxGroups = 48;

struct CodeTable {
  uint8_t symbol[256];
  uint8_t length[256];  // code length in the low 4 bits
  uint8_t symbol2[kMaxGroups * 32];
  uint8_t length2[kMaxGroups * 32];

  // Symbol of the code at the top of the 13 bits; *length receives its
  // length in bits.
  uint32_t lookup(uint32_t bits13, uint32_t* codeLength) const {
    uint32_t i = bits13 >> 5;
    uint32_t s = symbol[i];
    if (s < kGroupBase) {
      *codeLength = length[i] & 15u;
      return s;
    }
    uint32_t j = (s - kGroupBase) * 32u + (bits13 & 31u);
    *codeLength = length2[j] & 15u;
    return symbol2[j];
  }
};

// The three tables, built once on first use (thread-safe).
const CodeTable& whiteTable();
const CodeTable& blackTable();
const CodeTable& modeTable();

// Number of leading zero bits of a byte (8 for 0).
extern const uint8_t kLeadingZeros[256];

}  // namespace ccitt
}  // namespace dataio
}  // namespace lumora
