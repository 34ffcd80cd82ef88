#include "engine/content/shading_painter.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "engine/compositing/blend_math.h"
#include "engine/compositing/combine_node.h"
#include "engine/compositing/constant_color.h"
#include "engine/compositing/group_target.h"
#include "engine/compositing/image_paint.h"
#include "engine/content/clip_path.h"
#include "engine/content/radial_lanes.h"
#include "engine/raster/sampled_coverage.h"
#include "engine/runtime/checked_size.h"
#include "engine/runtime/error.h"
#include "engine/store/pdf/access.h"

namespace lumora {
namespace shading {

namespace {

[[noreturn]] void bad() { throwRuntimeError(kErrBadData); }

Fixed saturate(int64_t v) {
  if (v > kFixedMax) return kFixedMax;
  if (v < kFixedMin) return kFixedMin;
  return static_cast<Fixed>(v);
}

Fixed mul(Fixed a, Fixed b) { return saturate((static_cast<int64_t>(a) * b) >> 16); }

// Extend words 0 and 1 wrap nothing; 2 repeats and 3 reflects.
int32_t wrapMode(int32_t extend) {
  static const int32_t kModes[4] = {0, 0, 1, 2};
  return extend >= 0 && extend < 4 ? kModes[extend] : 0;
}

// Inputs a function list or a colour space reads: at least the largest
// function input count, the function outputs and the space's components.
uint32_t scratchWords(const graphics::FunctionList* functions, const graphics::ColorSpace* space) {
  uint32_t n = graphics::kMaxFunctionInputs;
  if (space != nullptr && static_cast<uint32_t>(space->componentCount()) > n) n = space->componentCount();
  if (functions != nullptr) {
    const uint32_t outputs = functions->count() == 1 ? functions->at(0).function->outputCount() : functions->count();
    if (outputs > n) n = outputs;
  }
  return n;
}

// A shading's colour source cut by a coverage source (its BBox): whole
// coverage passes the source's runs through, none paints nothing, and
// partial coverage multiplies shape, alpha and the premultiplied colour.
class CoverageClipNode final : public raster::PixelSource {
 public:
  CoverageClipNode(raster::RasterContext* context, const raster::PaintBox& box, raster::PixelSource* coverage,
                   raster::PixelSource* source, int32_t components)
      : coverage_(coverage), source_(source), components_(components) {
    flags = kNoRowState;
    IntRect::intersect(&this->box, coverage->box, source->box);
    shape_ = raster::createOneRowCursor(context, &shapeRow_, box);
    alpha_ = raster::createOneRowCursor(context, &alphaRow_, box);
    colourRow_.arena = &context->arena();
    colourRow_.init(IntRect{box.rowX0, box.y0, box.rowX1 > box.rowX0 ? box.rowX1 : box.rowX0 + 1, box.y0 + 1},
                    raster::ViewFormat{0, components, components, 0, 0, 0, 1, 0}, true);
    colourRow_.self = colourRow_.descriptor();
    colour_ = context->cursorFor(&colourRow_.self);
    raster::PlaneCursor* zero = context->cursorFor(context->zeroPlane());
    planeSetCount = 2 + source->planeSetCount;
    planeSets = static_cast<raster::PlaneSet*>(
        context->allocate(checkedMulSize(static_cast<uint32_t>(planeSetCount), sizeof(raster::PlaneSet)).value));
    planeSets[0] = raster::PlaneSet{zero, zero, zero};
    planeSets[1] = raster::PlaneSet{shape_, alpha_, colour_};
    for (int32_t i = 0; i < source->planeSetCount; ++i) planeSets[2 + i] = source->planeSets[i];
  }
  void setRow(int32_t) override {}
  void nextRow() override {}
  int32_t prepareRun(int32_t x, int32_t xEnd) override {
    int32_t end = coverage_->prepareRun(x, xEnd);
    const raster::PlaneSet& c = coverage_->activeSet();
    if (c.shape == nullptr || raster::RasterContext::isZero(c.shape)) {
      activePlaneSet = 0;
      return end;
    }
    end = source_->prepareRun(x, end);
    if (raster::RasterContext::isFull(c.shape)) {
      activePlaneSet = 2 + source_->activePlaneSet;
      return end;
    }
    const raster::PlaneSet& s = source_->activeSet();
    raster::PlaneWalk cov = raster::PlaneWalk::at(c.shape, x);
    raster::PlaneWalk ss = raster::PlaneWalk::at(s.shape, x), sa = raster::PlaneWalk::at(s.alpha, x);
    raster::PlaneWalk sc = raster::PlaneWalk::at(s.colour, x);
    raster::PlaneWalk os = raster::PlaneWalk::at(shape_, x), oa = raster::PlaneWalk::at(alpha_, x);
    raster::PlaneWalk oc = raster::PlaneWalk::at(colour_, x);
    for (int32_t px = x; px < end; ++px) {
      const int32_t k = cov[0];
      os[0] = static_cast<uint8_t>(transparency::mul8(k, ss.p != nullptr ? ss[0] : 255));
      oa[0] = static_cast<uint8_t>(transparency::mul8(k, sa.p != nullptr ? sa[0] : 255));
      for (int32_t i = 0; i < components_; ++i) {
        oc[i] = static_cast<uint8_t>(transparency::mul8(k, sc.p != nullptr ? sc[i] : 0));
      }
      cov.next(); ss.next(); sa.next(); sc.next(); os.next(); oa.next(); oc.next();
    }
    activePlaneSet = 1;
    return end;
  }
  void collect(raster::RowCollector* collector) override {
    collectInput(coverage_, collector);
    collectInput(source_, collector);
  }
  void resetCollect() override {
    resetInput(coverage_);
    resetInput(source_);
  }

