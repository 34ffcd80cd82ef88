// The charstring interpreter over charstrings served from memory: operators
// and widths, subroutine depth and budgets, hint masks, accents, flex,
// blends, and the hint map.
#include <gtest/gtest.h>

#include <vector>

#include "docview/engine/fonts/outline_fixture.h"
#include "engine/fonts/charstring.h"
#include "engine/runtime/error.h"

namespace lumora {
namespace fonts {
namespace {

typedef std::vector<uint8_t> Bytes;

// Charstrings and local subroutines held in memory.
class MemoryProgram final : public FontProgram, public PSFontProgram {
 public:
  // The base class gets an empty source because the overrides below serve all data from the
  // vectors. Throughout this class the offset of a DataRange is an index into glyphs or subrs and
  // not a byte position.
  MemoryProgram(AppContext* ctx, int type) : FontProgram(ctx, dataio::RandomAccessSourceRef()), type_(type) {
    Type1PrivateDict::setDefaults(&fd);
  }
  ArenaMapBase* createGlyphRenderer(const Matrix&) override { return nullptr; }
  // Returns a pointer into the vector's own storage, so glyphs and subrs must not change while a
  // charstring is being run. Tests add or replace entries only between runs.
  const uint8_t* readData(dataio::RandomAccessDataStream&, MemoryContext*, DataRange r) override {
    return glyphs.at(static_cast<size_t>(r.offset)).data();
  }
  const uint8_t* readGlobalSubr(dataio::RandomAccessDataStream&, MemoryContext*, DataRange r) override {
    return subrs.at(static_cast<size_t>(r.offset)).data();
  }
  const uint8_t* readLocalSubr(dataio::RandomAccessDataStream&, MemoryContext*, DataRange r) override {
    return subrs.at(static_cast<size_t>(r.offset)).data();
  }
  DataRange charStringRange(dataio::RandomAccessDataStream&, int32_t g) override {
    // Throws the library's own error, which runGlyph turns into a code. Without this check a bad
    // number would reach at(), whose std::out_of_range runGlyph does not catch.
    if (g < 0 || static_cast<size_t>(g) >= glyphs.size()) throwRuntimeError(kErrBadData);
    return DataRange{g, static_cast<int32_t>(glyphs[static_cast<size_t>(g)].size())};
  }
  DataRange globalSubrRange(dataio::RandomAccessDataStream& s, int32_t n) override {
    // Global and local subroutines share one list, so the same number reaches the same bytes by
    // either route.
    return localSubrRange(s, fd.localSubrs, n);
  }
  DataRange localSubrRange(dataio::RandomAccessDataStream&, const CFFIndex&, int32_t n) override {
    if (n < 0 || static_cast<size_t>(n) >= subrs.size()) throwRuntimeError(kErrBadData);
    return DataRange{n, static_cast<int32_t>(subrs[static_cast<size_t>(n)].size())};
  }
  // Ties the accent tests to the order of glyphs: the base, code 65, must be glyph 1 and the
  // accent, code 194, glyph 2. Any other code gives glyph 0.
  int32_t glyphForStandardCode(int32_t code) override { return code == 65 ? 1 : code == 194 ? 2 : 0; }
  int charStringType() const override { return type_; }
  const Fixed* weightVector() const override { return weights; }
  Fixed glyphOffsetX() const override { return 0; }
  int32_t localSubrCount(const FontDictRecord&) const override { return type_ == 2 ? 0 : 0; }
  int32_t globalSubrCount() const override { return 0; }

  std::vector<Bytes> glyphs;
  std::vector<Bytes> subrs;
  FontDictRecord fd;
  // Null means the program has no weight vector, which makes blending fail. The array is not owned
  // and has to outlive the runs that use it.
  const Fixed* weights = nullptr;

