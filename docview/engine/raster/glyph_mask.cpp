#include "engine/raster/glyph_mask.h"

#include <algorithm>
#include <vector>

#include "engine/compositing/pixel_source.h"
#include "engine/fonts/truetype_font.h"
#include "engine/raster/raster_math.h"
#include "engine/runtime/error.h"

namespace lumora {
namespace raster {

namespace {

constexpr int32_t kSamples = 16;  // per pixel along each axis

struct Segment {
  int64_t x0, y0, x1, y1;  // device pixels, 16.16
};

// Device points of the path, flattened into line segments.
class Flattener {
 public:
  Flattener(const Matrix& m, std::vector<Segment>* out) : m_(m), out_(out) {}

  void move(Fixed x, Fixed y) {
    close();
    map(x, y, &startX_, &startY_);
    curX_ = startX_;
    curY_ = startY_;
    open_ = true;
  }
  void line(Fixed x, Fixed y) {
    int64_t dx, dy;
    map(x, y, &dx, &dy);
    add(dx, dy);
  }
  void curve(Fixed x1, Fixed y1, Fixed x2, Fixed y2, Fixed x3, Fixed y3) {
    int64_t p[8];
    p[0] = curX_;
    p[1] = curY_;
    map(x1, y1, &p[2], &p[3]);
    map(x2, y2, &p[4], &p[5]);
    map(x3, y3, &p[6], &p[7]);
    // Chords within about 1/16 pixel: the deviation of n chords is at most
    // 6 x (largest second difference) / (8 n^2).
    int64_t dd = 0;
    for (int i = 0; i < 2; ++i)
      for (int k = 0; k < 2; ++k)
        dd = std::max<int64_t>(dd, std::llabs(p[2 * i + k] - 2 * p[2 * i + 2 + k] + p[2 * i + 4 + k]));
    int64_t steps = 1;
    while (steps < 64 && steps * steps * 0x8000 < dd * 6) steps *= 2;
    for (int64_t i = 1; i <= steps; ++i) {
      // Bernstein form in 16.16 parameter steps, 64-bit products.
      const int64_t t = (i << 16) / steps, u = 0x10000 - t;
      const int64_t b0 = (u * u >> 16) * u >> 16, b1 = 3 * ((u * u >> 16) * t >> 16);
      const int64_t b2 = 3 * ((u * t >> 16) * t >> 16), b3 = (t * t >> 16) * t >> 16;
      const int64_t x = (b0 * p[0] + b1 * p[2] + b2 * p[4] + b3 * p[6]) >> 16;
      const int64_t y = (b0 * p[1] + b1 * p[3] + b2 * p[5] + b3 * p[7]) >> 16;
      add(i == steps ? p[6] : x, i == steps ? p[7] : y);
    }
  }
  void close() {
    if (open_ && (curX_ != startX_ || curY_ != startY_)) add(startX_, startY_);
    open_ = false;
  }
  bool open() const { return open_; }

