#include "engine/compositing/group_nodes.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace lumora {
namespace raster {
namespace {

// A plane's byte walk; an absent plane reads as a constant (0 or 255)
// through a walk that does not move, so reads need no test.
struct Reader {
  const uint8_t* p;
  int32_t pixelStep;
  int32_t componentStep;
  static Reader of(const PlaneCursor* c, int32_t x, uint8_t absent) {
    static const uint8_t kConstant[2] = {0, 255};
    if (c == nullptr) return Reader{&kConstant[absent != 0 ? 1 : 0], 0, 0};
    const PlaneLayout& l = *c->layout;
    return Reader{c->at(x), l.pixelStep, l.count < 0 ? 0 : l.componentStep};
  }
  int32_t operator[](int32_t k) const { return p[k * componentStep]; }
  void next() { p += pixelStep; }
};

struct Writer {
  PlaneWalk w;
  int32_t n;
  static Writer of(const PlaneCursor* c, int32_t x) { return Writer{PlaneWalk::at(c, x), writtenComponents(c)}; }
  void next() {
    if (w.p != nullptr) w.next();
  }
};

// Alpha and colour planes in the page's four-byte pixels: one alpha byte
// and three colour bytes (step -1) in every 4 bytes, neither constant.
inline bool fourBytePixels(const PlaneSet& s) {
  const PlaneCursor* a = s.alpha;
  const PlaneCursor* c = s.colour;
  if (a == nullptr || c == nullptr || a->layout->pixelStep != 4 || a->layout->components() != 1) return false;
  return c->layout->pixelStep == 4 && c->layout->count == 3 && c->layout->componentStep == -1;
}

// Alpha and colour planes of one value each (a constant source, absent
// ones reading as alpha 255 and colour 0): three colours, or a single
// channel read for every colour (as the zero plane is).
bool constantAlphaAndColour(const PlaneSet& s) {
  const PlaneCursor* a = s.alpha;
  const PlaneCursor* c = s.colour;
  if (a != nullptr && (a->layout->pixelStep != 0 || a->layout->components() != 1)) return false;
  return c == nullptr || (c->layout->pixelStep == 0 && (c->layout->count < 0 || c->layout->count >= 3));
}

// Alpha and colour planes of one alpha byte and three colour bytes a pixel
// with steps of their own, neither absent.
bool threeColourPixels(const PlaneSet& s) {
  const PlaneCursor* a = s.alpha;
  const PlaneCursor* c = s.colour;
  return a != nullptr && c != nullptr && a->layout->components() == 1 && c->layout->count == 3;
}

// The five kernels share one pixel walk; Pixel computes (shape, alpha,
// colour k) from the two inputs.
template <class Pixel>
class GroupKernel final : public CombineKernel {
 public:
  static void checkPlanes(const PlaneSet&, const PlaneSet&, const PlaneSet&) {}
  int32_t run(int32_t x, int32_t xEnd) override {
    // The usual colour component counts get loops of a fixed length.
    switch (writtenComponents(output().colour)) {
      case 1: runFixed<1>(x, xEnd); break;
      case 3: runFixed<3>(x, xEnd); break;
      case 4: runFixed<4>(x, xEnd); break;
      default: runFixed<0>(x, xEnd); break;
    }
    activeIndex = ownIndex;
    return xEnd;
  }

 private:
  // N colour components (0: as many as the output has).
  template <int32_t N>
  void runFixed(int32_t x, int32_t xEnd) {
    const PlaneSet& o = output();
    const PlaneSet& second = *secondSet;
    if (Pixel::kOver && (second.shape == nullptr || RasterContext::isFull(second.shape)) &&
        RasterContext::isFull(second.alpha)) {
      cover<N>(x, xEnd);
      return;
    }
    if (Pixel::kClearKeepsFirst && RasterContext::isZero(second.shape) && RasterContext::isZero(second.alpha) &&
        RasterContext::isZero(second.colour)) {
      keepFirst<N>(x, xEnd);
      return;
    }
    if (o.alpha == nullptr && o.colour == nullptr && writtenComponents(o.shape) == 1) {
      runShapeOnly(x, xEnd);
      return;
    }
    if (N == 3 && o.shape == nullptr && fourBytePixels(o) && constantAlphaAndColour(*firstSet) &&
        fourBytePixels(second)) {
      runConstantFirst(x, xEnd);
      return;
    }
    if (N == 3 && o.shape == nullptr && fourBytePixels(o) && fourBytePixels(*firstSet)) {
      if (fourBytePixels(second)) {
        runPackedFour<true>(x, xEnd);
        return;
      }
      if (threeColourPixels(second)) {
        // A source's own rows (a tile, an image) over the page's pixels.
        runPackedFour<false>(x, xEnd);
        return;
      }
    }
    Writer os = Writer::of(o.shape, x), oa = Writer::of(o.alpha, x), oc = Writer::of(o.colour, x);
    Reader s1 = Reader::of(firstSet->shape, x, 255), a1 = Reader::of(firstSet->alpha, x, 255);
    Reader c1 = Reader::of(firstSet->colour, x, 0);
    Reader s2 = Reader::of(secondSet->shape, x, 255), a2 = Reader::of(secondSet->alpha, x, 255);
    Reader c2 = Reader::of(secondSet->colour, x, 0);
    const int32_t n = N > 0 ? N : oc.n;
    for (int32_t px = x; px < xEnd; ++px) {
      const int32_t sh = Pixel::shape(s1[0], s2[0]);
      const int32_t al = Pixel::alpha(a1[0], a2[0]);
      for (int32_t k = 0; k < os.n; ++k) os.w[k] = static_cast<uint8_t>(sh);
      for (int32_t k = 0; k < oa.n; ++k) oa.w[k] = static_cast<uint8_t>(al);
      const int32_t alpha2 = a2[0];
      if (Pixel::kOver && alpha2 == 255) {
        // An opaque second input covers the first: over() gives its colour.
        for (int32_t k = 0; k < n; ++k) oc.w[k] = static_cast<uint8_t>(c2[k]);
      } else {
        for (int32_t k = 0; k < n; ++k) oc.w[k] = static_cast<uint8_t>(Pixel::colour(c1[k], c2[k], alpha2, al));
      }
      os.next(); oa.next(); oc.next();
      s1.next(); a1.next(); c1.next(); s2.next(); a2.next(); c2.next();
    }
  }

  // The pixel loop when only a shape is written (a clip's coverage): one
  // byte a pixel with the steps in locals. Rows of one-byte steps go eight
  // pixels at a time in 16-bit lanes under the union kernels, where
  // (255 - p)(255 - q) + 128 and t + (t >> 8) stay below 2^16; the output
  // then either is an input's own bytes or overlaps neither.
  void runShapeOnly(int32_t x, int32_t xEnd) {
    const PlaneWalk ow = PlaneWalk::at(output().shape, x);
    const Reader r1 = Reader::of(firstSet->shape, x, 255), r2 = Reader::of(secondSet->shape, x, 255);
    uint8_t* out = ow.p;
    const uint8_t* p = r1.p;
    const uint8_t* q = r2.p;
    const int32_t os = ow.pixelStep, ps = r1.pixelStep, qs = r2.pixelStep;
    int32_t px = x;
    if (Pixel::kUnionShape && os == 1 && ps == 1 && qs == 1 && apartOrSame(out, p, xEnd - x) &&
        apartOrSame(out, q, xEnd - x)) {
      typedef uint16_t Lanes __attribute__((vector_size(16)));
      typedef uint8_t Bytes __attribute__((vector_size(8)));
      for (; xEnd - px >= 8; px += 8, out += 8, p += 8, q += 8) {
        Bytes a, b;
        std::memcpy(&a, p, sizeof a);
        std::memcpy(&b, q, sizeof b);
        Lanes t = (255 - __builtin_convertvector(a, Lanes)) * (255 - __builtin_convertvector(b, Lanes)) + 128;
        t = 255 - ((t + (t >> 8)) >> 8);
        const Bytes u = __builtin_convertvector(t, Bytes);
        std::memcpy(out, &u, sizeof u);
      }
    }
    for (; px < xEnd; ++px, out += os, p += ps, q += qs) *out = static_cast<uint8_t>(Pixel::shape(*p, *q));
  }

  // True when n bytes at out are the n bytes at in or share none of them.
  typedef uint32_t Words __attribute__((vector_size(16)));

