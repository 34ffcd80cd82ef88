/*
 * Multiplies a source's shape and alpha by a coverage plane, run by run, while the source's colour
 * planes are referred to and not copied. The MaskedSource constructor sorts each coverage plane
 * set into pass, nothing or product and lays out one output set per pair of coverage and source
 * sets. prepareRun then asks for the run's sets and, where a product is needed, writes it into
 * scratch rows. All product sets share those rows, so a product must be consumed before the next
 * image row overwrites it.
 */
#include "engine/compositing/coverage_product.h"

#include <new>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "engine/compositing/compositor.h"
#include "engine/runtime/checked_size.h"
#include "engine/runtime/error.h"

namespace lumora {
namespace raster {
namespace {

inline uint8_t mul8(uint32_t a, uint32_t b) {
  // Rounded a * b / 255 without a division: 128 * 128 gives t = 16512, then (16512 + 64) >> 8 =
  // 64. A factor of 255 returns the other one unchanged and 0 gives 0.
  const uint32_t t = a * b + 128;
  return static_cast<uint8_t>((t + (t >> 8)) >> 8);
}

// One byte per pixel, nothing before it.
bool bytePerPixel(const PlaneCursor* c) {
  return c != nullptr && c->layout->components() == 1 && c->layout->firstOffset == 0 && c->layout->pixelStep == 1;
}

// One byte for the whole row.
bool valuePerRow(const PlaneCursor* c) {
  return c != nullptr && c->layout->components() == 1 && c->layout->firstOffset == 0 && c->layout->pixelStep == 0;
}

// Two cursors over the same bytes (the constant planes have many cursors).
bool samePlane(const PlaneCursor* a, const PlaneCursor* b) {
  return a == b || (a != nullptr && b != nullptr && a->base == b->base && a->layout == b->layout);
}

}  // namespace

PlaneCursor* createOneRowCursor(RasterContext* context, PixelBufferView* view, const PaintBox& box) {
  view->arena = &context->arena();
  const IntRect rect{box.rowX0, box.y0, box.rowX1 > box.rowX0 ? box.rowX1 : box.rowX0, box.y0 + 1};
  view->init(rect, ViewFormat{0, 1, 1, 0, 0, 0, 1, 0}, true);
  view->self = view->descriptor();
  return context->cursorFor(&view->self);
}

PlaneProduct::PlaneProduct(const PlaneSet& coverage, const PlaneSet& source, const PlaneSet& destination,
                           int32_t output)
    : coverage_(coverage), source_(source), destination_(destination), output_(output) {
  // The fast form writes only one plane, so it needs shape and alpha to coincide in both the
  // source and the destination. The layouts are tested once here and run relies on the result.
  simple_ = destination.alpha == destination.shape && bytePerPixel(destination.shape) &&
            bytePerPixel(coverage.shape) && samePlane(source.alpha, source.shape) && valuePerRow(source.shape);
}

int32_t PlaneProduct::run(int32_t x, int32_t end) const {
  // Coverage must have a shape plane here; MaskedSource turns an absent one into a pass combiner
  // before any product is built.
  const uint8_t* cov = coverage_.shape->at(x);
  uint8_t* shape = destination_.shape->at(x);
  const int32_t n = end - x;
  if (simple_) {
    const uint8_t v = *source_.shape->at(x);
    int32_t i = 0;
#if defined(__SSE2__)
    const uintptr_t s = reinterpret_cast<uintptr_t>(shape), c = reinterpret_cast<uintptr_t>(cov);
    // Each block is read before it is written, so the rows may be identical or disjoint. With a
    // partial overlap a store could change coverage bytes still to be read, so the byte loop takes
    // the whole run.
    if (s == c || s + static_cast<uint32_t>(n) <= c || c + static_cast<uint32_t>(n) <= s) {
      // Sixteen pixels a step in 16-bit lanes, where c v + 128 and
      // t + (t >> 8) stay below 2^16.
      const __m128i zero = _mm_setzero_si128(), k128 = _mm_set1_epi16(128), value = _mm_set1_epi16(v);
      auto product = [&](__m128i lanes) {
        const __m128i t = _mm_add_epi16(_mm_mullo_epi16(lanes, value), k128);
        return _mm_srli_epi16(_mm_add_epi16(t, _mm_srli_epi16(t, 8)), 8);
      };
      for (; n - i >= 16; i += 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(cov + i));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(shape + i),
                         _mm_packus_epi16(product(_mm_unpacklo_epi8(bytes, zero)), product(_mm_unpackhi_epi8(bytes, zero))));
      }
    }
#endif
    for (; i < n; ++i) shape[i] = mul8(cov[i], v);
    return output_;
  }
  // With a shared row the shape product also serves as the alpha, which holds because MaskedSource
  // shares the row only if shape and alpha agree in each source set.
  uint8_t* alpha = destination_.alpha != destination_.shape ? destination_.alpha->at(x) : nullptr;
  const ptrdiff_t covStep = coverage_.shape->layout->pixelStep;
  const uint8_t* ss = source_.shape != nullptr ? source_.shape->at(x) : nullptr;
  const uint8_t* sa = source_.alpha != nullptr ? source_.alpha->at(x) : nullptr;
  const ptrdiff_t ssStep = ss != nullptr ? source_.shape->layout->pixelStep : 0;
  const ptrdiff_t saStep = sa != nullptr ? source_.alpha->layout->pixelStep : 0;
  for (int32_t i = 0; i < n; ++i, cov += covStep) {
    shape[i] = mul8(*cov, ss != nullptr ? ss[i * ssStep] : 255);
    if (alpha != nullptr) alpha[i] = mul8(*cov, sa != nullptr ? sa[i * saStep] : 255);
  }
  return output_;
}