 private:
  raster::PixelSource* coverage_;
  raster::PixelSource* source_;
  int32_t components_;
  raster::PixelBufferView shapeRow_;
  raster::PixelBufferView alphaRow_;
  raster::PixelBufferView colourRow_;
  raster::PlaneCursor* shape_;
  raster::PlaneCursor* alpha_;
  raster::PlaneCursor* colour_;
};

}  // namespace

ColorTable::ColorTable(raster::RasterContext* ctx, const graphics::FunctionList* fl,
                       const graphics::ColorSpace* shadingSpace, const graphics::ColorSpace* targetSpace)
    : noColorSpace(shadingSpace == nullptr ? 1 : 0),
      context(ctx),
      functions(fl),
      targetComponents(targetSpace->componentCount()) {
  MemoryContext* arena = &ctx->arena();
  inputWords = scratchWords(fl, shadingSpace);
  input = static_cast<Fixed*>(arena->allocate(checkedMulSize(inputWords, sizeof(Fixed)).value));
  std::memset(input, 0, inputWords * sizeof(Fixed));
  const uint32_t outs = targetComponents > 4 ? static_cast<uint32_t>(targetComponents) : 4u;
  output = static_cast<Fixed*>(arena->allocate(outs * sizeof(Fixed)));
  std::memset(output, 0, outs * sizeof(Fixed));
  if (shadingSpace != nullptr) converter = shadingSpace->createConverter16(targetSpace, false, arena);
  if (fl != nullptr) {
    argumentWords = graphics::kMaxFunctionInputs;
    for (uint32_t i = 0; i < fl->count(); ++i) {
      const uint32_t m = fl->at(i).function->inputCount();
      if (m > argumentWords) argumentWords = m;
    }
    arguments = static_cast<Fixed*>(arena->allocate(checkedMulSize(argumentWords, sizeof(Fixed)).value));
    std::memset(arguments, 0, argumentWords * sizeof(Fixed));
  }
}

void ColorTable::evaluate(uint8_t* out, int32_t stride, const Fixed* inputs) {
  if (converter == nullptr) throwRuntimeError(kErrBadData);
  if (functions != nullptr) {
    const uint32_t written = argumentCount < argumentWords ? argumentCount : argumentWords;
    uint32_t i = 0;
    if (written == 2) {
      arguments[0] = inputs[0];
      arguments[1] = inputs[1];
      i = 2;
    }
    for (; i < written; ++i) arguments[i] = inputs[i];
    for (; i < argumentsWritten; ++i) arguments[i] = 0;
    argumentsWritten = written;
    functions->evaluate(input, arguments);
  } else {
    for (uint32_t i = 0; i < argumentCount && i < inputWords; ++i) input[i] = inputs[i];
  }
  writeInput(out, stride);
}

__attribute__((always_inline)) inline void ColorTable::writeInput(uint8_t* out, int32_t stride) {
  if (converter->copiesComponents == color::ColorConverter::kCopiesWords && converter->linearize == 0 &&
      converter->componentCount == targetComponents) {
    // The byte narrowing clamps to [0, 1.0] as the converter would.
    const uint8_t* from = converter->copiedFrom;
    if (targetComponents == 3) {
      const Fixed c0 = input[from[0]], c1 = input[from[1]], c2 = input[from[2]];
      out[0] = raster::fixedToColourByte(c0);
      out[stride] = raster::fixedToColourByte(c1);
      out[2 * stride] = raster::fixedToColourByte(c2);
      return;
    }
    for (int32_t i = 0; i < targetComponents; ++i) out[i * stride] = raster::fixedToColourByte(input[from[i]]);
    return;
  }
  converter->convertPixel(output, sizeof(Fixed), input, sizeof(Fixed));
  if (targetComponents == 3) {
    out[0] = raster::fixedToColourByte(output[0]);
    out[stride] = raster::fixedToColourByte(output[1]);
    out[2 * stride] = raster::fixedToColourByte(output[2]);
    return;
  }
  for (int32_t i = 0; i < targetComponents; ++i) out[i * stride] = raster::fixedToColourByte(output[i]);
}

bool ColorTable::mayEvaluateFunctionLanes() const {
  if (converter == nullptr || functions == nullptr || table != nullptr || functions->count() != 1) return false;
  const graphics::Function* f = functions->at(0).function.get();
  return f->kind() == graphics::Function::kCalculator ||
         (f->kind() == graphics::Function::kSampled && f->inputCount() <= 2);
}

bool ColorTable::evaluateFunctionLanes(const Fixed* inputs, uint32_t count) {
  if (!mayEvaluateFunctionLanes() || count > kColorLanes) return false;
  graphics::Function* f = functions->at(0).function.get();
  const uint32_t m = f->inputCount(), n = f->outputCount();
  if (m == 0 || n == 0) return false;
  allocateLanes(f);
  // The function reads m arguments: the lookup's inputs, then zeros.
  const uint32_t written = argumentCount < argumentWords ? argumentCount : argumentWords;
  const uint32_t given = written < m ? written : m;
  const Fixed* arguments = inputs;
  if (given != m) {
    for (uint32_t i = 0; i < m; ++i) {
      if (i < given)
        std::memcpy(laneInputs + i * kColorLanes, inputs + i * kColorLanes, sizeof(Fixed) * count);
      else
        std::memset(laneInputs + i * kColorLanes, 0, sizeof(Fixed) * count);
    }
    arguments = laneInputs;
  }
  if (f->kind() == graphics::Function::kSampled) {
    static_cast<const graphics::SampledFunction*>(f)->evaluateSampleLanes(arguments, laneOutputs, count, kColorLanes);
    return true;
  }
  return static_cast<const graphics::CalculatorFunction*>(f)->evaluateProgramLanes(arguments, laneOutputs, count);
}

void ColorTable::allocateLanes(const graphics::Function* f) {
  if (laneOutputs != nullptr) return;
  const uint32_t m = f->inputCount(), n = f->outputCount();
  laneInputs = static_cast<Fixed*>(context->allocate(checkedMulSize(m, sizeof(Fixed) * kColorLanes).value));
  laneOutputs = static_cast<Fixed*>(context->allocate(checkedMulSize(n, sizeof(Fixed) * kColorLanes).value));
  std::memset(laneOutputs, 0, sizeof(Fixed) * kColorLanes * n);
  laneOutputCount = n;
  bool copies = converter->copiesComponents == color::ColorConverter::kCopiesWords && converter->linearize == 0 &&
                converter->componentCount == targetComponents && targetComponents <= 4;
  for (int32_t i = 0; copies && i < targetComponents; ++i) copies = converter->copiedFrom[i] < n;
  laneCopies = copies ? 1 : 0;
}

void ColorTable::lookupRun(uint8_t* out, int32_t pixelStep, int32_t stride, const Fixed* inputs, uint32_t count) {
  if (count > kColorLanes || argumentCount > kMaxRunInputs) throwRuntimeError(kErrBadData);
  if (table == nullptr && converter != nullptr && functions != nullptr && functions->count() == 1 &&
      argumentCount != 0 && argumentWords != 0) {
    const graphics::Function* f = functions->at(0).function.get();
    if (f->kind() == graphics::Function::kExponential && f->outputCount() != 0) {
      // Its one input is the lookup's first.
      allocateLanes(f);
      static_cast<const graphics::ExponentialFunction*>(f)->evaluateExponentialLanes(inputs, laneOutputs, count,
                                                                                     kColorLanes);
      writeFunctionLanes(out, pixelStep, stride, count);
      return;
    }
    if (evaluateFunctionLanes(inputs, count)) {
      writeFunctionLanes(out, pixelStep, stride, count);
      return;
    }
  }
  Fixed one[kMaxRunInputs];
  for (uint32_t j = 0; j < count; ++j, out += pixelStep) {
    for (uint32_t i = 0; i < argumentCount; ++i) one[i] = inputs[i * kColorLanes + j];
    lookup(out, stride, one);
  }
}

void ColorTable::writeFunctionLanes(uint8_t* out, int32_t pixelStep, int32_t stride, uint32_t count) {
  if (laneCopies && targetComponents == 3) {
#if defined(__SSE2__)
    // c - (c >> 15) runs monotonically over every word, at most 0 below 0
    // and at least 65534 from 1.0 up: over 256 and saturated to a byte it
    // is the narrowing below, sixteen lanes at a time.
    static_assert(kColorLanes % 16 == 0, "whole blocks of sixteen lanes");
    alignas(16) uint8_t narrowBytes[3][kColorLanes];
    const auto narrowed4 = [](const Fixed* from) {
      const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from));
      return _mm_srai_epi32(_mm_sub_epi32(c, _mm_srai_epi32(c, 15)), 8);
    };
    for (int32_t k = 0; k < 3; ++k) {
      const Fixed* from = laneOutputs + converter->copiedFrom[k] * kColorLanes;
      for (uint32_t j = 0; j < count; j += 16) {
        const __m128i low = _mm_packs_epi32(narrowed4(from + j), narrowed4(from + j + 4));
        const __m128i high = _mm_packs_epi32(narrowed4(from + j + 8), narrowed4(from + j + 12));
        _mm_store_si128(reinterpret_cast<__m128i*>(&narrowBytes[k][j]), _mm_packus_epi16(low, high));
      }
    }
    for (uint32_t j = 0; j < count; ++j, out += pixelStep) {
      out[0] = narrowBytes[0][j];
      out[stride] = narrowBytes[1][j];
      out[2 * stride] = narrowBytes[2][j];
    }
    return;
#else
    // The byte narrowing clamps to [0, 1.0] as the converter would, four
    // lanes at a time (the planes hold kColorLanes words each): clamped,
    // less 1 from 0.5 up (c >> 15 is 1 there, and 2 at 1.0, which gives
    // the same byte), over 256.
    typedef int32_t Lanes __attribute__((vector_size(16)));
    auto narrowed = [](Lanes c) {
      c &= c > 0;
      const Lanes high = c > 0x10000;
      c = (c & ~high) | (high & 0x10000);
      return (c - (c >> 15)) >> 8;
    };
    int32_t bytes[3][kColorLanes];
    for (int32_t k = 0; k < 3; ++k) {
      const Fixed* from = laneOutputs + converter->copiedFrom[k] * kColorLanes;
      for (uint32_t j = 0; j < count; j += 4) {
        Lanes v;
        std::memcpy(&v, from + j, sizeof v);
        v = narrowed(v);
        std::memcpy(&bytes[k][j], &v, sizeof v);
      }
    }
    for (uint32_t j = 0; j < count; ++j, out += pixelStep) {
      out[0] = static_cast<uint8_t>(bytes[0][j]);
      out[stride] = static_cast<uint8_t>(bytes[1][j]);
      out[2 * stride] = static_cast<uint8_t>(bytes[2][j]);
    }
    return;
#endif
  }
  for (uint32_t j = 0; j < count; ++j, out += pixelStep) {
    const Fixed* from = laneOutputs + j;
    if (laneCopies) {
      for (int32_t i = 0; i < targetComponents; ++i)
        out[i * stride] = raster::fixedToColourByte(from[converter->copiedFrom[i] * kColorLanes]);
      continue;
    }
    for (uint32_t i = 0; i < laneOutputCount; ++i) input[i] = from[i * kColorLanes];
    writeInput(out, stride);
  }
}

