// Whole-plane conversion kernels: copy, rotation, mirroring, detail image,
// downscaling (box, bilinear and cubic), interleaved chroma split and I420
// to RGB565.
#include <cstring>

#include "codec/kernels/plain.h"

namespace TLXVC {

namespace {

// Weights in 1/128 for mode 9, indexed by the distance in fifths of a sample from the output down
// and across. The four used for one output add up to 128, such as 83 + 20 + 20 + 5 at (1, 1), so
// flat areas keep their value. Row and column 5 are zero because at offset 0 the far neighbour is
// looked up at 5 - 0 and must not count.
const int32_t kW5[6][6] = {{128, 103, 77, 51, 25, 0}, {103, 83, 62, 41, 20, 0}, {77, 62, 46, 31, 15, 0},
                           {51, 41, 31, 20, 10, 0},   {25, 20, 15, 10, 5, 0},  {0, 0, 0, 0, 0, 0}};
// Weights in 1/256 for mode 10. Indices 0..2 serve outputs 0..2 of a group and 3..4 the last two.
// The four picked for one output sum to 256, such as 207 + 23 + 23 + 3 at the top left, so a
// change to one entry has to be balanced in the others it is used with.
const int32_t kT2[5][5] = {{3, 13, 23, 18, 8}, {13, 64, 115, 90, 38}, {23, 115, 207, 161, 69},
                           {19, 90, 161, 125, 55}, {7, 38, 69, 54, 22}};

// Holds an index at the last row or column; only the upper end is limited, so v must not be
// negative.
inline int32_t Last(int32_t v, int32_t n) { return v < n ? v : n - 1; }

// 2/3 downscaling of a channel read through at(row, column): every 3 source
// samples give 2, at a quarter sample into the group's first sample and a
// quarter sample before its last. Bilinear everywhere, or (cubic) with the
// four-tap filter inside the border of two outputs on each side.
template <typename At>
void ScaleTwoThirds(const At& at, uint8_t* d, int32_t ds, int32_t w, int32_t h, bool cubic) {
  // Leftover source columns and rows that do not fill a group of 3 are dropped: w = 10 gives 6
  // outputs.
  const int32_t W2 = (w / 3) * 2, H2 = (h / 3) * 2;
  auto cubicF = [](int32_t a, int32_t b, int32_t c, int32_t e) {
    // The taps sum to 128, so flat input passes unchanged; the negative outer taps can overshoot,
    // hence the clip.
    return static_cast<int32_t>(Clip1((-9 * a + 111 * b + 29 * c - 3 * e + 64) >> 7));
  };
  auto taps = [](int32_t o, int32_t t[4]) {
    // Odd outputs use the mirrored filter, so the heavy tap t[1] stays on the nearest sample: o =
    // 2 reads 2, 3, 4, 5 and o = 3 reads 6, 5, 4, 3.
    const int32_t g = 3 * (o / 2);
    if (o & 1) {
      t[0] = g + 3, t[1] = g + 2, t[2] = g + 1, t[3] = g;
    } else {
      t[0] = g - 1, t[1] = g, t[2] = g + 1, t[3] = g + 2;
    }
  };
  for (int32_t k = 0; k < H2; ++k)
    for (int32_t j = 0; j < W2; ++j) {
      uint8_t v;
      // The cubic taps reach one sample outside the group, so at output 0 they would read column
      // -1 and at the last output the column after the last group. The two outputs per side are
      // exactly one group.
      if (!cubic || j < 2 || j >= W2 - 2 || k < 2 || k >= H2 - 2) {
        const int32_t x0 = (j & 1) ? 3 * (j / 2) + 2 : 3 * (j / 2), x1 = 3 * (j / 2) + 1;
        const int32_t y0 = (k & 1) ? 3 * (k / 2) + 2 : 3 * (k / 2), y1 = 3 * (k / 2) + 1;
        // Weights 3/4 and 1/4 in each direction give 9, 3, 3, 1 over 16; x0 and y0 are the nearer
        // samples.
        v = static_cast<uint8_t>((9 * at(y0, x0) + 3 * at(y0, x1) + 3 * at(y1, x0) + at(y1, x1) + 8) >> 4);
      } else {
        int32_t rows[4], cols[4], hv[4];
        taps(k, rows);
        taps(j, cols);
        for (int i = 0; i < 4; ++i)
          hv[i] = cubicF(at(rows[i], cols[0]), at(rows[i], cols[1]), at(rows[i], cols[2]), at(rows[i], cols[3]));
        v = static_cast<uint8_t>(cubicF(hv[0], hv[1], hv[2], hv[3]));
      }
      d[k * ds + j] = v;
    }
}

// w and h are the source's size in samples. Modes 1 and 3 swap them in the output, and the scaling
// modes derive the output size from them, so the caller must provide a destination to match.
void PlaneTransform(const uint8_t* s, uint8_t* d, int32_t w, int32_t h, int32_t ss, int32_t ds, int32_t mode) {
  if (!s || !d || w <= 0 || h <= 0) return;
  switch (mode) {
    case 0:
      // memmove: a picture copied onto itself stays as it is.
      for (int32_t y = 0; y < h; ++y) memmove(d + y * ds, s + y * ss, static_cast<size_t>(w));
      break;
    case 1:  // 90 degrees clockwise: h wide, w tall
      for (int32_t r = 0; r < w; ++r)
        for (int32_t c = 0; c < h; ++c) d[r * ds + c] = s[(h - 1 - c) * ss + r];
      break;
    case 2:
      for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) d[y * ds + x] = s[(h - 1 - y) * ss + (w - 1 - x)];
      break;
    // 90 degrees counter-clockwise: output row 0 is the source's last column, read from the top
    // down.
    case 3:
      for (int32_t r = 0; r < w; ++r)
        for (int32_t c = 0; c < h; ++c) d[r * ds + c] = s[c * ss + (w - 1 - r)];
      break;
    case 4:
      for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) d[y * ds + x] = s[y * ss + (w - 1 - x)];
      break;
    case 5:
      for (int32_t y = 0; y < h; ++y) memcpy(d + y * ds, s + (h - 1 - y) * ss, static_cast<size_t>(w));
      break;
    case 6:
      for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
          const uint8_t* p = s + y * ss + x;
          // The mean of the left and upper neighbours minus the sample, centred on 128: neighbours
          // 100 and 103 around 90 give 102 - 90 + 128 = 140. Column -1 and row -1 of the source
          // must be readable, and writing in place would feed results back in as neighbours.
          d[y * ds + x] = Clip1(((p[-1] + p[-ss] + 1) >> 1) - p[0] + 128);
        }
      break;
    case 7:
    case 8: {
      auto at = [&](int32_t y, int32_t x) { return static_cast<int32_t>(s[y * ss + x]); };
      ScaleTwoThirds(at, d, ds, w, h, mode == 8);
      break;
    }
    case 9:  // x5
      for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
          // At the right and bottom borders the last sample stands in for the missing neighbour.
          const int32_t x1 = Last(x + 1, w), y1 = Last(y + 1, h);
          const int32_t a = s[y * ss + x], b = s[y * ss + x1], c = s[y1 * ss + x], e = s[y1 * ss + x1];
          for (int i = 0; i < 5; ++i)
            for (int j = 0; j < 5; ++j)
              d[(5 * y + i) * ds + 5 * x + j] = static_cast<uint8_t>(
                  (a * kW5[i][j] + b * kW5[i][5 - j] + c * kW5[5 - i][j] + e * kW5[5 - i][5 - j] + 64) / 128);
        }
      break;
    case 10:  // x5/2
      // Each 2x2 source group yields a full 5x5 block, even when the last group is cut short by an
      // odd size, so w = 3 writes 10 columns. The step of 2 keeps 5 * m / 2 exact.
      for (int32_t m = 0; m + 1 < h + 1 && m < h; m += 2)
        for (int32_t K = 0; K < w; K += 2)
          for (int v = 0; v < 5; ++v)
            for (int u = 0; u < 5; ++u) {
              // Outputs 0..2 lie between samples K and K + 1, outputs 3 and 4 between K + 1 and K
              // + 2.
              const int32_t c0 = u <= 2 ? K : Last(K + 1, w), c1 = u <= 2 ? Last(K + 1, w) : Last(K + 2, w);
              const int32_t b0 = u <= 2 ? 2 - u : u, b1 = u <= 2 ? u : 7 - u;
              const int32_t r0 = v <= 2 ? m : Last(m + 1, h), r1 = v <= 2 ? Last(m + 1, h) : Last(m + 2, h);
              const int32_t a0 = v <= 2 ? 2 - v : v, a1 = v <= 2 ? v : 7 - v;
              const int32_t sum = s[r0 * ss + c0] * kT2[a0][b0] + s[r0 * ss + c1] * kT2[a0][b1] +
                                  s[r1 * ss + c0] * kT2[a1][b0] + s[r1 * ss + c1] * kT2[a1][b1];
              d[(5 * m / 2 + v) * ds + 5 * K / 2 + u] = static_cast<uint8_t>((sum + 128) / 256);
            }
      break;
    case 11:
    case 12: {  // mirror packed 4:2:2 rows; width counts pixels of 2 bytes
      // Two pixels share one chroma pair, so whole 4-byte groups change places and only the two
      // luma bytes swap inside them: bytes 0 and 2 in mode 11, 1 and 3 in mode 12. The last pixel
      // of an odd width is not written.
      const int32_t groups = w / 2;
      for (int32_t y = 0; y < h; ++y)
        for (int32_t g = 0; g < groups; ++g) {
          const uint8_t* in = s + y * ss + 4 * g;
          uint8_t* out = d + y * ds + 4 * (groups - 1 - g);
          if (mode == 11) {
            out[0] = in[2];
            out[1] = in[1];
            out[2] = in[0];
            out[3] = in[3];
          } else {
            out[0] = in[0];
            out[1] = in[3];
            out[2] = in[2];
            out[3] = in[1];
          }
        }
      break;
    }
    case 16:  // 2/5: each 5x5 block gives 2x2 outputs
      for (int32_t y = 0; y + 5 <= h; y += 5)
        for (int32_t x = 0; x + 5 <= w; x += 5)
          for (int q = 0; q < 2; ++q)
            for (int p = 0; p < 2; ++p) {
              auto at = [&](int32_t i, int32_t j) {
                // Mirrors the indices so that (0, 0) is the block's corner nearest to output (p,
                // q); one formula then serves the four outputs.
                const int32_t xi = p ? 4 - i : i, yj = q ? 4 - j : j;
                return static_cast<int32_t>(s[(y + yj) * ss + x + xi]);
              };
              const int32_t v = 4 * (at(0, 0) + at(1, 0) + at(0, 1) + at(1, 1)) +
                                2 * (at(2, 0) + at(2, 1) + at(0, 2) + at(1, 2)) + at(2, 2);
              // The weights sum to 25, and 164 / 4096 is close to 1 / 25. A flat 255 gives (164 *
              // 6375 + 2048) >> 12 = 255, so no clip is needed.
              d[(2 * (y / 5) + q) * ds + 2 * (x / 5) + p] = static_cast<uint8_t>((164 * v + 2048) >> 12);
            }
      break;
    case 13:
    case 14:
    case 15: {
      const int32_t n = mode == 13 ? 2 : mode == 14 ? 4 : 5;
      // Only whole n x n blocks are averaged: w = 11 with n = 4 gives 2 outputs and ignores 3
      // columns.
      for (int32_t y = 0; y + n <= h; y += n)
        for (int32_t x = 0; x + n <= w; x += n) {
          int32_t sum = 0;
          for (int32_t i = 0; i < n; ++i)
            for (int32_t j = 0; j < n; ++j) sum += s[(y + i) * ss + x + j];
          int32_t v = n == 2 ? (sum + 2) >> 2 : n == 4 ? (sum + 8) >> 4 : (10 * sum + 128) >> 8;
          d[(y / n) * ds + x / n] = static_cast<uint8_t>(v);
        }
      break;
    }
    default:
      break;  // modes above 16 leave the destination untouched
  }
}

