// Distortion and motion-search kernels: SAD in its single, multi-reference,
// averaged and partition forms, Hadamard SATD / SA8D and SSD.
#include <cstdlib>

#include "codec/kernels/composed.h"
#include "codec/kernels/plain.h"

namespace TLXVC {

namespace {

// Scores how far a source block lies from one or two reference blocks; lower means closer. Block
// width is a template argument, fixed at 4, 8 or 16, while the row count arrives at run time.
// FillPlainDistortion at the end stores each instantiation in the kernel table. The
// multi-reference and partition entries are composed from Sad itself, so a change to Sad reaches
// them too.
template <int W>
int32_t Sad(const uint8_t* s, int32_t ss, const uint8_t* r, int32_t rs, int32_t rows) {
  int32_t sum = 0;
  for (int32_t y = 0; y < rows; ++y)
    for (int x = 0; x < W; ++x) sum += abs(s[y * ss + x] - r[y * rs + x]);
  return sum;
}

// Compares against the rounded mean of two references that share the stride rs. The added 1 rounds
// halves up: samples 10 and 13 give 24 >> 1 = 12.
template <int W>
int32_t SadAvg(const uint8_t* s, int32_t ss, const uint8_t* a, const uint8_t* b, int32_t rs, int32_t rows) {
  int32_t sum = 0;
  for (int32_t y = 0; y < rows; ++y)
    for (int x = 0; x < W; ++x) sum += abs(s[y * ss + x] - ((a[y * rs + x] + b[y * rs + x] + 1) >> 1));
  return sum;
}

// Hadamard of differences over 4x4 blocks; the total is halved.
template <int W, bool Avg>
int32_t SatdImpl(const uint8_t* s, int32_t ss, const uint8_t* a, const uint8_t* b, int32_t rs, int32_t rows) {
  int32_t total = 0;
  // Only whole groups of four rows are scored; with rows = 6 the last two are ignored.
  for (int32_t by = 0; by + 4 <= rows; by += 4)
    for (int bx = 0; bx < W; bx += 4) {
      int32_t d[16];
      for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) {
          int32_t i = (by + y) * rs + bx + x;
          // Without Avg, b is never read, which lets Satd pass the same pointer twice.
          int32_t ref = Avg ? (a[i] + b[i] + 1) >> 1 : a[i];
          d[4 * y + x] = s[(by + y) * ss + bx + x] - ref;
        }
      for (int y = 0; y < 4; ++y) {
        int32_t* r = d + 4 * y;
        int32_t s0 = r[0] + r[1], d0 = r[0] - r[1], s1 = r[2] + r[3], d1 = r[2] - r[3];
        r[0] = s0 + s1;
        r[1] = d0 + d1;
        r[2] = s0 - s1;
        r[3] = d0 - d1;
      }
      // The column pass adds magnitudes straight into total, so the order of the coefficients does
      // not matter. If all 16 differences are 1, the only nonzero coefficient is 16, and the block
      // contributes 8 after the halving.
      for (int x = 0; x < 4; ++x) {
        int32_t s0 = d[x] + d[4 + x], d0 = d[x] - d[4 + x], s1 = d[8 + x] + d[12 + x], d1 = d[8 + x] - d[12 + x];
        total += abs(s0 + s1) + abs(d0 + d1) + abs(s0 - s1) + abs(d0 - d1);
      }
    }
  return total >> 1;
}

template <int W>
int32_t Satd(const uint8_t* s, int32_t ss, const uint8_t* r, int32_t rs, int32_t rows) {
  return SatdImpl<W, false>(s, ss, r, r, rs, rows);
}
template <int W>
int32_t SatdAvg(const uint8_t* s, int32_t ss, const uint8_t* a, const uint8_t* b, int32_t rs, int32_t rows) {
  return SatdImpl<W, true>(s, ss, a, b, rs, rows);
}

// Transforms eight values in place, pairing them 4, 2 and then 1 apart. A step of 1 walks a row of
// an 8x8 block, 8 a column.
void Hadamard8(int32_t* v, int32_t step) {
  int32_t a[8], b[8];
  for (int i = 0; i < 4; ++i) {
    a[i] = v[i * step] + v[(i + 4) * step];
    a[i + 4] = v[i * step] - v[(i + 4) * step];
  }
  for (int i = 0; i < 2; ++i) {
    b[i] = a[i] + a[i + 2];
    b[i + 2] = a[i] - a[i + 2];
    b[i + 4] = a[i + 4] + a[i + 6];
    b[i + 6] = a[i + 4] - a[i + 6];
  }
  for (int i = 0; i < 8; i += 2) {
    v[i * step] = b[i] + b[i + 1];
    v[(i + 1) * step] = b[i] - b[i + 1];
  }
}

template <int W>
int32_t Sa8d(const uint8_t* s, int32_t ss, const uint8_t* r, int32_t rs, int32_t rows) {
  // The 4-wide entry stays callable but returns 0 for every input, so that 0 does not mean the
  // blocks match.
  if (W < 8) return 0;
  int32_t total = 0;
  for (int32_t by = 0; by + 8 <= rows; by += 8)
    for (int bx = 0; bx + 8 <= W; bx += 8) {
      int32_t d[64];
      for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) d[8 * y + x] = s[(by + y) * ss + bx + x] - r[(by + y) * rs + bx + x];
      for (int y = 0; y < 8; ++y) Hadamard8(d + 8 * y, 1);
      for (int x = 0; x < 8; ++x) Hadamard8(d + x, 8);
      for (int i = 0; i < 64; ++i) total += abs(d[i]);
    }
  return total >> 2;
}