void ColorTable::lookup(uint8_t* out, int32_t stride, const Fixed* inputs) {
  if (table == nullptr) {
    evaluate(out, stride, inputs);
    return;
  }
  table->write(out, stride, inputs[0]);
}

void ColorTable::buildTable(Fixed t0, Fixed t1) {
  LookupTable257* t = context->create<LookupTable257>();
  t->t0 = t0;
  t->t1 = t1;
  t->high = t0 > t1 ? t0 : t1;
  t->low = t0 > t1 ? t1 : t0;
  t->entrySize = targetComponents;
  t->entries = static_cast<uint8_t*>(context->allocate(checkedMulSize(257, static_cast<uint32_t>(targetComponents)).value));
  const int64_t step = (static_cast<int64_t>(t1) - t0) / 256;
  t->inverseSpan = t1 == t0 ? 0 : 1.0 / std::fabs(static_cast<double>(static_cast<int64_t>(t1) - t0));
  for (int32_t k = 0; k <= 256; ++k) {
    const Fixed v = static_cast<Fixed>(t0 + step * k);
    evaluate(t->entries + k * targetComponents, 1, &v);
  }
  if (t1 != t0) t->buildBounds(context);
  table = t;
}

void LookupTable257::buildBounds(raster::RasterContext* context) {
  // indexOf gives at least k (0 < k <= 256) exactly where
  // floor(512 |t - t0| / |t1 - t0|) >= 2k - 1, that is where
  // 512 |t - t0| >= (2k - 1) |t1 - t0|.
  int64_t* b = static_cast<int64_t*>(context->allocate(258 * sizeof(int64_t)));
  const int64_t span = t1 > t0 ? static_cast<int64_t>(t1) - t0 : static_cast<int64_t>(t0) - t1;
  b[0] = 0;
  for (int64_t k = 1; k <= 256; ++k) b[k] = ((2 * k - 1) * span + 511) / 512;
  b[257] = INT64_MAX;
  bounds = b;
}

ShadingPainter::ShadingPainter(const ShadingTarget& t, const ShadingDescription& d)
    : target(t),
      space(d.colorSpace),
      background(d.background),
      backgroundCount(d.backgroundCount),
      antiAlias(d.antiAlias),
      functions(d.functions),
      colors(t.context, d.functions, d.colorSpace.get(), t.space.get()) {
  if (d.bbox != nullptr) {
    bboxRect = d.bboxRect;
    bbox = &bboxRect;
  }
  if (backgroundCount > 0 && space.get() != nullptr) {
    if (backgroundCount < static_cast<uint32_t>(space->componentCount())) bad();
    backgroundBytes = static_cast<uint8_t*>(t.context->allocate(static_cast<size_t>(colors.targetComponents)));
    colors.converter->convertPixel(colors.output, sizeof(Fixed), background, sizeof(Fixed));
    for (int32_t i = 0; i < colors.targetComponents; ++i) backgroundBytes[i] = raster::fixedToColourByte(colors.output[i]);
    hasBackground = 1;
  }
  setMatrix(t.matrix);
  if (!empty && bbox != nullptr) buildClipPath();
}