  // Four B, G, R, alpha records: the second's colour bytes under
  // u(a1, a2) = 255 - (255 - a1)(255 - a2) / 255, rounded as the plain kernel.
  // The product in 16-bit lanes, where (255 - a1)(255 - a2) + 128 and
  // t + (t >> 8) stay below 2^16; each word's other half is 0 and stays 0
  // ((0 * 0 + 128 + 0) >> 8).
  static Words unionAlphaSecondColour(Words first, Words second) {
    typedef uint16_t Halves __attribute__((vector_size(16)));
    Halves t = reinterpret_cast<Halves>(255 - (first >> 24)) * reinterpret_cast<Halves>(255 - (second >> 24)) + 128;
    t = (t + (t >> 8)) >> 8;
    return (second & 0x00FFFFFFu) | ((255 - reinterpret_cast<Words>(t)) << 24);
  }

  static bool apartOrSame(const uint8_t* out, const uint8_t* in, int32_t n) {
    const uintptr_t o = reinterpret_cast<uintptr_t>(out), i = reinterpret_cast<uintptr_t>(in);
    return o == i || o + static_cast<uint32_t>(n) <= i || i + static_cast<uint32_t>(n) <= o;
  }

  // The pixel loop without an output shape, the output and the second set
  // in four-byte pixels, the first set's alpha and colour one value each.
  void runConstantFirst(int32_t x, int32_t xEnd) {
    const PlaneSet& o = output();
    uint8_t* oa = PlaneWalk::at(o.alpha, x).p;
    uint8_t* oc = PlaneWalk::at(o.colour, x).p;
    const Reader first = Reader::of(firstSet->colour, x, 0);
    const int32_t a1 = Reader::of(firstSet->alpha, x, 255)[0];
    const int32_t c10 = first[0], c11 = first[1], c12 = first[2];
    const uint8_t* a2 = PlaneWalk::at(secondSet->alpha, x).p;
    const uint8_t* c2 = PlaneWalk::at(secondSet->colour, x).p;
    int32_t px = x;
    if (Pixel::kSubtractColour && oa == oc + 1 && a2 == c2 + 1 && apartOrSame(oc - 2, c2 - 2, 4 * (xEnd - x))) {
      // Records (B, G, R, alpha) four at a time in 16-bit lanes, where
      // (255 - p)(255 - q) + 128 and t + (t >> 8) stay below 2^16.
      uint8_t* out = oc - 2;
      const uint8_t* second = c2 - 2;
#if defined(__SSE2__)
      // Two records a register; the colour c - m saturated at 0, then at
      // most u (lanes below 256), the alpha lane u.
      const __m128i zero = _mm_setzero_si128(), k255 = _mm_set1_epi16(255), k128 = _mm_set1_epi16(128);
      const __m128i firstLanes = _mm_setr_epi16(static_cast<int16_t>(c12), static_cast<int16_t>(c11),
                                                static_cast<int16_t>(c10), static_cast<int16_t>(a1),
                                                static_cast<int16_t>(c12), static_cast<int16_t>(c11),
                                                static_cast<int16_t>(c10), static_cast<int16_t>(a1));
      const __m128i inverseA1 = _mm_set1_epi16(static_cast<int16_t>(255 - a1));
      const __m128i alphaLanes = _mm_setr_epi16(0, 0, 0, -1, 0, 0, 0, -1);
      auto two = [&](__m128i c) {
        const __m128i alpha = _mm_shufflehi_epi16(_mm_shufflelo_epi16(c, 0xFF), 0xFF);
        __m128i t = _mm_add_epi16(_mm_mullo_epi16(inverseA1, _mm_sub_epi16(k255, alpha)), k128);
        const __m128i u = _mm_sub_epi16(k255, _mm_srli_epi16(_mm_add_epi16(t, _mm_srli_epi16(t, 8)), 8));
        t = _mm_add_epi16(_mm_mullo_epi16(firstLanes, _mm_sub_epi16(k255, u)), k128);
        const __m128i m = _mm_srli_epi16(_mm_add_epi16(t, _mm_srli_epi16(t, 8)), 8);
        const __m128i v = _mm_min_epi16(_mm_subs_epu16(c, m), u);
        return _mm_or_si128(_mm_and_si128(alphaLanes, u), _mm_andnot_si128(alphaLanes, v));
      };
      for (; xEnd - px >= 4; px += 4, out += 16, second += 16) {
        const __m128i words = _mm_loadu_si128(reinterpret_cast<const __m128i*>(second));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out),
                         _mm_packus_epi16(two(_mm_unpacklo_epi8(words, zero)), two(_mm_unpackhi_epi8(words, zero))));
      }
#else
      typedef uint16_t Lanes __attribute__((vector_size(32)));
      typedef int16_t Masks __attribute__((vector_size(32)));
      typedef uint8_t Bytes __attribute__((vector_size(16)));
      const Lanes first = {static_cast<uint16_t>(c12), static_cast<uint16_t>(c11), static_cast<uint16_t>(c10),
                           static_cast<uint16_t>(a1),  static_cast<uint16_t>(c12), static_cast<uint16_t>(c11),
                           static_cast<uint16_t>(c10), static_cast<uint16_t>(a1),  static_cast<uint16_t>(c12),
                           static_cast<uint16_t>(c11), static_cast<uint16_t>(c10), static_cast<uint16_t>(a1),
                           static_cast<uint16_t>(c12), static_cast<uint16_t>(c11), static_cast<uint16_t>(c10),
                           static_cast<uint16_t>(a1)};
      const Masks alphaLanes = {0, 0, 0, -1, 0, 0, 0, -1, 0, 0, 0, -1, 0, 0, 0, -1};
      for (; xEnd - px >= 4; px += 4, out += 16, second += 16) {
        Words words;
        std::memcpy(&words, second, sizeof words);
        Bytes alphas;
        const Words spread = (words >> 24) * 0x01010101u;
        std::memcpy(&alphas, &spread, sizeof alphas);
        Bytes bytes;
        std::memcpy(&bytes, &words, sizeof bytes);
        const Lanes c = __builtin_convertvector(bytes, Lanes);
        Lanes t = static_cast<uint16_t>(255 - a1) * (255 - __builtin_convertvector(alphas, Lanes)) + 128;
        const Lanes u = 255 - ((t + (t >> 8)) >> 8);
        t = first * (255 - u) + 128;
        const Lanes m = (t + (t >> 8)) >> 8;
        // Every lane below 256: compared and chosen as signed lanes.
        const Masks cs = reinterpret_cast<Masks>(c), ms = reinterpret_cast<Masks>(m), us = reinterpret_cast<Masks>(u);
        const Masks ds = cs - ms;
        Masks v = cs < ms ? Masks{} : (ds < us ? ds : us);
        v = alphaLanes != 0 ? us : v;
        const Bytes result = __builtin_convertvector(v, Bytes);
        std::memcpy(out, &result, sizeof result);
      }
#endif
      oa += 4 * (px - x), oc += 4 * (px - x), a2 += 4 * (px - x), c2 += 4 * (px - x);
    }
    for (; px < xEnd; ++px, oa += 4, oc += 4, a2 += 4, c2 += 4) {
      // In the pixel loop's order (the output may be the second set).
      const int32_t al = Pixel::alpha(a1, a2[0]);
      oa[0] = static_cast<uint8_t>(al);
      const int32_t alpha2 = a2[0];
      if (Pixel::kOver && alpha2 == 255) {
        oc[0] = c2[0], oc[-1] = c2[-1], oc[-2] = c2[-2];
      } else {
        oc[0] = static_cast<uint8_t>(Pixel::colour(c10, c2[0], alpha2, al));
        oc[-1] = static_cast<uint8_t>(Pixel::colour(c11, c2[-1], alpha2, al));
        oc[-2] = static_cast<uint8_t>(Pixel::colour(c12, c2[-2], alpha2, al));
      }
    }
  }

