// The TrueType program through the font-program interface: construction by
// the factory, code-to-glyph tables, outlines in the path sink, masks at
// 12 px against FreeType's bitmaps, and the fallback font's Unicode mapping
// and vertical forms.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

#include "engine/fonts/glyph_path.h"
#include "engine/fonts/truetype_font.h"
#include "engine/raster/glyph_mask.h"
#include "engine/runtime/error.h"
#include "engine/store/dataio/source.h"
#include "truetype_fixture.h"

namespace {

using namespace lumora;
using namespace lumora::fonts;

const char kSans[] = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
const char kFallback[] = "/usr/share/fonts/truetype/droid/DroidSansFallbackFull.ttf";

FontProgramRef openProgram(AppContext* context, const std::vector<uint8_t>& bytes) {
  dataio::RandomAccessSourceRef source(
      context->heap.create<dataio::MemorySource>(&context->heap, bytes.data(),
                                                 static_cast<uint32_t>(bytes.size())),
      &context->heap);
  FontProgramRef program;
  createFontProgram(&program, kFontFileTrueType, context, source, true);
  return program;
}

std::vector<GlyphPoint> pointsOf(const GlyphPath& path) {
  std::vector<GlyphPoint> out;
  for (auto it = path.points.begin(); it != path.points.end(); ++it) out.push_back(*it);
  return out;
}

// The box of a path's points as a walk over them finds it: closes left
// out, kind bits cleared; {max, max, min, min} without points.
FixedRect boxOfPoints(const GlyphPath& path) {
  FixedRect b{kFixedMax, kFixedMax, kFixedMin, kFixedMin};
  for (const GlyphPoint& p : pointsOf(path)) {
    if (p.kind() == kPointClose) continue;
    b.x0 = std::min(b.x0, p.x & ~1);
    b.y0 = std::min(b.y0, p.y & ~1);
    b.x1 = std::max(b.x1, p.x & ~1);
    b.y1 = std::max(b.y1, p.y & ~1);
  }
  return b;
}

// The box the program gives with an outline equals its points' box, and
// is forgotten once a point is added.
void expectKnownBox(GlyphPath* path, const char* what) {
  FixedRect known;
  if (path->size() == 0) {
    EXPECT_FALSE(path->knownBounds(&known)) << what;
    return;
  }
  ASSERT_TRUE(path->knownBounds(&known)) << what;
  const FixedRect b = boxOfPoints(*path);
  EXPECT_EQ(known.x0, b.x0) << what;
  EXPECT_EQ(known.y0, b.y0) << what;
  EXPECT_EQ(known.x1, b.x1) << what;
  EXPECT_EQ(known.y1, b.y1) << what;
  path->addPoint(known.x0, known.y0, kPointLine);
  EXPECT_FALSE(path->knownBounds(&known)) << what;
}

TEST(TrueTypeFont, AnswersTheProgramInterface) {
  if (!tttest::exists(kSans)) GTEST_SKIP() << "fonts-dejavu-core is missing";
  AppContext context;
  const std::vector<uint8_t> bytes = tttest::readFile(kSans);
  FontProgramRef ref = openProgram(&context, bytes);
  ASSERT_TRUE(ref);
  TrueTypeFont* font = static_cast<TrueTypeFont*>(ref.get());
  SfntFont sfnt(bytes.data(), static_cast<uint32_t>(bytes.size()));
  EXPECT_EQ(font->glyphCount(), sfnt.maxp.numGlyphs);
  EXPECT_EQ(font->glyphSelectorKind(), kSelectTrueType);
  EXPECT_EQ(font->canMapCharCodes(), 1);
  uint16_t expected[256];
  sfnt.readCharToGlyphTable(3, false, expected, nullptr, nullptr);
  const uint16_t* table = font->glyphForCharCode(3, 0, nullptr);
  for (int c = 0; c < 256; ++c) EXPECT_EQ(table[c], expected[c]) << c;
  EXPECT_GT(font->memoryCost(), bytes.size());
  // An outline of 'O' (two closed contours) at 12 px, hinted at 48 and
  // scaled back by the transform; glyph 0 draws nothing.
  MemoryContext arena(&context, 4096, 1024);
  GlyphPath path(&context, &arena, 10);
  Matrix out = Matrix::identity();
  const Matrix m{12 << 16, 0, 0, -(12 << 16), 0, 0};
  font->loadGlyph(&path, &out, 0, m);
  EXPECT_EQ(path.size(), 0u);
  font->loadGlyph(&path, &out, table['O'], m);
  EXPECT_EQ(out.a, 0x4000);
  EXPECT_EQ(out.d, 0x4000);
  const std::vector<GlyphPoint> pts = pointsOf(path);
  int closes = 0;
  for (const GlyphPoint& p : pts) closes += p.kind() == kPointClose;
  EXPECT_EQ(closes, 2);
  ASSERT_FALSE(pts.empty());
  EXPECT_EQ(pts[0].kind(), kPointMove);
  // A malformed font fails the factory with runtime error 2.
  std::vector<uint8_t> bad(bytes.begin(), bytes.begin() + 64);
  EXPECT_THROW(openProgram(&context, bad), error);
}

// One program asked with changing matrices gives each call the outline and
// transform of its own matrix, as a program asked only with that matrix does.
TEST(TrueTypeFont, OutlinesFollowTheMatrixOfEachCall) {
  if (!tttest::exists(kSans)) GTEST_SKIP() << "fonts-dejavu-core is missing";
  AppContext context;
  const std::vector<uint8_t> bytes = tttest::readFile(kSans);
  FontProgramRef shared = openProgram(&context, bytes);
  const uint32_t glyph = static_cast<TrueTypeFont*>(shared.get())->glyphForCharCode(3, 0, nullptr)['O'];
  const Matrix small{12 << 16, 0, 0, -(12 << 16), 0, 0};
  const Matrix large{200 << 16, 0, 0, -(200 << 16), 0, 0};
  const Matrix turned{0, 30 << 16, 30 << 16, 0, 0, 0};
  MemoryContext arena(&context, 4096, 1024);
  auto load = [&](TrueTypeFont* font, const Matrix& m, Matrix* out) {
    GlyphPath path(&context, &arena, 10);
    *out = Matrix::identity();
    font->loadGlyph(&path, out, glyph, m);
    return pointsOf(path);
  };
  for (const Matrix& m : {small, large, turned, small}) {
    FontProgramRef alone = openProgram(&context, bytes);
    Matrix mine, theirs;
    const std::vector<GlyphPoint> a = load(static_cast<TrueTypeFont*>(shared.get()), m, &mine);
    const std::vector<GlyphPoint> b = load(static_cast<TrueTypeFont*>(alone.get()), m, &theirs);
    ASSERT_EQ(a.size(), b.size());
    for (size_t i = 0; i < a.size(); ++i) {
      EXPECT_EQ(a[i].x, b[i].x) << i;
      EXPECT_EQ(a[i].y, b[i].y) << i;
    }
    EXPECT_EQ(mine.a, theirs.a);
    EXPECT_EQ(mine.b, theirs.b);
    EXPECT_EQ(mine.c, theirs.c);
    EXPECT_EQ(mine.d, theirs.d);
  }
}

// A glyph program may move a point far beyond any coordinate the path can
// hold: the path clamps it. The program of a round letter is replaced by one
// that sets one point to x = 32767 * 32767 / 64 (26.6; 16.16 needs 2^34) and
// no-ops: point 3 (the last of a block of four) and the last point, past the
// last whole block of four.
TEST(TrueTypeFont, FarHintedPointsClampInThePath) {
  if (!tttest::exists(kSans)) GTEST_SKIP() << "fonts-dejavu-core is missing";
  const std::vector<uint8_t> original = tttest::readFile(kSans);
  uint32_t glyph;
  uint64_t lengthAt;
  int32_t points;
  {
    SfntFont sfnt(original.data(), static_cast<uint32_t>(original.size()));
    uint16_t table[256];
    sfnt.readCharToGlyphTable(3, false, table, nullptr, nullptr);
    // The first of these letters whose point count is not a multiple of four.
    for (const char c : {'O', 'C', 'G', 'S', 'Q'}) {
      glyph = table[static_cast<uint8_t>(c)];
      const uint64_t offset = sfnt.indexToLocFormat != 0
                                  ? sfnt.u32(sfnt.loca->offset + 4 * uint64_t{glyph})
                                  : 2 * uint64_t{sfnt.u16(sfnt.loca->offset + 2 * uint64_t{glyph})};
      const uint64_t at = sfnt.glyf->offset + offset;
      lengthAt = at + 10 + 2 * static_cast<uint64_t>(sfnt.s16(at));
      points = sfnt.u16(lengthAt - 2) + 1;
      if (points % 4 != 0) break;
    }
  }
  ASSERT_NE(points % 4, 0);
  for (const int32_t point : {3, points - 1}) {
    AppContext context;
    std::vector<uint8_t> bytes = original;
    const uint16_t length = static_cast<uint16_t>((bytes[lengthAt] << 8) | bytes[lengthAt + 1]);
    const uint8_t far[] = {0xB9, 0x00, static_cast<uint8_t>(point), 0x7F, 0xFF, 0xB8, 0x7F, 0xFF, 0x63, 0x48};
    ASSERT_GE(length, sizeof far);
    std::memcpy(bytes.data() + lengthAt + 2, far, sizeof far);
    std::memset(bytes.data() + lengthAt + 2 + sizeof far, 0x59, length - sizeof far);
    FontProgramRef ref = openProgram(&context, bytes);
    TrueTypeFont* font = static_cast<TrueTypeFont*>(ref.get());
    MemoryContext arena(&context, 4096, 1024);
    GlyphPath path(&context, &arena, 10);
    Matrix out = Matrix::identity();
    font->loadGlyph(&path, &out, glyph, Matrix{12 << 16, 0, 0, -(12 << 16), 0, 0});
    int clamped = 0;
    for (const GlyphPoint& p : pointsOf(path)) clamped += (p.x & ~1) == 0x7FFFFFFE;
    EXPECT_GE(clamped, 1) << point;
    expectKnownBox(&path, "far point");
  }
}

// Every glyph's outline at sizes and turns whose contours take every
// count of points carries the box of its points.
TEST(TrueTypeFont, OutlinesCarryTheirPointsBox) {
  if (!tttest::exists(kSans)) GTEST_SKIP() << "fonts-dejavu-core is missing";
  AppContext context;
  const std::vector<uint8_t> bytes = tttest::readFile(kSans);
  FontProgramRef ref = openProgram(&context, bytes);
  TrueTypeFont* font = static_cast<TrueTypeFont*>(ref.get());
  const Matrix matrices[] = {{12 << 16, 0, 0, -(12 << 16), 0, 0},
                             {200 << 16, 0, 0, -(200 << 16), 0, 0},
                             {0, 30 << 16, 30 << 16, 0, 0, 0}};
  for (const Matrix& m : matrices)
    for (int32_t g = 0; g < font->glyphCount(); g += 3) {
      MemoryContext arena(&context, 4096, 1024);
      GlyphPath path(&context, &arena, 10);
      Matrix out = Matrix::identity();
      font->loadGlyph(&path, &out, static_cast<uint32_t>(g), m);
      expectKnownBox(&path, std::to_string(g).c_str());
    }
  // A path that held points before is left without a box.
  MemoryContext arena(&context, 4096, 1024);
  GlyphPath path(&context, &arena, 10);
  path.addPoint(0, 0, kPointMove);
  Matrix out = Matrix::identity();
  font->loadGlyph(&path, &out, font->glyphForCharCode(3, 0, nullptr)['O'], matrices[0]);
  FixedRect known;
  EXPECT_FALSE(path.knownBounds(&known));
}

// Points whose data lie near the end of the file are read through the
// checked reads, the others directly. With 'glyf' moved to the end of the
// file and cut after one glyph, that glyph loads (hinted at 12 ppem) as it
// does in place.
TEST(TrueTypeFont, GlyphsEndingTheFileLoadAsInPlace) {
  if (!tttest::exists(kSans)) GTEST_SKIP() << "fonts-dejavu-core is missing";
  const std::vector<uint8_t> bytes = tttest::readFile(kSans);
  SfntFont sfnt(bytes.data(), static_cast<uint32_t>(bytes.size()));
  TrueTypeInstance instance(sfnt);
  TrueTypeGlyphLoader loader(&instance);
  GlyphZoneBuffer zone;
  loader.makeZone(&zone);
  uint16_t table[256];
  sfnt.readCharToGlyphTable(3, false, table, nullptr, nullptr);
  const uint32_t tables = sfnt.u16(4);
  uint32_t record = 0;
  for (uint32_t i = 0; i < tables; ++i)
    if (sfnt.u32(12 + 16 * i) == sfnt.glyf->tag) record = 12 + 16 * i;
  ASSERT_NE(record, 0u);
  auto put32 = [](std::vector<uint8_t>* b, uint32_t at, uint32_t v) {
    for (int k = 0; k < 4; ++k) (*b)[at + k] = static_cast<uint8_t>(v >> (24 - 8 * k));
  };
  int checked = 0;
  for (int c = 33; c < 127; ++c) {
    const uint32_t glyph = table[c];
    auto loca = [&](uint32_t g) {
      return sfnt.indexToLocFormat != 0 ? sfnt.u32(sfnt.loca->offset + 4 * g)
                                        : 2u * sfnt.u16(sfnt.loca->offset + 2 * g);
    };
    const uint32_t start = loca(glyph), end = loca(glyph + 1);
    tttest::Outline inPlace, atEnd;
    ASSERT_EQ(tttest::ourOutline(&instance, &loader, &zone, glyph, 12, true, &inPlace), 0) << c;
    std::vector<uint8_t> moved(bytes);
    const uint32_t at = static_cast<uint32_t>(moved.size());
    moved.insert(moved.end(), bytes.begin() + sfnt.glyf->offset, bytes.begin() + sfnt.glyf->offset + end);
    put32(&moved, record + 8, at);
    put32(&moved, record + 12, end);
    SfntFont movedFont(moved.data(), static_cast<uint32_t>(moved.size()));
    TrueTypeInstance movedInstance(movedFont);
    TrueTypeGlyphLoader movedLoader(&movedInstance);
    GlyphZoneBuffer movedZone;
    movedLoader.makeZone(&movedZone);
    ASSERT_EQ(tttest::ourOutline(&movedInstance, &movedLoader, &movedZone, glyph, 12, true, &atEnd), 0) << c;
    EXPECT_TRUE(atEnd == inPlace) << c;
    // Fewer than six bytes a point from the flags to the end of the file:
    // the checked reads.
    const int32_t contours = sfnt.s16(sfnt.glyf->offset + start);
    if (contours > 0) {
      const uint32_t lengthAt = start + 10 + 2 * static_cast<uint32_t>(contours);
      const uint32_t flagsAt = lengthAt + 2 + sfnt.u16(sfnt.glyf->offset + lengthAt);
      checked += end - flagsAt < 6 * inPlace.x.size();
    }
  }
  EXPECT_GE(checked, 80);
}

// A source in memory handing out blocks of at most chunk bytes, as a file's
// block cache does.
class ChunkedSource final : public dataio::RandomAccessSource {
 public:
  ChunkedSource(Heap* heap, const std::vector<uint8_t>& bytes, uint32_t chunk)
      : RandomAccessSource(heap), bytes_(bytes), chunk_(chunk) {}
  dataio::BlockRef getBlockAt(int32_t offset) override {
    const uint32_t at = static_cast<uint32_t>(offset);
    const uint32_t n = at >= bytes_.size() ? 0 : std::min<uint32_t>(chunk_, static_cast<uint32_t>(bytes_.size()) - at);
    return dataio::BlockRef(heap()->create<dataio::SliceBlock>(bytes_.data() + (n != 0 ? at : 0), n), heap());
  }
  int32_t length() override { return static_cast<int32_t>(bytes_.size()); }
  uint32_t memoryUsed() const override { return static_cast<uint32_t>(bytes_.size()) + 36; }

