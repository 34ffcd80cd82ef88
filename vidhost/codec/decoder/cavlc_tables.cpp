/*
 * Holds the H.264 CAVLC codes as arrays of code lengths and right-aligned code values, and serves
 * them for both reading and writing. For reading, Build expands them on first use into the 30
 * lookup tables of one Tables object, laid out in the order that the header's index constants
 * expect. For writing, the functions that return VlcCode read the arrays directly and need no
 * table built. The table accessors index without a range check, whereas the VlcCode functions
 * check their indices and answer length 0 outside them.
 */
#include "codec/decoder/cavlc_tables.h"

#include <cstddef>
#include <vector>

namespace TLXVC {

namespace {

// Indexed by totalCoeff * 4 + trailingOnes, so four neighbouring entries share one coefficient
// count. Length 0 marks impossible pairs such as index 1, one trailing one among zero
// coefficients. Index 4 of class 0 has length 6 and value 5, which is the code 000101.
const uint8_t kCoeffTokenLen[4][4 * 17] = {
    {1,  0,  0,  0,  6,  2,  0,  0,  8,  6,  3,  0,  9,  8,  7,  5,  10, 9,  8,  6,  11, 10, 9,
     7,  13, 11, 10, 8,  13, 13, 11, 9,  13, 13, 13, 10, 14, 14, 13, 11, 14, 14, 14, 13, 15, 15,
     14, 14, 15, 15, 15, 14, 16, 15, 15, 15, 16, 16, 16, 15, 16, 16, 16, 16, 16, 16, 16, 16},
    {2,  0,  0,  0,  6,  2,  0,  0,  6,  5,  3,  0,  7,  6,  6,  4,  8,  6,  6,  4,  8,  7,  7,
     5,  9,  8,  8,  6,  11, 9,  9,  6,  11, 11, 11, 7,  12, 11, 11, 9,  12, 12, 12, 11, 12, 12,
     12, 11, 13, 13, 13, 12, 13, 13, 13, 13, 13, 14, 13, 13, 14, 14, 14, 13, 14, 14, 14, 14},
    {4, 0, 0, 0, 6, 4, 0, 0, 6, 5, 4, 0, 6, 5, 5, 4, 7, 5, 5, 4, 7, 5, 5, 4, 7,  6,  6,  4,  7,  6,  6,  4,  8,  7,
     7, 5, 8, 8, 7, 6, 9, 8, 8, 7, 9, 9, 8, 8, 9, 9, 9, 8, 10, 9, 9, 9, 10, 10, 10, 10, 10, 10, 10, 10, 10, 10, 10, 10},
    {6, 0, 0, 0, 6, 6, 0, 0, 6, 6, 6, 0, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6,
     6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6},
};
const uint8_t kCoeffTokenBits[4][4 * 17] = {
    {1, 0, 0,  0, 5,  1,  0,  0, 7,  4,  1,  0,  7, 6,  5, 3,  7,  6,  5,  3, 7,  6,  5,  4, 15, 6,  5,  4, 11, 14, 5, 4, 8, 10,
     13, 4, 15, 14, 9, 4, 11, 10, 13, 12, 15, 14, 9, 12, 11, 10, 13, 8, 15, 1, 9, 12, 11, 14, 13, 8, 7, 10, 9, 12, 4, 6, 5, 8},
    {3, 0,  0,  0, 11, 2,  0, 0, 7,  7, 3, 0,  7,  10, 9, 5, 7,  6,  5,  4,  4,  6,  5, 6, 7, 6, 5, 8,  15, 6, 5, 4, 11, 14,
     13, 4, 15, 10, 9, 4, 11, 14, 13, 12, 8, 10, 9, 8, 15, 14, 13, 12, 11, 10, 9, 12, 7, 11, 6, 8, 9, 8, 10, 1, 7, 6, 5, 4},
    {15, 0, 0, 0, 15, 14, 0, 0, 11, 15, 13, 0, 8, 12, 14, 12, 15, 10, 11, 11, 11, 8, 9, 10, 9, 14, 13, 9, 8, 10, 9, 8, 15, 14,
     13, 13, 11, 14, 10, 12, 15, 10, 13, 12, 11, 14, 9, 12, 8, 10, 13, 8, 13, 7, 9, 12, 9, 12, 11, 10, 5, 8, 7, 6, 1, 4, 3, 2},
    {3,  0,  0,  0,  0,  1,  0,  0,  4,  5,  6,  0,  8,  9,  10, 11, 12, 13, 14, 15, 16, 17, 18,
     19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32, 33, 34, 35, 36, 37, 38, 39, 40, 41,
     42, 43, 44, 45, 46, 47, 48, 49, 50, 51, 52, 53, 54, 55, 56, 57, 58, 59, 60, 61, 62, 63},
};
// Chroma DC has at most 4 coefficients, hence 5 groups of four entries under the same index rule.
const uint8_t kChromaDcTokenLen[4 * 5] = {2, 0, 0, 0, 6, 1, 0, 0, 6, 6, 3, 0, 6, 7, 7, 6, 6, 8, 8, 7};
const uint8_t kChromaDcTokenBits[4 * 5] = {1, 0, 0, 0, 7, 1, 0, 0, 4, 6, 1, 0, 3, 3, 2, 5, 2, 3, 2, 0};

// Row totalCoeff - 1 holds 16 - row codes, because coefficients and zeros share 16 positions. The
// elements after them are zero-initialised and lie beyond the count passed to Build.
const uint8_t kTotalZerosLen[15][16] = {
    {1, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7, 8, 8, 9, 9, 9}, {3, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 6, 6, 6, 6},
    {4, 3, 3, 3, 4, 4, 3, 3, 4, 5, 5, 6, 5, 6},       {5, 3, 4, 4, 3, 3, 3, 4, 3, 4, 5, 5, 5},
    {4, 4, 4, 3, 3, 3, 3, 3, 4, 5, 4, 5},             {6, 5, 3, 3, 3, 3, 3, 3, 4, 3, 6},
    {6, 5, 3, 3, 3, 2, 3, 4, 3, 6},                   {6, 4, 5, 3, 2, 2, 3, 3, 6},
    {6, 6, 4, 2, 2, 3, 2, 5},                         {5, 5, 3, 2, 2, 2, 4},
    {4, 4, 3, 3, 1, 3},                               {4, 4, 2, 1, 3},
    {3, 3, 1, 2},                                     {2, 2, 1},
    {1, 1},
};
const uint8_t kTotalZerosBits[15][16] = {
    {1, 3, 2, 3, 2, 3, 2, 3, 2, 3, 2, 3, 2, 3, 2, 1}, {7, 6, 5, 4, 3, 5, 4, 3, 2, 3, 2, 3, 2, 1, 0},
    {5, 7, 6, 5, 4, 3, 4, 3, 2, 3, 2, 1, 1, 0},       {3, 7, 5, 4, 6, 5, 4, 3, 3, 2, 2, 1, 0},
    {5, 4, 3, 7, 6, 5, 4, 3, 2, 1, 1, 0},             {1, 1, 7, 6, 5, 4, 3, 2, 1, 1, 0},
    {1, 1, 5, 4, 3, 3, 2, 1, 1, 0},                   {1, 1, 1, 3, 3, 2, 2, 1, 0},
    {1, 0, 1, 3, 2, 1, 1, 1},                         {1, 0, 1, 3, 2, 1, 1},
    {0, 1, 1, 2, 1, 3},                               {0, 1, 1, 1, 1},
    {0, 1, 1, 1},                                     {0, 1, 1},
    {0, 1},
};
const uint8_t kChromaDcTotalZerosLen[3][4] = {{1, 2, 3, 3}, {1, 2, 2}, {1, 1}};
const uint8_t kChromaDcTotalZerosBits[3][4] = {{1, 1, 1, 0}, {1, 1, 0}, {1, 0}};

// Row zerosLeft - 1, with the last row shared by every zerosLeft above 6. A run cannot exceed the
// zeros left, so row 0 has two codes and row 5 has seven.
const uint8_t kRunLen[7][16] = {
    {1, 1},          {1, 2, 2},          {2, 2, 2, 2}, {2, 2, 2, 3, 3}, {2, 2, 3, 3, 3, 3}, {2, 3, 3, 3, 3, 3, 3},
    {3, 3, 3, 3, 3, 3, 3, 4, 5, 6, 7, 8, 9, 10, 11},
};
const uint8_t kRunBits[7][16] = {
    {1, 0},          {1, 1, 0},          {3, 2, 1, 0}, {3, 2, 1, 1, 0}, {3, 2, 3, 2, 1, 0}, {3, 0, 1, 3, 2, 5, 4},
    {7, 6, 5, 4, 3, 2, 1, 1, 1, 1, 1, 1, 1, 1, 1},
};

// Bits of a first-level lookup.
constexpr int32_t kFirstLevelBits = 8;

// Expands one code set into t, whose pointers lead into store, so store must outlive t and must
// not grow afterwards. The array index i becomes the decoded value, which means the order of len
// and bits defines what a lookup returns.
void Build(std::vector<uint16_t>& store, VlcTable& t, const uint8_t* len, const uint8_t* bits, int32_t count) {
  int32_t maxLen = 1;
  for (int32_t i = 0; i < count; ++i)
    if (len[i] > maxLen) maxLen = len[i];
  // The one-level table over all maxLen bits first.
  std::vector<uint16_t> full(static_cast<size_t>(1) << maxLen, 0);
  for (int32_t i = 0; i < count; ++i) {
    if (!len[i]) continue;
    const int32_t shift = maxLen - len[i];
    // A code owns every maxLen-bit pattern that begins with it. With maxLen 16, the 15-bit code of
    // value 1 at index 53 of class 0 gets shift 1 and first 2, and fills entries 2 and 3 with 53
    // << 5 | 15 = 1711.
    const uint32_t first = static_cast<uint32_t>(bits[i]) << shift;
    for (uint32_t k = 0; k < (1u << shift); ++k) full[first + k] = static_cast<uint16_t>(i << 5 | len[i]);
  }
  // With maxLen of 8 or less, shift is 0 and span is 1, so a range is a single entry, counts as
  // uniform, and no second level arises.
  const int32_t top = maxLen < kFirstLevelBits ? maxLen : kFirstLevelBits;
  const int32_t shift = maxLen - top;
  const size_t span = static_cast<size_t>(1) << shift;
  // A first-level range of one entry throughout is a code of at most `top`
  // bits or no code; any other holds longer codes and gets its own table.
  store.assign(static_cast<size_t>(1) << top, 0);
  std::vector<uint16_t> subs;
  for (size_t f = 0; f < store.size(); ++f) {
    const uint16_t* range = full.data() + f * span;
    bool uniform = true;
    for (size_t k = 1; k < span; ++k) uniform = uniform && range[k] == range[0];
    if (uniform) {
      store[f] = range[0];
    } else {
      // Code lengths here reach 16 at most, which leaves 31 free as the marker. subs.size() / span
      // counts the second-level tables so far, so the third one is entered as 2 << 5 | 31 = 95.
      store[f] = static_cast<uint16_t>((subs.size() / span) << 5 | 31);
      subs.insert(subs.end(), range, range + span);
    }
  }
  // Taken before the insertion, since the size afterwards includes the second level. The pointers
  // below are taken after it, since growing the vector may move its storage.
  const size_t firstLevel = store.size();
  store.insert(store.end(), subs.begin(), subs.end());
  t.bits = maxLen;
  t.shift = shift;
  t.mask = static_cast<uint32_t>(span - 1);
  t.lut = store.data();
  t.sub = store.data() + firstLevel;
}

// The tables point into storage, so a copy of this object would still refer to the original's
// vectors. All creates a single instance and hands out references to it.
struct Tables {
  std::vector<uint16_t> storage[4 + 1 + 15 + 3 + 7];
  VlcTable tables[4 + 1 + 15 + 3 + 7];