  // The pixel loop without an output shape, the output and the first set
  // in four-byte pixels (fourBytePixels): constant steps. The second set
  // is in four-byte pixels too (kPackedSecond) or any three-colour pixels
  // (threeColourPixels) with steps of its own.
  template <bool kPackedSecond>
  void runPackedFour(int32_t x, int32_t xEnd) {
    const PlaneSet& o = output();
    uint8_t* oa = PlaneWalk::at(o.alpha, x).p;
    uint8_t* oc = PlaneWalk::at(o.colour, x).p;
    const uint8_t* a1 = PlaneWalk::at(firstSet->alpha, x).p;
    const uint8_t* c1 = PlaneWalk::at(firstSet->colour, x).p;
    const PlaneWalk alphaWalk = PlaneWalk::at(secondSet->alpha, x);
    const PlaneWalk colourWalk = PlaneWalk::at(secondSet->colour, x);
    const uint8_t* a2 = alphaWalk.p;
    const uint8_t* c2 = colourWalk.p;
    if (kPackedSecond && oa == oc + 1 && a1 == c1 + 1 && a2 == c2 + 1) {
      runRecords(oc - 2, c1 - 2, c2 - 2, xEnd - x);
      return;
    }
    const int32_t a2Step = kPackedSecond ? 4 : alphaWalk.pixelStep;
    const int32_t c2Step = kPackedSecond ? 4 : colourWalk.pixelStep;
    const int32_t k2 = kPackedSecond ? -1 : colourWalk.componentStep;
    int32_t px = x;
    if (Pixel::kUnionAlphaSecondColour && !kPackedSecond && oa == oc + 1 && a1 == c1 + 1 && a2 == c2 + 1 &&
        k2 == -1 && a2Step == c2Step && c2Step >= 4 && apartOrSame(oc - 2, c1 - 2, 4 * (xEnd - x)) &&
        apartOrSame(oc - 2, c2 - 2, c2Step * (xEnd - x))) {
      // The second's records of c2Step bytes (B, G, R, alpha first, as a
      // knockout group's): four at a time, each its first four bytes with
      // u(a1, a2) in the alpha byte, in 32-bit lanes.
      uint8_t* out = oc - 2;
      const uint8_t* first = c1 - 2;
      const uint8_t* second = c2 - 2;
      for (; xEnd - px >= 4; px += 4, out += 16, first += 16, second += 4 * c2Step) {
        Words f;
        uint32_t w0, w1, w2, w3;
        std::memcpy(&w0, second, sizeof w0);
        std::memcpy(&w1, second + c2Step, sizeof w1);
        std::memcpy(&w2, second + 2 * c2Step, sizeof w2);
        std::memcpy(&w3, second + 3 * c2Step, sizeof w3);
        const Words s = {w0, w1, w2, w3};
        std::memcpy(&f, first, sizeof f);
        const Words o = unionAlphaSecondColour(f, s);
        std::memcpy(out, &o, sizeof o);
      }
      const int32_t done = px - x;
      oa += 4 * done, oc += 4 * done, a1 += 4 * done, c1 += 4 * done, a2 += c2Step * done, c2 += c2Step * done;
    }
    for (; px < xEnd; ++px, oa += 4, oc += 4, a1 += 4, c1 += 4, a2 += a2Step, c2 += c2Step) {
      const int32_t alpha2 = a2[0];
      if (Pixel::kOver && alpha2 == 255) {
        // An opaque second pixel: its colour, and the alpha of 255 folded.
        oa[0] = static_cast<uint8_t>(Pixel::alpha(a1[0], 255));
        const uint8_t r = c2[0], g = c2[k2], b = c2[2 * k2];
        oc[0] = r, oc[-1] = g, oc[-2] = b;
      } else if (Pixel::kClearKeepsFirst && alpha2 == 0 && (c2[0] | c2[k2] | c2[2 * k2]) == 0) {
        // An empty second pixel leaves the first as it is.
        const uint8_t a = a1[0], r = c1[0], g = c1[-1], b = c1[-2];
        oa[0] = a;
        oc[0] = r, oc[-1] = g, oc[-2] = b;
      } else {
        const int32_t al = Pixel::alpha(a1[0], alpha2);
        oa[0] = static_cast<uint8_t>(al);
        const int32_t r = Pixel::colour(c1[0], c2[0], alpha2, al), g = Pixel::colour(c1[-1], c2[k2], alpha2, al),
                      b = Pixel::colour(c1[-2], c2[2 * k2], alpha2, al);
        oc[0] = static_cast<uint8_t>(r), oc[-1] = static_cast<uint8_t>(g), oc[-2] = static_cast<uint8_t>(b);
      }
    }
  }

  // runPackedFour with alpha and colour in one record of every set (B, G,
  // R, alpha from its first byte): four opaque second pixels are copied at
  // once (both over kernels give alpha 255 under an opaque second), four
  // empty ones leave the first's; others go pixel by pixel as there.
  static void runRecords(uint8_t* out, const uint8_t* first, const uint8_t* second, int32_t count) {
    static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the alpha bytes are the words' top bytes");
    constexpr uint64_t kAlphas = 0xFF000000FF000000u;
    int32_t i = 0;
    if (Pixel::kUnionAlphaSecondColour && apartOrSame(out, first, 4 * count) && apartOrSame(out, second, 4 * count)) {
      // The second's colour bytes and u(a1, a2) in the alpha bytes, four
      // records at a time in 32-bit lanes.
      for (; count - i >= 4; i += 4, out += 16, first += 16, second += 16) {
        Words f, s;
        std::memcpy(&f, first, sizeof f);
        std::memcpy(&s, second, sizeof s);
        const Words o = unionAlphaSecondColour(f, s);
        std::memcpy(out, &o, sizeof o);
      }
    }
    for (; count - i >= 4; i += 4, out += 16, first += 16, second += 16) {
      uint64_t s[2];
      std::memcpy(s, second, sizeof s);
      if (Pixel::kOver && (s[0] & s[1] & kAlphas) == kAlphas) {
        std::memcpy(out, s, sizeof s);
        continue;
      }
      if (Pixel::kClearKeepsFirst && (s[0] | s[1]) == 0) {
        if (out != first) {
          uint64_t f[2];
          std::memcpy(f, first, sizeof f);
          std::memcpy(out, f, sizeof f);
        }
        continue;
      }
      for (int32_t j = 0; j < 16; j += 4) recordPixel(out + j, first + j, second + j);
    }
    for (; i < count; ++i, out += 4, first += 4, second += 4) recordPixel(out, first, second);
  }

  // One pixel of runRecords, as runPackedFour computes it.
  static void recordPixel(uint8_t* out, const uint8_t* first, const uint8_t* second) {
    const int32_t alpha2 = second[3];
    if (Pixel::kOver && alpha2 == 255) {
      const uint8_t b = second[0], g = second[1], r = second[2];
      out[3] = static_cast<uint8_t>(Pixel::alpha(first[3], 255));
      out[0] = b, out[1] = g, out[2] = r;
    } else if (Pixel::kClearKeepsFirst && alpha2 == 0 && (second[0] | second[1] | second[2]) == 0) {
      const uint8_t b = first[0], g = first[1], r = first[2], a = first[3];
      out[0] = b, out[1] = g, out[2] = r, out[3] = a;
    } else {
      const int32_t al = Pixel::alpha(first[3], alpha2);
      const int32_t r = Pixel::colour(first[2], second[2], alpha2, al);
      const int32_t g = Pixel::colour(first[1], second[1], alpha2, al);
      const int32_t b = Pixel::colour(first[0], second[0], alpha2, al);
      out[3] = static_cast<uint8_t>(al);
      out[2] = static_cast<uint8_t>(r), out[1] = static_cast<uint8_t>(g), out[0] = static_cast<uint8_t>(b);
    }
  }

  // A second input of full shape and opacity covers the first: every
  // pixel is (255, 255, its colour), as the pixel loop computes it.
  template <int32_t N>
  void cover(int32_t x, int32_t xEnd) {
    const PlaneSet& o = output();
    Writer os = Writer::of(o.shape, x), oa = Writer::of(o.alpha, x), oc = Writer::of(o.colour, x);
    Reader c2 = Reader::of(secondSet->colour, x, 0);
    const int32_t n = N > 0 ? N : oc.n;
    if (N == 3 && o.shape == nullptr && fourBytePixels(o) && oa.w.p == oc.w.p + 1) {
      // The page's four-byte pixels (colour bytes 2, 1, 0 of each record,
      // opacity byte 3): whole records, the steps in locals.
      uint8_t* record = oc.w.p - 2;
      const uint8_t* from = c2.p;
      const int32_t ps = c2.pixelStep, cs = c2.componentStep;
      for (int32_t px = x; px < xEnd; ++px, record += 4, from += ps) {
        record[0] = from[2 * cs];
        record[1] = from[cs];
        record[2] = from[0];
        record[3] = 255;
      }
      return;
    }
    for (int32_t px = x; px < xEnd; ++px) {
      for (int32_t k = 0; k < os.n; ++k) os.w[k] = 255;
      for (int32_t k = 0; k < oa.n; ++k) oa.w[k] = 255;
      for (int32_t k = 0; k < n; ++k) oc.w[k] = static_cast<uint8_t>(c2[k]);
      os.next(); oa.next(); oc.next(); c2.next();
    }
  }