int32_t PlaneSetSelector::run(int32_t sourceSet, int32_t x, int32_t end) const {
  if (sourceSet < 0 || sourceSet >= count_) throwRuntimeError(kErrBadData);
  return products_[sourceSet].run(x, end);
}

MaskedSource::MaskedSource(RasterContext* context, const PaintBox& paintBox, PixelSource* coverage,
                           PixelSource* source)
    : coverage_(coverage), source_(source) {
  flags = kNoRowState;
  IntRect::intersect(&box, coverage->box, source->box);
  const int32_t sourceSets = source->planeSetCount;
  const int32_t coverageSets = coverage->planeSetCount;
  // Set j of the source under set i of the coverage sits at i * sourceSets + j: with 2 coverage
  // and 3 source sets there are 6 entries, and the pair (1, 2) is entry 5.
  const uint32_t pairs = checkedMulSize(static_cast<uint32_t>(coverageSets), static_cast<uint32_t>(sourceSets)).value;
  planeSets = static_cast<PlaneSet*>(context->allocate(checkedMulSize(pairs, sizeof(PlaneSet)).value));
  planeSetCount = static_cast<int32_t>(pairs);
  combiners_ = static_cast<Combiner*>(
      context->allocate(checkedMulSize(static_cast<uint32_t>(coverageSets), sizeof(Combiner)).value));

  // The products' planes; alpha shares the shape row when every source
  // set has one plane for both.
  bool shared = true;
  for (int32_t j = 0; j < sourceSets; ++j) shared = shared && samePlane(source->planeSets[j].shape, source->planeSets[j].alpha);
  PlaneCursor* shape = createOneRowCursor(context, &shapeRow_, paintBox);
  PlaneCursor* alpha = shared ? shape : createOneRowCursor(context, &alphaRow_, paintBox);
  PlaneCursor* zero = context->cursorFor(context->zeroPlane());
  const PlaneSet nothing{zero, zero, nullptr};

  for (int32_t i = 0; i < coverageSets; ++i) {
    const PlaneSet& c = coverage->planeSets[i];
    const int32_t first = i * sourceSets;
    Combiner* combiner = new (&combiners_[i]) Combiner{kPass, first, PlaneSetSelector(nullptr, 0)};
    if (c.shape == nullptr || RasterContext::isFull(c.shape)) {
      for (int32_t j = 0; j < sourceSets; ++j) planeSets[first + j] = source->planeSets[j];
      continue;
    }
    if (RasterContext::isZero(c.shape)) {
      combiner->kind = kNothing;
      for (int32_t j = 0; j < sourceSets; ++j) planeSets[first + j] = nothing;
      continue;
    }
    combiner->kind = kProduct;
    PlaneProduct* products = static_cast<PlaneProduct*>(
        context->allocate(checkedMulSize(static_cast<uint32_t>(sourceSets), sizeof(PlaneProduct)).value));
    for (int32_t j = 0; j < sourceSets; ++j) {
      const PlaneSet& s = source->planeSets[j];
      planeSets[first + j] = PlaneSet{shape, alpha, s.colour};
      new (&products[j]) PlaneProduct(c, s, planeSets[first + j], first + j);
    }
    combiner->selector = PlaneSetSelector(products, sourceSets);
  }
  if (planeSetCount == 1 && RasterContext::isFull(planeSets[0].shape) && RasterContext::isFull(planeSets[0].alpha)) {
    shapeIsFull = alphaIsFull = 1;
  }
}

int32_t MaskedSource::prepareRun(int32_t x, int32_t xEnd) {
  // The source is asked only up to the coverage's end, so both inputs keep one plane set over the
  // returned run. For xEnd 100, a coverage end of 40 and a source end of 25, the products cover
  // [x, 25).
  int32_t end = coverage_->prepareRun(x, xEnd);
  const Combiner& c = combiners_[coverage_->activePlaneSet];
  // Under zero coverage the source is not prepared at all; the entries of this combiner are
  // identical, so the first one will do.
  if (c.kind == kNothing) {
    activePlaneSet = c.firstSet;
    return end;
  }
  end = source_->prepareRun(x, end);
  const int32_t set = source_->activePlaneSet;
  activePlaneSet = c.kind == kPass ? c.firstSet + set : c.selector.run(set, x, end);
  return end;
}

void MaskedSource::collect(RowCollector* collector) {
  // This node's setRow and nextRow do nothing, so the inputs have to reach the collector by
  // themselves.
  collectInput(coverage_, collector);
  collectInput(source_, collector);
}

void MaskedSource::resetCollect() {
  resetInput(coverage_);
  resetInput(source_);
}

}  // namespace raster
}  // namespace lumora
