#include "engine/runtime/checked_size.h"

#include "engine/runtime/error.h"

namespace lumora {

namespace {

int bitLength(uint32_t v) {
  int n = 0;
  while (v != 0) {
    ++n;
    v >>= 1;
  }
  return n;
}

}  // namespace

bool safeMul32(uint32_t a, uint32_t b, uint32_t* product) {
  if (a == 0 || b == 0) {
    *product = 0;
    return true;
  }
  // Numbers of bit lengths la and lb have a product in [2^(la+lb-2), 2^(la+lb)).
  int bits = bitLength(a) + bitLength(b);
  if (bits <= 32) {
    *product = a * b;
    return true;
  }
  if (bits > 33) return false;
  // At 33 bits the product fits only sometimes: multiply by half of b (whose
  // bit sum of 32 always fits), then double and add the odd part.
  uint32_t half = (b >> 1) * a;
  if (half > 0x7FFFFFFFu) return false;
  uint32_t doubled = half << 1;
  uint32_t odd = (b & 1u) ? a : 0u;
  if (doubled > 0xFFFFFFFFu - odd) return false;
  *product = doubled + odd;
  return true;
}

SizeRequest checkedMulSize(uint32_t a, uint32_t b, void* context) {
  uint32_t p;
  if (!safeMul32(a, b, &p)) throwRuntimeError(kErrOverflow);
  return SizeRequest{p, context};
}

SizeRequest checkedAddSize(uint32_t a, uint32_t b, void* context) {
  uint32_t s = a + b;
  if (s < a) throwRuntimeError(kErrOverflow);
  return SizeRequest{s, context};
}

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