ShadingPainter::~ShadingPainter() { bbox = nullptr; }

void ShadingPainter::setMatrix(const Matrix& m) {
  matrix = m;
  if (!Matrix::isSafelyInvertible(m.a, m.b, m.c, m.d)) {
    empty = 1;
    return;
  }
  if (!Matrix::invert(&inverse, m)) bad();
  const double k = 1.0 / 65536;
  const double a = m.a * k, b = m.b * k, c = m.c * k, d = m.d * k, e = m.e * k, f = m.f * k;
  const double det = a * d - b * c;
  exactInverse[0] = d / det;
  exactInverse[1] = -b / det;
  exactInverse[2] = -c / det;
  exactInverse[3] = a / det;
  exactInverse[4] = (c * f - d * e) / det;
  exactInverse[5] = (b * e - a * f) / det;
}

void ShadingPainter::centreInShading(int32_t x, int32_t y, double* u, double* v) const {
  const double* m = exactInverse;
  const double px = x + 0.5, py = y + 0.5;
  *u = m[0] * px + m[2] * py + m[4];
  *v = m[1] * px + m[3] * py + m[5];
}

void ShadingPainter::buildClipPath() {
  const raster::PaintBox& b = target.box;
  const IntRect grown{b.x0 - 2, b.y0 - 2, b.x1 + 2, b.y1 + 2};
  FixedRect device;
  FixedRect::fromIntRect(&device, grown);
  Matrix back;
  if (!Matrix::invert(&back, target.matrix)) {
    empty = 1;
    return;
  }
  FixedRect user;
  FixedRect::transformedBounds(&user, device, back);
  FixedRect cut;
  FixedRect::intersect(&cut, user, bboxRect);
  if (cut.isEmpty()) {
    clipEmpty = 1;
    return;
  }
  raster::RasterContext* rc = target.context;
  clipPath = rc->create<ArenaPathPointList>(rc->app(), &rc->arena(), 8);
  clipPath->appendPoint(cut.x0, cut.y0, kPointMove);
  clipPath->appendPoint(cut.x1, cut.y0, kPointLine);
  clipPath->appendPoint(cut.x1, cut.y1, kPointLine);
  clipPath->appendPoint(cut.x0, cut.y1, kPointLine);
  clipPath->appendPoint(0, 0, kPointClose);
}

raster::PixelSource* ShadingPainter::outputNode(const ShadingTarget& target, ShadingPainter* painter,
                                                raster::PixelSource* node) {
  if (painter == nullptr || painter->empty || painter->clipEmpty || node == nullptr) return nullptr;
  if (painter->clipPath == nullptr) return node;
  raster::RasterContext* rc = target.context;
  ArenaPathPointList* path = painter->clipPath;
  Matrix matrix = target.matrix;
  IntRect aligned;
  if (raster::alignedRectangle(path->begin(), path->end(), matrix, &aligned)) {
    // An axis-aligned BBox clips whole pixels, the ones it touches, as clip
    // rectangles do. The shading-space path is already cut to the box grown
    // by 2 pixels.
    if (aligned.isEmpty()) return nullptr;
    FixedRect r;
    FixedRect::fromIntRect(&r, aligned);
    path = rc->create<ArenaPathPointList>(rc->app(), &rc->arena(), 8);
    path->appendPoint(r.x0, r.y0, kPointMove);
    path->appendPoint(r.x1, r.y0, kPointLine);
    path->appendPoint(r.x1, r.y1, kPointLine);
    path->appendPoint(r.x0, r.y1, kPointLine);
    path->appendPoint(0, 0, kPointClose);
    matrix = Matrix::identity();
  }
  raster::PixelSource* coverage =
      rc->create<raster::SampledCoverageSource>(rc, target.box, path->begin(), path->end(), matrix, 0, 0);
  IntRect inside;
  IntRect::intersect(&inside, coverage->box, target.box.rect());
  if (inside.isEmpty()) return nullptr;
  return rc->create<CoverageClipNode>(rc, target.box, coverage, node, target.space->componentCount());
}

SmoothShadingNode::SmoothShadingNode(raster::RasterContext* context, SmoothShadingPainter* painter,
                                     const raster::PlaneCursor* colour)
    : painter_(painter) {
  raster::PlaneCursor* full = context->cursorFor(context->fullPlane());
  raster::PlaneCursor* zero = context->cursorFor(context->zeroPlane());
  raster::PlaneCursor* c = context->create<raster::PlaneCursor>(*colour);
  // The painted set comes first: nodes that take a colour plane from a
  // source's first set find the run buffer there. Colour is premultiplied:
  // where nothing is painted it is zero too.
  sets_[0] = raster::PlaneSet{full, full, c};
  sets_[1] = raster::PlaneSet{zero, zero, zero};
  planeSets = sets_;
  planeSetCount = 2;
  flags = 0;
}

int32_t SmoothShadingNode::prepareRun(int32_t x, int32_t xEnd) {
  const int32_t end = painter_->produceRun(x, xEnd, row_);
  activePlaneSet = !opaque_ && painter_->transparentRun ? 1 : 0;
  return end;
}

void SmoothShadingNode::makeOpaque() {
  opaque_ = true;
  planeSetCount = 1;
  flags |= kSinglePlaneSet;
  shapeIsFull = 1;
  alphaIsFull = 1;
}

SmoothShadingPainter::SmoothShadingPainter(const ShadingTarget& t, const ShadingDescription& d)
    : ShadingPainter(t, d) {
  raster::RasterContext* rc = t.context;
  const int32_t n = colors.targetComponents;
  const raster::PaintBox& b = t.box;
  const int32_t x0 = b.x0 < b.rowX0 ? b.x0 : b.rowX0;
  int32_t x1 = b.x1 > b.rowX1 ? b.x1 : b.rowX1;
  if (x1 <= x0) x1 = x0 + 1;
  runBuffer.arena = &rc->arena();
  runBuffer.init(IntRect{x0, b.y0, x1, b.y0 + 1}, raster::ViewFormat{0, n, n, 0, 0, 0, 1, 0}, true);
  runBuffer.self = runBuffer.descriptor();
  colourCursor = rc->cursorFor(&runBuffer.self);
  componentStep = runBuffer.layout.componentStep;
  node = rc->create<SmoothShadingNode>(rc, this, colourCursor);
}