// Splits interleaved byte pairs into two planes while applying the geometry of the same-numbered
// PlaneTransform modes. w and h count pairs, ss is in bytes, and both outputs share the pitch ds.
// Mode 6 and those above 8 write nothing.
void ChromaPlaneTransform(const uint8_t* s, const ChromaPlanes* dst, int32_t w, int32_t h, int32_t ss, int32_t ds,
                          int32_t mode) {
  if (!s || !dst || !dst->first || !dst->second || w <= 0 || h <= 0) return;
  uint8_t* a = dst->first;
  uint8_t* b = dst->second;
  // Copies the pair at source (sy, sx) to (r, c) of both planes, so the two stay aligned in each
  // mode.
  auto put = [&](int32_t r, int32_t c, int32_t sy, int32_t sx) {
    a[r * ds + c] = s[sy * ss + 2 * sx];
    b[r * ds + c] = s[sy * ss + 2 * sx + 1];
  };
  switch (mode) {
    case 0:
      for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) put(y, x, y, x);
      break;
    case 1:
      for (int32_t r = 0; r < w; ++r)
        for (int32_t c = 0; c < h; ++c) put(r, c, h - 1 - c, r);
      break;
    case 2:
      for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) put(y, x, h - 1 - y, w - 1 - x);
      break;
    case 3:
      for (int32_t r = 0; r < w; ++r)
        for (int32_t c = 0; c < h; ++c) put(r, c, c, w - 1 - r);
      break;
    case 4:
      for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) put(y, x, y, w - 1 - x);
      break;
    case 5:
      for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) put(y, x, h - 1 - y, x);
      break;
    case 7:
    case 8:
      for (int32_t ch = 0; ch < 2; ++ch) {
        auto at = [&](int32_t y, int32_t x) { return static_cast<int32_t>(s[y * ss + 2 * x + ch]); };
        ScaleTwoThirds(at, ch == 0 ? a : b, ds, w, h, mode == 8);
      }
      break;
    default:
      break;
  }
}

