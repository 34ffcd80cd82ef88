// Hex text to bytes and back for test vectors.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace sectest {

// Characters that aren't hex digits are skipped, even between the two digits of a byte, and a last
// unpaired digit is dropped: "a b c" gives the single byte 0xab.
inline std::vector<uint8_t> unhex(const std::string& text) {
  std::vector<uint8_t> out;
  auto nibble = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  int high = -1;
  for (char c : text) {
    int v = nibble(c);
    if (v < 0) continue;
    if (high < 0) {
      high = v;
    } else {
      out.push_back(static_cast<uint8_t>(high * 16 + v));
      high = -1;
    }
  }
  return out;
}

// Writes two lowercase digits per byte, high nibble first, so expected text compared with the
// result must be lowercase too.
inline std::string hex(const uint8_t* bytes, size_t length) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  for (size_t k = 0; k < length; ++k) {
    out += kDigits[bytes[k] >> 4];
    out += kDigits[bytes[k] & 15];
  }
  return out;
}

inline std::string hex(const std::vector<uint8_t>& bytes) { return hex(bytes.data(), bytes.size()); }

}  // namespace sectest