FixedPoint SmoothShadingPainter::mapPixelCentre(int32_t x, int32_t y) const {
  const int64_t px = static_cast<int64_t>(x) * 65536 + 0x8000;
  const int64_t py = static_cast<int64_t>(y) * 65536 + 0x8000;
  const Matrix& m = inverse;
  return FixedPoint{saturate(((m.a * px + m.c * py) >> 16) + m.e), saturate(((m.b * px + m.d * py) >> 16) + m.f)};
}

void SmoothShadingPainter::repeatFirstPixel(int32_t start, int32_t end) {
  if (end - start <= 1) return;
  const uint8_t* first = pixelAt(start);
  const int32_t step = runBuffer.layout.pixelStep;
  uint8_t* p = pixelAt(start + 1);
  // The counts and the bytes in locals: the byte stores could alias them.
  const int32_t n = colors.targetComponents, cs = componentStep;
  if (n == 3) {
    const uint8_t c0 = first[0], c1 = first[cs], c2 = first[2 * cs];
    for (int32_t x = start + 1; x < end; ++x, p += step) {
      p[0] = c0;
      p[cs] = c1;
      p[2 * cs] = c2;
    }
    return;
  }
  for (int32_t x = start + 1; x < end; ++x, p += step) {
    for (int32_t k = 0; k < n; ++k) p[k * cs] = first[k * cs];
  }
}

void SmoothShadingPainter::fillBackground(int32_t start, int32_t end) {
  uint8_t* p = pixelAt(start);
  const int32_t step = runBuffer.layout.pixelStep;
  // The counts and the bytes in locals: the byte stores could alias them.
  const int32_t n = colors.targetComponents, cs = componentStep;
  const uint8_t* b = backgroundBytes;
  if (n == 3) {
    const uint8_t c0 = b[0], c1 = b[1], c2 = b[2];
    for (int32_t x = start; x < end; ++x, p += step) {
      p[0] = c0;
      p[cs] = c1;
      p[2 * cs] = c2;
    }
  } else {
    for (int32_t x = start; x < end; ++x, p += step) {
      for (int32_t k = 0; k < n; ++k) p[k * cs] = b[k];
    }
  }
  transparentRun = 0;
}

bool SmoothShadingPainter::fillOutside(int32_t x) {
  if (!hasBackground) {
    transparentRun = 1;
    return false;
  }
  uint8_t* p = pixelAt(x);
  for (int32_t k = 0; k < colors.targetComponents; ++k) p[k * componentStep] = backgroundBytes[k];
  transparentRun = 0;
  return true;
}

void SmoothShadingPainter::markOpaque() {
  if (!empty) node->makeOpaque();
}

FunctionShadingPainter::FunctionShadingPainter(const ShadingTarget& t, const ShadingDescription& d,
                                               const FunctionShadingParams& params)
    : SmoothShadingPainter(t, d) {
  for (int i = 0; i < 4; ++i) domain[i] = params.domain[i];
  colors.argumentCount = 2;
  if (empty) return;
  Matrix m;
  int overflow = 0;
  Matrix::concatChecked(&m, params.matrix, t.matrix, &overflow);
  setMatrix(m);
  if (hasBackground) markOpaque();
}

int32_t FunctionShadingPainter::produceRun(int32_t x, int32_t xEnd, int32_t y) {
  // In 64.16: a Matrix that scales the domain up to the page leaves the
  // 16.16 inverse too coarse across a row.
  double u, v;
  centreInShading(x, y, &u, &v);
  int64_t px = std::llround(u * 65536), py = std::llround(v * 65536);
  const int64_t dx = std::llround(exactInverse[0] * 65536), dy = std::llround(exactInverse[1] * 65536);
  auto inside = [&](int64_t a, int64_t b) {
    return a >= domain[0] && a <= domain[1] && b >= domain[2] && b <= domain[3];
  };
  const bool firstInside = inside(px, py);
  const bool painted = firstInside || hasBackground;
  transparentRun = painted ? 0 : 1;
  raster::RasterContext* rc = target.context;
  int32_t end = x;
  if (laneState == 1) {
    // Runs of pixels inside the domain evaluate their function at once;
    // each pixel is paid for as before (the row is used only once the run
    // is done).
    Fixed laneArgs[2 * ColorTable::kColorLanes];  // the domain x of each pixel, then its y
    while (end < xEnd) {
      const bool in = inside(px, py);
      if ((in || hasBackground) != painted) break;
      if (!in) {
        // The pixels up to the next inside one: the Background when the
        // run paints (it has one then), else nothing.
        int32_t k = end;
        do {
          ++k;
          px += dx;
          py += dy;
        } while (k < xEnd && !inside(px, py));
        if (painted) fillBackground(end, k);
        for (int32_t j = end; j < k; ++j) rc->spend(10000);
        end = k;
        continue;
      }
      uint32_t count = 0;
      for (; count < ColorTable::kColorLanes && end + static_cast<int32_t>(count) < xEnd && inside(px, py);
           ++count, px += dx, py += dy) {
        laneArgs[count] = saturate(px);
        laneArgs[ColorTable::kColorLanes + count] = saturate(py);
      }
      if (!colors.evaluateFunctionLanes(laneArgs, count)) {
        // Not for this function after all: the rest one pixel at a time.
        laneState = 2;
        px -= dx * static_cast<int64_t>(count);
        py -= dy * static_cast<int64_t>(count);
        break;
      }
      colors.writeFunctionLanes(pixelAt(end), runBuffer.layout.pixelStep, componentStep, count);
      for (uint32_t j = 0; j < count; ++j) rc->spend(10000);
      end += static_cast<int32_t>(count);
    }
    if (laneState == 1) return end > x ? end : x + 1;
  }
  bool looked = false;
  for (; end < xEnd; ++end, px += dx, py += dy) {
    const bool in = inside(px, py);
    if ((in || hasBackground) != painted) break;
    if (in) {
      const Fixed args[2] = {saturate(px), saturate(py)};
      colors.lookup(pixelAt(end), componentStep, args);
      looked = true;
    } else if (painted) {
      fillOutside(end);
    }
    // Function evaluation is slow: the engine is given up regularly. Every
    // object this loop reads is held by a count of the painter's.
    rc->spend(10000);
  }
  // The first lookup has built what evaluating many pixels at once needs.
  if (laneState == 0 && looked) laneState = colors.mayEvaluateFunctionLanes() ? 1 : 2;
  return end > x ? end : x + 1;
}

