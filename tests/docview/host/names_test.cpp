// Fixed names and the two PDFDocEncoding conversions.
#include <gtest/gtest.h>

#include <cstring>

#include "host/appearance_names.h"
#include "host/password.h"
#include "host/text_encoding.h"

namespace {

// Expected names are the short resource names; the lookup keys are exact spellings, with the style
// after a comma or inside the PostScript name.
TEST(AppearanceNames, FontsBlendModesAndSubtypes) {
    std::pair<const char*, const char*> fonts[] = {
        {"Arial,Bold", "HeBl"}, {"TimesNewRomanPSMT", "TiRo"}, {"Courier New,BoldItalic", "CoBO"},
        {"ZapfDingbats", "ZaDb"}, {"Times-BoldItalic", "TiBI"}};
    for (auto& f : fonts) EXPECT_STREQ(pdfhost::getStandardFontResourceName(f.first), f.second);
    // EXPECT_EQ on two char pointers compares addresses, so a name without an entry must come back
    // as the very pointer passed in. A space for the comma, or lower case, is already no match.
    for (const char* same : {"Arial Bold", "arial", "TimesNewRomanPSMT,Bold"})
        EXPECT_EQ(pdfhost::getStandardFontResourceName(same), same);
    EXPECT_EQ(pdfhost::isStandard14FontName("Helvetica-BoldOblique"), 1);
    EXPECT_EQ(pdfhost::isStandard14FontName("Arial"), 0);
    EXPECT_STREQ(pdfhost::blendModeName(0), "Normal");
    EXPECT_STREQ(pdfhost::blendModeName(15), "Luminosity");
    // Index 15 is the last blend mode; past it the result falls back to Normal, whereas
    // commentSubtypeName gives nullptr past its last index, 6.
    EXPECT_STREQ(pdfhost::blendModeName(16), "Normal");
    EXPECT_STREQ(pdfhost::commentSubtypeName(6), "Ink");
    EXPECT_EQ(pdfhost::commentSubtypeName(7), nullptr);
}

TEST(AppearanceNames, MarkupLines) {
    constexpr int32_t k = 65536;
    // Two upper corners at y 10, then two lower ones at y 3, in 16.16 fixed point. The quad is 7
    // high: the underline lands 1 above its lower edge, the strikeout 3 above.
    const lumora::Fixed quad[8] = {0, 10 * k, 100 * k, 10 * k, 0, 3 * k, 100 * k, 3 * k};
    lumora::Fixed line[4] = {1, 2, 3, 4};
    pdfhost::placeMarkupLine(quad, line, "Underline");
    EXPECT_EQ(line[1], 4 * k);
    EXPECT_EQ(line[2], 100 * k);
    pdfhost::placeMarkupLine(quad, line, "StrikeOut");
    EXPECT_EQ(line[1], 6 * k);
    EXPECT_EQ(line[3], 6 * k);
    // Highlight draws no line, so the array must still hold the strikeout's 6.
    pdfhost::placeMarkupLine(quad, line, "Highlight");
    EXPECT_EQ(line[1], 6 * k);
}

TEST(PDFDocEncoding, AppearanceText) {
    struct Case {
        const char* utf8;
        // Codes that could be written stay in the output even when the result is 0, as the x after
        // the emoji shows. The no-break space becomes a plain blank because 0xA0 is the euro sign
        // in PDFDocEncoding.
        std::string codes;
        int result;
    } cases[] = {
        {"\xef\xac\x81", "\x93", 1},            // fi ligature
        {"\xc5\x81", "", 0},                    // L with stroke shares the unshowable code
        {"ab\xc3", "ab", 1},                    // a cut sequence is skipped
        {"\xe2\x82\xac \xc2\xa0", "\xa0  ", 1}, // euro, blank, no-break space
        {"\xf0\x9f\x98\x80x", "x", 0},          // beyond 16 bits
        {"\x7f", "", 0},
        {"\xcb\x9a", "", 0},                    // ring accent
    };
    for (const Case& c : cases) {
        std::string out;
        EXPECT_EQ(pdfhost::encodePDFDocText(c.utf8, &out), c.result) << c.utf8;
        EXPECT_EQ(out, c.codes) << c.utf8;
    }
}

TEST(PDFDocEncoding, PasswordCharacters) {
    struct Case {
        const char* utf8;
        // The code of the first character, or -1 if it has none or its UTF-8 is malformed. L with
        // stroke is accepted here as 0x95, unlike in appearance text.
        int code;
    } cases[] = {
        {"\xc3\xa9", 0xE9}, {"\xc3\xbf", 0xFF}, {"\xe2\x82\xac", 0xA0}, {"\xe2\x80\x9c", 0x8D},
        {"\xe2\x80\x94", 0x84}, {"\xc5\x81", 0x95}, {"\xcb\x98", 0x18}, {"A", 'A'},
        {"\xc2\xad", -1}, {"\x7f", -1}, {"\xce\xa9", -1}, {"\xf0\x9f\x98\x80", -1},
        {"\xc3", -1}, {"\xe2\x28\xa1", -1},
    };
    for (const Case& c : cases) {
        size_t index = 0;
        EXPECT_EQ(pdfhost::nextPasswordByte(c.utf8, std::strlen(c.utf8), &index), c.code) << c.utf8;
    }
    char buffer[pdfhost::kPasswordBufferSize];
    int32_t length = 0;
    std::string long40(40, 'p');
    // The third argument is the handler revision: 4 cuts the password to 32 bytes, 5 to 127.
    EXPECT_TRUE(pdfhost::buildPasswordBuffer(long40.c_str(), 40, 4, buffer, &length));
    EXPECT_EQ(length, 32);
    std::string long200(200, 'u');
    EXPECT_TRUE(pdfhost::buildPasswordBuffer(long200.c_str(), 200, 5, buffer, &length));
    EXPECT_EQ(length, 127);
    // The a can be encoded but the omega that follows cannot, so the whole password is refused.
    EXPECT_FALSE(pdfhost::buildPasswordBuffer("a\xce\xa9", 3, 2, buffer, &length));
    EXPECT_EQ(buffer[0], 0);  // nothing of a refused password stays behind
    EXPECT_EQ(pdfhost::textStringToUTF8(reinterpret_cast<const uint8_t*>("\x80\xa0"), 2),
              "\xe2\x80\xa2\xe2\x82\xac");
}

}  // namespace
