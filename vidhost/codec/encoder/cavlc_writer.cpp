#include "codec/encoder/cavlc_writer.h"

#include "codec/decoder/cavlc_tables.h"

namespace TLXVC {

namespace {

// The code of levelCode at suffixLength: level_prefix zeros, its one and
// the suffix, as *len bits of *value (at most 28 bits).
__attribute__((always_inline)) inline void LevelCode(int32_t levelCode, int32_t suffixLength, int32_t* len,
                                                     uint32_t* value) {
  int32_t prefix, suffixBits, suffix;
  if (suffixLength == 0) {
    if (levelCode < 14) {
      prefix = levelCode;
      suffixBits = 0;
      suffix = 0;
    } else if (levelCode < 30) {
      prefix = 14;
      suffixBits = 4;
      suffix = levelCode - 14;
    } else {
      prefix = 15;
      suffixBits = 12;
      suffix = levelCode - 30;
    }
  } else if (levelCode < (15 << suffixLength)) {
    prefix = levelCode >> suffixLength;
    suffixBits = suffixLength;
    suffix = levelCode & ((1 << suffixLength) - 1);
  } else {
    prefix = 15;
    suffixBits = 12;
    suffix = levelCode - (15 << suffixLength);
  }
  // Levels are clamped to what prefix 15 carries; this keeps a suffix that
  // would not fit from corrupting the stream.
  if (suffix > 4095) suffix = 4095;
  *len = prefix + 1 + suffixBits;
  *value = (1u << suffixBits) | static_cast<uint32_t>(suffix);
}

// Magnitudes above these raise suffixLength by one, by suffixLength (0
// counts as 1; 6 is the largest).
const int32_t kSuffixThreshold[7] = {3, 3, 6, 12, 24, 48, 0x7fffffff};

// The suffixLength after a level of magnitude mag coded at suffixLength.
inline int32_t NextSuffixLength(int32_t suffixLength, int32_t mag) {
  return (suffixLength | (suffixLength == 0)) + (mag > kSuffixThreshold[suffixLength]);
}

// Levels of magnitude up to this are read from a table, by level.
constexpr int32_t kTabledMagnitude = 32;
constexpr int32_t kLevelRow = 2 * kTabledMagnitude + 1;
// The rows of levels coded 2 lower follow those of the others.
constexpr int32_t kAdjustedRows = 7 * kLevelRow;

// A tabled level's code and the row of the suffixLength after it, each
// read with a load of its own.
struct LevelEntry {
  uint32_t value;
  uint16_t nextRow;
  uint8_t len;
};

// Two levels in turn, each from -3 to 4 (0 taking no code), are one code of
// a table too, by suffixLength x kLevelRow + 8 x (first + 3) + second + 3.
constexpr int32_t kPairOffset = 3;

// The codes of the table functions, gathered once into arrays the writer
// indexes directly (a code that does not exist keeps length 0).
// A coeff_token code shifted up by trailingOnes, with room for the signs
// below it (at most 19 bits), and the row of the level table the block's
// first level is written from.
struct TokenCode {
  uint32_t bits;
  uint16_t len;
  uint16_t levelRow;
};

struct RunPair {
  uint32_t code;
  uint32_t taken;
};

struct WriterCodes {
  // [token index x 4 + trailingOnes]: [class x 68 + totalCoeff x 4 +
  // trailingOnes], classes 5-8 (AC) those of 0-3.
  TokenCode token[9 * 4 * 17];
  // The coeff_token of a block without coefficients, by its token index.
  TokenCode emptyToken[9 * 17];
  // [token index][totalZeros]: by totalCoeff in each class, chroma DC's
  // own in class 4; none where totalCoeff is the block's maxCoeff.
  VlcCode totalZeros[9 * 17][16];
  VlcCode runBefore[16][16];  // [zerosLeft][runBefore], zerosLeft up to 15
  // Two run_before codes in turn, [zerosLeft x 256 + run x 16 + next run]:
  // code << 5 | length (at most 22 bits of code), only the first where it
  // leaves no zeros, and the zeros they take x 256; all 0 where the runs
  // pass zerosLeft.
  RunPair runPairs[16 * 256];
  // [first level coded 2 lower x kAdjustedRows + suffixLength x kLevelRow
  // + level + kTabledMagnitude] (all 0 where no such level is coded)
  LevelEntry level[2 * kAdjustedRows];
  LevelEntry levelPairs[2 * kAdjustedRows];
  WriterCodes() {
    for (int32_t c = 0; c < 9; ++c)
      for (int32_t i = 0; i < 4 * 17; ++i) {
        const VlcCode t = CoeffTokenCode(c < 5 ? c : c - 5, i >> 2, i & 3);
        const int32_t t1 = i >> 2 ? i & 3 : 0;
        // suffixLength 1 with more than 10 coefficients and fewer than three
        // trailing ones, whose first level is then coded 2 lower.
        const int32_t levelRow = t1 < 3 ? kAdjustedRows + (i >> 2 > 10 ? kLevelRow : 0) : 0;
        token[c * 68 + i] = TokenCode{t.len ? static_cast<uint32_t>(t.bits) << t1 : 0u,
                                      static_cast<uint16_t>(t.len + t1), static_cast<uint16_t>(levelRow)};
      }
    for (int32_t k = 0; k < 9 * 17; ++k) emptyToken[k] = token[4 * k];
    for (int32_t c = 0; c < 9; ++c)
      for (int32_t t = 0; t < 17; ++t)
        for (int32_t z = 0; z < 16; ++z) {
          VlcCode& code = totalZeros[c * 17 + t][z];
          code = VlcCode{0, 0};
          if (c != 4 && t < (c < 4 ? 16 : 15))
            code = TotalZerosCode(t, z);
          else if (c == 4 && t < 4 && z < 5)
            code = ChromaDcTotalZerosCode(t, z);
        }
    for (int32_t z = 0; z < 16; ++z)
      for (int32_t r = 0; r < 16; ++r) runBefore[z][r] = RunBeforeCode(z, r);
    for (int32_t z = 0; z < 16; ++z)
      for (int32_t r = 0; r < 16; ++r)
        for (int32_t q = 0; q < 16; ++q) {
          RunPair& pair = runPairs[z * 256 + r * 16 + q];
          pair = RunPair{0, 0};
          if (z == 0 || r + q > z || (r == z && q > 0)) continue;
          const VlcCode c = RunBeforeCode(z, r);
          const VlcCode d = r < z ? RunBeforeCode(z - r, q) : VlcCode{0, 0};
          const uint32_t code = static_cast<uint32_t>(c.bits) << d.len | d.bits;
          pair = RunPair{code << 5 | static_cast<uint32_t>(c.len + d.len), static_cast<uint32_t>(r + q) * 256};
        }
    for (int32_t a = 0; a < 2; ++a)
      for (int32_t s = 0; s < 7; ++s)
        for (int32_t k = 0; k < kLevelRow; ++k) {
          const int32_t lv = k - kTabledMagnitude;
          const int32_t mag = lv < 0 ? -lv : lv;
          const int32_t levelCode = 2 * mag - 2 + (lv < 0) - 2 * a;
          LevelEntry& code = level[a * kAdjustedRows + s * kLevelRow + k];
          code = LevelEntry{0, 0, 0};
          if (levelCode < 0) continue;
          int32_t len;
          uint32_t value;
          LevelCode(levelCode, s, &len, &value);
          code = LevelEntry{value, static_cast<uint16_t>(NextSuffixLength(s, mag) * kLevelRow), static_cast<uint8_t>(len)};
        }
    for (int32_t a = 0; a < 2; ++a)
      for (int32_t s = 0; s < 7; ++s)
        for (int32_t k = 0; k < kLevelRow; ++k) {
          const int32_t first = k / 8 - kPairOffset, second = k % 8 - kPairOffset;
          LevelEntry& pair = levelPairs[a * kAdjustedRows + s * kLevelRow + k];
          pair = LevelEntry{0, 0, 0};
          if (k >= 64 || first == 0 || second == 0) continue;
          // A first level without a code (+-1 coded 2 lower) adds nothing
          // and leaves suffixLength 0, as it does alone.
          const LevelEntry& c = level[a * kAdjustedRows + s * kLevelRow + first + kTabledMagnitude];
          const LevelEntry& d = level[c.nextRow + second + kTabledMagnitude];
          pair = LevelEntry{c.value << d.len | d.value, d.nextRow, static_cast<uint8_t>(c.len + d.len)};
        }
    // A missing code is written as nothing: no bits under length 0.
    for (auto& row : totalZeros)
      for (VlcCode& c : row)
        if (!c.len) c.bits = 0;
    for (auto& row : runBefore)
      for (VlcCode& c : row)
        if (!c.len) c.bits = 0;
  }
};

// Made when the program starts, so that each block reads it without a
// guard.
const WriterCodes kCodes;

}  // namespace

const EmptyBlockToken kEmptyBlockToken[18] = {{2, 1}, {1, 1}, {1, 1}, {2, 3}, {2, 3}, {4, 15}, {4, 15},
                                              {4, 15}, {4, 15}, {6, 3},  {6, 3},  {6, 3},  {6, 3},
                                              {6, 3},  {6, 3},  {6, 3},  {6, 3},  {6, 3}};

namespace {

// One block's codes into out, by its token index (CoeffTokenRow(nC) +
// totalCoeff, plus kAcTokenRows with maxCoeff 15); a missing token adds
// nothing.
template <typename Packer>
__attribute__((always_inline)) inline void PutBlock(Packer& out, const ResidualBlock& b, int32_t totalCoeff,
                                                    uint32_t tokenIndex) {
  const WriterCodes& codes = kCodes;
  const int32_t t1 = totalCoeff ? b.trailingOnes : 0;
  // tokenIndex < 153 and t1 <= 3: inside the table.
  const TokenCode token = codes.token[tokenIndex * 4 + t1];
  if (totalCoeff == 0) {
    out.Add(token.len, token.bits);
    return;
  }
  // coeff_token (at most 16 bits) and the trailing-one signs together.
  out.Add(token.len, token.bits | static_cast<uint32_t>(b.trailingSigns));
  // The suffixLength as the offset of its row of the level table; the
  // first level after fewer than three trailing ones is coded 2 lower, from
  // the rows that follow (the token gives the first row).
  uint32_t row = token.levelRow;
  // Writes one level.
  auto putLevel = [&](int32_t level) __attribute__((always_inline)) {
    const uint32_t k = static_cast<uint32_t>(level + kTabledMagnitude);
    if (k < static_cast<uint32_t>(kLevelRow)) {
      const LevelEntry& code = codes.level[row + k];
      out.Add(code.len, code.value);
      row = code.nextRow;
      return;
    }
    const int32_t adjust = row >= static_cast<uint32_t>(kAdjustedRows);
    const int32_t suffixLength = static_cast<int32_t>(row / kLevelRow) - 7 * adjust;
    // 2 |level| - 2, plus 1 for a negative level.
    const int32_t negative = -static_cast<int32_t>(level < 0);
    const int32_t mag = (level ^ negative) - negative;
    int32_t len;
    uint32_t value;
    LevelCode(2 * mag - 2 - negative - 2 * adjust, suffixLength, &len, &value);
    out.Add(len, value);
    row = static_cast<uint32_t>(NextSuffixLength(suffixLength, mag) * kLevelRow);
  };
  // The levels two at a time, most of them small enough for the pair
  // table (whose rows follow the level table's), after the first alone when
  // their number is odd.
  int32_t i = t1;
  if ((totalCoeff - t1) & 1) putLevel(b.levels[i++]);
  for (; i < totalCoeff; i += 2) {
    const uint32_t first = static_cast<uint32_t>(b.levels[i] + kPairOffset);
    const uint32_t second = static_cast<uint32_t>(b.levels[i + 1] + kPairOffset);
    if ((first | second) < 8) {
      const LevelEntry& code = codes.levelPairs[row + first * 8 + second];
      out.Add(code.len, code.value);
      row = code.nextRow;
      continue;
    }
    putLevel(b.levels[i]);
    putLevel(b.levels[i + 1]);
  }
  // total_zeros (empty when totalCoeff is maxCoeff) and the run_before
  // codes take at most 30 bits together, gathered here into one word.
  // totalZeros <= maxCoeff - totalCoeff <= 15: inside the table.
  const VlcCode zeros = codes.totalZeros[tokenIndex][b.totalZeros];
  uint32_t tail = zeros.bits;
  int32_t tailBits = zeros.len;
  // The runs of all levels but the last are coded, two at a time, until no
  // zeros are left: zerosLeft <= 16 - totalCoeff <= 15 and each run is at
  // most zerosLeft, so the runs after the one that takes the last zeros are
  // 0 and each pair is inside the table.
  // zerosLeft is kept as the offset of its row of the pair table.
  uint32_t zerosRow = static_cast<uint32_t>(b.totalZeros) * 256;
  if (zerosRow) {
    const uint8_t* run = b.runs;
    int32_t left = totalCoeff - 1;
    for (; left >= 2; left -= 2, run += 2) {
      const RunPair& pair = codes.runPairs[zerosRow + run[0] * 16u + run[1]];
      tail = tail << (pair.code & 31) | pair.code >> 5;
      tailBits += static_cast<int32_t>(pair.code & 31);
      zerosRow -= pair.taken;
      if (zerosRow == 0) break;
    }
    if (zerosRow && left > 0) {
      const VlcCode c = codes.runBefore[zerosRow / 256][run[0]];
      tail = tail << c.len | c.bits;
      tailBits += c.len;
    }
  }
  out.Add(tailBits, tail);
}

}  // namespace

void WriteCodedCavlcBlock(BitWriter* bw, const ResidualBlock& b, int32_t totalCoeff, int32_t nC, int32_t maxCoeff) {
  BitPacker out(bw);
  PutBlock(out, b, totalCoeff,
           static_cast<uint32_t>(CoeffTokenRow(nC) + totalCoeff + (maxCoeff == 15 ? kAcTokenRows : 0)));
  out.Finish();
}

namespace {

template <bool kRoomKnown>
void WriteBlocks(BitWriter* bw, const uint8_t* base, const CavlcBlockRef* blocks) {
  BitPackerOf<kRoomKnown> out(bw);
  // Stepped by one pointer to the end entry, which leaves a register more
  // for the coded blocks' writing than a count does.
  const WriterCodes& codes = kCodes;
  for (const CavlcBlockRef* r = blocks;; ++r) {
    const int32_t totalCoeff = r->totalCoeff;
    if (totalCoeff == 0) {
      const TokenCode t = codes.emptyToken[r->token];
      out.Add(t.len, t.bits);
      continue;
    }
    if (totalCoeff < 0) break;
    PutBlock(out, *reinterpret_cast<const ResidualBlock*>(base + r->offset), totalCoeff, r->token);
  }
  out.Finish();
}

// The list written with end checks, near the end of the buffer only: out
// of line.
__attribute__((noinline, cold)) void WriteBlocksChecked(BitWriter* bw, const uint8_t* base,
                                                        const CavlcBlockRef* blocks) {
  WriteBlocks<false>(bw, base, blocks);
}

// The most bytes a list of blocks takes: 27 blocks of at most 497 bits
// each (coeff_token and signs 19, 16 levels of at most 28, total_zeros and
// the runs 30).
constexpr int64_t kMaxListBytes = 27 * 63;

}  // namespace

void WriteCavlcBlocks(BitWriter* bw, const uint8_t* base, const CavlcBlockRef* blocks) {
  // Words are stored without end checks when all the list can take fits.
  if (bw->HasRoom(kMaxListBytes))
    WriteBlocks<true>(bw, base, blocks);
  else
    WriteBlocksChecked(bw, base, blocks);
}

}  // namespace TLXVC
