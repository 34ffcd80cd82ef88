// NEON plane kernels: rows in 8- or 16-sample vectors, the samples past the
// last whole vector with the same arithmetic one by one.
#include "host/neon_image_kernels.h"

#include <string.h>

#include "codec/kernels/neon.h"

namespace {

// The product is formed in intptr_t, so on 64-bit a large stride times row does not overflow, and
// a negative stride walks upwards.
inline const uint8_t* At(const uint8_t* p, int32_t stride, int32_t row) {
  return p + static_cast<intptr_t>(stride) * row;
}
inline uint8_t* At(uint8_t* p, int32_t stride, int32_t row) { return p + static_cast<intptr_t>(stride) * row; }

inline uint8_t Clip(int32_t v) { return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v); }

// Reverses the 16 lanes of a vector.
inline uint8x16_t Reverse16(uint8x16_t v) {
  // vrev64q reverses each half by itself, 7..0 and 15..8; swapping the halves gives 15..0.
  const uint8x16_t r = vrev64q_u8(v);
  return vcombine_u8(vget_high_u8(r), vget_low_u8(r));
}

void CopyRows(const uint8_t* s, uint8_t* d, int32_t w, int32_t h, int32_t ss, int32_t ds) {
  for (int32_t y = 0; y < h; ++y) {
    const uint8_t* sr = At(s, ss, y);
    uint8_t* dr = At(d, ds, y);
    // Overlapping rows (a plane copied onto itself) go through memmove.
    if (dr + w > sr && sr + w > dr) {
      memmove(dr, sr, static_cast<size_t>(w));
      continue;
    }
    // A row copy is a byte copy: the library's copy is the fastest form.
    memcpy(dr, sr, static_cast<size_t>(w));
  }
}

// Row y of the destination from source row `from`, mirrored left to right.
void MirrorRow(const uint8_t* sr, uint8_t* dr, int32_t w) {
  // Blocks are stored from the right end: with w 20, samples 0..15 land at 4..19 and the loop
  // below puts 16..19 at 3..0. The rows must not overlap, or samples could be overwritten before
  // they are read.
  int32_t x = 0;
  for (; x + 16 <= w; x += 16) vst1q_u8(dr + w - 16 - x, Reverse16(vld1q_u8(sr + x)));
  for (; x < w; ++x) dr[w - 1 - x] = sr[x];
}

