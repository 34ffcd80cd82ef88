// Base64 and percent coding, checked by hand and against an outside decoder.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "base/platform/coding.h"
#include "support.h"

using qbtest::text;

namespace {

std::string decode64(const std::string& t) {
    int n = qb::base64Decode(t.c_str(), nullptr, 0);
    std::string out(static_cast<size_t>(n), '\0');
    qb::base64Decode(t.c_str(), reinterpret_cast<unsigned char*>(&out[0]), out.size());
    return out;
}

}  // namespace

TEST(QbBase64, EncodeMeasuresAndPads) {
    struct {
        const char* in;
        const char* out;
    } cases[] = {{"a", "YQ=="}, {"ab", "YWI="}, {"abc", "YWJj"}, {"", ""}, {"hello!!", "aGVsbG8hIQ=="}};
    for (auto& c : cases) {
        size_t n = std::strlen(c.in);
        char small[2] = {'#', '#'};
        EXPECT_EQ(qb::base64Encode(c.in, n, small, 1), static_cast<int>(std::strlen(c.out))) << c.in;
        if (n) {
            EXPECT_EQ(small[1], '#');  // nothing past the size
        }
        std::vector<char> buf(std::strlen(c.out) + 1, '\0');
        qb::base64Encode(c.in, n, buf.data(), buf.size());
        EXPECT_STREQ(buf.data(), c.out);
    }
}

TEST(QbBase64, DecodeSkipsInvalidAndStopsAtPadding) {
    EXPECT_EQ(decode64("YW Jj"), "abc");
    EXPECT_EQ(decode64("YQ"), "a");
    EXPECT_EQ(decode64("YQ==YWJj"), "a");
    EXPECT_EQ(decode64("\xff\x80YWJj!"), "abc");
    unsigned char one[1];
    EXPECT_EQ(qb::base64Decode("YWJj", one, 1), 3);
    EXPECT_EQ(one[0], 'a');
    qb::Data d("\x00\x01\xfe\xff", 4);
    EXPECT_EQ(text(d.toBase64()), "AAH+/w==");
    EXPECT_EQ(text(qb::Data::fromBase64(d.toBase64())), std::string("\x00\x01\xfe\xff", 4));
    EXPECT_EQ(text(qb::Data().toBase64()), "");
}

TEST(QbPercent, DecodesEscapesAndRejectsMalformedOnes) {
    struct {
        const char* in;
        int n;
        const char* out;
    } cases[] = {
        {"a+b", 3, "a b"},  {"%41", 1, "A"},    {"x%2fy", 3, "x/y"}, {"%zz", -1, ""},
        {"ab%4", -1, ""},   {"ab%", -1, ""},    {"%-1", -1, ""},     {"", 0, ""},
        {"%00z", 2, "\0z"},
    };
    for (auto& c : cases) {
        unsigned char buf[16] = {0};
        EXPECT_EQ(qb::percentDecode(c.in, nullptr, 0), c.n) << c.in;
        int n = qb::percentDecode(c.in, buf, sizeof buf);
        if (n >= 0) {
            EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), n), std::string(c.out, n)) << c.in;
        }
    }
}

TEST(QbUrlCoding, EncodeKeepsSeparatorsAndDecodeInverts) {
    qb::String e = qb::urlEncode(qb::String("/a b/c:d"));
    EXPECT_EQ(text(e), "/a%20b/c:d");
    EXPECT_EQ(text(qb::urlDecode(e)), "/a b/c:d");
    EXPECT_TRUE(qb::urlEncode(qb::String()).isEmpty());
    EXPECT_TRUE(qb::urlDecode(qb::String()).isEmpty());
}

TEST(QbTime, ParsesAndFormatsAroundTheUnixEpoch) {
    EXPECT_EQ(qb::parseTime(qb::String("1970-01-01T00:00:00Z")), 0);
    EXPECT_EQ(qb::parseTime(qb::String("2011-07-04T08:49:37Z")), 1309769377000LL);
    EXPECT_EQ(text(qb::formatTime(1309769377000LL)), "2011-07-04T08:49:37Z");
}

// An outside encoder: Python's base64 module over random bytes of every
// length class, in one run of the interpreter.
TEST(QbBase64, MatchesAnOutsideEncoder) {
    std::mt19937 rng(4);
    std::vector<std::string> inputs;
    std::string hexLines;
    for (size_t length : {1, 2, 3, 4, 5, 57, 58, 59, 300}) {
        std::string bytes(length, '\0');
        for (char& c : bytes) c = static_cast<char>(rng());
        inputs.push_back(bytes);
        for (unsigned char c : bytes) {
            char h[3];
            std::snprintf(h, sizeof h, "%02x", c);
            hexLines += h;
        }
        hexLines += ' ';
    }
    std::string cmd =
        "python3 -c \"import base64,sys; [print(base64.b64encode(bytes.fromhex(h)).decode()) for h in sys.argv[1:]]\" " +
        hexLines + " 2>/dev/null";
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) GTEST_SKIP() << "no python3";
    std::string out;
    char buf[256];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    if (pclose(p) != 0) GTEST_SKIP() << "no python3";
    size_t at = 0;
    for (const std::string& bytes : inputs) {
        size_t nl = out.find('\n', at);
        ASSERT_NE(nl, std::string::npos);
        std::string expected = out.substr(at, nl - at);
        at = nl + 1;
        std::vector<char> enc(bytes.size() / 3 * 4 + 8);
        int k = qb::base64Encode(bytes.data(), bytes.size(), enc.data(), enc.size());
        EXPECT_EQ(std::string(enc.data(), k), expected);
        EXPECT_EQ(decode64(expected), bytes);
    }
}
