// PDFDocEncoding in both directions, and PDF text strings as UTF-8.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace pdfhost {

// The code of a Unicode code point in PDFDocEncoding, or -1 when the
// encoding has none (code point 0 is code 0).
int pdfDocCodeOf(uint32_t codePoint);
// The code point of a PDFDocEncoding code; 0 for the unassigned codes.
uint32_t unicodeOfPDFDocCode(uint8_t code);

// A PDF text string (UTF-16BE after a FE FF mark, else PDFDocEncoding)
// converted to UTF-8; unassigned codes and broken surrogates become U+FFFD.
std::string textStringToUTF8(const uint8_t* bytes, size_t length);

}  // namespace pdfhost