  // A second input of zero shape, opacity and colour leaves the first as
  // it is (the union with 0 and over() with nothing are identities); the
  // output planes that are the first's own planes need no writing.
  template <int32_t N>
  void keepFirst(int32_t x, int32_t xEnd) {
    const PlaneSet& o = output();
    const bool shapeInPlace = samePlane(o.shape, firstSet->shape, x);
    const bool alphaInPlace = samePlane(o.alpha, firstSet->alpha, x);
    const bool colourInPlace = samePlane(o.colour, firstSet->colour, x);
    if (shapeInPlace && alphaInPlace && colourInPlace) return;
    Writer os = Writer::of(shapeInPlace ? nullptr : o.shape, x), oa = Writer::of(alphaInPlace ? nullptr : o.alpha, x);
    Writer oc = Writer::of(colourInPlace ? nullptr : o.colour, x);
    Reader s1 = Reader::of(firstSet->shape, x, 255), a1 = Reader::of(firstSet->alpha, x, 255);
    Reader c1 = Reader::of(firstSet->colour, x, 0);
    const int32_t n = N > 0 && !colourInPlace ? N : oc.n;
    for (int32_t px = x; px < xEnd; ++px) {
      for (int32_t k = 0; k < os.n; ++k) os.w[k] = static_cast<uint8_t>(s1[0]);
      for (int32_t k = 0; k < oa.n; ++k) oa.w[k] = static_cast<uint8_t>(a1[0]);
      for (int32_t k = 0; k < n; ++k) oc.w[k] = static_cast<uint8_t>(c1[k]);
      os.next(); oa.next(); oc.next(); s1.next(); a1.next(); c1.next();
    }
  }

  // True when output plane o is input plane in at pixel x (same bytes and
  // steps): copying it onto itself changes nothing.
  static bool samePlane(const PlaneCursor* o, const PlaneCursor* in, int32_t x) {
    if (o == nullptr) return true;
    if (in == nullptr) return false;
    const PlaneWalk a = PlaneWalk::at(o, x), b = PlaneWalk::at(in, x);
    return a.p == b.p && a.pixelStep == b.pixelStep && a.componentStep == b.componentStep &&
           o->layout->components() <= in->layout->components();
  }
};

int32_t over(int32_t c1, int32_t c2, int32_t a2) { return roundShift8(c1 * (255 - a2) + 255 * c2 + 128); }

// kUnionShape: the shape is u(s1, s2); kOver: the colour is over();
// kClearKeepsFirst: a second input of zero shape, alpha and colour gives
// the first's pixels unchanged; kUnionAlphaSecondColour: the alpha is
// u(a1, a2) and the colour the second's; kSubtractColour: UnionSubtract.
struct UnionSubtract {
  static constexpr bool kUnionShape = false;
  static constexpr bool kOver = false;
  static constexpr bool kClearKeepsFirst = false;
  static constexpr bool kUnionAlphaSecondColour = false;
  static constexpr bool kSubtractColour = true;
  static int32_t shape(int32_t, int32_t s2) { return s2; }
  static int32_t alpha(int32_t a1, int32_t a2) { return unionByte(a1, a2); }
  static int32_t colour(int32_t c1, int32_t c2, int32_t, int32_t u) {
    const int32_t m = roundShift8(c1 * (255 - u) + 128);
    if (c2 < m) return 0;
    return c2 - m < u ? c2 - m : u;
  }
};
struct SourceOver {
  static constexpr bool kUnionShape = false;
  static constexpr bool kOver = true;
  static constexpr bool kClearKeepsFirst = false;
  static constexpr bool kUnionAlphaSecondColour = false;
  static constexpr bool kSubtractColour = false;
  static int32_t shape(int32_t, int32_t s2) { return s2; }
  static int32_t alpha(int32_t, int32_t a2) { return a2; }
  static int32_t colour(int32_t c1, int32_t c2, int32_t a2, int32_t) { return over(c1, c2, a2); }
};
struct UnionSourceOver {
  static constexpr bool kUnionShape = true;
  static constexpr bool kOver = true;
  static constexpr bool kClearKeepsFirst = true;
  static constexpr bool kUnionAlphaSecondColour = false;
  static constexpr bool kSubtractColour = false;
  static int32_t shape(int32_t s1, int32_t s2) { return unionByte(s1, s2); }
  static int32_t alpha(int32_t a1, int32_t a2) { return unionByte(a1, a2); }
  static int32_t colour(int32_t c1, int32_t c2, int32_t a2, int32_t) { return over(c1, c2, a2); }
};
struct CoverageUnion {
  static constexpr bool kUnionShape = true;
  static constexpr bool kOver = false;
  static constexpr bool kClearKeepsFirst = false;
  static constexpr bool kUnionAlphaSecondColour = true;
  static constexpr bool kSubtractColour = false;
  static int32_t shape(int32_t s1, int32_t s2) { return unionByte(s1, s2); }
  static int32_t alpha(int32_t a1, int32_t a2) { return unionByte(a1, a2); }
  static int32_t colour(int32_t, int32_t c2, int32_t, int32_t) { return c2; }
};
struct AlphaUnion {
  static constexpr bool kUnionShape = false;
  static constexpr bool kOver = false;
  static constexpr bool kClearKeepsFirst = false;
  static constexpr bool kUnionAlphaSecondColour = true;
  static constexpr bool kSubtractColour = false;
  static int32_t shape(int32_t, int32_t s2) { return s2; }
  static int32_t alpha(int32_t a1, int32_t a2) { return unionByte(a1, a2); }
  static int32_t colour(int32_t, int32_t c2, int32_t, int32_t) { return c2; }
};

class PassThroughKernel final : public CombineKernel {
 public:
  int32_t run(int32_t, int32_t xEnd) override {
    activeIndex = ownIndex;
    return xEnd;
  }
};

// Appends the plane sets of p to list; returns the index of the first.
int32_t appendSets(PlaneSetList* list, PixelSource* p) {
  const int32_t base = static_cast<int32_t>(list->sets.count);
  for (int32_t i = 0; i < p->planeSetCount; ++i) list->push(p->planeSets[i]);
  return base;
}

// An element pixel as a record word: B, G, R, alpha from the low byte.
inline uint64_t elementWord(const Reader& ea, const Reader& ec) {
  static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "record words are stored little-endian");
  return static_cast<uint64_t>(static_cast<uint32_t>(ec[2]) | static_cast<uint32_t>(ec[1]) << 8 |
                               static_cast<uint32_t>(ec[0]) << 16 | static_cast<uint32_t>(ea[0]) << 24);
}

#if defined(__SSE2__)
// lerp(from, to, w) of four record pixels in 16-bit lanes, the four weights
// in the low bytes of weights: (255 - w) from + w to + 128, at most
// 255 * 255 + 128, rounded as roundShift8 does.
inline __m128i lerpFourRecords(__m128i from, __m128i to, __m128i weights) {
  const __m128i zero = _mm_setzero_si128(), k255 = _mm_set1_epi16(255), k128 = _mm_set1_epi16(128);
  const __m128i pairs = _mm_unpacklo_epi8(weights, weights);
  const __m128i quads = _mm_unpacklo_epi16(pairs, pairs);
  const __m128i wLow = _mm_unpacklo_epi8(quads, zero), wHigh = _mm_unpackhi_epi8(quads, zero);
  __m128i low = _mm_add_epi16(_mm_add_epi16(_mm_mullo_epi16(_mm_sub_epi16(k255, wLow), _mm_unpacklo_epi8(from, zero)),
                                            _mm_mullo_epi16(wLow, _mm_unpacklo_epi8(to, zero))),
                              k128);
  __m128i high = _mm_add_epi16(_mm_add_epi16(_mm_mullo_epi16(_mm_sub_epi16(k255, wHigh), _mm_unpackhi_epi8(from, zero)),
                                             _mm_mullo_epi16(wHigh, _mm_unpackhi_epi8(to, zero))),
                               k128);
  low = _mm_srli_epi16(_mm_add_epi16(low, _mm_srli_epi16(low, 8)), 8);
  high = _mm_srli_epi16(_mm_add_epi16(high, _mm_srli_epi16(high, 8)), 8);
  return _mm_packus_epi16(low, high);
}
#endif

