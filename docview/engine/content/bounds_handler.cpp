/*
 * Walks page content without painting it and gathers boxes for links, images, figures, graphics
 * areas, rules and joined text runs. Paths and images grow a single open region, which closeRegion
 * files as a figure or a graphics area. Text closes an open graphics region, then takes out of the
 * graphics list the areas that cross its middle, keeping flat ones as rules. The order of
 * operators therefore matters: a run affects only the areas gathered before it.
 */
#include "engine/content/bounds_handler.h"

#include <algorithm>

#include "engine/content/color_space.h"
#include "engine/content/image_description.h"
#include "engine/content/inline_image.h"
#include "engine/content/operator_target.h"
#include "engine/content/parsed_content.h"
#include "engine/fonts/font_cache.h"
#include "engine/fonts/pdf_font.h"
#include "engine/raster/scan_helpers.h"
#include "engine/runtime/app_context.h"
#include "engine/runtime/error.h"
#include "engine/runtime/thread.h"
#include "engine/store/pdf/access.h"
#include "engine/text/pdf_run_font.h"
#include "engine/text/text_layout.h"

namespace lumora {
namespace content {

namespace {

constexpr uint32_t kAreasPerSegment = 10;
constexpr uint32_t kRectsPerSegment = 10;
// Regions taller than this many times their width are not graphics areas,
// rules must be wider than this many times their height.
constexpr Fixed kTallestRegion = 20 * kFixedOne;
constexpr Fixed kFlattestRule = 2 * kFixedOne;

Fixed saturate(int64_t v) {
  // The lower limit is one above the 32-bit minimum, so a saturated value can be negated without
  // overflow.
  return static_cast<Fixed>(std::max<int64_t>(-2147483647, std::min<int64_t>(2147483647, v)));
}

FixedRect unite(const FixedRect& a, const FixedRect& b) {
  FixedRect r;
  FixedRect::unite(&r, a, b);
  return r;
}

bool meets(const FixedRect& a, const FixedRect& b) {
  // The comparisons are strict, so boxes that only share an edge do not meet: 0..10 and 10..20 are
  // apart.
  return a.x0 < b.x1 && b.x0 < a.x1 && a.y0 < b.y1 && b.y0 < a.y1;
}

// One Rect value: exactly four numbers, kept as given.
FixedRect annotationRect(const pdf::ObjectHandle& rect) {
  if (rect.type() != pdf::kArray || pdf::Array::count(rect) != 4) throwRuntimeError(kErrBadData);
  return FixedRect{pdf::Array::getNumber(rect, 0), pdf::Array::getNumber(rect, 1), pdf::Array::getNumber(rect, 2),
                   pdf::Array::getNumber(rect, 3)};
}

bool isName(const pdf::ObjectHandle& v, const char* name) {
  return v.type() == pdf::kName && v.nameEquals(name);
}

}  // namespace

BoundsHandler::BoundsHandler(const BoundsContext& services, int32_t level, ContentSource* scope,
                             const pdf::ObjectHandle& page, int32_t rotation)
    : ContentHandler(services.context, services.factory, level, scope),
      services_(services),
      arena_(services.context, 320, 160),
      images_(services.context, &arena_, kRectsPerSegment),
      links_(services.context, &arena_, kRectsPerSegment),
      other_(services.context, &arena_, kRectsPerSegment),
      figures_(&services.context->heap, kAreasPerSegment),
      graphics_(&services.context->heap, kAreasPerSegment),
      rules_(services.context, &arena_, kRectsPerSegment),
      joined_(&services.context->heap, kAreasPerSegment),
      rotation_(rotation) {
  pdf::Optional<pdf::ArrayHandle> annots = pdf::Dictionary::getOptionalArray(page, "Annots");
  if (!annots.engaged()) return;
  const uint32_t n = pdf::Array::count(*annots);
  for (uint32_t i = 0; i < n; ++i) {
    pdf::DictionaryHandle annotation = pdf::Array::getDictionary(*annots, i);
    const pdf::ObjectHandle subtype = pdf::Dictionary::get(annotation, "Subtype");
    // An annotation without a Subtype still counts as a link when it has an S entry.
    const bool link =
        isName(subtype, "Link") || (subtype.isNull() && !pdf::Dictionary::get(annotation, "S").isNull());
    // Other annotations push an empty rectangle, which keeps an index into links_ equal to the
    // index in Annots.
    links_.push(link ? annotationRect(pdf::Dictionary::get(annotation, "Rect")) : FixedRect{0, 0, 0, 0});
  }
}

BoundsHandler::~BoundsHandler() = default;

Matrix BoundsHandler::paintingMatrix() const {
  // The end test comes before the range's matrix is read. With a current range the matrix is put
  // together from the CTM, the range's matrix and the factory's base matrix, in place of the
  // state's device matrix.
  if (rangeCurrent_ == nullptr || rangeCurrent_ == rangeEnd_) return state_->device;
  Matrix m, out;
  Matrix::concat(&m, state_->ctm, rangeCurrent_->matrix);
  Matrix::concat(&out, m, factory_->baseMatrix());
  return out;
}

// Turns a box by the page rotation so that its width and height are those the reader sees. No page
// offset is added, so the result serves for measuring, not for placing; the lists keep the
// unturned boxes.
FixedRect BoundsHandler::readingBox(const FixedRect& b) const {
  switch (rotation_) {
    case 90:
      // Negating swaps the two ends, so x1 feeds the new y0 and the box stays ordered: {10, 20,
      // 110, 40} becomes {20, -110, 40, -10}, 20 wide and 100 high.
      return FixedRect{b.y0, saturate(-int64_t{b.x1}), b.y1, saturate(-int64_t{b.x0})};
    case 180:
      return FixedRect{saturate(-int64_t{b.x1}), saturate(-int64_t{b.y1}), saturate(-int64_t{b.x0}),
                       saturate(-int64_t{b.y0})};
    case 270:
      return FixedRect{saturate(-int64_t{b.y1}), b.x0, saturate(-int64_t{b.y0}), b.x1};
    default:
      return b;
  }
}

// Files the open region and resets the state in every case, so a call with no region open does no
// harm. A figure needs only a box; a graphics area must also pass the shape test.
void BoundsHandler::closeRegion() {
  if (region_ == kRegionFigure && regionHasBox_) {
    figures_.push(MarkedArea{regionStart_, regionEnd_, regionBox_});
  } else if (region_ == kRegionGraphics && regionHasBox_ && regionHasContent_) {
    const FixedRect box = readingBox(regionBox_);
    // Differences are taken in 64 bits because opposite edges can lie further apart than a Fixed
    // holds; the range checks must precede the casts and the division. A box 5 wide and 100 high
    // has the ratio 20 and is dropped, one 99 high is kept.
    const int64_t w = int64_t{box.x1} - box.x0, h = int64_t{box.y1} - box.y0;
    if (w > 0 && h > 0 && w <= kFixedMax && h <= kFixedMax &&
        FixedDiv(static_cast<Fixed>(h), static_cast<Fixed>(w)) < kTallestRegion) {
      graphics_.push(MarkedArea{regionStart_, regionEnd_, regionBox_});
    }
  }
  region_ = kRegionNone;
  regionHasBox_ = 0;
  regionHasContent_ = 0;
}

void BoundsHandler::addToRegion(const FixedRect& box) {
  if (region_ == kRegionNone) {
    region_ = kRegionGraphics;
    regionHasBox_ = 0;
    regionHasContent_ = 0;
  }
  regionHasContent_ = 1;
  if (!regionHasBox_) {
    // The start is the position of the first box, not of the marker that opened a figure.
    regionStart_ = position_;
    regionBox_ = box;
    regionHasBox_ = 1;
  } else {
    regionBox_ = unite(regionBox_, box);
  }
  regionEnd_ = position_;
}

void BoundsHandler::beginMarkedContent(uint8_t, uint8_t isFigure, int32_t, int32_t, pdf::Document*, const char*) {
  if (!isFigure) return;
  // The graphics region must be filed first, as the resets below would lose its box.
  if (region_ == kRegionGraphics) closeRegion();
  region_ = kRegionFigure;
  regionHasBox_ = 0;
  regionHasContent_ = 0;
}

// Sequences are not counted: any end closes the open region.
void BoundsHandler::endMarkedContent() { closeRegion(); }

int BoundsHandler::checkPathBounds(const Fixed bounds[4], int stroke) {
  const FixedRect& c = state_->userClip;
  // No matrix is applied here, so the path bounds and the clip must be in the same space.
  return raster::StrokeBounds::intersects(IntRect{c.x0, c.y0, c.x1, c.y1},
                                          IntRect{bounds[0], bounds[1], bounds[2], bounds[3]}, stroke != 0,
                                          state_->lineWidth, state_->miterLimit)
             ? 1
             : 0;
}

// Tells whether the current colour would leave a visible mark on white paper. Patterns, unset
// spaces and colours without components answer false, so paths painted with them add nothing to a
// region.
bool BoundsHandler::paintsNonWhite(int stroke) {
  const CurrentColor& record = stroke ? state_->strokeColor : state_->fillColor;
  if (!record.hasComponents) return false;
  const graphics::ColorSpaceHandle& space = state_->colorSpace(stroke);
  if (space.isUnset() || space.isNone || space.object.get() == nullptr || space.kind == graphics::kKindPattern)
    return false;
  MemoryContext& arena = context_->currentThread->arena;
  ArenaMark scope(arena);
  ColorOperands colour;
  ColorOperands::read(record, space, &arena, &colour);
  if (colour.patternName != nullptr || colour.count == 0) return false;
  // White is all zeros in a subtractive space and all ones elsewhere; a single differing component
  // is enough to count.
  const Fixed white = space.object->isSubtractive() ? 0 : kFixedOne;
  for (int32_t i = 0; i < colour.count; ++i)
    if (colour.components[i] != white) return true;
  return false;
}

void BoundsHandler::recordPath(ReplayCursor* cursor, int visible, int stroke, int fillMode) {
  // A path outside the clip shows nothing.
  if (!visible) return;
  const bool counts = (stroke && paintsNonWhite(1)) || (fillMode != kFillNone && paintsNonWhite(0));
  if (!counts || cursor == nullptr || cursor->lastBounds.p == nullptr) return;
  // Reading advances the position, so a copy is used and the cursor's own stays where it was.
  WordPosition p = cursor->lastBounds;
  Fixed b[4];
  for (Fixed& v : b) v = readAt(&p);
  // Grows the box by about 0.707 of the line width on each side, for fills as well: a width of
  // 65536 gives 46333. A result of 0 becomes 6, so that a perfectly flat path still gets a box
  // with some height.
  int64_t grow = (int64_t{state_->lineWidth < 0 ? -state_->lineWidth : state_->lineWidth} * 46333) >> 16;
  if (grow == 0) grow = 6;
  const FixedRect user{saturate(b[0] - grow), saturate(b[1] - grow), saturate(b[2] + grow), saturate(b[3] + grow)};
  FixedRect device;
  // The growth is in user units, so it has to come before the transform.
  FixedRect::transformedBounds(&device, user, paintingMatrix());
  addToRegion(device);
}

void BoundsHandler::paintPath(ReplayCursor* cursor, int visible, PointPosition, PointPosition, int stroke,
                              int fillMode, int) {
  recordPath(cursor, visible, stroke, fillMode);
}

void BoundsHandler::markPathOperation(ReplayCursor* cursor, int visible, PointPosition, PointPosition, int stroke,
                                      int fillMode, int) {
  recordPath(cursor, visible, stroke, fillMode);
}

void BoundsHandler::recordImage(bool imageMask) {
  // A mask outside any region is ignored; inside one it is recorded like other images.
  if (region_ == kRegionNone && imageMask) return;
  FixedRect device;
  // Images fill the unit square of user space, so its transformed bounds are the image's box.
  FixedRect::transformedBounds(&device, FixedRect{0, 0, kFixedOne, kFixedOne}, paintingMatrix());
  images_.push(device);
  addToRegion(device);
}

void BoundsHandler::paintImageXObject(const char* name) {
  pdf::DictionaryHandle image = pdf::ResourceLookup::getRequiredDictionary(currentResources(), "XObject", name);
  recordImage(pdf::Dictionary::getBoolean(image, "ImageMask", 0) != 0);
}

void BoundsHandler::paintInlineImage(void* data) {
  const InlineImagePaint* paint = static_cast<const InlineImagePaint*>(data);
  // Without a description the image is taken as an ordinary one, not a mask.
  recordImage(paint->description != nullptr && paint->description->isImageMask != 0);
}

void BoundsHandler::showText(const uint8_t* bytes, int32_t length, ShowRecord* show) {
  recordText(bytes, length, nullptr, 0, show);
}

void BoundsHandler::showTextArray(TextArrayElement** elements, int32_t count, ShowRecord* show) {
  recordText(nullptr, 0, elements, count, show);
}

void BoundsHandler::recordText(const uint8_t* bytes, int32_t length, TextArrayElement** elements, int32_t count,
                               ShowRecord* show) {
  if (state_->font.isNull()) throwRuntimeError(kErrBadData);
  struct LastPosition {
    BoundsHandler* handler;
    // Runs on every way out from here, early returns and throws included. The joined test below
    // still sees the previous text's position, because this store happens only on leaving.
    ~LastPosition() { handler->lastTextPosition_ = handler->position_; }
  } last{this};
  if (services_.fontCache == nullptr) return;
  fonts::FontRef font = services_.fontCache->getFont(state_->font);
  if (font.get() == nullptr) throwRuntimeError(kErrBadData);
  const fonts::FontEncoding* encoding = font->encodingObject();
  // Without a usable font nothing is laid out: textMatrix_ stays put and an open region stays
  // open.
  if (font->usable == 0 || encoding == nullptr) return;

  MemoryContext& arena = context_->currentThread->arena;
  ArenaMark scope(arena);
  const text::PdfRunFont runFont(font.get());
  const Matrix matrix = paintingMatrix();
  text::TextRun run(context_, &arena, *state_, &runFont, matrix, textMatrix_);
  if (elements != nullptr) {
    text::TextLayout::layoutArray(&run, *encoding, *state_, &textMatrix_, elements, count, show);
  } else {
    text::TextLayout::layoutString(&run, *encoding, *state_, &textMatrix_, bytes, length);
    if (show != nullptr) {
      show->textPosition[0] = textMatrix_.e;
      show->textPosition[1] = textMatrix_.f;
    }
  }
  // The union of the glyph boxes, on the device.
  FixedRect box = text::emptyRunBox();
  const FixedRect user = text::TextRun::deviceBounds(*state_, &runFont, textMatrix_, &run);
  // An empty result leaves box as emptyRunBox gave it, and the isEmpty tests below guard its use.
  if (!user.isEmpty()) FixedRect::transformedBounds(&box, user, matrix);

  // Closing comes before the search so that a line drawn just ahead of this text is already in
  // graphics_ and can be found.
  if (region_ == kRegionGraphics) closeRegion();
  // Rules: graphics areas meeting the inner half of the run leave the
  // list; flat ones become rule rectangles.
  if (!box.isEmpty()) {
    const int64_t w = int64_t{box.x1} - box.x0, h = int64_t{box.y1} - box.y0;
    // A quarter is cut from each side: a run spanning 0..100 is tested as 25..75, so areas that
    // only touch its outer parts stay in the list.
    const FixedRect inner{saturate(box.x0 + w / 4), saturate(box.y0 + h / 4), saturate(box.x1 - w / 4),
                          saturate(box.y1 - h / 4)};
    auto it = graphics_.begin();
    while (it != graphics_.end()) {
      const MarkedArea area = *it;
      if (!meets(area.box, inner)) {
        ++it;
        continue;
      }
      // The index is taken before erasing because the iterator cannot be relied on afterwards. The
      // same index then names the element that followed, so none is skipped.
      const ptrdiff_t index = graphics_.begin().distanceTo(it);
      auto next = it;
      next.advance(1);
      graphics_.eraseRange(it, next);
      const FixedRect reading = readingBox(area.box);
      const int64_t aw = int64_t{reading.x1} - reading.x0, ah = int64_t{reading.y1} - reading.y0;
      // The area has already left graphics_, so one that fails this test is in neither list.
      // Measured as read, 100 by 10 becomes a rule, while 100 by 50 has a ratio of exactly 2 and
      // does not.
      if (aw > 0 && ah > 0 && aw <= kFixedMax && ah <= kFixedMax &&
          FixedDiv(static_cast<Fixed>(aw), static_cast<Fixed>(ah)) > kFlattestRule)
        rules_.push(area.box);
      it = graphics_.begin();
      it.advance(index);
    }
  }
  if (region_ == kRegionFigure) {
    if (!box.isEmpty()) addToRegion(box);
    // Forgetting the previous run keeps text after the figure from being joined to text before it.
    previousRun_ = text::TextRunGeometry();
  } else if (!run.glyphs.empty()) {
    const text::TextRunGeometry geometry = text::TextRunGeometry::build(&run, text::RunPosition{0, 0});
    // Pairs the last text's position with this one when style and direction match. A run without
    // glyphs never gets here, so previousRun_ stays that of the last run that had some.
    if (text::GlyphStyle::sameStyleAndDirection(previousRun_, geometry))
      joined_.push(JoinedRun{lastTextPosition_, position_});
    previousRun_ = geometry;
  }
}

}  // namespace content
}  // namespace lumora
