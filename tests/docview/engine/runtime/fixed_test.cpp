/*
 * Checks 16.16 fixed-point arithmetic against slower references written with 64-bit integers, then
 * pins the edge values by hand. The references repeat the exact rounding and saturation rules, so
 * random and boundary operands can be compared for equality rather than closeness. Multiplication
 * rounds down, division rounds toward zero, and both saturate at plus or minus 0x7FFFFFFF. The
 * later tests cover roots, powers, array scaling, sorting with a context pointer, the clock, the
 * debug log and one exported symbol.
 */
#include "engine/runtime/fixed.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace lumora {
namespace {

// Turns a decimal into 16.16: F(0.5) is 0x8000. The cast drops what is left below 1/65536, and v
// has to lie in the signed 16.16 range, from -32768 to just under 32768.
constexpr Fixed F(double v) { return static_cast<Fixed>(v * 65536.0); }

// Exact-integer references.
Fixed refMul(Fixed a, Fixed b, int* flag) {
  // The raw product has 32 fraction bits and is at most 2^62 in size, so it fits. Dividing by 2^16
  // brings it back to 16.16, which makes 2^47 the first product too large for 31 bits.
  int64_t p = static_cast<int64_t>(a) * b;
  if (p >= (int64_t{1} << 47)) {
    *flag = 1;
    return 0x7FFFFFFF;
  }
  // Strictly below, unlike the positive test: exactly -2^47 gives INT32_MIN, which is
  // representable and raises no flag.
  if (p < -(int64_t{1} << 47)) {
    *flag = 1;
    return -0x7FFFFFFF;
  }
  // Integer division truncates, so negatives are rounded by hand: p = -1 gives -(65536 / 65536) =
  // -1, where plain division would give 0.
  int64_t q = p >= 0 ? p / 65536 : -((-p + 65535) / 65536);  // floor
  return static_cast<Fixed>(q);
}

bool refDivSaturates(Fixed a, Fixed b) {
  // Tested before the divisor, so 0 / 0 counts as 0 and not as saturation.
  if (a == 0) return false;
  if (b == 0) return true;
  // Widened before llabs because the magnitude of INT32_MIN does not fit in 32 bits.
  uint64_t ua = static_cast<uint64_t>(std::llabs(static_cast<int64_t>(a)));
  uint64_t ub = static_cast<uint64_t>(std::llabs(static_cast<int64_t>(b)));
  // True when the quotient's magnitude reaches 32768.0. Cross-multiplying avoids a rounded
  // division, and both sides stay below 2^63.
  return ua * 65536 >= ub * (uint64_t{1} << 31);
}

Fixed refDiv(Fixed a, Fixed b) {
  if (a == 0) return 0;
  // The sign of a is ignored for a zero divisor: -5 / 0 also gives the positive limit.
  if (b == 0) return 0x7FFFFFFF;
  bool neg = (a < 0) != (b < 0);
  if (refDivSaturates(a, b)) return neg ? -0x7FFFFFFF : 0x7FFFFFFF;
  uint64_t ua = static_cast<uint64_t>(std::llabs(static_cast<int64_t>(a)));
  uint64_t ub = static_cast<uint64_t>(std::llabs(static_cast<int64_t>(b)));
  // Dividing magnitudes and adding the sign afterwards rounds toward zero: -1.0 / 3.0 is -21845,
  // where rounding down would give -21846.
  int64_t q = static_cast<int64_t>(ua * 65536 / ub);
  return static_cast<Fixed>(neg ? -q : q);
}

// An xorshift generator with a fixed start value. The state must not be zero, because the shifts
// and XORs would then keep it zero for good.
struct Rng {
  uint64_t s = 0x243F6A8885A308D3ull;
  uint64_t next() {
    s ^= s << 13;
    s ^= s >> 7;
    s ^= s << 17;
    return s;
  }
  // Random sign and magnitude width, so every regime is hit.
  Fixed fixed() {
    uint64_t r = next();
    // Separate bits choose the value, the shift and the sign. A shift of 0 to 31 yields small
    // magnitudes as often as large ones, which a plain 32-bit draw would rarely do.
    uint32_t mag = static_cast<uint32_t>(r) >> ((r >> 32) % 32);
    // Negated as unsigned, where wrapping is defined even for magnitudes beyond the signed range.
    return static_cast<Fixed>((r >> 40) & 1 ? 0u - mag : mag);
  }
};

TEST(FixedArith, MulDivAndPredicateAgreeWithExactReference) {
  Rng rng;
  for (int i = 0; i < 100000; ++i) {
    Fixed a = rng.fixed();
    Fixed b = rng.fixed();
    // Cleared for each pair, since the multiply sets the flag but does not reset it.
    int flag = 0, refFlag = 0;
    ASSERT_EQ(FixedMulWithOverflowCheck(a, b, &flag), refMul(a, b, &refFlag)) << a << " " << b;
    ASSERT_EQ(flag, refFlag) << a << " " << b;
    ASSERT_EQ(FixedDiv(a, b), refDiv(a, b)) << a << " / " << b;
    ASSERT_EQ(FixedDivWouldOverflow(a, b), refDivSaturates(a, b) ? 1 : 0) << a << " / " << b;
  }
}

// Quotients just below and at whole multiples of 1/65536, large and small,
// both signs: the cases a rounded division would get wrong.
TEST(FixedArith, DivideTruncatesQuotientsNextToWholeSteps) {
  Rng rng;
  for (int i = 0; i < 20000; ++i) {
    const uint32_t ub = static_cast<uint32_t>(rng.next()) >> (rng.next() % 31);
    if (ub == 0) continue;
    const uint64_t k = rng.next() % (uint64_t{1} << (1 + rng.next() % 31));  // target quotient
    // The smallest |a| with |a| * 2^16 >= k * ub, and the one below it.
    const uint64_t at = (k * ub + 65535) >> 16;
    // at is k * ub / 65536 rounded up, so it gives a quotient of at least k and at - 1 one below
    // k. When at is 0, at - 1 wraps to a huge value that the range check drops.
    for (uint64_t ua : {at, at - 1, at + 1}) {
      if (ua == 0 || ua > 0x80000000u) continue;
      // Bit 0 of sign negates a and bit 1 negates b, which covers the four sign pairs.
      for (int sign = 0; sign < 4; ++sign) {
        const Fixed a = static_cast<Fixed>(sign & 1 ? 0u - static_cast<uint32_t>(ua) : static_cast<uint32_t>(ua));
        const Fixed b = static_cast<Fixed>(sign & 2 ? 0u - ub : ub);
        ASSERT_EQ(FixedDiv(a, b), refDiv(a, b)) << a << " / " << b;
        ASSERT_EQ(FixedDivWouldOverflow(a, b), refDivSaturates(a, b) ? 1 : 0) << a << " / " << b;
      }
    }
  }
  // The largest quotients that do not saturate and the smallest that do.
  for (Fixed b : {1, 3, 0x10000, 0xFFFF, 0x7FFF, 0x8001}) {
    // With b = 3, edge is 98304, and 98304 * 65536 / 3 is exactly 2^31, the first quotient that
    // saturates.
    const int64_t edge = int64_t{b} << 15;  // |a| at 32768.0
    for (int64_t a : {edge - 1, edge, -(edge - 1), -edge}) {
      if (a > INT32_MAX || a < INT32_MIN) continue;
      EXPECT_EQ(FixedDiv(static_cast<Fixed>(a), b), refDiv(static_cast<Fixed>(a), b)) << a << " / " << b;
      EXPECT_EQ(FixedDiv(static_cast<Fixed>(a), -b), refDiv(static_cast<Fixed>(a), -b)) << a << " / " << -b;
    }
  }
  EXPECT_EQ(FixedDiv(INT32_MIN, INT32_MIN), 0x10000);
  // -32768 / 1.0 saturates to -0x7FFFFFFF, although the multiply returns INT32_MIN for the same
  // value.
  EXPECT_EQ(FixedDiv(INT32_MIN, 0x10000), static_cast<Fixed>(0x80000001u));
  // The exact result is just short of -1.0 and is cut toward zero to -65535.
  EXPECT_EQ(FixedDiv(0x7FFFFFFF, INT32_MIN), -0xFFFF);
}

TEST(FixedArith, CheckedMultiplyEdges) {
  int flag = 0;
  EXPECT_EQ(FixedMulWithOverflowCheck(0x7FFFFFFF, 0x7FFFFFFF, &flag), 0x7FFFFFFF);
  EXPECT_EQ(flag, 1);
  flag = 0;
  EXPECT_EQ(FixedMulWithOverflowCheck(0x40000000, -0x20001, &flag),
            static_cast<Fixed>(0x80000001u));
  EXPECT_EQ(flag, 1);
  // Products of exactly -2^47 give 0x80000000 without the flag.
  for (Fixed a : {INT32_MIN, 0x40000000}) {
    flag = 0;
    // Each partner makes the product -2^47: 2^31 * 2^16 in one case, 2^30 * 2^17 in the other.
    Fixed b = a == INT32_MIN ? 0x10000 : -0x20000;
    EXPECT_EQ(FixedMulWithOverflowCheck(a, b, &flag), INT32_MIN);
    EXPECT_EQ(flag, 0);
  }
  // Set beforehand to show that a good multiply leaves it alone, so a caller can run several and
  // test once at the end.
  flag = 1;
  EXPECT_EQ(FixedMulWithOverflowCheck(F(2), F(3), &flag), F(6));
  EXPECT_EQ(flag, 1);  // sticky
}

TEST(FixedArith, DivideEdges) {
  struct Case {
    Fixed a, b, q;
  } cases[] = {
      {0, 0, 0},
      {-5, 0, 0x7FFFFFFF},
      {0x3FFFFFFF, F(0.5), 0x7FFFFFFE},
      {F(16384), F(0.5), 0x7FFFFFFF},
      {F(-16384), F(0.5), static_cast<Fixed>(0x80000001u)},
      {1, 0x20000, 0},
      {F(-1), F(3), -21845},
      {F(1), F(3), 21845},
      {INT32_MIN, F(-16384), F(2)},
      {F(7), F(-2), F(-3.5)},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FixedDiv(c.a, c.b), c.q) << c.a << " / " << c.b;
    EXPECT_EQ(fixedDivide(c.a, c.b), c.q);
    if (c.a != 0) {
      // Derives the expected predicate from the quotient: either limit means saturation.
      // 0x7FFFFFFE, from 0x3FFFFFFF / 0.5, is the largest that does not.
      bool saturated = c.q == 0x7FFFFFFF || c.q == static_cast<Fixed>(0x80000001u);
      EXPECT_EQ(FixedDivWouldOverflow(c.a, c.b), saturated ? 1 : 0) << c.a << " / " << c.b;
    }
  }
  EXPECT_EQ(FixedDivWouldOverflow(0, 0), 0);
}

