/*
 * Converts between decimal digits and 16.16 fixed point with integer arithmetic alone.
 * parseRealDigits rounds the digits and reports whether the fixed value stands for exactly the
 * number written; formatReal writes the short form. Both use shortestDigits, which tests its
 * candidates with fractionUnits, the same rounding that parsing uses, so the two directions agree.
 */
#include "engine/store/pdf/real_number.h"

namespace lumora {
namespace pdf {

namespace {

// Callers use at most 18 as the index; a fraction below 10^18 can still be doubled in 64 bits.
const uint64_t kPow10[19] = {1ull,
                             10ull,
                             100ull,
                             1000ull,
                             10000ull,
                             100000ull,
                             1000000ull,
                             10000000ull,
                             100000000ull,
                             1000000000ull,
                             10000000000ull,
                             100000000000ull,
                             1000000000000ull,
                             10000000000000ull,
                             100000000000000ull,
                             1000000000000000ull,
                             10000000000000000ull,
                             100000000000000000ull,
                             1000000000000000000ull};

// The fraction f / 10^k in 1/65536 units, rounded half up: sixteen bits
// and a rounding bit by long division. Eighteen digits decide the rounding
// exactly (a tie has seventeen), so later digits are not needed.
uint32_t fractionUnits(uint64_t f, uint32_t k) {
  uint64_t d = kPow10[k];
  uint32_t units = 0;
  // f stays below d, so one subtraction per doubling is enough. For .5 the first bit is 1 and the
  // rest are 0, giving 65536, which the final halving turns into 32768.
  for (int bit = 0; bit < 17; ++bit) {
    f *= 2;
    units <<= 1;
    if (f >= d) {
      f -= d;
      units |= 1;
    }
  }
  // Rounding can reach 65536, as for .999999; the caller's addition carries that into the integer
  // part.
  return (units >> 1) + (units & 1);
}

// Shortest fraction digits of a 16.16 magnitude: count and value.
void shortestDigits(uint32_t magnitude, uint32_t* intPart, uint32_t* digits, uint32_t* count) {
  for (uint32_t k = 0;; ++k) {
    uint64_t scale = kPow10[k];
    // Rounds magnitude * 10^k / 65536 half up. For 6554, k = 0 gives 0 and does not read back; k =
    // 1 gives 1, and .1 reads back as 6554, so one digit is enough.
    uint64_t c = (static_cast<uint64_t>(magnitude) * scale * 2 + 65536) / 131072;
    uint64_t i = c / scale;
    uint64_t back = (i << 16) + fractionUnits(c % scale, k);
    if (back == magnitude || k == 5) {  // five digits always suffice
      *intPart = static_cast<uint32_t>(i);
      *digits = static_cast<uint32_t>(c % scale);
      *count = k;
      return;
    }
  }
}

}  // namespace

ParsedReal parseRealDigits(bool negative, const uint8_t* ip, uint32_t in, const uint8_t* fp,
                           uint32_t fn) {
  while (in > 0 && *ip == '0') {
    ++ip;
    --in;
  }
  while (fn > 0 && fp[fn - 1] == '0') --fn;
  // A negative value may reach 0x80000000, one more than a positive one.
  uint64_t limit = negative ? 0x80000000u : 0x7FFFFFFFu;
  uint64_t magnitude = limit + 1;  // out of range unless computed below
  // Leading zeros are gone, so more than five digits are surely beyond the 16-bit integer part.
  if (in <= 5) {
    uint64_t i = 0;
    for (uint32_t k = 0; k < in; ++k) i = i * 10 + (ip[k] - '0');
    uint32_t k = fn < 18 ? fn : 18;
    uint64_t f = 0;
    for (uint32_t j = 0; j < k; ++j) f = f * 10 + (fp[j] - '0');
    magnitude = (i << 16) + fractionUnits(f, k);
  }
  ParsedReal r;
  if (magnitude > limit) {
    // Out-of-range values clamp to the same magnitude for both signs and are not exact.
    r.fixed = negative ? -0x7FFFFFFF : 0x7FFFFFFF;
    r.exact = false;
    return r;
  }
  r.fixed = negative ? static_cast<int32_t>(0u - static_cast<uint32_t>(magnitude))
                     : static_cast<int32_t>(magnitude);
  r.exact = false;
  // shortestDigits yields at most five digits, so longer fractions cannot match. 0.1 is exact;
  // 0.10001 also rounds to 6554, whose short form is .1, so it is not.
  if (fn <= 5) {
    uint32_t intPart, digits, count;
    shortestDigits(static_cast<uint32_t>(magnitude), &intPart, &digits, &count);
    uint64_t i = 0;
    for (uint32_t k = 0; k < in; ++k) i = i * 10 + (ip[k] - '0');
    uint64_t f = 0;
    for (uint32_t j = 0; j < fn; ++j) f = f * 10 + (fp[j] - '0');
    // Both fractions are free of trailing zeros, so equal numbers have
    // equal digit counts.
    r.exact = i == intPart && count == fn && f == digits;
  }
  return r;
}

// Writes no terminating zero; the length is the return value.
uint32_t formatReal(int32_t fixed, char* out) {
  // Negating as unsigned also works for the lowest int32_t value.
  uint32_t magnitude = fixed < 0 ? 0u - static_cast<uint32_t>(fixed) : static_cast<uint32_t>(fixed);
  uint32_t intPart, digits, count;
  shortestDigits(magnitude, &intPart, &digits, &count);
  uint32_t n = 0;
  if (fixed < 0) out[n++] = '-';
  char rev[10];
  uint32_t r = 0;
  // Runs at least once, so a zero integer part is written as "0".
  do {
    rev[r++] = static_cast<char>('0' + intPart % 10);
    intPart /= 10;
  } while (intPart != 0);
  while (r > 0) out[n++] = rev[--r];
  out[n++] = '.';
  if (count == 0) {
    out[n++] = '0';
    return n;
  }
  // Filling from the right keeps leading zeros: digits 5 with count 2 gives "05".
  for (uint32_t k = count; k > 0; --k) {
    out[n + k - 1] = static_cast<char>('0' + digits % 10);
    digits /= 10;
  }
  return n + count;
}

}  // namespace pdf
}  // namespace lumora
