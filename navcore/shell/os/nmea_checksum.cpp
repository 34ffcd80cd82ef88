#include "shell/os/nmea_checksum.h"

#include <cstring>

uint8_t nmea_xor(const char* text, size_t len) {
  uint8_t x = 0;
  for (size_t i = 0; i < len; ++i) x ^= static_cast<uint8_t>(text[i]);
  return x;
}

int nmea_append_checksum(char* buf, size_t size) {
  size_t len = std::strlen(buf);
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
