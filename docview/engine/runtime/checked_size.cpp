#include "engine/runtime/checked_size.h"

#include "engine/runtime/error.h"

namespace lumora {

namespace {

// Number of bits up to the highest set one (0 for 0), by one count of
// leading zeros instead of a loop per bit.
int bitLength(uint32_t v) { return v == 0 ? 0 : 32 - __builtin_clz(v); }

}  // namespace

int safeMul32(uint32_t a, uint32_t b, uint32_t* out) {
  *out = a * b;
  if (a == 0 || b == 0) return 1;
  // Numbers of bit lengths la and lb have a product in [2^(la+lb-2), 2^(la+lb)).
  int bits = bitLength(a) + bitLength(b);
  if (bits <= 32) return 1;
  if (bits > 33) return 0;
  // At 33 bits the product fits only sometimes: multiply by half of b (whose
  // bit sum of 32 always fits), then double and add the odd part.
  uint32_t half = (b >> 1) * a;
  if (half > 0x7FFFFFFFu) return 0;
  uint32_t doubled = half << 1;
  if ((b & 1u) != 0 && a > ~doubled) return 0;
  return 1;
}

int safeMulNonNegative(uint32_t a, uint32_t b, int32_t* out) {
  uint32_t low;
  int ok = safeMul32(a, b, &low);
  *out = static_cast<int32_t>(low);
  if (a == 0 || b == 0) return 1;
  if ((a & 0x80000000u) != 0) return 0;
  return ok;
}

void throwSizeOverflow() { throwRuntimeError(kErrOverflow); }

SizeRequest checkedAddInt32(int32_t a, int32_t b, void* context) {
  int64_t s = static_cast<int64_t>(a) + b;
  if (s > INT32_MAX || s < INT32_MIN) throwRuntimeError(kErrOverflow);
  return SizeRequest{static_cast<uint32_t>(static_cast<int32_t>(s)), context};
}

SizeRequest SizeRequest::fromProduct(uint32_t a, uint32_t b, void* context) {
  return checkedMulSize(a, b, context);
}

SizeRequest SizeRequest::fromSum(uint32_t a, uint32_t b, void* context) {
  return checkedAddSize(a, b, context);
}

SizeRequest SizeRequest::fromSumUnsigned(uint32_t a, int32_t delta, void* context) {
  int64_t s = static_cast<int64_t>(a) + delta;
  if (s < 0 || s > static_cast<int64_t>(UINT32_MAX)) throwRuntimeError(kErrOverflow);
  return SizeRequest{static_cast<uint32_t>(s), context};
}

SizeRequest CheckedSize::multiply(uint32_t a, uint32_t b, void* context) {
  if (a != 0 && b >= 0x80000000u) throwRuntimeError(kErrOverflow);
  return checkedMulSize(a, b, context);
}

SizeRequest CheckedSize::add(uint32_t a, int32_t delta, void* context) {
  return SizeRequest::fromSumUnsigned(a, delta, context);
}

}  // namespace lumora
