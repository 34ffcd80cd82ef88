#include "codec/encoder/cavlc_writer.h"

#include "codec/decoder/cavlc_tables.h"

namespace TLXVC {

namespace {

void Put(BitWriter* bw, VlcCode c) {
  if (c.len) bw->PutBits(c.len, c.bits);
}

void PutLevel(BitWriter* bw, int32_t levelCode, int32_t suffixLength) {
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
  bw->PutBits(prefix + 1, 1);
  if (suffixBits) bw->PutBits(suffixBits, static_cast<uint32_t>(suffix));
}

}  // namespace

void WriteCavlcBlock(BitWriter* bw, const ResidualBlock& b, int32_t totalCoeff, int32_t nC, int32_t maxCoeff) {
  const int32_t nClass = nC < 0 ? 4 : nC < 2 ? 0 : nC < 4 ? 1 : nC < 8 ? 2 : 3;
  const int32_t t1 = totalCoeff ? b.trailingOnes : 0;
  Put(bw, CoeffTokenCode(nClass, totalCoeff, t1));
  if (totalCoeff == 0) return;
  if (t1) bw->PutBits(t1, static_cast<uint32_t>(b.trailingSigns));
  int32_t suffixLength = totalCoeff > 10 && t1 < 3 ? 1 : 0;
  for (int32_t i = t1; i < totalCoeff; ++i) {
    const int32_t level = b.levels[i];
    // 2 |level| - 2, plus 1 for a negative level, without a branch on the
    // sign (which follows no pattern).
    const int32_t negative = -static_cast<int32_t>(level < 0);
    const int32_t mag = (level ^ negative) - negative;
    int32_t levelCode = 2 * mag - 2 - negative;
    if (i == t1 && t1 < 3) levelCode -= 2;
    PutLevel(bw, levelCode, suffixLength);
    if (suffixLength == 0) suffixLength = 1;
    if (mag > (3 << (suffixLength - 1)) && suffixLength < 6) ++suffixLength;
  }
  if (totalCoeff < maxCoeff)
    Put(bw, nC < 0 ? ChromaDcTotalZerosCode(totalCoeff, b.totalZeros) : TotalZerosCode(totalCoeff, b.totalZeros));
  int32_t zerosLeft = b.totalZeros;
  for (int32_t i = 0; i < totalCoeff - 1 && zerosLeft > 0; ++i) {
    Put(bw, RunBeforeCode(zerosLeft, b.runs[i]));
    zerosLeft -= b.runs[i];
  }
}

}  // namespace TLXVC
