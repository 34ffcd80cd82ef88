#include "engine/content/ps_calculator.h"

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

constexpr int32_t kIntMax = 0x7FFFFFFF;
constexpr int32_t kIntMin = static_cast<int32_t>(0x80000000u);

[[noreturn]] void fail(int32_t code) { throwRuntimeError(code); }

Fixed saturate64(int64_t v) {
  if (v > kFixedMax) return kFixedMax;
  if (v < kFixedMin) return kFixedMin;
  return static_cast<Fixed>(v);
}

// The one conversion of a floating-point result to 16.16: scale, truncate
// toward zero, saturate (NaN and infinities included), identical on every
// build.
Fixed fromDouble(double v) {
  double s = v * 65536.0;
  if (std::isnan(s)) return kFixedMin;
  if (s >= 2147483647.0) return kFixedMax;
  if (s <= -2147483647.0) return kFixedMin;
  return static_cast<Fixed>(s);
}

double toDouble(Fixed v) { return static_cast<double>(static_cast<float>(v) * (1.0f / 65536.0f)); }

Fixed fixedRealOf(const Entry& e) {
  if (e.type == kReal) return e.value;
  if (e.type == kInteger) return content::OperandStack::integerToFixed(e.value);
  fail(kErrBadData);
}

int32_t negateInt(int32_t v) { return v == kIntMin ? kIntMax : -v; }

// Literals and control.
void pushInteger(const Instruction* i, PSCalculator* c) { c->push(kInteger, i->value); }
void pushRealLiteral(const Instruction* i, PSCalculator* c) { c->push(kReal, i->value); }
void pushBoolean(const Instruction* i, PSCalculator* c) { c->push(kBoolean, i->value & 0xFF ? 1 : 0); }
void procedureLiteral(const Instruction*, PSCalculator*) { fail(kErrEnvironment); }
void runIf(const Instruction* i, PSCalculator* c) {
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
    if (p > kIntMax || p < kIntMin)
      a.value = (a.value < 0) == (b.value < 0) ? kIntMax : kIntMin;
    else
      a.value = static_cast<int32_t>(p);
  } else {
    Fixed x = fixedRealOf(a), y = fixedRealOf(b);
    a.type = kReal;
    a.value = saturate64((static_cast<int64_t>(x) * y) >> 16);
  }
  c->drop(1);
}
void opDiv(const Instruction*, PSCalculator* c) {
  c->need(2, kErrEnvironment);
  Fixed b = fixedRealOf(c->top(0));
  Fixed a = fixedRealOf(c->top(1));
  if (b == 0 || FixedDivWouldOverflow(a, b)) fail(kErrEnvironment);
  c->drop(2);
  c->pushReal(FixedDiv(a, b));
}
void opIdiv(const Instruction*, PSCalculator* c) {
  c->need(2, kErrEnvironment);
  int32_t b = c->popInteger();
  int32_t a = c->popInteger();
  if (b == 0) fail(kErrEnvironment);
  c->push(kInteger, (a == kIntMin && b == -1) ? kIntMax : a / b);
}
void opMod(const Instruction*, PSCalculator* c) {
  c->need(2, kErrEnvironment);
  int32_t b = c->popInteger();
  int32_t a = c->popInteger();
  if (b == 0) fail(kErrEnvironment);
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
  uint64_t r = static_cast<uint64_t>(std::sqrt(static_cast<double>(v)));
  while (r * r > v) --r;
  while ((r + 1) * (r + 1) <= v) ++r;
  c->pushReal(static_cast<Fixed>(r));
}
void opExp(const Instruction*, PSCalculator* c) {
  Fixed b = c->popReal();
  Fixed a = c->popReal();
  if (a < 0 && (b & 0xFFFF) != 0) fail(kErrEnvironment);
  if (a == 0 && b < 0) fail(kErrEnvironment);
  c->pushReal(fromDouble(std::pow(toDouble(a), toDouble(b))));
}
void opLn(const Instruction*, PSCalculator* c) {
  Fixed a = c->popReal();
  c->pushReal(a <= 0 ? kFixedMin : fromDouble(std::log(toDouble(a))));
}
void opLog(const Instruction*, PSCalculator* c) {
  Fixed a = c->popReal();
  c->pushReal(a <= 0 ? kFixedMin : fromDouble(std::log10(toDouble(a))));
}
Fixed degreesToRadians(Fixed a) { return static_cast<Fixed>((static_cast<int64_t>(a) * 1143) >> 16); }
void opSin(const Instruction*, PSCalculator* c) {
  Fixed r = degreesToRadians(c->popReal());
  c->pushReal(fromDouble(std::sin(toDouble(r))));
}
void opCos(const Instruction*, PSCalculator* c) {
  Fixed r = degreesToRadians(c->popReal());
  c->pushReal(fromDouble(std::sin(toDouble(r + 102943))));
}
void opAtan(const Instruction*, PSCalculator* c) {
  Fixed b = c->popReal();
  Fixed a = c->popReal();
  if (a == 0 && b == 0) fail(kErrEnvironment);
  Fixed r = fromDouble(std::atan2(toDouble(a), toDouble(b)));
  Fixed d = static_cast<Fixed>((static_cast<int64_t>(r) * 3754936) >> 16);
  if (d < 0) d += 360 << 16;
  c->pushReal(d);
}