#if defined(__SSE2__)
enum RecordElement { kConstantElement, kRecordElement, kPlaneElement };

// Four-pixel blocks of records (B, G, R, alpha) of the output lerped from
// the backdrop's to the element's by weights: the element one record word
// throughout, records, or three one-byte colour planes under one alpha; the
// weights a byte a pixel or one word throughout.
struct RecordBlocks {
  uint8_t* out;           // the first output record
  const uint8_t* back;    // the first backdrop record
  const uint8_t* weights; // a byte a pixel (kWeightRow)
  const uint8_t* element; // its colour's first byte (R: records start two bytes before)
  int32_t planeStep;      // from one colour plane to the next
  __m128i constantTo;     // kConstantElement's four records
  __m128i planeAlpha;     // kPlaneElement's alpha in every byte
  uint32_t constantWeights;
  bool inPlace;           // out is back

  // Mixes the whole blocks of count pixels; returns the pixels done.
  template <RecordElement kElement, bool kWeightRow>
  int32_t mix(int32_t count) const {
    int32_t i = 0;
    for (; count - i >= 4; i += 4) {
      uint32_t w = constantWeights;
      if (kWeightRow) std::memcpy(&w, weights + i, sizeof w);
      if (w == 0 && inPlace) continue;
      __m128i to;
      if (kElement == kConstantElement) {
        to = constantTo;
      } else if (kElement == kRecordElement) {
        to = _mm_loadu_si128(reinterpret_cast<const __m128i*>(element - 2 + 4 * i));
      } else {
        // Four records B, G, R, alpha from the planes' four bytes each.
        uint32_t r, g, b;
        std::memcpy(&r, element + i, sizeof r);
        std::memcpy(&g, element + i + planeStep, sizeof g);
        std::memcpy(&b, element + i + 2 * planeStep, sizeof b);
        const __m128i bg = _mm_unpacklo_epi8(_mm_cvtsi32_si128(static_cast<int32_t>(b)),
                                             _mm_cvtsi32_si128(static_cast<int32_t>(g)));
        const __m128i ra = _mm_unpacklo_epi8(_mm_cvtsi32_si128(static_cast<int32_t>(r)), planeAlpha);
        to = _mm_unpacklo_epi16(bg, ra);
      }
      if (w == 0xFFFFFFFFu) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 4 * i), to);
        continue;
      }
      const __m128i from = _mm_loadu_si128(reinterpret_cast<const __m128i*>(back + 4 * i));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 4 * i),
                       lerpFourRecords(from, to, _mm_cvtsi32_si128(static_cast<int32_t>(w))));
    }
    return i;
  }
};
#endif

// lerp(backdrop, element, weight) of alpha and three colours, the output and
// the backdrop in the page's four-byte pixels (fourBytePixels) without an
// output shape: their steps constant.
void mixFourBytePixels(const PlaneSet& o, Reader weight, const PlaneSet& bk, Reader ea, Reader ec, int32_t x,
                       int32_t e) {
  uint8_t* oa = o.alpha->at(x);
  uint8_t* oc = o.colour->at(x);
  const uint8_t* ba = bk.alpha->at(x);
  const uint8_t* bc = bk.colour->at(x);
  // A weight of 0 gives the backdrop and 255 the element (lerpByte does
  // too); in place the backdrop is already there.
  const bool inPlace = oa == ba && oc == bc;
  int32_t px = x;
  if (oa == oc + 1 && ba == bc + 1) {
    // Alpha and colour in one record (B, G, R, alpha) of the output and the
    // backdrop: two pixels at a time in 16-bit lanes, each lane lerpByte's
    // (255 - w) from + w to + 128, at most 255 * 255 + 128, rounded as
    // roundShift8 does (t + (t >> 8) stays below 2^16).
    typedef uint16_t Lanes __attribute__((vector_size(16)));
    typedef uint8_t Bytes __attribute__((vector_size(8)));
    // The element in records too: two of them read at once.
    const bool elementRecords = ea.p == ec.p + 1 && ea.pixelStep == 4 && ec.pixelStep == 4 && ec.componentStep == -1;
    // Four pixels at a time: the element one record word throughout when
    // its planes do not move.
    typedef uint16_t WideLanes __attribute__((vector_size(32)));
    typedef uint8_t WideBytes __attribute__((vector_size(16)));
    const bool elementConstant = ea.pixelStep == 0 && ec.pixelStep == 0;
    const uint64_t constantPair = elementConstant ? elementWord(ea, ec) * 0x0000000100000001u : 0;
    const int32_t weightStep = weight.pixelStep;
#if defined(__SSE2__)
    // The element's colour in three planes of one byte a pixel (an image's
    // rows) under one alpha value.
    const bool elementPlanes = ea.pixelStep == 0 && ec.pixelStep == 1;
    if ((weightStep == 1 || weightStep == 0) && (elementConstant || elementRecords || elementPlanes)) {
      // The usual rows: one weight byte a pixel or one weight throughout (an
      // opacity), and the element one word, in records or in planes.
      const RecordBlocks blocks{oc - 2,
                                bc - 2,
                                weight.p,
                                ec.p,
                                ec.componentStep,
                                _mm_set1_epi64x(static_cast<int64_t>(constantPair)),
                                _mm_set1_epi8(static_cast<char>(ea[0])),
                                weightStep == 0 ? weight.p[0] * 0x01010101u : 0,
                                inPlace};
      const int32_t count = e - px;
      int32_t done;
      if (weightStep == 1) {
        done = elementConstant ? blocks.mix<kConstantElement, true>(count)
                               : elementRecords ? blocks.mix<kRecordElement, true>(count)
                                                : blocks.mix<kPlaneElement, true>(count);
      } else {
        done = elementConstant ? blocks.mix<kConstantElement, false>(count)
                               : elementRecords ? blocks.mix<kRecordElement, false>(count)
                                                : blocks.mix<kPlaneElement, false>(count);
      }
      px += done, oa += 4 * done, oc += 4 * done, ba += 4 * done, bc += 4 * done;
      weight.p += weightStep * done;
      if (elementRecords) ea.p += 4 * done, ec.p += 4 * done;
      if (elementPlanes) ec.p += done;
    }
#endif
    for (; e - px >= 4; px += 4, oa += 16, oc += 16, ba += 16, bc += 16) {
      const int32_t w0 = weight.p[0], w1 = weight.p[weightStep], w2 = weight.p[2 * weightStep],
                    w3 = weight.p[3 * weightStep];
      weight.p += 4 * weightStep;
      if ((w0 | w1 | w2 | w3) == 0 && inPlace) {
        ea.p += 4 * ea.pixelStep, ec.p += 4 * ec.pixelStep;
        continue;
      }
      WideBytes from, to;
      std::memcpy(&from, bc - 2, sizeof from);
      if (elementConstant) {
        const uint64_t pairs[2] = {constantPair, constantPair};
        std::memcpy(&to, pairs, sizeof to);
      } else if (elementRecords) {
        std::memcpy(&to, ec.p - 2, sizeof to);
        ea.p += 16, ec.p += 16;
      } else {
        uint64_t pairs[2];
        for (uint64_t& pair : pairs) {
          const uint64_t first = elementWord(ea, ec);
          ea.next(), ec.next();
          pair = first | elementWord(ea, ec) << 32;
          ea.next(), ec.next();
        }
        std::memcpy(&to, pairs, sizeof to);
      }
      if ((w0 & w1 & w2 & w3) == 255) {
        std::memcpy(oc - 2, &to, sizeof to);
        continue;
      }
      WideLanes w;
#if defined(__SSE2__)
      // Each weight over its pixel's four lanes.
      const __m128i wb = _mm_cvtsi32_si128(w0 | w1 << 8 | w2 << 16 | w3 << 24);
      const __m128i quads = _mm_unpacklo_epi16(_mm_unpacklo_epi8(wb, wb), _mm_unpacklo_epi8(wb, wb));
      const __m128i halves[2] = {_mm_unpacklo_epi8(quads, _mm_setzero_si128()),
                                 _mm_unpackhi_epi8(quads, _mm_setzero_si128())};
      std::memcpy(&w, halves, sizeof w);
#else
      const uint64_t spread[4] = {
          static_cast<uint64_t>(w0) * 0x0001000100010001u, static_cast<uint64_t>(w1) * 0x0001000100010001u,
          static_cast<uint64_t>(w2) * 0x0001000100010001u, static_cast<uint64_t>(w3) * 0x0001000100010001u};
      std::memcpy(&w, spread, sizeof w);
#endif
      WideLanes t =
          (255 - w) * __builtin_convertvector(from, WideLanes) + w * __builtin_convertvector(to, WideLanes) + 128;
      t = (t + (t >> 8)) >> 8;
      const WideBytes out = __builtin_convertvector(t, WideBytes);
      std::memcpy(oc - 2, &out, sizeof out);
    }
    for (; e - px >= 2; px += 2, oa += 8, oc += 8, ba += 8, bc += 8) {
      const int32_t w0 = weight[0];
      weight.next();
      const int32_t w1 = weight[0];
      weight.next();
      if ((w0 | w1) == 0 && inPlace) {
        ea.next(), ec.next(), ea.next(), ec.next();
        continue;
      }
      Bytes from, to;
      std::memcpy(&from, bc - 2, sizeof from);
      if (elementRecords) {
        std::memcpy(&to, ec.p - 2, sizeof to);
        ea.p += 8, ec.p += 8;
      } else {
        const uint64_t first = elementWord(ea, ec);
        ea.next(), ec.next();
        const uint64_t words = first | elementWord(ea, ec) << 32;
        ea.next(), ec.next();
        std::memcpy(&to, &words, sizeof to);
      }
      if ((w0 & w1) == 255) {
        std::memcpy(oc - 2, &to, sizeof to);
        continue;
      }
      const uint64_t spread[2] = {static_cast<uint64_t>(w0) * 0x0001000100010001u,
                                  static_cast<uint64_t>(w1) * 0x0001000100010001u};
      Lanes w;
      std::memcpy(&w, spread, sizeof w);
      Lanes t = (255 - w) * __builtin_convertvector(from, Lanes) + w * __builtin_convertvector(to, Lanes) + 128;
      t = (t + (t >> 8)) >> 8;
      const Bytes out = __builtin_convertvector(t, Bytes);
      std::memcpy(oc - 2, &out, sizeof out);
    }
  }
  for (; px < e; ++px, oa += 4, oc += 4, ba += 4, bc += 4) {
    const int32_t w = weight[0];
    if (w == 0 && inPlace) {
      weight.next(); ea.next(); ec.next();
      continue;
    }
    if (w == 255) {
      oa[0] = static_cast<uint8_t>(ea[0]);
      oc[0] = static_cast<uint8_t>(ec[0]);
      oc[-1] = static_cast<uint8_t>(ec[1]);
      oc[-2] = static_cast<uint8_t>(ec[2]);
      weight.next(); ea.next(); ec.next();
      continue;
    }
    oa[0] = lerpByte(ba[0], ea[0], w);
    oc[0] = lerpByte(bc[0], ec[0], w);
    oc[-1] = lerpByte(bc[-1], ec[1], w);
    oc[-2] = lerpByte(bc[-2], ec[2], w);
    weight.next(); ea.next(); ec.next();
  }
}

