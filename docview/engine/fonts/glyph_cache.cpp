/*
 * Implements the glyph renderers: the ordering of their glyph tree, the decision whether a matrix
 * is small enough to cache, cost reporting to the renderer cache, and sub-pixel offsets. The base
 * constructor fixes oversampling and the cacheable flag, and OutlineGlyphCache relies on that flag
 * to set its cell bounds. Drawing itself is passed on to the raster functions, which get the
 * renderer along with the program.
 */
#include "engine/fonts/glyph_cache.h"

#include "engine/runtime/error.h"

namespace lumora {

namespace {

// The start of a glyph tree node as the comparison sees it. The header must stay first, because
// the tree passes TreeNode pointers that are cast to this type.
struct KeyedNode {
  TreeNode header;
  uint32_t glyph;
  uint32_t phase;
};

}  // namespace

int ArenaMapBase::compareGlyphKey(const void* key, const TreeNode* node, void*) {
  const GlyphKey* k = static_cast<const GlyphKey*>(key);
  const KeyedNode* n = reinterpret_cast<const KeyedNode*>(node);
  if (k->glyph != n->glyph) return k->glyph < n->glyph ? -1 : 1;
  if (k->phase != n->phase) return k->phase < n->phase ? -1 : 1;
  return 0;
}

ArenaMapBase::ArenaMapBase(AppContext* context, fonts::FontProgram* program,
                           const Matrix& matrix)
    : glyphMatrix(matrix), arena(context, 2048, 512) {
  oversampling = program->oversampling(matrix);
  glyphs = SortedTree(compareGlyphKey, nullptr, context);
  FixedRect box;
  FixedRect::transformedBounds(&box, *program->fontBBox(), matrix);
  // Unsigned subtraction avoids signed overflow. A box from -0x70000000 to 0x70000000 gives
  // 0xE0000000, negative as Fixed, so the check below leaves cacheable at 0.
  Fixed w = static_cast<Fixed>(static_cast<uint32_t>(box.x1) - static_cast<uint32_t>(box.x0));
  Fixed h = static_cast<Fixed>(static_cast<uint32_t>(box.y1) - static_cast<uint32_t>(box.y0));
  // The longer side decides, and exactly 200.0 is already too large.
  if (w >= 0 && h >= 0) cacheable = (w > h ? w : h) < kCacheableGlyphSize ? 1 : 0;
}

ArenaMapBase::~ArenaMapBase() { glyphs.destroyAll(); }

void ArenaMapBase::release(AppContext* context, ArenaMapBase* renderer) {
  if (renderer != nullptr && --renderer->refCount <= 0) context->heap.deleteObject(renderer);
}

void ArenaMapBase::noteGlyphAdded(int64_t ticks) {
  PurgeableCache::Entry* e = cacheEntry;
  if (e == nullptr) return;
  e->loadTime += ticks;
  // Call this once the mask's memory is in the arena, since the charge is measured now. memoryUsed
  // is virtual, so the derived class's fixed cost counts.
  PurgeableCache::recharge(arena.context(), e, memoryUsed());
}

void ArenaMapBase::buildOutline(uint32_t, fonts::FontProgram*, fonts::GlyphPath*, Matrix* transform) {
  *transform = Matrix::identity();
}

Fixed ArenaMapBase::phaseOffsetX(uint32_t phase) const {
  // The low byte counts steps of 1/oversampling.x: phase 3 at 4 positions gives 0.75 (0xC000).
  return fixedDivide(static_cast<Fixed>((phase & 0xFF) << 16), oversampling.x << 16);
}

Fixed ArenaMapBase::phaseOffsetY(uint32_t phase) const {
  // The second byte is the vertical step: phase 0x0200 at 4 positions gives 0.5.
  return fixedDivide(static_cast<Fixed>(((phase >> 8) & 0xFF) << 16), oversampling.y << 16);
}

namespace fonts {

OutlineGlyphCache::OutlineGlyphCache(AppContext* context, FontProgram* program,
                                     const Matrix& matrix)
    : ArenaMapBase(context, program, matrix) {
  // Uncacheable sizes keep the default box of -200 to 200, which produceGlyph then uses when no
  // clip is given.
  if (cacheable) cellBounds = program->cellBounds(matrix);
}

raster::GlyphMask* OutlineGlyphCache::produceGlyph(const GlyphKey& key, FontProgram* program,
                                                   const IntRect* clip) {
  return raster::renderOutlineGlyph(*this, key, *program, clip != nullptr ? clip : &cellBounds);
}

void OutlineGlyphCache::buildOutline(uint32_t glyph, FontProgram* program, GlyphPath* path, Matrix* transform) {
  raster::buildOutlineGlyphPath(*this, *program, glyph, path, transform);
}

}  // namespace fonts
}  // namespace lumora
