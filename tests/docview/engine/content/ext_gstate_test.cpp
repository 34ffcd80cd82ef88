// ExtGState dictionaries parsed into records: the keys that set values, the
// overprint pairing, blend-mode arrays, rendering intents, unclamped
// alphas, and the malformed values that fail with runtime error 2.
#include <gtest/gtest.h>

#include <string>

#include "engine/content/ext_gstate.h"
#include "engine/content/graphics_state.h"
#include "engine/runtime/arena.h"
#include "function_fixture.h"

using namespace lumora;
using namespace lumora::content;
using contenttest::errorCode;
using contenttest::ObjectDoc;

namespace {

// Writes an ExtGState dictionary into an in-memory document, parses it into a record and checks
// what comes out. The dictionary becomes object 3 and a bare font object 4, which is why a
// dictionary can name its font as 4 0 R. Parsing runs in the constructor, and the tests look at
// the error before they read the record. Members are built in the order declared, so the document
// must stay ahead of the arena, which takes the engine's context from it.
struct Parsed {
  ObjectDoc d;
  MemoryContext arena{&d.engine.context, 16384, 4096};
  ExtGStateRecord record;
  int error;  // -1: parsed
  explicit Parsed(const std::string& dict) : d({dict, "<< /Type /Font >>"}) {
    error = errorCode([&] { ExtGStateRecord::parse(&record, &arena, "GS0", d.object(3)); });
  }
};

TEST(ExtGState, ValuesAndFlags) {
  Parsed p("<< /LW 2.5 /LC 2 /LJ 1 /ML 4 /D [[3 1] 2] /ca 0.5 /CA 1.5 /BM [/Foo /Multiply] /TK false "
           "/AIS true /RI /RelativeColorimetric /Font [4 0 R 12] /SMask /None >>");
  ASSERT_EQ(p.error, -1);
  const ExtGStateRecord& r = p.record;
  EXPECT_STREQ(r.name, "GS0");
  // 2.5 in 16.16 is 2.5 x 65536 = 163840, or 0x28000.
  EXPECT_EQ(r.lineWidth, 0x28000);
  EXPECT_EQ(r.lineCap, 2);
  EXPECT_EQ(r.lineJoin, 1);
  EXPECT_EQ(r.miterLimit, 4 * kFixedOne);
  ASSERT_EQ(r.dashCount, 2u);
  EXPECT_EQ(r.dashes[0], 3 * kFixedOne);
  EXPECT_EQ(r.dashPhase, 2 * kFixedOne);
  EXPECT_EQ(r.fillAlpha, 0x8000);
  EXPECT_EQ(r.strokeAlpha, 0x18000);  // stored as given
  EXPECT_EQ(r.blendMode, 1);           // the first name the table knows
  EXPECT_EQ(r.renderingIntent, 1);
  EXPECT_EQ(r.fontNumber, 4);
  EXPECT_EQ(r.fontSize, 12 * kFixedOne);
  EXPECT_EQ(r.softMaskPresent, 1);
  EXPECT_EQ(r.alphaIsShape, 1);
  EXPECT_EQ(r.textKnockout, 0);
  // The dictionary names neither OP nor op, so the two overprint keys must report unset while the
  // rest report set.
  for (int k = 0; k < ExtGStateRecord::kKeyCount; ++k) {
    const bool expected = k != ExtGStateRecord::kStrokeOverprint && k != ExtGStateRecord::kFillOverprint;
    EXPECT_EQ(r.has(static_cast<ExtGStateRecord::Key>(k)), expected) << k;
  }

  // Applied to a state: only the keys present change it.
  AppContext& app = p.d.engine.context;
  ArenaMark mark(app.currentThread->arena);
  GraphicsStateFactory factory(&app, Matrix::identity(), IntRect{0, 0, 10, 10}, nullptr, true);
  GraphicsState* s = factory.createInitial();
  // Set by hand before the record is applied: with no overprint key in the dictionary, this 1 has
  // to survive applyTo.
  s->fillOverprint = 1;
  r.applyTo(s);
  EXPECT_EQ(s->lineCap, 2);
  EXPECT_EQ(s->dashCount, 2);
  EXPECT_EQ(s->strokeAlpha, 0x18000);
  EXPECT_EQ(s->blendMode, 1);
  EXPECT_EQ(s->fillOverprint, 1);
}

TEST(ExtGState, Cases) {
  // A row with error 2 fills its other columns only as placeholders. In the rows that parse, 0 and
  // 1 are the blend mode and intent left when no known name is given.
  struct Case {
    const char* dict;
    int error;  // -1: parsed
    int32_t blend, intent;
    int fillOp, strokeOp;  // -1: flag not set
    int32_t dashCount;     // -1: no dash
  } cases[] = {
      {"<< /D [[] 0] >>", -1, 0, 1, -1, -1, 0},  // an empty array is a solid line
      {"<< /D [[0 0] 0] >>", 2, 0, 1, -1, -1, -1},
      {"<< /D [[-1 2] 0] >>", 2, 0, 1, -1, -1, -1},
      {"<< /D 3 >>", 2, 0, 1, -1, -1, -1},
      {"<< /OP true >>", -1, 0, 1, 1, 1, -1},
      {"<< /op false /OP true >>", -1, 0, 1, 0, 1, -1},
      {"<< /op 1 >>", 2, 0, 1, -1, -1, -1},
      {"<< /BM /Foo >>", -1, 0, 1, -1, -1, -1},
      {"<< /BM /Luminosity >>", -1, 15, 1, -1, -1, -1},
      {"<< /BM [] >>", -1, 0, 1, -1, -1, -1},
      {"<< /BM [/Foo 3] >>", 2, 0, 1, -1, -1, -1},
      {"<< /BM 3 >>", 2, 0, 1, -1, -1, -1},
      {"<< /RI /Unknown >>", -1, 0, 1, -1, -1, -1},
      {"<< /RI /AbsoluteColorimetric >>", -1, 0, 3, -1, -1, -1},
      {"<< /RI /Perceptual >>", -1, 0, 0, -1, -1, -1},
      {"<< /RI 2 >>", 2, 0, 1, -1, -1, -1},
      {"<< /LC 1.5 >>", 2, 0, 1, -1, -1, -1},
      {"<< /LW /Thick >>", 2, 0, 1, -1, -1, -1},
      {"<< /AIS 1 >>", 2, 0, 1, -1, -1, -1},
      {"<< /TK /True >>", 2, 0, 1, -1, -1, -1},
      {"<< /Font [/F1 12] >>", 2, 0, 1, -1, -1, -1},
      {"<< /Font 4 0 R >>", 2, 0, 1, -1, -1, -1},
  };
  for (const Case& c : cases) {
    Parsed p(c.dict);
    EXPECT_EQ(p.error, c.error) << c.dict;
    // After a failed parse the record is not compared, since only the error matters there.
    if (c.error != -1) continue;
    const ExtGStateRecord& r = p.record;
    EXPECT_EQ(r.blendMode, c.blend) << c.dict;
    EXPECT_EQ(r.renderingIntent, c.intent) << c.dict;
    // Asking has() first separates a flag given as false (0) from one not given (-1). OP alone
    // sets both flags, while an op beside it keeps its own value for fills.
    EXPECT_EQ(r.has(ExtGStateRecord::kFillOverprint) ? r.fillOverprint : -1, c.fillOp) << c.dict;
    EXPECT_EQ(r.has(ExtGStateRecord::kStrokeOverprint) ? r.strokeOverprint : -1, c.strokeOp) << c.dict;
    EXPECT_EQ(r.has(ExtGStateRecord::kDash) ? static_cast<int32_t>(r.dashCount) : -1, c.dashCount) << c.dict;
  }
}

}  // namespace
