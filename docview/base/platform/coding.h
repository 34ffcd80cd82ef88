// qb: base64 and percent coding, URL escaping and date text over qb texts.
// The raw coders never write at or past `size` and always return the full
// result length, so a call with size 0 measures. Nothing here throws except
// std::bad_alloc from the value library.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/platform/ref.h"

namespace qb {

// Standard base64 with '=' padding, no line breaks, no NUL; returns
// 4 * ceil(length / 3).
int base64Encode(const void* bytes, size_t length, char* buffer, size_t size);
// Decodes NUL-terminated text: characters outside the alphabet are skipped,
// the first '=' ends the data, incomplete trailing bits are dropped. Returns
// the decoded byte count.
int base64Decode(const char* text, unsigned char* buffer, size_t size);
// '%' and two hex digits give a byte, '+' a space; returns the decoded length,
// or -1 for a malformed escape.
int percentDecode(const char* text, unsigned char* buffer, size_t size);

// Percent-escaping that keeps '/' and ':'; and its inverse. Empty gives empty.
String urlEncode(const String& s);
String urlDecode(const String& s);

// Date text <-> milliseconds since 1970-01-01T00:00:00Z.
int64_t parseTime(const String& text);
String formatTime(int64_t millisSince1970);

}  // namespace qb
