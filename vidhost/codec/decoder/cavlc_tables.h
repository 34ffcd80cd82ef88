// CAVLC code tables of H.264 9.2 (coeff_token, total_zeros, run_before) as
// code lengths and values, with lookup tables built on first use.
#pragma once

#include <cstdint>

namespace TLXVC {

// A prefix-code table decoded by peeking `bits` bits: entry = value << 5 | len
// (len 0 marks an invalid code). The first level is indexed by the top
// `bits - shift` bits; an entry of len 31 sends codes longer than that to
// second-level table `value` of 2^shift entries at sub, indexed by the low
// `shift` bits (mask). Short first levels keep the lookups of the common
// short codes in a few cache lines.
struct VlcTable {
  int32_t bits;
  int32_t shift;
  uint32_t mask;
  const uint16_t* lut;
  const uint16_t* sub;
};

// coeff_token for nC classes 0 (0..1), 1 (2..3), 2 (4..7), 3 (8..); value =
// totalCoeff * 4 + trailingOnes. Class 4: chroma DC (nC = -1).
const VlcTable& CoeffTokenTable(int32_t nClass);
// total_zeros for tzVlcIndex 1..15 (4x4) and chroma DC 1..3.
const VlcTable& TotalZerosTable(int32_t totalCoeff);
const VlcTable& ChromaDcTotalZerosTable(int32_t totalCoeff);
// run_before for zerosLeft 1..6 and 7 (more than 6).
const VlcTable& RunBeforeTable(int32_t zerosLeft);

// All of the above in one array, for a parser that fetches it once per
// slice: coeff_token classes from kCoeffTokenTables, total_zeros 1..15 from
// kTotalZerosTables, chroma DC total_zeros 1..3 from kChromaDcTotalZerosTables
// and run_before 1..7 from kRunBeforeTables (each table of value 1 first).
constexpr int32_t kCoeffTokenTables = 0, kTotalZerosTables = 5, kChromaDcTotalZerosTables = 20,
                  kRunBeforeTables = 23;
const VlcTable* CavlcTableSet();

// The same codes for writing: {length, bits}; length 0 for a code that does
// not exist.
struct VlcCode {
  uint8_t len;
  uint8_t bits;
};
VlcCode CoeffTokenCode(int32_t nClass, int32_t totalCoeff, int32_t trailingOnes);
VlcCode TotalZerosCode(int32_t totalCoeff, int32_t totalZeros);
VlcCode ChromaDcTotalZerosCode(int32_t totalCoeff, int32_t totalZeros);
VlcCode RunBeforeCode(int32_t zerosLeft, int32_t runBefore);

extern const uint8_t kGolombToIntraCbp[48];
extern const uint8_t kGolombToInterCbp[48];

}  // namespace TLXVC
