// Feeds arbitrary bytes to the value library's text readers: URL parsing,
// escaping and resolution, date text, number text and UTF-8/UTF-16
// conversion. The first byte picks the reader.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "base/value/date.h"
#include "base/value/encoding.h"
#include "base/value/number.h"
#include "base/value/string.h"
#include "base/value/string_buffer.h"
#include "base/value/url.h"

using namespace ovl;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // An empty input has no selector byte, and the size - 1 below would wrap around.
    if (size == 0) return 0;
    const char* text = reinterpret_cast<const char*>(data) + 1;
    size_t n = size - 1;
    String s(text, n);
    // A first byte of 7 gives 7 % 5 = 2, the date reader.
    switch (data[0] % 5) {
    case 0: {
        URL u(s);
        URL base(String("ab://h/aa/bb/cc/"));
        URL r = URL::resolve(base, u);
        (void)r.toString();
        (void)URL::authority(u);
        break;
    }
    case 1: {
        // The parity of the text length sets escape's flag, so no input byte is spent on it.
        StringBuffer b(s);
        (void)URL::escape(b, n & 1);
        (void)URL::unescape(b);
        break;
    }
    case 2: {
        // The result goes to both formatters unchecked, so they also get whatever parseText
        // returns for text that is no date.
        int64_t ms = Date::parseText(s);
        (void)Date::toRfc1123Text(ms);
        (void)Date::formatTime(ms);
        break;
    }
    case 3: {
        double d = 0;
        int32_t i = 0;
        // The input has no terminating NUL, so the end is passed along as text + n.
        parseNumber(text, d, text + n);
        parseInt(text, i, text + n);
        (void)parseFloatToken(text, static_cast<uint32_t>(n));
        // parseFloatText gets only a pointer, so it needs this NUL-terminated copy.
        std::string z(text, n);
        (void)parseFloatText(z.c_str());
        break;
    }
    default: {
        UTF16String u = UTF16String::fromUtf8(text, n);
        (void)String::fromUtf16(u);
        (void)ASCIIString::fromUtf8(text, n);
        (void)utf8PrefixLength(text, n);
        (void)utf8OffsetOfUnits(text, n, n / 2);
        // An odd last byte is dropped: 7 bytes make 3 units. The bytes are copied because text may
        // not be aligned for uint16_t.
        std::vector<uint16_t> units(n / 2);
        if (!units.empty()) std::memcpy(units.data(), text, units.size() * 2);
        (void)String::fromUtf16(units.data(), units.size());
        break;
    }
    }
    return 0;
}