  Tables() {
    // k runs through both arrays in step: coeff_token 0..4, total_zeros 5..19, chroma DC
    // total_zeros 20..22, run_before 23..29. These positions must stay equal to the header's
    // constants.
    int32_t k = 0;
    for (int c = 0; c < 4; ++c, ++k) Build(storage[k], tables[k], kCoeffTokenLen[c], kCoeffTokenBits[c], 4 * 17);
    Build(storage[k], tables[k], kChromaDcTokenLen, kChromaDcTokenBits, 4 * 5);
    ++k;
    for (int c = 0; c < 15; ++c, ++k) Build(storage[k], tables[k], kTotalZerosLen[c], kTotalZerosBits[c], 16 - c);
    for (int c = 0; c < 3; ++c, ++k)
      Build(storage[k], tables[k], kChromaDcTotalZerosLen[c], kChromaDcTotalZerosBits[c], 4 - c);
    // Rows 0..5 serve zerosLeft c + 1 and so have c + 2 codes, runs 0..c + 1; the last row has
    // runs 0..14.
    for (int c = 0; c < 7; ++c, ++k) Build(storage[k], tables[k], kRunLen[c], kRunBits[c], c < 6 ? c + 2 : 15);
  }
};

// Built on first use and never destroyed (a decoder may still run while the
// process's statics are destroyed); after the first call a lookup, one per
// coded block, reads only the guard of the function-local static.
const Tables& All() {
  // The language runs this initialiser once even if several threads arrive together; the others
  // wait until the tables are complete.
  static const Tables* const tables = new Tables();
  return *tables;
}

}  // namespace

const VlcTable* CavlcTableSet() { return All().tables; }
const VlcTable& CoeffTokenTable(int32_t nClass) { return All().tables[kCoeffTokenTables + nClass]; }
// totalCoeff must be 1..15; 0 would select the preceding table, the one for chroma DC coeff_token.
const VlcTable& TotalZerosTable(int32_t totalCoeff) { return All().tables[kTotalZerosTables + totalCoeff - 1]; }
const VlcTable& ChromaDcTotalZerosTable(int32_t totalCoeff) {
  return All().tables[kChromaDcTotalZerosTables + totalCoeff - 1];
}
const VlcTable& RunBeforeTable(int32_t zerosLeft) {
  return All().tables[kRunBeforeTables + (zerosLeft > 6 ? 6 : zerosLeft - 1)];
}

// trailingOnes must be 0..3, because it is merged with totalCoeff into one index and a 4 would
// name the next coefficient count. Class 4 is handled first because its array has 20 entries
// instead of 68.
VlcCode CoeffTokenCode(int32_t nClass, int32_t totalCoeff, int32_t trailingOnes) {
  const int32_t i = totalCoeff * 4 + trailingOnes;
  if (nClass == 4) return i >= 0 && i < 4 * 5 ? VlcCode{kChromaDcTokenLen[i], kChromaDcTokenBits[i]} : VlcCode{0, 0};
  if (nClass < 0 || nClass > 3 || i < 0 || i >= 4 * 17) return {0, 0};
  return {kCoeffTokenLen[nClass][i], kCoeffTokenBits[nClass][i]};
}
// totalCoeff 16 also yields length 0: a full block leaves no zeros to code.
VlcCode TotalZerosCode(int32_t totalCoeff, int32_t totalZeros) {
  if (totalCoeff < 1 || totalCoeff > 15 || totalZeros < 0 || totalZeros > 16 - totalCoeff) return {0, 0};
  return {kTotalZerosLen[totalCoeff - 1][totalZeros], kTotalZerosBits[totalCoeff - 1][totalZeros]};
}
VlcCode ChromaDcTotalZerosCode(int32_t totalCoeff, int32_t totalZeros) {
  if (totalCoeff < 1 || totalCoeff > 3 || totalZeros < 0 || totalZeros > 4 - totalCoeff) return {0, 0};
  return {kChromaDcTotalZerosLen[totalCoeff - 1][totalZeros], kChromaDcTotalZerosBits[totalCoeff - 1][totalZeros]};
}
VlcCode RunBeforeCode(int32_t zerosLeft, int32_t runBefore) {
  if (zerosLeft < 1 || runBefore < 0 || runBefore > zerosLeft || runBefore > 14) return {0, 0};
  // The same row choice as in RunBeforeTable. For zerosLeft 9 and runBefore 7 it gives row 6,
  // length 4 and value 1, the code 0001.
  const int32_t c = zerosLeft > 6 ? 6 : zerosLeft - 1;
  return {kRunLen[c][runBefore], kRunBits[c][runBefore]};
}

// Indexed by the Exp-Golomb code number, which must be below 48. The value is luma bits plus 16
// times the chroma part: code number 0 gives 47 = 2 * 16 + 15 here and 0 in the inter table.
const uint8_t kGolombToIntraCbp[48] = {47, 31, 15, 0,  23, 27, 29, 30, 7,  11, 13, 14, 39, 43, 45, 46,
                                       16, 3,  5,  10, 12, 19, 21, 26, 28, 35, 37, 42, 44, 1,  2,  4,
                                       8,  17, 18, 20, 24, 6,  9,  22, 25, 32, 33, 34, 36, 40, 38, 41};
const uint8_t kGolombToInterCbp[48] = {0,  16, 1,  2,  4,  8,  32, 3,  5,  10, 12, 15, 47, 7,  11, 13,
                                       14, 6,  9,  31, 35, 37, 42, 44, 33, 34, 36, 40, 39, 43, 45, 46,
                                       17, 18, 20, 24, 19, 21, 26, 28, 23, 27, 29, 30, 22, 25, 38, 41};

}  // namespace TLXVC
