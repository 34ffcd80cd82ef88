// The typed operand stack of the keyword-trie lexers: literal readers push
// PDF values, keyword handlers pop them typed and then clear the stack.
// Storage is a segmented list of ten-entry chunks in the parse's arena;
// chunks stay for the life of the stack. Every misuse (empty stack, index
// past the count, wrong type) is runtime error 2 and pops nothing.
#pragma once

#include <cstdint>

#include "engine/runtime/fixed.h"
#include "engine/store/pdf/value.h"

namespace lumora {
namespace content {

class OperandStack {
 public:
  static constexpr uint32_t kEntriesPerChunk = 10;

  OperandStack(AppContext* context, MemoryContext* arena)
      : context_(context), entries_(arena, kEntriesPerChunk) {}

  void push(const pdf::Value& v) { entries_.push(v); }
  uint32_t count() const { return entries_.size(); }
  // The last entry.
  pdf::Value* top();
  // Entry n from the bottom (0 is the first pushed).
  pdf::Value* at(uint32_t n);
  // Type 2 only.
  int32_t popInteger();
  // A real as stored; an integer as v << 16 within +-32767, else saturated
  // to 0x7fffffff or 0x80000001; a clamped literal likewise.
  Fixed popFixed();
  // 1 or 0 of a boolean.
  int popBool();
  // Drops the top entry whatever its type.
  void drop();
  void clear();

  // The list the shared literal readers push into.
  pdf::ValueList* values() { return &entries_; }
  AppContext* context() const { return context_; }

  // The integer-to-16.16 rule of popFixed.
  static Fixed integerToFixed(int32_t v) {
    if (v > 32767) return kFixedMax;
    if (v < -32767) return kFixedMin;
    return static_cast<Fixed>(static_cast<uint32_t>(v) << 16);
  }

 private:
  AppContext* context_;
  pdf::ValueList entries_;
};

}  // namespace content
}  // namespace lumora