 private:
  int type_;
};

// Numbers and operators of a charstring.
Bytes cs(std::initializer_list<int> items) {
  // Numbers below 1000 are written as byte 28 and two bytes, high byte first: 300 becomes 28, 1,
  // 44. From 1000 on a value is an operator, so operands are limited to -32768 to 999 and larger
  // ones have to be put together by hand.
  Bytes b;
  for (int v : items) {
    if (v >= 1000) {  // operator: 1000 + op, 1200 + escape
      if (v >= 1200) {
        b.push_back(12);
        b.push_back(static_cast<uint8_t>(v - 1200));
      } else {
        b.push_back(static_cast<uint8_t>(v - 1000));
      }
    } else {
      int n = v - 2000 * 0;
      b.push_back(28);
      b.push_back(static_cast<uint8_t>((n >> 8) & 0xFF));
      b.push_back(static_cast<uint8_t>(n & 0xFF));
    }
  }
  return b;
}

// Values follow the scheme of cs: kRmoveto = 1021 becomes the byte 21, and kHflex = 1234 becomes
// the two bytes 12 and 34.
enum Op {
  kHstem = 1001, kVstem = 1003, kVmoveto = 1004, kRlineto = 1005, kHlineto = 1006, kRrcurveto = 1008,
  kClose = 1009, kCallsubr = 1010, kReturn = 1011, kHsbw = 1013, kEndchar = 1014, kBlend = 1016,
  kHintmask = 1019, kRmoveto = 1021, kHmoveto = 1022, kSeac = 1206, kDiv = 1212,
  kOthersubr = 1216, kPop = 1217, kHflex = 1234,
};

struct Result {
  testing::Outline outline;
  // -1 when the run succeeded, otherwise the code of the error thrown. After an error, outline and
  // points still hold what was drawn up to that moment.
  int error;
  size_t points;
};

Result runGlyph(AppContext* ctx, MemoryProgram* p, int glyph, Fixed scale = kFixedOne,
                uint32_t opBudget = kDefaultCharStringOperations) {
  MemoryContext arena(ctx, 4096, 1024);
  GlyphPath path(ctx, &arena);
  int err = -1;
  try {
    // The interpreter wants a stream, but MemoryProgram's overrides ignore it, so a source of one
    // dummy byte is enough.
    std::vector<uint8_t> dummy(1, 0);
    dataio::RandomAccessSourceRef src = dataio::makeCounted<dataio::MemorySource>(&ctx->heap, &ctx->heap, dummy.data(), 1u);
    dataio::RandomAccessDataStream s(src);
    CharStringInterpreter::Params params{&p->fd, Matrix{scale, 0, 0, scale, 0, 0}, 0, 0, 0};
    params.operationBudget = opBudget;
    dataio::RandomAccessDataStream& ref = s;
    // MemoryProgram derives from both FontProgram and PSFontProgram, so the same object fills both
    // parameters. charStringRange is called inside the try as well, so a bad glyph number is
    // reported like an error in the charstring.
    CharStringInterpreter::run(p, p, ref, &path, p->charStringRange(ref, glyph), params);
  } catch (const error& e) {
    err = e.code;
  }
  return Result{testing::outlineOf(path, Matrix::identity()), err, path.size()};
}

TEST(CharStrings, MovesLinesAndWidths) {
  AppContext ctx;
  MemoryProgram p(&ctx, 2);
  p.glyphs.push_back(cs({100, 200, kRmoveto, 50, kHlineto, kEndchar}));
  // rmoveto takes two operands, so the extra 70 at the bottom of the stack is the width and must
  // not move the outline. At scale 2 both glyphs start at (200, 400), and the line of 50 ends at x
  // = 300.
  p.glyphs.push_back(cs({70, 100, 200, kRmoveto, 50, kHlineto, kEndchar}));  // leading width
  Result a = runGlyph(&ctx, &p, 0, 2 * kFixedOne);
  Result b = runGlyph(&ctx, &p, 1, 2 * kFixedOne);
  ASSERT_EQ(a.error, -1);
  ASSERT_EQ(a.outline.size(), 1u);
  EXPECT_EQ(a.outline[0][0].xy, (std::vector<double>{200, 400}));
  EXPECT_EQ(a.outline[0][1].xy, (std::vector<double>{300, 400}));
  EXPECT_EQ(a.points, 3u);  // move, line, close
  EXPECT_EQ(testing::compareOutlines(a.outline, b.outline, 0), "");
}

TEST(CharStrings, SubroutineDepthAndBudgets) {
  AppContext ctx;
  // Type 1 calls subroutines by their plain number, while Type 2 adds a bias, so the numbers below
  // are direct indexes into subrs.
  MemoryProgram p(&ctx, 1);
  // Subr n calls subr n + 1 until subr 10, which returns; nesting 1 + n deep.
  for (int n = 0; n < 11; ++n)
    p.subrs.push_back(n < 10 ? cs({n + 1, kCallsubr, kReturn}) : cs({kReturn}));
  // Starting at subr 1, the calls nest through subrs 1 to 10, which is the deepest level allowed.
  // The next glyph starts at subr 0 and needs one level more.
  p.glyphs.push_back(cs({0, 100, kHsbw, 1, kCallsubr, kEndchar}));  // ten deep
  p.glyphs.push_back(cs({0, 100, kHsbw, 0, kCallsubr, kEndchar}));  // eleven deep
  EXPECT_EQ(runGlyph(&ctx, &p, 0).error, -1);
  EXPECT_EQ(runGlyph(&ctx, &p, 1).error, kErrBadData);
  // Two calls per level fan out to 2^10 leaf calls: fine within the budget,
  // an error once the budget is small.
  MemoryProgram q(&ctx, 1);
  // The glyph enters at subr 1, and the calls double through subrs 1 to 9, so subr 10 runs 512
  // times. Nesting stays at the permitted ten, which leaves the budget as the only thing that can
  // stop it. The run takes 2560 operators, more than the 2000 allowed in the second call.
  for (int n = 0; n < 10; ++n) q.subrs.push_back(cs({n + 1, kCallsubr, n + 1, kCallsubr, kReturn}));
  q.subrs.push_back(cs({10, 0, kRlineto, kReturn}));
  q.glyphs.push_back(cs({0, 100, kHsbw, 1, kCallsubr, kEndchar}));
  EXPECT_EQ(runGlyph(&ctx, &q, 0).error, -1);
  EXPECT_EQ(runGlyph(&ctx, &q, 0, kFixedOne, 2000).error, kErrBadData);
  // A return without a call.
  q.glyphs.push_back(cs({kReturn}));
  EXPECT_EQ(runGlyph(&ctx, &q, 1).error, kErrBadData);
}

TEST(CharStrings, HintMaskLimitAndAccents) {
  AppContext ctx;
  MemoryProgram p(&ctx, 2);
  std::vector<int> stems;
  // Makes 97 stems, one more than the 96 stem hints Type 2 allows.
  for (int i = 0; i < 97; ++i) stems.push_back(i == 0 ? 10 : 20), stems.push_back(5);
  Bytes many = cs({});
  // Each stem gets its own hstem. All 194 operands at once would overflow the Type 2 operand stack
  // of 48, and the test would fail for the wrong reason.
  for (size_t i = 0; i < stems.size(); i += 2) {
    Bytes one = cs({stems[i], stems[i + 1], kHstem});
    many.insert(many.end(), one.begin(), one.end());
  }
  many.push_back(19);
  // 97 stems need a mask of 13 bytes, as 12 bytes hold only 96 bits. The full mask is supplied so
  // that the error can't come from missing data.
  for (int i = 0; i < 13; ++i) many.push_back(0xFF);
  p.glyphs.push_back(many);
  EXPECT_EQ(runGlyph(&ctx, &p, 0).error, kErrBadData);
  // endchar with four operands draws the accent (glyph 2 at 300, 0) and the base.
  p.glyphs.push_back(cs({0, 0, kRmoveto, 10, kHlineto, kEndchar}));
  p.glyphs.push_back(cs({0, 0, kRmoveto, 20, kHlineto, 0, 0, 65, 65, kEndchar}));  // an accent inside
  p.glyphs.push_back(cs({300, 0, 65, 194, kEndchar}));
  Result nested = runGlyph(&ctx, &p, 3);
  EXPECT_EQ(nested.error, kErrBadData);
  // Only the accent is replaced, by one without an accent of its own. The same composite glyph now
  // succeeds, which shows that the nesting caused the error.
  p.glyphs[2] = cs({0, 0, kRmoveto, 20, kHlineto, kEndchar});
  Result accented = runGlyph(&ctx, &p, 3);
  ASSERT_EQ(accented.error, -1);
  ASSERT_EQ(accented.outline.size(), 2u);
  // The accent is drawn before the base: subpath 0 starts at its offset (300, 0) and runs 20 to
  // the right, and subpath 1 is the base, back at the origin with its line of 10.
  EXPECT_EQ(accented.outline[0][0].xy, (std::vector<double>{300, 0}));
  EXPECT_EQ(accented.outline[0][1].xy, (std::vector<double>{320, 0}));
  EXPECT_EQ(accented.outline[1][1].xy, (std::vector<double>{10, 0}));
}

TEST(CharStrings, FlexBlendDivAndOtherSubrs) {
  AppContext ctx;
  MemoryProgram p(&ctx, 2);
  // hflex uses seven operands: x grows by 10, 20, 30, 40, 50 and 60, while the 5 lifts the middle
  // of the curve and is taken back at the end. This gives x = 10, 30, 60, 100, 150, 210. The
  // eighth operand, the last 50, moves no point.
  p.glyphs.push_back(cs({0, 0, kRmoveto, 10, 20, 5, 30, 40, 50, 60, 50, kHflex, kEndchar}));
  Result flex = runGlyph(&ctx, &p, 0);
  ASSERT_EQ(flex.error, -1);
  ASSERT_EQ(flex.outline[0].size(), 3u);
  EXPECT_EQ(flex.outline[0][1].xy, (std::vector<double>{10, 0, 30, 5, 60, 5}));
  EXPECT_EQ(flex.outline[0][2].xy, (std::vector<double>{100, 5, 150, 0, 210, 0}));

  // blend of 100 200 with deltas {10 0 0} {0 20 20} and weights {., 0.5, 0.25, 0.25}.
  const Fixed w[4] = {0x4000, 0x8000, 0x4000, 0x4000};
  p.weights = w;
  // With four weights, two blended values take 2 * 4 = 8 operands. The results are 100 + 10 * 0.5
  // = 105 and 200 + 20 * 0.25 + 20 * 0.25 = 210; the first weight plays no part. The next glyph
  // supplies only two of the eight operands.
  p.glyphs.push_back(cs({100, 200, 10, 0, 0, 0, 20, 20, 2, kBlend, kRmoveto, kEndchar}));
  p.glyphs.push_back(cs({0, 0, kRmoveto, 30, 20, 2, kBlend}));  // too few operands
  Result blended = runGlyph(&ctx, &p, 1);
  ASSERT_EQ(blended.error, -1);
  EXPECT_EQ(blended.outline[0][0].xy, (std::vector<double>{105, 210}));
  EXPECT_EQ(runGlyph(&ctx, &p, 2).error, kErrBadData);

  // Type 1: othersubr 12 empties the stack; othersubrs 14-18 need weights.
  MemoryProgram t(&ctx, 1);
  t.glyphs.push_back(cs({0, 100, kHsbw, 1, 2, 3, 2, 12, kOthersubr, kPop, kEndchar}));
  t.glyphs.push_back(cs({0, 100, kHsbw, 1, 2, 3, 4, 4, 14, kOthersubr, kEndchar}));
  // 30000 * 3 / 3 stays exact through div: 90000 / 3 = 30000 units.
  Bytes big = cs({0, 100, kHsbw});
  // Byte 255 starts a 32-bit integer, high byte first: 0x00015F90 = 90000. That is too large for
  // the two-byte form of cs and for 16.16, so it has to stay an integer until div brings it back
  // into range.
  Bytes num = {255, 0, 1, 0x5F, 0x90};  // 90000 as a Type 1 number
  big.insert(big.end(), num.begin(), num.end());
  Bytes rest = cs({3, kDiv, 0, kRmoveto, 10, kHlineto, kEndchar});
  big.insert(big.end(), rest.begin(), rest.end());
  t.glyphs.push_back(big);
  EXPECT_EQ(runGlyph(&ctx, &t, 0).error, kErrBadData);  // nothing to pop
  EXPECT_EQ(runGlyph(&ctx, &t, 1).error, kErrBadData);  // no weight vector
  Result exact = runGlyph(&ctx, &t, 2);
  ASSERT_EQ(exact.error, -1);
  EXPECT_EQ(testing::withoutEmptySubpaths(exact.outline)[0][0].xy, (std::vector<double>{30000, 0}));
}

TEST(HintMap, ZonesStemsAndGhosts) {
  FontDictRecord fd;
  Type1PrivateDict::setDefaults(&fd);
  // Four values make two zones, -15 to 0 and 700 to 715. The count has to agree with the number of
  // entries filled in below.
  fd.blueValueCount = 4;
  const Fixed bv[4] = {-15 * kFixedOne, 0, 700 * kFixedOne, 715 * kFixedOne};
  for (int i = 0; i < 4; ++i) fd.blueValues[i] = bv[i];
  // Small size: s = 0.02 is below BlueScale; stem edges in a zone land on it.
  BlueZones small;
  small.setUp(fd, 1311);
  EXPECT_EQ(small.smallSize, 1);
  HintMap map;
  HintMask mask;
  // The lower edge of the first stem, 0, lies in the bottom zone, and the upper edge of the
  // second, 705, in the top one. Each must map to its zone's own position and not to its scaled
  // coordinate.
  StemHint stems[2] = {{0, 80 * kFixedOne}, {620 * kFixedOne, 705 * kFixedOne}};
  map.build(stems, 2, 0, &mask, 0, small);
  EXPECT_EQ(map.map(0), small.zones[0].ds);
  EXPECT_EQ(map.map(705 * kFixedOne), small.zones[1].ds);
  // No stems: the plain scale.
  HintMap plain;
  HintMask none;
  plain.build(stems, 0, 0, &none, 0, small);
  EXPECT_EQ(plain.map(100 * kFixedOne), fixedMul(100 * kFixedOne, 1311));
  // Ghost stems give a single edge.
  HintEdge g21 = makeStemEdge(300 * kFixedOne, 279 * kFixedOne, 0, kFixedOne, true);
  EXPECT_EQ(g21.flags, static_cast<uint32_t>(HintEdge::kGhostBottom));
  EXPECT_EQ(g21.cs, 279 * kFixedOne);
  EXPECT_EQ(makeStemEdge(300 * kFixedOne, 279 * kFixedOne, 0, kFixedOne, false).flags, 0u);
  HintEdge g20 = makeStemEdge(300 * kFixedOne, 280 * kFixedOne, 0, kFixedOne, false);
  EXPECT_EQ(g20.flags, static_cast<uint32_t>(HintEdge::kGhostTop));
  EXPECT_EQ(g20.cs, 300 * kFixedOne);
  // At 1.5 pixels per unit an edge already on a whole unit stays.
  BlueZones large;
  large.setUp(fd, 3 * kFixedOne / 2);
  HintMap stay;
  HintMask all;
  // The stem is far from both zones, so only rounding to whole pixels could move it. 200 * 1.5 =
  // 300 and 260 * 1.5 = 390 are whole already.
  StemHint mid[1] = {{200 * kFixedOne, 260 * kFixedOne}};
  stay.build(mid, 1, 0, &all, 0, large);
  EXPECT_EQ(stay.map(200 * kFixedOne), 300 * kFixedOne);
  EXPECT_EQ(stay.map(260 * kFixedOne), 390 * kFixedOne);
}

}  // namespace
}  // namespace fonts
}  // namespace lumora
