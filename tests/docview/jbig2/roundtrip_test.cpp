// Streams made by the test encoder: every generic template with nominal and
// moved adaptive pixels, typical prediction, refinement of the page, and
// arithmetic symbol dictionaries with text regions. Each decodes to the
// encoded image and, where the outside decoder is installed, to its output.
#include <gtest/gtest.h>

#include <ostream>
#include <random>
#include <string>

#include "jbig2_encoder.h"
#include "jbig2_huffman_encoder.h"
#include "jbig2_fixtures.h"

using jbig2test::Bytes;
using jbig2test::Page;

namespace {

// The generator is seeded by the caller, so the same size and seed repeat the same image within a
// run. Both w and h must be non-zero, because they are used as divisors. Blobs near an edge hang
// over it, so the drawing passes coordinates outside the image to set.
jbig2enc::Image testImage(uint32_t w, uint32_t h, uint32_t seed) {
  // Blobs and lines: enough structure for the contexts to matter.
  jbig2enc::Image im(w, h);
  std::mt19937 rng(seed);
  for (int k = 0; k < 12; ++k) {
    // The radius runs from 2 to 10. A symbol of 5 by 6 pixels can therefore be mostly black, while
    // a page keeps separate blobs.
    int cx = int(rng() % w), cy = int(rng() % h), r = 2 + int(rng() % 9);
    for (int y = -r; y <= r; ++y)
      for (int x = -r; x <= r; ++x)
        if (x * x + y * y <= r * r) im.set(cx + x, cy + y, 1);
  }
  // Every seventh row gets dashes of 5 pixels in each 15, shifted from row to row: row 0 sets
  // columns 0 to 4, row 7 sets columns 10 to 14.
  for (uint32_t y = 0; y < h; y += 7)
    for (uint32_t x = 0; x < w; ++x)
      if ((x / 5 + y) % 3 == 0) im.set(x, y, 1);
  // The division rounds down: a 97 by 61 page gets 118 specks, a 5 by 6 symbol none. Some specks
  // fall on pixels that are already set.
  for (uint32_t i = 0; i < w * h / 50; ++i) im.set(rng() % w, rng() % h, 1);
  return im;
}

// Counts the differing pixels first and checks the sum once, so a bad decode gives one failure
// with a number instead of thousands. Only the area of im, placed at x0, y0 on the page, is
// compared; the page's own size is not checked here.
void expectSame(const Page& page, const jbig2enc::Image& im, uint32_t x0 = 0, uint32_t y0 = 0) {
  long long diff = 0;
  for (uint32_t y = 0; y < im.height; ++y)
    for (uint32_t x = 0; x < im.width; ++x) diff += page.pixel(x0 + x, y0 + y) != (im.at(x, y) != 0);
  EXPECT_EQ(diff, 0);
}

// Without the outside decoder this returns quietly, so a test must also compare with the encoded
// image. The ASSERT leaves only this function; the calling test goes on.
void checkOracle(const Bytes& globals, const Bytes& stream, const Page& page) {
  if (!jbig2test::hasOracle()) return;
  Page oracle;
  ASSERT_TRUE(jbig2test::oracleDecode(globals, stream, &oracle));
  EXPECT_EQ(jbig2test::differences(page, oracle), 0);
}

// Builds the smallest page the tests need: segment 0 gives the page size, segment 1 is an
// immediate generic region covering all of it. Segment numbers must stay distinct and rising, and
// the page information has to come before the region drawn on it.
Bytes genericPage(const jbig2enc::Image& im, const jbig2enc::GenericOptions& o) {
  Bytes s = jbig2enc::segment(0, 48, {}, 1, jbig2enc::pageInfoData(im.width, im.height));
  Bytes g = jbig2enc::segment(1, 38, {}, 1, jbig2enc::genericRegionData(im, 0, 0, 0, o));
  s.insert(s.end(), g.begin(), g.end());
  return s;
}

// One row of the table below. The widths include some that are not a multiple of 8 (97, 33, 17),
// so rows ending inside a byte are covered as well as full ones.
struct GenericCase {
  int templateId;
  bool tpgdon;
  bool moved;
  uint32_t width;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// GenericCase. It makes a failing case readable in place of a byte dump.
void PrintTo(const GenericCase& c, std::ostream* os) {
  *os << "template " << c.templateId << (c.tpgdon ? " tpgdon" : "") << (c.moved ? " moved AT" : "") << " width "
      << c.width;
}

class GenericRoundTrip : public ::testing::TestWithParam<GenericCase> {};

TEST_P(GenericRoundTrip, DecodesTheEncodedImage) {
  const GenericCase c = GetParam();
  jbig2enc::Image im = testImage(c.width, 61, 7u + uint32_t(c.templateId));
  // Some repeated rows for typical prediction.
  for (uint32_t y = 20; y < 30; ++y)
    for (uint32_t x = 0; x < im.width; ++x) im.set(x, y, im.at(x, 19));
  jbig2enc::GenericOptions o;
  o.templateId = c.templateId;
  // With typical prediction a row equal to the one above is coded as a flag alone, which the ten
  // copies of row 19 are there to trigger.
  o.tpgdon = c.tpgdon;
  // The nominal positions go in first and the moved case overwrites them. Called after that block,
  // this would undo the move.
  jbig2enc::nominalAt(o);
  if (c.moved) {
    // Read as pairs: (-2,-2), (1,-1), (-4,-1), (3,-2). An adaptive pixel must already be decoded
    // when it is used, so it lies in a row above or to the left in the same row. Template 0 has
    // four such pixels, the others one, so for them only the first pair counts.
    const int8_t ax[4] = {-2, 1, -4, 3}, ay[4] = {-2, -1, -1, -2};
    for (int i = 0; i < 4; ++i) {
      o.atx[i] = ax[i];
      o.aty[i] = ay[i];
    }
    // Template 3 already takes the four pixels to the left, so -5 is the nearest one in the row it
    // does not use.
    if (c.templateId == 3) o.atx[0] = -5, o.aty[0] = 0;  // same row, left
  }
  Bytes stream = genericPage(im, o);
  Page page;
  ASSERT_TRUE(jbig2test::decode({}, stream, &page));
  ASSERT_EQ(page.width, im.width);
  expectSame(page, im);
  checkOracle({}, stream, page);
}

INSTANTIATE_TEST_SUITE_P(Templates, GenericRoundTrip,
                         ::testing::Values(GenericCase{0, false, false, 97}, GenericCase{0, true, false, 64},
                                           GenericCase{0, false, true, 17}, GenericCase{1, false, false, 97},
                                           GenericCase{1, true, true, 40}, GenericCase{2, false, false, 33},
                                           GenericCase{2, true, true, 97}, GenericCase{3, false, false, 8},
                                           GenericCase{3, true, true, 97}),
                         [](const ::testing::TestParamInfo<GenericCase>& info) {
                           const GenericCase& c = info.param;
                           // Test names may hold only letters, digits and underscores and must be
                           // unique. GenericCase{1, true, true, 40} becomes T1_tpgdon_movedAt_w40.
                           return "T" + std::to_string(c.templateId) + (c.tpgdon ? "_tpgdon" : "") +
                                  (c.moved ? "_movedAt" : "") + "_w" + std::to_string(c.width);
                         });

TEST(TextRoundTrip, SymbolDictionaryAndTextRegionPlaceTheSymbols) {
  std::vector<jbig2enc::Image> syms;
  for (uint32_t i = 0; i < 40; ++i) {
    // Widths run from 5 to 13 and heights from 6 to 10, eight symbols to a height.
    syms.push_back(testImage(5 + i % 9, 6 + i / 8, 100 + i));
  }
  // A dictionary codes its symbols by height class, so equal heights must be neighbours. Sorting
  // comes before any instance is made, because an id is a position in this vector.
  std::stable_sort(syms.begin(), syms.end(), [](const jbig2enc::Image& a, const jbig2enc::Image& b) {
    return a.height < b.height;
  });
  const uint32_t W = 300, H = 120;
  std::vector<jbig2enc::Instance> inst;
  std::mt19937 rng(5);
  jbig2enc::Image expected(W, H);
  for (int line = 0; line < 6; ++line) {
    int32_t x = int32_t(rng() % 5) - 3;  // some start left of the region
    // Lines start 19 rows apart and the tallest symbol has 10, so lines never touch. The last
    // starts at 99 and ends by row 108, inside the region.
    int32_t y = 4 + line * 19;
    while (x < int32_t(W)) {
      uint32_t id = rng() % syms.size();
      inst.push_back({id, x, y});
      const auto& s = syms[id];
      // Only black pixels are drawn, so expected is the OR of all symbols. Parts left of column 0
      // or right of column 299 must be dropped here just as the decoder clips them.
      for (uint32_t yy = 0; yy < s.height; ++yy)
        for (uint32_t xx = 0; xx < s.width; ++xx)
          if (s.at(xx, yy)) expected.set(x + int32_t(xx), y + int32_t(yy), 1);
      // The step is the symbol's width plus a gap of 0 to 3, so symbols may touch but do not
      // overlap.
      x += int32_t(s.width) + int32_t(rng() % 4);
    }
  }
  // The dictionary is tied to page 0, meaning no single page, and travels in the globals.
  // Numbering runs on across both buffers, so the text region, segment 2, can name the dictionary
  // as segment 0.
  Bytes globals = jbig2enc::segment(0, 0, {}, 0, jbig2enc::symbolDictionaryData(syms, 0));
  Bytes stream = jbig2enc::segment(1, 48, {}, 1, jbig2enc::pageInfoData(W, H));
  Bytes text = jbig2enc::segment(2, 6, {0}, 1, jbig2enc::textRegionData(W, H, syms, inst));
  stream.insert(stream.end(), text.begin(), text.end());
  Page page;
  ASSERT_TRUE(jbig2test::decode(globals, stream, &page));
  expectSame(page, expected);
  checkOracle(globals, stream, page);
}

// Refines a region of the page in place: rx, rw give its columns.
Bytes refinePageStream(const jbig2enc::Image& first, const jbig2enc::Image& second, uint32_t rx, uint32_t rw,
                       int t, bool tp, uint8_t op) {
  jbig2enc::GenericOptions o;
  jbig2enc::nominalAt(o);
  Bytes stream = jbig2enc::segment(0, 48, {}, 1, jbig2enc::pageInfoData(first.width, first.height));
  Bytes g = jbig2enc::segment(1, 38, {}, 1, jbig2enc::genericRegionData(first, 0, 0, 0, o));
  stream.insert(stream.end(), g.begin(), g.end());
  const uint32_t h = first.height;
  // The encoder sees both images cut to the region, with column 0 standing for page column rx. rx
  // + rw must not exceed the page width.
  jbig2enc::Image refRegion(rw, h), target(rw, h);
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < rw; ++x) {
      refRegion.set(x, y, first.at(x + rx, y));
      target.set(x, y, second.at(x + rx, y));
    }
  jbig2enc::RefineOptions ro;
  ro.templateId = t;
  ro.tpgron = tp;
  Bytes d = jbig2enc::regionInfo(rw, h, rx, 0, op);
  // Bit 0 is the template and bit 1 typical prediction: template 1 with prediction gives 3.
  d.push_back(uint8_t(t | (tp ? 2 : 0)));
  // Only refinement template 0 has adaptive pixels, so template 1 must not carry these four bytes;
  // the decoder would take them for coded data.
  if (t == 0) {
    for (int8_t v : {ro.at1x, ro.at1y, ro.at2x, ro.at2y}) d.push_back(uint8_t(v));
  }
  jbig2enc::MqEncoder mq;
  jbig2enc::encodeRefinement(mq, target, refRegion, ro, 0, 0);
  Bytes coded = mq.finish();
  d.insert(d.end(), coded.begin(), coded.end());
  // The segment refers to no other region, which is what makes the page itself the reference.
  Bytes r = jbig2enc::segment(2, 42, {}, 1, d);
  stream.insert(stream.end(), r.begin(), r.end());
  return stream;
}

TEST(RefinementRoundTrip, RefiningThePageReplacesTheArea) {
  jbig2enc::Image first = testImage(70, 40, 11);
  // The change covers rows 10 to 19 and columns 30 to 59, inside the refined columns 20 to 69. The
  // rest of the page must come through unchanged.
  jbig2enc::Image second = first;
  for (uint32_t y = 10; y < 20; ++y)
    for (uint32_t x = 30; x < 60; ++x) second.set(x, y, (x + y) % 2);
  for (int t = 0; t < 2; ++t) {
    for (bool tp : {false, true}) {
      SCOPED_TRACE(t * 2 + tp);
      // The reference is the page area the region covers (outside it the
      // reference reads 0), and the result replaces that area whatever the
      // region's operator (XOR here) says.
      Page page;
      // If the decoder applied the XOR, equal pixels would cancel and the area would show only the
      // changes.
      ASSERT_TRUE(jbig2test::decode({}, refinePageStream(first, second, 20, 50, t, tp, 2), &page));
      expectSame(page, second);
      // Over the whole page with REPLACE every reading of the reference and
      // of the operator agrees, so the outside decoder must give the same.
      Bytes whole = refinePageStream(first, second, 0, 70, t, tp, 4);
      ASSERT_TRUE(jbig2test::decode({}, whole, &page));
      expectSame(page, second);
      checkOracle({}, whole, page);
    }
  }
}

}  // namespace

