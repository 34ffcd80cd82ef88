// NEON motion compensation: block copies and averages, the chroma pair
// split, chroma eighth-sample interpolation, explicit weighted prediction and
// the 48 luma quarter-sample kernels. Every kernel writes what the plain
// kernel of the same entry writes.
#include "codec/kernels/levels.h"
#include "codec/kernels/neon.h"

namespace TLXVC {

namespace {

// The first W (2, 4 or 8) bytes of a row in the low lanes of a vector; the
// other lanes are 0. Nothing past those W bytes is read.
template <int W>
inline uint8x8_t LoadNarrow(const uint8_t* p) {
  if constexpr (W == 8) {
    return vld1_u8(p);
  } else {
    uint8_t b[8] = {0};
    memcpy(b, p, W);
    return vld1_u8(b);
  }
}
template <int W>
inline void StoreNarrow(uint8_t* p, uint8x8_t v) {
  if constexpr (W == 8) {
    vst1_u8(p, v);
  } else {
    uint8_t b[8];
    vst1_u8(b, v);
    memcpy(p, b, W);
  }
}

template <int W>
void Copy(uint8_t* dst, int32_t ds, const uint8_t* src, int32_t ss, int32_t rows) {
  TLXVC_KERNEL_EXPECTS(rows % 4 == 0 && reinterpret_cast<uintptr_t>(dst) % W == 0);
  for (int32_t y = 0; y < rows; ++y, dst += ds, src += ss) {
    if constexpr (W == 16)
      vst1q_u8(dst, vld1q_u8(src));
    else
      StoreNarrow<W>(dst, LoadNarrow<W>(src));
  }
}

template <int W>
void Average(uint8_t* dst, int32_t ds, const uint8_t* a, const uint8_t* b, int32_t ss, int32_t rows) {
  TLXVC_KERNEL_EXPECTS(rows % 4 == 0 && reinterpret_cast<uintptr_t>(dst) % W == 0);
  for (int32_t y = 0; y < rows; ++y, dst += ds, a += ss, b += ss) {
    if constexpr (W == 16)
      vst1q_u8(dst, vrhaddq_u8(vld1q_u8(a), vld1q_u8(b)));
    else
      StoreNarrow<W>(dst, vrhadd_u8(LoadNarrow<W>(a), LoadNarrow<W>(b)));
  }
}

void Deinterleave8x8(uint8_t* a, uint8_t* b, int32_t ds, const uint8_t* src, int32_t ss) {
  for (int y = 0; y < 8; ++y) {
    const uint8x8x2_t v = vld2_u8(src + y * ss);
    vst1_u8(a + y * ds, v.val[0]);
    vst1_u8(b + y * ds, v.val[1]);
  }
}

// ---- chroma ----

// (A s00 + B s10 + C s01 + D s11 + 32) >> 6 of W samples.
template <int W>
inline uint8x8_t Chroma2D(const uint8_t* p, int32_t ss, uint8x8_t a, uint8x8_t b, uint8x8_t c, uint8x8_t d) {
  uint16x8_t sum = vmull_u8(LoadNarrow<W>(p), a);
  sum = vmlal_u8(sum, LoadNarrow<W>(p + 1), b);
  sum = vmlal_u8(sum, LoadNarrow<W>(p + ss), c);
  sum = vmlal_u8(sum, LoadNarrow<W>(p + ss + 1), d);
  return vrshrn_n_u16(sum, 6);
}

template <int W>
void ChromaMc(const uint8_t* cb, const uint8_t* cr, int32_t ss, uint8_t* dcb, uint8_t* dcr, int32_t ds,
              const uint8_t* w, int32_t rows) {
  TLXVC_KERNEL_EXPECTS(rows % (W == 8 ? 1 : 2) == 0);
  const uint8_t* src[2] = {cb, cr};
  uint8_t* dst[2] = {dcb, dcr};
  const bool copy = W == 8 ? (w[0] == 64 && !w[1] && !w[2] && !w[3]) : w[0] == 64;
  if (copy) {
    for (int k = 0; k < 2; ++k)
      for (int32_t y = 0; y < rows; ++y) StoreNarrow<W>(dst[k] + y * ds, LoadNarrow<W>(src[k] + y * ss));
    return;
  }
  const uint8x8_t a = vdup_n_u8(w[0]), b = vdup_n_u8(w[1]), c = vdup_n_u8(w[2]), d = vdup_n_u8(w[3]);
  if (W == 8 && !w[3]) {
    // One-dimensional: the right neighbour when B is set, else the one below.
    const int32_t step = w[1] ? 1 : ss;
    const uint8x8_t b1 = vdup_n_u8(static_cast<uint8_t>(w[1] | w[2]));
    for (int k = 0; k < 2; ++k)
      for (int32_t y = 0; y < rows; ++y) {
        const uint8_t* p = src[k] + y * ss;
        const uint16x8_t sum = vmlal_u8(vmull_u8(vld1_u8(p), a), vld1_u8(p + step), b1);
        vst1_u8(dst[k] + y * ds, vrshrn_n_u16(sum, 6));
      }
    return;
  }
  for (int k = 0; k < 2; ++k)
    for (int32_t y = 0; y < rows; ++y) StoreNarrow<W>(dst[k] + y * ds, Chroma2D<W>(src[k] + y * ss, ss, a, b, c, d));
}

// ---- weighted prediction ----

template <int W>
void Weighted(uint8_t* s, int32_t stride, int32_t logWD, int32_t weight, int32_t offset, int32_t rows) {
  TLXVC_KERNEL_EXPECTS(rows % 2 == 0);
  const int16x8_t w = vdupq_n_s16(static_cast<int16_t>(weight));
  const int16x8_t shift = vdupq_n_s16(static_cast<int16_t>(-(logWD & 0xFF)));
  const int16x8_t o = vdupq_n_s16(static_cast<int8_t>(offset & 0xFF));
  const bool round = (logWD & 0xFF) != 0;
  auto apply = [&](uint8x8_t v) {
    const int16x8_t p = vmulq_s16(vreinterpretq_s16_u16(vmovl_u8(v)), w);
    return vqmovun_s16(vaddq_s16(round ? vrshlq_s16(p, shift) : p, o));
  };
  for (int32_t y = 0; y < rows; ++y, s += stride) {
    if constexpr (W == 16) {
      const uint8x16_t v = vld1q_u8(s);
      vst1q_u8(s, vcombine_u8(apply(vget_low_u8(v)), apply(vget_high_u8(v))));
    } else {
      StoreNarrow<W>(s, apply(LoadNarrow<W>(s)));
    }
  }
}

// ---- luma quarter samples ----

// Clip1((p0 + p5 - 5 (p1 + p4) + 20 (p2 + p3) + 16) >> 5), as
// (p0 + p5) + 5 (4 (p2 + p3) - (p1 + p4)) in 16-bit lanes.
inline int16x8_t SixTapSum(uint8x8_t p0, uint8x8_t p1, uint8x8_t p2, uint8x8_t p3, uint8x8_t p4, uint8x8_t p5) {
  const int16x8_t outer = vreinterpretq_s16_u16(vaddl_u8(p0, p5));
  const int16x8_t mid = vreinterpretq_s16_u16(vaddl_u8(p1, p4));
  const int16x8_t in = vreinterpretq_s16_u16(vaddl_u8(p2, p3));
  return vmlaq_n_s16(outer, vsubq_s16(vshlq_n_s16(in, 2), mid), 5);
}

// Horizontal half samples b of 8 columns starting at p.
inline uint8x8_t HalfH(const uint8_t* p) {
  return vqrshrun_n_s16(SixTapSum(vld1_u8(p - 2), vld1_u8(p - 1), vld1_u8(p), vld1_u8(p + 1), vld1_u8(p + 2),
                                  vld1_u8(p + 3)),
                        5);
}

// Vertical six-tap sums of the 8 columns at p for `rows` rows: each source
// row is loaded and widened once and slides through the six taps. Calls
// out(y, sum) for each row y.
template <typename Out>
inline void VerticalSums(const uint8_t* p, int32_t ss, int32_t rows, Out out) {
  auto row = [&](int32_t y) { return vreinterpretq_s16_u16(vmovl_u8(vld1_u8(p + y * ss))); };
  int16x8_t r0 = row(-2), r1 = row(-1), r2 = row(0), r3 = row(1), r4 = row(2);
  for (int32_t y = 0; y < rows; ++y) {
    const int16x8_t r5 = row(y + 3);
    const int16x8_t outer = vaddq_s16(r0, r5), mid = vaddq_s16(r1, r4), in = vaddq_s16(r2, r3);
    out(y, vmlaq_n_s16(outer, vsubq_s16(vshlq_n_s16(in, 2), mid), 5));
    r0 = r1;
    r1 = r2;
    r2 = r3;
    r3 = r4;
    r4 = r5;
  }
}

// The same for the 16 columns at p, each row loaded once and widened by
// halves: out(y, low, high) with the sums of columns 0..7 and 8..15.
template <typename Out>
inline void VerticalSums16(const uint8_t* p, int32_t ss, int32_t rows, Out out) {
  int16x8_t lo[6], hi[6];
  auto row = [&](int32_t y, int k) {
    const uint8x16_t v = vld1q_u8(p + y * ss);
    lo[k] = vreinterpretq_s16_u16(neon::WidenLow(v));
    hi[k] = vreinterpretq_s16_u16(neon::WidenHigh(v));
  };
  auto sum = [](const int16x8_t* r) {
    const int16x8_t outer = vaddq_s16(r[0], r[5]), mid = vaddq_s16(r[1], r[4]), in = vaddq_s16(r[2], r[3]);
    return vmlaq_n_s16(outer, vsubq_s16(vshlq_n_s16(in, 2), mid), 5);
  };
  #pragma GCC unroll 5
  for (int k = 0; k < 5; ++k) row(k - 2, k);
  for (int32_t y = 0; y < rows; ++y) {
    row(y + 3, 5);
    out(y, sum(lo), sum(hi));
    #pragma GCC unroll 5
    for (int k = 0; k < 5; ++k) {
      lo[k] = lo[k + 1];
      hi[k] = hi[k + 1];
    }
  }
}

// Half samples of 16 lanes from their unrounded sums, by halves.
inline uint8x16_t HalfPair(int16x8_t lo, int16x8_t hi) {
  return vcombine_u8(vqrshrun_n_s16(lo, 5), vqrshrun_n_s16(hi, 5));
}

// Horizontal half samples b of the 16 columns at p: each tap's 16 samples
// loaded once and widened by halves.
inline uint8x16_t HalfH16(const uint8_t* p) {
  uint8x16_t t[6];
  #pragma GCC unroll 6
  for (int k = 0; k < 6; ++k) t[k] = vld1q_u8(p + k - 2);
  auto sum = [&t](auto half) {
    const int16x8_t outer = vreinterpretq_s16_u16(vaddq_u16(half(t[0]), half(t[5])));
    const int16x8_t mid = vreinterpretq_s16_u16(vaddq_u16(half(t[1]), half(t[4])));
    const int16x8_t in = vreinterpretq_s16_u16(vaddq_u16(half(t[2]), half(t[3])));
    return vmlaq_n_s16(outer, vsubq_s16(vshlq_n_s16(in, 2), mid), 5);
  };
  return HalfPair(sum([](uint8x16_t v) { return neon::WidenLow(v); }),
                  sum([](uint8x16_t v) { return neon::WidenHigh(v); }));
}

// Up to this many rows go through the kernels' row buffers at once.
constexpr int32_t kChunkRows = 16;

// Vertical half samples h of W columns (4, 8 or 16) at p, averaged with the
// full samples of row y + AVG_ROW when AVG_ROW is 0 or 1.
template <int W, int AVG_ROW>
void VerticalHalves(const uint8_t* p, int32_t ss, uint8_t* dst, int32_t ds, int32_t rows) {
  if constexpr (W == 16) {
    VerticalSums16(p, ss, rows, [&](int32_t y, int16x8_t lo, int16x8_t hi) {
      uint8x16_t h = HalfPair(lo, hi);
      if constexpr (AVG_ROW >= 0) h = vrhaddq_u8(h, vld1q_u8(p + (y + AVG_ROW) * ss));
      vst1q_u8(dst + y * ds, h);
    });
    return;
  }
  VerticalSums(p, ss, rows, [&](int32_t y, int16x8_t v) {
    uint8x8_t h = vqrshrun_n_s16(v, 5);
    if constexpr (AVG_ROW >= 0) h = vrhadd_u8(h, vld1_u8(p + (y + AVG_ROW) * ss));
    if constexpr (W == 4)
      StoreNarrow<4>(dst + y * ds, h);
    else
      vst1_u8(dst + y * ds, h);
  });
}

// Centre samples j of 8 columns from six unrounded six-tap sums S0..S5 of
// one direction, taken across the other (the two-dimensional sum does not
// depend on which direction is filtered first): with a = S0 + S5, b = S1 +
// S4, c = S2 + S3, (a - 5b + 20c + 512) >> 10 as c + ((((a - b) >> 2) + (c -
// b)) >> 2) rounded by 6, all in 16-bit lanes.
inline uint8x8_t Centre(int16x8_t s0, int16x8_t s1, int16x8_t s2, int16x8_t s3, int16x8_t s4, int16x8_t s5) {
  const int16x8_t a = vaddq_s16(s0, s5), b = vaddq_s16(s1, s4), c = vaddq_s16(s2, s3);
  const int16x8_t t = vqaddq_s16(vshrq_n_s16(vsubq_s16(a, b), 2), vsubq_s16(c, b));
  return vqrshrun_n_s16(vaddq_s16(c, vshrq_n_s16(t, 2)), 6);
}
// The same from the vertical sums of columns -2 .. 10 at v.
inline uint8x8_t CentreFromSums(const int16_t* v) {
  return Centre(vld1q_s16(v), vld1q_s16(v + 1), vld1q_s16(v + 2), vld1q_s16(v + 3), vld1q_s16(v + 4),
                vld1q_s16(v + 5));
}

// Horizontal six-tap sums (unrounded) of 8 columns at p.
inline int16x8_t HorizontalSum(const uint8_t* p) {
  return SixTapSum(vld1_u8(p - 2), vld1_u8(p - 1), vld1_u8(p), vld1_u8(p + 1), vld1_u8(p + 2), vld1_u8(p + 3));
}

// The centre j alone (DY = 2) or averaged with the horizontal half sample of
// its row (DY = 1) or the one below (DY = 3), in one pass: each row's
// horizontal sums are formed once and slide through the vertical taps, the
// half samples rounded from the same sums. Reads columns -2 .. 10 (18 when
// 16 wide) and rows -2 .. rows + 2.
template <int W, int DY>
void CentreAcrossRows(const uint8_t* src, int32_t ss, uint8_t* dst, int32_t ds, int32_t rows) {
  for (int x = 0; x < (W == 16 ? 16 : 8); x += 8) {
    const uint8_t* p = src + x;
    int16x8_t h0 = HorizontalSum(p - 2 * ss), h1 = HorizontalSum(p - ss), h2 = HorizontalSum(p),
              h3 = HorizontalSum(p + ss), h4 = HorizontalSum(p + 2 * ss);
    uint8_t* d = dst + x;
    for (int32_t y = 0; y < rows; ++y, d += ds) {
      const int16x8_t h5 = HorizontalSum(p + (y + 3) * ss);
      uint8x8_t j = Centre(h0, h1, h2, h3, h4, h5);
      if constexpr (DY != 2) j = vrhadd_u8(j, vqrshrun_n_s16(DY == 3 ? h3 : h2, 5));
      if constexpr (W == 4)
        StoreNarrow<4>(d, j);
      else
        vst1_u8(d, j);
      h0 = h1;
      h1 = h2;
      h2 = h3;
      h3 = h4;
      h4 = h5;
    }
  }
}

// The diagonal positions (DX and DY 1 or 3) in one pass: the vertical half
// samples of the column (right for DX = 3) slide down the rows as in
// VerticalSums and are averaged with the horizontal ones of the row (below
// for DY = 3).
template <int W, int DX, int DY>
void DiagonalAcrossRows(const uint8_t* src, int32_t ss, uint8_t* dst, int32_t ds, int32_t rows) {
  for (int x = 0; x < (W == 16 ? 16 : 8); x += 8) {
    const uint8_t* p = src + x;
    uint8_t* d = dst + x;
    VerticalSums(p + (DX == 3 ? 1 : 0), ss, rows, [&](int32_t y, int16x8_t v) {
      const uint8x8_t r = vrhadd_u8(HalfH(p + (y + (DY == 3 ? 1 : 0)) * ss), vqrshrun_n_s16(v, 5));
      if constexpr (W == 4)
        StoreNarrow<4>(d + y * ds, r);
      else
        vst1_u8(d + y * ds, r);
    });
  }
}

// j averaged with the vertical half sample of its column (DX = 1) or the
// one right (DX = 3), from the centre's vertical sums: those of columns -2 ..
// 13 (-2 .. 21 when 16 wide) are taken once per chunk of rows, a row of them
// per output row.
template <int W, int DX>
void CentreKernel(const uint8_t* src, int32_t ss, uint8_t* dst, int32_t ds, int32_t rows) {
  constexpr int kGroups = W == 16 ? 3 : 2;
  constexpr int kCols = 8 * kGroups;
  int16_t sums[kChunkRows][kCols];
  for (int32_t y0 = 0; y0 < rows; y0 += kChunkRows) {
    const int32_t n = rows - y0 < kChunkRows ? rows - y0 : kChunkRows;
    const uint8_t* p = src + y0 * ss;
    uint8_t* d = dst + y0 * ds;
    for (int g = 0; g < kGroups; ++g)
      VerticalSums(p - 2 + 8 * g, ss, n, [&](int32_t y, int16x8_t v) { vst1q_s16(&sums[y][8 * g], v); });
    for (int32_t y = 0; y < n; ++y) {
      for (int x = 0; x < (W == 16 ? 16 : 8); x += 8) {
        const uint8x8_t j = vrhadd_u8(CentreFromSums(&sums[y][x]),
                                      vqrshrun_n_s16(vld1q_s16(&sums[y][x + 2 + (DX == 3 ? 1 : 0)]), 5));
        if constexpr (W == 4)
          StoreNarrow<4>(d + y * ds, j);
        else
          vst1_u8(d + x + y * ds, j);
      }
    }
  }
}

// Read window: 4- and 8-wide kernels with a horizontal filter read columns
// -2 .. 13 (the centre's vertical sums), the 16-wide ones -2 .. 21; rows -2 ..
// rows + 2 where a vertical filter is used.
template <int W, int DX, int DY>
void LumaQpel(const uint8_t* src, int32_t ss, uint8_t* dst, int32_t ds, int32_t rows) {
  if constexpr (DX == 0 && DY == 0) {
    Copy<W>(dst, ds, src, ss, rows);
  } else if constexpr (DX == 0) {
    VerticalHalves<W, DY == 2 ? -1 : DY == 3 ? 1 : 0>(src, ss, dst, ds, rows);
  } else if constexpr (DY == 0) {
    for (int32_t y = 0; y < rows; ++y, src += ss, dst += ds) {
      const uint8_t* p = src + (DX == 3 ? 1 : 0);  // the full samples averaged in
      if constexpr (W == 16) {
        const uint8x16_t b = HalfH16(src);
        vst1q_u8(dst, DX == 2 ? b : vrhaddq_u8(b, vld1q_u8(p)));
      } else {
        const uint8x8_t b = HalfH(src);
        StoreNarrow<W>(dst, DX == 2 ? b : vrhadd_u8(b, vld1_u8(p)));
      }
    }
  } else if constexpr (DX == 2) {
    CentreAcrossRows<W, DY>(src, ss, dst, ds, rows);
  } else if constexpr (DY == 2) {
    CentreKernel<W, DX>(src, ss, dst, ds, rows);
  } else {
    DiagonalAcrossRows<W, DX, DY>(src, ss, dst, ds, rows);
  }
}

template <int W>
void LumaMcDispatch(const uint8_t* src, int32_t ss, uint8_t* dst, int32_t ds, int32_t dx, int32_t dy, int32_t rows) {
  constexpr int kGroup = W == 4 ? 0 : W == 8 ? 1 : 2;
  LumaMcKernelsNeon[kGroup * 16 + (dy & 3) * 4 + (dx & 3)](src, ss, dst, ds, rows);
}

}  // namespace

#define QPEL_ROW(W, DY) LumaQpel<W, 0, DY>, LumaQpel<W, 1, DY>, LumaQpel<W, 2, DY>, LumaQpel<W, 3, DY>
#define QPEL_WIDTH(W) QPEL_ROW(W, 0), QPEL_ROW(W, 1), QPEL_ROW(W, 2), QPEL_ROW(W, 3)
const LumaMcKernelFn LumaMcKernelsNeon[48] = {QPEL_WIDTH(4), QPEL_WIDTH(8), QPEL_WIDTH(16)};
#undef QPEL_WIDTH
#undef QPEL_ROW

void FillNeonMc(DspTable* t) {
  t->copy[0] = Copy<4>;
  t->copy[1] = Copy<8>;
  t->copy[2] = Copy<16>;
  t->average[0] = Average<4>;
  t->average[1] = Average<8>;
  t->average[2] = Average<16>;
  t->lumaMc[0] = LumaMcDispatch<4>;
  t->lumaMc[1] = LumaMcDispatch<8>;
  t->lumaMc[2] = LumaMcDispatch<16>;
  t->chromaMc[0] = ChromaMc<2>;
  t->chromaMc[1] = ChromaMc<4>;
  t->chromaMc[2] = ChromaMc<8>;
  t->weighted[0] = Weighted<2>;
  t->weighted[1] = Weighted<4>;
  t->weighted[2] = Weighted<8>;
  t->weighted[3] = Weighted<16>;
  t->deinterleaveChroma8x8 = Deinterleave8x8;
}

}  // namespace TLXVC