TEST(FixedArith, FastMultiply) {
  Fixed two = F(2), three = F(3), one = F(1), mone = F(-1), x = 0x12345, big = 0x7FFFFFFF;
  EXPECT_EQ(fixedMulFast(&two, &three), F(6));
  EXPECT_EQ(fixedMulFast(&one, &x), x);
  EXPECT_EQ(fixedMulFast(&x, &one), x);
  EXPECT_EQ(fixedMulFast(&mone, &x), -x);
  // 2 * 0x7FFFFFFF becomes 0xFFFFFFFE, which is -2 as signed. Unlike the checked multiply, this
  // one neither saturates nor reports.
  EXPECT_EQ(fixedMulFast(&two, &big), static_cast<Fixed>(0xFFFFFFFEu));  // wraps
  Fixed half = F(0.5), q = F(0.25);
  EXPECT_EQ(fixedMulFast(&half, &q), F(0.125));
  EXPECT_EQ(fixedMulFast(&three, &half), F(1.5));
}

TEST(FixedArith, BitHelpers) {
  for (int i = 0; i < 32; ++i) {
    EXPECT_EQ(highestBit(1u << i), i);
    EXPECT_EQ(highestBit((1u << i) | 1u), i);
  }
  EXPECT_EQ(highestBit(0xFFFFFFFFu), 31);
  // Zero has no highest bit and gets -17, one below the exponent of the smallest non-zero value,
  // raw 1.
  EXPECT_EQ(fixedExponent(0), -17);
  EXPECT_EQ(fixedExponent(F(1)), 0);
  EXPECT_EQ(fixedExponent(F(-4)), 2);
  EXPECT_EQ(fixedExponent(1), -16);
  EXPECT_TRUE(isIntegralFixed(F(-3)));
  EXPECT_FALSE(isIntegralFixed(F(0.5)));
}

