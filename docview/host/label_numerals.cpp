/*
 * Converts page numbers to letter and roman numerals and back. The formatters write into a
 * caller's buffer of kNumeralBufferSize bytes and the parsers answer -1 for text they reject.
 */
#include "host/label_numerals.h"

#include <cstring>

#include "engine/runtime/error.h"

namespace pdfhost {

namespace {

const char kRomanLetters[7] = {'m', 'd', 'c', 'l', 'x', 'v', 'i'};
const int32_t kRomanValues[7] = {1000, 500, 100, 50, 10, 5, 1};

int romanIndex(char c) {
    for (int i = 0; i < 7; ++i)
        if (kRomanLetters[i] == c) return i;
    return -1;
}

}  // namespace

void formatLetterNumeral(char* buffer, int32_t n) {
    buffer[0] = 0;
    if (n < 1) return;
    // r is the number of extra repeats: 28 gives r = 1 and the letter 'b', so "bb". At r = 14 the
    // 15 letters and the terminator fill the buffer.
    int32_t r = (n - 1) / 26;
    if (r > 14) {
        std::strcpy(buffer, "?");
        return;
    }
    char letter = static_cast<char>(n + 96 - 26 * r);
    for (int32_t i = 0; i <= r; ++i) buffer[i] = letter;
    buffer[r + 1] = 0;
}

void formatRomanNumeral(char* buffer, int32_t n) {
    buffer[0] = 0;
    // 3888 is "mmmdccclxxxviii", 15 letters, which just fits.
    if (n > 3888) {
        std::strcpy(buffer, "?");
        return;
    }
    int len = 0;
    for (int b = 0; b < 7 && n > 0;) {
        if (kRomanValues[b] <= n) {
            if (len >= 15) lumora::throwRuntimeError(lumora::kErrBadData);
            buffer[len++] = kRomanLetters[b];
            n -= kRomanValues[b];
            continue;
        }
        // Tries a subtractive pair, taking the letter two places down first: at 'x', 9 gives "ix";
        // at 'v', 4 gives "iv". The test s < step rules out pairs such as 'd' before 'm'.
        for (int k = 2; k >= 1; --k) {
            if (b + k >= 7) continue;
            int32_t s = kRomanValues[b + k];
            int32_t step = kRomanValues[b] - s;
            if (n >= step && s < step) {
                if (len >= 14) lumora::throwRuntimeError(lumora::kErrBadData);
                buffer[len++] = kRomanLetters[b + k];
                buffer[len++] = kRomanLetters[b];
                n -= step;
                break;
            }
        }
        ++b;
    }
    buffer[len] = 0;
}

int32_t parseRomanNumeral(const char* text) {
    int32_t sum = 0;
    int previous = 0;
    for (const char* p = text; *p != 0; ++p) {
        int i = romanIndex(*p);
        if (i < 0) return -1;
        sum += kRomanValues[i];
        // The smaller letter before was already added, so it is taken off twice: "iv" runs 1, 6,
        // then 4.
        if (i < previous) sum -= 2 * kRomanValues[previous];
        previous = i;
        // Checked at each letter, so a long text cannot overflow the sum.
        if (sum > 1000000 || sum < -1000000) return -1;
    }
    return sum;
}

int32_t parseLetterNumeral(const char* text) {
    char first = text[0];
    if (first < 'a' || first > 'z') return -1;
    size_t length = 0;
    for (const char* p = text; *p != 0; ++p, ++length)
        if (*p != first) return -1;
    if (length > 100000) return -1;
    // "bb" gives 1 * 26 + 2 = 28. The first-letter test has already refused the empty text, so
    // length is at least 1.
    return static_cast<int32_t>((length - 1) * 26 + static_cast<size_t>(first - 'a' + 1));
}

}  // namespace pdfhost
