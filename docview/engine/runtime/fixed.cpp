#include "engine/runtime/fixed.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>

namespace {

uint32_t magnitude(Fixed v) {
  return v < 0 ? 0u - static_cast<uint32_t>(v) : static_cast<uint32_t>(v);
}

// |a| / |b| reaches 32768.0 (|a| * 2^16 >= |b| * 2^31) exactly when
// floor(|a| / 2^15) >= |b|.
bool quotientSaturates(uint32_t ua, uint32_t ub) { return (ua >> 15) >= ub; }

// floor(ua * 2^16 / ub) for a quotient below 2^31. The numerator (below
// 2^48) and the divisor are exact doubles, and a quotient that is not an
// integer lies at least 1 / ub (= q / numerator > q * 2^-48) from the
// nearest integers, more than the division's rounding error of at most
// q * 2^-52 in any rounding mode, so truncating the rounded quotient gives
// the exact floor. On the 32-bit ARM target this is one hardware division
// and three conversions, where a 64-bit integer division is a library call.
uint32_t truncatedQuotient(uint32_t ua, uint32_t ub) {
  return static_cast<uint32_t>(static_cast<int32_t>(static_cast<double>(ua) * 65536.0 /
                                                    static_cast<double>(ub)));
}

}  // namespace

extern "C" Fixed FixedMulWithOverflowCheck(Fixed a, Fixed b, int* flag) {
  return lumora::fixedMulChecked(a, b, flag);
}

Fixed FixedDiv(Fixed a, Fixed b) {
  if (a == 0) return 0;
  if (b == 0) return lumora::kFixedMax;
  const bool negative = (a < 0) != (b < 0);
  const uint32_t ua = magnitude(a);
  const uint32_t ub = magnitude(b);
  if (quotientSaturates(ua, ub)) return negative ? lumora::kFixedMin : lumora::kFixedMax;
  const uint32_t q = truncatedQuotient(ua, ub);
  return negative ? -static_cast<Fixed>(q) : static_cast<Fixed>(q);
}

int FixedDivWouldOverflow(Fixed a, Fixed b) {
  if (a == 0) return 0;
  if (b == 0) return 1;
  return quotientSaturates(magnitude(a), magnitude(b)) ? 1 : 0;
}

Fixed FixedSqrt(Fixed arg) {
  if (arg < 0) return 0;
  // The digits of sqrt(arg * 2^16) from 2^23 down to 2^8 are those of the
  // exact root: while their trial terms are whole numbers the digit tests
  // are the textbook ones, leaving r the root's floor with its low eight
  // bits clear and x = arg - r^2 / 2^16. The floor is the truncated double
  // root: y, below 2^47, is exact, and a root below 2^24 that is not whole
  // lies at least 2^-25 below the next whole number, far more than the
  // root's rounding error.
  const int64_t y = static_cast<int64_t>(arg) << 16;
  const int64_t q = static_cast<int32_t>(std::sqrt(static_cast<double>(y)));
  int64_t r = q & ~int64_t{0xFF};
  int64_t x = arg - ((r * r) >> 16);
  // The last eight digits, whose trial terms are truncated (this is why
  // small arguments come out high). Each is taken through a mask rather
  // than a branch: whether it is taken follows the argument's bits, which
  // no predictor learns.
  int64_t w = 0x80;
  for (int k = 8; k <= 15; ++k) {
    const int64_t trial = r >> k;
    const int64_t take = -static_cast<int64_t>(trial <= x);
    x -= trial & take;
    r += w & take;
    w >>= 1;
  }
  return static_cast<Fixed>(r);
}

Fixed FixedHypot(Fixed a, Fixed b) {
  if (a == 0 && b == 0) return 0;
  uint32_t ua = magnitude(a);
  uint32_t ub = magnitude(b);
  int i = 0;
  int j = 0;
  while ((ua > ub ? ua : ub) > 0x7FFFFFu) {
    ua >>= 1;
    ub >>= 1;
    ++i;
  }
  for (;;) {
    uint32_t m = ua > ub ? ua : ub;
    if (m == 0 || m > 0x8000u) break;
    ua <<= 1;
    ub <<= 1;
    ++j;
  }
  Fixed sa = static_cast<Fixed>(ua);
  Fixed sb = static_cast<Fixed>(ub);
  uint32_t sum = static_cast<uint32_t>(lumora::fixedMul(sa, sa)) +
                 static_cast<uint32_t>(lumora::fixedMul(sb, sb));
  Fixed s = FixedSqrt(static_cast<Fixed>(sum));
  uint64_t out = (static_cast<uint64_t>(static_cast<uint32_t>(s)) >> j) << i;
  if (out > 0x7FFFFFFFu) return lumora::kFixedMax;
  return static_cast<Fixed>(out);
}

Fixed FixedPow(Fixed x, Fixed y) {
  using lumora::fixedMul;
  if (x == 0) return 0;
  if (x > 0) {
    int k = 0;
    while (x > 0x1FFFF) {
      x >>= 1;
      ++k;
    }
    while (x <= 0xFFFF) {
      x <<= 1;
      --k;
    }
    Fixed m = x - 0x10000;
    static const Fixed kLog2[] = {-1693, 7982, -18212, 29985, -47064, 94538, 0};
    Fixed v = 0;
    for (Fixed coeff : kLog2) v = fixedMul(v, m) + coeff;
    Fixed log2x = v + static_cast<Fixed>(static_cast<uint32_t>(k) << 16);
    Fixed t = fixedMul(y, log2x);
    int n = t >> 16;
    if (n < -16) return 0;
    if (n > 14) return lumora::kFixedMax;
    Fixed f = t - static_cast<Fixed>(static_cast<uint32_t>(n) << 16);
    static const Fixed kExp2[] = {888, 3409, 15819, 45418, 65536};
    Fixed e = 0;
    for (Fixed coeff : kExp2) e = fixedMul(e, f) + coeff;
    if (n >= 0) return static_cast<Fixed>(static_cast<uint32_t>(e) << n);
    return e >> -n;
  }
  int k = y >> 16;
  int count = k < 0 ? -k : k;
  Fixed p = lumora::kFixedOne;
  for (int i = 0; i < count; ++i) p = fixedMul(p, x);
  if (k < 0) return FixedDiv(lumora::kFixedOne, p);
  return p;
}

