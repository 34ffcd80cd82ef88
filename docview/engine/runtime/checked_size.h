// Checked 32-bit size arithmetic. Every size computed from file data passes
// through these before it reaches an allocation or an index; all of them
// throw runtime error 6 on overflow and never store a partial result.
#pragma once

#include <cstdint>

namespace lumora {

// Result of a checked computation: the 32-bit value and the context word the
// caller passed in (a heap, an engine context or a tag), handed back as is so
// the allocation that follows can take both in one argument.
struct SizeRequest {
  uint32_t value;
  void* context;

  int32_t asSigned() const { return static_cast<int32_t>(value); }

  // a * b; error 6 when the exact product exceeds 2^32 - 1.
  static SizeRequest fromProduct(uint32_t a, uint32_t b, void* context = nullptr);
  // a + b; error 6 when the sum carries out of 32 bits.
  static SizeRequest fromSum(uint32_t a, uint32_t b, void* context = nullptr);
  // a + delta; error 6 above 2^32 - 1 or below 0.
  static SizeRequest fromSumUnsigned(uint32_t a, int32_t delta, void* context = nullptr);
};

// 1 when a * b fits in 32 unsigned bits, else 0; *out always receives the
// low 32 bits of the product. Decided by bit lengths, exactly at the
// boundary. Never throws.
int safeMul32(uint32_t a, uint32_t b, uint32_t* out);
// The same, but also 0 when a has bit 31 set (a negative count).
int safeMulNonNegative(uint32_t a, uint32_t b, int32_t* out);

// Throws runtime error 6 (out of line, for the inline checks below).
[[noreturn]] void throwSizeOverflow();

// count * element size; error 6 when the product exceeds 2^32 - 1. Inline:
// arenas size every array they hand out through it.
inline SizeRequest checkedMulSize(uint32_t a, uint32_t b, void* context = nullptr) {
  const uint64_t p = static_cast<uint64_t>(a) * b;
  if ((p >> 32) != 0) throwSizeOverflow();
  return SizeRequest{static_cast<uint32_t>(p), context};
}
// a + b; error 6 on carry out of 32 bits.
inline SizeRequest checkedAddSize(uint32_t a, uint32_t b, void* context = nullptr) {
  const uint32_t s = a + b;
  if (s < a) throwSizeOverflow();
  return SizeRequest{s, context};
}
// Signed a + b; error 6 when the sum leaves the int32 range. The value field
// holds the sum's bits (read it with asSigned()).
SizeRequest checkedAddInt32(int32_t a, int32_t b, void* context = nullptr);

struct CheckedSize {
  // a * b; error 6 on overflow, and also when both are non-zero and b is
  // 2^31 or more (a negative operand read as signed).
  static SizeRequest multiply(uint32_t a, uint32_t b, void* context = nullptr);
  // a + delta; error 6 above 2^32 - 1 or below 0.
  static SizeRequest add(uint32_t a, int32_t delta, void* context = nullptr);
};

}  // namespace lumora