 private:
  const std::vector<uint8_t>& bytes_;
  uint32_t chunk_;
};

// The font read in place from one block and copied from many: the same
// glyphs, outlines and charge.
TEST(TrueTypeFont, OneBlockAndManyBlocksGiveTheSameProgram) {
  if (!tttest::exists(kSans)) GTEST_SKIP() << "fonts-dejavu-core is missing";
  AppContext context;
  const std::vector<uint8_t> bytes = tttest::readFile(kSans);
  FontProgramRef whole = openProgram(&context, bytes);
  ASSERT_TRUE(whole);
  for (uint32_t chunk : {4096u, 65535u, static_cast<uint32_t>(bytes.size()) - 1}) {
    dataio::RandomAccessSourceRef source(context.heap.create<ChunkedSource>(&context.heap, bytes, chunk),
                                         &context.heap);
    FontProgramRef copied;
    createFontProgram(&copied, kFontFileTrueType, &context, source, true);
    ASSERT_TRUE(copied) << chunk;
    EXPECT_EQ(copied->glyphCount(), whole->glyphCount()) << chunk;
    EXPECT_EQ(copied->memoryCost(), whole->memoryCost()) << chunk;
    TrueTypeFont* a = static_cast<TrueTypeFont*>(whole.get());
    TrueTypeFont* b = static_cast<TrueTypeFont*>(copied.get());
    const Matrix m{12 << 16, 0, 0, -(12 << 16), 0, 0};
    for (uint32_t g = 1; g < static_cast<uint32_t>(whole->glyphCount()); g += 97) {
      MemoryContext arena(&context, 4096, 1024);
      GlyphPath pa(&context, &arena, 10), pb(&context, &arena, 10);
      Matrix oa = Matrix::identity(), ob = Matrix::identity();
      a->loadGlyph(&pa, &oa, g, m);
      b->loadGlyph(&pb, &ob, g, m);
      const std::vector<GlyphPoint> qa = pointsOf(pa), qb = pointsOf(pb);
      ASSERT_EQ(qa.size(), qb.size()) << chunk << " glyph " << g;
      EXPECT_EQ(std::memcmp(qa.data(), qb.data(), qa.size() * sizeof(GlyphPoint)), 0) << chunk << " glyph " << g;
    }
  }
}

// FreeType's normal-mode bitmap of glyph at 12 ppem (v35 hinting, or none).
bool freetypeBitmap(FT_Face face, uint32_t glyph, bool hinted, std::vector<uint8_t>* bits,
                    IntRect* box) {
  FT_Set_Pixel_Sizes(face, 0, 12);
  if (FT_Load_Glyph(face, glyph, FT_LOAD_NO_BITMAP | FT_LOAD_NO_AUTOHINT | (hinted ? FT_LOAD_TARGET_NORMAL : FT_LOAD_NO_HINTING)) != 0)
    return false;
  if (FT_Render_Glyph(face->glyph, FT_RENDER_MODE_NORMAL) != 0) return false;
  const FT_Bitmap& b = face->glyph->bitmap;
  *box = IntRect{face->glyph->bitmap_left, -face->glyph->bitmap_top,
                 face->glyph->bitmap_left + static_cast<int32_t>(b.width),
                 -face->glyph->bitmap_top + static_cast<int32_t>(b.rows)};
  bits->assign(b.width * b.rows, 0);
  for (unsigned r = 0; r < b.rows; ++r)
    for (unsigned c = 0; c < b.width; ++c) (*bits)[r * b.width + c] = b.buffer[r * b.pitch + c];
  return true;
}

// Sum of |a - b| over the union of two boxes of bytes.
int64_t boxDifference(const IntRect& ob, const uint8_t* ours, const IntRect& tb, const uint8_t* theirs,
                      int64_t* pixels) {
  auto at = [](const IntRect& b, const uint8_t* p, int32_t px, int32_t py) -> int {
    if (px < b.x0 || px >= b.x1 || py < b.y0 || py >= b.y1) return 0;
    return p[(py - b.y0) * (b.x1 - b.x0) + (px - b.x0)];
  };
  int64_t diff = 0;
  for (int32_t y = std::min(ob.y0, tb.y0); y < std::max(ob.y1, tb.y1); ++y)
    for (int32_t x = std::min(ob.x0, tb.x0); x < std::max(ob.x1, tb.x1); ++x) {
      diff += std::abs(at(ob, ours, x, y) - at(tb, theirs, x, y));
      ++*pixels;
    }
  return diff;
}

int64_t inkOf(const uint8_t* p, size_t n) {
  int64_t ink = 0;
  for (size_t i = 0; i < n; ++i) ink += p[i];
  return ink;
}

// The rasteriser on FreeType's own unhinted outlines at 12 px: ink per
// glyph within 5% and mean difference below 8/255 of FreeType's bitmaps.
TEST(TrueTypeFont, MasksOfTheSameOutlineAgreeWithFreeType) {
  if (!tttest::exists(kSans)) GTEST_SKIP() << "fonts-dejavu-core is missing";
  tttest::FreeType ft;
  AppContext context;
  MemoryContext arena(&context, 4096, 1024);
  const std::vector<uint8_t> bytes = tttest::readFile(kSans);
  FT_Face face;
  ASSERT_EQ(FT_New_Memory_Face(ft.lib, bytes.data(), static_cast<FT_Long>(bytes.size()), 0, &face), 0);
  int64_t totalDiff = 0, pixels = 0;
  for (int c = '!'; c <= '~'; ++c) {
    const uint32_t glyph = FT_Get_Char_Index(face, c);
    std::vector<uint8_t> theirs;
    IntRect tb;
    tttest::Outline o;
    ASSERT_TRUE(tttest::freetypeOutline(face, glyph, 12, false, &o));
    ASSERT_TRUE(freetypeBitmap(face, glyph, false, &theirs, &tb));
    // The outline, y down, through the program's quadratic contour rule.
    GlyphPath path(&context, &arena, 10);
    std::vector<GlyphPath::QuadPoint> q;
    for (size_t i = 0; i < o.x.size(); ++i) q.push_back(GlyphPath::QuadPoint{o.x[i], -o.y[i], o.on[i]});
    uint32_t first = 0;
    for (int32_t last : o.ends) {
      GlyphPath::QuadPoint end;
      ASSERT_TRUE(q[first].onCurve) << c;
      path.addPoint(q[first].x * 1024, q[first].y * 1024, kPointMove);
      for (uint32_t i = first + 1; i <= static_cast<uint32_t>(last); ++i)
        if (path.addQuadraticContourPoint(q.data(), first, last, i, &end) != 0) ++i;
      path.addQuadraticContourPoint(q.data(), first, last, first, &end);
      path.close();
      first = last + 1;
    }
    raster::GlyphMask* mask = raster::rasterizeGlyphPath(&arena, GlyphKey{glyph, 0}, path,
                                                         Matrix::identity(), IntRect{-200, -200, 200, 200});
    const int64_t inkOurs = inkOf(mask->bytes(), mask->pixelCount);
    const int64_t inkTheirs = inkOf(theirs.data(), theirs.size());
    EXPECT_NEAR(static_cast<double>(inkOurs), static_cast<double>(inkTheirs), inkTheirs * 0.05) << "code " << c;
    totalDiff += boxDifference(mask->box, mask->bytes(), tb, theirs.data(), &pixels);
  }
  const double mean = static_cast<double>(totalDiff) / static_cast<double>(pixels);
  std::printf("same outlines: mean difference %.2f / 255\n", mean);
  EXPECT_LT(mean, 8.0);
  FT_Done_Face(face);
}

// The program's masks at 12 px (hinted at 48 ppem, four times the size, and
// scaled back) against FreeType's v35 bitmaps hinted at 12 ppem: the same
// ink overall; the quarter-pixel grid of the 4x hinting makes edges softer
// (about 41/255 mean difference; the same masks hinted at 12 ppem come
// within about 2/255).
TEST(TrueTypeFont, ProgramMasksKeepFreeTypeInk) {
  if (!tttest::exists(kSans)) GTEST_SKIP() << "fonts-dejavu-core is missing";
  tttest::FreeType ft;
  AppContext context;
  const std::vector<uint8_t> bytes = tttest::readFile(kSans);
  FT_Face face;
  ASSERT_EQ(FT_New_Memory_Face(ft.lib, bytes.data(), static_cast<FT_Long>(bytes.size()), 0, &face), 0);
  FontProgramRef ref = openProgram(&context, bytes);
  TrueTypeFont* font = static_cast<TrueTypeFont*>(ref.get());
  const Matrix m{12 << 16, 0, 0, -(12 << 16), 0, 0};
  ArenaMapBase* renderer = font->createGlyphRenderer(m);
  ASSERT_TRUE(renderer->cacheable);
  const uint16_t* table = font->glyphForCharCode(3, 0, nullptr);
  int64_t totalDiff = 0, pixels = 0, sumOurs = 0, sumTheirs = 0;
  for (int c = '!'; c <= '~'; ++c) {
    std::vector<uint8_t> theirs;
    IntRect tb;
    ASSERT_TRUE(freetypeBitmap(face, table[c], true, &theirs, &tb));
    raster::GlyphMask* mask = renderer->produceGlyph(GlyphKey{table[c], 0}, font, nullptr);
    sumOurs += inkOf(mask->bytes(), mask->pixelCount);
    sumTheirs += inkOf(theirs.data(), theirs.size());
    totalDiff += boxDifference(mask->box, mask->bytes(), tb, theirs.data(), &pixels);
  }
  std::printf("program masks: mean difference %.2f / 255, ink %lld of FreeType's %lld\n",
              static_cast<double>(totalDiff) / static_cast<double>(pixels),
              static_cast<long long>(sumOurs), static_cast<long long>(sumTheirs));
  EXPECT_NEAR(static_cast<double>(sumOurs), static_cast<double>(sumTheirs), sumTheirs * 0.05);
  context.heap.deleteObject(renderer);
  FT_Done_Face(face);
}

TEST(TrueTypeFont, GlyphMaskSizesAreChecked) {
  AppContext context;
  MemoryContext arena(&context, 4096, 1024);
  EXPECT_THROW(raster::GlyphMask::create(&arena, GlyphKey{1, 0}, IntRect{0, 0, 70000, 70000}), error);
  EXPECT_THROW(raster::GlyphMask::create(&arena, GlyphKey{1, 0}, IntRect{5, 0, 4, 3}), error);
  raster::GlyphMask* empty = raster::GlyphMask::create(&arena, GlyphKey{1, 0}, IntRect{0, 0, 0, 0});
  EXPECT_EQ(empty->pixelCount, 0);
  // A path whose first point is a line is empty; a square of 4 x 4 pixels
  // at phase 0.5 covers its edge pixels by half.
  GlyphPath line(&context, &arena, 10);
  line.addPoint(0, 0, kPointLine);
  line.addPoint(4 << 16, 0, kPointLine);
  raster::GlyphMask* none = raster::rasterizeGlyphPath(&arena, GlyphKey{1, 0}, line,
                                                       Matrix::identity(), IntRect{-10, -10, 10, 10});
  EXPECT_EQ(none->pixelCount, 0);
  GlyphPath square(&context, &arena, 10);
  square.addPoint(0, 0, kPointMove);
  square.addPoint(4 << 16, 0, kPointLine);
  square.addPoint(4 << 16, 4 << 16, kPointLine);
  square.addPoint(0, 4 << 16, kPointLine);
  square.close();
  raster::GlyphMask* m = raster::rasterizeGlyphPath(&arena, GlyphKey{1, 0}, square,
                                                    Matrix{0x10000, 0, 0, 0x10000, 0x8000, 0},
                                                    IntRect{-10, -10, 10, 10});
  EXPECT_EQ(m->box.x0, 0);
  EXPECT_EQ(m->box.x1, 5);
  EXPECT_EQ(m->box.y1 - m->box.y0, 4);
  EXPECT_EQ(m->bytes()[0], 128);
  EXPECT_EQ(m->bytes()[1], 255);
  EXPECT_EQ(m->bytes()[4], 128);
}

// A clip-box memo shared by masks of changing transforms and clips (hits,
// misses, a singular matrix, a clip cutting the outline) gives the masks
// made without it.
TEST(TrueTypeFont, ClipBoxMemoKeepsMasks) {
  AppContext context;
  MemoryContext arena(&context, 4096, 1024);
  GlyphPath path(&context, &arena, 10);
  path.addPoint(0, 0, kPointMove);
  path.addPoint(6 << 16, 0, kPointLine);
  path.addPoint(9 << 16, 3 << 16, kPointCurve);
  path.addPoint(2 << 16, 8 << 16, kPointCurve);
  path.addPoint(1 << 16, 5 << 16, kPointCurve);
  path.close();
  struct Case {
    Matrix m;
    IntRect clip;
  };
  const IntRect wide{-20, -20, 20, 20}, cut{-20, 2, 3, 20};
  const Case cases[] = {
      {{0x10000, 0, 0, 0x10000, 0, 0}, wide},      {{0x10000, 0, 0, 0x10000, 0, 0}, wide},
      {{0x10000, 0, 0, 0x10000, 0x4000, 0}, wide}, {{0x10000, 0, 0, 0x10000, 0x4000, 0}, cut},
      {{0x10000, 0, 0, 0x10000, 0x4000, 0}, cut},  {{0, 0, 0, 0, 0, 0}, wide},
      {{0, 0, 0, 0, 0, 0}, wide},                  {{0x8000, 0x3000, -0x2000, 0xC000, 0, 0}, cut},
      {{0x10000, 0, 0, 0x10000, 0, 0}, wide},      {{-0x10000, 0, 0, 0x10000, 0, 0x8000}, wide},
  };
  raster::ClipBoxMemo memo;
  for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
    const Case& c = cases[i];
    raster::GlyphMask* plain = raster::rasterizeGlyphPath(&arena, GlyphKey{1, 0}, path, c.m, c.clip);
    raster::GlyphMask* kept = raster::rasterizeGlyphPath(&arena, GlyphKey{1, 0}, path, c.m, c.clip, &memo);
    ASSERT_EQ(plain->pixelCount, kept->pixelCount) << i;
    EXPECT_TRUE(plain->box.x0 == kept->box.x0 && plain->box.y0 == kept->box.y0 &&
                plain->box.x1 == kept->box.x1 && plain->box.y1 == kept->box.y1)
        << i;
    EXPECT_EQ(std::memcmp(plain->bytes(), kept->bytes(), static_cast<size_t>(plain->pixelCount)), 0) << i;
  }
  EXPECT_EQ(memo.usable, 1);
}