// Quarter turns in 8 x 8 blocks transposed in registers; the remaining
// columns and rows one by one. Clockwise: d(c, r) = s(r, h - 1 - c);
// anticlockwise: d(c, r) = s(w - 1 - r, c).
void QuarterTurn(const uint8_t* s, uint8_t* d, int32_t w, int32_t h, int32_t ss, int32_t ds, bool clockwise) {
  // w and h are the source's, so the destination is h wide and w high. Whole blocks cover bw x bh:
  // 20 x 10 gives 16 x 8.
  const int32_t bw = w / 8 * 8, bh = h / 8 * 8;
  for (int32_t by = 0; by < bh; by += 8)
    for (int32_t bx = 0; bx < bw; bx += 8) {
      uint8x8_t r[8];
      for (int i = 0; i < 8; ++i) r[i] = vld1_u8(At(s, ss, by + i) + bx);
      // Transpose: t[j] holds source column bx + j, rows by .. by + 7.
      const uint8x8x2_t a0 = vtrn_u8(r[0], r[1]), a1 = vtrn_u8(r[2], r[3]);
      const uint8x8x2_t a2 = vtrn_u8(r[4], r[5]), a3 = vtrn_u8(r[6], r[7]);
      // Each pass pairs rows twice as far apart in lanes twice as wide: bytes of rows 1 apart
      // above, 16-bit lanes of rows 2 apart here, 32-bit lanes of rows 4 apart next.
      const uint16x4x2_t b0 = vtrn_u16(vreinterpret_u16_u8(a0.val[0]), vreinterpret_u16_u8(a1.val[0]));
      const uint16x4x2_t b1 = vtrn_u16(vreinterpret_u16_u8(a0.val[1]), vreinterpret_u16_u8(a1.val[1]));
      const uint16x4x2_t b2 = vtrn_u16(vreinterpret_u16_u8(a2.val[0]), vreinterpret_u16_u8(a3.val[0]));
      const uint16x4x2_t b3 = vtrn_u16(vreinterpret_u16_u8(a2.val[1]), vreinterpret_u16_u8(a3.val[1]));
      const uint32x2x2_t c0 = vtrn_u32(vreinterpret_u32_u16(b0.val[0]), vreinterpret_u32_u16(b2.val[0]));
      const uint32x2x2_t c1 = vtrn_u32(vreinterpret_u32_u16(b1.val[0]), vreinterpret_u32_u16(b3.val[0]));
      const uint32x2x2_t c2 = vtrn_u32(vreinterpret_u32_u16(b0.val[1]), vreinterpret_u32_u16(b2.val[1]));
      const uint32x2x2_t c3 = vtrn_u32(vreinterpret_u32_u16(b1.val[1]), vreinterpret_u32_u16(b3.val[1]));
      const uint8x8_t t[8] = {vreinterpret_u8_u32(c0.val[0]), vreinterpret_u8_u32(c1.val[0]),
                              vreinterpret_u8_u32(c2.val[0]), vreinterpret_u8_u32(c3.val[0]),
                              vreinterpret_u8_u32(c0.val[1]), vreinterpret_u8_u32(c1.val[1]),
                              vreinterpret_u8_u32(c2.val[1]), vreinterpret_u8_u32(c3.val[1])};
      for (int j = 0; j < 8; ++j) {
        if (clockwise) {
          // Destination row bx + j, columns h - 8 - by .. h - 1 - by: the column reversed.
          vst1_u8(At(d, ds, bx + j) + (h - 8 - by), vrev64_u8(t[j]));
        } else {
          vst1_u8(At(d, ds, w - 1 - (bx + j)) + by, t[j]);
        }
      }
    }
  auto one = [&](int32_t y, int32_t x) {
    if (clockwise) {
      At(d, ds, x)[h - 1 - y] = At(s, ss, y)[x];
    } else {
      At(d, ds, w - 1 - x)[y] = At(s, ss, y)[x];
    }
  };
  // Rows inside the blocks need only the columns from bw on; rows from bh on need all of them. For
  // 20 x 10 that is columns 16..19 of rows 0..7, then rows 8 and 9 in full.
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = y < bh ? bw : 0; x < w; ++x) one(y, x);
}

// d = Clip1(((left + above + 1) >> 1) - s + 128).
void DetailImage(const uint8_t* s, uint8_t* d, int32_t w, int32_t h, int32_t ss, int32_t ds) {
  // Reads one column to the left of the plane and one row above it, so the caller must have
  // samples there. s and d must be distinct, since neighbours are read again after their outputs
  // are written. Left 100, above 103 and sample 90 give 102 - 90 + 128 = 140.
  const int16x8_t bias = vdupq_n_s16(128);
  for (int32_t y = 0; y < h; ++y) {
    const uint8_t* p = At(s, ss, y);
    uint8_t* o = At(d, ds, y);
    int32_t x = 0;
    for (; x + 8 <= w; x += 8) {
      // vrhadd rounds up without overflowing 8 bits. The difference may wrap as unsigned but reads
      // right as signed; with the bias it spans -127..383 until vqmovun clamps it like Clip.
      const uint8x8_t avg = vrhadd_u8(vld1_u8(p + x - 1), vld1_u8(p + x - ss));
      const int16x8_t diff = vreinterpretq_s16_u16(vsubl_u8(avg, vld1_u8(p + x)));
      vst1_u8(o + x, vqmovun_s16(vaddq_s16(diff, bias)));
    }
    for (; x < w; ++x) o[x] = Clip(((p[x - 1] + p[x - ss] + 1) >> 1) - p[x] + 128);
  }
}

