// Glyph masks: per glyph and sub-pixel phase, a box of coverage bytes
// rasterised from the glyph's outline with 16 x 16 samples per pixel. The
// render operations of the glyph renderers (outline programs and TrueType)
// live here. Engine mutex held.
#pragma once

#include <cstdint>

#include "engine/fonts/glyph_cache.h"
#include "engine/fonts/glyph_path.h"
#include "engine/runtime/arena.h"
#include "engine/runtime/geometry.h"
#include "engine/runtime/sorted_tree.h"

namespace lumora {
namespace fonts {
class TrueTypeFont;
}
namespace raster {

// One block: this header, then w x h coverage bytes, row after row from y0
// down (0 uncovered, 255 covered).
struct GlyphMask {
  TreeNode node;        // the glyph cache's links; the key follows as the cache expects
  GlyphKey key;
  uint32_t reserved[2];
  IntRect box;          // whole device pixels relative to the glyph origin
  int32_t pixelCount;   // w x h

  uint8_t* bytes() { return reinterpret_cast<uint8_t*>(this + 1); }
  const uint8_t* bytes() const { return reinterpret_cast<const uint8_t*>(this + 1); }
  // A mask with uninitialised coverage from arena. Runtime error 6 when
  // w x h or the block size overflows (before allocating), 2 for an
  // inverted box.
  static GlyphMask* create(MemoryContext* arena, const GlyphKey& key, const IntRect& box);
};

// The 16 x 16 supersampled coverage of path under transform (path space
// to device pixels), clipped to clip, as a mask from arena; an empty or
// clipped-away outline gives the box {0, 0, 0, 0}. Non-zero winding. memo
// (optional) keeps the clip box worked out for transform and clip.
GlyphMask* rasterizeGlyphPath(MemoryContext* arena, const GlyphKey& key,
                              const fonts::GlyphPath& path, const Matrix& transform,
                              const IntRect& clip, ClipBoxMemo* memo = nullptr);

// The render operation of TrueType glyph renderers; clip null means
// {-200, -200, 200, 200}.
GlyphMask* renderTrueTypeGlyph(ArenaMapBase& renderer, const GlyphKey& key,
                               fonts::TrueTypeFont& program, const IntRect* clip);

}  // namespace raster
}  // namespace lumora
