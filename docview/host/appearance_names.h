// Fixed names and encodings used when the host writes resource
// dictionaries and generated appearances: standard font resource names,
// blend modes, comment subtypes, the underline and strike-out lines of
// text-markup comments, and appearance text in PDFDocEncoding.
#pragma once

#include <cstdint>
#include <string>

#include "engine/runtime/fixed.h"

namespace pdfhost {

// The short resource name of a standard font or one of its aliases
// ("Arial,Bold" gives "HeBl"); any other name comes back as the same
// pointer. Exact, case-sensitive.
const char* getStandardFontResourceName(const char* name);
// 1 when text is one of the 14 standard font names, else 0.
int isStandard14FontName(const std::string& text);
// "Multiply" for 1 to "Luminosity" for 15; "Normal" for anything else.
const char* blendModeName(uint32_t number);
// "Text", "Popup", "Highlight", "StrikeOut", "Underline", "FreeText",
// "Ink" for kinds 0 to 6; null otherwise.
const char* commentSubtypeName(int kind);
// The line of an "Underline" (6/7 of the way from the first edge to the
// second) or "StrikeOut" (4/7) over a quad of eight 16.16 values; line is
// left as it is for any other subtype.
void placeMarkupLine(const lumora::Fixed quad[8], lumora::Fixed line[4], const char* subtype);
// Appends the PDFDocEncoding codes of UTF-8 text to out; 1 when every
// character was representable, else 0 (the others are left out).
int encodePDFDocText(const std::string& utf8, std::string* out);

}  // namespace pdfhost