int32_t commonEnd(PixelSource* const* inputs, int n, int32_t x, int32_t xEnd) {
  int32_t e = xEnd;
  for (int i = 0; i < n; ++i) e = inputs[i]->prepareRun(x, e);
  return e;
}

class OpacityNode final : public TripleNode {
 public:
  using TripleNode::TripleNode;
  int32_t prepareRun(int32_t x, int32_t xEnd) override {
    // Runs of full or zero opacity pass the element or the backdrop on.
    int32_t e = inputs_[0]->prepareRun(x, xEnd);
    const PlaneSet& run = inputs_[0]->activeSet();
    const bool fullShape = run.shape == nullptr || RasterContext::isFull(run.shape);
    if (fullShape && (run.alpha == nullptr || RasterContext::isFull(run.alpha))) {
      e = inputs_[2]->prepareRun(x, e);
      activePlaneSet = passBase(2) + inputs_[2]->activePlaneSet;
      return e;
    }
    if (RasterContext::isZero(run.shape) && RasterContext::isZero(run.alpha)) {
      e = inputs_[1]->prepareRun(x, e);
      activePlaneSet = passBase(1) + inputs_[1]->activePlaneSet;
      return e;
    }
    e = commonEnd(inputs_ + 1, 2, x, e);
    const PlaneSet& o = sets_[0];
    const PlaneSet& op = inputs_[0]->activeSet();
    const PlaneSet& bk = inputs_[1]->activeSet();
    const PlaneSet& el = inputs_[2]->activeSet();
    if (o.shape == nullptr && writtenComponents(o.colour) == 3 && fourBytePixels(o) && fourBytePixels(bk)) {
      mixFourBytePixels(o, Reader::of(op.alpha, x, 255), bk, Reader::of(el.alpha, x, 255),
                        Reader::of(el.colour, x, 0), x, e);
      activePlaneSet = 0;
      return e;
    }
    const bool single = writtenComponents(o.shape) <= 1 && writtenComponents(o.alpha) <= 1;
    switch (writtenComponents(o.colour)) {
      case 1: mix<1, false>(o, op, bk, el, x, e); break;
      case 3:
        if (single && constant(op.shape) && constant(op.alpha) && constant(bk.shape) && constant(bk.alpha) &&
            constant(el.shape) && constant(el.alpha) && constant(el.colour))
          mixOntoBackdropColour(o, op, bk, el, x, e);
        else if (single)
          mix<3, true>(o, op, bk, el, x, e);
        else
          mix<3, false>(o, op, bk, el, x, e);
        break;
      case 4: mix<4, false>(o, op, bk, el, x, e); break;
      default: mix<0, false>(o, op, bk, el, x, e); break;
    }
    activePlaneSet = 0;
    return e;
  }

 private:
  // Absent, or one value for every pixel.
  static bool constant(const PlaneCursor* c) { return c == nullptr || c->layout->pixelStep == 0; }

  // mix<3, true> where every input plane but the backdrop's colour is
  // constant: the shape and alpha written are one value each, and each
  // colour mixes the backdrop's with one element value by one weight.
  static void mixOntoBackdropColour(const PlaneSet& o, const PlaneSet& op, const PlaneSet& bk, const PlaneSet& el,
                                    int32_t x, int32_t e) {
    const Reader ps = Reader::of(op.shape, x, 255), pa = Reader::of(op.alpha, x, 255);
    const Reader bs = Reader::of(bk.shape, x, 255), ba = Reader::of(bk.alpha, x, 255);
    const Reader es = Reader::of(el.shape, x, 255), ea = Reader::of(el.alpha, x, 255), ec = Reader::of(el.colour, x, 0);
    const uint8_t shape = lerpByte(bs[0], es[0], ps[0]), alpha = lerpByte(ba[0], ea[0], pa[0]);
    const int32_t w = pa[0], e0 = ec[0], e1 = ec[1], e2 = ec[2];
    const PlaneWalk sw = PlaneWalk::at(o.shape, x), aw = PlaneWalk::at(o.alpha, x), cw = PlaneWalk::at(o.colour, x);
    const PlaneWalk bw = PlaneWalk::at(bk.colour, x);
    uint8_t* sp = sw.p;
    uint8_t* ap = aw.p;
    uint8_t* cp = cw.p;
    const uint8_t* bp = bw.p != nullptr ? bw.p : ec.p;
    const int32_t bs1 = bw.p != nullptr ? bw.componentStep : 0, bStep = bw.p != nullptr ? bw.pixelStep : 0;
    const int32_t cs1 = cw.componentStep, cStep = cw.pixelStep;
    const int32_t bZero = bw.p != nullptr ? 1 : 0;  // an absent backdrop colour reads as 0
    // lerpByte(b, e, w) as (255 - w) b + (w e + 128), the second term one
    // value for each colour.
    const int32_t keep = (255 - w) * bZero, k0 = w * e0 + 128, k1 = w * e1 + 128, k2 = w * e2 + 128;
    for (int32_t px = x; px < e; ++px, cp += cStep, bp += bStep) {
      if (sp != nullptr) *sp = shape, sp += sw.pixelStep;
      if (ap != nullptr) *ap = alpha, ap += aw.pixelStep;
      cp[0] = static_cast<uint8_t>(roundShift8(keep * bp[0] + k0));
      cp[cs1] = static_cast<uint8_t>(roundShift8(keep * bp[bs1] + k1));
      cp[2 * cs1] = static_cast<uint8_t>(roundShift8(keep * bp[2 * bs1] + k2));
    }
  }