inline int32_t ClampTo(int32_t v, int32_t max) { return v < 0 ? 0 : v > max ? max : v; }

// Integer conversion with each chroma sample shared by a 2x2 luma block; odd sizes need chroma
// planes rounded up. The strides are in bytes.
void I420ToRgb565(const uint8_t* yp, const uint8_t* up, const uint8_t* vp, uint8_t* out, int32_t w, int32_t h,
                  int32_t ys, int32_t cs, int32_t os) {
  if (!yp || !up || !vp || !out) return;
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) {
      int32_t Y = yp[y * ys + x], U = up[(y / 2) * cs + x / 2] - 128, V = vp[(y / 2) * cs + x / 2] - 128;
      // Luma scaled so that >> 8 leaves 5 bits and >> 7 leaves 6. Grey 128 with neutral chroma
      // gives 4112, hence 16, 32, 16.
      int32_t e = 32 * Y + 16;
      // Strong chroma can push the sum below 0 or past the field, and an unclamped value would
      // spill into the neighbouring bits of the word.
      int32_t blue = ClampTo((e + 59 * U) >> 8, 31);
      int32_t red = ClampTo((e + 50 * V) >> 8, 31);
      int32_t green = ClampTo((e - 6 * U - 15 * V) >> 7, 63);
      uint16_t word = static_cast<uint16_t>(red << 11 | green << 5 | blue);
      // Stored byte by byte, low byte first, whatever the host's byte order.
      out[y * os + 2 * x] = static_cast<uint8_t>(word & 0xFF);
      out[y * os + 2 * x + 1] = static_cast<uint8_t>(word >> 8);
    }
}

}  // namespace

// Sets just these three entries and leaves the rest of the table as it was; t must not be null.
void FillPlainConvert(DspTable* t) {
  t->planeTransform = PlaneTransform;
  t->chromaPlaneTransform = ChromaPlaneTransform;
  t->i420ToRgb565 = I420ToRgb565;
}

}  // namespace TLXVC
