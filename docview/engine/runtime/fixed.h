// Signed 16.16 fixed-point arithmetic of the engine's geometry. Overflow is
// never an exception here: results saturate to kFixedMax / kFixedMin and
// checked operations raise a caller-owned sticky flag. Pure functions.
#pragma once

#include <cstdint>

// value x 65536 in a signed 32-bit word; 1.0 is 0x10000.
typedef int32_t Fixed;

namespace lumora {

using Fixed = ::Fixed;

constexpr Fixed kFixedOne = 0x10000;
constexpr Fixed kFixedMax = 0x7FFFFFFF;           // positive saturation
constexpr Fixed kFixedMin = -0x7FFFFFFF;          // negative saturation (0x80000001)

// floor(a * b / 65536) from the 64-bit product; wraps, no check.
inline Fixed fixedMul(Fixed a, Fixed b) {
  int64_t p = static_cast<int64_t>(a) * b;
  return static_cast<Fixed>(static_cast<uint32_t>(static_cast<uint64_t>(p >> 16)));
}

// Saturated 16.16 product (floor of a * b / 65536); sets *flag to 1 when
// |a * b| reaches 2^47 and never clears it. FixedMulWithOverflowCheck, for
// inner loops.
inline Fixed fixedMulChecked(Fixed a, Fixed b, int* flag) {
  const int64_t p = static_cast<int64_t>(a) * b;
  if (p >= int64_t{1} << 47) {
    *flag = 1;
    return kFixedMax;
  }
  if (p < -(int64_t{1} << 47)) {
    *flag = 1;
    return kFixedMin;
  }
  return static_cast<Fixed>(p >> 16);
}

// Plain product with shortcuts for +-1.0, 0 and integral operands (the
// integer shortcuts wrap).
Fixed fixedMulFast(const Fixed* a, const Fixed* b);

// Out-of-line forwarder to FixedDiv.
Fixed fixedDivide(Fixed a, Fixed b);

// floor(log2 u) for u != 0.
int highestBit(uint32_t u);

// floor(log2 |x|) - 16; -17 for 0.
int fixedExponent(Fixed x);

inline bool isIntegralFixed(Fixed x) { return (x & 0xFFFF) == 0; }

// Scales entries in place by powers of two so that the reference magnitude r
// ends in [32.0, 64.0]; r = 0 does nothing.
void normalizeFixedArray(Fixed* values, int count, Fixed reference);

// Compare callback of sortWithContext: negative, zero or positive.
typedef int (*SortCompare)(const void* left, const void* right, void* context);

// In-place unstable quicksort of count elements of elementSize (at most 32
// bytes) bytes; recursion goes into the smaller side only.
void sortWithContext(void* base, uint32_t count, uint32_t elementSize, void* context,
                     SortCompare compare);
// Sorts the inclusive range [lo, hi] of elements of elementSize bytes.
void quickSortRange(unsigned char* lo, unsigned char* hi, uint32_t elementSize, void* context,
                    SortCompare compare);
// Exchanges the first min(size, 32) bytes of two elements.
void swapElements(void* a, void* b, uint32_t size);

// The engine clock record: ticks per second of the processor clock.
struct EngineClock {
  uint32_t ticksPerSecond;
  uint32_t reserved;
  EngineClock() : ticksPerSecond(1000000), reserved(0) {}
};

// Processor clock ticks (the C clock()) sign-extended; the record is not read.
int64_t clockTicks(const EngineClock* clock);

// Writes the integer part of x as "%f" text into buffer (at least 48 bytes).
void formatFixed(char* buffer, Fixed x);

// Engine debug log: each message opens, appends and closes the file, so no
// handle is kept. Messages are dropped silently when the file cannot be
// opened (result 0). The path is used as given.
const char* debugLogPath();
int debugLog(const char* format, ...) __attribute__((format(printf, 1, 2)));
int debugLogTo(const char* path, const char* format, ...) __attribute__((format(printf, 2, 3)));
void resetDebugLog();
void truncateFile(const char* path);

}  // namespace lumora

extern "C" {
// Saturated 16.16 product; sets *flag to 1 on overflow and never clears it.
// Exported from the library under this plain name.
__attribute__((visibility("default"))) Fixed FixedMulWithOverflowCheck(Fixed a, Fixed b,
                                                                        int* flag);
}

// Saturated quotient a / b truncated toward zero; a = 0 gives 0, b = 0 gives
// 0x7FFFFFFF.
Fixed FixedDiv(Fixed a, Fixed b);
// 1 when FixedDiv(a, b) would saturate, else 0.
int FixedDivWouldOverflow(Fixed a, Fixed b);
// Bit-by-bit square root; 0 for negative x. Low bits come out high for small
// arguments (FixedSqrt(0) is 0xFF); pre-scale when accuracy matters.
Fixed FixedSqrt(Fixed x);
// sqrt(a^2 + b^2) with pre-scaling; saturates to 0x7FFFFFFF.
Fixed FixedHypot(Fixed a, Fixed b);
// x to the power y by polynomial log2/exp2; for x < 0 only the integer part of
// y is used.
Fixed FixedPow(Fixed x, Fixed y);
