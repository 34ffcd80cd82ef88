/*
 * Formats printf-style text into bounded byte buffers and prints wide text to standard output as
 * UTF-8, reporting bad arguments on that same output. A report goes from reportInvalidParameter
 * through wideprint and ZSvwprintf_safe to wideVPrint, so reports and ordinary wide output share
 * one conversion path. The report formats are literals and never null, so printing a report can't
 * set off another one.
 */
#include "engine/runtime/safe_format.h"

#include <cstdio>
#include <string>
#include <vector>

namespace {

// Wide formatted print that tolerates a byte-oriented stdout: format into a
// wide buffer, then emit UTF-8.
int wideVPrint(const wchar_t* format, va_list args) {
  // vswprintf returns a negative value when the buffer is too small and doesn't say how much it
  // needs, so the size doubles from 256 up to 65536 wide characters. A negative result at the
  // largest size ends the loop and goes back to the caller with nothing printed.
  std::vector<wchar_t> buf(256);
  int n = -1;
  for (;;) {
    va_list copy;
    // vswprintf uses up the list it is given, so each round needs a fresh copy of args.
    va_copy(copy, args);
    n = std::vswprintf(buf.data(), buf.size(), format, copy);
    va_end(copy);
    if (n >= 0 || buf.size() >= (1u << 16)) break;
    buf.resize(buf.size() * 2);
  }
  if (n < 0) return n;
  std::string out;
  out.reserve(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) {
    uint32_t c = static_cast<uint32_t>(buf[static_cast<size_t>(i)]);
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (c >> 6)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
      // Example: 0x20AC gives the bytes 0xE2, 0x82, 0xAC.
      out.push_back(static_cast<char>(0xE0 | (c >> 12)));
      out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x110000) {
      out.push_back(static_cast<char>(0xF0 | (c >> 18)));
      out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
      out.push_back('?');
    }
  }
  std::fwrite(out.data(), 1, out.size(), stdout);
  std::fflush(stdout);
  return n;
}

int wideprint(const wchar_t* format, ...) {
  va_list args;
  va_start(args, format);
  int n = ZSvwprintf_safe(format, args);
  va_end(args);
  return n;
}

}  // namespace

int ZSvsprintf_safe(char* buffer, size_t size, const char* format, va_list args) {
  if (buffer == nullptr || format == nullptr) {
    if (buffer != nullptr) buffer[0] = '\0';
    lumora::reportInvalidParameterNoLocation(L"Bad parameter", L"ZSvsprintf_safe");
    return -1;
  }
  if (size == 0) {
    lumora::reportInvalidParameterNoLocation(L"Bad parameter", L"ZSvsprintf_safe");
    return -1;
  }
  int n = std::vsnprintf(buffer, size, format, args);
  // vsnprintf returns the length the full text needs, without the NUL. With size 8, seven
  // characters give 7 and fit; eight give 8, which is reported and returned as size.
  if (n < 0 || static_cast<size_t>(n) < size) return n;
  lumora::reportInvalidParameterNoLocation(L"Buffer too small", L"ZSvsprintf_safe");
  return static_cast<int>(size);
}

int ZSvwprintf_safe(const wchar_t* format, va_list args) {
  if (format == nullptr) {
    lumora::reportInvalidParameterNoLocation(L"Bad parameter", L"ZSvwprintf_safe");
    return -1;
  }
  return wideVPrint(format, args);
}

namespace lumora {

void reportInvalidParameter(const wchar_t* expression, const wchar_t* function,
                            const wchar_t* file, int line) {
  wideprint(L"Invalid parameter detected in function %ls. File: %ls Line: %d\n",
            function ? function : L"", file ? file : L"", line);
  wideprint(L"Expression: %ls\n", expression ? expression : L"");
}

void reportInvalidParameterNoLocation(const wchar_t* expression, const wchar_t* function) {
  reportInvalidParameter(expression, function, nullptr, 0);
}

}  // namespace lumora
