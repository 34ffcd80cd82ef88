// Transposition of 8-column sample blocks between picture rows and 16-lane
// rows (one picture line per lane), built from byte interleaves of the
// compiler's generic 16-byte vectors (SSE2 unpacks on x86-64, NEON zips on
// ARM), so that filters across vertical edges can work on whole rows. The
// loops over the vectors are unrolled whole so that they stay in registers
// (g++ -O2 otherwise keeps them and their arrays on the stack).
#pragma once

#include <cstdint>
#include <cstring>

namespace TLXVC {

typedef uint8_t ByteVec16 __attribute__((vector_size(16)));

namespace transpose_detail {

typedef uint64_t WordVec2 __attribute__((vector_size(16)));

// An 8-byte row in the low half of a vector, built in registers: writing
// the halves of a vector in memory and reading it whole would stall the read.
inline ByteVec16 LoadRow(const uint8_t* lo) {
  uint64_t a;
  memcpy(&a, lo, 8);
  const WordVec2 w = {a, 0};
  ByteVec16 v;
  memcpy(&v, &w, sizeof(v));
  return v;
}

inline ByteVec16 Zip8Lo(ByteVec16 a, ByteVec16 b) {
  return __builtin_shufflevector(a, b, 0, 16, 1, 17, 2, 18, 3, 19, 4, 20, 5, 21, 6, 22, 7, 23);
}
inline ByteVec16 Zip8Hi(ByteVec16 a, ByteVec16 b) {
  return __builtin_shufflevector(a, b, 8, 24, 9, 25, 10, 26, 11, 27, 12, 28, 13, 29, 14, 30, 15, 31);
}
inline ByteVec16 Zip16Lo(ByteVec16 a, ByteVec16 b) {
  return __builtin_shufflevector(a, b, 0, 1, 16, 17, 2, 3, 18, 19, 4, 5, 20, 21, 6, 7, 22, 23);
}
inline ByteVec16 Zip16Hi(ByteVec16 a, ByteVec16 b) {
  return __builtin_shufflevector(a, b, 8, 9, 24, 25, 10, 11, 26, 27, 12, 13, 28, 29, 14, 15, 30, 31);
}
inline ByteVec16 Zip32Lo(ByteVec16 a, ByteVec16 b) {
  return __builtin_shufflevector(a, b, 0, 1, 2, 3, 16, 17, 18, 19, 4, 5, 6, 7, 20, 21, 22, 23);
}
inline ByteVec16 Zip32Hi(ByteVec16 a, ByteVec16 b) {
  return __builtin_shufflevector(a, b, 8, 9, 10, 11, 24, 25, 26, 27, 12, 13, 14, 15, 28, 29, 30, 31);
}
inline ByteVec16 Join64Lo(ByteVec16 a, ByteVec16 b) {
  return __builtin_shufflevector(a, b, 0, 1, 2, 3, 4, 5, 6, 7, 16, 17, 18, 19, 20, 21, 22, 23);
}
inline ByteVec16 Join64Hi(ByteVec16 a, ByteVec16 b) {
  return __builtin_shufflevector(a, b, 8, 9, 10, 11, 12, 13, 14, 15, 24, 25, 26, 27, 28, 29, 30, 31);
}

// Eight rows of 16 bytes in, eight vectors out: out[m] holds byte 2m of
// rows 0..7, then byte 2m + 1 of rows 0..7.
inline void Transpose8x16(const ByteVec16 v[8], ByteVec16 out[8]) {
  ByteVec16 a[8], b[8];
  #pragma GCC unroll 8
  for (int i = 0; i < 4; ++i) {
    a[2 * i] = Zip8Lo(v[2 * i], v[2 * i + 1]);
    a[2 * i + 1] = Zip8Hi(v[2 * i], v[2 * i + 1]);
  }
  #pragma GCC unroll 8
  for (int h = 0; h < 2; ++h)
    #pragma GCC unroll 8
    for (int i = 0; i < 2; ++i) {
      b[h * 4 + 2 * i] = Zip16Lo(a[4 * i + h], a[4 * i + 2 + h]);
      b[h * 4 + 2 * i + 1] = Zip16Hi(a[4 * i + h], a[4 * i + 2 + h]);
    }
  #pragma GCC unroll 8
  for (int h = 0; h < 2; ++h)
    #pragma GCC unroll 8
    for (int s = 0; s < 2; ++s) {
      out[h * 4 + s * 2] = Zip32Lo(b[h * 4 + s], b[h * 4 + 2 + s]);
      out[h * 4 + s * 2 + 1] = Zip32Hi(b[h * 4 + s], b[h * 4 + 2 + s]);
    }
}

// The first two rounds of an 8x8 transpose: b[2i] holds columns 0..3 of
// rows 4i..4i + 3 (four bytes a column), b[2i + 1] columns 4..7.
inline void QuadsOfRows8x8(const uint8_t* src, int32_t stride, ByteVec16 b[4]) {
  ByteVec16 r[8];
  #pragma GCC unroll 8
  for (int i = 0; i < 8; ++i) r[i] = LoadRow(src + i * stride);
  ByteVec16 a[4];
  #pragma GCC unroll 8
  for (int i = 0; i < 4; ++i) a[i] = Zip8Lo(r[2 * i], r[2 * i + 1]);  // columns 0..7 of rows 2i, 2i + 1
  #pragma GCC unroll 8
  for (int i = 0; i < 2; ++i) {
    b[2 * i] = Zip16Lo(a[2 * i], a[2 * i + 1]);
    b[2 * i + 1] = Zip16Hi(a[2 * i], a[2 * i + 1]);
  }
}

}  // namespace transpose_detail

// The 8x8 block at src as column pairs in registers: out[m] holds column m
// of rows 0..7, then column m + 4 of rows 0..7.
inline void LoadColumnPairs8x8(const uint8_t* src, int32_t stride, ByteVec16 out[4]) {
  using namespace transpose_detail;
  ByteVec16 b[4];
  QuadsOfRows8x8(src, stride, b);
  const ByteVec16 c01 = Zip32Lo(b[0], b[2]), c23 = Zip32Hi(b[0], b[2]);
  const ByteVec16 c45 = Zip32Lo(b[1], b[3]), c67 = Zip32Hi(b[1], b[3]);
  out[0] = Join64Lo(c01, c45);
  out[1] = Join64Hi(c01, c45);
  out[2] = Join64Lo(c23, c67);
  out[3] = Join64Hi(c23, c67);
}

// The inverse: the column pairs of LoadColumnPairs8x8 stored as the rows.
inline void StoreColumnPairs8x8(uint8_t* dst, int32_t stride, const ByteVec16 in[4]) {
  using namespace transpose_detail;
  // Columns 0, 1 / 2, 3 / 4, 5 / 6, 7 interleaved.
  const ByteVec16 a[4] = {Zip8Lo(in[0], in[1]), Zip8Lo(in[2], in[3]), Zip8Hi(in[0], in[1]), Zip8Hi(in[2], in[3])};
  ByteVec16 b[4];
  #pragma GCC unroll 8
  for (int i = 0; i < 2; ++i) {
    b[2 * i] = Zip16Lo(a[2 * i], a[2 * i + 1]);      // rows 0..3 of columns 4i..4i + 3
    b[2 * i + 1] = Zip16Hi(a[2 * i], a[2 * i + 1]);  // rows 4..7
  }
  #pragma GCC unroll 8
  for (int m = 0; m < 4; ++m) {
    // Rows 2m and 2m + 1.
    const ByteVec16 r = (m & 1) ? Zip32Hi(b[m >> 1], b[2 + (m >> 1)]) : Zip32Lo(b[m >> 1], b[2 + (m >> 1)]);
    memcpy(dst + 2 * m * stride, &r, 8);
    memcpy(dst + (2 * m + 1) * stride, reinterpret_cast<const uint8_t*>(&r) + 8, 8);
  }
}

// cols[c][k] = src[k * stride + c] for columns c 0..7 and lines k 0..15
// (this and the inverse are inlined into their callers, each a few times per
// macroblock). The rows are loaded as low halves, so that the first
// interleave takes two of them whole and keeps only its low result.
__attribute__((always_inline)) inline void LoadColumns8(uint8_t cols[8][16], const uint8_t* src, int32_t stride) {
  using namespace transpose_detail;
  // a[i]: columns 0..7 of lines 2i and 2i + 1, interleaved.
  ByteVec16 a[8];
  #pragma GCC unroll 8
  for (int i = 0; i < 8; ++i, src += 2 * stride) a[i] = Zip8Lo(LoadRow(src), LoadRow(src + stride));
  // b[2i + h]: columns 4h..4h + 3 of lines 4i..4i + 3.
  ByteVec16 b[8];
  #pragma GCC unroll 8
  for (int i = 0; i < 4; ++i) {
    b[2 * i] = Zip16Lo(a[2 * i], a[2 * i + 1]);
    b[2 * i + 1] = Zip16Hi(a[2 * i], a[2 * i + 1]);
  }
  // d[4j + 2h + m]: columns 4h + 2m, 4h + 2m + 1 of lines 8j..8j + 7.
  ByteVec16 d[8];
  #pragma GCC unroll 8
  for (int j = 0; j < 2; ++j)
    #pragma GCC unroll 8
    for (int h = 0; h < 2; ++h) {
      d[4 * j + 2 * h] = Zip32Lo(b[4 * j + h], b[4 * j + 2 + h]);
      d[4 * j + 2 * h + 1] = Zip32Hi(b[4 * j + h], b[4 * j + 2 + h]);
    }
  #pragma GCC unroll 8
  for (int m = 0; m < 4; ++m) {
    const ByteVec16 even = Join64Lo(d[m], d[m + 4]), odd = Join64Hi(d[m], d[m + 4]);
    memcpy(cols[2 * m], &even, 16);
    memcpy(cols[2 * m + 1], &odd, 16);
  }
}

// The inverse: dst[k * stride + c] = cols[c][k] for lines k 0..15.
__attribute__((always_inline)) inline void StoreColumns8(uint8_t* dst, int32_t stride, const uint8_t cols[8][16]) {
  using namespace transpose_detail;
  ByteVec16 c[8], t[8];
  #pragma GCC unroll 8
  for (int i = 0; i < 8; ++i) memcpy(&c[i], cols[i], 16);
  Transpose8x16(c, t);
  // t[m]: lines 2m and 2m + 1.
  #pragma GCC unroll 8
  for (int m = 0; m < 8; ++m) {
    memcpy(dst + 2 * m * stride, &t[m], 8);
    memcpy(dst + (2 * m + 1) * stride, reinterpret_cast<const uint8_t*>(&t[m]) + 8, 8);
  }
}

}  // namespace TLXVC
