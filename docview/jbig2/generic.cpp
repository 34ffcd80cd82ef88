/*
 * Decodes generic regions, bitmaps coded pixel by pixel with the MQ arithmetic decoder.
 * decodeGeneric picks the template, dispatchTemplate a compiled variant for nominal or moved
 * adaptive pixels and for a skip mask, and decodeTemplate runs the pixel loop. That loop slides
 * windows over the current and previous rows to form a context, relying on Bitmap's zero guard
 * rows and margins. Context states live in the decoder's contexts, so adaptation carries on into a
 * later call that uses the same ones.
 */
#include "jbig2/generic.h"

#include "jbig2/memory.h"

namespace jbig2 {

namespace {

// Row windows of each template: the pixels of rows y-1 and y-2 that the
// context takes, as a run ending at offset `right` of `count` pixels placed
// at bit `shift`; the current row gives `curBits` pixels at bit 0.
struct TemplateShape {
  int curBits;
  int right1, count1, shift1;
  int right2, count2, shift2;  // count2 0: no row y-2
  uint16_t sltp;
};

// Template 0, for example, puts the 4 pixels left of x at bits 0 to 3, x-3 to x+3 of row y-1 at
// bits 4 to 10, and x-2 to x+2 of row y-2 at bits 11 to 15.
constexpr TemplateShape kShapes[4] = {
    {4, 3, 7, 4, 2, 5, 11, 0x9B25},
    {3, 3, 6, 3, 2, 4, 9, 0x0795},
    {2, 2, 5, 2, 1, 3, 7, 0x00E5},
    {4, 2, 6, 4, 0, 0, 0, 0x0195},
};

// Bit of the context each adaptive pixel occupies, and its nominal offset.
struct AtSlot {
  int bit;
  int8_t x, y;
};
// At its nominal offset an adaptive pixel already lies in a row window: (3, -1) is the rightmost
// pixel taken from row y-1 and so bit 4.
constexpr AtSlot kAt0[4] = {{4, 3, -1}, {10, -3, -1}, {11, 2, -2}, {15, -2, -2}};
constexpr AtSlot kAt1[1] = {{3, 3, -1}};
constexpr AtSlot kAt2[1] = {{2, 2, -1}};
constexpr AtSlot kAt3[1] = {{4, 2, -1}};

inline uint32_t rowBit(const uint8_t* r, int32_t x) {
  return (r[x >> 3] >> (7 - (x & 7))) & 1u;
}

// The MQ registers held in locals for the pixel loop (stores into the bitmap
// could otherwise alias the decoder's fields); the same DECODE, BYTEIN and
// RENORMD as ArithDecoder.
struct Regs {
  uint32_t c, a;
  int32_t ct;
  uint32_t b;
  const uint8_t* cur;
  const uint8_t* end;

