// qb: base64, percent decoding, URL escaping and date text.
#include "base/platform/coding.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "base/value/date.h"
#include "base/value/string_buffer.h"
#include "base/value/url.h"

namespace qb {

namespace {

// Converts between bytes and text for base64, percent escapes, URLs and dates. The three
// raw-buffer functions clip their writes to size but go on counting, so the result is the full
// length needed, and a null buffer just measures. They add no terminating NUL. Data's methods
// allocate enough room first and then use the returned count as the length.
const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

struct ReverseTable {
    signed char v[256];
    // Bytes outside the alphabet stay at -1, which base64Decode takes as a sign to skip them.
    ReverseTable() {
        std::memset(v, -1, sizeof v);
        for (int i = 0; i < 64; ++i) v[static_cast<unsigned char>(kAlphabet[i])] = static_cast<signed char>(i);
    }
};

const ReverseTable& reverseTable() {
    static const ReverseTable t;
    return t;
}

}  // namespace

int base64Encode(const void* bytes, size_t length, char* buffer, size_t size) {
    const unsigned char* in = static_cast<const unsigned char*>(bytes);
    size_t out = 0;
    auto put = [&](char c) {
        if (buffer && out < size) buffer[out] = c;
        ++out;
    };
    // Each pass packs up to three bytes into 24 bits and emits four characters. The two bytes "Ma"
    // give 0x4D6100, so the sextets 19, 22 and 4 become "TWE" and '=' fills the last place.
    for (size_t i = 0; i < length; i += 3) {
        uint32_t n = static_cast<uint32_t>(in[i]) << 16;
        size_t left = length - i;
        if (left > 1) n |= static_cast<uint32_t>(in[i + 1]) << 8;
        if (left > 2) n |= in[i + 2];
        put(kAlphabet[(n >> 18) & 63]);
        put(kAlphabet[(n >> 12) & 63]);
        put(left > 1 ? kAlphabet[(n >> 6) & 63] : '=');
        put(left > 2 ? kAlphabet[n & 63] : '=');
    }
    return static_cast<int>(out);
}

int base64Decode(const char* text, unsigned char* buffer, size_t size) {
    const ReverseTable& t = reverseTable();
    uint32_t acc = 0;
    int bits = 0;
    size_t out = 0;
    // Decoding ends at the first '=' or NUL, and padding is not required.
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p && *p != '='; ++p) {
        int v = t.v[*p];
        if (v < 0) continue;
        acc = (acc << 6) | static_cast<uint32_t>(v);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            if (buffer && out < size) buffer[out] = static_cast<unsigned char>(acc >> bits);
            ++out;
            // Keeps just the bits not yet emitted, so acc stays small. For "TWE=", 'T' and 'W'
            // yield 0x4D with 4 bits left, then 'E' makes 10 bits and yields 0x61; the last 2 bits
            // are dropped.
            acc &= (1u << bits) - 1;
        }
    }
    return static_cast<int>(out);
}

int percentDecode(const char* text, unsigned char* buffer, size_t size) {
    size_t out = 0;
    for (const char* p = text; *p;) {
        unsigned char c;
        if (*p == '%') {
            // Testing p[1] first avoids reading past the NUL when '%' is the last character. On -1
            // the buffer may already hold earlier output.
            if (p[1] == '\0' || p[2] == '\0') return -1;
            // Two characters read as a width-2 hexadecimal conversion.
            char two[3] = {p[1], p[2], '\0'};
            unsigned int v = 0;
            if (std::sscanf(two, "%2x", &v) != 1 || v == 0xFFFFFFFFu) return -1;
            c = static_cast<unsigned char>(v);
            p += 3;
        } else if (*p == '+') {
            c = ' ';
            ++p;
        } else {
            c = static_cast<unsigned char>(*p++);
        }
        if (buffer && out < size) buffer[out] = c;
        ++out;
    }
    return static_cast<int>(out);
}

String urlEncode(const String& s) {
    if (s.isEmpty()) return String();
    return String(ovl::URL::escape(ovl::StringBuffer(s.toOvl()), 0));
}

String urlDecode(const String& s) {
    if (s.isEmpty()) return String();
    return String(ovl::URL::unescape(ovl::StringBuffer(s.toOvl())));
}

int64_t parseTime(const String& text) {
    ovl::String t = text.toOvl();
    if (t.isNull()) t = ovl::String("", 0);
    int64_t ms = ovl::Date::parseText(t);
    // A 0 from parseText is passed on unshifted; other values move from the ovl epoch to 1970, the
    // reverse of formatTime.
    return ms == 0 ? 0 : ms - ovl::Date::unixEpochMillis();
}

String formatTime(int64_t millisSince1970) {
    return String(ovl::Date::formatTime(millisSince1970 + ovl::Date::unixEpochMillis()));
}

// ---- Data's base64 forms ----

String Data::toBase64() const {
    uint32_t n = length();
    // Four characters per started group of three bytes, plus 2 so that tmp is not empty for empty
    // data: 4 bytes give 10, of which 8 are used.
    std::vector<char> tmp((static_cast<size_t>(n) + 2) / 3 * 4 + 2);
    int k = base64Encode(data(), n, tmp.data(), tmp.size());
    return String(tmp.data(), static_cast<size_t>(k));
}

Data Data::fromBase64(const String& text) {
    ovl::String z = text.toOvl();  // NUL-terminated copy of the text
    if (z.isNull()) z = ovl::String("", 0);
    // Each character carries at most 6 bits, so three quarters of the length is enough even if
    // none are skipped.
    std::vector<unsigned char> tmp(static_cast<size_t>(z.length()) * 3 / 4 + 2);
    int k = base64Decode(z.data(), tmp.data(), tmp.size());
    return Data(tmp.data(), static_cast<uint32_t>(k));
}

}  // namespace qb
