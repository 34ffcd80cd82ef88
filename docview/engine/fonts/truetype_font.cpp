#include "engine/fonts/truetype_font.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <cstdlib>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "engine/fonts/glyph_path.h"
#include "engine/fonts/glyph_point_box.h"
#include "engine/fonts/truetype_math.h"
#include "engine/raster/glyph_mask.h"
#include "engine/runtime/error.h"
#include "engine/store/dataio/file_source.h"

namespace lumora {
namespace fonts {

namespace {

// Characters turned a quarter for vertical writing with the fallback font.
const uint16_t kRotateCollection1[] = {
    0x00B4, 0x2010, 0x2015, 0x2016, 0x2018, 0x2019, 0x201A, 0x201C, 0x201D, 0x201E, 0x2025, 0x2026,
    0x203E, 0x2194, 0x21C4, 0x21C5, 0x21C6, 0x21E6, 0x21E7, 0x21E8, 0x21E9, 0x2504, 0x2505, 0x2506,
    0x2507, 0x2508, 0x2509, 0x250A, 0x250B, 0x250D, 0x250E, 0x2511, 0x2512, 0x2515, 0x2516, 0x2519,
    0x251A, 0x251E, 0x251F, 0x2521, 0x2522, 0x2526, 0x2527, 0x2529, 0x252A, 0x252D, 0x252E, 0x2531,
    0x2532, 0x2535, 0x2536, 0x2539, 0x253A, 0x253D, 0x253E, 0x2540, 0x2541, 0x2543, 0x2544, 0x2545,
    0x2546, 0x2547, 0x2548, 0x2549, 0x254A, 0x261C, 0x261D, 0x261E, 0x261F, 0x2702, 0x27A1, 0x2B07,
    0x3008, 0x3009, 0x300A, 0x300B, 0x300C, 0x300D, 0x300E, 0x300F, 0x3010, 0x3011, 0x3013, 0x3014,
    0x3015, 0x3018, 0x3019, 0x301C, 0x3095, 0x3096, 0x30FC, 0x3300, 0x3301, 0x3302, 0x3304, 0x3305,
    0x3306, 0x3307, 0x3308, 0x3309, 0x330A, 0x330B, 0x330C, 0x330E, 0x330F, 0x3310, 0x3311, 0x3312,
    0x3313, 0x3315, 0x3316, 0x3317, 0x3319, 0x331A, 0x331B, 0x331C, 0x331D, 0x331E, 0x331F, 0x3320,
    0x3321, 0x3324, 0x3325, 0x3328, 0x3329, 0x332A, 0x332D, 0x332E, 0x332F, 0x3330, 0x3331, 0x3332,
    0x3333, 0x3334, 0x3335, 0x3337, 0x3338, 0x3339, 0x333A, 0x333C, 0x333D, 0x333E, 0x333F, 0x3340,
    0x3341, 0x3342, 0x3343, 0x3344, 0x3345, 0x3346, 0x3347, 0x3348, 0x334B, 0x334C, 0x334E, 0x334F,
    0x3350, 0x3352, 0x3353, 0x3354, 0x3355, 0x3356, 0x337F, 0x624C, 0xFE30, 0xFE31, 0xFE32, 0xFE33,
    0xFE35, 0xFE36, 0xFE37, 0xFE38, 0xFE39, 0xFE3A, 0xFE3B, 0xFE3C, 0xFE3D, 0xFE3E, 0xFE3F, 0xFE40,
    0xFE41, 0xFE42, 0xFE43, 0xFE44, 0xFE47, 0xFE48, 0xFF08, 0xFF09, 0xFF0E, 0xFF1A, 0xFF1D, 0xFF3B,
    0xFF3D, 0xFF3F, 0xFF40, 0xFF5B, 0xFF5C, 0xFF5D, 0xFF5E, 0xFF5F, 0xFF60, 0xFFCF, 0xFFE3};
const uint16_t kRotateCollection2[] = {0x3013, 0x3016, 0x3017, 0xFF0E, 0xFF1D,
                                       0xFF3B, 0xFF3D, 0xFF5E, 0xFFE3};

bool inTable(const uint16_t* table, size_t n, uint32_t code) {
  if (code > 0xFFFF) return false;
  size_t lo = 0, hi = n;
  while (lo < hi) {
    const size_t mid = (lo + hi) / 2;
    if (table[mid] == code) return true;
    if (table[mid] < code) lo = mid + 1;
    else hi = mid;
  }
  return false;
}

Fixed absFixed(Fixed v) { return v < 0 ? (v == INT32_MIN ? INT32_MAX : -v) : v; }

// m1 applied first, then m2.
Matrix concat(const Matrix& m1, const Matrix& m2) {
  Matrix r;
  Matrix::concat(&r, m1, m2);
  return r;
}

}  // namespace

TrueTypeFont::TrueTypeFont(AppContext* context, dataio::RandomAccessSourceRef source,
                           FT_LibraryRec_* library, const char* path, int collection,
                           bool vertical)
    : FontProgram(context, source), namesArena_(context, 4096, 1024), maskScratch_(context, 8192, 2048) {
  const int32_t length = source_ ? source_->length() : 0;
  if (length <= 0 || static_cast<uint32_t>(length) > HN_TT_MAX_FONT_BYTES)
    throwRuntimeError(kErrBadData);
  // A source whose first block holds the whole file (a source in memory) is
  // read in place, the block kept; others are copied block by block.
  dataio::BlockRef first = source_->getBlockAt(0);
  if (first && first->length >= static_cast<uint32_t>(length)) {
    whole_ = first;
    fileBytes_ = static_cast<uint32_t>(length);
  } else {
    bytes_.reserve(static_cast<size_t>(length));
    for (dataio::BlockRef block = first; block && block->length != 0;
         block = source_->getBlockAt(static_cast<int32_t>(bytes_.size()))) {
      const size_t take = std::min<size_t>(block->length, static_cast<size_t>(length) - bytes_.size());
      bytes_.insert(bytes_.end(), block->data, block->data + take);
      if (bytes_.size() == static_cast<size_t>(length)) break;
    }
    fileBytes_ = static_cast<uint32_t>(bytes_.size());
  }
  sfnt_.reset(new SfntFont(whole_ ? whole_->data : bytes_.data(), fileBytes_));
  noOutlines_ = sfnt_->noOutlines;
  bbox_ = FixedRect{sfnt_->bbox[0], sfnt_->bbox[1], sfnt_->bbox[2], sfnt_->bbox[3]};
  fontMatrix_ = Matrix{sfnt_->fontMatrix[0], 0, 0, sfnt_->fontMatrix[3], 0, 0};
  vertical_ = vertical;
  collection_ = collection;
  if (library != nullptr && path != nullptr) {
    FT_Face face = nullptr;
    if (FT_New_Face(library, path, 0, &face) == 0 && face != nullptr) {
      face_ = face;
      ftCharmap_ = FT_Select_Charmap(face, FT_ENCODING_UNICODE) == 0;
    }
  }
}

TrueTypeFont::~TrueTypeFont() {
  if (face_ != nullptr) FT_Done_Face(face_);
}

const uint16_t* TrueTypeFont::glyphForCharCode(int baseEncoding, int symbolic,
                                               const char* const** namesOut) {
  sfnt_->readCharToGlyphTable(baseEncoding, symbolic != 0, charTable_, namesOut, &namesArena_);
  return charTable_;
}

int TrueTypeFont::canMapCharCodes() const {
  return sfnt_->find(sfntTag('c', 'm', 'a', 'p')) != nullptr ? 1 : 0;
}

// Functions of the glyph mask path are marked hot: the compiler places them
// together, so that a mask's code shares fewer instruction cache lines.
__attribute__((hot))
MemoryContext& TrueTypeFont::maskScratch() {
  if (!maskScratchReady_) {
    // The smallest block makes the first chunk current: marks taken from
    // here on release to a point inside it.
    maskScratch_.allocate(1);
    maskScratchReady_ = true;
  }
  return maskScratch_;
}

uint32_t TrueTypeFont::memoryCost() const {
  // The mask scratch keeps its chunks between masks: they are held bytes too.
  uint64_t cost = sizeof(*this) + fileBytes_ + 16 * sfnt_->tables().size() + namesArena_.total() +
                  maskScratch_.total();
  if (source_) cost += source_->memoryUsed();
  return cost > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(cost);
}

ArenaMapBase* TrueTypeFont::createGlyphRenderer(const Matrix& matrix) {
  return context_->heap.create<TrueTypeGlyphCache>(context_, this, matrix);
}

void TrueTypeFont::buildGlyphOutline(GlyphPath* path, Matrix* orientation, uint32_t glyph,
                                     const Matrix& matrix) {
  const Fixed em = static_cast<Fixed>(static_cast<uint32_t>(sfnt_->unitsPerEm) << 16);
  const Matrix scale{em, 0, 0, em, 0, 0};
  *orientation = Matrix::identity();
  loadGlyph(path, orientation, glyph, concat(scale, matrix));
}

__attribute__((hot))
void TrueTypeFont::loadGlyph(GlyphPath* path, Matrix* out, uint32_t code, const Matrix& m) {
  if (noOutlines_) return;
  uint32_t glyph = code;
  if (ftCharmap_ && face_ != nullptr) glyph = FT_Get_Char_Index(face_, code);
  if (glyph == 0 || glyph >= sfnt_->maxp.numGlyphs) return;
  // The hint transform and the scale back depend on the matrix's 2 x 2 part
  // alone; a renderer asks with one matrix for all its glyphs.
  if (!haveHint_ || m.a != hintFor_[0] || m.b != hintFor_[1] || m.c != hintFor_[2] ||
      m.d != hintFor_[3]) {
    Fixed d = absFixed(m.a);
    for (Fixed v : {m.b, m.c, m.d}) d = absFixed(v) > d ? absFixed(v) : d;
    Fixed f;
    if (d <= 0x640000) {
      f = 4 << 16;
      hintScale_ = 0x4000;
    } else {
      f = FixedDiv(0x1900000, d);
      hintScale_ = d / 400;
    }
    hint_ = TTMatrix();
    hint_.a = fixedMul(m.a, f);
    hint_.b = fixedMul(m.b, f);
    hint_.c = fixedMul(m.c, f);
    hint_.d = fixedMul(m.d, f);
    hintFor_[0] = m.a;
    hintFor_[1] = m.b;
    hintFor_[2] = m.c;
    hintFor_[3] = m.d;
    haveHint_ = true;
  }
  const TTMatrix& hint = hint_;
  const Fixed s = hintScale_;
  Matrix transform{s, 0, 0, s, 0, 0};
  if (!instance_) {
    if (sfnt_->unitsPerEm < 16 || sfnt_->unitsPerEm > 16384) {
      noOutlines_ = true;
      return;
    }
    instance_.reset(new TrueTypeInstance(*sfnt_));
    loader_.reset(new TrueTypeGlyphLoader(instance_.get()));
    loader_->makeZone(&zone_);
  }
  const bool hinting = instance_->prepare(hint);
  int32_t r = loader_->loadGlyphTree(glyph, hinting, &zone_);
  if (r != 0 && hinting) r = loader_->loadGlyphTree(glyph, false, &zone_);
  if (r != 0) {
    *out = Matrix::identity();
    loader_->loadGlyphTree(glyph, false, &zone_);
    return;
  }
  if (instance_->flipY) transform = concat(Matrix{0x10000, 0, 0, -0x10000, 0, 0}, transform);
  if (vertical_ && face_ != nullptr &&
      ((collection_ == 1 && inTable(kRotateCollection1, sizeof kRotateCollection1 / 2, code)) ||
       (collection_ == 2 && inTable(kRotateCollection2, sizeof kRotateCollection2 / 2, code))))
    transform = concat(Matrix{0, 0x10000, -0x10000, 0, 0, 0}, transform);
  *out = transform;
  emit(path);
  cacheEntry.refresh(this);
}

namespace {

// The zone's current points as the quadratic rule reads them.
struct ZonePoints {
  const int32_t* x;
  const int32_t* y;
  const uint8_t* on;
  GlyphPath::QuadPoint operator[](int64_t i) const {
    return GlyphPath::QuadPoint{x[i], y[i], static_cast<uint8_t>(on[i] & 1)};
  }
};


// The contours of z as path points, gathered in out (grown as needed) and
// added to path in one step with their box. kInRange: every point lies
// within +-2^20 (26.6), so no coordinate needs clamping. Growing out and
// contours that start off the curve before a point on it are the rare
// cases: their code is laid out after the common path's.
template <bool kInRange>
__attribute__((hot))
void emitContours(const TTZone& z, int32_t n, std::vector<GlyphPoint>& out, GlyphPath* path) {
  const ZonePoints pts{z.curX, z.curY, z.onCurve};
  const int32_t contours = z.contourCount > 0 ? z.contourCount : 0;
  GlyphPoint* w = out.data();
  auto room = [&](size_t more) {
    const size_t used = static_cast<size_t>(w - out.data());
    if (__builtin_expect(out.size() - used < more, 0)) {
      out.resize(used + more + out.size());
      w = out.data() + used;
    }
  };
  auto add = [&w](Fixed x, Fixed y, uint32_t kind) {
    *w++ = kInRange ? GlyphPath::packInRange(x, y, kind) : GlyphPath::pack(x, y, kind);
  };
  GlyphPointBox box;
  auto flush = [&]() { path->addPacked(out.data(), static_cast<uint32_t>(w - out.data())); };
  auto toFixed = [](int64_t v) {
    return kInRange ? static_cast<Fixed>(v * 1024) : static_cast<Fixed>(clamp32(v * 1024));
  };
  int32_t first = 0;
  for (int32_t c = 0; c < contours; ++c) {
    const int32_t last = z.contourEnds[c];
    const int32_t start = first;
    first = last + 1;
    if (last - start + 1 < 3) {
      room(1);
      add(0, 0, kPointClose);
      continue;
    }
    if (start >= n || last >= n) {
      flush();
      throwRuntimeError(kErrBadData);
    }
    room(3 * static_cast<size_t>(last - start + 1) + 8);
    const GlyphPoint* run = w;
    GlyphPath::QuadPoint end;
    int32_t from;
    bool secondStart = false;
    if (pts[start].onCurve) {
      add(toFixed(pts[start].x), toFixed(pts[start].y), kPointMove);
      from = start + 1;
    } else if (pts[start + 1].onCurve) {
      add(toFixed(pts[start + 1].x), toFixed(pts[start + 1].y), kPointMove);
      from = start + 2;
      secondStart = true;
    } else {
      add(toFixed((static_cast<int64_t>(pts[start].x) + pts[start + 1].x) / 2),
          toFixed((static_cast<int64_t>(pts[start].y) + pts[start + 1].y) / 2), kPointMove);
      from = start + 1;
    }
    for (int32_t i = from; i <= last; ++i)
      if (GlyphPath::quadraticContourPoint<kInRange>(pts, start, last, i, &end, add) != 0) ++i;
    GlyphPath::quadraticContourPoint<kInRange>(pts, start, last, start, &end, add);
    if (__builtin_expect(secondStart, 0))
      GlyphPath::quadraticContourPoint<kInRange>(pts, start, last, start + 1, &end, add);
    box.widen(run, w);
    add(0, 0, kPointClose);
  }
  path->addPackedWithin(out.data(), static_cast<uint32_t>(w - out.data()), box.result());
}

}  // namespace

__attribute__((hot))
void TrueTypeFont::emit(GlyphPath* path) {
  const TTZone& z = zone_.zone;
  const int32_t n = zonePointCount(z);
  // Whether every coordinate lies in [-2^20, 2^20): each one plus 2^20 is
  // then below 2^21, and so is the or of them all.
  uint32_t spread = 0;
  int32_t i = 0;
#if defined(__SSE2__)
  // Four points at a time in SSE2 lanes, the last four over the blocks'
  // ends (an or takes a point twice alike).
  if (n >= 4) {
    const __m128i bias = _mm_set1_epi32(0x100000);
    auto block = [&](int32_t k) {
      const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(z.curX + k));
      const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(z.curY + k));
      return _mm_or_si128(_mm_add_epi32(x, bias), _mm_add_epi32(y, bias));
    };
    __m128i lanes = block(n - 4);
    for (; i + 4 <= n; i += 4) lanes = _mm_or_si128(lanes, block(i));
    lanes = _mm_or_si128(lanes, _mm_srli_si128(lanes, 8));
    lanes = _mm_or_si128(lanes, _mm_srli_si128(lanes, 4));
    spread = static_cast<uint32_t>(_mm_cvtsi128_si32(lanes));
    i = n;
  }
#endif
  for (; i < n; ++i)
    spread |= (static_cast<uint32_t>(z.curX[i]) + 0x100000u) | (static_cast<uint32_t>(z.curY[i]) + 0x100000u);
  // The points are gathered in a buffer kept between glyphs, which only
  // grows so that no glyph pays for clearing it. A contour of c points
  // emits at most 3c + 8 (its move, up to three a point, the two closing
  // calls and its close), a skipped one its close.
  const int32_t contours = z.contourCount > 0 ? z.contourCount : 0;
  const size_t most = 3 * static_cast<size_t>(n > 0 ? n : 0) + 8 * static_cast<size_t>(contours) + 1;
  if (emitOut_.size() < most) emitOut_.resize(most);
  if (spread < 0x200000u)
    emitContours<true>(z, n, emitOut_, path);
  else
    emitContours<false>(z, n, emitOut_, path);
}

