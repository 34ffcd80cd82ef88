/*
 * Supplies what all font programs share: default answers for a program without names or encodings,
 * a cache of glyph renderers per matrix, the sub-pixel rules, and box and byte helpers. On a miss,
 * glyphRenderer calls the derived class's createGlyphRenderer, then links the renderer to its
 * cache entry so that later glyphs can recharge it. The program may itself sit in an outer cache,
 * and FontCacheEntry::refresh reports its cost there. Both levels go through
 * PurgeableCache::recharge on the same context.
 */
#include "engine/fonts/font_program.h"

#include <cstdlib>

#include "engine/fonts/glyph_cache.h"
#include "engine/fonts/glyph_path.h"
#include "engine/runtime/error.h"
#include "engine/runtime/purgeable_cache.h"

namespace lumora {
namespace fonts {

namespace {

// INT32_MIN has no positive counterpart, so it maps to INT32_MAX instead of overflowing.
Fixed absFixed(Fixed v) { return v < 0 ? (v == INT32_MIN ? INT32_MAX : -v) : v; }

}  // namespace

void FontCacheEntry::refresh(const FontProgram* program) {
  if (heldBy == nullptr || cost == nullptr || context == nullptr) return;
  PurgeableCache::recharge(context, heldBy, cost(program));
}

FontProgram::FontProgram(AppContext* context, dataio::RandomAccessSourceRef source)
    : context_(context), source_(static_cast<dataio::RandomAccessSourceRef&&>(source)) {
  // heldBy and cost stay null until a cache records them, and refresh does nothing until then.
  cacheEntry.context = context;
}

FontProgram::~FontProgram() {
  if (renderers_ != nullptr) context_->heap.deleteObject(renderers_);
}

namespace {

// Renderer cache entries are ordered by the six words of their renderer's
// glyph matrix (signed); the search key is the address of a matrix.
int compareRendererKey(const void* key, const TreeNode* node, void*) {
  // The key word holds the address of a matrix, while the cached side is read from the renderer's
  // own copy. The caller's matrix therefore has to live only as long as the glyphRenderer call.
  const Matrix* k = reinterpret_cast<const Matrix*>(*static_cast<const intptr_t*>(key));
  const void* value = reinterpret_cast<const PurgeableCache::Entry*>(node)->value;
  const Matrix& m = static_cast<const ArenaMapBase*>(value)->glyphMatrix;
  const Fixed a[6] = {k->a, k->b, k->c, k->d, k->e, k->f};
  const Fixed b[6] = {m.a, m.b, m.c, m.d, m.e, m.f};
  for (int i = 0; i < 6; ++i) {
    if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
  }
  return 0;
}

void releaseCachedRenderer(AppContext* context, void* value) {
  ArenaMapBase* r = static_cast<ArenaMapBase*>(value);
  // Clear the link before dropping the cache's count: a renderer that someone else still holds
  // would otherwise recharge an entry that no longer belongs to it.
  r->cacheEntry = nullptr;
  ArenaMapBase::release(context, r);
}

// A count of 1 is the cache's own, so a renderer still in use is not evicted.
int cachedRendererCanPurge(void* value) { return static_cast<ArenaMapBase*>(value)->refCount == 1 ? 1 : 0; }

void retainCachedRenderer(void* value) { static_cast<ArenaMapBase*>(value)->retain(); }

}  // namespace

ArenaMapBase* FontProgram::glyphRenderer(const Matrix& glyphMatrix) {
  if (renderers_ == nullptr) {
    renderers_ = context_->heap.create<CacheRecord>(context_, compareRendererKey, releaseCachedRenderer,
                                                    cachedRendererCanPurge, retainCachedRenderer);
  }
  const intptr_t key = reinterpret_cast<intptr_t>(&glyphMatrix);
  struct NoRenderer {};
  void* value;
  try {
    value = renderers_->lookup(key, [&](uint32_t* charge) -> void* {
      ArenaMapBase* made = createGlyphRenderer(glyphMatrix);
      // A null renderer leaves the lookup as a local exception, so no null value is handed back to
      // the cache; the catch below turns it into a null result.
      if (made == nullptr) throw NoRenderer{};
      *charge = made->memoryUsed();
      return made;
    });
  } catch (const NoRenderer&) {
    return nullptr;
  }
  ArenaMapBase* r = static_cast<ArenaMapBase*>(value);
  // The entry cannot be linked inside the callback, because it is found by key only after lookup
  // returns. A hit normally has its link already.
  if (r->cacheEntry == nullptr) r->cacheEntry = renderers_->findEntry(&key);
  return r;
}

uint32_t FontProgram::cachedRendererCount() const {
  return renderers_ != nullptr ? renderers_->entryCount() : 0;
}

void FontProgram::buildGlyphOutline(GlyphPath*, Matrix* orientation, uint32_t, const Matrix&) {
  *orientation = Matrix::identity();
}

Oversampling FontProgram::oversampling(const Matrix&) const { return Oversampling{1, 1}; }

const char* const* FontProgram::glyphNames(MemoryContext*) { return nullptr; }

const char* const* FontProgram::builtInEncoding(MemoryContext*) { return nullptr; }

const uint16_t* FontProgram::glyphForCharCode(int, int, const char* const** namesOut) {
  if (namesOut != nullptr) *namesOut = nullptr;
  return nullptr;
}

uint32_t FontProgram::memoryCost() const {
  return 84 + (source_ ? source_->memoryUsed() : 0);
}

namespace {

Oversampling oversamplingBelow(Fixed a, Fixed b, Fixed c, Fixed d, Fixed four, Fixed two) {
  Fixed m = absFixed(a);
  if (absFixed(b) > m) m = absFixed(b);
  if (absFixed(c) > m) m = absFixed(c);
  if (absFixed(d) > m) m = absFixed(d);
  int32_t factor = 1;
  if (m < four) {
    factor = 4;
  } else if (m < two) {
    factor = 2;
  }
  Oversampling r{1, 1};
  if (b == 0) {
    r.x = factor;
  } else if (a == 0) {
    r.y = factor;
  }
  return r;
}

}  // namespace

Oversampling smallTextOversampling(Fixed a, Fixed b, Fixed c, Fixed d) {
  return oversamplingBelow(a, b, c, d, 0x18000, 0x20000);
}

Oversampling FontProgram::outlineOversampling(const Matrix& m) {
  // The small-text rule on glyph matrices 16 times as large.
  return oversamplingBelow(m.a, m.b, m.c, m.d, 24 * kFixedOne, 32 * kFixedOne);
}

IntRect FontProgram::cellBounds(const Matrix& glyphMatrix) const {
  Matrix scale{8 * kFixedOne, 0, 0, 8 * kFixedOne, 0, 0};
  Matrix m;
  Matrix::concat(&m, glyphMatrix, scale);
  FixedRect box;
  FixedRect::transformedBounds(&box, *fontBBox(), m);
  return fixedBoxToPixels(box);
}

IntRect fixedBoxToPixels(const FixedRect& box) {
  auto ceilCapped = [](Fixed v) -> int32_t {
    // Anything above 32767.0 would round up to 32768, so it is capped first. Otherwise adding
    // 0xFFFF before the shift rounds up: 0x18000 (1.5) becomes 2, and 0x10000 stays 1.
    if (v > 0x7FFF0000) return 0x7FFF;
    return static_cast<int32_t>((static_cast<int64_t>(v) + 0xFFFF) >> 16);
  };
  // The plain shift rounds towards minus infinity, so -0x8000 (-0.5) becomes -1.
  return IntRect{box.x0 >> 16, box.y0 >> 16, ceilCapped(box.x1), ceilCapped(box.y1)};
}

dataio::RandomAccessDataStream FontProgram::openStream() const {
  return dataio::RandomAccessDataStream(source_);
}

namespace FontDataReader {

uint32_t readBigEndian(dataio::DataStream& stream, uint32_t n) {
  uint32_t v = 0;
  // Bytes 0x12 0x34 give 0x1234. With n above 4 the earliest bytes would be shifted out.
  for (uint32_t i = 0; i < n; ++i) v = (v << 8) | stream.readByte();
  return v;
}

}  // namespace FontDataReader

}  // namespace fonts
}  // namespace lumora
