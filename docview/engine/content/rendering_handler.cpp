/*
 * Carries out the painting operators of replayed content: paths, images, shadings and nested
 * content are painted into render_->currentGroup. Most painting follows one route: paintArea
 * bounds the work, a coverage source gives the shape, createPaintSource or a shading gives the
 * colour, syncRenderState copies the graphics state into render_, and paintWithBlend combines
 * them. Painted boxes gather in pending_ until finishPaint reports and clears them. The clip is
 * held in two parts, render_->clip and clipMask_, which have to be changed and restored together.
 * Clips and nested content run by recursion, so their settings last as long as the call that made
 * them.
 */
#include "engine/content/rendering_handler.h"

#include <cmath>
#include <cstring>
#include <vector>

#include "engine/compositing/constant_color.h"
#include "engine/compositing/image_paint.h"
#include "engine/content/clip_path.h"
#include "engine/content/field_restore.h"
#include "engine/content/color_space_factory.h"
#include "engine/content/ext_gstate.h"
#include "engine/content/image_description.h"
#include "engine/content/image_with_mask.h"
#include "engine/content/inline_image.h"
#include "engine/content/operator_target.h"
#include "engine/content/parsed_content.h"
#include "engine/content/small_image_cache.h"
#include "engine/content/stack_headroom.h"
#include "engine/raster/sampled_coverage.h"
#include "engine/raster/stroke_coverage.h"
#include "engine/runtime/app_context.h"
#include "engine/runtime/error.h"
#include "engine/runtime/thread.h"
#include "engine/store/pdf/access.h"
#include "engine/store/pdf/document.h"
#include "engine/store/pdf/image_rows.h"
#include "engine/store/pdf/stream.h"

namespace lumora {
namespace content {

// NestingScope throws once nesting_ has reached this value. Clips count as well as nested content,
// since applyClip recurses for the rest of its level.
uint32_t contentNestingLimit = 1000;

namespace {

MemoryContext& threadArena(AppContext* context) { return context->currentThread->arena; }

raster::PaintBox paintBoxOf(const IntRect& r) { return raster::PaintBox{r.x0, r.y0, r.x1, r.y1, r.x0, r.x1}; }

// A plain function, because render_->observer is a function pointer with a separate data pointer.
// The handler's destructor also compares against its address to recognise its own registration.
void forwardObserver(void* data, int32_t kind, int32_t code, int32_t detail) {
  static_cast<RenderingEventSink*>(data)->report(kind, code, detail);
}

// Image warnings go to the handler's event sink.
class WarningForwarder final : public imaging::WarningSink {
 public:
  explicit WarningForwarder(RenderingEventSink* sink) : sink_(sink) {}
  void report(int32_t kind, int32_t code, int32_t detail) override {
    // Without a sink, warnings are dropped, so image code can be given a forwarder in either case.
    if (sink_ != nullptr) sink_->report(kind, code, detail);
  }

 private:
  RenderingEventSink* sink_;
};

// Image elements painted into the render state's current group with its
// fill opacity and blend mode.
class GroupPainter final : public raster::ElementPainter {
 public:
  GroupPainter(raster::RenderState* render, raster::PixelSource* clipMask) : render_(render), clipMask_(clipMask) {}
  void paint(const raster::PaintBox& box, raster::ClipRegion*, raster::PixelSource* shape,
             raster::PixelSource* colour) override {
    // The region passed to paint is ignored: the clip is render_'s at the time of the call, joined
    // with the mask captured at construction. Opacity and blend mode also come from render_, so
    // paintImage calls syncRenderState before handing this painter out.
    const raster::ClipState clip{render_->clip, clipMask_};
    render_->paintWithBlend(box, clip.apply(render_->context, box.rect(), shape), render_->paintSource(false),
                            colour);
  }