// 2:1 and 4:1 box filters over whole blocks.
void Box2(const uint8_t* s, uint8_t* d, int32_t w, int32_t h, int32_t ss, int32_t ds) {
  // An odd last row or column is dropped. The samples 10, 11, 12 and 14 sum to 47 and give (47 +
  // 2) >> 2 = 12.
  for (int32_t y = 0; y + 2 <= h; y += 2) {
    const uint8_t* r0 = At(s, ss, y);
    const uint8_t* r1 = At(s, ss, y + 1);
    uint8_t* o = At(d, ds, y / 2);
    int32_t x = 0;
    for (; x + 16 <= w; x += 16) {
      const uint16x8_t sum = vaddq_u16(vpaddlq_u8(vld1q_u8(r0 + x)), vpaddlq_u8(vld1q_u8(r1 + x)));
      vst1_u8(o + x / 2, vrshrn_n_u16(sum, 2));
    }
    for (; x + 2 <= w; x += 2) o[x / 2] = static_cast<uint8_t>((r0[x] + r0[x + 1] + r1[x] + r1[x + 1] + 2) >> 2);
  }
}

void Box4(const uint8_t* s, uint8_t* d, int32_t w, int32_t h, int32_t ss, int32_t ds) {
  for (int32_t y = 0; y + 4 <= h; y += 4) {
    uint8_t* o = At(d, ds, y / 4);
    int32_t x = 0;
    for (; x + 16 <= w; x += 16) {
      uint16x8_t pairs = vdupq_n_u16(0);
      // Each lane gathers two columns over four rows, at most 8 x 255, so 16 bits suffice even
      // after pairs are joined to 4 x 4 sums.
      for (int i = 0; i < 4; ++i) pairs = vpadalq_u8(pairs, vld1q_u8(At(s, ss, y + i) + x));
      const uint16x4_t quads = vpadd_u16(vget_low_u16(pairs), vget_high_u16(pairs));
      const uint8x8_t v = vrshrn_n_u16(vcombine_u16(quads, quads), 4);
      uint8_t lanes[8];
      vst1_u8(lanes, v);
      // Four lanes are the outputs; the doubled quads merely fill the vector, and storing all
      // eight could run past the row.
      memcpy(o + x / 4, lanes, 4);
    }
    for (; x + 4 <= w; x += 4) {
      int32_t sum = 0;
      for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) sum += At(s, ss, y + i)[x + j];
      o[x / 4] = static_cast<uint8_t>((sum + 8) >> 4);
    }
  }
}

// 5:1: (10 x sum of the 5 x 5 block + 128) >> 8; column sums of five rows
// in 16-bit lanes, then the five-column groups one by one.
void Box5(const uint8_t* s, uint8_t* d, int32_t w, int32_t h, int32_t ss, int32_t ds, uint16_t* columns) {
  // columns needs room for w sums, each at most 5 x 255. The factor 10 / 256 lies a little below 1
  // / 25: a block of 100s sums to 2500 and gives 98.
  for (int32_t y = 0; y + 5 <= h; y += 5) {
    int32_t x = 0;
    for (; x + 8 <= w; x += 8) {
      uint16x8_t sum = vmovl_u8(vld1_u8(At(s, ss, y) + x));
      for (int i = 1; i < 5; ++i) sum = vaddw_u8(sum, vld1_u8(At(s, ss, y + i) + x));
      vst1q_u16(columns + x, sum);
    }
    for (; x < w; ++x) {
      uint16_t sum = 0;
      for (int i = 0; i < 5; ++i) sum = static_cast<uint16_t>(sum + At(s, ss, y + i)[x]);
      columns[x] = sum;
    }
    uint8_t* o = At(d, ds, y / 5);
    for (int32_t g = 0; g + 5 <= w; g += 5) {
      const int32_t sum = columns[g] + columns[g + 1] + columns[g + 2] + columns[g + 3] + columns[g + 4];
      o[g / 5] = static_cast<uint8_t>((10 * sum + 128) >> 8);
    }
  }
}

