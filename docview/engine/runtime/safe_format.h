// Bounded formatting with the invalid-parameter report.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cwchar>

// Formats into buffer with at most size bytes including the NUL. Returns the
// formatted length when it fits; size when the text was cut (the buffer then
// holds size - 1 bytes and a NUL, and "Buffer too small" is reported); -1 and
// a "Bad parameter" report for a null buffer or format or a size of 0.
int ZSvsprintf_safe(char* buffer, size_t size, const char* format, va_list args);

// Formats wide text to standard output; -1 and a "Bad parameter" report for
// a null format, otherwise the number of wide characters printed (negative
// when formatting failed). The text is written as UTF-8 so that it mixes
// with byte-oriented output on the same stream.
int ZSvwprintf_safe(const wchar_t* format, va_list args);

namespace lumora {

// Prints the two-line invalid-parameter report to standard output and
// returns; never stops the program. file may be null.
void reportInvalidParameter(const wchar_t* expression, const wchar_t* function,
                            const wchar_t* file, int line);
// The same without a location (no file, line 0).
void reportInvalidParameterNoLocation(const wchar_t* expression, const wchar_t* function);

}  // namespace lumora
