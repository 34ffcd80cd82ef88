// Type 3 set-up: reading the d1 box at the start of glyph procedures, the
// font's boxes and drawing way, and a renderer's device box and mask cap.
#include "engine/fonts/type3_setup.h"

#include <string>

#include "docview/engine/store/store_fixture.h"
#include "engine/store/dataio/data_stream.h"

using namespace lumora;
using namespace lumora::fonts;

namespace {

// Truncates toward zero, so F(0.001) is 65, not the 66 that the box test below writes by hand for
// the same matrix entry.
constexpr Fixed F(double v) { return static_cast<Fixed>(v * 65536.0); }

// The stream lives only for this call. The start comes back by value, so callers can compare it
// after the stream is gone.
GlyphProcedureStart readStart(storetest::Engine& e, const std::string& text) {
  dataio::RandomAccessDataStream in(e.memory(text));
  return GlyphProcedureStart::read(&in);
}

TEST(Type3Setup, ProcedureStarts) {
  storetest::Engine e;
  struct Case {
    const char* text;
    bool d1;
    FixedRect box;
  } cases[] = {
      {"750 0 10 -20 700 680 d1\n0 0 m", true, {F(10), F(-20), F(700), F(680)}},
      {"% comment\n 1 0 +0.5 .25 2.5 3 % more\n d1", true, {F(0.5), F(0.25), F(2.5), F(3)}},
      {"500 0 700 680 10 -20 d1", true, {F(10), F(-20), F(700), F(680)}},  // reversed corners
      {"500 0 0 0 99999 1 d1", true, {0, 0, kFixedMax, F(1)}},              // saturates
      {"500 0 d0 0 0 m", false, {0, 0, 0, 0}},                              // a d0 glyph
      {"1 2 3 4 5 6 7 d1", false, {0, 0, 0, 0}},                            // no d1 after six numbers
      {"1 2 3 4 5 6 d", false, {0, 0, 0, 0}},
      {"1 2 3", false, {0, 0, 0, 0}},                                       // data ends
      {"", false, {0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    const GlyphProcedureStart s = readStart(e, c.text);
    EXPECT_EQ(s.d1, c.d1) << c.text;
    // The zero boxes in the rows without d1 only fill the table; nothing is promised about the box
    // when d1 is false.
    if (!c.d1) continue;
    EXPECT_EQ(s.box.x0, c.box.x0) << c.text;
    EXPECT_EQ(s.box.y0, c.box.y0) << c.text;
    EXPECT_EQ(s.box.x1, c.box.x1) << c.text;
    EXPECT_EQ(s.box.y1, c.box.y1) << c.text;
  }
}

TEST(Type3Setup, BoxesUniteD1BoxesOrFallBackToOneUnit) {
  storetest::Engine e;
  const Matrix thousandth{66, 0, 0, 66, 0, 0};  // 0.001 as read from a file
  Type3Boxes masks;
  // If this box were united like the others, x0 would come out as 0 instead of 20 below.
  EXPECT_TRUE(masks.add(readStart(e, "0 0 0 0 0 0 d1"), thousandth));  // empty box counts for nothing
  EXPECT_TRUE(masks.add(readStart(e, "600 0 50 -10 550 700 d1"), thousandth));
  EXPECT_TRUE(masks.add(readStart(e, "600 0 20 0 300 720 d1"), thousandth));
  EXPECT_EQ(masks.glyphFlags, 0u);
  // Each side comes from the glyph that reaches furthest: x0 and y1 from the second box added
  // here, y0 and x1 from the first.
  EXPECT_EQ(masks.glyphSpace.x0, F(20));
  EXPECT_EQ(masks.glyphSpace.y0, F(-10));
  EXPECT_EQ(masks.glyphSpace.x1, F(550));
  EXPECT_EQ(masks.glyphSpace.y1, F(720));
  const FixedRect text = masks.textSpace(thousandth);
  // The tolerance covers the coarse matrix entry: 550 * 66 is 36300, while F(0.55) is 36044, a
  // difference of 256.
  EXPECT_NEAR(text.x1, F(0.55), 300);
  EXPECT_NEAR(text.y0, F(-0.01), 16);

  Type3Boxes executed;
  EXPECT_TRUE(executed.add(readStart(e, "600 0 50 -10 550 700 d1"), thousandth));
  // One d0 glyph turns the whole font over: add returns false, the flag is set and the d1 box
  // gathered before it no longer counts, so x0 is 0 and not 50.
  EXPECT_FALSE(executed.add(readStart(e, "600 0 d0"), thousandth));
  EXPECT_EQ(executed.glyphFlags, 1u);
  EXPECT_EQ(executed.glyphSpace.x0, 0);
  // 65536 / 66 is about 993, hence the tolerance of 8 units around 1000.
  EXPECT_NEAR(executed.glyphSpace.x1, F(1000), F(8));  // one text-space unit: s = 1 / 0.001
  EXPECT_EQ(executed.glyphSpace.x1, executed.glyphSpace.y1);
}

std::string streamObject(const std::string& data) {
  return "<< /Length " + std::to_string(data.size()) + " >>\nstream\n" + data + "\nendstream";
}

TEST(Type3Setup, ScansCharProcsInStorageOrder) {
  storetest::Engine e;
  storetest::PdfBuilder pdf;
  // Objects are numbered from 1 by their place in this list, and the references inside the strings
  // rely on it. Add new objects at the end, or renumber the references.
  pdf.objects = {
      "<< /Type /Catalog >>",
      "<< /a 3 0 R /b 4 0 R >>",                                  // 2: d1 glyphs
      streamObject("600 0 10 -20 500 700 d1 0 0 m 1 1 l f"),      // 3
      streamObject("% box\n600 0 550 720 50 0 d1"),               // 4
      "<< /a 3 0 R /z 7 0 R /b 4 0 R >>",                         // 5: a d0 glyph in the middle
      "<< /a 3 0 R /c 12 >>",                                     // 6: a value that is no stream
      streamObject("500 0 d0 0 0 m"),                             // 7
      "<< /a 3 0 R 5 4 0 R >>",                                   // 8: a key that is no name
  };
  storetest::OpenDoc doc(e, pdf.build());
  const Matrix thousandth{F(0.001), 0, 0, F(0.001), 0, 0};

  // Object 4 gives its corners reversed and starts with a comment. Ordered, it is (50, 0)-(550,
  // 720), which joins (10, -20)-(500, 700) from object 3.
  Type3Boxes masks = Type3Boxes::scan(doc->loadObject(2, 0), thousandth);
  EXPECT_EQ(masks.glyphFlags, 0u);
  EXPECT_EQ(masks.glyphSpace.x0, F(10));
  EXPECT_EQ(masks.glyphSpace.y0, F(-20));
  EXPECT_EQ(masks.glyphSpace.x1, F(550));
  EXPECT_EQ(masks.glyphSpace.y1, F(720));

  Type3Boxes executed = Type3Boxes::scan(doc->loadObject(5, 0), thousandth);
  // The d1 glyph stored after the d0 one does not bring the font back to masks.
  EXPECT_EQ(executed.glyphFlags, 1u);
  EXPECT_EQ(executed.glyphSpace.x0, 0);

  // A malformed entry fails the whole scan, even though /a before it is a good d1 glyph.
  EXPECT_EQ(storetest::errorCode([&] { Type3Boxes::scan(doc->loadObject(6, 0), thousandth); }), 2);
  EXPECT_EQ(storetest::errorCode([&] { Type3Boxes::scan(doc->loadObject(8, 0), thousandth); }), 2);
  // Glyph numbers count the entries from 1, so 2 is /b, which is object 4, and 3 is past the end
  // of this dictionary.
  EXPECT_EQ(storetest::errorCode([&] { type3GlyphProcedure(doc->loadObject(2, 0), 3); }), 2);
  EXPECT_EQ(type3GlyphProcedure(doc->loadObject(2, 0), 2).body->number, 4);
}

TEST(Type3Setup, DeviceBoxAndMaskCap) {
  // The negative y scale swaps top and bottom: 1.01 maps to 50 - 10.1 = 39.9 and becomes y0, while
  // -0.5 maps to 55, a whole number that rounding outwards leaves alone.
  const IntRect box = type3DeviceBox(FixedRect{F(0.2), F(-0.5), F(0.7), F(1.01)},
                                     Matrix{F(10), 0, 0, F(-10), F(100.5), F(50)});
  EXPECT_EQ(box.x0, 102);  // 102.5 down
  EXPECT_EQ(box.x1, 108);  // 107.5 up
  EXPECT_EQ(box.y0, 39);   // 39.9 down
  EXPECT_EQ(box.y1, 55);
  const IntRect huge = type3DeviceBox(FixedRect{0, 0, F(1), F(1)}, Matrix{F(32767), 0, 0, F(32767), 0, 0});
  EXPECT_EQ(huge.x1, 0x7FFF);
  EXPECT_EQ(huge.y1, 0x7FFF);

  EXPECT_FALSE(type3MaskFits(huge));  // 32767 squared is far above the cap
  EXPECT_TRUE(type3MaskFits(box));
  // The cap is shared state that outlives this test, so it must be put back. The checks in between
  // are EXPECT, which lets a failure still reach the last line.
  const uint64_t saved = type3MaskAreaCap;
  type3MaskAreaCap = 6 * 16 - 1;
  EXPECT_FALSE(type3MaskFits(box));  // 6 x 16 pixels
  // The cap is inclusive: 96 pixels fit a cap of 96 but not one of 95.
  type3MaskAreaCap = 6 * 16;
  EXPECT_TRUE(type3MaskFits(box));
  type3MaskAreaCap = saved;
}

}  // namespace
