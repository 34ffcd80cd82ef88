// The PostScript calculator of Type 4 functions: a compiler that turns the
// program text into a tree of procedures (instruction routine + operand),
// and the evaluation stack those routines work on. The calculator lives in
// its function's arena and dies with it; it compiles once and afterwards
// runs the program for each evaluation. One thread at a time (the engine
// mutex).
#pragma once

#include <cstdint>

#include "engine/content/keyword_lexer.h"
#include "engine/runtime/error.h"
#include "engine/runtime/fixed.h"
#include "engine/store/dataio/source.h"

namespace lumora {
class MemoryContext;
namespace dataio {
class SourceDataStream;
}
namespace calculator {

class PSCalculator;
struct Procedure;
struct Instruction;
typedef void (*InstructionRoutine)(const Instruction* instruction, PSCalculator* calc);

struct ProcedurePair {
  const Procedure* then;
  const Procedure* otherwise;
};

struct Instruction {
  union {
    int32_t value;               // literal value; 1 / 0 for true / false
    const Procedure* procedure;  // procedure literal, "if"
    const ProcedurePair* pair;   // "ifelse"
  };
  InstructionRoutine routine;
  uint8_t isProcedure;  // 1 only for a procedure literal
};

// Instructions of one procedure, in order; storage in the arena.
struct Procedure {
  Instruction* items;
  uint32_t count;
  uint32_t capacity;
};

// Entry types of the evaluation stack.
enum EntryType : int32_t { kBoolean = 1, kInteger = 2, kReal = 3 };

struct Entry {
  int32_t type;
  int32_t value;
};

// Most entries an evaluation may hold; more is runtime error 6.
constexpr uint32_t kMaxCalculatorDepth = 4096;

// Most input sets one evaluateLanes call takes.
constexpr uint32_t kCompactLanes = 32;

// One step of a program's compact form: the stack is laid out in slots
// whose types and depths a pre-pass has followed, so a step names its
// slots and the operand conversions it needs, and checks nothing but what
// depends on values.
struct CompactStep {
  uint8_t code;
  uint8_t flags;  // bit 0: the first operand is an integer, bit 1: the second
  uint16_t a, b;
  int32_t value;
};

class PSCalculator final : public content::KeywordLexer {
 public:
  // Compiles the program the source holds (one procedure in braces; text
  // after its closing brace is not read). Runtime error 2 for unknown words,
  // a stray "}", an unclosed procedure, "if" / "ifelse" without procedure
  // literals and integers beyond 32 bits; 1 for anything outside the
  // outermost procedure; 6 / 0 for size and memory failures. Spends 10,000
  // work units per token.
  PSCalculator(AppContext* context, MemoryContext* arena, dataio::BlockSourceRef source);
  ~PSCalculator() override;

  // Pushes the m inputs as reals, runs the program, pops n numbers as reals
  // into out (the last output from the top), and returns the stack to empty.
  // Errors of the program (1 underflow and undefined arithmetic, 2 wrong
  // types) pass through. A program without branches whose stack the
  // pre-pass can follow runs in its compact form (same results, same
  // errors); any other through the interpreter.
  void evaluate(const Fixed* in, uint32_t m, Fixed* out, uint32_t n) {
    if (compactState_ == 1 && m == compactInputs_ && n == compactOutputs_) {
      runCompact(in, out);
      return;
    }
    evaluateOther(in, m, out, n);
  }
  // Runs count (at most kCompactLanes) evaluations at once through the
  // compact form, each step over all of them: input k of set j at
  // in[k * kCompactLanes + j], output k to out[k * kCompactLanes + j], the
  // results of count evaluate calls. False, with nothing written, while
  // there is no compact form for m and n (evaluate makes it) or when its
  // program may fail (a division).
  bool evaluateLanes(const Fixed* in, uint32_t m, Fixed* out, uint32_t n, uint32_t count) const {
    if (laneSlots_ == nullptr || compactState_ != 1 || m != compactInputs_ || n != compactOutputs_ ||
        count > kCompactLanes)
      return false;
    runCompactLanes(in, out, count);
    return true;
  }
  // The same through the interpreter alone.
  void interpret(const Fixed* in, uint32_t m, Fixed* out, uint32_t n);
  // True once evaluate has made a compact form (for its m and n).
  bool hasCompactForm() const { return compactState_ == 1; }