// The root digit by digit, all 24 digits tried in turn (the rule the
// square root follows).
Fixed digitByDigitRoot(Fixed arg) {
  if (arg < 0) return 0;
  // r collects the root, w is the digit on trial, and c is w squared over 2^16: (2^23)^2 / 2^16 =
  // 2^30.
  int64_t x = arg, r = 0, w = int64_t{1} << 23, c = int64_t{1} << 30;
  for (int t = 1; t <= 24; ++t, w >>= 1, c >>= 2) {
    // What the remainder must hold to accept w: (w^2 + 2rw) / 2^16, with the cross term done as a
    // shift. From step 17 on c is 0, so an argument of 0 accepts the last eight digits and ends at
    // 0xFF.
    const int64_t trial = c + (t <= 8 ? r << (9 - t) : r >> (t - 9));
    if (trial <= x) x -= trial, r += w;
  }
  return static_cast<Fixed>(r);
}

// Every argument below 2^16, and arguments beside those where the root's
// floor steps (q^2 / 2^16 for q spread over the range), beside powers of
// two, and the largest.
TEST(FixedArith, SquareRootFollowsTheDigitRule) {
  std::vector<int64_t> args;
  for (int64_t a = 0; a < 65536; ++a) args.push_back(a);
  for (int64_t q = 256; q < (int64_t{1} << 24); q += q / 64 + 1) {
    // sqrt(arg * 2^16) crosses q where arg * 2^16 reaches q^2.
    const int64_t a = (q * q) >> 16;
    for (int64_t d = -2; d <= 2; ++d) args.push_back(a + d);
  }
  for (int b = 16; b < 31; ++b)
    for (int64_t d = -1; d <= 1; ++d) args.push_back((int64_t{1} << b) + d);
  args.push_back(0x7FFFFFFF);
  for (int64_t a : args) {
    // Drops the neighbours that fall below 0 and the squares of large q, which reach past the
    // signed range.
    if (a < 0 || a > 0x7FFFFFFF) continue;
    ASSERT_EQ(FixedSqrt(static_cast<Fixed>(a)), digitByDigitRoot(static_cast<Fixed>(a))) << a;
  }
}

