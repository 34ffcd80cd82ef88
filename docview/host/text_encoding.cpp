/*
 * Maps between PDFDocEncoding and Unicode and builds UTF-8 from PDF text strings. Codes in the two
 * special ranges go through tables, read by index in one direction and searched in the other; the
 * remaining assigned codes equal their code points. textStringToUTF8 picks the UTF-16BE or the
 * single-byte path by the leading mark.
 */
#include "host/text_encoding.h"

namespace pdfhost {

namespace {

// Code points of codes 0x18-0x1F and 0x80-0xA0 (0 for the unassigned 0x9F).
const uint16_t kLowSpecials[8] = {0x02D8, 0x02C7, 0x02C6, 0x02D9, 0x02DD, 0x02DB, 0x02DA, 0x02DC};
const uint16_t kHighSpecials[33] = {
    0x2022, 0x2020, 0x2021, 0x2026, 0x2014, 0x2013, 0x0192, 0x2044, 0x2039, 0x203A, 0x2212,
    0x2030, 0x201E, 0x201C, 0x201D, 0x2018, 0x2019, 0x201A, 0x2122, 0xFB01, 0xFB02, 0x0141,
    0x0152, 0x0160, 0x0178, 0x017D, 0x0131, 0x0142, 0x0153, 0x0161, 0x017E, 0x0000, 0x20AC};

// U+20AC takes the three-byte branch and gives E2 82 AC.
void appendUTF8(std::string& out, uint32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

}  // namespace

int pdfDocCodeOf(uint32_t cp) {
    if (cp <= 0x17 || (cp >= 0x20 && cp <= 0x7E)) return static_cast<int>(cp);
    if (cp >= 0xA1 && cp <= 0xFF && cp != 0xAD) return static_cast<int>(cp);
    // Code points 0x18 to 0x1F and 0x7F to 0xA0 reach the searches too and find no entry; U+20AC
    // sits at index 32 and gives 0xA0.
    for (int i = 0; i < 8; ++i)
        if (kLowSpecials[i] == cp) return 0x18 + i;
    for (int i = 0; i < 33; ++i)
        if (kHighSpecials[i] != 0 && kHighSpecials[i] == cp) return 0x80 + i;
    return -1;
}

uint32_t unicodeOfPDFDocCode(uint8_t code) {
    if (code >= 0x18 && code <= 0x1F) return kLowSpecials[code - 0x18];
    if (code >= 0x80 && code <= 0xA0) return kHighSpecials[code - 0x80];
    if (code == 0x7F || code == 0xAD) return 0;
    return code;
}

std::string textStringToUTF8(const uint8_t* b, size_t n) {
    std::string out;
    if (n >= 2 && b[0] == 0xFE && b[1] == 0xFF) {
        // A last unpaired byte is ignored.
        for (size_t i = 2; i + 1 < n; i += 2) {
            uint32_t u = (static_cast<uint32_t>(b[i]) << 8) | b[i + 1];
            if (u >= 0xD800 && u <= 0xDBFF && i + 3 < n) {
                uint32_t lo = (static_cast<uint32_t>(b[i + 2]) << 8) | b[i + 3];
                if (lo >= 0xDC00 && lo <= 0xDFFF) {
                    // D83D DE00 becomes 0x10000 + 0xF400 + 0x200 = U+1F600; the extra step below
                    // skips the low half.
                    appendUTF8(out, 0x10000 + ((u - 0xD800) << 10) + (lo - 0xDC00));
                    i += 2;
                    continue;
                }
            }
            appendUTF8(out, (u >= 0xD800 && u <= 0xDFFF) ? 0xFFFD : u);
        }
        return out;
    }
    for (size_t i = 0; i < n; ++i) {
        uint32_t cp = unicodeOfPDFDocCode(b[i]);
        // A zero from the lookup means unassigned unless the byte itself is 0.
        appendUTF8(out, (cp == 0 && b[i] != 0) ? 0xFFFD : cp);
    }
    return out;
}

}  // namespace pdfhost
