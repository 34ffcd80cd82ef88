// A PDF font as the font of a text run: its key, writing direction, boxes
// and extents come from the font object, and runs count it as their holder.
#include "engine/text/pdf_run_font.h"

#include <string>

#include "docview/engine/content/content_fixture.h"
#include "engine/content/graphics_state.h"

using namespace lumora;

namespace {

TEST(PdfRunFont, AnswersFromTheFontObject) {
  contenttest::Engine e;
  storetest::PdfBuilder pdf;
  // Objects are numbered from 1 in list order, so the font dictionary is object 4, its glyph
  // procedures are object 2 and the one procedure stream is object 3.
  pdf.objects = {
      "<< /Type /Catalog >>",
      "<< /x 3 0 R >>",
      "<< /Length 23 >>\nstream\n500 0 0 -200 400 800 d1\nendstream",
      "<< /Type /Font /Subtype /Type3 /FontBBox [0 -200 400 800] /FontMatrix [0.001 0 0 0.001 0 0] "
      "/CharProcs 2 0 R /Encoding << /Differences [65 /x] >> /FirstChar 65 /LastChar 65 /Widths [500] >>",
  };
  contenttest::Doc doc(e, pdf.build());
  fonts::Font* font = fonts::Font::create(&e.context, doc->loadObject(4, 0));
  ASSERT_NE(font, nullptr);
  {
    // The inner block ends the run font and the text run before the font is released at the bottom
    // of the test, since both refer to it.
    text::PdfRunFont run(font);
    // The generation starts at 9 so that reading 0 afterwards proves fontKey wrote it; the number
    // starts at 0 for the same reason.
    uint32_t number = 0, generation = 9;
    run.fontKey(&number, &generation);
    EXPECT_EQ(number, 4u);
    EXPECT_EQ(generation, 0u);
    EXPECT_TRUE(run.usable());
    EXPECT_FALSE(run.isVertical());
    EXPECT_EQ(run.holder(), font);
    EXPECT_EQ(run.glyphProgramFlags(), static_cast<uint32_t>(font->glyphProgramFlags()));
    const FixedRect box = run.textSpaceBBox();
    const FixedRect* own = font->textSpaceBBox();
    ASSERT_NE(own, nullptr);
    EXPECT_EQ(box.x1, own->x1);

    ArenaMark mark(e.context.currentThread->arena);
    content::GraphicsStateFactory factory(&e.context, Matrix::identity(), IntRect{0, 0, 10, 10}, nullptr, true);
    content::GraphicsState* state = factory.createInitial();
    state->fontSize = 10 * kFixedOne;
    text::TextRun textRun(&e.context, &e.arena, *state, &run, state->device, Matrix::identity());
    // The run takes its object number from the run font's key, so the 4 has passed from the PDF
    // object through both layers.
    EXPECT_EQ(textRun.fontObject, 4u);
  }
  font->release(&e.context.heap);
}

}  // namespace