  explicit Regs(const ArithDecoder* d)
      : c(d->c), a(d->a), ct(d->ct), b(d->b), cur(d->reader->cursor), end(d->reader->end) {}
  void store(ArithDecoder* d) const {
    d->c = c;
    d->a = a;
    d->ct = ct;
    d->b = uint8_t(b);
    if (d->reader->cursor != cur) d->reader->lastByte = uint8_t(b);
    d->reader->cursor = cur;
  }
  inline void byteIn() {
    // Past the end, and at a marker below, 1 bits are fed in and the cursor stays, so decoding
    // goes on without reading.
    if (cur >= end) {
      c += 0xFF00;
      ct = 8;
    } else if (b == 0xFF) {
      uint32_t b1 = *cur;
      if (b1 > 0x8F) {
        c += 0xFF00;
        ct = 8;
      } else {
        // A byte after 0xFF carries 7 bits, the top one being stuffed, hence the shift by 9 and ct
        // 7.
        ++cur;
        b = b1;
        c += b1 << 9;
        ct = 7;
      }
    } else {
      b = *cur++;
      c += b << 8;
      ct = 8;
    }
  }
  inline uint32_t decode(uint8_t* state, uint8_t* mps) {
    if (*state > 46) throwDataError(1);
    const QeEntry& e = kQeTable[*state];
    const uint32_t qe = e.qe;
    a -= qe;
    uint32_t d;
    if ((c >> 16) < qe) {
      // Conditional exchange: when the remaining interval is smaller than qe, the likely and
      // unlikely symbols swap parts.
      if (a < qe) {
        d = *mps;
        *state = e.nmps;
      } else {
        d = 1u - *mps;
        if (e.switchFlag) *mps = uint8_t(1 - *mps);
        *state = e.nlps;
      }
      a = qe;
    } else {
      c -= qe << 16;
      if (a & 0x8000) return *mps;
      if (a < qe) {
        d = 1u - *mps;
        if (e.switchFlag) *mps = uint8_t(1 - *mps);
        *state = e.nlps;
      } else {
        d = *mps;
        *state = e.nmps;
      }
    }
    // Doubles the interval until bit 15 is set again: 0x2000 takes two shifts.
    do {
      if (ct == 0) byteIn();
      a <<= 1;
      c <<= 1;
      --ct;
    } while ((a & 0x8000) == 0);
    return d;
  }
};

template <int T, bool Nominal, bool Skip>
void decodeTemplate(ArithDecoder* dec, const GenericParams* p, Bitmap* bm) {
  constexpr TemplateShape s = kShapes[T];
  constexpr int atCount = T == 0 ? 4 : 1;
  const AtSlot* slots = T == 0 ? kAt0 : T == 1 ? kAt1 : T == 2 ? kAt2 : kAt3;
  uint32_t atMask = 0;
  for (int i = 0; i < atCount; ++i) atMask |= 1u << slots[i].bit;
  const uint32_t w = p->width, h = p->height;
  constexpr uint32_t m1 = (1u << s.count1) - 1, m2 = (1u << s.count2) - 1, m0 = (1u << s.curBits) - 1;
  constexpr int off1 = s.right1 + 1, off2 = s.right2 + 1;
  uint8_t* const states = dec->contexts->state;
  uint8_t* const mpss = dec->contexts->mps;
  Regs rg(dec);
  int ltp = 0;
  for (uint32_t y = 0; y < h; ++y) {
    uint8_t* out = bm->row(y);
    const uint8_t* r1 = out - bm->stride;
    const uint8_t* r2 = r1 - bm->stride;
    if (p->tpgdon) {
      const uint32_t cx = s.sltp;
      ltp ^= int(rg.decode(states + cx, mpss + cx));
      if (ltp) {
        // The row repeats the one above; row 0 repeats a guard row and is blank. Copying the whole
        // stride keeps the margin zero.
        for (uint32_t i = 0; i < bm->stride; ++i) out[i] = r1[i];
        continue;
      }
    }
    uint32_t c1 = 0, c2 = 0, c0 = 0;
    // Loads the windows for x = 0: pixels from 0 rightwards are read, those left of the edge stay
    // 0.
    for (int j = 0; j <= s.right1; ++j) c1 = (c1 << 1) | rowBit(r1, j);
    if (s.count2)
      for (int j = 0; j <= s.right2; ++j) c2 = (c2 << 1) | rowBit(r2, j);
    for (uint32_t k = 0; k * 8 < w; ++k) {
      const uint32_t w1 = (uint32_t(r1[k]) << 8) | r1[k + 1];
      const uint32_t w2 = s.count2 ? (uint32_t(r2[k]) << 8) | r2[k + 1] : 0;
      uint32_t byte = 0;
      const uint32_t n = w - k * 8 < 8 ? w - k * 8 : 8;
      for (uint32_t i = 0; i < n; ++i) {
        const uint32_t x = k * 8 + i;
        uint32_t d;
        if (Skip && p->skip->pixelOrZero(int32_t(x), int32_t(y))) {
          // A skipped pixel takes no bit from the coder but still enters the windows as 0.
          d = 0;
        } else {
          uint32_t cx = (c2 << s.shift2) | (c1 << s.shift1) | c0;
          if (!Nominal) {
            cx &= ~atMask;
            for (int a = 0; a < atCount; ++a) {
              int32_t ax = int32_t(x) + p->atx[a], ay = int32_t(y) + p->aty[a];
              uint32_t v;
              if (ax < 0 || uint32_t(ax) >= w || ay < 0 || p->aty[a] > 0) {
                v = 0;
              } else if (p->aty[a] == 0) {
                // Current row: only pixels left of x are decoded.
                if (p->atx[a] >= 0) {
                  v = 0;
                } else if (uint32_t(ax) >= k * 8) {
                  // The current byte is not stored yet, so its pixels come from the accumulator:
                  // at x 13 it holds pixels 8 to 12, and pixel 10 is bit 2.
                  v = (byte >> (x - 1 - uint32_t(ax))) & 1u;
                } else {
                  v = rowBit(out, ax);
                }
              } else {
                v = rowBit(bm->row(uint32_t(ay)), ax);
              }
              cx |= v << slots[a].bit;
            }
          }
          d = rg.decode(states + cx, mpss + cx);
        }
        byte = (byte << 1) | d;
        c0 = ((c0 << 1) | d) & m0;
        // Brings in the pixel that is rightmost for x+1. For template 0 the shift is 11 at i 0,
        // which picks pixel 4 of this byte; at i 7 it reaches pixel 11, in the next byte.
        c1 = ((c1 << 1) | ((w1 >> (15 - (int(i) + off1))) & 1u)) & m1;
        if (s.count2) c2 = ((c2 << 1) | ((w2 >> (15 - (int(i) + off2))) & 1u)) & m2;
      }
      // A last partial byte is moved to the left: two black pixels become 0xC0, and the unused
      // bits stay 0.
      out[k] = uint8_t(byte << (8 - n));
    }
  }
  rg.store(dec);
}

template <int T>
void dispatchTemplate(ArithDecoder* dec, const GenericParams* p, Bitmap* bm) {
  const int n = T == 0 ? 4 : 1;
  const AtSlot* slots = T == 0 ? kAt0 : T == 1 ? kAt1 : T == 2 ? kAt2 : kAt3;
  bool nominal = true;
  for (int i = 0; i < n; ++i)
    if (p->atx[i] != slots[i].x || p->aty[i] != slots[i].y) nominal = false;
  const bool skip = p->useSkip && p->skip;
  if (nominal) {
    if (skip) {
      decodeTemplate<T, true, true>(dec, p, bm);
    } else {
      decodeTemplate<T, true, false>(dec, p, bm);
    }
  } else if (skip) {
    decodeTemplate<T, false, true>(dec, p, bm);
  } else {
    decodeTemplate<T, false, false>(dec, p, bm);
  }
}

}  // namespace

void setNominalAt(GenericParams& p) {
  const AtSlot* slots = p.templateId == 0 ? kAt0 : p.templateId == 1 ? kAt1 : p.templateId == 2 ? kAt2 : kAt3;
  int n = p.templateId == 0 ? 4 : 1;
  for (int i = 0; i < 4; ++i) {
    p.atx[i] = i < n ? slots[i].x : 0;
    p.aty[i] = i < n ? slots[i].y : 0;
  }
}

// The bitmap must be at least as large as the params' width and height. Missing decoder parts
// raise a data error; an empty region returns 0 without reading a bit.
int decodeGeneric(ArithDecoder* decoder, const GenericParams* params, Bitmap* bitmap) {
  if (!decoder || !params || !bitmap || !decoder->contexts || !decoder->contexts->state) throwDataError(-1);
  if (params->width == 0 || params->height == 0) return 0;
  switch (params->templateId) {
    case 0: dispatchTemplate<0>(decoder, params, bitmap); break;
    case 1: dispatchTemplate<1>(decoder, params, bitmap); break;
    case 2: dispatchTemplate<2>(decoder, params, bitmap); break;
    case 3: dispatchTemplate<3>(decoder, params, bitmap); break;
    default: break;
  }
  return 0;
}

}  // namespace jbig2
