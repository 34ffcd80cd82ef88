/*
 * Reads numbers, names and tokens out of text and formats numbers as strings. The readers share
 * one end-of-input test, so the same loops serve bounded ranges and zero-terminated text.
 * parseNumber finds the extent of a number from the left, mantissaValue computes it from the
 * right, and an exponent is applied last. parseFloatToken tries a quick scan from the end and
 * falls back on that route for other tokens.
 */
#include "base/value/number.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "base/value/string.h"

namespace ovl {

namespace {

const double kTenthsD[11] = {1, 0.1, 0.01, 0.001, 1e-4, 1e-5, 1e-6, 1e-7, 1e-8, 1e-9, 1e-10};
const float kTenthsF[11] = {1.f, 0.1f, 0.01f, 0.001f, 1e-4f, 1e-5f, 1e-6f, 1e-7f, 1e-8f, 1e-9f, 1e-10f};

// With an end given, a NUL is just a byte that fits no number or name; with a null end it marks
// the end.
inline bool more(const char* p, const char* end) { return end ? p < end : *p != 0; }
inline bool digitAt(const char* p, const char* end) {
    return more(p, end) && *p >= '0' && *p <= '9';
}

template <typename T, typename U>
const char* parseIntT(const char* p, T& out, const char* end) {
    const char* q = p;
    if (!more(q, end)) return p;
    bool neg = false;
    // A sign counts only with a digit behind it, so "-x" consumes nothing.
    if ((*q == '-' || *q == '+') && digitAt(q + 1, end)) {
        neg = *q == '-';
        ++q;
    }
    if (!digitAt(q, end)) return p;
    U v = 0;
    while (digitAt(q, end)) {
        // Unsigned arithmetic makes overflow wrap in a defined way: 4294967297 read as 32 bits
        // gives 1.
        v = v * 10 + U(*q - '0');
        ++q;
    }
    out = static_cast<T>(neg ? U(0) - v : v);
    return q;
}

// Value of a mantissa [s, e) that holds an optional sign, digits and at most
// one '.', computed from the right.
double mantissaValue(const char* s, const char* e) {
    bool neg = *s == '-';
    // Nine characters hold at most nine digits, so acc stays within 999999999 and place within
    // 1000000000, both inside int32_t. "-1.25" gives acc 125, frac 2 and the result -125 * 0.01.
    if (e - s <= 9) {
        int32_t acc = 0, place = 1, frac = 0;
        for (const char* c = e; c > s;) {
            --c;
            if (*c == '.') {
                frac = static_cast<int32_t>(e - c - 1);
            } else if (*c >= '0' && *c <= '9') {
                acc += (*c - '0') * place;
                place *= 10;
            }
        }
        if (neg) acc = -acc;
        double d = acc;
        return frac ? d * kTenthsD[frac] : d;
    }
    double sum = 0, place = 1, divisor = 1;
    bool dot = false;
    for (const char* c = e; c > s;) {
        --c;
        if (*c == '.') {
            // place is now ten to the number of fraction digits, the divisor that undoes summing
            // them as whole ones.
            divisor = place;
            dot = true;
        } else if (*c >= '0' && *c <= '9') {
            sum += (*c - '0') * place;
            place *= 10;
        }
    }
    if (neg) sum = -sum;
    return dot ? sum / divisor : sum;
}

}  // namespace

const char* parseInt(const char* p, int32_t& out, const char* end) {
    return parseIntT<int32_t, uint32_t>(p, out, end);
}

const char* parseInt64(const char* p, int64_t& out, const char* end) {
    return parseIntT<int64_t, uint64_t>(p, out, end);
}

const char* parseNumber(const char* p, double& out, const char* end) {
    const char* q = p;
    if (!more(q, end)) return p;
    if (*q == '+' || *q == '-') ++q;
    const char* digits = q;
    while (digitAt(q, end)) ++q;
    bool intDigits = q > digits;
    bool fracDigits = false;
    if (more(q, end) && *q == '.') {
        const char* f = q + 1;
        while (digitAt(f, end)) ++f;
        fracDigits = f > q + 1;
        // "5." and ".5" are both taken with their point; a lone '.' is not consumed.
        if (intDigits || fracDigits) q = f;
    }
    if (!intDigits && !fracDigits) return p;
    double v = mantissaValue(p, q);
    if (more(q, end) && (*q == 'e' || *q == 'E')) {
        // An 'e' as the very last byte is consumed without effect. In "2em" it is left for the
        // caller, as parseInt finds no digits after it.
        if (end ? q + 1 == end : q[1] == 0) {
            ++q;
        } else {
            int32_t n = 0;
            const char* r = parseInt(q + 1, n, end);
            if (r != q + 1) {
                v *= std::pow(10.0, n);
                q = r;
            }
        }
    }
    out = v;
    return q;
}

const char* parseFloat(const char* p, float& out, const char* end) {
    double d = 0;
    const char* r = parseNumber(p, d, end);
    out = r == p ? 0.f : static_cast<float>(d);
    return r;
}

float parseFloatText(const char* z) {
    float f = 0;
    parseFloat(z, f, nullptr);
    return f;
}

float String::toFloat() const { return parseFloatText(data()); }

float parseFloatToken(const char* bytes, uint32_t n) {
    if (n == 0) return 0;
    // Scan from the right: digits, one '.', then an optional sign preceded
    // only by bytes that are at most 32 as signed bytes.
    bool dot = false, plain = true, anyDigit = false;
    uint32_t start = n;
    int32_t frac = 0;
    uint32_t i = n;
    while (i > 0) {
        char c = bytes[i - 1];
        if (c >= '0' && c <= '9') {
            anyDigit = true;
        } else if (c == '.' && !dot) {
            dot = true;
            // i is one past the point here, so n - i counts the fraction digits: "12.5" has n 4, i
            // 3 and frac 1.
            frac = static_cast<int32_t>(n - i);
        } else {
            break;
        }
        --i;
    }
    start = i;
    if (i > 0 && (bytes[i - 1] == '+' || bytes[i - 1] == '-')) {
        start = --i;
    }
    while (i > 0) {
        // As signed values, bytes from 0x80 up are negative and pass. A byte above 32, such as the
        // 'e' of "1e5", sends the token to the general reader.
        if (static_cast<signed char>(bytes[i - 1]) > 32) {
            plain = false;
            break;
        }
        --i;
    }
    if (plain && anyDigit) {
        const char* s = bytes + start;
        uint32_t len = n - start;
        bool neg = *s == '-';
        if (len <= 9) {
            int32_t acc = 0, place = 1;
            for (uint32_t k = len; k > 0; --k) {
                char c = s[k - 1];
                if (c >= '0' && c <= '9') {
                    acc += (c - '0') * place;
                    place *= 10;
                }
            }
            if (neg) acc = -acc;
            // The integer is rounded to float before scaling, while parseFloat works in double and
            // narrows last, so the two may differ in the last bit.
            float f = static_cast<float>(acc);
            return frac ? f * kTenthsF[frac] : f;
        }
        return static_cast<float>(mantissaValue(s, bytes + n));
    }
    // The copy supplies the NUL that parseFloatText needs, since it reads with a null end.
    std::string z(bytes, n);
    return parseFloatText(z.c_str());
}

String String::fromInt(int32_t n) {
    char buf[32];
    int k = std::snprintf(buf, sizeof buf, "%d", n);
    return String(buf, static_cast<size_t>(k));
}

String String::fromInt64(int64_t n) {
    char buf[32];
    int k = std::snprintf(buf, sizeof buf, "%lld", static_cast<long long>(n));
    return String(buf, static_cast<size_t>(k));
}

String String::fromDouble(double d) {
    char buf[128];
    // %g keeps six significant digits: 1234567 becomes "1.23457e+06", so the text need not read
    // back as the same value.
    int k = std::snprintf(buf, sizeof buf, "%g", d);
    return String(buf, static_cast<size_t>(k));
}

String String::fromFloat(float f) { return fromDouble(static_cast<double>(f)); }

const char* skipSpaces(const char* p, const char* end) {
    // Zero is left out of the range so that a terminator is never stepped over.
    while (more(p, end) && static_cast<unsigned char>(*p) >= 1 && static_cast<unsigned char>(*p) <= 32)
        ++p;
    return p;
}

const char* skipSeparator(const char* p, bool& sawComma, const char* end) {
    p = skipSpaces(p, end);
    if (!more(p, end) || *p != ',') {
        sawComma = false;
        return p;
    }
    sawComma = true;
    return skipSpaces(p + 1, end);
}

const char* scanName(const char* p, Value& out, bool allowHyphen, const char* end) {
    const char* q = p;
    while (more(q, end)) {
        char c = *q;
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                  c == '_' || (allowHyphen && c == '-');
        if (!ok) break;
        ++q;
    }
    // Interning lets callers compare the name with atoms by word.
    if (q > p) out = String::intern(p, static_cast<size_t>(q - p));
    return q;
}

// The unsigned comparison keeps bytes from 0x80 up inside the token, so multi-byte characters stay
// whole; a NUL ends it even before end.
const char* scanToken(const char* p, Value* out, const char* end) {
    if (!more(p, end)) return p;
    const char* q = p;
    while (more(q, end) && static_cast<unsigned char>(*q) > 32) ++q;
    if (q > p && out) *out = String(p, static_cast<size_t>(q - p));
    return q;
}

}  // namespace ovl