// 5:2: each 5 x 5 block gives 2 x 2 outputs, each from the 3 x 3 corner
// nearest it with weights (2, 2, 1) x (2, 2, 1).
void Box5To2(const uint8_t* s, uint8_t* d, int32_t w, int32_t h, int32_t ss, int32_t ds) {
  for (int32_t y = 0; y + 5 <= h; y += 5)
    for (int32_t x = 0; x + 5 <= w; x += 5)
      for (int q = 0; q < 2; ++q)
        for (int p = 0; p < 2; ++p) {
          // q and p flip the block so that one formula serves all four corners: q = 1, p = 0 reads
          // rows 4, 3, 2 and columns 0, 1, 2. Row 2 and column 2 are shared by neighbouring
          // outputs.
          auto at = [&](int32_t i, int32_t j) {
            return static_cast<int32_t>(At(s, ss, y + (q ? 4 - j : j))[x + (p ? 4 - i : i)]);
          };
          const int32_t v = 4 * (at(0, 0) + at(1, 0) + at(0, 1) + at(1, 1)) +
                            2 * (at(2, 0) + at(2, 1) + at(0, 2) + at(1, 2)) + at(2, 2);
          // The weights add up to 25, and 164 / 4096 is close to 1 / 25; a block of 255s gives
          // 6375 and comes back as 255.
          At(d, ds, 2 * (y / 5) + q)[2 * (x / 5) + p] = static_cast<uint8_t>((164 * v + 2048) >> 12);
        }
}

// One-axis weights of the five-fold upscale, in 128ths, near sample first.
constexpr int32_t kW5[6][6] = {{128, 103, 77, 51, 25, 0}, {103, 83, 62, 41, 20, 0}, {77, 62, 46, 31, 15, 0},
                               {51, 41, 31, 20, 10, 0},   {25, 20, 15, 10, 5, 0},  {0, 0, 0, 0, 0, 0}};
// Weights of Upscale5To2 in 256ths. The four picked for one output add up to 256, for instance 207
// + 23 + 23 + 3 for the first, so flat areas keep their value.
constexpr int32_t kT2[5][5] = {{3, 13, 23, 18, 8}, {13, 64, 115, 90, 38}, {23, 115, 207, 161, 69},
                               {19, 90, 161, 125, 55}, {7, 38, 69, 54, 22}};

inline int32_t Last(int32_t v, int32_t n) { return v < n ? v : n - 1; }