 private:
  raster::RenderState* render_;
  raster::PixelSource* clipMask_;
};

FixedRect deviceRectOf(const IntRect& r) {
  FixedRect f;
  FixedRect::fromIntRect(&f, r);
  return f;
}

// The bounding box of the points of [first, end) (close points excluded).
bool pointBounds(PointPosition first, PointPosition end, Fixed b[4]) {
  // b is left unwritten when there is no point to measure, so a caller may read it only after a
  // true result, as paintPath does.
  bool any = false;
  for (PointPosition p = first; p != end; p.advance(1)) {
    const PackedPoint& pt = *p;
    if (PathPoint::kind(pt) == kPointClose) continue;
    const Fixed x = PathPoint::x(pt), y = PathPoint::y(pt);
    if (!any) {
      b[0] = b[2] = x;
      b[1] = b[3] = y;
      any = true;
    } else {
      if (x < b[0]) b[0] = x;
      if (x > b[2]) b[2] = x;
      if (y < b[1]) b[1] = y;
      if (y > b[3]) b[3] = y;
    }
  }
  return any;
}

// Half the growth of a stroked box: line width (6/65536 when 0) times
// max(miter limit, sqrt 2), halved.
double strokeGrowth(const GraphicsState* s) {
  // Worked example: a width of 1 with miter limit 10 gives 1 * 10 / 2 = 5. With miter limit 1 the
  // floor of 92687/65536 (about 1.414) applies and gives 0.707, the distance from the end of a
  // line of width 1 to the corner of a projecting square cap.
  const double width = s->lineWidth == 0 ? 6.0 / 65536 : std::fabs(s->lineWidth / 65536.0);
  const double miter = std::fmax(s->miterLimit / 65536.0, 92687.0 / 65536);
  return width * miter / 2;
}

Fixed toFixed(double v) {
  // Written as a negated comparison so that a NaN also lands here instead of reaching lround. The
  // limits keep the product within 32 bits: 32767 * 65536 is 2147418112, just under 2^31. In
  // range, 1.5 becomes 98304.
  if (!(v > -32767.0)) return kFixedMin;
  if (v > 32767.0) return kFixedMax;
  return static_cast<Fixed>(std::lround(v * 65536.0));
}

}  // namespace

RenderingHandler::NestingScope::NestingScope(RenderingHandler* h) : handler(h) {
  // Both checks come before the increment. A constructor that throws gets no destructor call, so
  // counting first would leave nesting_ one too high after a failure.
  if (h->nesting_ >= contentNestingLimit) throwRuntimeError(kErrStackExhausted);
  checkContentHeadroom(h->context_);
  ++h->nesting_;
}

RenderingHandler::RenderingHandler(AppContext* context, GraphicsStateFactory* factory, ContentSource* scope,
                                   raster::RenderState* render, RenderingEventSink* sink, const FixedRect* tracked)
    : ContentHandler(context, factory, 0, scope), render_(render), sink_(sink), cache_(context) {
  // The area is copied, so the caller's rectangle need not outlive the handler. trackedArea_ then
  // points at the member copy and stays the test for whether tracking is on.
  if (tracked != nullptr) {
    trackedCopy_ = *tracked;
    trackedArea_ = &trackedCopy_;
  }
  // An observer that is already registered is kept; the handler takes the slot only when it is
  // free and there is a sink to forward to.
  if (render_->observer == nullptr && sink_ != nullptr) {
    render_->observer = forwardObserver;
    render_->observerData = sink_;
  }
}

RenderingHandler::~RenderingHandler() {
  dropTextClip();
  trackedArea_ = nullptr;
  // Both the function and its data must match, so an observer registered with another function or
  // for another sink stays in place.
  if (render_->observer == forwardObserver && render_->observerData == sink_) {
    render_->observer = nullptr;
    render_->observerData = nullptr;
  }
}

void RenderingHandler::report(int32_t kind, int32_t code, int32_t detail) {
  if (sink_ != nullptr) sink_->report(kind, code, detail);
}

void RenderingHandler::reportProgress(const IntRect&) {}

bool RenderingHandler::mayPaint() {
  // A null rangeCurrent_ means that no range restricts painting. With a range set, painting stops
  // once rangeCurrent_ has reached rangeEnd_.
  if (rangeCurrent_ != nullptr && rangeCurrent_ == rangeEnd_) return false;
  return markedContentVisible();
}

IntRect RenderingHandler::paintArea() const {
  // The result is in device pixels and can be empty, which callers test before painting. It covers
  // the rectangular bound of the clip alone; clipMask_ is applied later, through ClipState.
  IntRect r = render_->currentGroup->box.rect();
  if (render_->clip != nullptr) IntRect::intersect(&r, r, render_->clip->rect);
  return r;
}

void RenderingHandler::addPending(const IntRect& box) {
  IntRect r = box;
  if (render_->clip != nullptr) IntRect::intersect(&r, r, render_->clip->rect);
  // An empty remainder is dropped, so paint that falls wholly outside the clip does not enlarge
  // the reported box.
  if (r.isEmpty()) return;
  IntRect::unite(&pending_, pending_, r);
}

void RenderingHandler::finishPaint() {
  // The box has to be reported before it is reset. Painting methods call this once per operator,
  // so the pieces of one operator, such as a fill and its stroke, are reported as a single box.
  reportProgress(pending_);
  pending_ = IntRect{0, 0, 0, 0};
  context_->yieldPoint(10000);
}

void RenderingHandler::syncRenderState() {
  // These are copies: a later change to state_ does not reach render_ until this runs again. It
  // must therefore come after the last state change and before the paint or layer composite that
  // uses the values.
  render_->fillOpacity = state_->fillAlpha;
  render_->strokeOpacity = state_->strokeAlpha;
  render_->blendMode = state_->blendMode;
  render_->softMask = currentSoftMask();
}

void RenderingHandler::track(const Fixed bounds[4], int stroke) {
  // Adds the device box of a path to touched_, limited to the tracked area. The bounds come in
  // user space and are widened there for a stroke, before the transform, so that the line width
  // scales with the ctm. A box from 0 to 1 under a scale of 2 and an offset of 10 becomes 10 to
  // 12.
  if (trackedArea_ == nullptr || trackedArea_->isEmpty()) return;
  const double grow = stroke ? strokeGrowth(state_) : 0;
  const double k = 1.0 / 65536;
  const double x0 = bounds[0] * k - grow, y0 = bounds[1] * k - grow;
  const double x1 = bounds[2] * k + grow, y1 = bounds[3] * k + grow;
  const Matrix& m = state_->ctm;
  double px[4], py[4];
  // Bit 0 of i picks the x side and bit 1 the y side. All four corners are needed because under a
  // rotation or skew the extremes can come from any of them, not just the two opposite corners.
  for (int i = 0; i < 4; ++i) {
    const double x = (i & 1) ? x1 : x0, y = (i & 2) ? y1 : y0;
    px[i] = m.a * k * x + m.c * k * y + m.e * k;
    py[i] = m.b * k * x + m.d * k * y + m.f * k;
  }
  FixedRect box{toFixed(std::fmin(std::fmin(px[0], px[1]), std::fmin(px[2], px[3]))),
                toFixed(std::fmin(std::fmin(py[0], py[1]), std::fmin(py[2], py[3]))),
                toFixed(std::fmax(std::fmax(px[0], px[1]), std::fmax(px[2], px[3]))),
                toFixed(std::fmax(std::fmax(py[0], py[1]), std::fmax(py[2], py[3])))};
  const FixedRect& t = *trackedArea_;
  // A box that covers the whole tracked area on all four sides is not counted, so a page-wide
  // background leaves touched_ as it was.
  if (box.x0 <= t.x0 && box.y0 <= t.y0 && box.x1 >= t.x1 && box.y1 >= t.y1) return;
  FixedRect cut;
  FixedRect::intersect(&cut, box, t);
  if (cut.isEmpty()) return;
  // The first cut replaces the empty rectangle instead of being united with it, so the initial
  // coordinates play no part in the result.
  if (touched_.isEmpty()) touched_ = cut;
  else FixedRect::unite(&touched_, touched_, cut);
}

void RenderingHandler::applyExtGState(void* data) {
  const ExtGStateRecord* record = static_cast<const ExtGStateRecord*>(data);
  if (record == nullptr) throwRuntimeError(kErrBadData);
  record->applyTo(state_);
  // The soft mask and the font are handled apart from applyTo, since they need this handler or a
  // document to resolve.
  if (record->softMaskPresent) applySoftMask(record);
  if (record->has(ExtGStateRecord::kFont) && record->fontDocument != nullptr) {
    pdf::ObjectHandle font = record->fontDocument->loadObject(record->fontNumber, record->fontGeneration);
    // The type is checked before state_->font is set, so a bad font object leaves the old font and
    // size as a pair. The other entries of the record have already been applied by then.
    if (font.type() != pdf::kDictionary) throwRuntimeError(kErrBadData);
    state_->font = font;
    state_->fontSize = record->fontSize;
  }
}

void RenderingHandler::runNested(ContentView* view, ReplayCursor* cursor) {
  NestingScope nest(this);
  ContentHandler::runNested(view, cursor);
}

int RenderingHandler::checkPathBounds(const Fixed bounds[4], int stroke) {
  // Works in user space against userClip, so it relies on updateUserClip having run after the last
  // clip change. Touching edges count as inside. For a clip starting at x = 0 and a path ending at
  // x = -1, a fill gives 0, while a stroke of width 4 with miter limit 1 grows by about 2.83,
  // reaches 1.83 and gives 1.
  const double grow = stroke ? strokeGrowth(state_) : 0;
  const double k = 1.0 / 65536;
  const FixedRect& c = state_->userClip;
  if (bounds[2] * k + grow < c.x0 * k || bounds[0] * k - grow > c.x1 * k) return 0;
  if (bounds[3] * k + grow < c.y0 * k || bounds[1] * k - grow > c.y1 * k) return 0;
  return 1;
}

raster::PixelSource* RenderingHandler::createPaintSource(int stroke, const IntRect& box) {
  // A fixed colour overrides the graphics state. It is already in the group's colour space, one
  // byte per component, and the two pointers passed are the start and end of those bytes. A null
  // result from this method means there is nothing to paint with, and callers then skip the paint.
  if (paintColour_ != nullptr) {
    const int32_t n = render_->currentGroup->colourSpace->componentCount();
    return render_->context->createConstantColorSource(box, paintColour_, paintColour_ + n);
  }
  raster::RasterContext* rc = render_->context;
  MemoryContext* arena = &rc->arena();
  const graphics::ColorSpaceHandle& space = state_->colorSpace(stroke);
  ColorOperands colour;
  state_->currentColor(stroke, arena, &colour);
  if (space.isNone || space.kind == graphics::kKindPattern) {
    // Patterns have no painter in this build: shading patterns say so.
    if (colour.patternName != nullptr) {
      pdf::Optional<pdf::ObjectHandle> pattern =
          pdf::ResourceLookup::getOptionalEntry(currentResources(), "Pattern", colour.patternName);
      // The type is tested before getRequiredInteger is called, so a missing or non-integer
      // PatternType does not count as tiling here. In the shading test below a missing type
      // defaults to 1, so such a pattern matches neither case and yields null.
      if (pattern.engaged() && pattern->type() == pdf::kDictionary &&
          pdf::Dictionary::get(*pattern, "PatternType").type() == pdf::kInteger &&
          pdf::Dictionary::getRequiredInteger(*pattern, "PatternType") == 1) {
        // In PDF an uncoloured tiling pattern takes its colour from components given along with
        // the pattern name, so the call also passes whether there are any.
        const CurrentColor& record = stroke ? state_->strokeColor : state_->fillColor;
        return createTilingPatternSource(*pattern, space, colour, record.count > 0, box);
      }
      if (pattern.engaged() && pattern->type() != pdf::kNull &&
          pdf::Dictionary::getIntegerOr(*pattern, "PatternType", 1) == 2) {
        return createShadingPatternSource(*pattern, box);
      }
    }
    return nullptr;
  }
  if (space.object.get() == nullptr) return nullptr;
  Fixed in[graphics::kMaxColorants];
  // Components that the content did not supply are filled from kInitialColor, so the converter
  // does not read uninitialised values however few operands were set.
  for (int32_t i = 0; i < graphics::kMaxColorants; ++i)
    in[i] = i < colour.count && colour.components != nullptr ? colour.components[i] : graphics::kInitialColor[i];
  raster::GroupTarget* group = render_->currentGroup;
  const graphics::ColorSpace* target = group->colourSpace.get();
  if (space.object->iccOrigin || target->iccOrigin) report(0, 3, 0);
  Fixed out[4] = {0, 0, 0, 0};
  color::ColorConverter* converter = space.object->createConverter16(target, false, arena);
  converter->convertPixel(out, sizeof(Fixed), in, sizeof(Fixed));
  const int32_t n = target->componentCount();
  uint8_t* bytes = static_cast<uint8_t*>(rc->allocate(static_cast<size_t>(n)));
  for (int32_t i = 0; i < n && i < 4; ++i) bytes[i] = raster::fixedToColourByte(out[i]);
  return rc->createConstantColorSource(box, bytes, bytes + n);
}

void RenderingHandler::paintCoverage(raster::PixelSource* coverage, const IntRect& area, int stroke) {
  // The common last step of fills and strokes. Everything is cut to the coverage's own box first,
  // so a small path in a large area needs colour only for its own pixels. The stroke flag picks
  // both the colour and the paint source.
  IntRect box;
  IntRect::intersect(&box, area, coverage->box);
  if (box.isEmpty()) return;
  raster::PixelSource* colour = createPaintSource(stroke, box);
  if (colour == nullptr) return;
  syncRenderState();
  const raster::ClipState clip{render_->clip, clipMask_};
  render_->paintWithBlend(paintBoxOf(box), clip.apply(render_->context, box, coverage),
                          render_->paintSource(stroke != 0), colour);
  addPending(box);
}

raster::PixelSource* RenderingHandler::createShadingPatternSource(const pdf::ObjectHandle& pattern, const IntRect& box) {
  // Pattern space: the pattern's Matrix on the base transform; the
  // pattern's ExtGState is not applied.
  Matrix m = Matrix::identity();
  pdf::ObjectHandle values = pdf::Dictionary::get(pattern, "Matrix");
  if (!values.isNull()) m = pdf::Array::toMatrix(values);
  Matrix matrix;
  // The base matrix is used instead of the current transform, so a pattern stays fixed to its
  // surroundings when content changes the ctm. paintShading, by contrast, places its shading with
  // state_->device.
  Matrix::concat(&matrix, m, factory_->baseMatrix());
  pdf::DictionaryHandle shading = pdf::Dictionary::getRequiredDictionary(pattern, "Shading");
  raster::PixelSource* source =
      render_->createShadingSource(paintBoxOf(box), matrix, state_->renderingIntent, 0, currentResources(), shading);
  if (source != nullptr) return source;
  // No painter: black in DeviceGray.
  report(0, 3, 3);
  // The fallback still returns a source, so the shape being filled or stroked appears in black.
  // paintShading only reports an event in the same situation and paints nothing.
  const Fixed black = 0;
  const graphics::ColorSpace* target = render_->currentGroup->colourSpace.get();
  graphics::ColorSpaceRef gray = graphics::defaultDeviceGray(context_);
  color::ColorConverter* converter = gray->createConverter16(target, false, &render_->context->arena());
  Fixed out[4] = {0, 0, 0, 0};
  converter->convertPixel(out, sizeof(Fixed), &black, sizeof(Fixed));
  const int32_t n = target->componentCount();
  return raster::ConstantColorSource::fromFixed(render_->context, box, out, out + (n < 4 ? n : 4));
}

void RenderingHandler::fillPath(PointPosition first, PointPosition end, int fillMode) {
  if (!mayPaint()) return;
  if (state_->blendMode != 0) report(1, 4, 1);
  raster::RasterContext* rc = render_->context;
  // The arena scope opens before the coverage is created and closes after paintCoverage has used
  // it, so no source built here may be kept past the return.
  ArenaMark scope(rc->arena());
  const IntRect area = paintArea();
  if (area.isEmpty()) return;
  raster::PixelSource* coverage = rc->create<raster::SampledCoverageSource>(
      rc, paintBoxOf(area), first, end, state_->device, fillMode == kFillEvenOdd ? 1 : 0, 0);
  paintCoverage(coverage, area, 0);
}

void RenderingHandler::strokeRange(PointPosition first, PointPosition end) {
  // Opens no arena scope of its own: strokePath does so around each call, which lets it choose how
  // much of a path shares one scope.
  raster::RasterContext* rc = render_->context;
  const IntRect area = paintArea();
  if (area.isEmpty()) return;
  raster::LineParams line;
  line.lineWidth = state_->lineWidth;
  line.miterLimit = state_->miterLimit;
  line.join = state_->lineJoin;
  line.cap = state_->lineCap;
  line.dashPhase = state_->dashPhase;
  line.dashCount = state_->dashCount;
  line.dashes = state_->dashCount > 0 ? state_->dashValues() : nullptr;
  raster::PixelSource* coverage =
      raster::createStrokeCoverage(rc, paintBoxOf(area), first, end, line, state_->device);
  paintCoverage(coverage, area, 1);
}

void RenderingHandler::strokePath(PointPosition first, PointPosition end) {
  if (!mayPaint()) return;
  if (state_->blendMode != 0) report(1, 4, 1);
  raster::RasterContext* rc = render_->context;
  const bool patternSpace = state_->strokeColor.patternName.p != nullptr;
  // With transparency the path must be stroked as one shape, because overlaps between separately
  // painted subpaths would be composited twice: at alpha 0.5 two crossing lines would reach 1 -
  // 0.5 * 0.5 = 0.75 where they cross. A pattern colour also goes in one piece, so that its source
  // is built once.
  if (patternSpace || state_->strokeAlpha != kFixedOne || state_->blendMode != 0) {
    ArenaMark scope(rc->arena());
    strokeRange(first, end);
    return;
  }
  // Opaque strokes go subpath by subpath, each in its own scope.
  PointPosition start = first;
  for (PointPosition p = first; p != end; p.advance(1)) {
    // A move point ends the range before it. For move, line, line, move, line this strokes points
    // 0 to 2 here and leaves 3 and 4 to the code after the loop. The test against start keeps the
    // leading move from producing an empty range.
    if (PathPoint::kind(*p) == kPointMove && p != start) {
      ArenaMark scope(rc->arena());
      strokeRange(start, p);
      start = p;
    }
  }
  if (start != end) {
    ArenaMark scope(rc->arena());
    strokeRange(start, end);
  }
}

void RenderingHandler::fillAndStroke(PointPosition first, PointPosition end, int stroke, int fillMode) {
  // The fill goes first so that the stroke lies over it along the path's edge.
  if (fillMode != kFillNone) fillPath(first, end, fillMode);
  if (stroke) strokePath(first, end);
}

void RenderingHandler::paintFillAndStroke(void (*paint)(RenderingHandler* handler, void* data), void* data) {
  raster::GroupTarget* current = render_->currentGroup;
  // Three cases: a knockout group when the alphas differ or a blend mode is set, an isolated group
  // when one shared alpha or a soft mask applies, and direct painting otherwise. Inside a parent
  // that already knocks out, painting is direct as well. The paint callback issues both the fill
  // and the stroke.
  if (!current->knockout && (state_->blendMode != 0 || state_->strokeAlpha != state_->fillAlpha)) {
    // The stroke knocks the fill out under it; each keeps its alpha.
    raster::RasterContext* rc = render_->context;
    ArenaMark scope(rc->arena());
    const IntRect area = paintArea();
    if (area.isEmpty()) return;
    FieldRestore<raster::GroupTarget*> groupRestore(&render_->currentGroup);
    raster::GroupTarget* g =
        render_->beginGroup(current, paintBoxOf(area), false, true, state_->blendMode != 0, current->colourSpace);
    render_->currentGroup = g;
    paint(this, data);
    // Set back by hand because the layer has to be composited into the parent while the parent is
    // current. groupRestore covers the case where paint throws.
    render_->currentGroup = current;
    render_->compositeLayer(nullptr, current, g, true);
  } else if (!current->knockout && (state_->fillAlpha != kFixedOne || currentSoftMask() != nullptr)) {
    // Equal alphas (and the soft mask) apply once to the union of fill and
    // stroke.
    raster::RasterContext* rc = render_->context;
    ArenaMark scope(rc->arena());
    const IntRect area = paintArea();
    if (area.isEmpty()) return;
    FieldRestore<raster::GroupTarget*> groupRestore(&render_->currentGroup);
    const Fixed alpha = state_->fillAlpha;
    raster::GroupTarget* g = render_->beginGroup(current, paintBoxOf(area), true, false, false, current->colourSpace);
    render_->currentGroup = g;
    {
      // Inside the group both paints are opaque and unmasked, since alpha and mask are applied
      // when the group is composited. At alpha 0.5, painting fill and stroke separately would give
      // 0.75 where the stroke overlaps the fill; the group gives 0.5 throughout.
      FieldRestore<Fixed> fill(&state_->fillAlpha);
      FieldRestore<Fixed> strokeAlpha(&state_->strokeAlpha);
      FieldRestore<bool> masked(&softMaskSuspended_);
      state_->fillAlpha = state_->strokeAlpha = kFixedOne;
      softMaskSuspended_ = true;
      paint(this, data);
    }
    render_->currentGroup = current;
    // The paints inside the group left their own opacity and mask in render_, so the values are
    // copied again. This must follow the inner block, whose end puts the real alphas back and
    // lifts the mask's suspension.
    syncRenderState();
    render_->fillOpacity = alpha;
    render_->compositeLayer(nullptr, current, g, false);
  } else {
    paint(this, data);
  }
}

void RenderingHandler::paintPath(ReplayCursor* cursor, int visible, PointPosition first, PointPosition end,
                                 int stroke, int fillMode, int clipMode) {
  if (!markedContentVisible()) return;
  if (first.p == nullptr || first == end) return;
  if (rangeCurrent_ != nullptr && rangeCurrent_ == rangeEnd_) return;
  // Tracking comes before the visible test, so a path that is not painted for that reason still
  // counts towards touched_.
  if (trackedArea_ != nullptr) {
    Fixed b[4];
    if (pointBounds(first, end, b)) track(b, stroke);
  }
  const bool paints = fillMode != kFillNone || stroke;
  if (visible && paints) {
    if (fillMode != kFillNone && stroke) {
      struct Shape {
        PointPosition first, end;
        int fillMode;
      } shape{first, end, fillMode};
      // A lambda without captures converts to the function pointer paintFillAndStroke takes, so
      // the path travels through data. shape lives on this stack frame, which is enough because
      // the callback runs before the call returns.
      paintFillAndStroke(
          [](RenderingHandler* h, void* data) {
            const Shape* s = static_cast<const Shape*>(data);
            h->fillAndStroke(s->first, s->end, 1, s->fillMode);
          },
          &shape);
    } else {
      fillAndStroke(first, end, stroke, fillMode);
    }
  }
  if (paints) finishPaint();
  // Clipping comes last because in PDF a path that both paints and clips is painted under the old
  // clip. It happens even when the path itself is not visible.
  if (clipMode != kFillNone) applyClip(cursor, first, end, clipMode);
}

void RenderingHandler::applyClip(ReplayCursor* cursor, PointPosition first, PointPosition end, int clipMode) {
  // A clip holds for the content that follows it, so the rest of the level is replayed from here,
  // inside this call, and the old clip returns when the call ends. Successive clips at one level
  // therefore nest, each using stack and one count of nesting_.
  NestingScope nest(this);
  raster::RasterContext* rc = render_->context;
  FieldRestore<raster::ClipRegion*> clipRestore(&render_->clip);
  FieldRestore<raster::PixelSource*> maskRestore(&clipMask_);
  FieldRestore<FixedRect> deviceRestore(&state_->deviceClip);
  FieldRestore<FixedRect> userRestore(&state_->userClip);
  GraphicsState* state = state_;
  const raster::ClipState clip = raster::clipToPath(rc, raster::ClipState{render_->clip, clipMask_},
                                                    render_->currentGroup->box.rect(), first, end, state_->device,
                                                    clipMode == kFillEvenOdd ? 1 : 0);
  render_->clip = clip.region;
  clipMask_ = clip.mask;
  state_->deviceClip = deviceRectOf(render_->clip->rect);
  // The user-space box is refreshed after deviceClip changes; without this checkPathBounds would
  // go on testing paths against the previous clip.
  state_->updateUserClip();
  ContentView* level = cursor->view;
  ContentView view{level->program, cursor->opcode, BytePosition{nullptr, nullptr}, 1, level, 1};
  level->program->replay(&view, this, cursor);
  // The restores above hold addresses inside the state that was current at the start. If replay
  // came back with another state_, they would write to a state that is no longer current, so
  // unbalanced content is treated as an error.
  if (state_ != state) throwRuntimeError(kErrBadData);
}

void RenderingHandler::runContent(ParsedContent* content, const pdf::ObjectHandle* group, const FixedRect& bbox) {
  NestingScope nest(this);
  raster::RasterContext* rc = render_->context;
  ArenaMark scope(rc->arena());
  FieldRestore<raster::ClipRegion*> clipRestore(&render_->clip);
  FieldRestore<raster::PixelSource*> maskRestore(&clipMask_);
  FieldRestore<raster::GroupTarget*> groupRestore(&render_->currentGroup);
  raster::GroupTarget* parent = render_->currentGroup;
  const raster::ClipState clip =
      raster::clipToRect(rc, raster::ClipState{render_->clip, clipMask_}, parent->box.rect(), bbox, state_->device);
  render_->clip = clip.region;
  clipMask_ = clip.mask;
  // Unlike in applyClip, the changes to state_ made here and by resetTransparency are not undone
  // on return, so the caller has to keep its own copy of the graphics state if it needs the old
  // values.
  state_->deviceClip = deviceRectOf(render_->clip->rect);
  state_->updateUserClip();
  const IntRect area = paintArea();
  bool transparency = false;
  if (group != nullptr) {
    pdf::Optional<pdf::NameHandle> s = pdf::Dictionary::getOptionalName(*group, "S");
    transparency = s.engaged() && s->nameEquals("Transparency");
  }
  // Without a transparency group the content paints straight into the parent group, under its own
  // alpha and blend settings.
  if (!transparency) {
    content->execute(this);
    return;
  }
  if (area.isEmpty()) return;
  const bool isolated = pdf::Dictionary::getBoolean(*group, "I", 0) != 0;
  const bool knockout = pdf::Dictionary::getBoolean(*group, "K", 0) != 0;
  // Alpha and blend mode are read now because resetTransparency clears the state's transparency
  // settings before the content runs.
  const Fixed alpha = state_->fillAlpha;
  const int32_t blend = state_->blendMode;
  // The group is composited through the soft mask that held outside it.
  FieldRestore<const raster::SoftMaskPlane*> maskRestore2(&render_->softMask);
  const RenderGraphicsState* painting = dynamic_cast<const RenderGraphicsState*>(state_);
  // mask is not read again: it holds a reference to the soft mask while the state is reset and the
  // content runs, since outerMask is only a plain pointer.
  const SharedRef<SharedObject> mask = painting != nullptr ? painting->softMask : SharedRef<SharedObject>();
  const raster::SoftMaskPlane* outerMask = currentSoftMask();
  raster::GroupTarget* g =
      render_->beginGroup(parent, paintBoxOf(area), isolated, knockout, blend != 0, parent->colourSpace);
  render_->currentGroup = g;
  // The content starts with fresh transparency settings, since the outer ones apply to the
  // finished group. Otherwise an alpha of 0.5 would count twice and give 0.25.
  state_->resetTransparency();
  content->execute(this);
  render_->currentGroup = parent;
  // These are set one by one from the saved values. syncRenderState would be wrong here, because
  // state_ now holds the settings from inside the group.
  render_->fillOpacity = alpha;
  render_->blendMode = blend;
  render_->softMask = outerMask;
  render_->compositeLayer(nullptr, parent, g, false);
  addPending(area);
}

void RenderingHandler::paintImage(const imaging::ImageDescription* image, imaging::ImageRowSource* rows,
                                  const pdf::ObjectHandle* xobject) {
  if (state_->blendMode != 0) report(1, 4, 1);
  raster::RasterContext* rc = render_->context;
  ArenaMark scope(rc->arena());
  const IntRect area = paintArea();
  if (area.isEmpty()) return;
  raster::GroupTarget* group = render_->currentGroup;
  const raster::ImageDrawTarget target{area, group->colourSpace.get()};
  WarningForwarder warnings(sink_);
  syncRenderState();
  // A stencil supplies only a shape, so it is painted in the current fill colour. Other images
  // bring their own colours and go through GroupPainter. image may be null only when xobject is
  // given, as the last route dereferences it.
  if (image != nullptr && image->isImageMask) {
    raster::PaintBox box{};
    raster::PixelSource* stencil =
        raster::ImagePainting::paintImage(rc, &box, target, state_->device, *image, rows, &warnings);
    if (stencil == nullptr) return;
    IntRect r;
    IntRect::intersect(&r, box.rect(), area);
    if (r.isEmpty()) return;
    raster::PixelSource* colour = createPaintSource(0, r);
    if (colour == nullptr) return;
    const raster::ClipState clip{render_->clip, clipMask_};
    render_->paintWithBlend(box, clip.apply(rc, box.rect(), stencil), render_->paintSource(false), colour);
    addPending(r);
    return;
  }
  GroupPainter painter(render_, clipMask_);
  if (xobject != nullptr) {
    const ImageWithMaskTarget into{rc, target, state_->device, render_->clip, &painter};
    addPending(paintImageWithMask(into, context_, &threadArena(context_), *xobject, currentResources(), &warnings));
    return;
  }
  addPending(raster::ImagePainting::paintMaskedImage(rc, target, state_->device, *image, rows, nullptr, nullptr,
                                                     nullptr, render_->clip, &painter, &warnings));
}

void RenderingHandler::paintImageXObject(const char* name) {
  if (!mayPaint()) return;
  // The image's box counts for the tracked area even when hidden below.
  if (trackedArea_ != nullptr && !trackedArea_->isEmpty()) {
    FixedRect box, cut;
    // An image fills the unit square of user space, so its box is that square under the ctm.
    // Unlike in track, an image that covers the whole tracked area does count.
    FixedRect::transformedBounds(&box, FixedRect{0, 0, kFixedOne, kFixedOne}, state_->ctm);
    FixedRect::intersect(&cut, box, *trackedArea_);
    if (!cut.isEmpty()) {
      if (touched_.isEmpty()) touched_ = cut;
      else FixedRect::unite(&touched_, touched_, cut);
    }
  }
  pdf::DictionaryHandle dict = pdf::ResourceLookup::getRequiredDictionary(currentResources(), "XObject", name);
  pdf::ObjectHandle oc = pdf::Dictionary::get(dict, "OC");
  // An OC entry that is absent or not a dictionary leaves the image visible.
  if (oc.type() == pdf::kDictionary && !optionalContent_.isVisible(oc)) return;
  MemoryContext& arena = threadArena(context_);
  ArenaMark scope(arena);
  try {
    // Ordinary images are passed on as a dictionary and read by paintImageWithMask. Stencils are
    // loaded here, since they need the fill colour and may use the small image cache.
    if (pdf::Dictionary::getBoolean(dict, "ImageMask", 0) == 0) {
      paintImage(nullptr, nullptr, &dict);
    } else {
      imaging::ImageDescription image;
      imaging::ImageXObject::load(&image, context_, dict, currentResources(), &arena, nullptr, 0);
      paintStencilXObject(image, dict);
    }
  } catch (const error& e) {
    // An image that cannot be decoded here is skipped, with an event.
    if (std::strcmp(e.domain, kRuntimeDomain) != 0 || e.code != kErrUnsupported) throw;
    report(0, 1, 2);
  }
  finishPaint();
}

void RenderingHandler::paintStencilXObject(const imaging::ImageDescription& image, const pdf::ObjectHandle& dict) {
  // Decoded size: whole bytes a row.
  const uint64_t rowBytes =
      (static_cast<uint64_t>(image.width < 0 ? 0 : image.width) * static_cast<uint64_t>(image.bitsPerComponent) *
           static_cast<uint64_t>(image.componentCount) + 7) / 8;
  // Computed in 64 bits so that large dimensions do not wrap before the limit test. A stencil 10
  // pixels wide at 1 bit has (10 + 7) / 8 = 2 bytes a row, and 16 rows make 32. Negative
  // dimensions count as 0, which is why the cache test also asks for a positive width and height.
  const uint64_t size = rowBytes * static_cast<uint64_t>(image.height < 0 ? 0 : image.height);
  CachedSamples* cached =
      smallImages_ != nullptr && size < SmallImageCache::kLimit && image.width > 0 && image.height > 0
          ? smallImages_->acquire(dict, static_cast<uint32_t>(size))
          : nullptr;
  if (cached != nullptr) {
    // Hands the samples back even if painting throws. It is declared before rows, so it is
    // destroyed after them and the bytes stay valid as long as rows can read them.
    struct Release {
      AppContext* context;
      CachedSamples* samples;
      ~Release() { SmallImageCache::release(context, samples); }
    } release{context_, cached};
    imaging::MemoryImageRows rows(cached->bytes, static_cast<uint32_t>(rowBytes), image.width, image.height);
    paintImage(&image, &rows, nullptr);
    return;
  }
  // The path for images that are too large, have no cache or were refused by it: rows come from
  // the decoded stream through reader, which must stay alive until paintImage returns.
  pdf::ImageRowReader reader(context_, pdf::Stream::openDecoded(dict, false, nullptr),
                             pdf::ImageGeometry{image.width, image.height, image.componentCount,
                                                image.bitsPerComponent});
  imaging::ReaderImageRows rows(&reader);
  paintImage(&image, &rows, nullptr);
}

void RenderingHandler::paintInlineImage(void* data) {
  if (!mayPaint()) return;
  const InlineImagePaint* paint = static_cast<const InlineImagePaint*>(data);
  // The description and rows belong to the caller's record and are only borrowed. With no XObject
  // dictionary, an inline image takes either the stencil route or paintMaskedImage without a mask.
  paintImage(paint->description, paint->rows, nullptr);
  finishPaint();
}

void RenderingHandler::paintShading(const char* name) {
  if (!mayPaint()) return;
  if (state_->blendMode != 0) report(1, 4, 1);
  raster::RasterContext* rc = render_->context;
  ArenaMark scope(rc->arena());
  const IntRect area = paintArea();
  pdf::ObjectHandle entry = pdf::Dictionary::getNestedEntry(currentResources(), "Shading", name);
  // The source is created before the area is tested for emptiness, so an unsupported shading is
  // reported even when none of it would show.
  raster::PixelSource* source =
      render_->createShadingSource(paintBoxOf(area), state_->device, state_->renderingIntent, 1, currentResources(), entry);
  if (source == nullptr) {
    report(0, 3, 3);
    return;
  }
  if (!area.isEmpty()) {
    syncRenderState();
    const raster::ClipState clip{render_->clip, clipMask_};
    // This operator has no path, so an opaque source over the whole area serves as its shape, and
    // the clip alone limits where the shading appears.
    render_->paintWithBlend(paintBoxOf(area), clip.apply(rc, area, rc->createOpaqueSource(area)),
                            render_->paintSource(false), source);
    addPending(area);
  }
  finishPaint();
}

}  // namespace content
}  // namespace lumora