// Conversions and rounding.
Entry& numberOnTop(PSCalculator* c) {
  c->need(1, kErrEnvironment);
  Entry& a = c->top();
  if (a.type != kInteger && a.type != kReal) fail(kErrBadData);
  return a;
}
void opCvi(const Instruction*, PSCalculator* c) {
  Entry& a = numberOnTop(c);
  if (a.type == kReal) {
    a.type = kInteger;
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
Fixed clearFraction(int64_t v) { return saturate64(v - (v & 0xFFFF)); }
void opFloor(const Instruction*, PSCalculator* c) {
  Entry& a = numberOnTop(c);
  if (a.type == kReal) a.value = clearFraction(a.value);
}
void opCeiling(const Instruction*, PSCalculator* c) {
  Entry& a = numberOnTop(c);
  if (a.type == kReal) a.value = clearFraction(static_cast<int64_t>(a.value) + 0xFFFF);
}
void opRound(const Instruction*, PSCalculator* c) {
  Entry& a = numberOnTop(c);
  if (a.type == kReal) a.value = clearFraction(static_cast<int64_t>(a.value) + 0x8000);
}
void opTruncate(const Instruction*, PSCalculator* c) {
  Entry& a = numberOnTop(c);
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
int32_t ceilOf(Fixed x) { return x < 0x7FFF0001 ? (static_cast<int32_t>(x) + 0xFFFF) >> 16 : 32767; }
int32_t floorOf(Fixed x) { return x >> 16; }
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
  bool compareIntegerReal(int32_t a, Fixed b) const override { return a < ceilOf(b); }
  bool compareRealInteger(Fixed a, int32_t b) const override { return floorOf(a) < b; }
  bool compareReals(Fixed a, Fixed b) const override { return a < b; }
};
struct LessEqual final : Comparison {
  bool compareIntegers(int32_t a, int32_t b) const override { return a <= b; }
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
    if (!isEq && !isNe) fail(kErrBadData);
    r = isEq ? a.value == b.value : a.value != b.value;
  } else if (a.type == kReal && b.type == kInteger)
    r = cmp.compareRealInteger(a.value, b.value);
  else if (a.type == kInteger && b.type == kReal)
    r = cmp.compareIntegerReal(a.value, b.value);
  else {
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
  c->need(1, kErrEnvironment);
  c->need(2, kErrBadData);
  Entry a = c->top(1);
  Entry b = c->top(0);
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
  if (n <= 0) return;
  c->need(static_cast<uint32_t>(n), kErrEnvironment);
  for (int32_t k = 0; k < n; ++k) {
    Entry e = c->top(static_cast<uint32_t>(n - 1));
    c->push(e.type, e.value);
  }
}
void opIndex(const Instruction*, PSCalculator* c) {
  int32_t n = c->popInteger();
  if (n < 0) fail(kErrBadData);
  c->need(static_cast<uint32_t>(n) + 1, kErrEnvironment);
  Entry e = c->top(static_cast<uint32_t>(n));
  c->push(e.type, e.value);
}
void opRoll(const Instruction*, PSCalculator* c) {
  int32_t j = c->popInteger();
  int32_t n = c->popInteger();
  if (n < 1) fail(kErrBadData);
  c->need(static_cast<uint32_t>(n), kErrEnvironment);
  int32_t shift = j % n;
  if (shift < 0) shift += n;
  if (shift == 0) return;
  Entry* base = &c->top(static_cast<uint32_t>(n - 1));
  // Rotate right by shift: three reversals.
  auto reverse = [](Entry* lo, Entry* hi) {
    while (lo < hi) {
      Entry t = *lo;
      *lo++ = *--hi;
      *hi = t;
    }
  };
  reverse(base, base + n);
  reverse(base, base + shift);
  reverse(base + shift, base + n);
}

}  // namespace

void PSCalculator::fail(int32_t code) { throwRuntimeError(code); }

void PSCalculator::grow() {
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
  const Instruction* i = p->items;
  const Instruction* end = i + p->count;
  for (; i != end; ++i) i->routine(i, this);
}

void PSCalculator::evaluate(const Fixed* in, uint32_t m, Fixed* out, uint32_t n) {
  ThreadRecord* r = context_->currentThread;
  stackFloor_ = r == nullptr ? 0 : r->stackLimit + content::contentStackHeadroom;
  depth_ = 0;
  for (uint32_t k = 0; k < m; ++k) pushReal(in[k]);
  run(program_);
  for (uint32_t k = n; k-- > 0;) out[k] = popReal();
  depth_ = 0;
}

int PSCalculator::unknownToken() { fail(kErrBadData); }

Procedure* PSCalculator::current() {
  if (openCount_ == 0 || open_[openCount_ - 1] == nullptr) fail(kErrEnvironment);
  return open_[openCount_ - 1];
}

void PSCalculator::append(const Instruction& instruction) {
  Procedure* p = current();
  if (p->count == p->capacity) {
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
  if (c->openCount_ == 1) {
    c->program_ = c->current();
    c->stream_->consume(1);
    return 0;
  }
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
  i.routine = opNeg;
  c->append(i);
  i.routine = opAdd;
  c->append(i);
  return 1;
}

template <InstructionRoutine R>
int PSCalculator::compileOperator(content::KeywordLexer* lexer) {
  Instruction i{};
  i.routine = R;
  static_cast<PSCalculator*>(lexer)->append(i);
  return 1;
}

const content::KeywordTrie* PSCalculator::trie() {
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
  reader_ = context->heap.create<dataio::SourceDataStream>(source);
  try {
    literals_ = context->heap.create<content::OperandStack>(context, arena);
    attach(reader_, literals_);
    // The loop ends only at the outermost "}"; the end of the data before
    // it leaves the program unclosed.
    if (KeywordLexer::run() != 0 || program_ == nullptr) fail(kErrBadData);
  } catch (...) {
    context->heap.deleteObject(literals_);
    context->heap.deleteObject(reader_);
    throw;
  }
}

PSCalculator::~PSCalculator() {
  context_->heap.deleteObject(literals_);
  context_->heap.deleteObject(reader_);
}

}  // namespace calculator
}  // namespace lumora
