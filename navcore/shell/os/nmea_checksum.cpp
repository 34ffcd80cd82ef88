/*
 * Computes, appends and checks the XOR checksum of NMEA sentences. Appending uses nmea_xor, while
 * the check runs its own loop, since it must stop at the "*" and turn down bytes above 0x7F on the
 * way.
 */
#include "shell/os/nmea_checksum.h"

#include <cstring>

uint8_t nmea_xor(const char* text, size_t len) {
  uint8_t x = 0;
  for (size_t i = 0; i < len; ++i) x ^= static_cast<uint8_t>(text[i]);
  return x;
}

int nmea_append_checksum(char* buf, size_t size) {
  size_t len = std::strlen(buf);
  // The six bytes are "*", two digits, CR, LF and the NUL: "$A" (length 2) needs a buffer of 8,
  // becomes "$A*41" plus CR and LF, and returns 7.
  if (len + 6 > size) return -1;
  size_t start = (len > 0 && buf[0] == '$') ? 1 : 0;
  uint8_t x = nmea_xor(buf + start, len - start);
  static const char kHex[] = "0123456789ABCDEF";
  buf[len] = '*';
  buf[len + 1] = kHex[x >> 4];
  buf[len + 2] = kHex[x & 0xF];
  buf[len + 3] = '\r';
  buf[len + 4] = '\n';
  buf[len + 5] = '\0';
  return static_cast<int>(len + 5);
}

int nmea_checksum_ok(const char* text, size_t len) {
  if (len <= 5) return 0;
  uint8_t x = 0;
  size_t i = 1;
  for (; i < len && text[i] != '*'; ++i) {
    const uint8_t c = static_cast<uint8_t>(text[i]);
    if (c >= 0x80) return 0;
    x ^= c;
  }
  int expected = 0;
  if (i < len) {
    // Keeps the reads of text[i + 1] and text[i + 2] below len.
    if (len - i < 3) return 0;
    // Digits as the host writes them: 0-9 and upper-case A-F only; anything
    // else (a lower-case letter included) fails.
    auto digit = [](char c) { return c >= '0' && c <= '9' ? c - '0' : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1; };
    const int hi = digit(text[i + 1]), lo = digit(text[i + 2]);
    if (hi < 0 || lo < 0) return 0;
    expected = hi * 16 + lo;
  }
  return x == expected ? 1 : 0;
}