// Masks of one program made round after round, each round by a renderer of
// its own: every round gives the same masks (each stays as made while the
// next ones are rendered) and leaves the heap as the round before did, so
// nothing of a mask's outline or coverage stays behind.
TEST(TrueTypeFont, MasksLeaveNoScratchBehind) {
  if (!tttest::exists(kSans)) GTEST_SKIP() << "fonts-dejavu-core is missing";
  AppContext context;
  const std::vector<uint8_t> bytes = tttest::readFile(kSans);
  FontProgramRef ref = openProgram(&context, bytes);
  TrueTypeFont* font = static_cast<TrueTypeFont*>(ref.get());
  const uint16_t* table = font->glyphForCharCode(3, 0, nullptr);
  const Matrix m{24 << 16, 0, 0, -(24 << 16), 0, 0};
  std::vector<std::vector<uint8_t>> first;
  uint32_t inUse = 0;
  for (int round = 0; round < 3; ++round) {
    ArenaMapBase* renderer = font->createGlyphRenderer(m);
    std::vector<raster::GlyphMask*> masks;
    for (int c = 33; c < 127; ++c)
      masks.push_back(renderer->produceGlyph(GlyphKey{table[c], 0}, font, nullptr));
    for (size_t i = 0; i < masks.size(); ++i) {
      const uint8_t* b = masks[i]->bytes();
      std::vector<uint8_t> mask(b, b + masks[i]->pixelCount);
      const int32_t* box = &masks[i]->box.x0;
      mask.insert(mask.end(), reinterpret_cast<const uint8_t*>(box), reinterpret_cast<const uint8_t*>(box + 4));
      if (round == 0) {
        first.push_back(mask);
      } else {
        EXPECT_EQ(mask, first[i]) << "round " << round << " mask " << i;
      }
    }
    context.heap.deleteObject(renderer);
    if (round > 0) {
      EXPECT_EQ(context.heap.inUse, inUse) << round;
    }
    inUse = context.heap.inUse;
  }
}