TEST(FixedArith, SquareRootAndLength) {
  EXPECT_EQ(FixedSqrt(F(1)), F(1));
  EXPECT_EQ(FixedSqrt(F(4)), F(2));
  EXPECT_EQ(FixedSqrt(-1), 0);
  EXPECT_EQ(FixedSqrt(0), 0xFF);
  for (double v : {2.0, 100.0, 1000.5, 30000.0}) {
    double exact = std::sqrt(v) * 65536.0;
    EXPECT_NEAR(FixedSqrt(F(v)), exact, 3.0) << v;
  }
  // The zero vector gives a true 0, although FixedSqrt(0) is 0xFF.
  EXPECT_EQ(FixedHypot(0, 0), 0);
  EXPECT_NEAR(FixedHypot(F(3), F(4)), F(5), 8);
  EXPECT_NEAR(FixedHypot(F(-0.003), F(0.004)), F(0.005), 8);
  EXPECT_NEAR(FixedHypot(F(20000), F(-15000)), F(25000), 64);
  // The length would be about 46341, beyond 16.16, so it saturates.
  EXPECT_EQ(FixedHypot(0x7FFFFFFF, 0x7FFFFFFF), 0x7FFFFFFF);
}

TEST(FixedArith, Power) {
  EXPECT_EQ(FixedPow(0, 0), 0);
  EXPECT_EQ(FixedPow(0, F(2)), 0);
  EXPECT_EQ(FixedPow(F(2), F(0.5)), 0x16A09);
  EXPECT_EQ(FixedPow(F(0.5), F(3)), F(0.125));
  EXPECT_EQ(FixedPow(F(2), F(15)), 0x7FFFFFFF);
  EXPECT_EQ(FixedPow(F(4), F(8)), 0x7FFFFFFF);
  // A negative base has its exponent rounded down first: 2.5 becomes 2, and (-2)^2 is 4.
  EXPECT_EQ(FixedPow(F(-2), F(2.5)), F(4));
  EXPECT_EQ(FixedPow(F(-2), F(-1)), F(-0.5));
  EXPECT_EQ(FixedPow(F(-2), F(-0.5)), F(-0.5));  // floor(-0.5) = -1
  EXPECT_EQ(FixedPow(F(-3), 0), F(1));
  // 2^-20 is smaller than the 2^-16 step and comes out as 0.
  EXPECT_EQ(FixedPow(F(0.5), F(20)), 0);
  EXPECT_NEAR(FixedPow(F(10), F(2)), F(100), F(100) / 500);
  EXPECT_NEAR(FixedPow(F(0.3), F(2.2)), std::pow(0.3, 2.2) * 65536, 60);
}