AxialShadingPainter::AxialShadingPainter(const ShadingTarget& t, const ShadingDescription& d,
                                         const AxialShadingParams& params)
    : SmoothShadingPainter(t, d),
      t0(params.t0),
      t1(params.t1),
      dt(saturate(static_cast<int64_t>(params.t1) - params.t0)),
      extend0(params.extend0),
      extend1(params.extend1) {
  if (empty) return;
  const Fixed ax = saturate(static_cast<int64_t>(params.x1) - params.x0);
  const Fixed ay = saturate(static_cast<int64_t>(params.y1) - params.y0);
  length = FixedHypot(ax, ay);
  if (length <= 0 || FixedDivWouldOverflow(ax, length) || FixedDivWouldOverflow(ay, length)) {
    empty = 1;
    return;
  }
  const Fixed cs = FixedDiv(ax, length), sn = FixedDiv(ay, length);
  const Matrix r{cs, sn, -sn, cs, 0, 0};
  const Matrix tr{kFixedOne, 0, 0, kFixedOne, params.x0, params.y0};
  Matrix rt, m;
  int overflow = 0;
  Matrix::concatChecked(&rt, r, tr, &overflow);
  Matrix::concatChecked(&m, rt, t.matrix, &overflow);
  setMatrix(m);
  if (empty) return;
  colors.buildTable(t0, t1);
  inverseLength = 1.0 / length;
  if (hasBackground || (extend0 && extend1)) markOpaque();
  if (colors.table->entrySize == 3 && colors.table->bounds != nullptr &&
      dt == static_cast<int64_t>(t1) - t0) {
    // The index never falls as q grows: t moves away from t0 with q, and
    // the index grows with |t - t0|. Each bound is the least q reaching its
    // entry (65537 for none), found by halving above the one before.
    int32_t* b = static_cast<int32_t*>(t.context->allocate(258 * sizeof(int32_t)));
    b[0] = 0;
    for (int32_t k = 1; k <= 256; ++k) {
      int32_t below = b[k - 1] - 1, reaching = 65537;  // the index at below is under k
      while (reaching - below > 1) {
        const int32_t mid = below + (reaching - below) / 2;
        if (indexOfQuotient(mid) >= k) {
          reaching = mid;
        } else {
          below = mid;
        }
      }
      b[k] = reaching;
    }
    b[257] = 65537;
    quotientBounds = b;
    buildQuotientBuckets(t.context);
  }
}

void AxialShadingPainter::buildQuotientBuckets(raster::RasterContext* context) {
  constexpr int32_t width = 1 << kQuotientBucketShift;
  constexpr int32_t count = (65536 >> kQuotientBucketShift) + 1;
  QuotientBucket* buckets = static_cast<QuotientBucket*>(context->allocate(count * sizeof(QuotientBucket)));
  const int32_t* b = quotientBounds;
  int32_t k = 0;  // the index at the bucket's first quotient
  for (int32_t j = 0; j < count; ++j) {
    // Quotients run to 65536, which the last bucket holds alone.
    const int32_t first = j * width, past = j + 1 < count ? first + width : 65537;
    while (first >= b[k + 1]) ++k;
    int32_t after = k;
    while (b[after + 1] < past && b[after + 1] == b[k + 1]) ++after;
    // A second, higher bound inside the bucket: no buckets.
    if (b[after + 1] < past) return;
    buckets[j] = QuotientBucket{after > k ? b[k + 1] : past, static_cast<int16_t>(k), static_cast<int16_t>(after)};
  }
  quotientBuckets = buckets;
}

int32_t AxialShadingPainter::indexOfQuotient(int32_t q) const {
  return colors.table->indexOf(saturate(static_cast<int64_t>(t0) + mul(q, dt)));
}

int32_t AxialShadingPainter::produceRun(int32_t x, int32_t xEnd, int32_t y) {
  Fixed s = mapPixelCentre(x, y).x;
  Fixed ds = inverse.a;
  if (wrapShadingParameter(&s, 0, wrapMode(extend0), length, wrapMode(extend1))) ds = -ds;
  transparentRun = 0;
  int32_t end;
  if (s < 0) {
    end = ds > 0 ? runEndForDistance(x, -s, ds, xEnd) : xEnd;
    if (extend0) {
      colors.lookup(pixelAt(x), componentStep, &t0);
    } else if (!fillOutside(x)) {
      return end;
    }
    repeatFirstPixel(x, end);
    return end;
  }
  if (s > length) {
    end = ds < 0 ? runEndForDistance(x, s - length, -ds, xEnd) : xEnd;
    if (extend1) {
      colors.lookup(pixelAt(x), componentStep, &t1);
    } else if (!fillOutside(x)) {
      return end;
    }
    repeatFirstPixel(x, end);
    return end;
  }
  end = ds > 0 ? runEndForDistance(x, length - s, ds, xEnd) : ds < 0 ? runEndForDistance(x, s, -ds, xEnd) : xEnd;
  const int32_t step = runBuffer.layout.pixelStep;
  uint8_t* p = pixelAt(x);
  int64_t pos = s;
  // t = t0 + FixedDiv(s, L) (t1 - t0). Along the axis the quotient
  // floor(s 2^16 / L) is carried from pixel to pixel with its remainder:
  // each step adds the quotient and remainder of ds 2^16 / L.
  const int64_t stepNumerator = static_cast<int64_t>(ds) * 65536;
  int64_t stepQuotient = stepNumerator / length, stepRemainder = stepNumerator % length;
  if (stepRemainder < 0) stepRemainder += length, --stepQuotient;
  int64_t quotient = floorQuotient(static_cast<int64_t>(s) << 16, length, inverseLength);
  int64_t remainder = (static_cast<int64_t>(s) << 16) - quotient * length;
  if (colors.table != nullptr && colors.table->entrySize == 3) {
    // Three-byte entries: the table, the axis and the steps in locals (the
    // byte stores could alias the members, which were reloaded per pixel).
    // On the axis the entry index comes from the quotient's bucket or
    // follows the quotient across its bounds; off it t across the table's.
    const LookupTable257 table = *colors.table;
    const Fixed len = length, first = t0, span = dt;
    const int32_t cs = componentStep;
    const int32_t* bounds = quotientBounds;
    int32_t near = 0;
    const QuotientBucket* buckets = quotientBuckets;
    for (int32_t i = x; i < end; ++i, p += step, pos += ds) {
      int32_t k;
      if (buckets != nullptr && pos >= 0 && pos <= len) {
        // No chain from pixel to pixel through the index.
        k = indexInBuckets(buckets, static_cast<int32_t>(quotient));
      } else if (bounds != nullptr && pos >= 0 && pos <= len) {
        while (quotient >= bounds[near + 1]) ++near;
        while (quotient < bounds[near]) --near;
        k = near;
      } else {
        const Fixed q = pos >= 0 && pos <= len ? static_cast<Fixed>(quotient) : FixedDiv(saturate(pos), len);
        k = table.indexNear(saturate(static_cast<int64_t>(first) + mul(q, span)), &near);
      }
      const uint8_t* e = table.entries + 3 * k;
      p[0] = e[0];
      p[cs] = e[1];
      p[2 * cs] = e[2];
      // The carry by selection: it falls irregularly.
      remainder += stepRemainder;
      const bool carry = remainder >= len;
      remainder -= carry ? len : 0;
      quotient += stepQuotient + carry;
    }
    return end;
  }
  int32_t near = 0;
  for (int32_t i = x; i < end; ++i, p += step, pos += ds) {
    const Fixed q = pos >= 0 && pos <= length ? static_cast<Fixed>(quotient) : FixedDiv(saturate(pos), length);
    const Fixed tv = saturate(static_cast<int64_t>(t0) + mul(q, dt));
    writeColour(p, tv, &near);
    quotient += stepQuotient;
    remainder += stepRemainder;
    if (remainder >= length) remainder -= length, ++quotient;
  }
  return end;
}

