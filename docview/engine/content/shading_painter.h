// Shading painters: the painter base every shading type shares (the target
// it paints for, its colour space, Background, BBox clip and matrices), the
// colour evaluation of a shading (ColorTable, with the 257-entry table of
// the axial and radial types), the smooth painters of types 1 to 3 whose
// node computes pixels run by run when the compositing graph pulls rows,
// and the factory RenderState::createShadingSource (declared with the
// render state) that every painted shading goes through.
//
// Painters are objects of the raster arena of one painting operation; the
// arena runs their destructors. Every counted object a painter reads while
// rows are pulled (its colour spaces and functions) is held by a count of
// its own, so a pull that gives up the engine mutex finds them intact.
// Engine mutex held.
#pragma once

#include <cmath>
#include <cstdint>

#include "engine/compositing/pixel_source.h"
#include "engine/compositing/raster_buffer.h"
#include "engine/content/color_space.h"
#include "engine/content/function.h"
#include "engine/content/shading.h"
#include "engine/paths/path_points.h"
#include "engine/runtime/geometry.h"

namespace lumora {
namespace shading {

// What a painter paints for: the device box of the area (rowX0 and rowX1
// bound the mesh painters' buffers), the target colour space (the current
// group's; one count held), the user-to-device matrix and the rendering
// intent. flag is 0 when built by the factory.
struct ShadingTarget {
  raster::RasterContext* context;
  raster::PaintBox box;
  graphics::ColorSpaceRef space;
  Matrix matrix;
  int32_t intent;
  uint8_t flag;
};

struct LookupTable257;

// x rounded half away from zero, as std::llround gives it, without the call
// (the library's for NaN and beyond 2^52).
inline int64_t roundHalfAway(double x) {
  if (!(std::fabs(x) < 4.5e15)) return std::llround(x);
  const int64_t i = static_cast<int64_t>(x);
  const double f = x - static_cast<double>(i);  // exact below 2^52
  return f >= 0.5 ? i + 1 : f <= -0.5 ? i - 1 : i;
}

// floor(a / b) for 0 <= a and 0 < b (both below 2^53): a times inverse
// (1 / b) corrected to the exact quotient, so no division is needed.
inline int64_t floorQuotient(int64_t a, int64_t b, double inverse) {
  int64_t q = static_cast<int64_t>(static_cast<double>(a) * inverse);
  while (q > 0 && q * b > a) --q;
  while ((q + 1) * b <= a) ++q;
  return q;
}

// Colours of shading inputs as bytes of the target space: the function list
// (or the inputs themselves) into shading-space components, the converter
// into the target space, each value clamped to [0, 1.0] and narrowed
// (1.0 gives 255, 0.5 gives 127). Arena object of the painter.
class ColorTable {
 public:
  // No converter is made when shadingSpace is null (noColorSpace is set;
  // lookup must not be called then). Errors of the converter factory pass
  // through.
  ColorTable(raster::RasterContext* context, const graphics::FunctionList* functions,
             const graphics::ColorSpace* shadingSpace, const graphics::ColorSpace* target);
  // Writes the target components of inputs (one 16.16 value per shading
  // input), one byte every stride bytes; through the table when there is one.
  void lookup(uint8_t* out, int32_t stride, const Fixed* inputs);
  // The colour computed from the functions and the converter, never the table.
  void evaluate(uint8_t* out, int32_t stride, const Fixed* inputs);
  // Builds the 257-entry table over [t0, t1] and uses it from now on.
  void buildTable(Fixed t0, Fixed t1);
  // Without a table, a single calculator function, or sampled function of
  // one or two inputs, evaluated for count (at most kColorLanes) lookups at
  // once, argumentCount inputs each (input i of lookup j at
  // inputs[i * kColorLanes + j]). False, with nothing evaluated, when that
  // cannot be done (lookup serves then).
  bool evaluateFunctionLanes(const Fixed* inputs, uint32_t count);
  // False when evaluateFunctionLanes never can (no single calculator
  // function nor sampled function of one or two inputs).
  bool mayEvaluateFunctionLanes() const;
  // Writes the target components of the count lookups of the last
  // evaluateFunctionLanes, as lookup would, into pixels pixelStep bytes
  // apart from out.
  void writeFunctionLanes(uint8_t* out, int32_t pixelStep, int32_t stride, uint32_t count);
  static constexpr uint32_t kColorLanes = 32;
  static constexpr uint32_t kMaxRunInputs = 32;
  // Writes the target components of count lookups (at most kColorLanes;
  // input i of lookup j at inputs[i * kColorLanes + j] for the
  // argumentCount inputs, at most kMaxRunInputs), as lookup would,
  // into pixels pixelStep bytes apart from out. A single exponential or
  // calculator function is evaluated for all of them at once.
  void lookupRun(uint8_t* out, int32_t pixelStep, int32_t stride, const Fixed* inputs, uint32_t count);

