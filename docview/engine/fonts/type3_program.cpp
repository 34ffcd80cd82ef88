/*
 * Draws Type 3 glyphs into coverage masks and decides whether a font can be drawn that way.
 * finishSetup scans the procedures, probes them where needed and creates the glyph program only if
 * glyphFlags ends as 0. The program hands out a renderer for a matrix, and the renderer's
 * produceGlyph runs one procedure on a temporary canvas and keeps just the alpha. Both read the
 * font while they work, so it must stay alive as long as glyphs are made.
 */
#include "engine/fonts/type3_program.h"

#include <algorithm>
#include <cstring>

#include "engine/compositing/group_target.h"
#include "engine/content/color_space.h"
#include "engine/content/graphics_state.h"
#include "engine/content/rendering_handler.h"
#include "engine/content/stack_headroom.h"
#include "engine/fonts/type3_font.h"
#include "engine/fonts/type3_glyphs.h"
#include "engine/fonts/type3_setup.h"
#include "engine/raster/glyph_mask.h"
#include "engine/runtime/error.h"
#include "engine/runtime/thread.h"
#include "engine/store/pdf/access.h"

namespace lumora {
namespace fonts {

namespace {

// The probe draws into at most this many pixels each way: only whether the
// procedures run matters, not what they draw.
constexpr int32_t kProbeExtent = 256;

// Runs body(handler) with a rendering handler painting into a transparent
// buffer over box, glyph space mapped to it by matrix; with coverage, the
// painted alpha is copied out row by row (box width bytes each).
template <typename Body>
void withGlyphCanvas(AppContext* context, const IntRect& box, const Matrix& matrix, uint8_t* coverage, Body body) {
  MemoryContext& arena = context->currentThread->arena;
  ArenaMark scope(arena);
  raster::RasterContext rc(context);
  const raster::PaintBox paintBox{box.x0, box.y0, box.x1, box.y1, box.x0, box.x1};
  raster::GroupTarget* canvas = raster::createPageGroup(&rc, paintBox, imaging::PixelLayout(3, 0, 3, 1, 0, 0),
                                                        graphics::defaultDeviceRGB(context), false);
  raster::RenderState render{&rc};
  render.currentGroup = canvas;
  render.clip = rc.create<raster::ClipRegion>(&rc, &rc.arena(), box);
  content::GraphicsStateFactory factory(context, matrix, box, nullptr, true);
  {
    // The inner block destroys the handler before the alpha is read, so the copy sees the canvas
    // after the handler's destructor has run.
    content::RenderingHandler handler(context, &factory, nullptr, &render, nullptr);
    body(&handler);
  }
  if (coverage == nullptr) return;
  const raster::PlaneDescriptor* alpha = canvas->writePlanes[1];
  const int32_t width = box.x1 - box.x0;
  const int32_t step = alpha->layout->pixelStep;
  for (int32_t y = box.y0; y < box.y1; ++y) {
    const uint8_t* in = alpha->pixel(box.x0, y);
    // Rows are packed without padding: for a box from x 10 to 14 and y 5 to 8, row 7 starts at
    // byte 8 of coverage. The buffer must hold width times height bytes.
    uint8_t* out = coverage + static_cast<size_t>(y - box.y0) * static_cast<size_t>(width);
    for (int32_t x = 0; x < width; ++x, in += step) out[x] = *in;
  }
}

}  // namespace

Type3GlyphProgram::Type3GlyphProgram(AppContext* context, Type3Font* font)
    : FontProgram(context, dataio::RandomAccessSourceRef()), font_(font) {
  // The box and matrix are copied here, so the font's values must be final before the program is
  // created.
  bbox_ = font->textBBox;
  fontMatrix_ = font->fontMatrix;
}

int32_t Type3GlyphProgram::glyphCount() const { return font_->glyphCount; }

ArenaMapBase* Type3GlyphProgram::createGlyphRenderer(const Matrix& matrix) {
  return context_->heap.create<Type3GlyphRenderer>(context_, this, matrix);
}

Type3GlyphRenderer::Type3GlyphRenderer(AppContext* context, Type3GlyphProgram* program, const Matrix& glyphMatrix)
    : ArenaMapBase(context, program, glyphMatrix), font_(program->font()) {
  deviceBox_ = type3DeviceBox(*program->fontBBox(), glyphMatrix);
  const int64_t w = int64_t{deviceBox_.x1} - deviceBox_.x0, h = int64_t{deviceBox_.y1} - deviceBox_.y0;
  // The shorter side decides: 1000 by 150 counts as small, 300 by 250 does not. The flag adds a
  // headroom check at the start of produceGlyph; runType3GlyphProcedure makes its own for either
  // size.
  smallBox_ = w >= 0 && h >= 0 && std::min(w, h) < 200 ? 1 : 0;
}

raster::GlyphMask* Type3GlyphRenderer::produceGlyph(const GlyphKey& key, FontProgram*, const IntRect* clip) {
  AppContext* context = arena.context();
  // Procedures may show Type 3 text again.
  if (smallBox_) content::checkContentHeadroom(context);
  IntRect box = deviceBox_;
  if (clip != nullptr) IntRect::intersect(&box, box, *clip);
  if (box.isEmpty()) box = IntRect{0, 0, 0, 0};
  raster::RasterContext raster(context);
  MemoryContext* target = cacheable ? &arena : &raster.arena();
  raster::GlyphMask* mask = raster::GlyphMask::create(target, key, box);
  // Glyph 0 and empty boxes return this cleared mask without running a procedure.
  std::memset(mask->bytes(), 0, static_cast<size_t>(mask->pixelCount));
  if (key.glyph == 0 || box.isEmpty()) return mask;
  Matrix toDevice;
  // Glyph space goes through the font matrix, then the glyph matrix without its translation, so
  // the mask is relative to the glyph origin and box gives its place.
  Matrix::concat(&toDevice, font_->fontMatrix, Matrix{glyphMatrix.a, glyphMatrix.b, glyphMatrix.c, glyphMatrix.d, 0, 0});
  const content::OptionalDictionary none;
  withGlyphCanvas(context, box, toDevice, mask->bytes(), [&](content::ContentHandler* handler) {
    runType3GlyphProcedure(handler, font_->dictionary(), font_->charProcs, static_cast<int32_t>(key.glyph), none);
  });
  return mask;
}

void Type3Font::finishSetup() {
  const Type3Boxes boxes = Type3Boxes::scan(charProcs, fontMatrix);
  glyphFlags = static_cast<uint8_t>(boxes.glyphFlags);
  glyphBBox = boxes.glyphSpace;
  textBBox = boxes.textSpace(fontMatrix);
  if (glyphFlags == 0 && pdf::Dictionary::get(fontDict, "Resources").type() == pdf::kNull) {
    // Procedures that need resources the font does not give run as content
    // of the page, where the page's resources are found.
    IntRect box = fixedBoxToPixels(textBBox);
    // An axis running from -10 to 900 is cut to -10 to 256. A box with nothing left becomes a
    // single pixel below, so the probe still has a canvas to run on.
    IntRect::intersect(&box, box, IntRect{-kProbeExtent, -kProbeExtent, kProbeExtent, kProbeExtent});
    if (box.isEmpty()) box = IntRect{0, 0, 1, 1};
    withGlyphCanvas(context_, box, fontMatrix, nullptr, [&](content::ContentHandler* handler) {
      // A result of 1 also keeps the program below from being created.
      glyphFlags = static_cast<uint8_t>(probeType3Procedures(handler, fontDict, charProcs));
    });
  }
  if (glyphFlags == 0) {
    Heap* heap = &context_->heap;
    glyphProgram = FontProgramRef(heap->create<Type3GlyphProgram>(context_, this), heap);
  }
}

}  // namespace fonts
}  // namespace lumora