 private:
  // Device coordinates are kept within +-16384 pixels, far outside any
  // mask, so that the products below stay in 64 bits.
  void map(Fixed x, Fixed y, int64_t* dx, int64_t* dy) const {
    *dx = clampCoordinate(((static_cast<int64_t>(x) * m_.a) >> 16) +
                          ((static_cast<int64_t>(y) * m_.c) >> 16) + m_.e);
    *dy = clampCoordinate(((static_cast<int64_t>(x) * m_.b) >> 16) +
                          ((static_cast<int64_t>(y) * m_.d) >> 16) + m_.f);
  }
  static int64_t clampCoordinate(int64_t v) {
    const int64_t limit = INT64_C(1) << 30;
    return v > limit ? limit : (v < -limit ? -limit : v);
  }
  void add(int64_t x, int64_t y) {
    out_->push_back(Segment{curX_, curY_, x, y});
    curX_ = x;
    curY_ = y;
  }
  Matrix m_;
  std::vector<Segment>* out_;
  int64_t startX_ = 0, startY_ = 0, curX_ = 0, curY_ = 0;
  bool open_ = false;
};

int64_t floorDiv(int64_t a, int64_t b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }

}  // namespace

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

GlyphMask* rasterizeGlyphPath(MemoryContext* arena, const GlyphKey& key,
                              const fonts::GlyphPath& path, const Matrix& transform,
                              const IntRect& clip) {
  std::vector<Segment> segments;
  Flattener flat(transform, &segments);
  bool seenMove = false;
  Fixed moveX = 0, moveY = 0;
  const uint32_t count = path.points.size();
  std::vector<fonts::GlyphPoint> pts;
  pts.reserve(count);
  for (auto it = path.points.begin(); it != path.points.end(); ++it) pts.push_back(*it);
  if (!pts.empty() && pts[0].kind() != fonts::kPointMove) pts.clear();  // no leading move: empty
  for (size_t i = 0; i < pts.size(); ++i) {
    const fonts::GlyphPoint& p = pts[i];
    const Fixed x = p.x & ~1, y = p.y & ~1;
    const uint32_t kind = p.kind();
    if (kind == fonts::kPointMove) {
      flat.move(x, y);
      seenMove = true;
      moveX = x;
      moveY = y;
      continue;
    }
    if (kind == fonts::kPointClose) {
      flat.close();
      continue;
    }
    if (!flat.open()) {
      if (!seenMove) break;
      flat.move(moveX, moveY);
    }
    if (kind == fonts::kPointLine) {
      flat.line(x, y);
    } else if (i + 2 < pts.size()) {
      const fonts::GlyphPoint& b = pts[i + 1];
      const fonts::GlyphPoint& c = pts[i + 2];
      flat.curve(x, y, b.x & ~1, b.y & ~1, c.x & ~1, c.y & ~1);
      i += 2;
    } else {
      break;
    }
  }
  flat.close();
  (void)count;
  // Pixel box of the outline within the clip.
  IntRect box{0, 0, 0, 0};
  if (!segments.empty() && clip.x0 < clip.x1 && clip.y0 < clip.y1) {
    int64_t minX = INT64_MAX, minY = INT64_MAX, maxX = INT64_MIN, maxY = INT64_MIN;
    for (const Segment& s : segments) {
      minX = std::min({minX, s.x0, s.x1});
      maxX = std::max({maxX, s.x0, s.x1});
      minY = std::min({minY, s.y0, s.y1});
      maxY = std::max({maxY, s.y0, s.y1});
    }
    const int64_t x0 = std::max<int64_t>(floorDiv(minX, 0x10000), clip.x0);
    const int64_t y0 = std::max<int64_t>(floorDiv(minY, 0x10000), clip.y0);
    const int64_t x1 = std::min<int64_t>(floorDiv(maxX + 0xFFFF, 0x10000), clip.x1);
    const int64_t y1 = std::min<int64_t>(floorDiv(maxY + 0xFFFF, 0x10000), clip.y1);
    if (x0 < x1 && y0 < y1)
      box = IntRect{static_cast<int32_t>(x0), static_cast<int32_t>(y0), static_cast<int32_t>(x1),
                    static_cast<int32_t>(y1)};
  }
  GlyphMask* mask = GlyphMask::create(arena, key, box);
  const int32_t w = box.x1 - box.x0, h = box.y1 - box.y0;
  if (w <= 0 || h <= 0) return mask;
  uint8_t* out = mask->bytes();
  std::vector<int32_t> counts(static_cast<size_t>(w));
  // Edges by their top; the active ones cross the current sample line.
  // x on a sample line is x0 + slope (32.32) x (y - y0): no division per line.
  struct Edge {
    int64_t top, bottom, x0, y0, slope;
    int32_t winding;
  };
  std::vector<Edge> edges;
  edges.reserve(segments.size());
  for (const Segment& g : segments) {
    if (g.y0 == g.y1) continue;
    const bool down = g.y1 > g.y0;
    const int64_t slope =
        down ? slope32(g.x1 - g.x0, g.y1 - g.y0) : slope32(g.x0 - g.x1, g.y0 - g.y1);
    edges.push_back(Edge{down ? g.y0 : g.y1, down ? g.y1 : g.y0, g.x0, g.y0, slope, down ? 1 : -1});
  }
  std::sort(edges.begin(), edges.end(), [](const Edge& a, const Edge& b) { return a.top < b.top; });
  std::vector<const Edge*> active;
  struct Crossing {
    int64_t x;
    int32_t winding;
  };
  std::vector<Crossing> crossings;
  size_t next = 0;
  const int64_t subW = static_cast<int64_t>(w) * kSamples;
  const int64_t base = static_cast<int64_t>(box.x0) * kSamples;
  for (int32_t row = 0; row < h; ++row) {
    std::fill(counts.begin(), counts.end(), 0);
    for (int32_t s = 0; s < kSamples; ++s) {
      // Sample line at the centre of the sub-row.
      const int64_t yc = static_cast<int64_t>(box.y0 + row) * 0x10000 + s * (0x10000 / kSamples) +
                         0x10000 / kSamples / 2;
      while (next < edges.size() && edges[next].top <= yc) active.push_back(&edges[next++]);
      crossings.clear();
      size_t keep = 0;
      for (const Edge* e : active) {
        if (e->bottom <= yc) continue;
        active[keep++] = e;
        if (yc < e->top) continue;
        crossings.push_back(Crossing{e->x0 + mulShift32(e->slope, yc - e->y0), e->winding});
      }
      active.resize(keep);
      if (crossings.size() < 2) continue;
      // Few crossings per line: insertion sort.
      for (size_t a = 1; a < crossings.size(); ++a)
        for (size_t b = a; b > 0 && crossings[b].x < crossings[b - 1].x; --b)
          std::swap(crossings[b], crossings[b - 1]);
      int32_t winding = 0;
      for (size_t k = 0; k + 1 < crossings.size(); ++k) {
        winding += crossings[k].winding;
        if (winding == 0) continue;
        // Sub-pixel columns whose centres lie in [xa, xb).
        int64_t c0 = floorDiv(crossings[k].x * kSamples - 0x8000 + 0xFFFF, 0x10000) - base;
        int64_t c1 = floorDiv(crossings[k + 1].x * kSamples - 0x8000 + 0xFFFF, 0x10000) - base;
        c0 = std::max<int64_t>(c0, 0);
        c1 = std::min<int64_t>(c1, subW);
        while (c0 < c1) {
          const int64_t pixel = c0 / kSamples;
          const int64_t end = std::min<int64_t>(c1, (pixel + 1) * kSamples);
          counts[static_cast<size_t>(pixel)] += static_cast<int32_t>(end - c0);
          c0 = end;
        }
      }
    }
    uint8_t* line = out + static_cast<size_t>(row) * w;
    for (int32_t x = 0; x < w; ++x) {
      const int32_t c = counts[static_cast<size_t>(x)];
      line[x] = static_cast<uint8_t>(c >= kSamples * kSamples ? 255 : (c * 255 + 128) / 256);
    }
  }
  return mask;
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
  MemoryContext scratch(renderer.arena.context(), 4096, 1024);
  fonts::GlyphPath path(renderer.arena.context(), &scratch, 32);
  Matrix t;
  buildOutlineGlyphPath(renderer, program, key.glyph, &path, &t);
  t.e = phaseOffset(key.phase & 0xFF, renderer.oversampling.x);
  t.f = phaseOffset(key.phase >> 8, renderer.oversampling.y);
  return rasterizeGlyphPath(target, key, path, t, clip != nullptr ? *clip : renderer.cellBounds);
}

GlyphMask* renderTrueTypeGlyph(ArenaMapBase& renderer, const GlyphKey& key,
                               fonts::TrueTypeFont& program, const IntRect* clip) {
  MemoryContext* target = maskArena(renderer);
  MemoryContext scratch(renderer.arena.context(), 4096, 1024);
  fonts::GlyphPath path(renderer.arena.context(), &scratch, 10);
  Matrix t = Matrix::identity();
  program.loadGlyph(&path, &t, key.glyph, renderer.glyphMatrix);
  t.e = phaseOffset(key.phase & 0xFF, renderer.oversampling.x);
  t.f = phaseOffset(key.phase >> 8, renderer.oversampling.y);
  const IntRect defaultClip{-200, -200, 200, 200};
  return rasterizeGlyphPath(target, key, path, t, clip != nullptr ? *clip : defaultClip);
}

}  // namespace raster
}  // namespace lumora
