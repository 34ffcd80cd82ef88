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

// Checks a received sentence of `len` bytes: the XOR of the bytes after the
// "$" up to the first "*" against the two upper-case hexadecimal digits that
// follow it, or against 0 when no "*" occurs (the whole text XORs to 0). A
// length of 5 or less, a byte of 0x80 or above before the "*" or fewer than
// two digits after it fail. 1 when right, else 0.
int nmea_checksum_ok(const char* text, size_t len);
