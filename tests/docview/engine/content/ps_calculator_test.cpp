// The calculator of Type 4 functions: compiling, every operator's results
// and errors, and the evaluation stack between evaluations.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "engine/content/ps_calculator.h"
#include "function_fixture.h"

using namespace lumora;
using contenttest::ObjectDoc;
using contenttest::streamObject;

namespace {

// Wraps a program in a Type 4 function object. The empty default domain and range declare no
// inputs and no outputs, which suits tests that look at the whole stack instead of outputs.
std::string calculatorObject(const std::string& program, const std::string& domain = "",
                             const std::string& range = "") {
  return streamObject("/FunctionType 4 /Domain [" + domain + "] /Range [" + range + "]", program);
}

// The expected text of a real: r and the 16.16 value as a plain integer, so 3.5 becomes r229376.
// Where the fixed-point result falls beside the rounded ideal, the tables spell out the integer
// instead.
std::string real(double v) { return "r" + std::to_string(static_cast<int32_t>(std::lround(v * 65536))); }

std::string runProgram(const std::string& program) { return contenttest::calculatorStack(program); }

// expected lists the final stack from bottom to top, with i, r or b before each integer, real or
// boolean, or holds E and the error code alone.
struct Case {
  const char* program;
  std::string expected;
};

// Results that leave the range saturate here: 2147483647 + 1 stays at the maximum, and 40000 cvr
// gives r2147483647 because 40000 * 65536 does not fit in 32 bits. Reals are pinned to the unit: 2
// sqrt is 92681 since 1.41421 * 65536 = 92681.9 is truncated, and 90 sin is 65535, one short of
// 1.0.
TEST(PSCalculator, OperatorResults) {
  // A right bitshift fills with zeros, so -8 shifted by -1 is 0xFFFFFFF8 >> 1 = 2147483644, and
  // shifts of 40 either way give 0. roll takes its amount modulo the count: 7 over 3 values acts
  // as 1. copy with a zero or negative count copies nothing. eq and ne accept a number against a
  // boolean and find them unequal, while an integer and a real compare by value. Text behind the
  // closing brace is ignored.
  const Case cases[] = {
      {"{ 1 2 add }", "i3"},
      {"{ 1 2.5 add }", real(3.5)},
      {"{ 2147483647 1 add }", "i2147483647"},
      {"{ 5 0 sub }", "i5"},
      {"{ 0 neg }", "i0"},
      {"{ -2147483647 1 sub neg }", "i2147483647"},
      {"{ 3 4 mul }", "i12"},
      {"{ 65536 65536 mul }", "i2147483647"},
      {"{ -65536 65536 mul }", "i-2147483648"},
      {"{ 0.5 0.25 div }", real(2.0)},
      {"{ 7 2 idiv }", "i3"},
      {"{ -7 2 idiv }", "i-3"},
      {"{ -7 2 mod }", "i-1"},
      {"{ -2147483647 1 sub dup -1 idiv exch -1 mod }", "i2147483647 i0"},
      {"{ -2147483647 1 sub neg }", "i2147483647"},
      {"{ 2.5 round }", real(3.0)},
      {"{ -2.5 round }", real(-2.0)},
      {"{ -1.5 truncate }", real(-1.0)},
      {"{ -1.5 floor }", real(-2.0)},
      {"{ -1.5 ceiling }", real(-1.0)},
      {"{ -1.5 cvi }", "i-1"},
      {"{ 3 cvr }", real(3.0)},
      {"{ 40000 cvr }", "r2147483647"},
      {"{ -3 abs 2.5 neg abs }", "i3 " + real(2.5)},
      {"{ 1 true eq }", "b0"},
      {"{ 1 true ne }", "b1"},
      {"{ 1 1.0 eq }", "b1"},
      {"{ 40000 1.0 eq }", "b0"},
      {"{ 2 1.5 gt }", "b1"},
      {"{ 1 1.5 gt }", "b0"},
      {"{ 1.5 2 lt 2 2.0 le 2.5 2 ge }", "b1 b1 b1"},
      {"{ true false or }", "b1"},
      {"{ true true xor false not }", "b0 b1"},
      {"{ 5 3 and 5 not }", "i1 i-6"},
      {"{ 1 -1 bitshift }", "i0"},
      {"{ 1 31 bitshift }", "i-2147483648"},
      {"{ 1 40 bitshift -1 -40 bitshift -8 -1 bitshift }", "i0 i0 i2147483644"},
      {"{ 100 log }", real(2.0)},
      {"{ 2.71828 ln }", "r65535"},
      {"{ 90 sin }", "r65535"},
      {"{ 30 sin }", "r32746"},
      {"{ 0 cos }", "r65535"},
      {"{ 1 1 atan }", "r2949070"},
      {"{ 0 -1 atan }", "r11796455"},
      {"{ -1 0 atan }", "r17694760"},
      {"{ 16 sqrt 2 sqrt }", real(4.0) + " r92681"},
      {"{ 0 sqrt }", "r0"},
      {"{ 2 10 exp }", real(1024.0)},
      {"{ 0 ln -5 log }", "r-2147483647 r-2147483647"},
      {"{ 1 2 3 3 1 roll }", "i3 i1 i2"},
      {"{ 1 2 3 3 -1 roll }", "i2 i3 i1"},
      {"{ 1 2 3 3 7 roll }", "i3 i1 i2"},
      {"{ 2 3 mul 2 idiv }", "i3"},
      {"{ 1 2 2 copy }", "i1 i2 i1 i2"},
      {"{ 1 2 0 copy -1 copy }", "i1 i2"},
      {"{ 1 2 3 1 index }", "i1 i2 i3 i2"},
      {"{ 1 2 exch dup pop }", "i2 i1"},
      {"{ true { 1 } if false { 2 } if }", "i1"},
      {"{ 3 dup 0 gt { 1 } { -1 } ifelse }", "i3 i1"},
      {"{ -3 dup 0 gt { 1 } { -1 } ifelse }", "i-3 i-1"},
      {"% comment\n{1 2\tadd}\r\n 7 8 junk", "i3"},
      {"{ true { true {3} if } if }", "i3"},
  };
  for (const Case& c : cases) EXPECT_EQ(runProgram(c.program), c.expected) << c.program;
}

// Unlike mul, div does not saturate: 30000 / 0.5 = 60000 exceeds 16.16 and raises 1. Wrong operand
// types give 2. Too few operands mostly give 1, but pop on an empty stack gives 2.
TEST(PSCalculator, OperatorErrors) {
  // The counts 2147483647 and -2147483648 check that copy, index and roll compare a count with the
  // depth without wrapping. Negative counts are refused with 2 by index and roll, and roll refuses
  // a count of zero too, although copy accepts both.
  const Case cases[] = {
      {"{ 1 0 div }", "E1"},
      {"{ 0 0 div }", "E1"},
      {"{ 30000 0.5 div }", "E1"},
      {"{ 7 0 mod }", "E1"},
      {"{ 7 0 idiv }", "E1"},
      {"{ 1.5 2 idiv }", "E2"},
      {"{ -1 sqrt }", "E1"},
      {"{ -2 0.5 exp }", "E1"},
      {"{ 0 0 atan }", "E1"},
      {"{ 1 true lt }", "E2"},
      {"{ true false gt }", "E2"},
      {"{ 0 1 roll }", "E2"},
      {"{ 1 3 1 roll }", "E1"},
      {"{ 1 -1 index }", "E2"},
      {"{ 1 1 index }", "E1"},
      {"{ 1 2 copy }", "E1"},
      {"{ 1 2147483647 copy }", "E1"},
      {"{ 1 2147483647 index }", "E1"},
      {"{ 1 2 2147483647 1 roll }", "E1"},
      {"{ 1 2 -2147483648 1 roll }", "E2"},
      {"{ dup }", "E1"},
      {"{ pop }", "E2"},
      {"{ 1 exch }", "E1"},
      {"{ add }", "E1"},
      {"{ neg }", "E1"},
      {"{ true neg }", "E2"},
      {"{ and }", "E1"},
      {"{ 1 and }", "E2"},
      {"{ 1 true and }", "E2"},
      {"{ 1.5 2.5 or }", "E2"},
      {"{ 1 { 2 } if }", "E2"},
      {"{ 1 2.5 bitshift }", "E2"},
      {"{ true cvi }", "E2"},
      {"{ 1 { 2 } }", "E1"},
  };
  for (const Case& c : cases) EXPECT_EQ(runProgram(c.program), c.expected) << c.program;
}

// A program has to open with a brace, and if and ifelse need their procedures directly before
// them: a number in between, or one procedure where ifelse wants two, gives 2. An integer literal
// beyond 32 bits is refused here, whereas arithmetic that goes beyond them saturates.
TEST(PSCalculator, CompileErrors) {
  const Case cases[] = {
      {"1 { 2 }", "E1"},
      {"}", "E2"},
      {"{ 1 add", "E2"},
      {"", "E2"},
      {"{ foo }", "E2"},
      {"{ 1 addx }", "E2"},
      {"{ { 1 } 2 if }", "E2"},
      {"{ { 1 } ifelse }", "E2"},
      {"{ if }", "E2"},
      {"{ 99999999999 }", "E2"},
      {"{ 1 (text) }", "E2"},
  };
  for (const Case& c : cases) EXPECT_EQ(runProgram(c.program), c.expected) << c.program;
}

TEST(PSCalculator, CompilesOperatorsIntoInstructions) {
  // The fixture numbers the given objects from 3, so the first program is function 3 and the
  // second function 4.
  ObjectDoc d({calculatorObject("{2 3 sub}"), calculatorObject("{ dup 0 gt { 1 } { -1 } ifelse }")});
  graphics::FunctionRef sub = d.function(3);
  graphics::FunctionRef cond = d.function(4);
  // The count is of instructions and not of words: {2 3 sub} has three words and the program with
  // ifelse has more, yet both give 4.
  EXPECT_EQ(static_cast<graphics::CalculatorFunction*>(sub.get())->calculator()->program()->count, 4u);
  EXPECT_EQ(static_cast<graphics::CalculatorFunction*>(cond.get())->calculator()->program()->count, 4u);
}

// Evaluations start from an empty stack whatever the last one left, and an
// evaluation cannot reach below its own inputs.
TEST(PSCalculator, EvaluationsAreIndependent) {
  ObjectDoc d({calculatorObject("{ 5 6 7 add }", "0 1", "0 1"), calculatorObject("{ pop pop }", "0 1", "0 1")});
  graphics::FunctionRef keeps = d.function(3);
  Fixed in = 0x8000, out = 0;
  for (int k = 0; k < 3; ++k) {
    // Each run leaves the input, 5 and 13 on the stack. The one output comes from the top, and the
    // integer 13 is converted to 16.16.
    keeps->evaluate(&in, &out, false);
    EXPECT_EQ(out, 13 << 16);
  }
  graphics::FunctionRef under = d.function(4);
  // The domain declares one input, so the second pop finds nothing and raises 2, as pop on an
  // empty stack does.
  EXPECT_EQ(contenttest::errorCode([&] { under->evaluate(&in, &out, false); }), 2);
}

// A program that doubles the stack without end stops at the depth limit.
TEST(PSCalculator, StackGrowthIsBounded) {
  // The first copy leaves 2 values, 2 copy makes 4, 4 copy makes 8, and 4096 copy would reach
  // 8192. The limit lies somewhere on that way and has its own code, 6, apart from the 1 of a
  // missing operand.
  EXPECT_EQ(runProgram("{ 1 1 copy 2 copy 4 copy 8 copy 16 copy 32 copy 64 copy 128 copy 256 copy 512 copy "
                       "1024 copy 2048 copy 4096 copy }"),
            "E6");
}

// Procedures nested deeper than the stack allows stop with error 4.
TEST(PSCalculator, DeepNestingStopsAtTheStackHeadroom) {
  // Builds { true { true { ... } if } if 1 }, with 200000 procedures inside each other.
  std::string program = "{";
  for (int i = 0; i < 200000; ++i) program += " true {";
  for (int i = 0; i < 200000; ++i) program += " } if";
  program += " 1 }";
  ObjectDoc d({calculatorObject(program, "", "0 1")});
  graphics::FunctionRef f = d.function(3);
  Fixed out = 0;
  // Only the evaluation is expected to fail; creating the function above must succeed. With an
  // empty domain there are no inputs, hence the null pointer.
  EXPECT_EQ(contenttest::errorCode([&] { f->evaluate(nullptr, &out, false); }), 4);
}

// Straight-line programs run in a compact form: every one gives the
// interpreter's outputs and error codes for each pair of inputs, branches
// and stacks the pre-pass cannot follow stay with the interpreter.
TEST(PSCalculator, CompactFormAgreesWithTheInterpreter) {
  struct Program {
    const char* text;
    // Whether a compact form is expected to exist once the program has been evaluated with two
    // inputs and three outputs.
    bool compact;
  };
  // A count for copy, index or roll may pass through dup or exch and still be known beforehand, as
  // in 1 2 exch copy, where the count is 1. It is not known when it is computed from an input. The
  // other programs without a compact form branch, compare, reach below the inputs, or leave a
  // boolean among the three outputs; a boolean that is popped again does no harm.
  const Program programs[] = {
      {"{ 2 copy mul }", true},
      {"{ 2 copy mul abs 3 1 roll abs exch abs }", true},
      {"{ dup add exch 3 mul 1 index 1 index sub }", true},
      {"{ 1 2 3 0 copy -1 copy 5 -2 roll 2 1 roll }", true},
      {"{ 32767 32767 mul 3 1 roll 2147483647 add neg }", true},
      {"{ -2147483647 1 sub neg 0.5 mul exch 40000 mul }", true},
      {"{ 2 copy div 3 1 roll exch div 1 }", true},
      {"{ cvi exch cvi 1 index cvr 3 1 roll add dup }", true},
      {"{ 2 copy add 30000 mul exch 30000 mul 3 -1 roll 30000 0.5 div add }", true},
      {"{ true pop 1 2 4 3 roll 1.5 }", true},
      {"{ neg exch neg 1 index abs }", true},
      {"{ 2 dup copy add add }", true},
      {"{ 1 2 exch copy }", true},
      {"{ -65536 65536 mul 65536 65536 mul 2147483647 1 add }", true},
      {"{ dup 0 gt { 1 } { -1 } ifelse 0 }", false},
      {"{ 2 copy 1 add cvi copy }", false},
      {"{ pop pop pop 1 2 }", false},
      {"{ true 1 }", false},
      {"{ 2 copy lt 1 }", false},
      {"{ 2 copy 4 index }", false},
  };
  // Zero, fractions, both ends of the range and the smallest unit, so that sums and products
  // saturate in both directions and divisions meet zero.
  const Fixed values[] = {0, 0x8000, 0x10000, -0x10000, 3 << 16, 0x7FFF0000, -0x7FFF0000, 0x7FFFFFFF, -0x7FFFFFFF, 1};
  for (const Program& p : programs) {
    ObjectDoc d({calculatorObject(p.text, "0 1 0 1", "0 1 0 1 0 1")});
    graphics::FunctionRef f = d.function(3);
    calculator::PSCalculator* c = static_cast<graphics::CalculatorFunction*>(f.get())->calculator();
    for (Fixed x : values) {
      for (Fixed y : values) {
        const Fixed in[2] = {x, y};
        Fixed fast[3] = {0, 0, 0}, slow[3] = {0, 0, 0};
        const int fastError = contenttest::errorCode([&] { c->evaluate(in, 2, fast, 3); });
        const int slowError = contenttest::errorCode([&] { c->interpret(in, 2, slow, 3); });
        ASSERT_EQ(fastError, slowError) << p.text << " " << x << " " << y;
        // A negative code means no error. After an error only the codes have to agree, since the
        // outputs are then not compared.
        if (fastError < 0) {
          for (int k = 0; k < 3; ++k) ASSERT_EQ(fast[k], slow[k]) << p.text << " " << x << " " << y << " #" << k;
        }
      }
    }
    EXPECT_EQ(c->hasCompactForm(), p.compact) << p.text;
  }
}

// Many evaluations at once through the compact form give each one's
// outputs, for batches of every size up to the most one call takes; a
// program that divides evaluates one set at a time, and so does one
// without a compact form.
TEST(PSCalculator, LaneFormAgreesWithEvaluationsOneAtATime) {
  const char* programs[] = {
      "{ 2 copy mul }",
      "{ 2 copy mul abs 3 1 roll abs exch abs }",
      "{ dup add exch 3 mul 1 index 1 index sub }",
      "{ 1 2 3 0 copy -1 copy 5 -2 roll 2 1 roll }",
      "{ 32767 32767 mul 3 1 roll 2147483647 add neg }",
      "{ -2147483647 1 sub neg 0.5 mul exch 40000 mul }",
      "{ cvi exch cvi 1 index cvr 3 1 roll add dup }",
      "{ 2 copy add 30000 mul exch 30000 mul 3 -1 roll 30000 0.5 add add }",
      "{ true pop 1 2 4 3 roll 1.5 }",
      "{ neg exch neg 1 index abs }",
      "{ 2 dup copy add add }",
      "{ -65536 65536 mul 65536 65536 mul 2147483647 1 add }",
      "{ cvi exch cvi 2 copy mul }",
      // Rolls of many slots: by more than 8 of 12, by 10 of 20, by 3 of 12.
      "{ 0.1 0.2 0.3 0.4 0.5 0.6 0.7 0.8 0.9 1.1 12 10 roll sub sub sub sub sub sub sub sub sub }",
      "{ 0.1 0.2 0.3 0.4 0.5 0.6 0.7 0.8 0.9 1.1 1.2 1.3 1.4 1.5 1.6 1.7 1.8 1.9 20 10 roll "
      "sub sub sub sub sub sub sub sub sub sub sub sub sub sub sub sub sub }",
      "{ 0.1 0.2 0.3 0.4 0.5 0.6 0.7 0.8 0.9 1.1 12 3 roll sub sub sub sub sub sub sub sub sub }",
  };
  const Fixed values[] = {0, 0x8000, 0x10000, -0x10000, 3 << 16, 0x7FFF0000, -0x7FFF0000, 0x7FFFFFFF, -0x7FFFFFFF, 1,
                          -0x12345, 0x2468A};
  constexpr uint32_t L = calculator::kCompactLanes;
  for (const char* text : programs) {
    ObjectDoc d({calculatorObject(text, "0 1 0 1", "0 1 0 1 0 1")});
    graphics::FunctionRef f = d.function(3);
    calculator::PSCalculator* c = static_cast<graphics::CalculatorFunction*>(f.get())->calculator();
    // Values lie by component and not by set: component k of set j is at k * L + j. The stride is
    // L even when fewer sets are filled.
    Fixed in[2 * L], out[3 * L];
    // evaluateLanes does not build the compact form itself. It returns false until evaluate has
    // run once with the same numbers of inputs and outputs.
    ASSERT_FALSE(c->evaluateLanes(in, 2, out, 3, 1)) << text << ": before the compact form";
    const Fixed first[2] = {0, 0};
    Fixed ignored[3];
    c->evaluate(first, 2, ignored, 3);
    for (uint32_t count = 1; count <= L; ++count) {
      for (uint32_t j = 0; j < count; ++j) {
        // The steps 7 and 5 share no factor with 12, so twelve neighbouring sets meet every value
        // once in each component. The count shifts the start: for a count of 1 the pair is
        // values[1] and values[3].
        in[j] = values[(j * 7 + count) % 12];
        in[L + j] = values[(j * 5 + 3 * count) % 12];
      }
      // The filler keeps results of the previous, shorter batch from passing for results of this
      // one.
      std::fill(std::begin(out), std::end(out), 0x5A5A5A5A);
      ASSERT_TRUE(c->evaluateLanes(in, 2, out, 3, count)) << text;
      for (uint32_t j = 0; j < count; ++j) {
        const Fixed one[2] = {in[j], in[L + j]};
        Fixed want[3] = {0, 0, 0};
        c->interpret(one, 2, want, 3);
        for (uint32_t k = 0; k < 3; ++k) ASSERT_EQ(out[k * L + j], want[k]) << text << " " << count << " " << j;
      }
    }
    // The arrays have room for L sets, so a larger count has to be refused before anything is read
    // or written.
    EXPECT_FALSE(c->evaluateLanes(in, 2, out, 3, L + 1)) << text;
    EXPECT_FALSE(c->evaluateLanes(in, 1, out, 3, 4)) << text << ": other counts";
  }
  // The first program has a compact form but divides, and the second has none. Both return false,
  // which tells the caller to evaluate the sets singly.
  for (const char* text : {"{ 2 copy div 3 1 roll exch div 1 }", "{ dup 0 gt { 1 } { -1 } ifelse 0 }"}) {
    ObjectDoc d({calculatorObject(text, "0 1 0 1", "0 1 0 1 0 1")});
    graphics::FunctionRef f = d.function(3);
    calculator::PSCalculator* c = static_cast<graphics::CalculatorFunction*>(f.get())->calculator();
    // Both inputs are 1.0 because zeros would make the division raise an error in this first
    // evaluation, outside of any errorCode.
    const Fixed first[2] = {0x10000, 0x10000};
    Fixed out[3 * L];
    c->evaluate(first, 2, out, 3);
    Fixed in[2 * L] = {};
    EXPECT_FALSE(c->evaluateLanes(in, 2, out, 3, 2)) << text;
  }
}

// Products of hostile reals in the lane form, every pair of factors in
// full batches and in a batch with a tail: the high word at both ends of
// what fits, results of exactly -2^31 and 2^31, factors of -2^31.
TEST(PSCalculator, LaneProductsSaturateAsOneEvaluation) {
  // For inputs x and y the stack goes from x y x*y through the roll to x*y x y, and ends as x*y, x
  // and y*y. The middle output shows that a saturating product leaves its neighbour alone.
  ObjectDoc d({calculatorObject("{ 2 copy mul 3 1 roll dup mul }", "0 1 0 1", "0 1 0 1 0 1")});
  graphics::FunctionRef f = d.function(3);
  calculator::PSCalculator* c = static_cast<graphics::CalculatorFunction*>(f.get())->calculator();
  const Fixed first[2] = {0, 0};
  Fixed ignored[3];
  c->evaluate(first, 2, ignored, 3);
  // 0xB504F3 is the largest value whose square still fits, and the square of 0xB504F4 saturates.
  // 128.0 * 256.0 is exactly 2^31 units, one too many, while -128.0 * 256.0 is -2^31 and fits.
  const Fixed values[] = {0,          1,           -1,         0x10000,     -0x10000,    0x800000,   -0x800000,
                          0x1000000,  -0x1000000,  0x7FFFFFFF, -0x7FFFFFFF, INT32_MIN,   0xB504F3,   -0xB504F3,
                          0xB504F4,   0x7FFF0000,  -0x7FFF0000, 0x8000,     0x7FFF8000,  -0x7FFF7FFF};
  constexpr uint32_t L = calculator::kCompactLanes;
  std::vector<std::pair<Fixed, Fixed>> pairs;
  for (Fixed x : values)
    for (Fixed y : values) pairs.emplace_back(x, y);
  // The 20 values give 400 pairs. Batches of 7 must fit in the L slots of the arrays, and the last
  // of them holds a single pair, since 400 = 57 * 7 + 1.
  for (uint32_t count : {L, 7u}) {
    for (size_t start = 0; start < pairs.size(); start += count) {
      const uint32_t n = static_cast<uint32_t>(std::min<size_t>(count, pairs.size() - start));
      Fixed in[2 * L], out[3 * L];
      for (uint32_t j = 0; j < n; ++j) {
        in[j] = pairs[start + j].first;
        in[L + j] = pairs[start + j].second;
      }
      ASSERT_TRUE(c->evaluateLanes(in, 2, out, 3, n));
      for (uint32_t j = 0; j < n; ++j) {
        const Fixed one[2] = {in[j], in[L + j]};
        Fixed want[3] = {0, 0, 0};
        c->interpret(one, 2, want, 3);
        for (uint32_t k = 0; k < 3; ++k) ASSERT_EQ(out[k * L + j], want[k]) << in[j] << " " << in[L + j] << " #" << k;
      }
    }
  }
}

}  // namespace
