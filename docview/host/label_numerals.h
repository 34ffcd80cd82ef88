// Letter and roman numerals of page labels (lower case; the caller
// upper-cases for the upper-case styles).
#pragma once

#include <cstdint>

namespace pdfhost {

// Room a numeral needs: the longest is 15 characters.
constexpr int kNumeralBufferSize = 16;

// a..z, aa..zz, ...: n's letter repeated; "?" from 391 on; empty below 1.
void formatLetterNumeral(char* buffer, int32_t n);
// Roman numerals up to 3888; "?" above; empty below 1.
void formatRomanNumeral(char* buffer, int32_t n);
// The value of a lower-case roman numeral (not validated), -1 for any
// other character; the empty text is 0.
int32_t parseRomanNumeral(const char* text);
// The value of a letter numeral, -1 when it is not one letter repeated.
int32_t parseLetterNumeral(const char* text);

}  // namespace pdfhost
