// Text painting of the rendering handler: glyphs are laid out from the
// current font and painted by render mode: filled through glyph-run
// coverage, stroked along their outlines with the stroke state, and, in the
// clipping modes, kept until the end of the text object, where they narrow
// the clip for the rest of the enclosing level. Type 3 glyphs are masks of
// the font's glyph program, or, where they must run as content, drawn by
// running their procedures.
#include <algorithm>
#include <cmath>
#include <vector>

#include "engine/compositing/glyph_run.h"
#include "engine/content/field_restore.h"
#include "engine/content/operator_target.h"
#include "engine/content/parsed_content.h"
#include "engine/content/rendering_handler.h"
#include "engine/fonts/font_cache.h"
#include "engine/fonts/glyph_path.h"
#include "engine/fonts/pdf_font.h"
#include "engine/fonts/type3_font.h"
#include "engine/fonts/type3_glyphs.h"
#include "engine/fonts/type3_setup.h"
#include "engine/runtime/error.h"
#include "engine/runtime/thread.h"
#include "engine/text/pdf_run_font.h"
#include "engine/text/text_layout.h"

namespace lumora {
namespace content {

// One show of the current text object in a clipping render mode: the font
// kept alive, the renderer for its glyph matrix and the glyphs' device
// origins.
struct RenderingHandler::TextClipRuns {
  struct Run {
    fonts::FontRef font;
    ArenaMapBase* renderer;
    std::vector<raster::GlyphPlacement> glyphs;
  };
  std::vector<Run> runs;
};

namespace {

Fixed mulFixed(Fixed a, Fixed b) {
  const int64_t p = (static_cast<int64_t>(a) * b) >> 16;
  if (p > INT32_MAX) return INT32_MAX;
  if (p < INT32_MIN) return INT32_MIN;
  return static_cast<Fixed>(p);
}

Fixed toFixed(double v) {
  if (!(v > -32767.0)) return kFixedMin;
  if (v > 32767.0) return kFixedMax;
  return static_cast<Fixed>(std::lround(v * 65536.0));
}

// A device coordinate snapped to a grid of n positions per pixel.
double snapToGrid(Fixed v, int32_t n) {
  if (n < 1) n = 1;
  const double whole = std::floor(v / 65536.0);
  const double fraction = v / 65536.0 - whole;
  return whole + std::round(fraction * n) / n;
}

// Drops a count of a glyph renderer on every way out unless released.
struct RendererHolder {
  AppContext* context;
  ArenaMapBase* renderer;
  ~RendererHolder() { ArenaMapBase::release(context, renderer); }
  ArenaMapBase* release() {
    ArenaMapBase* r = renderer;
    renderer = nullptr;
    return r;
  }
};

// Whether the em's vertical vector (c, d) is shorter than n device pixels.
bool belowThreshold(const Matrix& glyph, int32_t n) {
  if (n <= 0) return false;
  const double c = glyph.c / 65536.0, d = glyph.d / 65536.0;
  return std::fabs(c) < n && std::fabs(d) < n && c * c + d * d < static_cast<double>(n) * n;
}

bool modeFills(int32_t mode) { return mode == 0 || mode == 2 || mode == 4 || mode == 6; }
bool modeStrokes(int32_t mode) { return mode == 1 || mode == 2 || mode == 5 || mode == 6; }
bool modeClips(int32_t mode) { return mode >= 4 && mode <= 7; }

}  // namespace

void RenderingHandler::dropTextClip() {
  if (textClip_ == nullptr) return;
  for (TextClipRuns::Run& run : textClip_->runs) {
    ArenaMapBase::release(context_, run.renderer);
  }
  delete textClip_;
  textClip_ = nullptr;
}

bool RenderingHandler::thinStrokeOfFillColour() const {
  const GraphicsState& s = *state_;
  if (s.fillAlpha != s.strokeAlpha) return false;
  if (static_cast<int64_t>(s.lineWidth) * Matrix::scaleEstimate(s.device) > int64_t{4914} << 16) return false;
  const ColorSpaceSelection* f = s.fillSpace;
  const ColorSpaceSelection* k = s.strokeSpace;
  if (f == nullptr || k == nullptr || f->family != k->family) return false;
  if (f->family == kSpaceNamed && f != k) {
    // Named spaces: the same name.
    BytePosition a = f->name, b = k->name;
    const uint8_t n = readAt(&a);
    if (readAt(&b) != n) return false;
    for (uint8_t i = 0; i < n; ++i)
      if (readAt(&a) != readAt(&b)) return false;
  }
  const CurrentColor& fc = s.fillColor;
  const CurrentColor& sc = s.strokeColor;
  if (fc.patternName.p != nullptr || sc.patternName.p != nullptr || fc.count != sc.count) return false;
  WordPosition a = fc.components, b = sc.components;
  for (int32_t i = 0; i < fc.count; ++i)
    if (readAt(&a) != readAt(&b)) return false;
  return true;
}

void RenderingHandler::fillTextBars(text::TextRun* run) {
  if (!run->hasNonSpaceGlyph || run->glyphs.empty()) return;
  raster::RasterContext* rc = render_->context;
  ArenaMark scope(rc->arena());
  ArenaPathPointList* points = rc->create<ArenaPathPointList>(context_, &rc->arena(), 10);
  const FixedPoint start = run->glyphs.at(0).origin;
  const FixedPoint end = run->glyphs.at(run->glyphs.size() - 1).glyphEnd;
  const Fixed reach = 42598;  // 0.65
  const FixedPoint up{mulFixed(run->topVector.x, reach), mulFixed(run->topVector.y, reach)};
  const FixedPoint down{mulFixed(run->bottomVector.x, reach), mulFixed(run->bottomVector.y, reach)};
  auto add = [&](const FixedPoint& p, const FixedPoint& v, int kind) {
    points->appendPoint(toFixed((static_cast<double>(p.x) + v.x) / 65536.0),
                        toFixed((static_cast<double>(p.y) + v.y) / 65536.0), kind);
  };
  add(start, up, kPointMove);
  add(end, up, kPointLine);
  add(end, down, kPointLine);
  add(start, down, kPointLine);
  points->appendPoint(0, 0, kPointClose);
  // Half coverage: the fill's alpha times 127/255.
  FieldRestore<Fixed> alpha(&state_->fillAlpha);
  state_->fillAlpha = mulFixed(state_->fillAlpha, 32640);
  fillPath(points->begin(), points->end(), kFillNonZero);
}

void RenderingHandler::fillGlyphs(ArenaMapBase* renderer, fonts::FontProgram* program,
                                  const raster::GlyphPlacement* glyphs, uint32_t count) {
  if (state_->blendMode != 0) report(1, 4, 1);
  raster::RasterContext* rc = render_->context;
  ArenaMark scope(rc->arena());
  const IntRect area = paintArea();
  if (area.isEmpty()) return;
  raster::GlyphRunSource* run = rc->create<raster::GlyphRunSource>(
      rc, raster::PaintBox{area.x0, area.y0, area.x1, area.y1, area.x0, area.x1}, program, renderer,
      Matrix::identity(), glyphs, count);
  paintCoverage(run, area, 0);
}

void RenderingHandler::strokeGlyphs(ArenaMapBase* renderer, fonts::FontProgram* program,
                                    const raster::GlyphPlacement* glyphs, uint32_t count) {
  if (!state_->invertible) throwRuntimeError(kErrBadData);
  raster::RasterContext* rc = render_->context;
  ArenaMark scope(rc->arena());
  ArenaPathPointList* points = rc->create<ArenaPathPointList>(context_, &rc->arena(), 64);
  const double k = 1.0 / 65536;
  const Matrix& inv = state_->inverseDevice;
  for (uint32_t i = 0; i < count; ++i) {
    MemoryContext scratch(context_, 4096, 1024);
    fonts::GlyphPath path(context_, &scratch, 32);
    Matrix t;
    renderer->buildOutline(glyphs[i].glyph, program, &path, &t);
    // The origin on the renderer's sub-pixel grid, as the glyph's mask.
    const double ox = snapToGrid(glyphs[i].x, renderer->oversampling.x);
    const double oy = snapToGrid(glyphs[i].y, renderer->oversampling.y);
    for (auto it = path.points.begin(); it != path.points.end(); it.advance(1)) {
      const fonts::GlyphPoint& p = *it;
      const uint32_t kind = p.kind();
      if (kind == fonts::kPointClose) {
        points->appendPoint(0, 0, kPointClose);
        continue;
      }
      const double px = p.x * k, py = p.y * k;
      const double dx = ox + t.a * k * px + t.c * k * py;
      const double dy = oy + t.b * k * px + t.d * k * py;
      const double ux = inv.a * k * dx + inv.c * k * dy + inv.e * k;
      const double uy = inv.b * k * dx + inv.d * k * dy + inv.f * k;
      points->appendPoint(toFixed(ux), toFixed(uy), static_cast<int>(kind));
    }
  }
  if (points->size() == 0) return;
  strokePath(points->begin(), points->end());
}

void RenderingHandler::showGlyphs(const uint8_t* bytes, int32_t length, TextArrayElement** elements,
                                  int32_t elementCount, ShowRecord* show) {
  if (fontCache_ == nullptr) return;
  if (state_->font.isNull()) throwRuntimeError(kErrBadData);
  fonts::FontRef font = fontCache_->getFont(state_->font);
  if (font.get() == nullptr) throwRuntimeError(kErrBadData);
  const fonts::FontEncoding* encoding = font->encodingObject();
  if (encoding == nullptr) return;
  const int32_t mode = state_->renderMode;
  fonts::Type3Font* type3 = font->isType3() ? static_cast<fonts::Type3Font*>(font.get()) : nullptr;
  fonts::FontProgram* program = font->programRef()->get();
  const Fixed size = state_->fontSize;
  const Fixed scaling = state_->horizontalScaling;

  // The show laid out into a run (user space), the text matrix advanced.
  MemoryContext& arena = context_->currentThread->arena;
  ArenaMark runScope(arena);
  const text::PdfRunFont runFont(font.get());
  text::TextRun run(context_, &arena, *state_, &runFont, state_->device, textMatrix_);
  if (elements != nullptr) {
    text::TextLayout::layoutArray(&run, *encoding, *state_, &textMatrix_, elements, elementCount, show);
  } else {
    text::TextLayout::layoutString(&run, *encoding, *state_, &textMatrix_, bytes, length);
    if (show != nullptr) {
      show->textPosition[0] = textMatrix_.e;
      show->textPosition[1] = textMatrix_.f;
    }
  }
  // Glyph origins on the device.
  std::vector<raster::GlyphPlacement> placed;
  std::vector<FixedPoint> origins;
  for (auto it = run.glyphs.begin(); it != run.glyphs.end(); ++it) {
    const text::GlyphRecord& g = *it;
    FixedPoint device;
    Matrix::transformPoint(&device, state_->device, g.origin);
    placed.push_back(raster::GlyphPlacement{g.code, device.x, device.y});
    if (type3 != nullptr) origins.push_back(g.origin);
  }
  if (placed.empty() || !mayPaint()) return;
  // The run's box: what tracking counts, and the test that skips painting
  // runs lying outside the clip (Type 3 glyphs may paint beyond the box).
  bool visible = true;
  const FixedRect runBox = text::TextRun::deviceBounds(*state_, &runFont, textMatrix_, &run);
  if (!runBox.isEmpty()) {
    const Fixed bounds[4] = {runBox.x0, runBox.y0, runBox.x1, runBox.y1};
    if (trackedArea_ != nullptr && mode != 3 && mode != 7) track(bounds, modeStrokes(mode));
    if (type3 == nullptr) visible = checkPathBounds(bounds, modeStrokes(mode)) != 0;
  }
  // The glyph matrix: the em to device pixels.
  Matrix em{mulFixed(size, scaling), 0, 0, size, 0, 0};
  Matrix textToDevice;
  Matrix::concat(&textToDevice, textMatrix_, state_->device);
  Matrix glyphMatrix;
  Matrix::concat(&glyphMatrix, em, Matrix{textToDevice.a, textToDevice.b, textToDevice.c, textToDevice.d, 0, 0});
  // Type 3 glyphs that are content of their own, or whose masks would be
  // too large, run through this handler.
  if (type3 != nullptr &&
      (program == nullptr || !fonts::type3MaskFits(fonts::type3DeviceBox(type3->textBBox, glyphMatrix)))) {
    if (mode != 3 && mode != 7) {
      runGlyphProcedures(type3, placed.data(), origins.data(), static_cast<uint32_t>(placed.size()));
    }
    finishPaint();
    return;
  }
  if (program == nullptr) return;
  bool fill = visible && modeFills(mode);
  const bool clip = modeClips(mode);
  bool stroke = visible && modeStrokes(mode);
  if (!fill && !stroke && !clip) return;
  // Text too small for glyphs is filled as a bar; strokes and clips keep
  // the glyphs.
  if (fill && type3 == nullptr && belowThreshold(glyphMatrix, render_->smallTextThreshold)) {
    fillTextBars(&run);
    fill = false;
    if (!stroke && !clip) {
      finishPaint();
      return;
    }
  }
  RendererHolder holder{context_, program->glyphRenderer(glyphMatrix)};
  if (holder.renderer == nullptr) return;
  // A stroke in the fill's colour and alpha thinner than 0.075 device
  // units adds nothing to the fill.
  if (fill && stroke && thinStrokeOfFillColour()) stroke = false;
  // Glyphs per step: the whole run, or one at a time when stroking, and
  // when a transparent fill must let overlapping glyphs of a text object
  // without knockout darken each other.
  const uint32_t count = static_cast<uint32_t>(placed.size());
  const bool oneByOne =
      stroke || (fill && state_->fillAlpha != kFixedOne && !state_->alphaIsShape && !state_->textKnockout);
  const uint32_t step = oneByOne ? 1 : count;
  for (uint32_t first = 0; first < count; first += step) {
    const uint32_t n = std::min(step, count - first);
    const raster::GlyphPlacement* glyphs = placed.data() + first;
    if (fill && stroke) {
      struct Glyphs {
        ArenaMapBase* renderer;
        fonts::FontProgram* program;
        const raster::GlyphPlacement* glyphs;
        uint32_t count;
      } run{holder.renderer, program, glyphs, n};
      paintFillAndStroke(
          [](RenderingHandler* h, void* data) {
            const Glyphs* g = static_cast<const Glyphs*>(data);
            h->fillGlyphs(g->renderer, g->program, g->glyphs, g->count);
            h->strokeGlyphs(g->renderer, g->program, g->glyphs, g->count);
          },
          &run);
    } else if (fill) {
      fillGlyphs(holder.renderer, program, glyphs, n);
    } else if (stroke) {
      strokeGlyphs(holder.renderer, program, glyphs, n);
    }
  }
  if (clip) {
    if (textClip_ == nullptr) textClip_ = new TextClipRuns();
    textClip_->runs.push_back(TextClipRuns::Run{font, nullptr, std::move(placed)});
    textClip_->runs.back().renderer = holder.release();
  }
  if (fill || stroke) finishPaint();
}

void RenderingHandler::runGlyphProcedures(fonts::Type3Font* font, const raster::GlyphPlacement* glyphs,
                                          const FixedPoint* origins, uint32_t count) {
  const OptionalDictionary none;
  const OptionalDictionary& callerResources =
      state_->resourceScope != nullptr ? state_->resourceScope->resources() : none;
  // Glyph space to user space at the text origin: the font matrix, the em
  // and the text matrix; each glyph moves it to its own origin.
  const Matrix em{mulFixed(state_->fontSize, state_->horizontalScaling), 0, 0, state_->fontSize, 0, 0};
  Matrix glyphSpace, toUser;
  Matrix::concat(&glyphSpace, font->fontMatrix, em);
  Matrix::concat(&toUser, glyphSpace, Matrix{textMatrix_.a, textMatrix_.b, textMatrix_.c, textMatrix_.d, 0, 0});
  for (uint32_t i = 0; i < count; ++i) {
    if (glyphs[i].glyph == 0) continue;
    // A procedure may show its own font again.
    NestingScope nest(this);
    MemoryContext& arena = context_->currentThread->arena;
    ArenaMark scope(arena);
    FieldRestore<GraphicsState*> stateRestore(&state_);
    FieldRestore<Matrix> textRestore(&textMatrix_);
    FieldRestore<Matrix> lineRestore(&textLineMatrix_);
    FieldRestore<const ContentRange*> rangeRestore(&rangeCurrent_);
    GraphicsState* glyphState = factory_->createSaved(*state_);
    Matrix glyphToUser = toUser;
    glyphToUser.e = origins[i].x;
    glyphToUser.f = origins[i].y;
    glyphState->concatMatrix(glyphToUser);
    glyphState->font = pdf::ObjectHandle();
    // A procedure paints in the fill colour unless it sets its own.
    if (glyphState->fillSpace != nullptr) glyphState->fillSpace->retain();
    if (glyphState->strokeSpace != nullptr) glyphState->strokeSpace->release();
    glyphState->strokeSpace = glyphState->fillSpace;
    glyphState->strokeColor = glyphState->fillColor;
    state_ = glyphState;
    rangeCurrent_ = nullptr;
    fonts::runType3GlyphProcedure(this, font->dictionary(), font->charProcs, static_cast<int32_t>(glyphs[i].glyph),
                                  callerResources);
  }
}

void RenderingHandler::showText(const uint8_t* bytes, int32_t length, ShowRecord* show) {
  showGlyphs(bytes, length, nullptr, 0, show);
}

void RenderingHandler::showTextArray(TextArrayElement** elements, int32_t count, ShowRecord* show) {
  showGlyphs(nullptr, 0, elements, count, show);
}

void RenderingHandler::endTextObject(ContentView* view, ReplayCursor* cursor) {
  if (textClip_ == nullptr) return;
  if (textClip_->runs.empty()) {
    dropTextClip();
    return;
  }
  NestingScope nest(this);
  raster::RasterContext* rc = render_->context;
  // The glyphs' coverage over the current group, then the pending glyphs
  // are given up: the mask holds what the clip needs.
  std::vector<raster::ClipGlyphRun> runs;
  for (const TextClipRuns::Run& run : textClip_->runs) {
    runs.push_back(raster::ClipGlyphRun{run.font->programRef()->get(), run.renderer, kFixedOne, 0, 0, kFixedOne,
                                        run.glyphs.data(), static_cast<uint32_t>(run.glyphs.size())});
  }
  raster::PixelSource* coverage = nullptr;
  {
    FieldRestore<Matrix> textToDevice(&render_->textToDevice);
    FieldRestore<const raster::ClipGlyphRun*> pending(&render_->pendingClip);
    FieldRestore<uint32_t> pendingCount(&render_->pendingClipCount);
    render_->textToDevice = Matrix::identity();
    render_->pendingClip = runs.data();
    render_->pendingClipCount = static_cast<uint32_t>(runs.size());
    render_->buildTextClipMask(&coverage);
  }
  runs.clear();
  dropTextClip();

  FieldRestore<raster::ClipRegion*> clipRestore(&render_->clip);
  FieldRestore<raster::PixelSource*> maskRestore(&clipMask_);
  FieldRestore<FixedRect> deviceRestore(&state_->deviceClip);
  FieldRestore<FixedRect> userRestore(&state_->userClip);
  GraphicsState* state = state_;
  const raster::ClipState clip = raster::clipToCoverage(rc, raster::ClipState{render_->clip, clipMask_},
                                                        render_->currentGroup->box.rect(), coverage);
  render_->clip = clip.region;
  clipMask_ = clip.mask;
  FixedRect::fromIntRect(&state_->deviceClip, render_->clip->rect);
  state_->updateUserClip();
  // The rest of the enclosing level runs under the text clip.
  ContentView* level = view->parent;
  ContentView rest{level->program, cursor->opcode, BytePosition{nullptr, nullptr}, 1, level, 1};
  level->program->replay(&rest, this, cursor);
  if (state_ != state) throwRuntimeError(kErrBadData);
}

}  // namespace content
}  // namespace lumora