// Five-fold: each output row 5y + i of source row pair (y, y + 1) is a
// per-column blend; the 5 x 5 weights of one column pair are applied to 8
// source columns at a time in 16-bit lanes (a weighted sum is at most
// 128 x 255).
void Upscale5(const uint8_t* s, uint8_t* d, int32_t w, int32_t h, int32_t ss, int32_t ds) {
  for (int32_t y = 0; y < h; ++y) {
    const uint8_t* r0 = At(s, ss, y);
    const uint8_t* r1 = At(s, ss, Last(y + 1, h));
    for (int i = 0; i < 5; ++i) {
      uint8_t* o = At(d, ds, 5 * y + i);
      int32_t x = 0;
      // Loading from x + 1 reads up to x + 8, hence 9 samples. The last column is left to the loop
      // below, where Last repeats it.
      for (; x + 9 <= w; x += 8) {
        const uint8x8_t a = vld1_u8(r0 + x), b = vld1_u8(r0 + x + 1), c = vld1_u8(r1 + x), e = vld1_u8(r1 + x + 1);
        uint8_t lanes[5][8];
        for (int j = 0; j < 5; ++j) {
          // A weight falls with distance: j from the left sample and 5 - j from the right, i from
          // the upper row and 5 - i from the lower. Output i = 1, j = 2 uses 62, 41, 15 and 10,
          // which make 128.
          uint16x8_t sum = vmull_u8(a, vdup_n_u8(static_cast<uint8_t>(kW5[i][j])));
          sum = vmlal_u8(sum, b, vdup_n_u8(static_cast<uint8_t>(kW5[i][5 - j])));
          sum = vmlal_u8(sum, c, vdup_n_u8(static_cast<uint8_t>(kW5[5 - i][j])));
          sum = vmlal_u8(sum, e, vdup_n_u8(static_cast<uint8_t>(kW5[5 - i][5 - j])));
          vst1_u8(lanes[j], vshrn_n_u16(vaddq_u16(sum, vdupq_n_u16(64)), 7));
        }
        for (int k = 0; k < 8; ++k)
          for (int j = 0; j < 5; ++j) o[5 * (x + k) + j] = lanes[j][k];
      }
      for (; x < w; ++x) {
        const int32_t x1 = Last(x + 1, w);
        const int32_t a = r0[x], b = r0[x1], c = r1[x], e = r1[x1];
        for (int j = 0; j < 5; ++j)
          o[5 * x + j] = static_cast<uint8_t>(
              (a * kW5[i][j] + b * kW5[i][5 - j] + c * kW5[5 - i][j] + e * kW5[5 - i][5 - j] + 64) / 128);
      }
    }
  }
}

// Two-and-a-half-fold: each 2 x 2 source group gives a 5 x 5 output block.
void Upscale5To2(const uint8_t* s, uint8_t* d, int32_t w, int32_t h, int32_t ss, int32_t ds) {
  // Groups start at even m, so 5 * m / 2 is exact. An odd h or w still yields a full block of
  // five, and the destination must have room for it: h = 3 writes 10 rows.
  for (int32_t m = 0; m < h; m += 2)
    for (int v = 0; v < 5; ++v) {
      // Outputs 0 to 2 blend rows m and m + 1, outputs 3 and 4 blend m + 1 and m + 2; Last repeats
      // the bottom row.
      const int32_t r0 = v <= 2 ? m : Last(m + 1, h), r1 = v <= 2 ? Last(m + 1, h) : Last(m + 2, h);
      // Table rows for the two source rows: v = 0..4 gives (2, 0), (1, 1), (0, 2), (3, 4), (4, 3),
      // so within each pair the weight moves downwards.
      const int32_t a0 = v <= 2 ? 2 - v : v, a1 = v <= 2 ? v : 7 - v;
      const uint8_t* p0 = At(s, ss, r0);
      const uint8_t* p1 = At(s, ss, r1);
      uint8_t* o = At(d, ds, 5 * m / 2 + v);
      for (int32_t K = 0; K < w; K += 2)
        for (int u = 0; u < 5; ++u) {
          const int32_t c0 = u <= 2 ? K : Last(K + 1, w), c1 = u <= 2 ? Last(K + 1, w) : Last(K + 2, w);
          const int32_t b0 = u <= 2 ? 2 - u : u, b1 = u <= 2 ? u : 7 - u;
          const int32_t sum = p0[c0] * kT2[a0][b0] + p0[c1] * kT2[a0][b1] + p1[c0] * kT2[a1][b0] +
                              p1[c1] * kT2[a1][b1];
          o[5 * K / 2 + u] = static_cast<uint8_t>((sum + 128) / 256);
        }
    }
}

// Bounds the column sums that mode 15 keeps on the stack, 16 KB; a wider plane is left undone
// there.
constexpr int32_t kMaxColumns = 8192;

}  // namespace