  const Procedure* program() const { return program_; }
  uint32_t depth() const { return depth_; }
  const Entry* entries() const { return stack_; }

  // Stack operations used by the instruction routines.
  void push(int32_t type, int32_t value) {
    if (depth_ == capacity_) grow();
    stack_[depth_].type = type;
    stack_[depth_].value = value;
    ++depth_;
  }
  void pushReal(Fixed v) { push(kReal, v); }
  // Runtime error code unless at least k entries are held.
  void need(uint32_t k, int32_t code) const {
    if (depth_ < k) fail(code);
  }
  Entry& top(uint32_t below = 0) { return stack_[depth_ - 1 - below]; }
  void drop(uint32_t k) { depth_ -= k; }
  // Pops an entry of the type; runtime error 2 for another type or none.
  int32_t popInteger() {
    need(1, kErrBadData);
    if (stack_[depth_ - 1].type != kInteger) fail(kErrBadData);
    return stack_[--depth_].value;
  }
  int popBool() {
    need(1, kErrBadData);
    if (stack_[depth_ - 1].type != kBoolean) fail(kErrBadData);
    return stack_[--depth_].value;
  }
  // A number as 16.16 (integers converted).
  Fixed popReal() {
    need(1, kErrBadData);
    const Entry& e = stack_[--depth_];
    if (e.type == kReal) return e.value;
    if (e.type == kInteger) return content::OperandStack::integerToFixed(e.value);
    ++depth_;
    fail(kErrBadData);
  }
  void run(const Procedure* p);
  // Runtime error 4 when the stack is too deep for another procedure.
  void checkHeadroom() {
    if (reinterpret_cast<uintptr_t>(__builtin_frame_address(0)) <= stackFloor_) headroomExhausted();
  }

  int unknownToken() override;

 private:
  [[noreturn]] static void fail(int32_t code);
  // Builds the compact form for m inputs and n outputs; false when the
  // program has none.
  bool compileCompact(uint32_t m, uint32_t n);
  void runCompact(const Fixed* in, Fixed* out) const;
  void runCompactLanes(const Fixed* in, Fixed* out, uint32_t count) const;
  // evaluate without a compact form for m and n: makes it, or interprets.
  void evaluateOther(const Fixed* in, uint32_t m, Fixed* out, uint32_t n);
  void grow();
  [[noreturn]] void headroomExhausted();
  void append(const Instruction& instruction);
  Procedure* current();
  static int compileNumber(content::KeywordLexer* lexer);
  static int beginProcedure(content::KeywordLexer* lexer);
  static int endProcedure(content::KeywordLexer* lexer);
  static int compileIf(content::KeywordLexer* lexer);
  static int compileIfElse(content::KeywordLexer* lexer);
  static int compileTrue(content::KeywordLexer* lexer);
  static int compileFalse(content::KeywordLexer* lexer);
  static int compileSub(content::KeywordLexer* lexer);
  template <InstructionRoutine R>
  static int compileOperator(content::KeywordLexer* lexer);
  static const content::KeywordTrie* trie();

  MemoryContext* arena_;
  dataio::SourceDataStream* reader_ = nullptr;
  content::OperandStack* literals_ = nullptr;
  Procedure** open_ = nullptr;  // procedures of the open braces
  uint32_t openCount_ = 0;
  uint32_t openCapacity_ = 0;
  const Procedure* program_ = nullptr;
  Entry* stack_ = nullptr;
  uint32_t depth_ = 0;
  uint32_t capacity_ = 0;
  uintptr_t stackFloor_ = 0;  // lowest frame address if/ifelse may run at
  // Compact form (heap blocks): its steps and the slots they work on.
  CompactStep* compact_ = nullptr;
  uint32_t compactCount_ = 0;
  int32_t* slots_ = nullptr;
  // The slots of kCompactLanes evaluations, slot by slot (slot k of lane j
  // at k * kCompactLanes + j); null when the program divides.
  int32_t* laneSlots_ = nullptr;
  uint32_t compactInputs_ = 0;
  uint32_t compactOutputs_ = 0;
  uint8_t compactState_ = 0;  // 0 not built, 1 built, 2 none for these counts
};

}  // namespace calculator
}  // namespace lumora
