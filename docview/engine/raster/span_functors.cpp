/*
 * Moves or combines one span of 8-bit pixels at a time, reaching each plane through a small view
 * that hides its layout. For output, chooseTransfer compares two plane sets once and returns a
 * kind, and TransferFunctor::processSpan relies on that choice for its byte offsets. For
 * compositing, SpanDispatch asks upstream for a run, picks the functor of the active plane set and
 * passes on its marker. CompositeFunctor::processSpan then applies one operation to every pixel,
 * replacing a missing input plane by a neutral value and skipping a missing result plane.
 */
#include "engine/raster/span_functors.h"

#include <cstring>

namespace lumora {
namespace raster {
namespace {

// Component k of pixel x through a plane row view.
struct View {
  uint8_t* p = nullptr;
  int32_t pixelStep = 0;
  int32_t componentStep = 0;
  int32_t components = 0;

  static View at(const PlaneCursor* c, int32_t x) {
    View v;
    // A missing plane gives a view with a null pointer, which next() leaves null, so loops may
    // advance every view without testing it.
    if (c == nullptr) return v;
    const PlaneLayout& l = *c->layout;
    v.p = c->at(x);
    v.pixelStep = l.pixelStep;
    // A negative count gives step 0: every k then reads the same byte, so such a plane can be
    // indexed with the k of a three-component colour plane.
    v.componentStep = l.count < 0 ? 0 : l.componentStep;
    v.components = l.components();
    return v;
  }
  bool present() const { return p != nullptr; }
  uint8_t& operator[](int32_t k) const { return p[k * componentStep]; }
  void next() {
    if (p != nullptr) p += pixelStep;
  }
};

// The two offset conditions together force equal bases, with alpha one byte after the first colour
// component: colour offsets 2, 1, 0 go with alpha offset 3. A shape plane rules the layout out,
// since the four-byte loops would not write it.
bool isBgra(const PlaneSet& s) {
  const PlaneCursor* a = s.alpha;
  const PlaneCursor* c = s.colour;
  if (s.shape != nullptr || a == nullptr || c == nullptr) return false;
  const PlaneLayout& al = *a->layout;
  const PlaneLayout& cl = *c->layout;
  return al.components() == 1 && al.pixelStep == 4 && cl.count == 3 && cl.pixelStep == 4 &&
         cl.componentStep == -1 && a->base + al.firstOffset == c->base + cl.firstOffset + 1 &&
         cl.firstOffset - 2 == al.firstOffset - 3;
}

bool opaqueOrAbsent(const PlaneCursor* c) { return c == nullptr || RasterContext::isFull(c); }
bool zeroOrAbsent(const PlaneCursor* c) { return c == nullptr || RasterContext::isZero(c); }
// Two missing planes count as the same memory, one missing plane does not; chooseTransfer needs
// this to skip a copy when both sets lack a plane.
bool sameMemory(const PlaneCursor* a, const PlaneCursor* b) {
  if (a == nullptr || b == nullptr) return a == b;
  return a->base == b->base && a->layout->firstOffset == b->layout->firstOffset &&
         a->layout->pixelStep == b->layout->pixelStep;
}

// True when the bytes [a, a + bytes) and [b, b + bytes) do not meet.
bool apart(const uint8_t* a, const uint8_t* b, size_t bytes) {
  // Compared as integers because ordering pointers into different arrays is not defined. Ranges
  // that only touch count as apart, which is enough for memcpy.
  const uintptr_t p = reinterpret_cast<uintptr_t>(a), q = reinterpret_cast<uintptr_t>(b);
  return p + bytes <= q || q + bytes <= p;
}

void copyPlane(const PlaneCursor* dst, const PlaneCursor* src, int32_t x0, int32_t x1) {
  if (dst == nullptr || src == nullptr || x0 >= x1) return;
  View d = View::at(dst, x0), s = View::at(src, x0);
  const size_t count = static_cast<size_t>(x1 - x0);
  // Packed rows of one layout copy as a block; a constant one-component
  // source fills a packed one-component row.
  const int32_t n = d.components;
  const bool packed = d.pixelStep == n && (n == 1 || d.componentStep == 1);
  if (packed && s.components == n && s.pixelStep == n && (n == 1 || s.componentStep == 1) &&
      apart(d.p, s.p, count * static_cast<size_t>(n))) {
    std::memcpy(d.p, s.p, count * static_cast<size_t>(n));
    return;
  }
  // Pixel step 0 means that one stored pixel serves the whole row, so its first byte is the fill
  // value; the general loop would give the same bytes.
  if (packed && n == 1 && s.pixelStep == 0) {
    std::memset(d.p, s.p[0], count);
    return;
  }
  for (int32_t x = x0; x < x1; ++x, d.next(), s.next()) {
    // A source with fewer components repeats its last one, so a one-component source spreads over
    // all three components of an RGB destination.
    for (int32_t k = 0; k < d.components; ++k) d[k] = s[k < s.components ? k : s.components - 1];
  }
}

// The coverage of a functor: the first plane of its first input.
const PlaneCursor* coverageOf(const PlaneSet& s) {
  if (s.shape != nullptr) return s.shape;
  if (s.alpha != nullptr) return s.alpha;
  return s.colour;
}

}  // namespace

// The order of the tests decides. A constant colour with neither shape nor alpha passes both the
// opaque and the zero test and becomes opaque because that test comes first. Each kind but kPlanes
// and kNothing implies a BGRA destination and a source colour plane, which processSpan
// dereferences unchecked.
TransferFunctor::Kind chooseTransfer(const PlaneSet& d, const PlaneSet& s) {
  if (sameMemory(d.shape, s.shape) && sameMemory(d.alpha, s.alpha) && sameMemory(d.colour, s.colour)) {
    return TransferFunctor::kNothing;
  }
  if (isBgra(d)) {
    const PlaneCursor* c = s.colour;
    const bool rgbOrder = c != nullptr && c->layout->count == 3 && c->layout->componentStep == -1 &&
                          c->layout->firstOffset == 2;
    if (opaqueOrAbsent(s.shape) && opaqueOrAbsent(s.alpha) && rgbOrder && c->layout->pixelStep == 0) {
      return TransferFunctor::kConstantOpaque;
    }
    if (opaqueOrAbsent(s.shape) && opaqueOrAbsent(s.alpha) && c != nullptr && c->layout->count == 3 &&
        c->layout->pixelStep == 3 && c->layout->componentStep == 1) {
      return TransferFunctor::kBgraFromRgbOpaque;
    }
    // Tested before the transparent kinds, so a BGRA source whose alpha is zero is still copied as
    // four whole bytes.
    if (isBgra(s)) return TransferFunctor::kPixel4;
    if (zeroOrAbsent(s.shape) && zeroOrAbsent(s.alpha) && rgbOrder && c->layout->pixelStep == 4) {
      return TransferFunctor::kBgraTransparent;
    }
    if (zeroOrAbsent(s.shape) && zeroOrAbsent(s.alpha) && rgbOrder && c->layout->pixelStep == 0) {
      return TransferFunctor::kConstantTransparent;
    }
  }
  return TransferFunctor::kPlanes;
}

void TransferFunctor::processSpan(int32_t x0, int32_t x1) {
  if (x0 >= x1 || kind == kNothing) return;
  if (kind == kPlanes) {
    copyPlane(destination.shape, source.shape, x0, x1);
    copyPlane(destination.alpha, source.alpha, x0, x1);
    copyPlane(destination.colour, source.colour, x0, x1);
    return;
  }
  // BGRA destination: colour bytes 2, 1, 0 (R, G, B) and alpha byte 3.
  uint8_t* d = destination.alpha->at(x0) - 3;
  const View c = View::at(source.colour, x0);
  // For the BGR-ordered kinds s points at the red byte, offset 2 of its pixel, hence the negative
  // indices and the copy from s - 2. The constant kinds never advance it.
  const uint8_t* s = c.p;
  for (int32_t x = x0; x < x1; ++x, d += 4) {
    switch (kind) {
      case kConstantOpaque:
        d[2] = s[0], d[1] = s[-1], d[0] = s[-2], d[3] = 255;
        break;
      case kBgraFromRgbOpaque:
        d[2] = s[0], d[1] = s[1], d[0] = s[2], d[3] = 255;
        s += 3;
        break;
      case kPixel4:
        std::memcpy(d, s - 2, 4);
        s += 4;
        break;
      case kBgraTransparent:
        d[2] = s[0], d[1] = s[-1], d[0] = s[-2], d[3] = 0;
        s += 4;
        break;
      default:  // constant transparent
        d[2] = s[0], d[1] = s[-1], d[0] = s[-2], d[3] = 0;
        break;
    }
  }
}

void CompositeFunctor::processSpan(int32_t x0, int32_t x1) {
  if (x0 < x1) {
    if (op == kUnionPlane || op == kScalePlane) {
      View r = View::at(coverageOf(result), x0), a = View::at(coverageOf(first), x0);
      View b = View::at(coverageOf(second), x0);
      // The scale factor is read once, at x0, and holds for the whole span; without a second input
      // it is 255, which leaves values unchanged.
      const int32_t k = b.present() ? b[0] : 255;
      for (int32_t x = x0; x < x1; ++x, r.next(), a.next(), b.next()) {
        if (!r.present() || !a.present()) break;
        r[0] = static_cast<uint8_t>(op == kUnionPlane ? union8(a[0], b.present() ? b[0] : 0) : mul8(a[0], k));
      }
    } else {
      View rs = View::at(result.shape, x0), ra = View::at(result.alpha, x0), rc = View::at(result.colour, x0);
      View fs = View::at(first.shape, x0), fa = View::at(first.alpha, x0), fc = View::at(first.colour, x0);
      View ss = View::at(second.shape, x0), sa = View::at(second.alpha, x0), sc = View::at(second.colour, x0);
      View ts = View::at(third.shape, x0), ta = View::at(third.alpha, x0), tc = View::at(third.colour, x0);
      View cov = View::at(coverageOf(first), x0);
      // The third argument stands in for a missing plane, so each call below states its own
      // default: usually 255 for coverage and 0 for colour.
      auto rd = [](const View& v, int32_t k, int32_t absent) { return v.present() ? v[k] : absent; };
      for (int32_t x = x0; x < x1; ++x) {
        switch (op) {
          case kLerpTable:
          case kLerpTableBgra:
          case kLerpTableBgraConstant:
          case kLerpTableBgraConstantCoverage:
          case kLerp:
          case kLerpBgra:
          case kLerpBgraConstantCoverage:
          case kLerpBgraConstant: {
            // Depends on the enum order: the four table operations must stay the first ones, or
            // this comparison selects the wrong set.
            const bool tabled = op <= kLerpTableBgraConstantCoverage && table != nullptr;
            for (int32_t k = 0; k < rs.components && rs.present(); ++k)
              rs[k] = static_cast<uint8_t>(lerp8(rd(ss, k, 0), rd(ts, k, 255), rd(cov, k, 255)));
            for (int32_t k = 0; k < ra.components && ra.present(); ++k)
              ra[k] = static_cast<uint8_t>(lerp8(rd(sa, k, 0), rd(ta, k, 255), rd(cov, k, 255)));
            for (int32_t k = 0; k < rc.components && rc.present(); ++k) {
              const int32_t c = rd(cov, k, 255);
              const int32_t from = rd(sc, k, 0), to = rd(tc, k, 0);
              // lerp8 already returns the exact ends at weights 0 and 255; the separate branches
              // keep those values out of the table. From 100 to 200 at coverage 128 the mix is
              // 150, and table[150] is stored.
              if (c == 0) {
                rc[k] = static_cast<uint8_t>(from);
              } else if (c == 255) {
                rc[k] = static_cast<uint8_t>(to);
              } else {
                const int32_t v = lerp8(from, to, c);
                rc[k] = static_cast<uint8_t>(tabled ? table[v] : v);
              }
            }
            break;
          }
          // Shape is weighted by the first input's shape, but alpha and colour by its alpha, so
          // the shared coverage view is not used here.
          case kLerpShapeAlpha:
            for (int32_t k = 0; k < rs.components && rs.present(); ++k)
              rs[k] = static_cast<uint8_t>(lerp8(rd(ss, k, 0), rd(ts, k, 255), rd(fs, k, 255)));
            for (int32_t k = 0; k < ra.components && ra.present(); ++k)
              ra[k] = static_cast<uint8_t>(lerp8(rd(sa, k, 0), rd(ta, k, 255), rd(fa, k, 255)));
            for (int32_t k = 0; k < rc.components && rc.present(); ++k)
              rc[k] = static_cast<uint8_t>(lerp8(rd(sc, k, 0), rd(tc, k, 0), rd(fa, k, 255)));
            break;
          case kUnionCopyColour:
          case kUnionAlpha:
          case kOver:
          case kOverKeepSecond:
            for (int32_t k = 0; k < rs.components && rs.present(); ++k)
              rs[k] = static_cast<uint8_t>(op == kUnionCopyColour || op == kOver ? union8(rd(fs, k, 0), rd(ss, k, 0))
                                                                                  : rd(ss, k, 255));
            for (int32_t k = 0; k < ra.components && ra.present(); ++k)
              ra[k] = static_cast<uint8_t>(op == kOverKeepSecond ? rd(sa, k, 255) : union8(rd(fa, k, 0), rd(sa, k, 0)));
            // The second input lies over the first, its colour being premultiplied: second 60 with
            // alpha 128 over first 200 gives 160.
            for (int32_t k = 0; k < rc.components && rc.present(); ++k)
              rc[k] = static_cast<uint8_t>(op == kOver || op == kOverKeepSecond
                                               ? over8(rd(sc, k, 0), rd(fc, k, 0), rd(sa, k, 255))
                                               : rd(sc, k, 0));
            break;
          case kKnockout:
            for (int32_t k = 0; k < rs.components && rs.present(); ++k)
              rs[k] = static_cast<uint8_t>(union8(rd(ts, k, 0), rd(fs, k, 0)));
            for (int32_t k = 0; k < ra.components && ra.present(); ++k)
              ra[k] = static_cast<uint8_t>(over8(rd(ta, k, 0), rd(fa, k, 0), rd(ts, k, 255)));
            for (int32_t k = 0; k < rc.components && rc.present(); ++k) {
              // Takes the second input's colour out of the first's, scales the difference by the
              // complement of the third's shape and adds the third's colour. The difference may be
              // negative: 40 - 100 with shape and third colour 0 yields v = -60, which the clamp
              // turns into 0.
              const int32_t u = (255 - rd(ts, k, 255)) * (rd(fc, k, 0) - rd(sc, k, 0)) + 255 * rd(tc, k, 0) + 128;
              const int32_t v = (u + (u >> 8)) >> 8;
              rc[k] = static_cast<uint8_t>(v > 254 ? 255 : v < 0 ? 0 : v);
            }
            break;
          case kRemoveBackdrop: {
            for (int32_t k = 0; k < rs.components && rs.present(); ++k) rs[k] = static_cast<uint8_t>(rd(ss, k, 255));
            // Computed ahead of the loop because the colour step needs an alpha even when the
            // result has no alpha plane.
            int32_t alpha = union8(rd(fa, 0, 0), rd(sa, 0, 0));
            for (int32_t k = 0; k < ra.components && ra.present(); ++k) {
              ra[k] = static_cast<uint8_t>(union8(rd(fa, k, 0), rd(sa, k, 0)));
              alpha = ra[k];
            }
            for (int32_t k = 0; k < rc.components && rc.present(); ++k) {
              // The backdrop's share is what shows through the alpha: with first colour 100 and
              // alpha 200 it is 22, so a second colour of 150 becomes 128. The upper bound keeps
              // the premultiplied colour from exceeding alpha; 250 would give 228 and is stored as
              // 200.
              const int32_t b = mul8(rd(fc, k, 0), 255 - alpha);
              const int32_t s = rd(sc, k, 0);
              rc[k] = static_cast<uint8_t>(s < b ? 0 : (s - b < alpha ? s - b : alpha));
            }
            break;
          }
          case kUnionWithMask:
          case kMultiplyByMask: {
            // Missing coverage reads as 255, which leaves values unchanged when multiplying but
            // turns them all into 255 in a union.
            auto f = [this](int32_t c, int32_t v) { return op == kUnionWithMask ? union8(c, v) : mul8(c, v); };
            for (int32_t k = 0; k < rs.components && rs.present(); ++k)
              rs[k] = static_cast<uint8_t>(f(rd(cov, k, 255), rd(ss, k, 255)));
            for (int32_t k = 0; k < ra.components && ra.present(); ++k)
              ra[k] = static_cast<uint8_t>(f(rd(cov, k, 255), rd(sa, k, 255)));
            for (int32_t k = 0; k < rc.components && rc.present(); ++k)
              rc[k] = static_cast<uint8_t>(f(rd(cov, k, 255), rd(sc, k, 0)));
            break;
          }
          case kMaskComplement:
          case kLerpColourToAlpha:
            for (int32_t k = 0; k < rs.components && rs.present(); ++k) rs[k] = static_cast<uint8_t>(rd(ss, k, 255));
            for (int32_t k = 0; k < ra.components && ra.present(); ++k) ra[k] = static_cast<uint8_t>(rd(sa, k, 255));
            // For the complement, the masked difference equals 255 - (alpha - colour) of the first
            // input while colour does not exceed alpha: alpha 200 and colour 50 give 105, equal
            // values give 255. The other operation moves the second's colour toward its own alpha,
            // weighted by the first's colour.
            for (int32_t k = 0; k < rc.components && rc.present(); ++k) {
              rc[k] = static_cast<uint8_t>(
                  op == kMaskComplement ? mul8(rd(sc, k, 0), (rd(fc, k, 0) - rd(fa, k, 255) - 1) & 0xFF)
                                        : lerp8(rd(sc, k, 0), rd(sa, k, 255), rd(fc, k, 0)));
            }
            break;
          default:
            break;
        }
        rs.next(); ra.next(); rc.next();
        fs.next(); fa.next(); fc.next();
        ss.next(); sa.next(); sc.next();
        ts.next(); ta.next(); tc.next();
        cov.next();
      }
    }
  }
  // Set for an empty span too, so SpanDispatch always copies the index of the functor it called.
  marker = index;
}

// activePlaneSet is read only after prepareRun returns, and the functor stops at the end that call
// gave, not at x1. The functor array needs an entry for each plane set index upstream can make
// active.
void SpanDispatch::processSpan(int32_t x0, int32_t x1) {
  const int32_t end = upstream_->prepareRun(x0, x1);
  CompositeFunctor* f = functors_[upstream_->activePlaneSet];
  f->processSpan(x0, end);
  marker = f->marker;
  markerCopy = f->marker;
}

}  // namespace raster
}  // namespace lumora