RadialShadingPainter::RadialShadingPainter(const ShadingTarget& t, const ShadingDescription& d,
                                           const RadialShadingParams& params)
    : SmoothShadingPainter(t, d),
      t0(params.t0),
      t1(params.t1),
      extend0(params.extend0),
      extend1(params.extend1) {
  const double k = 1.0 / 65536;
  x0 = params.x0 * k;
  y0 = params.y0 * k;
  r0 = params.r0 * k;
  x1 = params.x1 * k;
  y1 = params.y1 * k;
  r1 = params.r1 * k;
  const double dist = std::hypot(x1 - x0, y1 - y0);
  cone = std::fmax(r0, r1) < dist + std::fmin(r0, r1) ? 1 : 0;
  if (empty) return;
  // Negative radii, or two circles that both have radius 0, cover nothing.
  if (r0 < 0 || r1 < 0 || (r0 == 0 && r1 == 0)) {
    empty = 1;
    return;
  }
  colors.buildTable(t0, t1);
  covers = !cone && extend0 && extend1 && dist < std::fabs(r1 - r0) * (1 - 1e-9) ? 1 : 0;
  if (hasBackground || covers) markOpaque();
  // Nested circles: every circle of the family lies inside the one before
  // it, so beyond the larger circle the largest usable root lies past the
  // larger circle's end and inside the smaller one past the smaller's; the
  // clamped parameter is then that end's exactly. The margin keeps pixels
  // whose rounded roots could fall short of the end out of it.
  const double a = dist * dist - (r1 - r0) * (r1 - r0);
  if (!cone && dist < std::fabs(r1 - r0) * (1 - 1e-9) && std::fabs(a) >= 1e-9) {
    const bool zeroOuter = r0 > r1;
    nested = 1;
    outerX = zeroOuter ? x0 : x1, outerY = zeroOuter ? y0 : y1, outerR = zeroOuter ? r0 : r1;
    innerX = zeroOuter ? x1 : x0, innerY = zeroOuter ? y1 : y0, innerR = zeroOuter ? r1 : r0;
    outerExtended = static_cast<uint8_t>(zeroOuter ? extend0 != 0 : extend1 != 0);
    innerExtended = static_cast<uint8_t>(zeroOuter ? extend1 != 0 : extend0 != 0);
    outerT = zeroOuter ? t0 : t1;
    innerT = zeroOuter ? t1 : t0;
    margin = 1e-6 * (1 + outerR + std::fabs(x0) + std::fabs(y0) + std::fabs(x1) + std::fabs(y1));
    if (!outerExtended && !innerExtended) nested = 0;
  }
}

int32_t RadialShadingPainter::constantPixels(double u, double v, double stepLength, int32_t limit, Fixed* t,
                                             int32_t* quiet) const {
  *quiet = 0;
  if (!nested || !(stepLength > 0)) return 0;
  // How far the pixel lies beyond the larger circle's edge and within the
  // smaller's, the margin taken off (positive: clearly so).
  double outside = -1e300, inside = -1e300;
  if (outerExtended) {
    const double du = u - outerX, dv = v - outerY;
    outside = std::sqrt(du * du + dv * dv) - (outerR + margin);
  }
  if (innerExtended && innerR > margin) {
    const double du = u - innerX, dv = v - innerY;
    inside = (innerR - margin) - std::sqrt(du * du + dv * dv);
  }
  const double beyond = outside > 0 ? outside : inside;
  if (!(beyond > 0)) {
    // Pixels no further than the nearer edge cannot reach past it.
    const double gap = std::fmin(-outside, -inside) / stepLength;
    *quiet = gap >= 1 && gap < 32767 ? static_cast<int32_t>(gap) : gap >= 32767 ? 32767 : 0;
    return 0;
  }
  *t = outside > 0 ? outerT : innerT;
  // This pixel and those whose centres lie within beyond of it.
  const double k = std::floor(beyond / stepLength) + 1;
  return k < limit ? static_cast<int32_t>(k) : limit;
}

