/*
 * Looks values up in sorted tables and joins two heap strings. Both lookups share one bisection
 * and differ only in how an entry matches and which key orders it; the join measures, allocates
 * and copies before it frees an input.
 */
#include "engine/runtime/containers.h"

namespace lumora {

namespace {

template <typename E, typename Hit, typename Low>
int bisect(const E* begin, const E* end, uint32_t v, Hit hit, Low low) {
  if (begin >= end) return 0;
  // A match, if there is one, lies in [begin, end). For n of 2 or more, mid is past begin, so
  // either branch shrinks the range without emptying it; at n == 1 mid is begin, already tested.
  for (;;) {
    ptrdiff_t n = end - begin;
    const E* mid = begin + n / 2;
    if (hit(*mid, v)) return 1;
    if (n == 1) return 0;
    if (low(*mid) < v)
      begin = mid;
    else
      end = mid;
  }
}

}  // namespace

int findInRangeTable(const RangePair* begin, const RangePair* end, uint32_t v) {
  return bisect(
      begin, end, v, [](const RangePair& e, uint32_t x) { return e.low <= x && x <= e.high; },
      [](const RangePair& e) { return e.low; });
}

int findInSortedTable(const uint32_t* begin, const uint32_t* end, uint32_t v) {
  return bisect(
      begin, end, v, [](uint32_t e, uint32_t x) { return e == x; }, [](uint32_t e) { return e; });
}

char* concatStrings(Heap* heap, char* first, char* second, int mode) {
  bool freeFirst = mode == 1 || mode == 3;
  bool freeSecond = mode == 2 || mode == 3;
  auto copyOf = [heap](const char* s) {
    uint32_t n = checkedAddSize(static_cast<uint32_t>(std::strlen(s)), 1).value;
    char* c = static_cast<char*>(heap->allocate(n));
    std::memcpy(c, s, n);
    return c;
  };
  if (first != nullptr && second != nullptr) {
    uint32_t l1 = static_cast<uint32_t>(std::strlen(first));
    uint32_t l2 = static_cast<uint32_t>(std::strlen(second));
    uint32_t n = checkedAddSize(checkedAddSize(l1, l2).value, 1).value;
    char* out = static_cast<char*>(heap->allocate(n));
    std::memcpy(out, first, l1);
    std::memcpy(out + l1, second, l2);
    out[l1 + l2] = '\0';
    // Freed only after both copies, so an overflow error leaves the inputs with the caller.
    if (freeFirst) heap->free(first);
    if (freeSecond) heap->free(second);
    return out;
  }
  // Mode 2 with only first present returns a copy, and the caller keeps first.
  if (first != nullptr) return freeFirst ? first : copyOf(first);
  if (second != nullptr) return freeSecond ? second : copyOf(second);
  return nullptr;
}

}  // namespace lumora