// The mask scratch keeps its chunks from the first mask on: the program's
// cost counts them.
TEST(TrueTypeFont, MemoryCostCountsTheMaskScratch) {
  if (!tttest::exists(kSans)) GTEST_SKIP() << "fonts-dejavu-core is missing";
  AppContext context;
  const std::vector<uint8_t> bytes = tttest::readFile(kSans);
  FontProgramRef ref = openProgram(&context, bytes);
  TrueTypeFont* font = static_cast<TrueTypeFont*>(ref.get());
  const uint16_t* table = font->glyphForCharCode(3, 0, nullptr);
  const uint32_t before = font->memoryCost();
  ArenaMapBase* renderer = font->createGlyphRenderer(Matrix{24 << 16, 0, 0, -(24 << 16), 0, 0});
  renderer->produceGlyph(GlyphKey{table['g'], 0}, font, nullptr);
  context.heap.deleteObject(renderer);
  EXPECT_GE(font->memoryCost(), before + font->maskScratch().total());
  EXPECT_GE(font->maskScratch().total(), 8192u);
}

TEST(TrueTypeFont, FallbackFontMapsUnicodeAndTurnsVerticalForms) {
  if (!tttest::exists(kFallback)) GTEST_SKIP() << "fonts-droid-fallback is missing";
  setenv("HN_FALLBACK_FONT", "/nonexistent/fallback.ttf", 1);
  AppContext context;
  EXPECT_EQ(createFallbackTrueTypeProgram(&context, 1, true), nullptr);
  setenv("HN_FALLBACK_FONT", kFallback, 1);
  FontProgramRef vertical1(createFallbackTrueTypeProgram(&context, 1, true), &context.heap);
  FontProgramRef vertical3(createFallbackTrueTypeProgram(&context, 3, true), &context.heap);
  unsetenv("HN_FALLBACK_FONT");
  ASSERT_TRUE(vertical1);
  TrueTypeFont* font = static_cast<TrueTypeFont*>(vertical1.get());
  ASSERT_TRUE(font->usesFreeTypeCharmap());
  tttest::FreeType ft;
  FT_Face face;
  ASSERT_EQ(FT_New_Face(ft.lib, kFallback, 0, &face), 0);
  FT_Select_Charmap(face, FT_ENCODING_UNICODE);
  // The glyph drawn for U+4E2D is FreeType's index for it.
  const std::vector<uint8_t> bytes = tttest::readFile(kFallback);
  FontProgramRef embedded = openProgram(&context, bytes);
  MemoryContext arena(&context, 4096, 1024);
  const Matrix m{16 << 16, 0, 0, -(16 << 16), 0, 0};
  GlyphPath a(&context, &arena, 10), b(&context, &arena, 10);
  Matrix ta = Matrix::identity(), tb = Matrix::identity();
  font->loadGlyph(&a, &ta, 0x4E2D, m);
  static_cast<TrueTypeFont*>(embedded.get())->loadGlyph(&b, &tb, FT_Get_Char_Index(face, 0x4E2D), m);
  ASSERT_GT(a.size(), 0u);
  const std::vector<GlyphPoint> pa = pointsOf(a), pb = pointsOf(b);
  ASSERT_EQ(pa.size(), pb.size());
  for (size_t i = 0; i < pa.size(); ++i) EXPECT_TRUE(pa[i].x == pb[i].x && pa[i].y == pb[i].y) << i;
  // U+300A turns a quarter with collection 1, not with collection 3 (the
  // Debian fallback font has no glyph for U+3008, which would draw nothing).
  GlyphPath c(&context, &arena, 10), d(&context, &arena, 10);
  Matrix t1 = Matrix::identity(), t3 = Matrix::identity();
  font->loadGlyph(&c, &t1, 0x300A, m);
  static_cast<TrueTypeFont*>(vertical3.get())->loadGlyph(&d, &t3, 0x300A, m);
  EXPECT_EQ(t1.a, 0);
  EXPECT_NE(t1.b, 0);
  EXPECT_EQ(t3.a, 0x4000);
  EXPECT_EQ(t3.b, 0);
  FT_Done_Face(face);
}

}  // namespace