  // N colour components (0: as many as the output has); Single: at most
  // one shape and one alpha component written, so their loops are tests.
  template <int32_t N, bool Single>
  static void mix(const PlaneSet& o, const PlaneSet& op, const PlaneSet& bk, const PlaneSet& el, int32_t x,
                  int32_t e) {
    Writer os = Writer::of(o.shape, x), oa = Writer::of(o.alpha, x), oc = Writer::of(o.colour, x);
    Reader ps = Reader::of(op.shape, x, 255), pa = Reader::of(op.alpha, x, 255);
    Reader bs = Reader::of(bk.shape, x, 255), ba = Reader::of(bk.alpha, x, 255), bc = Reader::of(bk.colour, x, 0);
    Reader es = Reader::of(el.shape, x, 255), ea = Reader::of(el.alpha, x, 255), ec = Reader::of(el.colour, x, 0);
    const int32_t n = N > 0 ? N : oc.n;
    const int32_t sn = Single ? (os.n != 0 ? 1 : 0) : os.n, an = Single ? (oa.n != 0 ? 1 : 0) : oa.n;
    for (int32_t px = x; px < e; ++px) {
      for (int32_t k = 0; k < sn; ++k) os.w[k] = lerpByte(bs[k], es[k], ps[k]);
      for (int32_t k = 0; k < an; ++k) oa.w[k] = lerpByte(ba[k], ea[k], pa[k]);
      const int32_t w = pa[0];
      for (int32_t k = 0; k < n; ++k) oc.w[k] = lerpByte(bc[k], ec[k], w);
      os.next(); oa.next(); oc.next();
      ps.next(); pa.next(); bs.next(); ba.next(); bc.next(); es.next(); ea.next(); ec.next();
    }
  }
};

class KnockoutNode final : public TripleNode {
 public:
  using TripleNode::TripleNode;
  int32_t prepareRun(int32_t x, int32_t xEnd) override {
    const int32_t e = commonEnd(inputs_, 3, x, xEnd);
    const PlaneSet& o = sets_[0];
    const PlaneSet& t = inputs_[0]->activeSet();
    const PlaneSet& bk = inputs_[1]->activeSet();
    const PlaneSet& h = inputs_[2]->activeSet();
    uint8_t* out = recordAt(o, x);
    const uint8_t* top = recordAt(t, x);
    const uint8_t* here = recordAt(h, x);
    const PlaneWalk back = PlaneWalk::at(bk.colour, x);
    const uint32_t bytes = 5 * static_cast<uint32_t>(e - x);
    if (out != nullptr && top != nullptr && here != nullptr && back.p != nullptr && back.pixelStep == 4 &&
        back.componentStep == -1 && bk.colour->layout->count == 3 && (out == top || apart(out, top, bytes)) &&
        apart(out, here, bytes) && apart(out, back.p - 2, 4 * static_cast<uint32_t>(e - x))) {
      runRecords(out, top, back.p, here, e - x);
    } else if (writtenComponents(o.shape) <= 1 && writtenComponents(o.alpha) <= 1 &&
               writtenComponents(o.colour) == 3) {
      run<3, true>(o, t, bk, h, x, e);
    } else {
      run<0, false>(o, t, bk, h, x, e);
    }
    activePlaneSet = 0;
    return e;
  }

 private:
  // Byte 0 (B) of pixel x's five-byte record (B, G, R, alpha, shape) when
  // the set's three planes are such records, else null.
  static uint8_t* recordAt(const PlaneSet& s, int32_t x) {
    if (s.shape == nullptr || s.alpha == nullptr || s.colour == nullptr) return nullptr;
    const PlaneLayout& sl = *s.shape->layout;
    const PlaneLayout& al = *s.alpha->layout;
    const PlaneLayout& cl = *s.colour->layout;
    if (sl.count != -1 || al.count != -1 || cl.count != 3 || cl.componentStep != -1 || sl.pixelStep != 5 ||
        al.pixelStep != 5 || cl.pixelStep != 5) {
      return nullptr;
    }
    uint8_t* c = s.colour->at(x);
    if (s.alpha->at(x) != c + 1 || s.shape->at(x) != c + 2) return nullptr;
    return c - 2;
  }
  // True when n bytes at a and n bytes at b share none.
  static bool apart(const uint8_t* a, const uint8_t* b, uint32_t n) {
    const uintptr_t p = reinterpret_cast<uintptr_t>(a), q = reinterpret_cast<uintptr_t>(b);
    return p + n <= q || q + n <= p;
  }
  // run<3, true> over records: the output, the group so far (top, the
  // output itself or apart from it) and the element here in five-byte
  // records, the backdrop colour (back at R) in the page's four-byte pixels.
  static void runRecords(uint8_t* out, const uint8_t* top, const uint8_t* back, const uint8_t* here, int32_t n) {
    int32_t i = 0;
#if defined(__SSE2__)
    // A record's four bytes (B, G, R, alpha) as 32-bit lanes: each lane is
    // rest (top - back) + 255 here, one multiply-add of 16-bit pairs, the
    // backdrop's fourth byte read as 0 so that the alpha lane is the alpha
    // sum. The alpha lane keeps its low byte, the colour lanes are clamped
    // to 0..255 by the saturating packs.
    const __m128i zero = _mm_setzero_si128(), half = _mm_set1_epi32(128);
    const __m128i lowByte = _mm_set_epi32(0xFF, -1, -1, -1);
    for (; i < n; ++i, out += 5, top += 5, here += 5, back += 4) {
      uint32_t tw, hw, bw;
      std::memcpy(&tw, top, 4);
      std::memcpy(&hw, here, 4);
      std::memcpy(&bw, back - 2, 4);
      const int32_t hs = here[4];
      const uint8_t shape = unionByte(top[4], hs);
      const __m128i t = _mm_unpacklo_epi8(_mm_cvtsi32_si128(static_cast<int32_t>(tw)), zero);
      const __m128i b = _mm_unpacklo_epi8(_mm_cvtsi32_si128(static_cast<int32_t>(bw & 0x00FFFFFFu)), zero);
      const __m128i h = _mm_unpacklo_epi8(_mm_cvtsi32_si128(static_cast<int32_t>(hw)), zero);
      const __m128i pairs = _mm_unpacklo_epi16(_mm_sub_epi16(t, b), h);
      __m128i v = _mm_add_epi32(_mm_madd_epi16(pairs, _mm_set1_epi32((255 << 16) | (255 - hs))), half);
      v = _mm_srai_epi32(_mm_add_epi32(v, _mm_srai_epi32(v, 8)), 8);
      v = _mm_and_si128(v, lowByte);
      const __m128i bytes = _mm_packus_epi16(_mm_packs_epi32(v, zero), zero);
      const uint32_t word = static_cast<uint32_t>(_mm_cvtsi128_si32(bytes));
      std::memcpy(out, &word, 4);
      out[4] = shape;
    }
#endif
    for (; i < n; ++i, out += 5, top += 5, here += 5, back += 4) {
      const int32_t hs = here[4], rest = 255 - hs;
      const int32_t shape = unionByte(top[4], hs);
      const int32_t alpha = roundShift8(top[3] * (255 - hs) + 255 * here[3] + 128);
      int32_t c[3];
      for (int32_t k = 0; k < 3; ++k) {
        const int32_t v = roundShift8(rest * (top[2 - k] - back[-k]) + 255 * here[2 - k] + 128);
        c[k] = v < 0 ? 0 : v > 255 ? 255 : v;
      }
      out[4] = static_cast<uint8_t>(shape);
      out[3] = static_cast<uint8_t>(alpha);
      out[2] = static_cast<uint8_t>(c[0]), out[1] = static_cast<uint8_t>(c[1]), out[0] = static_cast<uint8_t>(c[2]);
    }
  }