template <int W>
int32_t Ssd(const uint8_t* s, int32_t ss, const uint8_t* r, int32_t rs, int32_t rows) {
  int32_t sum = 0;
  for (int32_t y = 0; y < rows; ++y)
    for (int x = 0; x < W; ++x) {
      int32_t d = s[y * ss + x] - r[y * rs + x];
      // A 16x16 block reaches at most 256 * 65025 = 16646400, well within int32_t.
      sum += d * d;
    }
  return sum;
}

}  // namespace

void FillPlainDistortion(DspTable* t) {
  // Slots follow width >> 3: 4 gives 0, 8 gives 1 and 16 gives 2.
  t->sad[0] = Sad<4>;
  t->sad[1] = Sad<8>;
  t->sad[2] = Sad<16>;
  t->sad3[0] = composed::Sad3<Sad<4>>;
  t->sad3[1] = composed::Sad3<Sad<8>>;
  t->sad3[2] = composed::Sad3<Sad<16>>;
  t->sad4[0] = composed::Sad4<Sad<4>>;
  t->sad4[1] = composed::Sad4<Sad<8>>;
  t->sad4[2] = composed::Sad4<Sad<16>>;
  t->sadAvg[0] = SadAvg<4>;
  t->sadAvg[1] = SadAvg<8>;
  t->sadAvg[2] = SadAvg<16>;
  t->sadPartitions = composed::SadPartitions<Sad<8>>;
  t->sadPartitions3 = composed::SadPartitions3<composed::SadPartitions<Sad<8>>>;
  t->sadPartitions4 = composed::SadPartitions4<composed::SadPartitions<Sad<8>>>;
  t->satd[0] = Satd<4>;
  t->satd[1] = Satd<8>;
  t->satd[2] = Satd<16>;
  t->satdAvg[0] = SatdAvg<4>;
  t->satdAvg[1] = SatdAvg<8>;
  t->satdAvg[2] = SatdAvg<16>;
  t->sa8d[0] = Sa8d<4>;
  t->sa8d[1] = Sa8d<8>;
  t->sa8d[2] = Sa8d<16>;
  t->ssd[0] = Ssd<4>;
  t->ssd[1] = Ssd<8>;
  t->ssd[2] = Ssd<16>;
}

}  // namespace TLXVC