  uint8_t noColorSpace;
  raster::RasterContext* context;
  const graphics::FunctionList* functions;
  color::ColorConverter* converter = nullptr;
  Fixed* input = nullptr;   // shading-space components (and function inputs)
  Fixed* output = nullptr;  // target components
  // The functions' inputs: the first argumentCount words from each lookup,
  // the rest 0; as many words as the function taking the most inputs reads.
  Fixed* arguments = nullptr;
  uint32_t argumentWords = 0;
  uint32_t argumentsWritten = 0;  // leading words of arguments that may be non-zero
  LookupTable257* table = nullptr;
  int32_t targetComponents;
  uint32_t inputWords = 0;
  uint32_t argumentCount = 1;  // inputs per lookup (2 for function-based shadings)

 private:
  // The target components of input, the shading-space components.
  void writeInput(uint8_t* out, int32_t stride);
  // The lane planes of the single function f, allocated on first use.
  void allocateLanes(const graphics::Function* f);
  // evaluateFunctionLanes' function inputs and outputs, kColorLanes words
  // for each.
  Fixed* laneInputs = nullptr;
  Fixed* laneOutputs = nullptr;
  uint32_t laneOutputCount = 0;
  // Each target component is a function output clamped (the converter
  // copies words, and every component it copies is an output).
  uint8_t laneCopies = 0;
};

// Entry k holds the e output bytes of t0 + k x step, step = (t1 - t0) / 256
// truncated toward zero.
struct LookupTable257 {
  Fixed t0, t1, high, low;
  int32_t entrySize;
  uint8_t* entries;  // 257 x entrySize bytes
  double inverseSpan;  // 1 / |t1 - t0| (0 when t0 = t1)
  const int64_t* bounds = nullptr;  // 258 entries; null when t0 = t1
  // Entry index of t: t clamped to [low, high], 256 (t - t0) / (t1 - t0)
  // rounded half up (0 when t0 = t1).
  int32_t indexOf(Fixed t) const {
    if (t < low) t = low;
    if (t > high) t = high;
    const int64_t num = static_cast<int64_t>(t) - t0;
    const int64_t den = static_cast<int64_t>(t1) - t0;
    if (num == 0 || den == 0) return 0;
    // t lies between t0 and t1: num and den have one sign.
    const int64_t k = (floorQuotient((num < 0 ? -num : num) * 512, den < 0 ? -den : den, inverseSpan) + 1) >> 1;
    return k > 256 ? 256 : static_cast<int32_t>(k);
  }
  // The entry index of t as indexOf gives it, found from *near (an index
  // returned before, 0 at first) by stepping across the table's bounds,
  // which is short for the slowly changing parameters of a row; *near is
  // set to the result.
  int32_t indexNear(Fixed t, int32_t* near) const {
    if (t < low) t = low;
    if (t > high) t = high;
    if (bounds == nullptr) return 0;
    // |t - t0|: t lies between t0 and t1.
    const int64_t a = t1 > t0 ? static_cast<int64_t>(t) - t0 : static_cast<int64_t>(t0) - t;
    int32_t k = *near;
    while (a >= bounds[k + 1]) ++k;
    while (a < bounds[k]) --k;
    *near = k;
    return k;
  }
  // Fills bounds (t0 != t1): bounds[k] the least |t - t0| whose index is at
  // least k, bounds[0] 0 and bounds[257] above every |t - t0|.
  void buildBounds(raster::RasterContext* context);
  // Writes the entry of t, one byte every stride bytes.
  void write(uint8_t* out, int32_t stride, Fixed t) const { writeEntry(out, stride, indexOf(t)); }
  // Writes the entry of t as write does, its index found by indexNear.
  void writeNear(uint8_t* out, int32_t stride, Fixed t, int32_t* near) const {
    writeEntry(out, stride, indexNear(t, near));
  }
  void writeEntry(uint8_t* out, int32_t stride, int32_t index) const {
    const uint8_t* e = entries + index * entrySize;
    if (entrySize == 3) {
      out[0] = e[0];
      out[stride] = e[1];
      out[2 * stride] = e[2];
      return;
    }
    for (int32_t i = 0; i < entrySize; ++i) out[i * stride] = e[i];
  }
};

class ShadingPainter {
 public:
  // Copies target and description (taking counts on both colour spaces),
  // makes the colour table, converts the Background once (runtime error 2
  // when it has fewer values than the shading space has components), takes
  // the target matrix (empty when it cannot be inverted safely) and builds
  // the BBox clip path. Errors of the converter factory pass through.
  ShadingPainter(const ShadingTarget& target, const ShadingDescription& description);
  virtual ~ShadingPainter();
  ShadingPainter(const ShadingPainter&) = delete;
  ShadingPainter& operator=(const ShadingPainter&) = delete;

