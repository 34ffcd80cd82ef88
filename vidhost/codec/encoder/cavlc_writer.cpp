#include "codec/encoder/cavlc_writer.h"

#include "codec/decoder/cavlc_tables.h"

namespace TLXVC {

namespace {

// The codes of the table functions, gathered once into arrays the writer
// indexes directly (a code that does not exist keeps length 0).
struct WriterCodes {
  VlcCode token[5][4 * 17];
  VlcCode totalZeros[16][17];  // [totalCoeff][totalZeros]
  VlcCode chromaDcTotalZeros[4][5];
  VlcCode runBefore[16][16];  // [zerosLeft][runBefore], zerosLeft up to 15
  WriterCodes() {
    for (int32_t c = 0; c < 5; ++c)
      for (int32_t i = 0; i < 4 * 17; ++i) token[c][i] = CoeffTokenCode(c, i >> 2, i & 3);
    for (int32_t t = 0; t < 16; ++t)
      for (int32_t z = 0; z < 17; ++z) totalZeros[t][z] = TotalZerosCode(t, z);
    for (int32_t t = 0; t < 4; ++t)
      for (int32_t z = 0; z < 5; ++z) chromaDcTotalZeros[t][z] = ChromaDcTotalZerosCode(t, z);
    for (int32_t z = 0; z < 16; ++z)
      for (int32_t r = 0; r < 16; ++r) runBefore[z][r] = RunBeforeCode(z, r);
    // A missing code is written as nothing: no bits under length 0.
    for (auto& row : token)
      for (VlcCode& c : row)
        if (!c.len) c.bits = 0;
    for (auto& row : totalZeros)
      for (VlcCode& c : row)
        if (!c.len) c.bits = 0;
    for (auto& row : chromaDcTotalZeros)
      for (VlcCode& c : row)
        if (!c.len) c.bits = 0;
    for (auto& row : runBefore)
      for (VlcCode& c : row)
        if (!c.len) c.bits = 0;
  }
};

const WriterCodes& Codes() {
  static const WriterCodes codes;
  return codes;
}

// The code at [a][b] of a table, or none outside it.
template <int A, int B>
inline VlcCode CodeAt(const VlcCode (&table)[A][B], int32_t a, int32_t b) {
  return static_cast<uint32_t>(a) < A && static_cast<uint32_t>(b) < B ? table[a][b] : VlcCode{0, 0};
}

// Gathers a block's codes in a register, MSB first, and hands them to the
// writer 32 bits at a time and once at the end, instead of one writer call
// per code. A code of length 0 adds nothing.
struct CodePacker {
  BitWriter* bw;
  uint64_t bits = 0;  // the low n bits are pending
  int32_t n = 0;      // below 32 between calls

  explicit CodePacker(BitWriter* w) : bw(w) {}
  // len <= 32; code has no bits above bit len - 1.
  void Add(int32_t len, uint32_t code) {
    bits = (bits << len) | code;
    n += len;
    if (n >= 32) {
      n -= 32;
      bw->PutBits(32, static_cast<uint32_t>(bits >> n));
    }
  }
  void Add(VlcCode c) { Add(c.len, c.bits); }
  void Finish() {
    if (n) bw->PutBits(n, static_cast<uint32_t>(bits) & ((1u << n) - 1));
  }
};

void PutLevel(CodePacker* out, int32_t levelCode, int32_t suffixLength) {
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
  // The prefix's zeros and one, then the suffix: at most 28 bits at once.
  out->Add(prefix + 1 + suffixBits, (1u << suffixBits) | static_cast<uint32_t>(suffix));
}

}  // namespace

const EmptyBlockToken kEmptyBlockToken[18] = {{2, 1}, {1, 1}, {1, 1}, {2, 3}, {2, 3}, {4, 15}, {4, 15},
                                              {4, 15}, {4, 15}, {6, 3},  {6, 3},  {6, 3},  {6, 3},
                                              {6, 3},  {6, 3},  {6, 3},  {6, 3},  {6, 3}};

void WriteCodedCavlcBlock(BitWriter* bw, const ResidualBlock& b, int32_t totalCoeff, int32_t nC, int32_t maxCoeff) {
  // The coeff_token table of nC 0..16; -1 (chroma DC) has its own.
  static const uint8_t kTokenClass[17] = {0, 0, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 3, 3, 3, 3, 3};
  const int32_t nClass = static_cast<uint32_t>(nC) <= 16 ? kTokenClass[nC] : nC < 0 ? 4 : 3;
  const WriterCodes& codes = Codes();
  const int32_t t1 = totalCoeff ? b.trailingOnes : 0;
  const VlcCode token = CodeAt(codes.token, nClass, totalCoeff * 4 + t1);
  if (totalCoeff == 0) {
    if (token.len) bw->PutBits(token.len, token.bits);
    return;
  }
  CodePacker out(bw);
  // coeff_token (at most 16 bits) and the trailing-one signs together.
  out.Add(token.len + t1, (static_cast<uint32_t>(token.bits) << t1) | static_cast<uint32_t>(b.trailingSigns));
  int32_t suffixLength = totalCoeff > 10 && t1 < 3 ? 1 : 0;
  for (int32_t i = t1; i < totalCoeff; ++i) {
    const int32_t level = b.levels[i];
    // 2 |level| - 2, plus 1 for a negative level, without a branch on the
    // sign (which follows no pattern).
    const int32_t negative = -static_cast<int32_t>(level < 0);
    const int32_t mag = (level ^ negative) - negative;
    int32_t levelCode = 2 * mag - 2 - negative;
    if (i == t1 && t1 < 3) levelCode -= 2;
    PutLevel(&out, levelCode, suffixLength);
    if (suffixLength == 0) suffixLength = 1;
    if (mag > (3 << (suffixLength - 1)) && suffixLength < 6) ++suffixLength;
  }
  if (totalCoeff < maxCoeff)
    out.Add(nC < 0 ? CodeAt(codes.chromaDcTotalZeros, totalCoeff, b.totalZeros)
                   : CodeAt(codes.totalZeros, totalCoeff, b.totalZeros));
  int32_t zerosLeft = b.totalZeros;
  for (int32_t i = 0; i < totalCoeff - 1 && zerosLeft > 0; ++i) {
    // Every count of zeros from 15 up has the codes of 15.
    out.Add(CodeAt(codes.runBefore, zerosLeft > 15 ? 15 : zerosLeft, b.runs[i]));
    zerosLeft -= b.runs[i];
  }
  out.Finish();
}

}  // namespace TLXVC
