/*
 * Maps names, numbers and text to the fixed forms used in PDF resource dictionaries and
 * appearances. The lookups search or index constant tables and return pointers into them, or the
 * caller's own pointer for an unknown font name, so callers free nothing. Text encoding decodes
 * UTF-8 one character at a time and passes each 16-bit code point other than zero through
 * appearanceCode. The markup helper computes its line in 16.16 fixed point.
 */
#include "host/appearance_names.h"

#include <cstring>

#include "host/text_encoding.h"

namespace pdfhost {

namespace {

// Unused name slots are null, and the search has to skip them before strcmp.
struct FontAlias {
    const char* names[4];
    const char* resource;
};

const FontAlias kFontAliases[] = {
    {{"Times-Roman", "TimesNewRoman", "TimesNewRomanPSMT", "Times New Roman"}, "TiRo"},
    {{"Times-Bold", "TimesNewRoman,Bold", "Times New Roman,Bold", nullptr}, "TiBo"},
    {{"Times-Italic", "TimesNewRoman,Italic", "Times New Roman,Italic", nullptr}, "TiIt"},
    {{"Times-BoldItalic", "TimesNewRoman,BoldItalic", "Times New Roman,BoldItalic", nullptr}, "TiBI"},
    {{"Symbol", nullptr, nullptr, nullptr}, "Symb"},
    {{"Helvetica", "Arial", nullptr, nullptr}, "Helv"},
    {{"Helvetica-Bold", "Arial,Bold", nullptr, nullptr}, "HeBl"},
    {{"Helvetica-Oblique", "Arial,Italic", nullptr, nullptr}, "HeOb"},
    {{"Helvetica-BoldOblique", "Arial,BoldItalic", nullptr, nullptr}, "HeBO"},
    {{"Courier", "CourierNew", "Courier New", nullptr}, "Cour"},
    {{"Courier-Bold", "CourierNew,Bold", "Courier New,Bold", nullptr}, "CoBl"},
    {{"Courier-Oblique", "CourierNew,Italic", "Courier New,Italic", nullptr}, "CoOb"},
    {{"Courier-BoldOblique", "CourierNew,BoldItalic", "Courier New,BoldItalic", nullptr}, "CoBO"},
    {{"ZapfDingbats", nullptr, nullptr, nullptr}, "ZaDb"},
};

// Holds base names without aliases: "Arial" is not found here, although the alias table gives it
// "Helv".
const char* const kStandard14[14] = {
    "Courier",   "Courier-Bold",   "Courier-Oblique", "Courier-BoldOblique",
    "Helvetica", "Helvetica-Bold", "Helvetica-Oblique", "Helvetica-BoldOblique",
    "Times-Roman", "Times-Bold",   "Times-Italic",    "Times-BoldItalic",
    "Symbol",    "ZapfDingbats"};

// The position is the number blendModeName takes, so reordering entries changes what existing
// numbers mean.
const char* const kBlendModes[16] = {
    "Normal",    "Multiply",  "Screen",     "Overlay",    "Darken",     "Lighten",
    "ColorDodge", "ColorBurn", "HardLight", "SoftLight",  "Difference", "Exclusion",
    "Hue",       "Saturation", "Color",     "Luminosity"};

const char* const kCommentSubtypes[7] = {"Text",      "Popup",    "Highlight", "StrikeOut",
                                         "Underline", "FreeText", "Ink"};

// The appearance-text code of a 16-bit code point; 0 for none. 0x95 marks
// a character that cannot be shown.
int appearanceCode(uint32_t cp) {
    // 0xAD has to be refused here, since the pass-through range on the next line would accept it.
    if (cp == 0 || cp == 0xAD || cp == 0x02DA) return 0;
    if (cp <= 0x7E || cp == 0x80 || (cp >= 0xA1 && cp <= 0xFF)) return static_cast<int>(cp);
    if (cp == 0x7F || cp == 0xFFFD) return 0x95;
    if (cp >= 0x81 && cp <= 0x9F) return 0x80;
    // A no-break space becomes a plain space; it cannot pass unchanged because code 0xA0 is the
    // euro sign in PDFDocEncoding.
    if (cp == 0xA0) return 0x20;
    if (cp == 0xFFE1) return 0xA3;
    int code = pdfDocCodeOf(cp);
    // Table results count only in 0x18 to 0x1F or from 0x80 up; anything else is reported as no
    // code.
    return (code >= 0x18 && code <= 0x1F) || code >= 0x80 ? code : 0;
}

}  // namespace

const char* getStandardFontResourceName(const char* name) {
    for (const FontAlias& a : kFontAliases)
        for (const char* n : a.names)
            if (n != nullptr && std::strcmp(n, name) == 0) return a.resource;
    return name;
}

int isStandard14FontName(const std::string& text) {
    for (const char* n : kStandard14)
        if (text == n) return 1;
    return 0;
}

const char* blendModeName(uint32_t number) { return number < 16 ? kBlendModes[number] : "Normal"; }

const char* commentSubtypeName(int kind) {
    return (kind >= 0 && kind < 7) ? kCommentSubtypes[kind] : nullptr;
}

void placeMarkupLine(const lumora::Fixed quad[8], lumora::Fixed line[4], const char* subtype) {
    lumora::Fixed a, b;
    if (std::strcmp(subtype, "Underline") == 0) {
        a = 1 << 16;
        b = 6 << 16;
    } else if (std::strcmp(subtype, "StrikeOut") == 0) {
        a = 3 << 16;
        b = 4 << 16;
    } else {
        return;
    }
    for (int i = 0; i < 4; ++i) {
        // Entry i pairs with entry 4 + i, so each line end lies between matching corners. With
        // quad[1] = 100 and quad[5] = 86, Underline gives (100 + 516) / 7 = 88 and StrikeOut (300
        // + 344) / 7 = 92.
        lumora::Fixed sum = lumora::fixedMul(quad[i], a) + lumora::fixedMul(quad[4 + i], b);
        line[i] = ::FixedDiv(sum, 7 << 16);
    }
}

int encodePDFDocText(const std::string& utf8, std::string* out) {
    // Drops to 0 only for decoded characters that have no code; malformed bytes are skipped
    // without changing it.
    int result = 1;
    const unsigned char* s = reinterpret_cast<const unsigned char*>(utf8.data());
    size_t n = utf8.size();
    for (size_t i = 0; i < n;) {
        unsigned char lead = s[i];
        uint32_t cp;
        size_t more;
        if (lead < 0x80) {
            cp = lead;
            more = 0;
        } else if ((lead & 0xE0) == 0xC0) {
            cp = lead & 0x1F;
            more = 1;
        } else if ((lead & 0xF0) == 0xE0) {
            cp = lead & 0x0F;
            more = 2;
        } else if ((lead & 0xF8) == 0xF0) {
            cp = lead & 0x07;
            more = 3;
        } else {
            ++i;  // a stray continuation byte or a byte from 0xF8 up
            continue;
        }
        // The last byte of the sequence must lie inside the text: E2 82 at the very end needs
        // index 2 of 2 and is not whole.
        bool whole = i + more < n;
        for (size_t k = 1; whole && k <= more; ++k) whole = (s[i + k] & 0xC0) == 0x80;
        if (!whole) {
            // Skips only the lead byte, so decoding resumes with the next one: C3 41 loses C3 but
            // keeps "A".
            ++i;
            continue;
        }
        // Each continuation byte adds six bits: C3 A9 gives (0x03 << 6) | 0x29 = 0xE9.
        for (size_t k = 1; k <= more; ++k) cp = (cp << 6) | (s[i + k] & 0x3F);
        i += more + 1;
        if (cp > 0xFFFF) {
            result = 0;
            continue;
        }
        // Handled before appearanceCode, whose 0 means "no code" and would drop the character.
        if (cp == 0) {
            out->push_back('\0');
            continue;
        }
        int code = appearanceCode(cp);
        if (code == 0 || code == 0x95) {
            result = 0;
            continue;
        }
        out->push_back(static_cast<char>(code));
    }
    return result;
}

}  // namespace pdfhost
