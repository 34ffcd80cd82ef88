// Glyph renderers: one object per font program and glyph matrix whose glyph
// masks are produced on demand and kept in its own arena, found through a
// tree keyed by {glyph, phase word}. Created by the font program's
// createGlyphRenderer on the engine heap. Renderers are counted: one made by
// createGlyphRenderer holds one count (its creator may also destroy it with
// Heap::deleteObject); the program's renderer cache (glyphRenderer) hands out
// counted ones, released with ArenaMapBase::release. Destroying a renderer
// frees every mask at once. Used under the engine mutex.
#pragma once

#include <cstdint>

#include "engine/fonts/font_program.h"
#include "engine/raster/clip_box_memo.h"
#include "engine/runtime/arena.h"
#include "engine/runtime/geometry.h"
#include "engine/runtime/sorted_tree.h"

namespace lumora {

namespace raster {
struct GlyphMask;
}

// A glyph and its sub-pixel phase: phase = phaseY * 256 + phaseX.
struct GlyphKey {
  uint32_t glyph;
  uint32_t phase;
};

// Glyph matrices that draw the font box at 200 pixels or more are not cached.
constexpr Fixed kCacheableGlyphSize = 0xC80000;

class ArenaMapBase {
 public:
  // Copies the matrix, asks program for its oversampling and sets the
  // cacheable flag from the font box drawn under the matrix.
  ArenaMapBase(AppContext* context, fonts::FontProgram* program, const Matrix& glyphMatrix);
  virtual ~ArenaMapBase();
  ArenaMapBase(const ArenaMapBase&) = delete;
  ArenaMapBase& operator=(const ArenaMapBase&) = delete;

  // The arena's bytes plus the object's own fixed cost.
  virtual uint32_t memoryUsed() const { return arena.total() + 152; }
  // Renders the glyph of key (glyph selector and phase) from program within
  // clip (cell bounds, or the renderer's default box, when null) into a new
  // mask. Errors of the program's outline operation propagate.
  virtual raster::GlyphMask* produceGlyph(const GlyphKey& key, fonts::FontProgram* program,
                                          const IntRect* clip) = 0;
  // The outline produceGlyph would fill for glyph, in path space, and the
  // 2x2 transform from path space to device pixels around the glyph origin
  // (translation 0). The base writes no points (glyphs without outlines).
  virtual void buildOutline(uint32_t glyph, fonts::FontProgram* program, fonts::GlyphPath* path,
                            Matrix* transform);

  void retain() { ++refCount; }
  // Drops one count; at zero the renderer is destroyed (heap accounting).
  static void release(AppContext* context, ArenaMapBase* renderer);
  // After a mask was added to the glyph tree: adds the ticks it took to the
  // renderer cache's entry and recharges the entry with the renderer's
  // current memory (the context's total and peak follow). Nothing when the
  // renderer is not in a cache.
  void noteGlyphAdded(int64_t ticks);

  // Unsigned order of {glyph, phase}; node keys follow the TreeNode header.
  static int compareGlyphKey(const void* key, const TreeNode* node, void* context);

  // Horizontal and vertical sub-pixel offsets of a phase word (16.16).
  Fixed phaseOffsetX(uint32_t phase) const;
  Fixed phaseOffsetY(uint32_t phase) const;

  Matrix glyphMatrix;
  MemoryContext arena;
  fonts::Oversampling oversampling;
  SortedTree glyphs;
  uint8_t cacheable = 0;
  // Default request rectangle of outline renderers (set when cacheable).
  IntRect cellBounds{-200, -200, 200, 200};
  int32_t refCount = 1;
  // The renderer cache's entry while the cache holds the renderer.
  PurgeableCache::Entry* cacheEntry = nullptr;
  // Clip boxes of the masks' edge builders, one per sub-pixel phase of the
  // oversampled axis (phases are at most 4 along one axis).
  raster::ClipBoxMemo clipMemos[4];
  raster::ClipBoxMemo* clipMemoFor(uint32_t phase) { return &clipMemos[((phase & 0xFF) + (phase >> 8)) & 3]; }
};

namespace fonts {

// Glyph renderer of the CFF-family programs (CFF, Type 1, substitutes, pi).
class OutlineGlyphCache final : public ArenaMapBase {
 public:
  OutlineGlyphCache(AppContext* context, FontProgram* program, const Matrix& glyphMatrix);
  uint32_t memoryUsed() const override { return arena.total() + 168; }
  raster::GlyphMask* produceGlyph(const GlyphKey& key, FontProgram* program,
                                  const IntRect* clip) override;
  void buildOutline(uint32_t glyph, FontProgram* program, GlyphPath* path, Matrix* transform) override;
};

}  // namespace fonts

namespace raster {

// Rasterises the outline the program draws for key under the renderer's
// glyph matrix into a new mask (glyph rasteriser).
GlyphMask* renderOutlineGlyph(ArenaMapBase& renderer, const GlyphKey& key,
                              fonts::FontProgram& program, const IntRect* clip);
// The outline renderOutlineGlyph fills and its transform (translation 0).
void buildOutlineGlyphPath(const ArenaMapBase& renderer, fonts::FontProgram& program, uint32_t glyph,
                           fonts::GlyphPath* path, Matrix* transform);

}  // namespace raster
}  // namespace lumora
