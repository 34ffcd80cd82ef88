/*
 * Compiles a PostScript calculator function into procedures held in an arena and evaluates it on
 * 16.16 numbers. The constructor runs the keyword lexer, whose handlers append instructions, each
 * a routine pointer with its operand, to the innermost open procedure. evaluateOther tries to turn
 * a program without branches into steps on numbered slots, which runCompact and runCompactLanes
 * execute; otherwise interpret runs the instructions on a typed stack. The routines and both step
 * loops repeat the same arithmetic, so a change to one must be made in the others.
 */
#include "engine/content/ps_calculator.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "engine/content/stack_headroom.h"
#include "engine/runtime/app_context.h"
#include "engine/runtime/arena.h"
#include "engine/runtime/error.h"
#include "engine/runtime/thread.h"
#include "engine/store/dataio/data_stream.h"
#include "engine/store/pdf/handle.h"
#include "engine/store/pdf/parser.h"

namespace lumora {
namespace calculator {

namespace {

// Rotates the n entries from base up by shift (0 <= shift < n): the entry
// at i moves to i + shift, the top ones wrap to the bottom.
template <typename T>
void rotateUp(T* base, int32_t n, int32_t shift) {
  // std::rotate makes base[n - shift] the new first entry: a b c d with shift 1 becomes d a b c.
  std::rotate(base, base + (n - shift), base + n);
}

// rotateUp of the n slots of kCompactLanes words from base by shift slots:
// the smaller part through a buffer, the other moved whole.
void rotateSlotsUp(int32_t* base, uint32_t n, uint32_t shift) {
  // Counts here are slots, not words. With n = 20 and shift = 3 the top 3 slots wait in held while
  // the lower 17 move up; with shift = 15 the lower 5 are held while the upper 15 move down.
  constexpr uint32_t kBuffered = 8;
  constexpr size_t kSlot = sizeof(int32_t) * kCompactLanes;
  const uint32_t rest = n - shift;
  int32_t held[kBuffered * kCompactLanes];
  if (shift <= kBuffered) {
    std::memcpy(held, base + static_cast<size_t>(rest) * kCompactLanes, kSlot * shift);
    // Source and target may overlap, hence memmove. It overwrites the top slots, which is why they
    // were saved first.
    std::memmove(base + static_cast<size_t>(shift) * kCompactLanes, base, kSlot * rest);
    std::memcpy(base, held, kSlot * shift);
  } else if (rest <= kBuffered) {
    std::memcpy(held, base, kSlot * rest);
    std::memmove(base, base + static_cast<size_t>(rest) * kCompactLanes, kSlot * shift);
    std::memcpy(base + static_cast<size_t>(shift) * kCompactLanes, held, kSlot * rest);
  } else {
    rotateUp(base, static_cast<int32_t>(n * kCompactLanes), static_cast<int32_t>(shift * kCompactLanes));
  }
}

// count words from one array to another that does not overlap it; the
// short runs of inputs, outputs and copies without a loop.
inline void copyWords(int32_t* to, const int32_t* from, uint32_t count) {
  // Each case copies one word and falls into the next, so a count of 3 copies words 2, 1 and 0.
  // Counts above 4 take the loop.
  switch (count) {
    case 4:
      to[3] = from[3];
      [[fallthrough]];
    case 3:
      to[2] = from[2];
      [[fallthrough]];
    case 2:
      to[1] = from[1];
      [[fallthrough]];
    case 1:
      to[0] = from[0];
      [[fallthrough]];
    case 0:
      return;
    default:
      for (uint32_t k = 0; k < count; ++k) to[k] = from[k];
  }
}

constexpr int32_t kIntMax = 0x7FFFFFFF;
constexpr int32_t kIntMin = static_cast<int32_t>(0x80000000u);

[[noreturn]] void fail(int32_t code) { throwRuntimeError(code); }

// Callers add or multiply in 64 bits and narrow here, so a result out of range stops at the limit
// instead of wrapping.
Fixed saturate64(int64_t v) {
  if (v > kFixedMax) return kFixedMax;
  if (v < kFixedMin) return kFixedMin;
  return static_cast<Fixed>(v);
}

// The one conversion of a floating-point result to 16.16: scale, truncate
// toward zero, saturate (NaN and infinities included), identical on every
// build.
Fixed fromDouble(double v) {
  // The tests come before the cast because casting a NaN or an out-of-range double to an integer
  // is undefined. 1.5 scales to 98304 and is kept; 40000.0 scales to 2621440000 and becomes
  // kFixedMax.
  double s = v * 65536.0;
  if (std::isnan(s)) return kFixedMin;
  if (s >= 2147483647.0) return kFixedMax;
  if (s <= -2147483647.0) return kFixedMin;
  return static_cast<Fixed>(s);
}

// The value passes through a float, which has 24 significant bits, so from 256.0 upward the lowest
// fraction bits can round off. A direct conversion to double would change results of exp, ln, log,
// sin, cos and atan.
double toDouble(Fixed v) { return static_cast<double>(static_cast<float>(v) * (1.0f / 65536.0f)); }

// Integers are widened to 16.16, reals pass unchanged and a boolean is a bad-data error.
Fixed fixedRealOf(const Entry& e) {
  if (e.type == kReal) return e.value;
  if (e.type == kInteger) return content::OperandStack::integerToFixed(e.value);
  fail(kErrBadData);
}

// The negative of kIntMin does not fit in 32 bits, so it becomes kIntMax.
int32_t negateInt(int32_t v) { return v == kIntMin ? kIntMax : -v; }

// Literals and control.
void pushInteger(const Instruction* i, PSCalculator* c) { c->push(kInteger, i->value); }
void pushRealLiteral(const Instruction* i, PSCalculator* c) { c->push(kReal, i->value); }
// Only the low byte decides, and the entry is stored as exactly 1 or 0 so that two booleans can be
// compared by value.
void pushBoolean(const Instruction* i, PSCalculator* c) { c->push(kBoolean, i->value & 0xFF ? 1 : 0); }
// compileIf and compileIfElse remove the procedure literals they use. One that is still in the
// program when it runs has no operator to take it, and is an error.
void procedureLiteral(const Instruction*, PSCalculator*) { fail(kErrEnvironment); }
void runIf(const Instruction* i, PSCalculator* c) {
  // The condition is popped first, so the body sees the stack beneath it. Each nested body is a
  // recursive call of run, hence the headroom check before it is entered.
  int b = c->popBool();
  if (b) {
    c->checkHeadroom();
    c->run(i->procedure);
  }
}
void runIfElse(const Instruction* i, PSCalculator* c) {
  int b = c->popBool();
  c->checkHeadroom();
  c->run(b ? i->pair->then : i->pair->otherwise);
}

// Arithmetic.
void opAdd(const Instruction*, PSCalculator* c) {
  // Two integers give an integer that saturates; one real operand makes the result real, so 1 and
  // 0.5 give 98304, which is 1.5. Both operands are converted before the deeper entry is
  // overwritten with the result.
  c->need(2, kErrEnvironment);
  Entry& a = c->top(1);
  Entry& b = c->top(0);
  if (a.type == kInteger && b.type == kInteger) {
    int64_t s = static_cast<int64_t>(a.value) + b.value;
    a.value = s > kIntMax ? kIntMax : s < kIntMin ? kIntMin : static_cast<int32_t>(s);
  } else {
    Fixed x = fixedRealOf(a), y = fixedRealOf(b);
    a.type = kReal;
    a.value = saturate64(static_cast<int64_t>(x) + y);
  }
  c->drop(1);
}
void opMul(const Instruction*, PSCalculator* c) {
  c->need(2, kErrEnvironment);
  Entry& a = c->top(1);
  Entry& b = c->top(0);
  if (a.type == kInteger && b.type == kInteger) {
    int64_t p = static_cast<int64_t>(a.value) * b.value;
    // The limit follows the operand signs: equal signs give kIntMax, different signs kIntMin.
    if (p > kIntMax || p < kIntMin)
      a.value = (a.value < 0) == (b.value < 0) ? kIntMax : kIntMin;
    else
      a.value = static_cast<int32_t>(p);
  } else {
    Fixed x = fixedRealOf(a), y = fixedRealOf(b);
    a.type = kReal;
    // The product of two 16.16 numbers has 32 fraction bits, and the shift brings it back to 16,
    // rounding down. 1.5 x 2.5 is 98304 x 163840 >> 16 = 245760, or 3.75.
    a.value = saturate64((static_cast<int64_t>(x) * y) >> 16);
  }
  c->drop(1);
}
void opDiv(const Instruction*, PSCalculator* c) {
  c->need(2, kErrEnvironment);
  Fixed b = fixedRealOf(c->top(0));
  Fixed a = fixedRealOf(c->top(1));
  // The quotient is real even for two integers: 6 and 4 give 1.5. Where add and mul saturate, a
  // quotient out of range is an error, as is a zero divisor.
  if (b == 0 || FixedDivWouldOverflow(a, b)) fail(kErrEnvironment);
  c->drop(2);
  c->pushReal(FixedDiv(a, b));
}
void opIdiv(const Instruction*, PSCalculator* c) {
  c->need(2, kErrEnvironment);
  int32_t b = c->popInteger();
  int32_t a = c->popInteger();
  if (b == 0) fail(kErrEnvironment);
  // kIntMin / -1 does not fit in 32 bits and is undefined in C++, so it is answered with kIntMax.
  // Other quotients truncate toward zero: -7 and 2 give -3.
  c->push(kInteger, (a == kIntMin && b == -1) ? kIntMax : a / b);
}
void opMod(const Instruction*, PSCalculator* c) {
  c->need(2, kErrEnvironment);
  int32_t b = c->popInteger();
  int32_t a = c->popInteger();
  if (b == 0) fail(kErrEnvironment);
  // Any remainder by -1 is 0; answering it directly avoids kIntMin % -1, which is undefined. The
  // sign follows the dividend, so -5 and 3 give -2.
  c->push(kInteger, b == -1 ? 0 : a % b);
}
void opNeg(const Instruction*, PSCalculator* c) {
  c->need(1, kErrEnvironment);
  Entry& a = c->top();
  if (a.type == kInteger)
    a.value = negateInt(a.value);
  else if (a.type == kReal)
    a.value = a.value == kIntMin ? kFixedMax : -a.value;
  else
    fail(kErrBadData);
}
void opAbs(const Instruction*, PSCalculator* c) {
  c->need(1, kErrEnvironment);
  Entry& a = c->top();
  if (a.type != kInteger && a.type != kReal) fail(kErrBadData);
  if (a.value < 0 && a.value != kIntMin) a.value = -a.value;
}
void opSqrt(const Instruction*, PSCalculator* c) {
  Fixed a = c->popReal();
  if (a < 0) fail(kErrEnvironment);
  // Exact floor of the root of a x 2^16.
  uint64_t v = static_cast<uint64_t>(a) << 16;
  // The root in double may be rounded, so the loops below step r to the exact floor. For 2.0, v is
  // 131072 << 16 = 8589934592 and r ends at 92681, about 1.4142.
  uint64_t r = static_cast<uint64_t>(std::sqrt(static_cast<double>(v)));
  while (r * r > v) --r;
  while ((r + 1) * (r + 1) <= v) ++r;
  c->pushReal(static_cast<Fixed>(r));
}
void opExp(const Instruction*, PSCalculator* c) {
  Fixed b = c->popReal();
  Fixed a = c->popReal();
  // A negative base is accepted only with a whole exponent, so any fraction bit in b is an error.
  // Zero to a negative power would divide by zero; zero to the power zero goes on to std::pow,
  // which gives 1.
  if (a < 0 && (b & 0xFFFF) != 0) fail(kErrEnvironment);
  if (a == 0 && b < 0) fail(kErrEnvironment);
  c->pushReal(fromDouble(std::pow(toDouble(a), toDouble(b))));
}
void opLn(const Instruction*, PSCalculator* c) {
  Fixed a = c->popReal();
  // Zero and negative operands give kFixedMin rather than an error, and std::log sees only
  // positive values.
  c->pushReal(a <= 0 ? kFixedMin : fromDouble(std::log(toDouble(a))));
}
void opLog(const Instruction*, PSCalculator* c) {
  Fixed a = c->popReal();
  c->pushReal(a <= 0 ? kFixedMin : fromDouble(std::log10(toDouble(a))));
}
// 1143 is about pi / 180 in 16.16. 90 degrees is 5898240 and becomes 102870, close to pi / 2.
Fixed degreesToRadians(Fixed a) { return static_cast<Fixed>((static_cast<int64_t>(a) * 1143) >> 16); }
void opSin(const Instruction*, PSCalculator* c) {
  Fixed r = degreesToRadians(c->popReal());
  c->pushReal(fromDouble(std::sin(toDouble(r))));
}
void opCos(const Instruction*, PSCalculator* c) {
  Fixed r = degreesToRadians(c->popReal());
  // The cosine is taken as the sine a quarter turn further on; 102943 is pi / 2 in 16.16. The sum
  // cannot overflow, as the conversion to radians leaves r far below the 32-bit limit.
  c->pushReal(fromDouble(std::sin(toDouble(r + 102943))));
}
void opAtan(const Instruction*, PSCalculator* c) {
  Fixed b = c->popReal();
  Fixed a = c->popReal();
  if (a == 0 && b == 0) fail(kErrEnvironment);
  Fixed r = fromDouble(std::atan2(toDouble(a), toDouble(b)));
  // 3754936 is 180 / pi in 16.16. std::atan2 gives negative angles for the lower half plane, and
  // adding 360 degrees moves them up: a = -1 with b = 0 gives about -90, then about 270.
  Fixed d = static_cast<Fixed>((static_cast<int64_t>(r) * 3754936) >> 16);
  if (d < 0) d += 360 << 16;
  c->pushReal(d);
}

// Conversions and rounding.
Entry& numberOnTop(PSCalculator* c) {
  // The caller gets a reference into the stack and changes the entry in place. A boolean is bad
  // data.
  c->need(1, kErrEnvironment);
  Entry& a = c->top();
  if (a.type != kInteger && a.type != kReal) fail(kErrBadData);
  return a;
}
void opCvi(const Instruction*, PSCalculator* c) {
  Entry& a = numberOnTop(c);
  if (a.type == kReal) {
    a.type = kInteger;
    // Division truncates toward zero where a right shift would round down: -1.5 is -98304 and
    // gives -1.
    a.value = a.value / 65536;
  }
}
void opCvr(const Instruction*, PSCalculator* c) {
  Entry& a = numberOnTop(c);
  if (a.type == kInteger) {
    a.type = kReal;
    a.value = content::OperandStack::integerToFixed(a.value);
  }
}
// Removing the low 16 bits rounds down for negative values too: -1.5 becomes -2.0. The callers
// below add their offset in 64 bits first, so it cannot overflow, and the result saturates.
Fixed clearFraction(int64_t v) { return saturate64(v - (v & 0xFFFF)); }
void opFloor(const Instruction*, PSCalculator* c) {
  Entry& a = numberOnTop(c);
  if (a.type == kReal) a.value = clearFraction(a.value);
}
void opCeiling(const Instruction*, PSCalculator* c) {
  Entry& a = numberOnTop(c);
  // Adding one unit less than 1.0 before rounding down lifts 1.25 to 2.0 and leaves a whole number
  // as it is.
  if (a.type == kReal) a.value = clearFraction(static_cast<int64_t>(a.value) + 0xFFFF);
}
void opRound(const Instruction*, PSCalculator* c) {
  Entry& a = numberOnTop(c);
  // Adding a half and rounding down sends ties upward: 2.5 becomes 3.0, but -2.5 becomes -2.0.
  if (a.type == kReal) a.value = clearFraction(static_cast<int64_t>(a.value) + 0x8000);
}
void opTruncate(const Instruction*, PSCalculator* c) {
  Entry& a = numberOnTop(c);
  // Negative values are rounded up and the others down, so both move toward zero: -1.5 becomes
  // -1.0.
  if (a.type == kReal) a.value = clearFraction(static_cast<int64_t>(a.value) + (a.value < 0 ? 0xFFFF : 0));
}

// Comparisons: a is the deeper operand, b the top; reals are 16.16.
struct Comparison {
  virtual ~Comparison() = default;
  virtual bool compareIntegers(int32_t a, int32_t b) const = 0;
  virtual bool compareIntegerReal(int32_t a, Fixed b) const = 0;
  virtual bool compareRealInteger(Fixed a, int32_t b) const = 0;
  virtual bool compareReals(Fixed a, Fixed b) const = 0;
};
// Mixed comparisons round the real to an integer instead of widening the integer, which may not
// fit in 16.16. For 1.25 the ceiling is 2 and the floor 1.
int32_t ceilOf(Fixed x) { return x < 0x7FFF0001 ? (static_cast<int32_t>(x) + 0xFFFF) >> 16 : 32767; }
int32_t floorOf(Fixed x) { return x >> 16; }
// Tested before shifted, which drops the high bits: without it the integer 65537 would shift to
// 65536 and compare equal to the real 1.0.
bool outside16(int32_t v) { return v < -32767 || v > 32767; }
Fixed shifted(int32_t v) { return static_cast<Fixed>(static_cast<uint32_t>(v) << 16); }

struct Equal final : Comparison {
  bool compareIntegers(int32_t a, int32_t b) const override { return a == b; }
  bool compareIntegerReal(int32_t a, Fixed b) const override { return !outside16(a) && shifted(a) == b; }
  bool compareRealInteger(Fixed a, int32_t b) const override { return !outside16(b) && a == shifted(b); }
  bool compareReals(Fixed a, Fixed b) const override { return a == b; }
};
struct NotEqual final : Comparison {
  bool compareIntegers(int32_t a, int32_t b) const override { return a != b; }
  bool compareIntegerReal(int32_t a, Fixed b) const override { return outside16(a) || shifted(a) != b; }
  bool compareRealInteger(Fixed a, int32_t b) const override { return outside16(b) || a != shifted(b); }
  bool compareReals(Fixed a, Fixed b) const override { return a != b; }
};
struct LessThan final : Comparison {
  bool compareIntegers(int32_t a, int32_t b) const override { return a < b; }
  // An integer is below b when it is below the ceiling of b: 1 < 1.5 is tested as 1 < 2, and 2 <
  // 1.5 as 2 < 2.
  bool compareIntegerReal(int32_t a, Fixed b) const override { return a < ceilOf(b); }
  bool compareRealInteger(Fixed a, int32_t b) const override { return floorOf(a) < b; }
  bool compareReals(Fixed a, Fixed b) const override { return a < b; }
};
struct LessEqual final : Comparison {
  bool compareIntegers(int32_t a, int32_t b) const override { return a <= b; }
  // Here the floor is the right bound: 1 <= 1.5 is tested as 1 <= 1, and 2 <= 1.5 as 2 <= 1.
  bool compareIntegerReal(int32_t a, Fixed b) const override { return a <= floorOf(b); }
  bool compareRealInteger(Fixed a, int32_t b) const override { return ceilOf(a) <= b; }
  bool compareReals(Fixed a, Fixed b) const override { return a <= b; }
};
struct GreaterThan final : Comparison {
  bool compareIntegers(int32_t a, int32_t b) const override { return a > b; }
  bool compareIntegerReal(int32_t a, Fixed b) const override { return a > floorOf(b); }
  bool compareRealInteger(Fixed a, int32_t b) const override { return ceilOf(a) > b; }
  bool compareReals(Fixed a, Fixed b) const override { return a > b; }
};
struct GreaterEqual final : Comparison {
  bool compareIntegers(int32_t a, int32_t b) const override { return a >= b; }
  bool compareIntegerReal(int32_t a, Fixed b) const override { return a >= ceilOf(b); }
  bool compareRealInteger(Fixed a, int32_t b) const override { return floorOf(a) >= b; }
  bool compareReals(Fixed a, Fixed b) const override { return a >= b; }
};

void compare(PSCalculator* c, const Comparison& cmp, bool isEq, bool isNe) {
  c->need(2, kErrEnvironment);
  Entry a = c->top(1);
  Entry b = c->top(0);
  bool r;
  if (a.type == kInteger && b.type == kInteger)
    r = cmp.compareIntegers(a.value, b.value);
  else if (a.type == kReal && b.type == kReal)
    r = cmp.compareReals(a.value, b.value);
  else if (a.type == kBoolean && b.type == kBoolean) {
    // Booleans can be tested for equality but have no order.
    if (!isEq && !isNe) fail(kErrBadData);
    r = isEq ? a.value == b.value : a.value != b.value;
  } else if (a.type == kReal && b.type == kInteger)
    r = cmp.compareRealInteger(a.value, b.value);
  else if (a.type == kInteger && b.type == kReal)
    r = cmp.compareIntegerReal(a.value, b.value);
  else {
    // A boolean and a number are never equal, so eq gives false and ne gives true; ordering them
    // is a bad-data error.
    if (!isEq && !isNe) fail(kErrBadData);
    r = isNe;
  }
  c->drop(2);
  c->push(kBoolean, r ? 1 : 0);
}
void opEq(const Instruction*, PSCalculator* c) { compare(c, Equal(), true, false); }
void opNe(const Instruction*, PSCalculator* c) { compare(c, NotEqual(), false, true); }
void opLt(const Instruction*, PSCalculator* c) { compare(c, LessThan(), false, false); }
void opLe(const Instruction*, PSCalculator* c) { compare(c, LessEqual(), false, false); }
void opGt(const Instruction*, PSCalculator* c) { compare(c, GreaterThan(), false, false); }
void opGe(const Instruction*, PSCalculator* c) { compare(c, GreaterEqual(), false, false); }

// Boolean and bitwise operators.
template <typename F>
void logical(PSCalculator* c, F f) {
  // The two checks report different errors: kErrEnvironment for an empty stack, kErrBadData for a
  // single operand.
  c->need(1, kErrEnvironment);
  c->need(2, kErrBadData);
  Entry a = c->top(1);
  Entry b = c->top(0);
  // Both operands must be booleans or both integers. Booleans are stored as 0 or 1, so the bitwise
  // result of two of them is again 0 or 1.
  if ((b.type != kBoolean && b.type != kInteger) || a.type != b.type) {
    c->drop(2);
    fail(kErrBadData);
  }
  c->drop(2);
  c->push(b.type, static_cast<int32_t>(f(static_cast<uint32_t>(a.value), static_cast<uint32_t>(b.value))));
}
void opAnd(const Instruction*, PSCalculator* c) { logical(c, [](uint32_t a, uint32_t b) { return a & b; }); }
void opOr(const Instruction*, PSCalculator* c) { logical(c, [](uint32_t a, uint32_t b) { return a | b; }); }
void opXor(const Instruction*, PSCalculator* c) { logical(c, [](uint32_t a, uint32_t b) { return a ^ b; }); }
void opNot(const Instruction*, PSCalculator* c) {
  c->need(1, kErrEnvironment);
  Entry& a = c->top();
  if (a.type == kBoolean)
    a.value = a.value ? 0 : 1;
  else if (a.type == kInteger)
    a.value = ~a.value;
  else
    fail(kErrBadData);
}
void opBitshift(const Instruction*, PSCalculator* c) {
  int32_t b = c->popInteger();
  int32_t a = c->popInteger();
  uint32_t u = static_cast<uint32_t>(a);
  uint32_t r;
  // Shifting by 32 or more is undefined in C++, so those counts give 0. A negative count shifts
  // the unsigned value right and fills with zeros: -8 shifted by -1 gives 2147483644.
  if (b >= 0)
    r = b > 31 ? 0 : u << b;
  else
    r = b < -31 ? 0 : u >> -b;
  c->push(kInteger, static_cast<int32_t>(r));
}

// Stack operators.
void opPop(const Instruction*, PSCalculator* c) {
  c->need(1, kErrBadData);
  c->drop(1);
}
void opExch(const Instruction*, PSCalculator* c) {
  c->need(2, kErrEnvironment);
  Entry t = c->top(0);
  c->top(0) = c->top(1);
  c->top(1) = t;
}
void opDup(const Instruction*, PSCalculator* c) {
  c->need(1, kErrEnvironment);
  Entry t = c->top();
  c->push(t.type, t.value);
}
void opCopy(const Instruction*, PSCalculator* c) {
  int32_t n = c->popInteger();
  // A count of zero or less copies nothing and is not an error.
  if (n <= 0) return;
  c->need(static_cast<uint32_t>(n), kErrEnvironment);
  for (int32_t k = 0; k < n; ++k) {
    // Each push deepens the stack by one, so the fixed index n - 1 walks up the group: with 1 2
    // and n = 2 it reads 1, then 2, and leaves 1 2 1 2.
    Entry e = c->top(static_cast<uint32_t>(n - 1));
    c->push(e.type, e.value);
  }
}
void opIndex(const Instruction*, PSCalculator* c) {
  int32_t n = c->popInteger();
  if (n < 0) fail(kErrBadData);
  // Index 0 is the top entry, so index n needs n + 1 entries. The sum is unsigned and cannot
  // overflow for the largest n.
  c->need(static_cast<uint32_t>(n) + 1, kErrEnvironment);
  Entry e = c->top(static_cast<uint32_t>(n));
  c->push(e.type, e.value);
}
void opRoll(const Instruction*, PSCalculator* c) {
  int32_t j = c->popInteger();
  int32_t n = c->popInteger();
  if (n < 1) fail(kErrBadData);
  c->need(static_cast<uint32_t>(n), kErrEnvironment);
  // C++ gives the remainder the sign of j, so a negative one is raised into 0..n - 1. With 1 2 3
  // and n = 3, j = 1 gives 3 1 2, while j = -1 becomes shift 2 and gives 2 3 1.
  int32_t shift = j % n;
  if (shift < 0) shift += n;
  if (shift == 0) return;
  rotateUp(&c->top(static_cast<uint32_t>(n - 1)), n, shift);
}

}  // namespace

void PSCalculator::fail(int32_t code) { throwRuntimeError(code); }

void PSCalculator::grow() {
  // The capacity starts at 32 entries and doubles up to kMaxCalculatorDepth, after which a deeper
  // stack is an overflow error. The entries move to a new arena block, so a reference obtained
  // before a push must not be used after it.
  if (capacity_ >= kMaxCalculatorDepth) fail(kErrOverflow);
  uint32_t cap = capacity_ == 0 ? 32 : capacity_ * 2;
  if (cap > kMaxCalculatorDepth) cap = kMaxCalculatorDepth;
  Entry* s = static_cast<Entry*>(arena_->allocate(sizeof(Entry) * cap));
  if (depth_ != 0) std::memcpy(s, stack_, sizeof(Entry) * depth_);
  stack_ = s;
  capacity_ = cap;
}

void PSCalculator::headroomExhausted() { fail(kErrStackExhausted); }

void PSCalculator::run(const Procedure* p) {
  // A procedure runs straight through without jumps; a branch is a nested call of run made by
  // runIf or runIfElse.
  const Instruction* i = p->items;
  const Instruction* end = i + p->count;
  for (; i != end; ++i) i->routine(i, this);
}

namespace {

// Steps of the compact form.
enum CompactCode : uint8_t {
  kStepConst,    // slot a = value
  kStepMove,     // slot a = slot b
  kStepSwap,     // slots a and b exchanged
  kStepCopyRun,  // slots a + b .. a + 2b - 1 = slots a .. a + b - 1
  kStepRoll,     // slots a .. a + b - 1 rotated up by value
  kStepAddI,     // slot a += slot b, integers
  kStepAddR,     // slot a += slot b, reals (flags: operands to convert)
  kStepMulI,
  kStepMulR,
  kStepDivR,
  kStepNegI,     // slot a
  kStepNegR,
  kStepAbs,
  kStepCvr,      // integer slot a to real
  kStepCvi,      // real slot a to integer
  kStepOutput,   // out[b] = slot a (flags bit 0: an integer)
  kStepOutputs,  // out[0 .. b - 1] = slots a .. a + b - 1, all reals
};

// What the pre-pass knows of a stack entry: its type and, for integers
// pushed as literals (and moved unchanged), the value.
struct KnownEntry {
  int32_t type;
  uint8_t known;
  int32_t value;
};

bool isNumber(int32_t type) { return type == kInteger || type == kReal; }

// Programs longer than this are interpreted.
constexpr uint32_t kMaxCompactInstructions = 4096;

// Programs using more slots than this have no lane form (its slots take
// 4 x kCompactLanes bytes each).
constexpr uint32_t kMaxLaneSlots = 256;

}  // namespace

// Runs the program once on types alone. Without branches the stack depth at each instruction is
// fixed, so every stack position becomes a numbered slot and all checks of depth and type are done
// here instead of at each evaluation. Returns false, leaving the program to the interpreter, for
// anything it cannot settle: a branch, an unsupported operator, a stack count that is not a
// literal, an output that is not a number, or failed memory.
bool PSCalculator::compileCompact(uint32_t m, uint32_t n) {
  const Procedure* p = program_;
  if (p == nullptr || p->count > kMaxCompactInstructions || m > kMaxCalculatorDepth) return false;
  Heap& heap = context_->heap;
  auto* known = static_cast<KnownEntry*>(heap.tryAllocate(sizeof(KnownEntry) * kMaxCalculatorDepth));
  // Each instruction emits at most one step and each output at most one more, so emit needs no
  // bounds check. An operator that emitted two would need a larger array.
  auto* steps = static_cast<CompactStep*>(heap.tryAllocate(sizeof(CompactStep) * (p->count + n + 1)));
  if (known == nullptr || steps == nullptr) {
    heap.free(known);
    heap.free(steps);
    return false;
  }
  uint32_t count = 0;
  uint32_t d = 0;
  uint32_t most = m;
  bool ok = true;
  auto emit = [&](uint8_t code, uint32_t a, uint32_t b, int32_t value, uint8_t flags) {
    steps[count++] = CompactStep{code, flags, static_cast<uint16_t>(a), static_cast<uint16_t>(b), value};
  };
  auto pushKnown = [&](int32_t type, uint8_t isKnown, int32_t value) {
    if (d == kMaxCalculatorDepth) return false;
    known[d++] = KnownEntry{type, isKnown, value};
    if (d > most) most = d;
    return true;
  };
  // Pops a literal integer (a count of copy, index or roll). When the
  // last step wrote that slot alone, nothing has read it and the operator
  // consumes it: the step is dropped.
  auto popKnownInteger = [&](int32_t* v) {
    // In a program with three inputs, 3 1 roll first writes the constants to slots 3 and 4.
    // Popping the shift drops the step for slot 4, popping the count drops the one for slot 3, and
    // only the roll of slots 0 to 2 remains.
    if (d == 0 || known[d - 1].type != kInteger || !known[d - 1].known) return false;
    *v = known[--d].value;
    if (count != 0 && steps[count - 1].a == d &&
        (steps[count - 1].code == kStepConst || steps[count - 1].code == kStepMove))
      --count;
    return true;
  };
  // Inputs always arrive as reals of unknown value.
  for (uint32_t k = 0; k < m; ++k) known[k] = KnownEntry{kReal, 0, 0};
  d = m;
  for (uint32_t k = 0; k < p->count && ok; ++k) {
    const Instruction& i = p->items[k];
    // The routine's address serves as the operator code, so an operator with a new routine is
    // interpreted until it gets a branch here.
    const InstructionRoutine r = i.routine;
    if (r == pushInteger || r == pushRealLiteral || r == pushBoolean) {
      const int32_t type = r == pushInteger ? kInteger : r == pushRealLiteral ? kReal : kBoolean;
      const int32_t value = r == pushBoolean ? (i.value & 0xFF ? 1 : 0) : i.value;
      emit(kStepConst, d, 0, value, 0);
      // Only integer literals are marked known, as only they can be counts for copy, index and
      // roll.
      ok = pushKnown(type, r == pushInteger ? 1 : 0, value);
    } else if (r == opAdd || r == opMul || r == opDiv) {
      if (d < 2 || !isNumber(known[d - 2].type) || !isNumber(known[d - 1].type)) {
        ok = false;
        break;
      }
      const bool ints = known[d - 2].type == kInteger && known[d - 1].type == kInteger;
      // Bit 0 marks the deeper operand as an integer and bit 1 the top one. The real steps use
      // them to decide which operand to convert.
      const uint8_t flags = static_cast<uint8_t>((known[d - 2].type == kInteger ? 1 : 0) |
                                                 (known[d - 1].type == kInteger ? 2 : 0));
      uint8_t code;
      if (r == opDiv)
        code = kStepDivR;
      else if (r == opAdd)
        code = ints ? kStepAddI : kStepAddR;
      else
        code = ints ? kStepMulI : kStepMulR;
      emit(code, d - 2, d - 1, 0, flags);
      --d;
      // The result is typed but never known, even for two literals, so a computed count sends the
      // program to the interpreter.
      known[d - 1] = KnownEntry{code == kStepAddI || code == kStepMulI ? kInteger : kReal, 0, 0};
    } else if (r == opNeg || r == opAbs || r == opCvr || r == opCvi) {
      if (d < 1 || !isNumber(known[d - 1].type)) {
        ok = false;
        break;
      }
      KnownEntry& e = known[d - 1];
      if (r == opNeg) {
        emit(e.type == kInteger ? kStepNegI : kStepNegR, d - 1, 0, 0, 0);
      } else if (r == opAbs) {
        emit(kStepAbs, d - 1, 0, 0, 0);
      } else if (r == opCvr && e.type == kInteger) {
        emit(kStepCvr, d - 1, 0, 0, 0);
        e.type = kReal;
      } else if (r == opCvi && e.type == kReal) {
        emit(kStepCvi, d - 1, 0, 0, 0);
        e.type = kInteger;
      }
      // Cleared even when no step was emitted, so an operand that went through one of these
      // operators no longer serves as a count.
      e.known = 0;
    } else if (r == opDup) {
      if (d < 1) {
        ok = false;
        break;
      }
      emit(kStepMove, d, d - 1, 0, 0);
      ok = pushKnown(known[d - 1].type, known[d - 1].known, known[d - 1].value);
    } else if (r == opExch) {
      if (d < 2) {
        ok = false;
        break;
      }
      emit(kStepSwap, d - 2, d - 1, 0, 0);
      const KnownEntry t = known[d - 1];
      known[d - 1] = known[d - 2];
      known[d - 2] = t;
    } else if (r == opPop) {
      if (d < 1) {
        ok = false;
        break;
      }
      // No step is needed: the slot is simply free, and the next push overwrites it.
      --d;
    } else if (r == opCopy) {
      int32_t c;
      if (!popKnownInteger(&c)) {
        ok = false;
        break;
      }
      if (c <= 0) continue;
      if (static_cast<uint32_t>(c) > d || d + static_cast<uint32_t>(c) > kMaxCalculatorDepth) {
        ok = false;
        break;
      }
      emit(kStepCopyRun, d - static_cast<uint32_t>(c), static_cast<uint32_t>(c), 0, 0);
      // pushKnown raises d each time, so known[d - c] moves up the group. With d = 5 and c = 2 it
      // reads entries 3 and 4 and writes 5 and 6.
      for (int32_t j = 0; j < c; ++j) pushKnown(known[d - c].type, known[d - c].known, known[d - c].value);
    } else if (r == opIndex) {
      int32_t c;
      if (!popKnownInteger(&c) || c < 0 || static_cast<uint32_t>(c) + 1 > d) {
        ok = false;
        break;
      }
      const uint32_t from = d - 1 - static_cast<uint32_t>(c);
      emit(kStepMove, d, from, 0, 0);
      ok = pushKnown(known[from].type, known[from].known, known[from].value);
    } else if (r == opRoll) {
      int32_t j, c;
      if (!popKnownInteger(&j) || !popKnownInteger(&c) || c < 1 || static_cast<uint32_t>(c) > d) {
        ok = false;
        break;
      }
      int32_t shift = j % c;
      if (shift < 0) shift += c;
      if (shift == 0) continue;
      emit(kStepRoll, d - static_cast<uint32_t>(c), static_cast<uint32_t>(c), shift, 0);
      // The types must move with the values, or later steps would treat integers as reals.
      rotateUp(known + (d - static_cast<uint32_t>(c)), c, shift);
    } else {
      // Branches, procedures and the other operators: interpreted.
      ok = false;
    }
  }
  bool allReals = true;
  // Outputs are the top n entries; deeper ones are ignored. When all are reals a single block copy
  // delivers them, otherwise each gets its own step with a flag for integers.
  for (uint32_t k = 0; ok && d >= n && k < n; ++k) allReals = allReals && known[d - n + k].type == kReal;
  if (ok && d >= n && allReals) {
    if (n != 0) emit(kStepOutputs, d - n, n, 0, 0);
  } else if (ok && d >= n) {
    for (uint32_t k = 0; k < n && ok; ++k) {
      const KnownEntry& e = known[d - n + k];
      if (!isNumber(e.type)) ok = false;
      emit(kStepOutput, d - n + k, k, 0, e.type == kInteger ? 1 : 0);
    }
  } else {
    ok = false;
  }
  heap.free(known);
  int32_t* slots = ok ? static_cast<int32_t*>(heap.tryAllocate(sizeof(int32_t) * (most + 1))) : nullptr;
  if (slots == nullptr) {
    heap.free(steps);
    return false;
  }
  // The lane form works on the same steps; a division may fail part way
  // through the lanes, so programs with one evaluate one set at a time.
  bool divides = false;
  for (uint32_t k = 0; k < count; ++k) divides = divides || steps[k].code == kStepDivR;
  int32_t* lanes = nullptr;
  if (!divides && most < kMaxLaneSlots) {
    const size_t words = static_cast<size_t>(most + 1) * kCompactLanes;
    lanes = static_cast<int32_t*>(heap.tryAllocate(sizeof(int32_t) * words));
    // Copy runs and rolls move whole slots, including lanes beyond the count in use, so every lane
    // must hold a defined value.
    if (lanes != nullptr) std::memset(lanes, 0, sizeof(int32_t) * words);
  }
  // The old arrays are freed only now that the new ones exist. A null laneSlots_ is not a failure:
  // the program then has no lane form but still runs one set at a time.
  heap.free(compact_);
  heap.free(slots_);
  heap.free(laneSlots_);
  compact_ = steps;
  compactCount_ = count;
  slots_ = slots;
  laneSlots_ = lanes;
  return true;
}

// The interpreter's routines step for step on typed slots.
void PSCalculator::runCompact(const Fixed* in, Fixed* out) const {
  // Locals: the slot stores could alias the members.
  int32_t* const v = slots_;
  // The inputs are copied to slots 0..m - 1 before any step runs, and out is written by the final
  // steps only.
  const uint32_t m = compactInputs_;
  copyWords(v, in, m);
  auto real = [](int32_t x, bool integer) { return integer ? content::OperandStack::integerToFixed(x) : x; };
  const CompactStep* s = compact_;
  const CompactStep* end = s + compactCount_;
  for (; s != end; ++s) {
    int32_t& a = v[s->a];
    switch (s->code) {
      case kStepConst:
        a = s->value;
        break;
      case kStepMove:
        a = v[s->b];
        break;
      case kStepSwap: {
        const int32_t t = a;
        a = v[s->b];
        v[s->b] = t;
        break;
      }
      case kStepCopyRun: {
        copyWords(&a + s->b, &a, s->b);
        break;
      }
      case kStepRoll:
        rotateUp(&a, static_cast<int32_t>(s->b), s->value);
        break;
      case kStepAddI: {
        const int64_t sum = static_cast<int64_t>(a) + v[s->b];
        a = sum > kIntMax ? kIntMax : sum < kIntMin ? kIntMin : static_cast<int32_t>(sum);
        break;
      }
      case kStepAddR:
        a = saturate64(static_cast<int64_t>(real(a, s->flags & 1)) + real(v[s->b], s->flags & 2));
        break;
      case kStepMulI: {
        const int32_t b = v[s->b];
        const int64_t p = static_cast<int64_t>(a) * b;
        if (p > kIntMax || p < kIntMin)
          a = (a < 0) == (b < 0) ? kIntMax : kIntMin;
        else
          a = static_cast<int32_t>(p);
        break;
      }
      case kStepMulR:
        a = saturate64((static_cast<int64_t>(real(a, s->flags & 1)) * real(v[s->b], s->flags & 2)) >> 16);
        break;
      case kStepDivR: {
        const Fixed y = real(v[s->b], s->flags & 2);
        const Fixed x = real(a, s->flags & 1);
        // The divisor is known only at run time, so this check remains. The output steps come
        // last, so a throw here leaves out untouched.
        if (y == 0 || FixedDivWouldOverflow(x, y)) fail(kErrEnvironment);
        a = FixedDiv(x, y);
        break;
      }
      case kStepNegI:
        a = negateInt(a);
        break;
      case kStepNegR:
        a = a == kIntMin ? kFixedMax : -a;
        break;
      case kStepAbs:
        if (a < 0 && a != kIntMin) a = -a;
        break;
      case kStepCvr:
        a = content::OperandStack::integerToFixed(a);
        break;
      case kStepCvi:
        a = a / 65536;
        break;
      case kStepOutput:
        out[s->b] = real(a, s->flags & 1);
        break;
      case kStepOutputs:
        copyWords(out, &a, s->b);
        break;
      default:
        break;
    }
  }
}

void PSCalculator::runCompactLanes(const Fixed* in, Fixed* out, uint32_t count) const {
  // Evaluates count sets together, each step over all sets before the next step. Lane j of slot k
  // is at k x kCompactLanes + j, and in and out use the same layout. count must not exceed
  // kCompactLanes, and laneSlots_ must not be null.
  constexpr uint32_t L = kCompactLanes;
  int32_t* const v = laneSlots_;
  for (uint32_t k = 0; k < compactInputs_; ++k) std::memcpy(v + k * L, in + k * L, sizeof(int32_t) * count);
  auto real = [](int32_t x, bool integer) { return integer ? content::OperandStack::integerToFixed(x) : x; };
  const CompactStep* s = compact_;
  const CompactStep* end = s + compactCount_;
  for (; s != end; ++s) {
    int32_t* const a = v + static_cast<size_t>(s->a) * L;
    // b is a slot only for steps with two slots. For copy runs, rolls and outputs s->b is a count
    // or an output index, and this pointer is not read.
    int32_t* const b = v + static_cast<size_t>(s->b) * L;
    const bool ia = (s->flags & 1) != 0, ib = (s->flags & 2) != 0;
    switch (s->code) {
      case kStepConst:
        for (uint32_t j = 0; j < count; ++j) a[j] = s->value;
        break;
      case kStepMove:
        for (uint32_t j = 0; j < count; ++j) a[j] = b[j];
        break;
      case kStepSwap:
        for (uint32_t j = 0; j < count; ++j) {
          const int32_t t = a[j];
          a[j] = b[j];
          b[j] = t;
        }
        break;
      case kStepCopyRun:
        // Slots a + s->b on follow slots a .. a + s->b - 1 without overlap.
        std::memcpy(a + static_cast<size_t>(s->b) * L, a, sizeof(int32_t) * L * s->b);
        break;
      case kStepRoll:
        rotateSlotsUp(a, s->b, static_cast<uint32_t>(s->value));
        break;
      case kStepAddI:
        for (uint32_t j = 0; j < count; ++j) {
          const int64_t sum = static_cast<int64_t>(a[j]) + b[j];
          a[j] = sum > kIntMax ? kIntMax : sum < kIntMin ? kIntMin : static_cast<int32_t>(sum);
        }
        break;
      case kStepAddR:
        // Operands that are both reals need no conversion in the loop; the other loop gives the
        // same result with the integer operands widened.
        if (!ia && !ib)
          for (uint32_t j = 0; j < count; ++j) a[j] = saturate64(static_cast<int64_t>(a[j]) + b[j]);
        else
          for (uint32_t j = 0; j < count; ++j)
            a[j] = saturate64(static_cast<int64_t>(real(a[j], ia)) + real(b[j], ib));
        break;
      case kStepMulI:
        for (uint32_t j = 0; j < count; ++j) {
          const int64_t p = static_cast<int64_t>(a[j]) * b[j];
          if (p > kIntMax || p < kIntMin)
            a[j] = (a[j] < 0) == (b[j] < 0) ? kIntMax : kIntMin;
          else
            a[j] = static_cast<int32_t>(p);
        }
        break;
      case kStepMulR:
        if (!ia && !ib)
          for (uint32_t j = 0; j < count; ++j) a[j] = saturate64((static_cast<int64_t>(a[j]) * b[j]) >> 16);
        else
          for (uint32_t j = 0; j < count; ++j)
            a[j] = saturate64((static_cast<int64_t>(real(a[j], ia)) * real(b[j], ib)) >> 16);
        break;
      case kStepNegI:
        for (uint32_t j = 0; j < count; ++j) a[j] = negateInt(a[j]);
        break;
      case kStepNegR:
        for (uint32_t j = 0; j < count; ++j) a[j] = a[j] == kIntMin ? kFixedMax : -a[j];
        break;
      case kStepAbs:
        for (uint32_t j = 0; j < count; ++j)
          if (a[j] < 0 && a[j] != kIntMin) a[j] = -a[j];
        break;
      case kStepCvr:
        for (uint32_t j = 0; j < count; ++j) a[j] = content::OperandStack::integerToFixed(a[j]);
        break;
      case kStepCvi:
        for (uint32_t j = 0; j < count; ++j) a[j] = a[j] / 65536;
        break;
      case kStepOutput:
        for (uint32_t j = 0; j < count; ++j) out[s->b * L + j] = real(a[j], ia);
        break;
      case kStepOutputs:
        for (uint32_t k = 0; k < s->b; ++k) std::memcpy(out + k * L, a + k * L, sizeof(int32_t) * count);
        break;
      default:
        // Divisions never reach the lane form.
        break;
    }
  }
}

void PSCalculator::evaluateOther(const Fixed* in, uint32_t m, Fixed* out, uint32_t n) {
  // The steps depend on the numbers of inputs and outputs, so other numbers mean compiling again.
  // State 1 is a usable compact form and 2 means interpret; remembering 2 avoids a new attempt at
  // every call.
  if (compactState_ == 0 || m != compactInputs_ || n != compactOutputs_) {
    compactInputs_ = m;
    compactOutputs_ = n;
    compactState_ = compileCompact(m, n) ? 1 : 2;
  }
  if (compactState_ == 1) {
    runCompact(in, out);
    return;
  }
  interpret(in, m, out, n);
}

void PSCalculator::interpret(const Fixed* in, uint32_t m, Fixed* out, uint32_t n) {
  ThreadRecord* r = context_->currentThread;
  // The floor belongs to the thread that evaluates, so it is set anew for each run.
  stackFloor_ = r == nullptr ? 0 : r->stackLimit + content::contentStackHeadroom;
  // An earlier run that threw may have left entries behind.
  depth_ = 0;
  for (uint32_t k = 0; k < m; ++k) pushReal(in[k]);
  run(program_);
  // The last output is on top of the stack, so they are popped from n - 1 down to 0.
  for (uint32_t k = n; k-- > 0;) out[k] = popReal();
  depth_ = 0;
}

int PSCalculator::unknownToken() { fail(kErrBadData); }

Procedure* PSCalculator::current() {
  // Catches a number or operator that stands before the first opening brace.
  if (openCount_ == 0 || open_[openCount_ - 1] == nullptr) fail(kErrEnvironment);
  return open_[openCount_ - 1];
}

void PSCalculator::append(const Instruction& instruction) {
  Procedure* p = current();
  if (p->count == p->capacity) {
    // Capacities run 10, 20, 40 and so on. The limit is tested before doubling, so the last size
    // reached is 20971520 instructions.
    if (p->capacity >= 0x1000000) fail(kErrOverflow);
    uint32_t cap = p->capacity == 0 ? 10 : p->capacity * 2;
    Instruction* items = static_cast<Instruction*>(arena_->allocate(sizeof(Instruction) * cap));
    if (p->count != 0) std::memcpy(items, p->items, sizeof(Instruction) * p->count);
    p->items = items;
    p->capacity = cap;
  }
  p->items[p->count++] = instruction;
}

int PSCalculator::compileNumber(content::KeywordLexer* lexer) {
  auto* c = static_cast<PSCalculator*>(lexer);
  pdf::Parser::parseLiteral(c->context_, c->stream_, c->literals_->values());
  if (c->literals_->count() == 0) fail(kErrEnvironment);
  pdf::Value* v = c->literals_->top();
  Instruction i{};
  // The literal keeps its kind: 2 pushes an integer and 2.0 a real. This decides between integer
  // and real arithmetic later, and a count for roll or copy must be an integer.
  if (v->type == pdf::kInteger) {
    i.value = v->i;
    i.routine = pushInteger;
  } else if (v->type == pdf::kReal || v->type == pdf::kTextReal) {
    i.value = pdf::ObjectHandle::fixedValue(v);
    i.routine = pushRealLiteral;
  } else {
    fail(kErrBadData);
  }
  c->append(i);
  return 1;
}

int PSCalculator::beginProcedure(content::KeywordLexer* lexer) {
  auto* c = static_cast<PSCalculator*>(lexer);
  auto* p = static_cast<Procedure*>(c->arena_->allocate(sizeof(Procedure)));
  p->items = nullptr;
  p->count = 0;
  p->capacity = 0;
  // The open procedures form a stack, innermost last. Growing it copies pointers only, so the
  // procedures themselves stay where they are.
  if (c->openCount_ == c->openCapacity_) {
    if (c->openCapacity_ >= 0x1000000) fail(kErrOverflow);
    uint32_t cap = c->openCapacity_ == 0 ? 10 : c->openCapacity_ * 2;
    auto** open = static_cast<Procedure**>(c->arena_->allocate(sizeof(Procedure*) * cap));
    if (c->openCount_ != 0) std::memcpy(open, c->open_, sizeof(Procedure*) * c->openCount_);
    c->open_ = open;
    c->openCapacity_ = cap;
  }
  c->open_[c->openCount_++] = p;
  c->stream_->consume(1);
  return 1;
}

int PSCalculator::endProcedure(content::KeywordLexer* lexer) {
  auto* c = static_cast<PSCalculator*>(lexer);
  if (c->openCount_ == 0) fail(kErrBadData);
  // The outermost brace ends the program, and returning 0 stops the lexer. Text after it is not
  // read.
  if (c->openCount_ == 1) {
    c->program_ = c->current();
    c->stream_->consume(1);
    return 0;
  }
  // The procedure is closed before append is called, so the literal that holds it goes into the
  // enclosing procedure.
  Procedure* p = c->open_[--c->openCount_];
  Instruction i{};
  i.procedure = p;
  i.routine = procedureLiteral;
  i.isProcedure = 1;
  c->append(i);
  c->stream_->consume(1);
  return 1;
}

int PSCalculator::compileIf(content::KeywordLexer* lexer) {
  auto* c = static_cast<PSCalculator*>(lexer);
  Procedure* p = c->current();
  // The body must be the instruction just before the keyword. Its literal is removed and replaced
  // by one runIf that holds the procedure.
  if (p->count == 0 || !p->items[p->count - 1].isProcedure) fail(kErrBadData);
  const Procedure* body = p->items[--p->count].procedure;
  Instruction i{};
  i.procedure = body;
  i.routine = runIf;
  c->append(i);
  return 1;
}

int PSCalculator::compileIfElse(content::KeywordLexer* lexer) {
  auto* c = static_cast<PSCalculator*>(lexer);
  Procedure* p = c->current();
  if (p->count == 0 || !p->items[p->count - 1].isProcedure) fail(kErrBadData);
  // The last procedure written is the else part, so it is taken off first.
  const Procedure* otherwise = p->items[--p->count].procedure;
  if (p->count == 0 || !p->items[p->count - 1].isProcedure) fail(kErrBadData);
  const Procedure* then = p->items[--p->count].procedure;
  auto* pair = static_cast<ProcedurePair*>(c->arena_->allocate(sizeof(ProcedurePair)));
  pair->then = then;
  pair->otherwise = otherwise;
  Instruction i{};
  i.pair = pair;
  i.routine = runIfElse;
  c->append(i);
  return 1;
}

int PSCalculator::compileTrue(content::KeywordLexer* lexer) {
  Instruction i{};
  i.value = 1;
  i.routine = pushBoolean;
  static_cast<PSCalculator*>(lexer)->append(i);
  return 1;
}

int PSCalculator::compileFalse(content::KeywordLexer* lexer) {
  Instruction i{};
  i.value = 0;
  i.routine = pushBoolean;
  static_cast<PSCalculator*>(lexer)->append(i);
  return 1;
}

int PSCalculator::compileSub(content::KeywordLexer* lexer) {
  auto* c = static_cast<PSCalculator*>(lexer);
  Instruction i{};
  // Subtraction is compiled as two instructions: 5 3 sub negates the 3 and adds, giving 2. The
  // evaluators therefore need no routine or step for it.
  i.routine = opNeg;
  c->append(i);
  i.routine = opAdd;
  c->append(i);
  return 1;
}

// Makes one token handler for each routine, so the keyword table can name the routine directly.
template <InstructionRoutine R>
int PSCalculator::compileOperator(content::KeywordLexer* lexer) {
  Instruction i{};
  i.routine = R;
  static_cast<PSCalculator*>(lexer)->append(i);
  return 1;
}

const content::KeywordTrie* PSCalculator::trie() {
  // Both tables end with a null entry. A new operator needs its routine above and a line here.
  static const content::KeywordTrie::Keyword keywords[] = {
      {"abs", compileOperator<opAbs>},         {"add", compileOperator<opAdd>},
      {"and", compileOperator<opAnd>},         {"atan", compileOperator<opAtan>},
      {"bitshift", compileOperator<opBitshift>}, {"ceiling", compileOperator<opCeiling>},
      {"copy", compileOperator<opCopy>},       {"cos", compileOperator<opCos>},
      {"cvi", compileOperator<opCvi>},         {"cvr", compileOperator<opCvr>},
      {"div", compileOperator<opDiv>},         {"dup", compileOperator<opDup>},
      {"eq", compileOperator<opEq>},           {"exch", compileOperator<opExch>},
      {"exp", compileOperator<opExp>},         {"false", compileFalse},
      {"floor", compileOperator<opFloor>},     {"ge", compileOperator<opGe>},
      {"gt", compileOperator<opGt>},           {"idiv", compileOperator<opIdiv>},
      {"index", compileOperator<opIndex>},     {"le", compileOperator<opLe>},
      {"ln", compileOperator<opLn>},           {"log", compileOperator<opLog>},
      {"lt", compileOperator<opLt>},           {"mod", compileOperator<opMod>},
      {"mul", compileOperator<opMul>},         {"ne", compileOperator<opNe>},
      {"neg", compileOperator<opNeg>},         {"not", compileOperator<opNot>},
      {"or", compileOperator<opOr>},           {"pop", compileOperator<opPop>},
      {"roll", compileOperator<opRoll>},       {"round", compileOperator<opRound>},
      {"sin", compileOperator<opSin>},         {"sqrt", compileOperator<opSqrt>},
      {"sub", compileSub},                     {"true", compileTrue},
      {"truncate", compileOperator<opTruncate>}, {"xor", compileOperator<opXor>},
      {"if", compileIf},                       {"ifelse", compileIfElse},
      {nullptr, nullptr},
  };
  // The number gives how many characters can start the token. A sign or a point starts a number,
  // so -3 is one literal and not a negation.
  static const content::KeywordTrie::TokenStart tokens[] = {
      {content::KeywordLexer::kWhiteSpace, 6, content::KeywordLexer::skipOne},
      {"%", 1, content::KeywordLexer::skipComment},
      {"+-.0123456789", 13, compileNumber},
      {"{", 1, beginProcedure},
      {"}", 1, endProcedure},
      {nullptr, 0, nullptr},
  };
  static const content::KeywordTrie t(keywords, tokens);
  return &t;
}

PSCalculator::PSCalculator(AppContext* context, MemoryContext* arena, dataio::BlockSourceRef source)
    : KeywordLexer(context, trie()), arena_(arena) {
  // The procedures and the interpreter's stack live in arena, so it must outlive this object and
  // must not be rewound below them.
  reader_ = context->heap.create<dataio::SourceDataStream>(source);
  try {
    literals_ = context->heap.create<content::OperandStack>(context, arena);
    attach(reader_, literals_);
    // The loop ends only at the outermost "}"; the end of the data before
    // it leaves the program unclosed.
    if (KeywordLexer::run() != 0 || program_ == nullptr) fail(kErrBadData);
  } catch (...) {
    // The destructor does not run for an object whose constructor threw, so both heap objects are
    // freed here before the error goes on.
    context->heap.deleteObject(literals_);
    context->heap.deleteObject(reader_);
    throw;
  }
}

PSCalculator::~PSCalculator() {
  // Only heap memory is freed here; the compiled procedures go with the arena.
  context_->heap.free(compact_);
  context_->heap.free(slots_);
  context_->heap.free(laneSlots_);
  context_->heap.deleteObject(literals_);
  context_->heap.deleteObject(reader_);
}

}  // namespace calculator
}  // namespace lumora