TEST(FixedArith, NormalizeArray) {
  Fixed v[3] = {F(100), F(-50), 3};
  normalizeFixedArray(v, 3, 0);
  EXPECT_EQ(v[0], F(100));
  // The last argument chooses a power-of-two scale for the whole array: 100 halves the entries
  // here, 1 multiplies them by 32 below, and 0 leaves the array as it was.
  normalizeFixedArray(v, 3, F(100));
  EXPECT_EQ(v[0], F(50));
  EXPECT_EQ(v[1], F(-25));
  EXPECT_EQ(v[2], 1);  // toward zero
  Fixed w[2] = {F(1), F(-0.5)};
  normalizeFixedArray(w, 2, F(1));
  EXPECT_EQ(w[0], F(32));
  EXPECT_EQ(w[1], F(-16));
}

int compareInts(const void* l, const void* r, void* ctx) {
  // Counts calls through ctx, which also shows that the context pointer reaches the comparator. It
  // reads just the leading int, so it serves for Rec too, whose key comes first.
  ++*static_cast<int*>(ctx);
  int a = *static_cast<const int*>(l), b = *static_cast<const int*>(r);
  return a < b ? -1 : a > b;
}

TEST(FixedArith, SortWithContext) {
  int calls = 0;
  int one = 5;
  sortWithContext(&one, 1, sizeof one, &calls, compareInts);
  sortWithContext(nullptr, 0, sizeof one, &calls, compareInts);
  EXPECT_EQ(calls, 0);

  int two[2] = {9, 3};
  sortWithContext(two, 2, sizeof(int), &calls, compareInts);
  EXPECT_EQ(two[0], 3);
  EXPECT_EQ(two[1], 9);
  EXPECT_EQ(calls, 1);

  Rng rng;
  for (int n : {3, 10, 97, 1000}) {
    std::vector<int> v(n);
    for (int& x : v) x = static_cast<int>(rng.next() % 50);  // many equal keys
    std::vector<int> expect = v;
    std::sort(expect.begin(), expect.end());
    sortWithContext(v.data(), n, sizeof(int), &calls, compareInts);
    EXPECT_EQ(v, expect);
  }
  std::vector<int> same(500, 7);
  sortWithContext(same.data(), 500, sizeof(int), &calls, compareInts);
  EXPECT_EQ(same, std::vector<int>(500, 7));

  struct Rec {
    int key;
    char pad[12];
  };
  Rec recs[40];
  // 17 and 40 share no factor, so the keys are 0 to 39 once each in mixed order, and record i must
  // end up with key i.
  for (int i = 0; i < 40; ++i) recs[i] = Rec{(i * 17) % 40, {}};
  sortWithContext(recs, 40, sizeof(Rec), &calls, compareInts);
  for (int i = 0; i < 40; ++i) EXPECT_EQ(recs[i].key, i);
}