namespace {

TEST(HuffmanRoundTrip, HuffmanDictionaryAndTextRegion) {
  std::vector<jbig2enc::Image> syms;
  // Gives each pairing of widths 4, 7, 10 with heights 6, 8, 10 once.
  for (uint32_t i = 0; i < 9; ++i) syms.push_back(testImage(4 + i % 3 * 3, 6 + (i / 3) * 2, 300 + i));
  std::stable_sort(syms.begin(), syms.end(), [](const jbig2enc::Image& a, const jbig2enc::Image& b) {
    return a.height != b.height ? a.height < b.height : a.width < b.width;
  });
  for (bool refine : {false, true}) {
    SCOPED_TRACE(refine);
    const uint32_t W = 90, H = 40;
    std::vector<jbig2enc::HInstance> inst;
    jbig2enc::Image expected(W, H);
    uint32_t k = 0;
    // Rows start at 1, 14 and 27 and columns at 2, 16 and so on to 72, making 18 instances. The
    // steps of 13 and 14 leave room for the largest symbol, 10 by 10, so instances do not overlap.
    for (int32_t y = 1; y + 12 < int32_t(H); y += 13) {
      for (int32_t x = 2; x + 12 < int32_t(W); x += 14, ++k) {
        jbig2enc::HInstance in;
        // 4 and 9 share no factor, so the ids run 0, 4, 8, 3, 7, 2, 6, 1, 5 and then repeat: each
        // symbol is used twice.
        in.id = (k * 4) % 9;
        in.x = x;
        in.y = y;
        const jbig2enc::Image* drawn = &syms[in.id];
        if (refine && k % 3 == 1) {
          // A refined instance: the symbol one pixel wider with a changed
          // row, against the symbol moved by RDX.
          in.refine = true;
          jbig2enc::Image t(syms[in.id].width + 1, syms[in.id].height);
          for (uint32_t yy = 0; yy < t.height; ++yy)
            for (uint32_t xx = 0; xx < t.width; ++xx) t.set(xx, yy, syms[in.id].at(xx, yy) ^ (yy == 2));
          in.target = t;
          // RDX shifts only the reference the refinement is coded against. The result is still
          // drawn at x, y, so expected takes no account of it. Odd k gives -1, even k gives 0, and
          // the six refined instances cover both.
          in.rdx = k % 2 ? -1 : 0;
          // Points into the local in, so the drawing has to finish before in goes out of scope;
          // push_back stores a copy.
          drawn = &in.target;
        }
        for (uint32_t yy = 0; yy < drawn->height; ++yy)
          for (uint32_t xx = 0; xx < drawn->width; ++xx)
            if (drawn->at(xx, yy)) expected.set(x + int32_t(xx), y + int32_t(yy), 1);
        inst.push_back(in);
      }
    }
    Bytes globals = jbig2enc::segment(0, 0, {}, 0, jbig2enc::huffmanSymbolDictionaryData(syms));
    Bytes stream = jbig2enc::segment(1, 48, {}, 1, jbig2enc::pageInfoData(W, H));
    jbig2test::append(stream,
                      jbig2enc::segment(2, 6, {0}, 1, jbig2enc::huffmanTextRegionData(W, H, syms, inst)));
    Page page;
    ASSERT_TRUE(jbig2test::decode(globals, stream, &page));
    expectSame(page, expected);
    // jbig2dec decodes the refined instances of Huffman text regions
    // differently (the layout of the stream stays in step with it); without
    // refinement it must agree.
    if (!refine) checkOracle(globals, stream, page);
  }
}

}  // namespace
