/*
 * Paints elements and finished groups into a group's shape, alpha and colour planes. Each paint
 * builds a tree of pixel sources over the planes as they stand, and a compositor layer then writes
 * the tree's result back to the same planes. The root group starts from zeroed planes; a nested
 * group is first filled from its parent's backdrop, painted into, and later combined with the
 * parent by compositeGroup. Backdrops are found by walking the parent links, with isolation and
 * knockout deciding at each level how much of the content below is seen. Areas that are cleared
 * lazily must pass through prepare before they are read or written.
 */
#include "engine/compositing/group_target.h"

#include <cstring>

#include "engine/compositing/blend_mode.h"
#include "engine/compositing/color_convert_source.h"
#include "engine/compositing/compositor.h"
#include "engine/compositing/glyph_run.h"
#include "engine/compositing/group_nodes.h"
#include "engine/raster/sampled_coverage.h"

namespace lumora {
namespace raster {
namespace {

// A null space stays null; backdropSource turns it into a component count of -1, the count
// beginGroup also uses for a group without colour.
const graphics::ColorSpace* spaceOf(const void* s) { return static_cast<const graphics::ColorSpace*>(s); }

// Stands in for a parent's backdrop where the chain of groups ends: shape, alpha and colour all
// read 0.
PixelSource* transparentSource(RasterContext* context, const IntRect& box) {
  return context->createBufferSource(box, context->zeroPlane(), context->zeroPlane(), context->zeroPlane());
}

// The pixels a paint over r can change: r within the clip's bounds.
IntRect reach(const IntRect& r, const ClipRegion* clip) {
  // A null clip means no limit, so the whole paint box counts as reached.
  if (clip == nullptr) return r;
  IntRect out;
  IntRect::intersect(&out, r, clip->rect);
  return out;
}

}  // namespace

GroupTarget::GroupTarget(RasterContext* ctx, PlaneTarget* parentTarget, const PaintBox& b,
                         const imaging::PixelLayout& f, graphics::ColorSpaceRef space, bool iso, bool ko,
                         bool onDemand)
    : colourSpace(space),
      context(ctx),
      isolated(iso ? 1 : 0),
      knockout(ko ? 1 : 0),
      box(b),
      format(f),
      parent(parentTarget) {
  // Only a root group is zeroed here. A group with a parent gets its first contents from the layer
  // that beginGroup runs, so clearing it would be wasted work.
  const bool clear = parentTarget == nullptr;
  // Clearing can be put off only where each pixel has storage of its own; a plane constant in x or
  // y shares bytes between pixels and is cleared at creation.
  const bool lazy = clear && onDemand && f.constantInX == 0 && f.constantInY == 0;
  RasterBuffer::create(&buffer, ctx, &ctx->arena(), b.bufferRect(), f, clear && !lazy);
  if (lazy) {
    // With pixel records the clearing is left to prepare, area by area. Without them the whole
    // allocation is zeroed now, and prepare has nothing to do.
    if (buffer.hasPixelRecords()) clearOnDemand_ = 1;
    else if (buffer.capacity != 0) std::memset(buffer.data, 0, buffer.capacity);
  }
  for (int i = 0; i < 3; ++i) {
    writePlanes[i] = buffer.writePlanes[i];
    readPlanes[i] = buffer.readPlanes[i];
  }
}

// Clears the part of area not yet cleared. cleared_ is one rectangle in which every pixel has been
// zeroed exactly once; pixels inside it may already hold paint and must not be cleared again. Call
// this before reading or writing an area, since storage outside cleared_ is undefined.
void GroupTarget::prepare(const IntRect& area) {
  if (clearOnDemand_ == 0) return;
  IntRect r;
  IntRect::intersect(&r, area, buffer.rect);
  if (r.isEmpty()) return;
  const IntRect& c = cleared_;
  if (!c.isEmpty() && r.x0 >= c.x0 && r.y0 >= c.y0 && r.x1 <= c.x1 && r.y1 <= c.y1) return;
  IntRect grown;
  // The cleared area stays a single rectangle, so growth can take in pixels nobody asked for. With
  // x 0..10 cleared and x 20..30 requested on the same rows, it grows to 0..30 and the gap 10..20
  // is cleared too.
  IntRect::unite(&grown, c, r);
  if (c.isEmpty()) {
    buffer.clearRecords(grown);
  } else {
    // The frame between the cleared area and the grown one.
    buffer.clearRecords(IntRect{grown.x0, grown.y0, grown.x1, c.y0});
    // The top and bottom bands span the full grown width, the side bands only the old rows, so the
    // four never overlap and none touches the old area. A side that did not grow gives an empty
    // rectangle.
    buffer.clearRecords(IntRect{grown.x0, c.y1, grown.x1, grown.y1});
    buffer.clearRecords(IntRect{grown.x0, c.y0, c.x0, c.y1});
    buffer.clearRecords(IntRect{c.x1, c.y0, grown.x1, c.y1});
  }
  cleared_ = grown;
}

// Gives what lies beneath new paint, converted to space. With initial set, a plain group offers
// its colour plane under zero shape and alpha, while a knockout group defers to its parent.
// Otherwise the parent's backdrop is joined with the group's own planes: alphas unite and the
// colour is the group's own, so alphas 128 and 128 give 192.
PixelSource* GroupTarget::backdropSource(const IntRect& r, const void* space, int32_t initial) {
  prepare(r);
  const PaintBox pb = paintBoxOf(r);
  if (initial != 0) {
    // The recursion climbs through knockout groups until it meets one that is not, or runs out of
    // parents and yields transparency.
    if (knockout) return parent != nullptr ? parent->backdropSource(r, space, 1) : transparentSource(context, r);
    PixelSource* s = context->createBufferSource(r, context->zeroPlane(), context->zeroPlane(), readPlanes[2]);
    return ColorConvertSource::create(context, s, pb, colourSpace.get(), spaceOf(space));
  }
  // The isolated flag doubles as the initial argument: an isolated group asks its parent for the
  // initial backdrop, any other for the accumulated one.
  PixelSource* first = parent != nullptr ? parent->backdropSource(r, space, isolated) : transparentSource(context, r);
  PixelSource* second = first;
  // A knockout group leaves its own planes out, because its elements must not see one another.
  if (!knockout) {
    PixelSource* own = context->createBufferSource(r, readPlanes[0], readPlanes[1], readPlanes[2]);
    second = ColorConvertSource::create(context, own, pb, colourSpace.get(), spaceOf(space));
  }
  const int32_t n = spaceOf(space) != nullptr ? spaceOf(space)->componentCount() : -1;
  const PlaneSet out = RasterBuffer::createForSource(
      context, imaging::PixelLayout(n, 0, format.alphaMode, format.hasColour, 0, 1), pb);
  return createCombineNode(context, r, out, first, second, alphaUnionKernel());
}

// Reads the group's accumulated planes over r, converted to space. Where r reaches beyond the
// group's box the parent's content is used instead, recursively, with a WindowedSource switching
// between the two at the box edges.
PixelSource* GroupTarget::contentSource(const IntRect& r, const void* space) {
  IntRect inside;
  IntRect::intersect(&inside, r, box.rect());
  // Only the part within the box has storage in this buffer, so only that part is prepared and
  // read.
  prepare(inside);
  PixelSource* s = context->createBufferSource(inside, readPlanes[0], readPlanes[1], readPlanes[2]);
  s = ColorConvertSource::create(context, s, paintBoxOf(r), colourSpace.get(), spaceOf(space));
  const IntRect g = box.rect();
  const bool within = r.x0 >= g.x0 && r.y0 >= g.y0 && r.x1 <= g.x1 && r.y1 <= g.y1;
  if (r.isEmpty() || within || parent == nullptr) return s;
  PixelSource* o = parent->contentSource(r, space);
  return context->create<WindowedSource>(context, s, o, g);
}

// The planes hold colour with the initial backdrop mixed in, while blending needs the colour that
// belongs to the united alpha u. The union-subtract node removes the backdrop's share: at u = 0
// nothing is left, at u = 255 the group's colour stays whole.
PixelSource* GroupTarget::blendBackdropSource(const IntRect& r) {
  // Read only by the paint that writes the same pixels, which prepared
  // those it can change; a pixel it leaves alone may read as anything.
  PixelSource* first =
      parent != nullptr ? parent->backdropSource(r, colourSpace.get(), isolated) : transparentSource(context, r);
  PixelSource* second = first;
  if (!knockout) second = context->create<PlaneGroupSource>(context, writePlanes);
  // Blend kernels read the backdrop's alpha: a group without an alpha plane
  // (an opaque page) gets one here.
  imaging::PixelLayout f = format;
  f.shapeMode = 0;
  if (f.alphaMode == 0) f.alphaMode = 3;
  const PlaneSet out = RasterBuffer::createForSource(context, f, paintBoxOf(r));
  return createUnionSubtractNode(context, r, out, first, second);
}

// Builds the tree in a fixed order: blend, source-over, opacity, knockout, then shape. Each step
// consumes the previous result, and shape comes last so that pixels the element does not cover
// keep what the group holds.
void GroupTarget::paint(const PaintBox& pb, ClipRegion* clip, PixelSource* shape, PixelSource* opacity,
                        PixelSource* element, transparency::BlendMode* blend) {
  if (pb.x0 >= pb.x1 || pb.y0 >= pb.y1) return;
  ArenaMark scope(context->arena());
  const IntRect r = pb.rect();
  // Must come before the layer runs, which reads the group's planes as well as writing them.
  prepare(reach(r, clip));
  PlaneGroupSource* t = context->create<PlaneGroupSource>(context, writePlanes);
  PixelSource* e = element;
  if (blend != nullptr) {
    e = blend->createNode(r, transparency::BlendSpace{colourSpace.get(), context},
                          RasterBuffer::createForSource(context, format, pb), blendBackdropSource(r), element);
  }
  // In a knockout group an element is composited against the parent's initial backdrop instead of
  // the paint already here, which is how it replaces earlier elements. Without a parent, the
  // group's own planes serve.
  PixelSource* bk = knockout && parent != nullptr ? parent->backdropSource(box.rect(), colourSpace.get(), 1) : t;
  // With full alpha the backdrop's weight is zero and the element can be used as it is. Otherwise
  // a backdrop colour of 200 under an element of alpha 51 and premultiplied colour 10 gives 200 *
  // 204 / 255 + 10 = 170.
  if (!e->alphaIsFull) {
    e = createCombineNode(context, r, RasterBuffer::createForSource(context, format, pb), bk, e,
                          unionSourceOverKernel());
  }
  // Opacity moves from the backdrop towards the composited element: byte 127 between colours 200
  // and 100 gives 150.
  PixelSource* h = createOpacityNode(context, RasterBuffer::createForSource(context, format, pb), opacity, bk, e);
  // Brings back earlier paint to the extent that the new element's shape leaves it uncovered; at
  // shape 255 none of it remains.
  if (knockout) h = createKnockoutNode(context, RasterBuffer::createForSource(context, format, pb), t, bk, h);
  // The group's own plane set is both the backdrop input and the output, so partly covered runs
  // are computed in place.
  PixelSource* f = createShapeNode(context, t->set, shape, t, h, colourTable);
  Compositor::createLayer(context, pb, writePlanes, clip, f);
}

// Presents three planes as a source with one plane set. planeSets points at the member set, so the
// object must stay where it was created; paint also uses set as an output.
PlaneGroupSource::PlaneGroupSource(RasterContext* context, const PlaneDescriptor* const planes[3]) {
  set = PlaneSet{context->cursorFor(planes[0]), context->cursorFor(planes[1]), context->cursorFor(planes[2])};
  planeSetCount = 1;
  planeSets = &set;
  flags = kSinglePlaneSet | kNoRowState;
  shapeIsFull = RasterContext::isFull(set.shape) ? 1 : 0;
  alphaIsFull = RasterContext::isFull(set.alpha) ? 1 : 0;
}

void PlaneGroupSource::collect(RowCollector* collector) {
  if (collector == nullptr) return;
  collector->addCursor(set.shape);
  collector->addCursor(set.alpha);
  collector->addCursor(set.colour);
}

// Joins two sources in one table of plane sets, the inside ones first and the outside ones after
// them. The sets are copied here, so both inputs must have theirs filled in already.
WindowedSource::WindowedSource(RasterContext* context, PixelSource* inside, PixelSource* outside,
                               const IntRect& window)
    : inside_(inside), outside_(outside), window_(window) {
  box = outside->box;
  flags = 0;
  planeSetCount = inside->planeSetCount + outside->planeSetCount;
  planeSets = static_cast<PlaneSet*>(
      context->allocate(checkedMulSize(static_cast<uint32_t>(planeSetCount), sizeof(PlaneSet)).value));
  for (int32_t i = 0; i < inside->planeSetCount; ++i) planeSets[i] = inside->planeSets[i];
  for (int32_t i = 0; i < outside->planeSetCount; ++i) planeSets[inside->planeSetCount + i] = outside->planeSets[i];
}

// Serves the run from one input and returns where it ends, never letting it cross a window edge.
// For a window of x 10..20 and a request for 5..30, the caller gets at most 5..10 from outside,
// then 10..20 from inside, then 20..30 from outside.
int32_t WindowedSource::prepareRun(int32_t x, int32_t xEnd) {
  const bool rows = currentY_ >= window_.y0 && currentY_ < window_.y1;
  if (rows && x >= window_.x0 && x < window_.x1) {
    const int32_t e = inside_->prepareRun(x, xEnd < window_.x1 ? xEnd : window_.x1);
    activePlaneSet = inside_->activePlaneSet;
    return e;
  }
  if (rows && x < window_.x0 && xEnd >= window_.x0) xEnd = window_.x0;
  const int32_t e = outside_->prepareRun(x, xEnd);
  // Outside sets follow the inside ones in the table, so the index is shifted: with one inside
  // set, outside set 1 becomes 2.
  activePlaneSet = outside_->activePlaneSet + inside_->planeSetCount;
  return e;
}

void WindowedSource::collect(RowCollector* collector) {
  collectLeaf(collector);
  collectInput(outside_, collector);
  collectInput(inside_, collector);
}

void WindowedSource::resetCollect() {
  resetInput(outside_);
  resetInput(inside_);
}

// Creates a nested group and fills it with the parent's initial backdrop. currentGroup is left
// unchanged, so making the new group current is up to the caller.
GroupTarget* RenderState::beginGroup(GroupTarget* parentGroup, const PaintBox& b, bool iso, bool ko,
                                     bool nonNormalBlend, graphics::ColorSpaceRef space) {
  const imaging::PixelLayout& pf = parentGroup->format;
  const int32_t components = pf.hasColour ? space->componentCount() : -1;
  // Knockout needs a stored shape plane, because the knockout node reads the shape accumulated so
  // far.
  const int32_t shapeMode = ko ? 2 : pf.shapeMode;
  int32_t alphaMode = pf.alphaMode;
  // An opaque parent has no alpha plane to inherit, yet an isolated or blended group must record
  // which pixels it covered.
  if (pf.hasColour && pf.alphaMode == 0 && (iso || nonNormalBlend)) alphaMode = 3;
  const imaging::PixelLayout format(components, shapeMode, alphaMode, pf.hasColour, 0, 0);
  GroupTarget* g = context->create<GroupTarget>(context, parentGroup, b, format, space, iso, ko);
  // The constructor does not clear a group that has a parent, so this layer gives the planes their
  // first defined contents and must run before any paint.
  Compositor::createLayer(context, b, g->writePlanes, nullptr, parentGroup->backdropSource(b.rect(), space.get(), 1));
  return g;
}

// Soft mask and constant opacity share one source when a mask is set; without one, the opacity
// alone is enough.
PixelSource* RenderState::paintSource(bool stroke) {
  const Fixed opacity = stroke ? strokeOpacity : fillOpacity;
  if (softMask != nullptr) {
    return context->create<SoftMaskOpacitySource>(context, currentGroup->box, softMask,
                                                   GroupCompositor::opacityByte(opacity));
  }
  return GroupCompositor::createPaintOpacitySource(context, currentGroup->box.rect(), opacity);
}

void RenderState::paintWithBlend(const PaintBox& b, PixelSource* shape, PixelSource* opacity, PixelSource* element) {
  currentGroup->paint(b, clip, shape, opacity, element, transparency::BlendModeTable::objectFor(context, blendMode));
}

// Composites group into parentGroup and adds the touched area to dirty. A null shape means the
// whole box. With noBlend set, opacity, soft mask and blend mode are all ignored, but the clip
// still applies.
void RenderState::compositeLayer(PixelSource* shape, GroupTarget* parentGroup, GroupTarget* group, bool noBlend) {
  if (parentGroup == group) return;
  const PaintBox b = group->box;
  if (shape == nullptr) shape = context->createOpaqueSource(b.rect());
  if (noBlend) {
    GroupCompositor::compositeGroup(parentGroup, b, clip, shape, context->createOpaqueSource(b.rect()), group,
                                    nullptr);
  } else {
    if (blendMode != 0 && observer != nullptr) observer(observerData, 1, 4, 1);
    // A layer is composited with the fill opacity; the stroke opacity plays no part.
    GroupCompositor::compositeGroup(parentGroup, b, clip, shape, paintSource(false), group,
                                    transparency::BlendModeTable::objectFor(context, blendMode));
  }
  IntRect area = b.rect();
  if (clip != nullptr) IntRect::intersect(&area, area, clip->rect);
  IntRect::unite(&dirty, dirty, area);
}

// Unites the coverage of the pending glyph runs into one mask, returned through mask. The returned
// region spans the current group's whole box, so the glyph outlines exist only in the mask. The
// pending runs are read but not removed.
ClipRegion* RenderState::buildTextClipMask(PixelSource** mask) {
  const PaintBox box = currentGroup->box;
  const imaging::PixelLayout format(-1, 2, 0, 0, 0, 0);
  // The mask's buffer and source are created ahead of the arena mark inside the loop, because they
  // must outlast each run's temporary nodes.
  RasterBuffer* buffer = context->create<RasterBuffer>();
  RasterBuffer::create(buffer, context, &context->arena(), box.bufferRect(), format, true);
  PixelSource* source = context->createBufferSource(box.rect(), buffer->readPlanes[0], nullptr, nullptr);
  IntRect extent = box.rect();
  for (uint32_t i = 0; i < pendingClipCount; ++i) {
    const ClipGlyphRun& run = pendingClip[i];
    if (run.program == nullptr || run.renderer == nullptr) continue;
    ArenaMark scope(context->arena());
    Matrix glyphMatrix;
    // Only the run's scale and skew terms enter the matrix; its translation is set to zero before
    // joining textToDevice.
    Matrix::concat(&glyphMatrix, Matrix{run.a, run.b, run.c, run.d, 0, 0}, textToDevice);
    GlyphRunSource* glyphs =
        context->create<GlyphRunSource>(context, box, run.program, run.renderer, glyphMatrix, run.glyphs, run.count);
    IntRect area;
    IntRect::intersect(&area, box.rect(), glyphs->coverageBox());
    if (area.isEmpty()) continue;
    // The glyphs' coverage united with the mask so far.
    const PlaneSet out = RasterBuffer::createForSource(context, format, box);
    // source reads the same plane that the layer below writes, so each run is united with the
    // earlier ones. Coverage 128 over 128 becomes 192, and overlapping glyphs cannot exceed 255.
    PixelSource* united = createCombineNode(context, area, out, source, glyphs, coverageUnionKernel());
    const PlaneDescriptor* dst[3] = {buffer->writePlanes[0], nullptr, nullptr};
    Compositor::createLayer(context, PaintBox{area.x0, area.y0, area.x1, area.y1, box.rowX0, box.rowX1}, dst,
                            nullptr, united);
  }
  *mask = source;
  return context->create<ClipRegion>(context, &context->arena(), extent);
}

// A page group is the root: it has no parent and is isolated, so its backdrop is transparent.
GroupTarget* createPageGroup(RasterContext* context, const PaintBox& box, const imaging::PixelLayout& format,
                             graphics::ColorSpaceRef space, bool knockout, bool clearOnDemand) {
  return context->create<GroupTarget>(context, nullptr, box, format, space, true, knockout, clearOnDemand);
}

uint8_t GroupCompositor::opacityByte(Fixed opacity) {
  if (opacity < 0) opacity = 0;
  if (opacity > kFixedOne) opacity = kFixedOne;
  // Taking one off the upper half keeps 1.0 within a byte: 0x10000 becomes 0xffff and gives 255,
  // where a plain shift would give 256 and wrap to 0. The lower half is only shifted, so 0x4000
  // gives 64.
  const Fixed v = opacity >= 0x8000 ? opacity - 1 : opacity;
  return static_cast<uint8_t>((v >> 8) & 255);
}

PixelSource* GroupCompositor::createPaintOpacitySource(RasterContext* context, const IntRect& box, Fixed opacity) {
  const uint8_t byte = opacityByte(opacity);
  if (byte == 255) return context->createOpaqueSource(box);
  uint8_t* b = static_cast<uint8_t*>(context->allocate(1));
  *b = byte;
  // A single byte under a constant layout serves every pixel, so no full plane is allocated for a
  // uniform opacity.
  PlaneDescriptor* alpha = context->create<PlaneDescriptor>(PlaneDescriptor{b, context->unboundedRect(),
                                                                            context->constantLayout()});
  BufferSource* s = context->createBufferSource(box, context->fullPlane(), alpha, nullptr);
  s->shapeIsFull = 1;
  // The byte is below 255 here; marking the alpha full would let nodes skip the opacity.
  s->alphaIsFull = 0;
  return s;
}

// Paints a constant colour through shape. box is taken by value because it is narrowed to the
// shape's box; its row bounds are kept. If the two do not meet, nothing is painted.
void GroupCompositor::fillRectConstant(PaintBox box, GroupTarget* group, PixelSource* shape, Fixed r, Fixed g,
                                       Fixed b, transparency::BlendMode* blend) {
  RasterContext* context = group->context;
  IntRect rect;
  IntRect::intersect(&rect, box.rect(), shape->box);
  if (rect.isEmpty()) return;
  box.x0 = rect.x0;
  box.y0 = rect.y0;
  box.x1 = rect.x1;
  box.y1 = rect.y1;
  // Components become bytes as opacities do: 1.0 gives 255, 0.5 gives 127.
  auto toByte = [](Fixed c) {
    if (c < 0) c = 0;
    if (c > kFixedOne) c = kFixedOne;
    return static_cast<uint8_t>(((c >= 0x8000 ? c - 1 : c) >> 8) & 255);
  };
  uint8_t* bytes = static_cast<uint8_t*>(context->allocate(3));
  bytes[0] = toByte(r);
  bytes[1] = toByte(g);
  bytes[2] = toByte(b);
  PixelSource* colour = context->createConstantColorSource(rect, bytes, bytes + 3);
  // The clip matches the narrowed rectangle, so paint prepares and changes nothing outside it.
  ClipRegion* clip = context->create<ClipRegion>(context, &context->arena(), rect);
  group->paint(box, clip, shape, context->createOpaqueSource(rect), colour, blend);
}

void GroupCompositor::strokePathConstant(ArenaPathPointList::Iterator begin, ArenaPathPointList::Iterator end,
                                         const LineParams& line, Fixed r, Fixed g, Fixed b, GroupTarget* group,
                                         const Matrix& matrix) {
  RasterContext* context = group->context;
  ArenaMark scope(context->arena());
  PixelSource* shape = createStrokeCoverage(context, group->box, begin, end, line, matrix);
  fillRectConstant(group->box, group, shape, r, g, b, nullptr);
}

// Traces the rectangle as four corners and a close, then strokes it as an ordinary path, so joins
// and line width follow the same rules as for any other path.
void GroupCompositor::strokeRectConstant(const FixedRect& rect, const LineParams& line, Fixed r, Fixed g, Fixed b,
                                         GroupTarget* group, const Matrix& matrix) {
  RasterContext* context = group->context;
  ArenaMark scope(context->arena());
  ArenaPathPointList path(context->app(), &context->arena(), 10);
  path.appendPoint(rect.x0, rect.y0, kPointMove);
  path.appendPoint(rect.x0, rect.y1, kPointLine);
  path.appendPoint(rect.x1, rect.y1, kPointLine);
  path.appendPoint(rect.x1, rect.y0, kPointLine);
  path.appendPoint(rect.x0, rect.y0, kPointClose);
  strokePathConstant(path.begin(), path.end(), line, r, g, b, group, matrix);
}

namespace {

struct IconPoint {
  char kind;
  // Coordinates are 16.16 fixed point, so 589824 is 9.0. Curve points come in threes: two control
  // points and the end point.
  Fixed x, y;
};

// The frame, and the bubble followed by the frame again (one point of its
// left side differs), in icon units.
const IconPoint kFrame[] = {
    {'M', 1097072, 1160432}, {'L', 82576, 1160432},   {'C', 47580, 1160432},   {'C', 19203, 1132120},
    {'C', 19203, 1097058},   {'L', 19203, 82562},     {'C', 19203, 47566},     {'C', 47580, 19189},
    {'C', 82576, 19189},     {'L', 1097072, 19189},   {'C', 1132068, 19189},   {'C', 1160445, 47566},
    {'C', 1160445, 82562},   {'L', 1160445, 1097058}, {'C', 1160445, 1132120}, {'C', 1132068, 1160432},
    {'C', 1097072, 1160432}, {'Z', 1097072, 1160432},
};
// The bubble has no close record of its own; its last curve returns to its starting point, and the
// single Z ends the frame that follows.
const IconPoint kBubbleAndFrame[] = {
    {'M', 589824, 333630},   {'C', 580518, 333630},   {'C', 571474, 334154},   {'C', 562430, 334613},
    {'C', 445711, 204590},   {'C', 225772, 186699},   {'C', 285606, 240569},   {'C', 326108, 277138},
    {'C', 333186, 340904},   {'C', 330695, 393660},   {'C', 219022, 451267},   {'C', 146015, 544786},
    {'C', 146015, 650758},   {'C', 146015, 825739},   {'C', 344720, 967625},   {'C', 589824, 967625},
    {'C', 834928, 967625},   {'C', 1033633, 825739},  {'C', 1033633, 650758},  {'C', 1033633, 475646},
    {'C', 834928, 333630},   {'C', 589824, 333630},   {'M', 1097072, 1160432}, {'L', 82576, 1160432},
    {'C', 47580, 1160432},   {'C', 19203, 1132120},   {'C', 19203, 1097058},   {'L', 19203, 584698},
    {'C', 19203, 47566},     {'C', 47580, 19189},     {'C', 82576, 19189},     {'L', 1097072, 19189},
    {'C', 1132068, 19189},   {'C', 1160445, 47566},   {'C', 1160445, 82562},   {'L', 1160445, 1097058},
    {'C', 1160445, 1132120}, {'C', 1132068, 1160432}, {'C', 1097072, 1160432}, {'Z', 589824, 333630},
};

template <size_t N>
void appendIcon(ArenaPathPointList* path, const IconPoint (&points)[N]) {
  for (const IconPoint& p : points) {
    // Any kind other than M, L or C ends up as a close, whose coordinates are stored as zero
    // whatever the table holds.
    const int kind = p.kind == 'M' ? kPointMove : p.kind == 'L' ? kPointLine : p.kind == 'C' ? kPointCurve : kPointClose;
    path->appendPoint(kind == kPointClose ? 0 : p.x, kind == kPointClose ? 0 : p.y, kind);
  }
}

}  // namespace

// Paints in four layers, each over the last: the frame filled white, its black outline, the bubble
// with the frame filled yellow, and the outline of both. Changing the order would hide outlines
// under fills.
void GroupCompositor::paintNoteIcon(GroupTarget* group, const Matrix& matrix) {
  RasterContext* context = group->context;
  ArenaMark scope(context->arena());
  LineParams line;
  // In icon units the line is 0.5 wide and the miter limit is 10.
  line.lineWidth = 0x8000;
  line.miterLimit = 0xa0000;
  line.join = 0;
  line.cap = 0;
  ArenaPathPointList frame(context->app(), &context->arena(), 20);
  appendIcon(&frame, kFrame);
  ArenaPathPointList bubble(context->app(), &context->arena(), 40);
  appendIcon(&bubble, kBubbleAndFrame);
  auto fill = [&](ArenaPathPointList& path, Fixed r, Fixed g, Fixed b) {
    PixelSource* shape =
        context->create<SampledCoverageSource>(context, group->box, path.begin(), path.end(), matrix, 0, 0);
    fillRectConstant(group->box, group, shape, r, g, b, nullptr);
  };
  fill(frame, kFixedOne, kFixedOne, kFixedOne);
  strokePathConstant(frame.begin(), frame.end(), line, 0, 0, 0, group, matrix);
  fill(bubble, kFixedOne, kFixedOne, 0);
  strokePathConstant(bubble.begin(), bubble.end(), line, 0, 0, 0, group, matrix);
}

// Composites the planes of layer into g. It follows the steps of GroupTarget::paint, except that
// the element is a group whose colour may already contain g's backdrop, so that share must come
// out before blending and go back in afterwards.
void GroupCompositor::compositeGroup(GroupTarget* g, const PaintBox& pb, ClipRegion* clip, PixelSource* shape,
                                     PixelSource* opacity, GroupTarget* layer, transparency::BlendMode* blend) {
  if (pb.x0 >= pb.x1 || pb.y0 >= pb.y1) return;
  RasterContext* context = g->context;
  ArenaMark scope(context->arena());
  const IntRect r = pb.rect();
  g->prepare(reach(r, clip));
  PixelSource* k = layer->contentSource(r, g->colourSpace.get());
  PlaneGroupSource* t = context->create<PlaneGroupSource>(context, g->writePlanes);
  // When the spaces match and nothing blends, the layer's colour already includes the backdrop it
  // was started from and can be taken directly. A blend or a change of space needs the layer's
  // colour on its own.
  if (g->format.hasColour && (blend != nullptr || !layer->colourSpace->isSameAs(g->colourSpace.get()))) {
    const imaging::PixelLayout fmt =
        imaging::PixelLayout::forFormat(g->colourSpace->componentCount(), g->format, g->knockout != 0);
    PixelSource* f = g->backdropSource(r, g->colourSpace.get(), 1);
    k = createUnionSubtractNode(context, r, RasterBuffer::createForSource(context, fmt, pb), f, k);
    if (blend != nullptr) {
      k = blend->createNode(r, transparency::BlendSpace{g->colourSpace.get(), context},
                            RasterBuffer::createForSource(context, fmt, pb), g->blendBackdropSource(r), k);
    }
    // Lays the isolated or blended colour over g's initial backdrop again, because the coverage
    // union below takes the layer's colour as final.
    k = createCombineNode(context, r, RasterBuffer::createForSource(context, fmt, pb), f, k, sourceOverKernel());
  }
  PixelSource* bk = g->knockout && g->parent != nullptr ? g->parent->backdropSource(g->box.rect(), g->colourSpace.get(), 1)
                                                        : t;
  PixelSource* u =
      createCombineNode(context, r, RasterBuffer::createForSource(context, g->format, pb), bk, k, coverageUnionKernel());
  PixelSource* h = createOpacityNode(context, RasterBuffer::createForSource(context, g->format, pb), opacity, bk, u);
  if (g->knockout) h = createKnockoutNode(context, RasterBuffer::createForSource(context, g->format, pb), t, bk, h);
  PixelSource* v = createShapeNode(context, RasterBuffer::createForSource(context, g->format, pb), shape, t, h,
                                   g->colourTable);
  Compositor::createLayer(context, pb, g->writePlanes, clip, v);
}

// The planes are offered over the unbounded rectangle, so limiting the area is left to whoever
// reads the source. The argument is ignored.
PixelSource* LayerSourceFactory::createPlainSource(const void*) const {
  return context->createBufferSource(*context->unboundedRect(), planes[0], planes[1], planes[2]);
}

}  // namespace raster
}  // namespace lumora