TEST(FixedArith, FormatAndClock) {
  char buf[64];
  formatFixed(buf, F(12.75));
  EXPECT_STREQ(buf, "12.000000");
  formatFixed(buf, F(-3.5));
  EXPECT_STREQ(buf, "-3.000000");
  EngineClock clock;
  EXPECT_EQ(clock.ticksPerSecond, 1000000u);
  EXPECT_EQ(clock.reserved, 0u);
  int64_t t0 = clockTicks(&clock);
  // volatile keeps the loop from being optimised away, so some work really happens between the two
  // clock readings.
  volatile uint64_t sink = 0;
  for (int i = 0; i < 2000000; ++i) sink = sink + static_cast<uint64_t>(i);
  EXPECT_GE(clockTicks(&clock), t0);
}

TEST(FixedArith, DebugLogAppendsAndDropsSilently) {
  std::string path = testing::TempDir() + "lumora_debug_log_test.txt";
  // A file left by an earlier run would be appended to and break the exact comparison below.
  std::remove(path.c_str());
  EXPECT_GT(debugLogTo(path.c_str(), "first %d\n", 1), 0);
  EXPECT_GT(debugLogTo(path.c_str(), "second %s\n", "x"), 0);
  std::ifstream in(path);
  std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(all, "first 1\nsecond x\n");
  truncateFile(path.c_str());
  std::ifstream in2(path);
  EXPECT_EQ(in2.peek(), std::char_traits<char>::eof());
  EXPECT_EQ(debugLogTo("/nonexistent-dir/x/log.txt", "lost %d\n", 3), 0);
  EXPECT_STREQ(debugLogPath(), "~/LumoraDebugLog.txt");
  std::remove(path.c_str());
}

TEST(FixedArith, ExportedUnmangledFromLibrary) {
  std::string lib = std::string(HN_LIB_DIR) + "/libdocview.so";
  // Without a built library or a working nm the test is skipped, so a failure means that the
  // symbol itself is absent.
  if (!std::ifstream(lib).good()) GTEST_SKIP() << "library not built: " << lib;
  std::string cmd = "nm -D --defined-only '" + lib + "' 2>/dev/null";
  FILE* p = popen(cmd.c_str(), "r");
  if (p == nullptr) GTEST_SKIP() << "nm not available";
  std::string out;
  char line[512];
  while (std::fgets(line, sizeof line, p) != nullptr) out += line;
  int rc = pclose(p);
  if (rc != 0 || out.empty()) GTEST_SKIP() << "nm could not read " << lib;
  // T marks a global symbol in the text section. The newline right after the name rules out longer
  // names, and the space before it rules out the mangled C++ form.
  EXPECT_NE(out.find(" T FixedMulWithOverflowCheck\n"), std::string::npos);
}

}  // namespace
}  // namespace lumora