int32_t RadialShadingPainter::produceRun(int32_t x, int32_t xEnd, int32_t y) {
  if (colors.table == nullptr) {
    // Only an empty painter has none; it paints nothing.
    transparentRun = 1;
    return xEnd;
  }
  double px, py;
  centreInShading(x, y, &px, &py);
  const double dx = exactInverse[0], dy = exactInverse[1];
  // The circles, the ends and the table in locals: the byte stores could
  // alias the members, which were reloaded per pixel.
  const double cdx = x1 - x0, cdy = y1 - y0, dr = r1 - r0;
  const double a = cdx * cdx + cdy * cdy - dr * dr;
  const RadialRun run{x0, y0, r0, cdx, cdy, dr, a, std::fabs(a) < 1e-9, extend0 != 0, extend1 != 0, t0, t1};
  const LookupTable257 table = *colors.table;
  const int32_t cs = componentStep;
  double s = 0;
  const bool firstIn = solveRadialPixel(run, px, py, &s);
  // With covers every pixel lies on a circle; one the solution misses by
  // rounding takes the colour of the larger circle's end.
  const bool background = hasBackground != 0, everywhere = covers != 0;
  const bool painted = firstIn || background || everywhere;
  transparentRun = painted ? 0 : 1;
  const Fixed outer = r0 > r1 ? t0 : t1;
  const double stepLength = std::hypot(dx, dy);
  const bool stretches = painted && nested;
  int32_t end = x;
  int32_t quiet = 0;  // pixels to solve before the next stretch test
  int32_t near = 0;   // the table index of the pixel before
  const int32_t step = runBuffer.layout.pixelStep;
  uint8_t* p = pixelAt(x);
  // Pixels after the first are solved ahead in lanes where they are built,
  // laneCount of them from the position of laneState[0]; a stretch skips
  // past them.
  uint8_t laneState[kRadialLanes];
  int32_t laneIndex[kRadialLanes];
  int32_t laneNext = 0, laneCount = 0;
  for (; end < xEnd; ++end, px += dx, py += dy, p += step) {
    if (stretches && end > x && quiet-- <= 0) {
      Fixed t = 0;
      const int32_t k = constantPixels(px, py, stepLength, xEnd - end, &t, &quiet);
      if (k > 0) {
        table.write(p, cs, t);
        repeatFirstPixel(end, end + k);
        // The same positions as stepping pixel by pixel.
        for (int32_t j = 1; j < k; ++j) px += dx, py += dy;
        end += k - 1;
        p += static_cast<ptrdiff_t>(step) * (k - 1);
        laneNext = laneCount = 0;
        continue;
      }
    }
    double sv = s;
    bool in;
    int32_t index = -1;  // the table index of sv when the lanes found it
    if (end == x) {
      in = firstIn;
    } else if (kRadialLanesBuilt) {
      if (laneNext == laneCount) {
        double u[kRadialLanes], v[kRadialLanes];
        laneCount = xEnd - end < kRadialLanes ? xEnd - end : kRadialLanes;
        u[0] = px, v[0] = py;
        for (int32_t j = 1; j < laneCount; ++j) u[j] = u[j - 1] + dx, v[j] = v[j - 1] + dy;
        solveRadialLanes(run, table, u, v, laneCount, laneState, laneIndex);
        laneNext = 0;
        // The stretch tests of the block's later pixels would find quiet
        // at least 1 throughout.
        bool allFound = painted && (!stretches || quiet >= laneCount - 1);
        for (int32_t j = 0; j < laneCount && allFound; ++j) allFound = laneState[j] == 1;
        if (allFound) {
          // Every pixel of the block lies on a circle and none is due a
          // stretch test: their entries go straight from the lanes.
          for (int32_t j = 0; j < laneCount; ++j) table.writeEntry(p + ptrdiff_t{step} * j, cs, laneIndex[j]);
          near = laneIndex[laneCount - 1];
          if (stretches) quiet -= laneCount - 1;
          // The same positions as stepping pixel by pixel; the loop steps
          // past the last.
          px = u[laneCount - 1], py = v[laneCount - 1];
          end += laneCount - 1;
          p += ptrdiff_t{step} * (laneCount - 1);
          laneNext = laneCount;
          continue;
        }
      }
      const uint8_t state = laneState[laneNext];
      if (state == 2) {
        in = solveRadialPixel(run, px, py, &sv);
      } else {
        in = state != 0;
        index = laneIndex[laneNext];
      }
      ++laneNext;
    } else {
      in = solveRadialPixel(run, px, py, &sv);
    }
    if ((in || background || everywhere) != painted) break;
    if (in) {
      if (index >= 0) {
        table.writeEntry(p, cs, index);
        near = index;
      } else {
        table.writeNear(p, cs, radialParameter(run, sv), &near);
      }
    } else if (background) {
      fillOutside(end);
    } else if (painted) {
      table.write(p, cs, outer);
    }
  }
  return end > x ? end : x + 1;
}

bool wrapShadingParameter(Fixed* s, Fixed low, int32_t modeBefore, Fixed high, int32_t modeAfter) {
  const Fixed v = *s;
  if (v >= low && v <= high) return false;
  const int32_t mode = v > high ? modeAfter : modeBefore;
  const int64_t span = static_cast<int64_t>(high) - low;
  if (span <= 0) return false;
  if (mode == 1) {
    const int64_t off = static_cast<int64_t>(v) - low;
    int64_t q = off / span;
    if (off < 0 && q * span != off) --q;
    *s = saturate(v - q * span);
    return false;
  }
  if (mode == 2) {
    const int64_t off = static_cast<int64_t>(v) - low;
    int64_t q = off / (2 * span);
    if (off < 0 && q * 2 * span != off) --q;
    int64_t r = v - 2 * span * q;
    if (r > high) {
      *s = saturate(2 * static_cast<int64_t>(high) - r);
      return true;
    }
    *s = saturate(r);
  }
  return false;
}

int32_t runEndForDistance(int32_t position, Fixed distance, Fixed step, int32_t limit) {
  if (FixedDivWouldOverflow(distance, step)) return limit;
  const Fixed q = FixedDiv(distance, step);
  const int64_t f = static_cast<int64_t>(position) + (q >> 16);
  if (f >= limit) return limit;
  if (f <= position) return position + 1 < limit ? position + 1 : limit;
  return static_cast<int32_t>(f);
}

}  // namespace shading

namespace raster {

PixelSource* RenderState::createShadingSource(const PaintBox& box, const Matrix& matrix, int32_t intent, int32_t forSh,
                                              const pdf::ObjectHandle* resources, const pdf::ObjectHandle& dict) {
  pdf::ObjectHandle typeValue = pdf::Dictionary::get(dict, "ShadingType");
  if (typeValue.type() != pdf::kInteger) throwRuntimeError(kErrBadData);
  const int32_t type = pdf::ObjectHandle::intValue(typeValue.value);
  if (type < 1 || type > 7) throwRuntimeError(kErrBadData);
  RasterContext* rc = context;
  MemoryContext* arena = &rc->arena();
  shading::ShadingTarget target{rc, box, currentGroup->colourSpace, matrix, intent, 0};
  shading::ShadingDescription* d =
      arena->create<shading::ShadingDescription>(rc->app(), arena, forSh != 0, resources, dict);
  // A colour space without an object (a Pattern space with no underlying
  // space) has no converter: nothing is painted, and no colour is ever
  // evaluated for it.
  if (d->colorSpace.get() == nullptr) return nullptr;
  shading::ShadingPainter* painter = nullptr;
  PixelSource* node = nullptr;
  switch (type) {
    case 1: {
      const shading::FunctionShadingParams params(dict);
      auto* p = rc->create<shading::FunctionShadingPainter>(target, *d, params);
      painter = p;
      node = p->node;
      break;
    }
    case 2: {
      const shading::AxialShadingParams params(dict);
      auto* p = rc->create<shading::AxialShadingPainter>(target, *d, params);
      painter = p;
      node = p->node;
      break;
    }
    case 3: {
      const shading::RadialShadingParams params(dict);
      auto* p = rc->create<shading::RadialShadingPainter>(target, *d, params);
      painter = p;
      node = p->node;
      break;
    }
    default: {
      const int32_t n = d->functions != nullptr ? 1 : d->colorSpace->componentCount();
      return shading::createMeshShadingSource(target, *d, type, dict, n);
    }
  }
  return shading::ShadingPainter::outputNode(target, painter, node);
}

}  // namespace raster
}  // namespace lumora