  // Sets matrix (shading space to device) and its inverse; empty when the
  // matrix cannot be inverted safely. Runtime error 2 when a matrix that
  // passes that test still does not invert.
  void setMatrix(const Matrix& m);
  // (Re)builds the BBox clip path from the current inverse matrix.
  void buildClipPath();
  // The centre of device pixel (x, y) in shading space, through the inverse
  // in floating point.
  void centreInShading(int32_t x, int32_t y, double* u, double* v) const;

  // The painter's output node, clipped by the BBox path when there is one;
  // null for a null or empty painter.
  static raster::PixelSource* outputNode(const ShadingTarget& target, ShadingPainter* painter,
                                         raster::PixelSource* node);

  uint8_t empty = 0;
  ShadingTarget target;
  graphics::ColorSpaceRef space;
  const Fixed* background = nullptr;
  uint32_t backgroundCount = 0;
  const FixedRect* bbox = nullptr;
  FixedRect bboxRect{0, 0, 0, 0};
  uint8_t antiAlias = 0;
  const graphics::FunctionList* functions = nullptr;
  uint8_t hasBackground = 0;
  ColorTable colors;
  uint8_t* backgroundBytes = nullptr;  // target components
  Matrix matrix = Matrix::identity();
  Matrix inverse = Matrix::identity();
  double exactInverse[6] = {1, 0, 0, 1, 0, 0};  // a b c d e f
  ArenaPathPointList* clipPath = nullptr;  // shading space; null without BBox
  uint8_t clipEmpty = 0;                   // the BBox leaves nothing of the box
};

class SmoothShadingPainter;

// The pixel producer of a smooth painter: two plane sets, painted (full
// shape and alpha over the one-row colour buffer) and nothing (zero shape
// and alpha).
class SmoothShadingNode final : public raster::PixelSource {
 public:
  SmoothShadingNode(raster::RasterContext* context, SmoothShadingPainter* painter, const raster::PlaneCursor* colour);
  void setRow(int32_t y) override { row_ = y; }
  void nextRow() override { ++row_; }
  int32_t prepareRun(int32_t x, int32_t xEnd) override;
  void collect(raster::RowCollector* collector) override { collectLeaf(collector); }
  void resetCollect() override {}
  // For a painter that paints every pixel: only the painted set, with full
  // shape and alpha, so that the graph copies instead of compositing.
  void makeOpaque();

