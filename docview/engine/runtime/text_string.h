// PDF text strings: code units of a string (UTF-16BE after a FE FF mark,
// else PDFDocEncoding mapped to Unicode), with language escapes dropped,
// and their conversion to UTF-8.
#pragma once

#include <cstdint>

#include "engine/store/pdf/handle.h"

namespace lumora {
namespace text {

class TextStringIterator {
 public:
  // Positioned on the first code unit (atEnd for an empty string).
  TextStringIterator(const uint8_t* bytes, uint32_t length);
  explicit TextStringIterator(const pdf::ObjectHandle& string);
  // Moves to the next code unit, or sets atEnd.
  void advance();

  const uint8_t* cursor;
  const uint8_t* end;
  uint16_t unit = 0;
  uint8_t utf16 = 0;
  uint8_t atEnd = 0;

 private:
  uint16_t readUnit();
};

// Unicode of each PDFDocEncoding code (U+FFFD for 0x7F, 0x9F and 0xAD).
extern const uint16_t kPDFDocEncodingUnicode[256];

}  // namespace text

// A new NUL-terminated UTF-8 text of a PDF string on the process-wide
// context's heap (the caller frees it with Heap::free); unpaired surrogates
// become "?". Runtime error 0 when the heap cannot supply the block.
char* utf16ToUtf8(const pdf::ObjectHandle& string);
// The same over bytes, on the given heap.
char* utf16ToUtf8(Heap* heap, const uint8_t* bytes, uint32_t length);

}  // namespace lumora