__attribute__((hot))
raster::GlyphMask* TrueTypeGlyphCache::produceGlyph(const GlyphKey& key, FontProgram* program,
                                                    const IntRect* clip) {
  return raster::renderTrueTypeGlyph(*this, key, *static_cast<TrueTypeFont*>(program), clip);
}

void TrueTypeGlyphCache::buildOutline(uint32_t glyph, FontProgram* program, GlyphPath* path, Matrix* transform) {
  Matrix t = Matrix::identity();
  static_cast<TrueTypeFont*>(program)->loadGlyph(path, &t, glyph, glyphMatrix);
  *transform = Matrix{t.a, t.b, t.c, t.d, 0, 0};
}

const char* fallbackFontPath() {
  const char* env = std::getenv("HN_FALLBACK_FONT");
  return env != nullptr && env[0] != 0 ? env : HN_FALLBACK_FONT_PATH;
}

FontProgram* createTrueTypeProgram(AppContext* context, dataio::RandomAccessSourceRef source) {
  return context->heap.create<TrueTypeFont>(context, source, nullptr, nullptr, 0, false);
}

FontProgram* createFallbackTrueTypeProgram(AppContext* context, int collection, bool vertical) {
  const char* path = fallbackFontPath();
  FILE* probe = std::fopen(path, "rb");
  if (probe == nullptr) return nullptr;
  std::fclose(probe);
  dataio::RandomAccessSourceRef source(context->heap.create<dataio::FileSource>(&context->heap, path),
                                       &context->heap);
  return context->heap.create<TrueTypeFont>(context, source, context->ensureFreeType(), path,
                                            collection, vertical);
}

}  // namespace fonts
}  // namespace lumora