// w and h describe the source; the mode decides the destination's size, w / 2 by h / 2 for mode 13
// and h by w for the quarter turns. Null planes and empty sizes write nothing.
void NeonPlaneTransform(const uint8_t* s, uint8_t* d, int32_t w, int32_t h, int32_t ss, int32_t ds, int32_t mode) {
  if (!s || !d || w <= 0 || h <= 0) return;
  switch (mode) {
    case 0: CopyRows(s, d, w, h, ss, ds); break;
    case 1: QuarterTurn(s, d, w, h, ss, ds, true); break;
    case 2:
      for (int32_t y = 0; y < h; ++y) MirrorRow(At(s, ss, h - 1 - y), At(d, ds, y), w);
      break;
    case 3: QuarterTurn(s, d, w, h, ss, ds, false); break;
    case 4:
      for (int32_t y = 0; y < h; ++y) MirrorRow(At(s, ss, y), At(d, ds, y), w);
      break;
    case 6: DetailImage(s, d, w, h, ss, ds); break;
    case 9: Upscale5(s, d, w, h, ss, ds); break;
    case 10: Upscale5To2(s, d, w, h, ss, ds); break;
    case 13: Box2(s, d, w, h, ss, ds); break;
    case 14: Box4(s, d, w, h, ss, ds); break;
    case 15: {
      if (w > kMaxColumns) return;
      uint16_t columns[kMaxColumns];
      Box5(s, d, w, h, ss, ds, columns);
      break;
    }
    case 16: Box5To2(s, d, w, h, ss, ds); break;
    default: break;  // other modes leave the destination untouched
  }
}

// w and h count byte pairs, so a source row holds 2 * w bytes; the first byte of each pair goes to
// dst->first, the second to dst->second. Modes 0 to 4 mean the same as in NeonPlaneTransform,
// which keeps chroma in line with luma.
void NeonDeinterleaveVU(const uint8_t* s, const TLXVC::ChromaPlanes* dst, int32_t w, int32_t h, int32_t ss,
                        int32_t ds, int32_t mode) {
  if (!s || !dst || !dst->first || !dst->second || w <= 0 || h <= 0 || mode < 0 || mode > 4) return;
  uint8_t* a = dst->first;
  uint8_t* b = dst->second;
  if (mode == 1 || mode == 3) {
    // Quarter turns: each pair keeps its two bytes together.
    for (int32_t r = 0; r < w; ++r)
      for (int32_t c = 0; c < h; ++c) {
        // The QuarterTurn mapping seen from the destination, which is h wide and w high: in mode
        // 1, row r and column c take source row h - 1 - c and pair r.
        const int32_t sy = mode == 1 ? h - 1 - c : c, sx = mode == 1 ? r : w - 1 - r;
        At(a, ds, r)[c] = At(s, ss, sy)[2 * sx];
        At(b, ds, r)[c] = At(s, ss, sy)[2 * sx + 1];
      }
    return;
  }
  const bool mirror = mode == 2 || mode == 4;
  for (int32_t y = 0; y < h; ++y) {
    const uint8_t* sr = At(s, ss, mode == 2 ? h - 1 - y : y);
    uint8_t* ar = At(a, ds, y);
    uint8_t* br = At(b, ds, y);
    int32_t x = 0;
    for (; x + 16 <= w; x += 16) {
      const uint8x16x2_t v = vld2q_u8(sr + 2 * x);
      if (mirror) {
        vst1q_u8(ar + w - 16 - x, Reverse16(v.val[0]));
        vst1q_u8(br + w - 16 - x, Reverse16(v.val[1]));
      } else {
        vst1q_u8(ar + x, v.val[0]);
        vst1q_u8(br + x, v.val[1]);
      }
    }
    for (; x < w; ++x) {
      const int32_t o = mirror ? w - 1 - x : x;
      ar[o] = sr[2 * x];
      br[o] = sr[2 * x + 1];
    }
  }
}