 private:
  SmoothShadingPainter* painter_;
  raster::PlaneSet sets_[2];
  int32_t row_ = 0;
  bool opaque_ = false;
};

class SmoothShadingPainter : public ShadingPainter {
 public:
  // Lays out the one-row colour buffer over the target box (the target's
  // components) and makes the node.
  SmoothShadingPainter(const ShadingTarget& target, const ShadingDescription& description);

  // Colours of the pixels [x, runEnd) of row y (x < runEnd <= xEnd) into the
  // run buffer; sets transparentRun when the run paints nothing.
  virtual int32_t produceRun(int32_t x, int32_t xEnd, int32_t y) = 0;

  // The point of the centre of pixel (x, y) under the inverse matrix.
  FixedPoint mapPixelCentre(int32_t x, int32_t y) const;
  // Copies the pixel at start over [start + 1, end).
  void repeatFirstPixel(int32_t start, int32_t end);
  // Address of the first component of pixel x in the run buffer.
  uint8_t* pixelAt(int32_t x) const { return colourCursor->at(x); }
  // The colour of the one input t at p: from the table the axial and radial
  // painters build, through the functions without one.
  // With *near, the table's index is found by indexNear from *near.
  void writeColour(uint8_t* p, Fixed t, int32_t* near = nullptr) {
    if (colors.table != nullptr) {
      if (near != nullptr) {
        colors.table->writeNear(p, componentStep, t, near);
      } else {
        colors.table->write(p, componentStep, t);
      }
    } else {
      colors.lookup(p, componentStep, &t);
    }
  }
  // Writes the background (with one) or marks the run transparent at x.
  // Returns false when the run paints nothing.
  bool fillOutside(int32_t x);
  // Writes the background at [start, end) (there must be one).
  void fillBackground(int32_t start, int32_t end);
  // Says that every run paints (a Background, or extends that reach every
  // pixel): the node then has full shape and alpha.
  void markOpaque();

