// Building and evaluating functions: the checks of every type, sample
// widening, ranges, nesting, bound routines of both families and function
// lists.
#include <cmath>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "function_fixture.h"

using namespace lumora;
using contenttest::errorCode;
using contenttest::ObjectDoc;
using contenttest::streamObject;

namespace {

std::string sampled(const std::string& extra, const std::string& data) {
  return streamObject("/FunctionType 0 " + extra, data);
}

// Gives the code raised while the function is built, or -1 when it builds. The function is dropped
// at once and never evaluated, so errors that could arise only in evaluation do not show here.
int buildError(const std::string& body) {
  ObjectDoc d({body});
  return errorCode([&] { d.function(3); });
}

TEST(Function, MalformedDictionariesAreRefused) {
  // The length is spelled out because the first byte is zero: without it the string would end
  // there and hold no samples.
  const std::string bytes4("\x00\x40\x80\xff", 4);
  // Several rows sit just either side of a limit. Four one-byte samples satisfy Size [4] but not
  // Size [5], and a stitching bound may equal the Domain's end (1) but not pass it (1.5). A grid
  // of 65536 x 65536 points gives code 6 instead of 2. A reversed Range is refused for type 2 but
  // accepted for type 4.
  struct Case {
    std::string body;
    int code;
  } cases[] = {
      {"<< /FunctionType 1 /Domain [0 1] >>", 2},
      {"<< /FunctionType 5 /Domain [0 1] >>", 2},
      {"<< /FunctionType 2.0 /Domain [0 1] /N 1 >>", 2},
      {"<< /FunctionType 2 /N 1 >>", 2},
      {"<< /FunctionType 2 /Domain [0 1 2] /N 1 >>", 2},
      {"<< /FunctionType 2 /Domain [0 1] >>", 2},
      {"<< /FunctionType 2 /Domain [0 1] /N 1 >>", -1},
      {"<< /FunctionType 2 /Domain [0 1] /N 1 /Range [1 0] >>", 2},
      {"<< /FunctionType 2 /Domain [0 1] /N 1 /C0 [0 0 0] >>", 2},
      {"<< /FunctionType 2 /Domain [0 1] /N 1 /C0 [0 0] /C1 [1] >>", 2},
      {"<< /FunctionType 2 /Domain [0 1 0 1] /N 1 >>", 2},
      {sampled("/Domain [0 1] /Size [4] /BitsPerSample 8", bytes4), 2},
      {sampled("/Domain [0 1] /Range [] /Size [4] /BitsPerSample 8", bytes4), 2},
      {sampled("/Domain [0 1] /Range [0 1] /Size [4] /BitsPerSample 3", bytes4), 2},
      {sampled("/Domain [0 1] /Range [0 1] /Size [4] /BitsPerSample 64", bytes4), 2},
      {sampled("/Domain [0 1] /Range [0 1] /Size [0] /BitsPerSample 8", bytes4), 2},
      {sampled("/Domain [0 1] /Range [0 1] /Size [5] /BitsPerSample 8", bytes4), 2},
      {sampled("/Domain [0 1] /Range [0 1] /Size [4] /BitsPerSample 8", bytes4), -1},
      {sampled("/Domain [0 1] /Range [0 1 0 1] /Size [4] /BitsPerSample 8 /Decode [0 1]", bytes4), 2},
      {sampled("/Domain [0 1 0 1] /Range [0 1] /Size [65536 65536] /BitsPerSample 8", bytes4), 6},
      {sampled("/Domain [0 1 0 1 0 1 0 1 0 1 0 1 0 1 0 1 0 1 0 1 0 1 0 1 0 1 0 1 0 1 0 1 0 1] /Range [0 1] "
               "/Size [1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1] /BitsPerSample 8",
               bytes4),
       2},
      {"<< /FunctionType 3 /Domain [0 1] /Functions [] /Bounds [] /Encode [] >>", 2},
      {"<< /FunctionType 3 /Domain [0 1] /Functions [<< /FunctionType 2 /Domain [0 1] /N 1 >>] "
       "/Bounds [0.5] /Encode [0 1] >>",
       2},
      {"<< /FunctionType 3 /Domain [0 1] /Functions [<< /FunctionType 2 /Domain [0 1] /N 1 >> "
       "<< /FunctionType 2 /Domain [0 1] /N 1 >>] /Bounds [0.7] /Encode [0 1 0 1] >>",
       -1},
      {"<< /FunctionType 3 /Domain [0 1] /Functions [<< /FunctionType 2 /Domain [0 1] /N 1 >> "
       "<< /FunctionType 2 /Domain [0 1] /N 1 >>] /Bounds [1] /Encode [0 1 0 1] >>",
       -1},
      {"<< /FunctionType 3 /Domain [0 1] /Functions [<< /FunctionType 2 /Domain [0 1] /N 1 >> "
       "<< /FunctionType 2 /Domain [0 1] /N 1 >>] /Bounds [1.5] /Encode [0 1 0 1] >>",
       2},
      {"<< /FunctionType 3 /Domain [0 1] /Functions [<< /FunctionType 2 /Domain [0 1 0 1] /N 1 >>] "
       "/Bounds [] /Encode [0 1] >>",
       2},
      {"<< /FunctionType 3 /Domain [0 1] /Functions [<< /FunctionType 2 /Domain [0 1] /N 1 >> "
       "<< /FunctionType 2 /Domain [0 1] /N 1 /C0 [0 0] /C1 [1 1] >>] /Bounds [0.5] /Encode [0 1 0 1] >>",
       2},
      {"<< /FunctionType 3 /Domain [0 1] /Functions [1] /Bounds [] /Encode [0 1] >>", 2},
      {streamObject("/FunctionType 4 /Domain [0 1]", "{ }"), 2},
      {streamObject("/FunctionType 4 /Domain [0 1] /Range [1 0]", "{ }"), -1},
  };
  for (const Case& c : cases) EXPECT_EQ(buildError(c.body), c.code) << c.body;
}

// Sub-function 0 is the identity and sub-function 1 adds 10, so each
// result shows both the choice and the mapped input.
TEST(Function, StitchingSelectsAndMapsTheInput) {
  // C0 10 and C1 11 make the second sub-function 10 + x, so a result of 10 or more can only have
  // come from it.
  const std::string subs =
      "/Functions [<< /FunctionType 2 /Domain [0 1] /N 1 >> << /FunctionType 2 /Domain [0 1] /C0 [10] /C1 [11] "
      "/N 1 >>]";
  // A bound belongs to the interval above it, so 0.5 gives 10. With Bounds [0.5], 0.75 lies
  // halfway through 0.5 .. 1, is encoded to 0.5 and gives 10.5. An input of 1.5 is first clipped
  // to 1 and gives 11. Under Encode [1 0], 0.125 is a quarter of the way through 0 .. 0.5 and
  // becomes 1 - 0.25 = 0.75.
  const struct {
    const char* rest;
    double x, expected;
  } cases[] = {
      {"/Bounds [0.5] /Encode [0 1 0 1]", 0.25, 0.5},
      {"/Bounds [0.5] /Encode [0 1 0 1]", 0.5, 10},
      {"/Bounds [0.5] /Encode [0 1 0 1]", 0.75, 10.5},
      {"/Bounds [0.5] /Encode [0 1 0 1]", 1.5, 11},
      {"/Bounds [0.5] /Encode [0 1 0 1]", -1, 0},
      {"/Bounds [0.5] /Encode [1 0 0 1]", 0.25, 0.5},
      {"/Bounds [0.5] /Encode [1 0 0 1]", 0.125, 0.75},
      {"/Bounds [0] /Encode [0 1 0 1]", 0, 10},
      {"/Bounds [1] /Encode [0 1 0 1]", 1, 11},  // the empty interval keeps x
  };
  for (const auto& c : cases) {
    ObjectDoc d({"<< /FunctionType 3 /Domain [0 1] " + subs + " " + c.rest + " >>"});
    graphics::FunctionRef f = d.function(3);
    // Rounds to the nearest 16.16 value, so 0.125 becomes 8192. The check below allows two units
    // of the last place for rounding in the mapping.
    Fixed in = static_cast<Fixed>(std::lround(c.x * 65536)), out = 0;
    f->evaluate(&in, &out, false);
    EXPECT_NEAR(out / 65536.0, c.expected, 2.0 / 65536) << c.rest << " x=" << c.x;
  }
  // Without bounds the single interval is the whole Domain: 3 is halfway through 2 .. 4, is
  // encoded to 0.5, and the identity passes it on.
  ObjectDoc one({"<< /FunctionType 3 /Domain [2 4] /Functions [<< /FunctionType 2 /Domain [0 1] /N 1 >>] "
                 "/Bounds [] /Encode [0 1] >>"});
  Fixed in = 3 * kFixedOne, out = 0;
  one.function(3)->evaluate(&in, &out, false);
  EXPECT_EQ(out, kFixedOne / 2);
}

TEST(Function, StitchingNestsTenLevels) {
  // The innermost exponential function counts as level one, so the loop starts at 1 and nest(10)
  // is nine stitching functions around it. Ten levels build and the eleventh is refused.
  auto nest = [](int levels) {
    std::string f = "<< /FunctionType 2 /Domain [0 1] /N 1 >>";
    for (int i = 1; i < levels; ++i)
      f = "<< /FunctionType 3 /Domain [0 1] /Functions [" + f + "] /Bounds [] /Encode [0 1] >>";
    return f;
  };
  EXPECT_EQ(buildError(nest(10)), -1);
  EXPECT_EQ(buildError(nest(11)), 2);
}

TEST(Function, SamplesWidenToTheUnitScale) {
  // The one-bit samples are the top two bits of 0x40, 0 then 1, and the set bit widens to a full
  // 0x10000. Full 8-bit and 12-bit samples widen to 0xFFFF instead. Of 24 bits the upper 16 are
  // kept, so 0x123456 becomes 0x1234.
  ObjectDoc d({sampled("/Domain [0 1] /Range [0 1] /Size [2] /BitsPerSample 8", std::string("\x00\xff", 2)),
               sampled("/Domain [0 1] /Range [0 1] /Size [2] /BitsPerSample 1", std::string("\x40", 1)),
               sampled("/Domain [0 1] /Range [0 1] /Size [2] /BitsPerSample 12", std::string("\x00\x0f\xff", 3)),
               sampled("/Domain [0 1] /Range [0 1] /Size [2] /BitsPerSample 24", std::string("\x12\x34\x56\xff\xff\x00", 6))});
  // Returns copies of the first two samples, because f is released when the lambda ends and a
  // pointer into its samples must not outlive it.
  auto s = [&](int n) {
    graphics::FunctionRef f = d.function(n);
    const Fixed* v = static_cast<graphics::SampledFunction*>(f.get())->samples();
    return std::make_pair(v[0], v[1]);
  };
  EXPECT_EQ(s(3), std::make_pair(0, 0xFFFF));
  EXPECT_EQ(s(4), std::make_pair(0, 0x10000));
  EXPECT_EQ(s(5), std::make_pair(0, 0xFFFF));
  EXPECT_EQ(s(6), std::make_pair(0x1234, 0xFFFF));
}

// One and two inputs take their own route through the samples: it must
// give what the general walk over corners gives for the same grid with
// further inputs of size 1 (which add no corner).
TEST(Function, OneAndTwoInputSamplesAgreeWithTheGeneralWalk) {
  std::string grid;  // 3 x 3 points of three 16-bit outputs
  for (int k = 0; k < 27; ++k) {
    // Spreads the values over 16 bits without a random source, so each run sees the same grid. The
    // high byte goes first, as the sample stream expects: k = 0 gives 977 = 0x03D1, stored as 03
    // D1.
    const int v = (k * 40503 + 977) & 0xFFFF;
    grid += static_cast<char>(v >> 8);
    grid += static_cast<char>(v & 0xFF);
  }
  const std::string line("\x00\x10\xf0\x33\x99\xff\x07\x80\x40\xc0", 10);  // 5 points of two bytes
  // Objects 3 and 4 share one grid, and 5 and 6 share the other; the second of each pair adds
  // inputs of size 1. Reversed Decode and Encode pairs are included, and the third output decodes
  // to -0.5 .. 2, wider than its Range, so clipping is compared too.
  ObjectDoc d({
      sampled("/Domain [0 1 -1 1] /Range [0 1 0 1 0 1.5] /Decode [0 1 1 0 -0.5 2] /Encode [0 2 2 0] "
              "/Size [3 3] /BitsPerSample 16",
              grid),
      sampled("/Domain [0 1 -1 1 0 1] /Range [0 1 0 1 0 1.5] /Decode [0 1 1 0 -0.5 2] /Encode [0 2 2 0 0 0] "
              "/Size [3 3 1] /BitsPerSample 16",
              grid),
      sampled("/Domain [-1 2] /Range [0 1 -2 2] /Encode [0.5 3.7] /Size [5] /BitsPerSample 8", line),
      sampled("/Domain [-1 2 0 1 0 1] /Range [0 1 -2 2] /Encode [0.5 3.7 0 0 0 0] /Size [5 1 1] /BitsPerSample 8",
              line),
  });
  graphics::FunctionRef two = d.function(3), twoGeneral = d.function(4);
  graphics::FunctionRef one = d.function(5), oneGeneral = d.function(6);
  // Runs from -1.25 to 3, past both ends of each Domain the first two inputs have, so both routes
  // must also clip alike.
  const Fixed values[] = {-0x14000, -0x10000, -0x4000, 0, 0x1999, 0x8000, 0xC71C, 0x10000, 0x18000, 0x20000, 0x30000};
  for (bool unit : {false, true}) {
    for (Fixed x : values) {
      // The one-input function reads only x. The general one also reads the other two, whose
      // values cannot matter because their axes have a single point.
      const Fixed in1[3] = {x, 0x4000, 0x8000};
      Fixed a[2], b[2];
      one->evaluate(in1, a, unit);
      oneGeneral->evaluate(in1, b, unit);
      ASSERT_EQ(a[0], b[0]) << x << " unit " << unit;
      ASSERT_EQ(a[1], b[1]) << x << " unit " << unit;
      for (Fixed y : values) {
        const Fixed in2[3] = {x, y, 0x4000};
        Fixed p[3], q[3];
        two->evaluate(in2, p, unit);
        twoGeneral->evaluate(in2, q, unit);
        for (int k = 0; k < 3; ++k) ASSERT_EQ(p[k], q[k]) << x << " " << y << " #" << k << " unit " << unit;
      }
    }
  }
}

TEST(Function, EvaluatesEachType) {
  // The first input varies fastest in the sample data, so the byte pairs belong to the points
  // (0,0), (1,0), (0,1) and (1,1) in that order. Object 5 refers to object 4 twice, so both of its
  // intervals use the same exponential function.
  ObjectDoc d({
      // 2 x 2 grid of two outputs, decoded onto [0 2] and [-1 1].
      sampled("/Domain [0 1 0 1] /Range [0 2 -1 1] /Decode [0 2 -1 1] /Size [2 2] /BitsPerSample 8",
              std::string("\x00\xff\xff\x00\x00\x00\xff\xff", 8)),
      "<< /FunctionType 2 /Domain [0 1] /C0 [0 0.5] /C1 [1 0] /N 2 /Range [0 0.2] >>",
      "<< /FunctionType 3 /Domain [0 1] /Functions [4 0 R 4 0 R] /Bounds [0.5] /Encode [0 1 1 0] >>",
      streamObject("/FunctionType 4 /Domain [0 1 0 1] /Range [0 1 -1 1]", "{ 2 copy add 3 1 roll sub }"),
  });
  Fixed out[2];
  Fixed corner[2] = {kFixedOne, 0};
  Fixed middle[2] = {0x8000, 0x8000};
  graphics::FunctionRef s = d.function(3);
  s->evaluate(corner, out, false);
  EXPECT_EQ(out[0], 2 * kFixedOne);  // grid point (1, 0): 255 onto [0 2]
  EXPECT_EQ(out[1], -kFixedOne);     // and 0 onto [-1 1]
  // The middle weighs all four points equally. Each output has two samples of 255 and two of 0, so
  // both land halfway through their Decode ranges, at 1 and 0.
  s->evaluate(middle, out, false);
  EXPECT_NEAR(out[0], kFixedOne, 2);
  EXPECT_NEAR(out[1], 0, 2);
  // The byte family decodes onto the unit range: [0 2] and [-1 1] reach
  // outside [0 1], so both become [0 1].
  s->evaluate(corner, out, true);
  EXPECT_EQ(out[0], kFixedOne);
  EXPECT_EQ(out[1], 0);

  graphics::FunctionRef e = d.function(4);
  Fixed x = 0x8000;
  e->evaluate(&x, out, false);
  EXPECT_EQ(out[0], 0x3333);  // 0.25 clipped by the only Range pair
  EXPECT_EQ(out[1], 0x6000);  // 0.5 - 0.25 x 0.5, no pair to clip with
  x = 2 * kFixedOne;          // clipped to the domain first
  e->evaluate(&x, out, false);
  EXPECT_EQ(out[1], 0);

  graphics::FunctionRef st = d.function(5);
  // 0.25 is halfway through the first interval and 0.75 halfway through the second. The second is
  // encoded backwards, but a midpoint stays 0.5 either way.
  for (Fixed in : {0x4000, 0xC000}) {
    st->evaluate(&in, out, false);
    EXPECT_EQ(out[1], 0x6000) << in;  // both halves map onto 0.5 of the sub-function
  }

  graphics::FunctionRef c = d.function(6);
  // For x y the program leaves x+y below x-y: 2 copy add puts the sum on top, 3 1 roll moves it
  // under the operands, and sub takes y from x. Here that is 0.25 + 0.5 = 0.75 and 0.25 - 0.5 =
  // -0.25.
  Fixed in2[2] = {0x4000, 0x8000};
  c->evaluate(in2, out, false);
  EXPECT_EQ(out[0], 0xC000);
  EXPECT_EQ(out[1], -0x4000);
  // On the unit scale -0.25 becomes (-0.25 + 1) / 2 = 0.375, which is 0x6000.
  c->evaluate(in2, out, true);  // output scale of [-1 1]: (v + 1) / 2
  EXPECT_EQ(out[1], 0x6000);
}

TEST(Function, BoundRoutinesUseStridesAndBytes) {
  ObjectDoc d({"<< /FunctionType 2 /Domain [0 1] /C0 [0 1 0.5] /C1 [1 0 0.5] /N 1 >>"});
  graphics::FunctionRef f = d.function(3);
  graphics::BoundFunction fixed = graphics::bindFunction(f, graphics::FunctionFamily::kFixed);
  graphics::BoundFunction bytes = graphics::bindFunction(f, graphics::FunctionFamily::kByte);
  // One reference is f itself and each bound function holds another, so a bound function keeps its
  // function alive.
  EXPECT_EQ(f->refCount, 3);
  Fixed in[2] = {0x4000, 0};
  Fixed out[6] = {9, 9, 9, 9, 9, 9};
  // Strides are in bytes: 8 is two Fixed values, so the results go to slots 0, 2 and 4 and the 9
  // between them must stay.
  fixed(out, 8, in, 8);
  EXPECT_EQ(out[0], 0x4000);
  EXPECT_EQ(out[1], 9);
  EXPECT_EQ(out[2], 0xC000);
  EXPECT_EQ(out[4], 0x8000);
  uint8_t bin[1] = {255};
  uint8_t bout[3];
  // Byte 255 stands for 1.0. The third output is 0.5 throughout, and 0.5 x 255 = 127.5 is cut to
  // 127.
  bytes(bout, 1, bin, 1);
  EXPECT_EQ(bout[0], 255);
  EXPECT_EQ(bout[1], 0);
  EXPECT_EQ(bout[2], 127);
}

TEST(Function, IdentityAndColorantMap) {
  contenttest::Engine e;
  graphics::FunctionRef id(e.heap()->create<graphics::IdentityFunction>(&e.context, 3u), e.heap());
  Fixed in[3] = {1, 2, 3};
  Fixed out[3] = {0, 0, 0};
  graphics::BoundFunction b = graphics::bindFunction(id, graphics::FunctionFamily::kFixed);
  b(out, 4, in, 4);
  EXPECT_EQ(out[2], 3);

  // The map is indexed by output and holds the input to copy: output 0 takes input 1 (20) and
  // output 3 takes input 0 (10). Output 1 has no entry and is written as 0, replacing the 9 placed
  // there.
  auto* map = e.heap()->create<graphics::ColorantMapFunction>(&e.context, 2u, 4u);
  map->map[0] = 1;
  map->map[3] = 0;
  graphics::FunctionRef m(map, e.heap());
  uint8_t bin[2] = {10, 20};
  uint8_t bout[4] = {9, 9, 9, 9};
  graphics::bindFunction(m, graphics::FunctionFamily::kByte)(bout, 7, bin, 1);
  EXPECT_EQ(bout[0], 20);
  EXPECT_EQ(bout[1], 0);
  EXPECT_EQ(bout[3], 10);
  // Five inputs for a map of four outputs are refused in the constructor.
  EXPECT_EQ(errorCode([&] { graphics::ColorantMapFunction f(&e.context, 5u, 4u); }), 2);
}

TEST(Function, ListsOneFunctionPerOutput) {
  // Object 3 is a proper list. Object 4 is a plain number, and object 5 starts with a function of
  // two outputs where a list takes one from each function.
  ObjectDoc d({"[<< /FunctionType 2 /Domain [0 1] /N 1 >> << /FunctionType 2 /Domain [0 1] /C0 [1] /C1 [0] /N 1 >> "
               "<< /FunctionType 2 /Domain [0 1] /C0 [0.5] /C1 [0.5] /N 1 >>]",
               "3", "[<< /FunctionType 2 /Domain [0 1] /C0 [0 0] /C1 [1 1] /N 1 >> 4 0 R]"});
  graphics::FunctionList list(&d.engine.context, d.object(3));
  EXPECT_EQ(list.count(), 3u);
  Fixed in = 0x4000, out[3];
  // The list takes the output first and the input second, the reverse of Function::evaluate.
  list.evaluate(out, &in);
  EXPECT_EQ(out[0], 0x4000);
  EXPECT_EQ(out[1], 0xC000);
  EXPECT_EQ(out[2], 0x8000);
  EXPECT_EQ(errorCode([&] { graphics::FunctionList l(&d.engine.context, d.object(4)); }), 2);
  EXPECT_EQ(errorCode([&] { graphics::FunctionList l(&d.engine.context, d.object(5)); }), 2);
}

// The lanes of an exponential function are its single evaluations: the
// exponent 1 with outputs that stay within 16.16 (inputs and slopes of
// either sign) and ones that saturate
// (large C0 and C1, a reversed domain), other exponents, inputs beyond
// the domain, and runs longer than one block of powers.
TEST(Function, ExponentialLanesAreSingleEvaluations) {
  // Some rows leave the 16.16 range, which ends just below 32768. From -30000 to 30000 the slope
  // is 60000, and with C0 30000 and C1 32767 an input of 2 asks for 30000 + 2 x 2767 = 35534.
  const char* const dictionaries[] = {
      "<< /FunctionType 2 /Domain [0 1] /C0 [0 0.2 0.6] /C1 [1 0.9 0.1] /N 1 >>",
      "<< /FunctionType 2 /Domain [-2000 3000] /C0 [-30000 5 0] /C1 [30000 -20000 1] /N 1 >>",
      "<< /FunctionType 2 /Domain [1 0] /C0 [32000] /C1 [-32000] /N 1 >>",
      "<< /FunctionType 2 /Domain [0 2] /C0 [30000 0] /C1 [32767 1] /N 1 >>",
      "<< /FunctionType 2 /Domain [-100 100] /C0 [0.5 0.25] /C1 [0.1 0.75] /N 1 >>",
      "<< /FunctionType 2 /Domain [-100 100] /C0 [100 -7.3] /C1 [-50.6 9.1] /N 1 >>",
      "<< /FunctionType 2 /Domain [0 2] /C0 [-30000 0] /C1 [-32767 1] /N 1 >>",
      "<< /FunctionType 2 /Domain [0 1] /C0 [0 1] /C1 [1 0] /N 2.5 /Range [0 0.7 0.2 1] >>",
      "<< /FunctionType 2 /Domain [0 4] /C0 [0.5] /C1 [0.1] /N 0 >>",
  };
  std::vector<Fixed> in(150);
  // Covers about -3052 to 3542 in steps of about 44, so it passes both ends of the widest Domain,
  // -2000 .. 3000.
  for (size_t j = 0; j < in.size(); ++j) in[j] = static_cast<Fixed>(static_cast<int64_t>(j) * 2900017 - 200000000);
  for (const char* dictionary : dictionaries) {
    ObjectDoc d({dictionary});
    graphics::FunctionRef f = d.function(3);
    const auto* e = static_cast<const graphics::ExponentialFunction*>(f.get());
    const uint32_t n = f->outputCount(), count = static_cast<uint32_t>(in.size());
    std::vector<Fixed> lanes(static_cast<size_t>(n) * count);
    // Each output fills a run of count values, one for each input, so output 1 of input 3 is at 1
    // x 150 + 3 = 153. The comparison below relies on this layout.
    e->evaluateExponentialLanes(in.data(), lanes.data(), count, count);
    for (uint32_t j = 0; j < count; ++j) {
      Fixed one[4] = {};
      e->evaluateExponential(&in[j], one);
      for (uint32_t i = 0; i < n; ++i) ASSERT_EQ(lanes[i * count + j], one[i]) << dictionary << " input " << j;
    }
  }
}

// The lanes of a sampled function of one or two inputs are its single
// evaluations: Domains of a power-of-two width (mapped by a shift) and of
// others, Encode ranges forwards and reversed (whose products fall below 0
// and are truncated toward zero), and inputs inside and beyond the Domain.
TEST(Function, SampledLanesAreSingleEvaluations) {
  const std::string bytes16("\x00\x40\x80\xff\x10\x90\x33\x00\xff\x20\x70\x05\xee\x81\x00\x7f", 16);
  // The grids all fit the same 16 bytes: 16 points, 4 x 4 points, 5 points of three outputs (15
  // bytes) and 2 x 2 points of three outputs (12 bytes).
  const std::string dictionaries[] = {
      "/Domain [0 1] /Range [0 1] /Size [16] /BitsPerSample 8",
      "/Domain [0 1] /Range [0 1] /Size [16] /BitsPerSample 8 /Encode [15 0]",
      "/Domain [-1 1] /Range [0 1] /Size [16] /BitsPerSample 8 /Encode [13.3 0.4]",
      "/Domain [0 3] /Range [0 1] /Size [16] /BitsPerSample 8 /Encode [15 0]",
      "/Domain [0 1 -2 2] /Range [0 1] /Size [4 4] /BitsPerSample 8 /Encode [3 0 0.5 2.7]",
      "/Domain [0 0.75 0 1] /Range [0 1] /Size [4 4] /BitsPerSample 8",
      "/Domain [0 1] /Range [0 1 0 1 0 1] /Size [5] /BitsPerSample 8 /Encode [4 0]",
      "/Domain [-1 1 0 1] /Range [0 1 0 0.5 0 1] /Size [2 2] /BitsPerSample 8 /Encode [1 0 0 1]",
  };
  // The first inputs from -1.4 to 3.2 in even steps, the second scattered
  // over -2.3 to 2.3.
  std::vector<Fixed> in(2 * 150);
  for (int32_t j = 0; j < 150; ++j) {
    in[static_cast<size_t>(j)] = j * 2011 - 91000;
    // The remainder scatters the second input so that it does not rise along with the first. For j
    // = 38, 38 x 7919 = 300922 wraps to 922 and gives -149078, about -2.27.
    in[static_cast<size_t>(150 + j)] = (j * 7919) % 300000 - 150000;
  }
  for (const std::string& dictionary : dictionaries) {
    ObjectDoc d({sampled(dictionary, bytes16)});
    graphics::FunctionRef f = d.function(3);
    auto* sf = static_cast<graphics::SampledFunction*>(f.get());
    const uint32_t m = f->inputCount(), n = f->outputCount(), count = 150;
    std::vector<Fixed> lanes(static_cast<size_t>(n) * count);
    sf->evaluateSampleLanes(in.data(), lanes.data(), count, count);
    for (uint32_t j = 0; j < count; ++j) {
      // Gathers input j from both lanes. For a function of one input the second entry is simply
      // extra.
      const Fixed one[2] = {in[j], in[count + j]};
      Fixed out[3] = {};
      // The lanes are compared with the results on the function's own scale, so the unit flag
      // stays false.
      sf->evaluateSamples(one, out, false);
      for (uint32_t k = 0; k < n; ++k) {
        ASSERT_EQ(lanes[k * count + j], out[k]) << dictionary << " input " << j << " of " << m;
      }
    }
  }
}

}  // namespace
