#include "engine/raster/glyph_mask.h"

#include "engine/compositing/pixel_source.h"
#include "engine/fonts/truetype_font.h"
#include "engine/raster/fine_coverage.h"
#include "engine/raster/glyph_scan.h"
#include "engine/raster/raster_math.h"
#include "engine/runtime/error.h"

namespace lumora {
namespace raster {

// Functions of the glyph mask path are marked hot: the compiler places them
// together, so that a mask's code shares fewer instruction cache lines.
__attribute__((hot))
GlyphMask* GlyphMask::create(MemoryContext* arena, const GlyphKey& key, const IntRect& box) {
  const int64_t w = static_cast<int64_t>(box.x1) - box.x0;
  const int64_t h = static_cast<int64_t>(box.y1) - box.y0;
  if (w != 0 && h != 0 && (w * h > INT32_MAX || w * h < INT32_MIN)) throwRuntimeError(kErrOverflow);
  const int64_t size = static_cast<int64_t>(sizeof(GlyphMask)) + (w > 0 && h > 0 ? w * h : 0);
  if (size > INT32_MAX) throwRuntimeError(kErrOverflow);
  if (w < 0 || h < 0) throwRuntimeError(kErrBadData);
  GlyphMask* mask = static_cast<GlyphMask*>(arena->allocate(static_cast<size_t>(size)));
  mask->node = TreeNode{nullptr, nullptr, nullptr, 0};
  mask->key = key;
  mask->reserved[0] = mask->reserved[1] = 0;
  mask->box = box;
  mask->pixelCount = static_cast<int32_t>(w * h);
  return mask;
}

namespace {

// rasterizeGlyphPath with the coverage node and its edges in scratch.
__attribute__((hot))
GlyphMask* rasterizeInScratch(MemoryContext* arena, MemoryContext* scratch, const GlyphKey& key,
                              const fonts::GlyphPath& path, const Matrix& transform,
                              const IntRect& clip, ClipBoxMemo* memo) {
  RasterContext raster(arena->context(), scratch);
  // Outlines the clip leaves whole take the mask-only scan.
  GlyphScan scan(&raster);
  if (scan.build(path, transform, clip, memo)) {
    GlyphMask* mask = GlyphMask::create(arena, key, scan.box);
    if (scan.write(mask->bytes())) return mask;
    FineCoverageSource* node = raster.create<FineCoverageSource>(&raster, clip, transform, path, memo, false);
    node->writeMask(mask->bytes());
    return mask;
  }
  // The node only writes the mask: it needs no row planes.
  FineCoverageSource* node = raster.create<FineCoverageSource>(&raster, clip, transform, path, memo, false);
  IntRect box = node->box;
  if (box.x0 >= box.x1 || box.y0 >= box.y1) box = IntRect{0, 0, 0, 0};
  GlyphMask* mask = GlyphMask::create(arena, key, box);
  if (mask->pixelCount > 0) node->writeMask(mask->bytes());
  return mask;
}

}  // namespace

GlyphMask* rasterizeGlyphPath(MemoryContext* arena, const GlyphKey& key,
                              const fonts::GlyphPath& path, const Matrix& transform,
                              const IntRect& clip, ClipBoxMemo* memo) {
  // The coverage node and its edges live in a scratch arena of their own:
  // the mask's arena may be the raster arena of the painting operation.
  MemoryContext scratch(arena->context(), 8192, 2048);
  return rasterizeInScratch(arena, &scratch, key, path, transform, clip, memo);
}

namespace {

Fixed phaseOffset(uint32_t phase, int32_t phases) {
  return FixedDiv(static_cast<Fixed>(phase << 16), static_cast<Fixed>(static_cast<uint32_t>(phases) << 16));
}

// Masks of cached renderers live in the renderer's arena, others in the
// current raster arena.
MemoryContext* maskArena(ArenaMapBase& renderer) {
  if (renderer.cacheable) return &renderer.arena;
  RasterContext raster(renderer.arena.context());
  return &raster.arena();
}

}  // namespace

void buildOutlineGlyphPath(const ArenaMapBase& renderer, fonts::FontProgram& program, uint32_t glyph,
                           fonts::GlyphPath* path, Matrix* transform) {
  const Matrix* fm = program.fontMatrix();
  Matrix m;
  const Matrix& g = renderer.glyphMatrix;
  if (fm->a == 65 && fm->b == 0 && fm->c == 0 && fm->d == 65 && fm->e == 0 && fm->f == 0) {
    const Fixed* in = &g.a;
    Fixed* o = &m.a;
    for (int i = 0; i < 6; ++i)
      o[i] = static_cast<Fixed>(((static_cast<int64_t>(in[i] >> 8)) * 16777) >> 16);
  } else {
    Matrix::concat(&m, *fm, g);
  }
  Matrix residual = Matrix::identity();
  program.buildGlyphOutline(path, &residual, glyph, m);
  *transform = Matrix{residual.a, residual.b, residual.c, residual.d, 0, 0};
}

GlyphMask* renderOutlineGlyph(ArenaMapBase& renderer, const GlyphKey& key,
                              fonts::FontProgram& program, const IntRect* clip) {
  MemoryContext* target = maskArena(renderer);
  // One scratch arena holds the outline and then the coverage node.
  MemoryContext scratch(renderer.arena.context(), 8192, 2048);
  fonts::GlyphPath path(renderer.arena.context(), &scratch, 32);
  Matrix t;
  buildOutlineGlyphPath(renderer, program, key.glyph, &path, &t);
  t.e = phaseOffset(key.phase & 0xFF, renderer.oversampling.x);
  t.f = phaseOffset(key.phase >> 8, renderer.oversampling.y);
  return rasterizeInScratch(target, &scratch, key, path, t,
                            clip != nullptr ? *clip : renderer.cellBounds, renderer.clipMemoFor(key.phase));
}

__attribute__((hot))
GlyphMask* renderTrueTypeGlyph(ArenaMapBase& renderer, const GlyphKey& key,
                               fonts::TrueTypeFont& program, const IntRect* clip) {
  MemoryContext* target = maskArena(renderer);
  // The outline and the coverage live in the program's scratch arena, given
  // back when the mask is made.
  MemoryContext& scratch = program.maskScratch();
  ArenaMark mark(scratch);
  // Segments of 64 points hold most hinted outlines whole.
  fonts::GlyphPath path(renderer.arena.context(), &scratch, 64);
  Matrix t = Matrix::identity();
  program.loadGlyph(&path, &t, key.glyph, renderer.glyphMatrix);
  t.e = phaseOffset(key.phase & 0xFF, renderer.oversampling.x);
  t.f = phaseOffset(key.phase >> 8, renderer.oversampling.y);
  const IntRect defaultClip{-200, -200, 200, 200};
  return rasterizeInScratch(target, &scratch, key, path, t, clip != nullptr ? *clip : defaultClip,
                            renderer.clipMemoFor(key.phase));
}

}  // namespace raster
}  // namespace lumora