namespace {

// 5/6/5 words of 8 pixels from luma and the chroma spread to one pair per pixel.
inline uint16x8_t Rgb565(uint8x8_t y, int16x8_t u, int16x8_t v) {
  // Works in 32nds with 16 added for rounding. The largest sum, 32 * 255 + 16 + 59 * 127 = 15669,
  // stays within 16 bits, and vqshrun clamps to 0..255 as Clip does.
  const int16x8_t e = vaddq_s16(vshlq_n_s16(vreinterpretq_s16_u16(vmovl_u8(y)), 5), vdupq_n_s16(16));
  const uint8x8_t r = vqshrun_n_s16(vmlaq_n_s16(e, v, 50), 5);
  const uint8x8_t g = vqshrun_n_s16(vmlaq_n_s16(vmlaq_n_s16(e, u, -6), v, -15), 5);
  const uint8x8_t b = vqshrun_n_s16(vmlaq_n_s16(e, u, 59), 5);
  uint16x8_t word = vshlq_n_u16(vmovl_u8(vshr_n_u8(r, 3)), 11);
  word = vorrq_u16(word, vshlq_n_u16(vmovl_u8(vshr_n_u8(g, 2)), 5));
  return vorrq_u16(word, vmovl_u8(vshr_n_u8(b, 3)));
}

inline uint16_t Rgb565(int32_t y, int32_t u, int32_t v) {
  // With y 100, u 0 and v 40, e is 3216, r 163, g 81 and b 100, packed as 20, 20 and 12 into
  // 0xA28C.
  const int32_t e = 32 * y + 16;
  const int32_t r = Clip((e + 50 * v) >> 5), g = Clip((e - 6 * u - 15 * v) >> 5), b = Clip((e + 59 * u) >> 5);
  return static_cast<uint16_t>((r >> 3) << 11 | (g >> 2) << 5 | (b >> 3));
}

inline void StoreWords(uint8_t* p, uint16x8_t words) {
  const uint8x8x2_t bytes = {{vmovn_u16(words), vshrn_n_u16(words, 8)}};
  vst2_u8(p, bytes);  // little-endian words whatever the processor's order
}

}  // namespace

void NeonI420ToRGB565(const uint8_t* yp, const uint8_t* up, const uint8_t* vp, uint8_t* out, int32_t w, int32_t h,
                      int32_t ys, int32_t cs, int32_t os) {
  if (!yp || !up || !vp || !out || w <= 0 || h <= 0) return;
  const int16x8_t bias = vdupq_n_s16(128);
  for (int32_t y = 0; y < h; ++y) {
    const uint8_t* yr = At(yp, ys, y);
    // Two picture rows share a chroma row and two pixels a chroma sample, so odd sizes need chroma
    // planes rounded up.
    const uint8_t* ur = At(up, cs, y / 2);
    const uint8_t* vr = At(vp, cs, y / 2);
    uint8_t* o = At(out, os, y);
    int32_t x = 0;
    for (; x + 8 <= w; x += 8) {
      // Four chroma samples, each spread over two pixels.
      uint8_t uq[8] = {0}, vq[8] = {0};
      // Just four bytes are copied, as an eight-byte load could read past the end of the chroma
      // row.
      memcpy(uq, ur + x / 2, 4);
      memcpy(vq, vr + x / 2, 4);
      const uint8x8x2_t uz = vzip_u8(vld1_u8(uq), vld1_u8(uq));
      const uint8x8x2_t vz = vzip_u8(vld1_u8(vq), vld1_u8(vq));
      const int16x8_t u = vsubq_s16(vreinterpretq_s16_u16(vmovl_u8(uz.val[0])), bias);
      const int16x8_t v = vsubq_s16(vreinterpretq_s16_u16(vmovl_u8(vz.val[0])), bias);
      StoreWords(o + 2 * x, Rgb565(vld1_u8(yr + x), u, v));
    }
    for (; x < w; ++x) {
      const uint16_t word = Rgb565(yr[x], ur[x / 2] - 128, vr[x / 2] - 128);
      o[2 * x] = static_cast<uint8_t>(word);
      o[2 * x + 1] = static_cast<uint8_t>(word >> 8);
    }
  }
}