  raster::PixelBufferView runBuffer;
  raster::PlaneCursor* colourCursor = nullptr;
  SmoothShadingNode* node = nullptr;
  uint8_t transparentRun = 0;
  int32_t componentStep = 1;
};

// Type 1: the functions of (x, y) over the Domain, mapped by Matrix.
class FunctionShadingPainter final : public SmoothShadingPainter {
 public:
  FunctionShadingPainter(const ShadingTarget& target, const ShadingDescription& description,
                         const FunctionShadingParams& params);
  int32_t produceRun(int32_t x, int32_t xEnd, int32_t y) override;
  Fixed domain[4];
  // Runs of pixels evaluate their function at once: 0 not before the
  // first lookup, 1 from then on, 2 never for this shading.
  uint8_t laneState = 0;
};

// Type 2: the colour of t along the axis, matrix mapping axis space (s along
// the axis from its start, n across it) to device space.
class AxialShadingPainter final : public SmoothShadingPainter {
 public:
  AxialShadingPainter(const ShadingTarget& target, const ShadingDescription& description,
                      const AxialShadingParams& params);
  int32_t produceRun(int32_t x, int32_t xEnd, int32_t y) override;
  Fixed length = 0;
  Fixed t0, t1, dt;
  int32_t extend0, extend1;
  double inverseLength = 0;  // 1 / length, for the quotient of each pixel
  // With three-byte table entries and t1 - t0 neither 0 nor saturated:
  // entry k of the table serves the quotients q in [0, 65536] (along the
  // axis, t = t0 + q (t1 - t0) / 2^16) with quotientBounds[k] <= q <
  // quotientBounds[k + 1]; 258 entries, 0 first and above 65536 last.
  // Null otherwise.
  const int32_t* quotientBounds = nullptr;
  // The table index of quotient q in [0, 65536], as the pixel's parameter
  // gives it.
  int32_t indexOfQuotient(int32_t q) const;
  // The quotients in buckets of 2^kQuotientBucketShift: where the index
  // changes at most once inside each (the bounds lie further apart wherever
  // they differ), bucket j holds the first quotient of a higher index in it
  // (past the bucket for none), the index before it and the index from it.
  // Null where the index changes twice in a bucket, or without
  // quotientBounds.
  struct QuotientBucket {
    int32_t change;
    int16_t before, after;
  };
  static constexpr int32_t kQuotientBucketShift = 6;
  const QuotientBucket* quotientBuckets = nullptr;
  // indexOfQuotient(q) from the painter's quotientBuckets, buckets.
  static int32_t indexInBuckets(const QuotientBucket* buckets, int32_t q) {
    const QuotientBucket& b = buckets[q >> kQuotientBucketShift];
    return q < b.change ? b.before : b.after;
  }
  // Builds quotientBuckets from quotientBounds where it can.
  void buildQuotientBuckets(raster::RasterContext* context);
};

// Type 3: the colour of the largest parameter whose circle covers the pixel.
class RadialShadingPainter final : public SmoothShadingPainter {
 public:
  RadialShadingPainter(const ShadingTarget& target, const ShadingDescription& description,
                       const RadialShadingParams& params);
  int32_t produceRun(int32_t x, int32_t xEnd, int32_t y) override;
  double x0, y0, r0, x1, y1, r1;
  Fixed t0, t1;
  int32_t extend0, extend1;
  uint8_t cone;  // the circles lie apart (one is not inside the other)
  // Every pixel lies on some circle: one circle strictly inside the other
  // with both ends extended.
  uint8_t covers = 0;
  // One circle strictly inside the other: a pixel clearly outside the
  // larger circle takes the colour of the larger circle's end, one clearly
  // inside the smaller that of the smaller's, where that end is extended.
  // The circles' centres, squared radii widened or narrowed by a margin,
  // and the ends' parameters; unused when nested is 0.
  uint8_t nested = 0;
  double outerX = 0, outerY = 0, outerR = 0, innerX = 0, innerY = 0, innerR = 0, margin = 0;
  uint8_t outerExtended = 0, innerExtended = 0;
  Fixed outerT = 0, innerT = 0;
  // Pixels from the one at (u, v) on, at most limit, that lie clearly
  // outside the larger or inside the smaller circle at an extended end, *t
  // the colour's parameter. 0 when this one does not; *quiet is then the
  // number of pixels after it that cannot either.
  int32_t constantPixels(double u, double v, double stepLength, int32_t limit, Fixed* t, int32_t* quiet) const;
};

// Repeat (mode 1) or reflect (mode 2) s outside [low, high] back into it,
// by the mode of the side it lies on; other modes leave it alone. Returns
// true when the value was mirrored.
bool wrapShadingParameter(Fixed* s, Fixed low, int32_t modeBefore, Fixed high, int32_t modeAfter);
// Where a parameter changing by step per pixel from position has covered
// distance: limit on overflow, else at least position + 1 and at most limit.
int32_t runEndForDistance(int32_t position, Fixed distance, Fixed step, int32_t limit);

// Mesh shadings (types 4 to 7): rasterised completely now; the output node
// (clipped by the BBox as outputNode does) or null when nothing is painted.
// n is the colour input count (1 with a Function, else the colour space's
// components).
raster::PixelSource* createMeshShadingSource(const ShadingTarget& target, const ShadingDescription& description,
                                             int32_t shadingType, const pdf::ObjectHandle& shading, int32_t n);

}  // namespace shading
}  // namespace lumora