  // N colour components (0: as many as the output has); Single: at most
  // one shape and one alpha component written, so their loops are tests.
  template <int32_t N, bool Single>
  static void run(const PlaneSet& o, const PlaneSet& t, const PlaneSet& bk, const PlaneSet& h, int32_t x,
                  int32_t e) {
    Writer os = Writer::of(o.shape, x), oa = Writer::of(o.alpha, x), oc = Writer::of(o.colour, x);
    Reader ts = Reader::of(t.shape, x, 255), ta = Reader::of(t.alpha, x, 255), tc = Reader::of(t.colour, x, 0);
    Reader bc = Reader::of(bk.colour, x, 0);
    Reader hs = Reader::of(h.shape, x, 255), ha = Reader::of(h.alpha, x, 255), hc = Reader::of(h.colour, x, 0);
    const int32_t n = N > 0 ? N : oc.n;
    const int32_t sn = Single ? (os.n != 0 ? 1 : 0) : os.n, an = Single ? (oa.n != 0 ? 1 : 0) : oa.n;
    for (int32_t px = x; px < e; ++px) {
      const int32_t rest = 255 - hs[0];
      for (int32_t k = 0; k < sn; ++k) os.w[k] = unionByte(ts[k], hs[k]);
      for (int32_t k = 0; k < an; ++k) {
        oa.w[k] = static_cast<uint8_t>(roundShift8(ta[k] * (255 - hs[k]) + 255 * ha[k] + 128));
      }
      for (int32_t k = 0; k < n; ++k) {
        const int32_t v = roundShift8(rest * (tc[k] - bc[k]) + 255 * hc[k] + 128);
        oc.w[k] = static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
      }
      os.next(); oa.next(); oc.next();
      ts.next(); ta.next(); tc.next(); bc.next(); hs.next(); ha.next(); hc.next();
    }
  }
};

class ShapeNode final : public TripleNode {
 public:
  ShapeNode(RasterContext* context, const PlaneSet& output, PixelSource* s, PixelSource* b, PixelSource* e,
            const uint8_t* table)
      : TripleNode(context, output, s, b, e), table_(table) {}
  int32_t prepareRun(int32_t x, int32_t xEnd) override {
    int32_t end = inputs_[0]->prepareRun(x, xEnd);
    const PlaneSet& s = inputs_[0]->activeSet();
    if (RasterContext::isZero(s.shape)) {
      end = inputs_[1]->prepareRun(x, end);
      activePlaneSet = passBase(1) + inputs_[1]->activePlaneSet;
      return end;
    }
    if (s.shape == nullptr || RasterContext::isFull(s.shape)) {
      end = inputs_[2]->prepareRun(x, end);
      activePlaneSet = passBase(2) + inputs_[2]->activePlaneSet;
      return end;
    }
    end = inputs_[1]->prepareRun(x, end);
    end = inputs_[2]->prepareRun(x, end);
    const PlaneSet& o = sets_[0];
    const PlaneSet& b = inputs_[1]->activeSet();
    const PlaneSet& el = inputs_[2]->activeSet();
    const int32_t n = writtenComponents(o.colour);
    if (table_ == nullptr && n == 3 && o.shape == nullptr && b.shape == nullptr && RasterContext::isFull(el.shape) &&
        RasterContext::isFull(el.alpha) && fourBytePixels(o) && fourBytePixels(b)) {
      // An element of full shape and alpha painted by a shape onto the page.
      mixFourBytePixels(o, Reader::of(s.shape, x, 255), b, Reader::of(el.alpha, x, 255),
                        Reader::of(el.colour, x, 0), x, end);
    } else if (table_ != nullptr) {
      mix<0, true>(o, s, b, el, x, end);
    } else if (n == 1) {
      mix<1, false>(o, s, b, el, x, end);
    } else if (n == 3) {
      mix<3, false>(o, s, b, el, x, end);
    } else if (n == 4) {
      mix<4, false>(o, s, b, el, x, end);
    } else {
      mix<0, false>(o, s, b, el, x, end);
    }
    activePlaneSet = 0;
    return end;
  }

 private:
  // N colour components (0: as many as the output has); Table: colours of
  // partly covered pixels go through table_.
  template <int32_t N, bool Table>
  void mix(const PlaneSet& o, const PlaneSet& s, const PlaneSet& b, const PlaneSet& el, int32_t x,
           int32_t end) const {
    Writer os = Writer::of(o.shape, x), oa = Writer::of(o.alpha, x), oc = Writer::of(o.colour, x);
    Reader ss = Reader::of(s.shape, x, 255);
    Reader bs = Reader::of(b.shape, x, 255), ba = Reader::of(b.alpha, x, 255), bc = Reader::of(b.colour, x, 0);
    Reader es = Reader::of(el.shape, x, 255), ea = Reader::of(el.alpha, x, 255), ec = Reader::of(el.colour, x, 0);
    const int32_t n = N > 0 ? N : oc.n;
    for (int32_t px = x; px < end; ++px) {
      const int32_t w = ss[0];
      for (int32_t k = 0; k < os.n; ++k) os.w[k] = lerpByte(bs[k], es[k], w);
      for (int32_t k = 0; k < oa.n; ++k) oa.w[k] = lerpByte(ba[k], ea[k], w);
      for (int32_t k = 0; k < n; ++k) {
        const uint8_t v = lerpByte(bc[k], ec[k], w);
        oc.w[k] = (Table && w != 0 && w != 255) ? table_[v] : v;
      }
      os.next(); oa.next(); oc.next();
      ss.next(); bs.next(); ba.next(); bc.next(); es.next(); ea.next(); ec.next();
    }
  }

  const uint8_t* table_;
};

}  // namespace

KernelClass unionSubtractKernel() { return kernelClassOf<GroupKernel<UnionSubtract>>(); }
KernelClass sourceOverKernel() { return kernelClassOf<GroupKernel<SourceOver>>(); }
KernelClass unionSourceOverKernel() { return kernelClassOf<GroupKernel<UnionSourceOver>>(); }
KernelClass coverageUnionKernel() { return kernelClassOf<GroupKernel<CoverageUnion>>(); }
KernelClass alphaUnionKernel() { return kernelClassOf<GroupKernel<AlphaUnion>>(); }

CombineNode* createUnionSubtractNode(RasterContext* context, const IntRect& box, const PlaneSet& outputPlanes,
                                     PixelSource* first, PixelSource* second) {
  return createCombineNode(context, box, outputPlanes, first, second, unionSubtractKernel());
}

CombineKernel* createPassThroughKernel(RasterContext* context, const IntRect&, const PlaneSet* inputSet,
                                       PlaneSetList* outputList) {
  CombineKernel* k = context->create<PassThroughKernel>();
  k->ownIndex = static_cast<int32_t>(outputList->push(*inputSet));
  k->activeIndex = k->ownIndex;
  k->outputList = outputList;
  k->firstSet = inputSet;
  k->secondSet = inputSet;
  return k;
}

CombineStep* createPassThroughSelector(RasterContext* context, const IntRect& box, PixelSource* input,
                                       PlaneSetList* outputList) {
  if ((input->flags & PixelSource::kSinglePlaneSet) != 0) {
    return createPassThroughKernel(context, box, &input->planeSets[0], outputList);
  }
  CombineSelector* selector =
      context->create<CombineSelector>(context, input, static_cast<uint32_t>(input->planeSetCount));
  for (int32_t j = 0; j < input->planeSetCount; ++j) {
    selector->kernels.items.push(createPassThroughKernel(context, box, &input->planeSets[j], outputList));
  }
  return selector;
}

TripleNode::TripleNode(RasterContext* context, const PlaneSet& output, PixelSource* a, PixelSource* b,
                       PixelSource* c)
    : inputs_{a, b, c}, sets_(output, context, 4) {
  sets_.push(output);
  passBase_[1] = appendSets(&sets_, b);
  passBase_[2] = appendSets(&sets_, c);
  flags = kNoRowState;
  planeSetCount = static_cast<int32_t>(sets_.sets.count);
  planeSets = sets_.sets.begin;
}

void TripleNode::collect(RowCollector* collector) {
  for (PixelSource* p : inputs_) collectInput(p, collector);
}

void TripleNode::resetCollect() {
  for (PixelSource* p : inputs_) resetInput(p);
}

PixelSource* createOpacityNode(RasterContext* context, const PlaneSet& output, PixelSource* opacity,
                               PixelSource* backdrop, PixelSource* element) {
  if (opacity->alphaIsFull) return element;
  return context->create<OpacityNode>(context, output, opacity, backdrop, element);
}

PixelSource* createKnockoutNode(RasterContext* context, const PlaneSet& output, PixelSource* current,
                                PixelSource* initial, PixelSource* result) {
  return context->create<KnockoutNode>(context, output, current, initial, result);
}

PixelSource* createShapeNode(RasterContext* context, const PlaneSet& output, PixelSource* shape,
                             PixelSource* backdrop, PixelSource* element, const uint8_t* table) {
  return context->create<ShapeNode>(context, output, shape, backdrop, element, table);
}

}  // namespace raster
}  // namespace lumora