namespace lumora {

Fixed fixedMulFast(const Fixed* pa, const Fixed* pb) {
  Fixed a = *pa;
  Fixed b = *pb;
  if (a == kFixedOne) return b;
  if (b == kFixedOne) return a;
  auto neg = [](Fixed v) { return static_cast<Fixed>(0u - static_cast<uint32_t>(v)); };
  auto imul = [](Fixed u, int32_t v) {
    return static_cast<Fixed>(static_cast<uint32_t>(u) * static_cast<uint32_t>(v));
  };
  if (a == -kFixedOne) return neg(b);
  if (b == -kFixedOne) return neg(a);
  if (a == 0 || b == 0) return 0;
  bool ia = isIntegralFixed(a);
  bool ib = isIntegralFixed(b);
  if (ia && !ib) return imul(b, a >> 16);
  if (ib && !ia) return imul(a, b >> 16);
  if (ia && ib) return imul(b, a >> 16);
  return fixedMul(a, b);
}

Fixed fixedDivide(Fixed a, Fixed b) { return FixedDiv(a, b); }

int highestBit(uint32_t u) {
  int bit = 0;
  if (u & 0xFFFF0000u) {
    u >>= 16;
    bit += 16;
  }
  if (u & 0xFF00u) {
    u >>= 8;
    bit += 8;
  }
  if (u & 0xF0u) {
    u >>= 4;
    bit += 4;
  }
  if (u & 0xCu) {
    u >>= 2;
    bit += 2;
  }
  if (u & 0x2u) bit += 1;
  return bit;
}

int fixedExponent(Fixed x) {
  if (x == 0) return -17;
  return highestBit(magnitude(x)) - 16;
}

void normalizeFixedArray(Fixed* values, int count, Fixed r) {
  if (r == 0) return;
  while (r > 0x400000) {
    for (int i = 0; i < count; ++i) values[i] /= 2;
    r /= 2;
  }
  while (r < 0x200000) {
    for (int i = 0; i < count; ++i)
      values[i] = static_cast<Fixed>(static_cast<uint32_t>(values[i]) << 1);
    r = static_cast<Fixed>(static_cast<uint32_t>(r) << 1);
    if (r <= 0) break;  // a negative reference would never reach the range
  }
}

void swapElements(void* a, void* b, uint32_t size) {
  unsigned char tmp[32];
  uint32_t n = size < 32 ? size : 32;
  std::memcpy(tmp, a, n);
  std::memcpy(a, b, n);
  std::memcpy(b, tmp, n);
}

void quickSortRange(unsigned char* lo, unsigned char* hi, uint32_t size, void* context,
                    SortCompare compare) {
  while (lo < hi) {
    unsigned char* pivot = hi;
    unsigned char* i = lo;
    unsigned char* j = hi;
    for (;;) {
      // i stops at the pivot at the latest, even for an inconsistent comparator.
      while (i < hi && compare(i, pivot, context) < 0) i += size;
      do {
        j -= size;
      } while (j != lo && compare(j, pivot, context) > 0);
      if (i >= j) break;
      swapElements(i, j, size);
      i += size;
    }
    if (i != hi) swapElements(i, hi, size);
    // Recurse into the smaller side, loop on the larger.
    size_t leftCount = static_cast<size_t>(i - lo) / size;
    size_t rightCount = static_cast<size_t>(hi - i) / size;
    if (leftCount < rightCount) {
      if (leftCount >= 2) quickSortRange(lo, i - size, size, context, compare);
      lo = i + size;
    } else {
      if (rightCount >= 2) quickSortRange(i + size, hi, size, context, compare);
      if (leftCount < 2) break;
      hi = i - size;
    }
  }
}

void sortWithContext(void* base, uint32_t count, uint32_t size, void* context,
                     SortCompare compare) {
  if (count < 2) return;
  unsigned char* lo = static_cast<unsigned char*>(base);
  quickSortRange(lo, lo + static_cast<size_t>(size) * (count - 1), size, context, compare);
}

int64_t clockTicks(const EngineClock*) { return static_cast<int64_t>(std::clock()); }

void formatFixed(char* buffer, Fixed x) {
  float f = static_cast<float>(x / 65536);
  std::snprintf(buffer, 48, "%f", static_cast<double>(f));
}

const char* debugLogPath() { return "~/LumoraDebugLog.txt"; }

namespace {

int appendLog(const char* path, const char* format, va_list args) {
  FILE* f = std::fopen(path, "at");
  if (f == nullptr) return 0;
  int n = std::vfprintf(f, format, args);
  std::fclose(f);
  return n;
}

}  // namespace

int debugLog(const char* format, ...) {
  va_list args;
  va_start(args, format);
  int n = appendLog(debugLogPath(), format, args);
  va_end(args);
  return n;
}

int debugLogTo(const char* path, const char* format, ...) {
  va_list args;
  va_start(args, format);
  int n = appendLog(path, format, args);
  va_end(args);
  return n;
}

void truncateFile(const char* path) {
  FILE* f = std::fopen(path, "wt");
  if (f != nullptr) std::fclose(f);
}

void resetDebugLog() { truncateFile(debugLogPath()); }

}  // namespace lumora
