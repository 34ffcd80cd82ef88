// NMEA checksum: "*", two upper-case hexadecimal digits of the XOR of the
// characters after the leading "$", and "\r\n".
#pragma once

#include <cstddef>
#include <cstdint>

// XOR of the characters of text[0..len).
uint8_t nmea_xor(const char* text, size_t len);

// Appends the checksum in place to the NUL-terminated sentence in buf (of
// `size` bytes; the XOR starts after a leading '$'). Returns the new length,
// or -1 (buf unchanged) when the six more bytes do not fit.
int nmea_append_checksum(char* buf, size_t size);
