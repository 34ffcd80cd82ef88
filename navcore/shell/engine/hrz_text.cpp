#include "shell/engine/hrz_text.h"

#include <cstring>

#include "satdata/assist/hrz_exchange.h"

namespace {

bool starts(const char* t, size_t n, const char* key) {
  const size_t k = std::strlen(key);
  return n >= k && std::memcmp(t, key, k) == 0;
}

// Leading decimal digits of t[at..n) (at most 8); -1 without any.
long decimal_at(const char* t, size_t n, size_t at, size_t* end) {
  long v = 0;
  size_t i = at;
  for (; i < n && i - at < 8 && t[i] >= '0' && t[i] <= '9'; ++i) v = v * 10 + (t[i] - '0');
  if (end) *end = i;
  return i == at ? -1 : v;
}

}  // namespace

int hrz_text_in(const char* text, size_t length) {
  if (text == nullptr) return 0;
  const size_t n = strnlen(text, length);
  if (starts(text, n, "PKSNCTSEPH")) {
    hrzx_clear_to_send();
  } else if (starts(text, n, "PKSNACKEPH")) {
    const long sv = decimal_at(text, n, 11, nullptr);
    if (sv >= 0) hrzx_ack_eph(static_cast<int>(sv));
  } else if (starts(text, n, "PKSNHOSTHRZ")) {
    // "PKSNHOSTHRZ,<count>,<sv>,...": fields of at most 8 digits; SVs
    // outside 1..32 mark nothing.
    size_t at = 12, end = 0;
    const long count = decimal_at(text, n, at, &end);
    uint8_t flags[32] = {};
    at = end;
    while (count >= 0 && at < n && text[at] == ',') {
      const long sv = decimal_at(text, n, at + 1, &end);
      if (sv >= 1 && sv <= 32) flags[sv - 1] = 1;
      // A field of more than 8 digits or another character ends the list.
      if (sv < 0 || (end < n && text[end] != ',')) break;
      at = end;
    }
    if (count >= 0) hrzx_host_svs(static_cast<int>(count), flags);
  } else if (starts(text, n, "PKSNDTHRZ,")) {
    // The 96 digits right after the comma.
    char record[97] = {};
    if (n >= 10 + 96) {
      std::memcpy(record, text + 10, 96);
      hrzx_data_record(record);
    }
  } else if (starts(text, n, "PKSNENDHRZ")) {
    hrzx_end_data();
  }
  return 0;
}
