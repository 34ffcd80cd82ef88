// Memory streams, the collecting receiver and data: URLs.
#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <unistd.h>
#include <string>

#include "base/platform/coding.h"
#include "base/platform/stream.h"
#include "base/value/buffer.h"
#include "support.h"

using qbtest::Recorder;
using qbtest::qs;
using qbtest::text;

namespace {

// The stream is read after the caller's temporary std::string is gone, so the Data must hold its
// own copy of the bytes. The caller owns the returned stream.
qbio::Stream* memory(const std::string& bytes, qbio::StreamReceiver* r, qbio::StreamListener* l = nullptr) {
    return qbio::MemoryStream::create(qb::String("text/x"), qb::Data(bytes.data(), static_cast<uint32_t>(bytes.size())),
                                      r, l);
}

}  // namespace

TEST(QbioMemoryStream, DeliversRangesWithTheEndFlag) {
    // The end flag depends on the request, not just on the last byte sent. {2, 8} stops exactly at
    // byte 10 and has no flag, {2, 100} asks beyond it and has one, and {0, 10} covers everything
    // and has one too. An offset past the end is pulled back to 10. With {4, 0xFFFFFFFF} a 32-bit
    // sum would wrap to 3, so offset and length cannot simply be added.
    struct {
        uint32_t offset, length;
        uint32_t gotOffset;
        const char* bytes;
        bool end;
    } cases[] = {
        {0, 100, 0, "0123456789", true},   {0, 10, 0, "0123456789", true},
        {2, 8, 2, "23456789", false},      {2, 100, 2, "23456789", true},
        {15, 1, 10, "", true},             {4, 0xFFFFFFFFu, 4, "456789", true},
        {10, 0, 10, "", false},
    };
    for (auto& c : cases) {
        Recorder r;
        qbio::Stream* s = memory("0123456789", &r);
        s->requestBytes(c.offset, c.length);
        // Every request is answered by exactly one delivery, even when there are no bytes to hand
        // over.
        ASSERT_EQ(r.deliveries.size(), 1u) << c.offset;
        EXPECT_EQ(r.deliveries[0].offset, c.gotOffset) << c.offset;
        EXPECT_EQ(r.deliveries[0].bytes, c.bytes) << c.offset;
        EXPECT_EQ(r.deliveries[0].end, c.end) << c.offset << " " << c.length;
        s->release();
    }
}

TEST(QbioMemoryStream, InfoAndReleaseFromInsideACallback) {
    // One Recorder can play both roles; two objects show which side hears what. Content and
    // properties go to r, errors raised on the stream and the done call to l.
    Recorder r, l;
    qbio::Stream* s = memory("abc", &r, &l);
    s->requestInfo();
    EXPECT_EQ(r.totalLength, 3u);
    EXPECT_EQ(r.contentType, "text/x");
    EXPECT_TRUE(r.propertiesEnded);
    s->reportError(qb::String("W_SOMETHING"));
    EXPECT_EQ(l.errors, std::vector<std::string>{"W_SOMETHING"});
    // From here the recorder gives up the stream's last claim inside bytesReady. The stream has to
    // survive until its own requestBytes is finished, and the test must not release it again.
    r.releaseOnDelivery = s;
    s->requestBytes(0, 100);  // released inside, destroyed on the way out
    EXPECT_EQ(r.deliveries.size(), 1u);
    // Destruction still tells the listener once, with a null token, as a memory stream has nothing
    // to hand over.
    ASSERT_EQ(l.doneTokens.size(), 1u);
    EXPECT_EQ(l.doneTokens[0], nullptr);
}

TEST(QbioCollectingReceiver, ErrorsVoidTheResultWarningsDoNot) {
    EXPECT_EQ(text(qbio::readAll(memory("whole content", nullptr))), "whole content");
    // The first letter of the error decides: E and F void the result, while W and an empty text
    // leave it alone.
    struct {
        const char* error;
        bool kept;
    } cases[] = {{"E_IO_READ", false}, {"F_IO_CANNOT_SEEK", false}, {"W_NOTE", true}, {"", true}};
    for (auto& c : cases) {
        qbio::CollectingReceiver cr;
        cr.totalLengthReady(2);
        cr.bytesReady(0, qb::Data("hi", 2), true);
        // The error comes after the final bytes, so even complete content is dropped by a late
        // failure.
        cr.reportError(qb::String(c.error));
        EXPECT_EQ(!cr.result().isNull(), c.kept) << c.error;
    }
    // Without the end flag the content counts as incomplete, and the result is null even though
    // bytes have arrived.
    qbio::CollectingReceiver unfinished;
    unfinished.bytesReady(0, qb::Data("hi", 2), false);
    EXPECT_TRUE(unfinished.result().isNull());
}

TEST(QbioDataURL, TypesAndErrors) {
    // Without a media type the default applies, even if a charset parameter is given alone. The
    // type ends at the first comma, so "a,b,c" stays whole. The base64 marker and the scheme are
    // matched by case: "BASE64" remains part of the type and its payload is left undecoded, and
    // "DATA:" is refused. A bad or cut-off percent escape fails the whole URL.
    struct {
        const char* url;
        const char* type;  // null: the opener fails
        const char* bytes;
        const char* error;
    } cases[] = {
        {"data:,A%20brief%20note", "text/plain;charset=US-ASCII", "A brief note", ""},
        {"data:;charset=utf-8,x", "text/plain;charset=US-ASCII", "x", ""},
        {"data:image/png;base64,aGk=", "image/png", "hi", ""},
        {"data:;base64,aGk=", "text/plain;charset=US-ASCII", "hi", ""},
        {"data:text/csv,a,b,c", "text/csv", "a,b,c", ""},
        {"data:text/x;BASE64,aGk=", "text/x;BASE64", "aGk=", ""},
        {"data:text/plain", nullptr, "", "E_IO_DATA_URL_SYNTAX"},
        {"data:,bad%zz", nullptr, "", "E_IO_DATA_URL_SYNTAX"},
        {"data:,bad%4", nullptr, "", "E_IO_DATA_URL_SYNTAX"},
        {"file:///x", nullptr, "", "E_IO_NOT_DATA_URL"},
        {"DATA:,x", nullptr, "", "E_IO_NOT_DATA_URL"},
    };
    for (auto& c : cases) {
        Recorder r;
        qbio::Stream* s = qbio::openDataURL(qb::String(c.url), &r, nullptr);
        if (!c.type) {
            EXPECT_EQ(s, nullptr) << c.url;
            // The opener reports its failure to the receiver before it returns null.
            EXPECT_EQ(r.errors, std::vector<std::string>{c.error}) << c.url;
            // The same failure without a receiver must simply return null, with nobody to report
            // to.
            EXPECT_EQ(qbio::openDataURL(qb::String(c.url), nullptr, nullptr), nullptr);
            continue;
        }
        ASSERT_NE(s, nullptr) << c.url;
        EXPECT_TRUE(r.deliveries.empty());  // nothing until asked
        s->requestInfo();
        s->requestBytes(0, 0x7FFFFFFF);
        EXPECT_EQ(r.contentType, c.type) << c.url;
        EXPECT_EQ(r.joined(), c.bytes) << c.url;
        EXPECT_TRUE(r.errors.empty()) << c.url;
        s->release();
    }
}

// The payloads of random data: URLs against Python's base64 and percent
// decoders.
TEST(QbioDataURL, MatchesAnOutsideDecoder) {
    // The fixed seed gives the same forty payloads on every run.
    std::mt19937 rng(11);
    // These characters go into the payload unescaped. The plus sign is left out because the script
    // turns it into a space.
    const std::string plain = "abcXYZ019-_.~!$&'()*;=:@/?";
    // Each input line is a kind letter and a payload. The answer is one line of hex, so decoded
    // newlines cannot upset the pairing, and an empty payload still yields an empty line.
    std::string script = "import base64,sys,urllib.parse\nfor line in sys.stdin.read().split('\\n'):\n"
                         "  if not line: continue\n  kind, payload = line[0], line[1:]\n"
                         "  b = base64.b64decode(payload) if kind == 'b' else urllib.parse.unquote_to_bytes(payload.replace('+',' '))\n"
                         "  sys.stdout.write(b.hex() + '\\n')\n";
    std::vector<std::string> urls;
    std::string input;
    for (int i = 0; i < 40; ++i) {
        std::string bytes(static_cast<size_t>(rng() % 200), '\0');
        for (char& c : bytes) c = static_cast<char>(rng());
        std::string payload;
        bool b64 = i % 2 == 0;
        if (b64) {
            // Every started group of three bytes takes four characters. For 199 bytes that is 268,
            // and the buffer has 66 * 4 + 8 = 272.
            std::vector<char> out(bytes.size() / 3 * 4 + 8);
            int n = qb::base64Encode(bytes.data(), bytes.size(), out.data(), out.size());
            payload.assign(out.data(), n);
        } else {
            // The unsigned type keeps %02X at two digits; a negative char would be widened and
            // print more than h can hold. Bytes divisible by three are swapped for a plain
            // character, so the payload no longer decodes to the original bytes and the expected
            // value must come from the script.
            for (unsigned char c : bytes) {
                if (c % 3 == 0) {
                    payload += plain[c % plain.size()];
                } else {
                    char h[4];
                    std::snprintf(h, sizeof h, "%%%02X", c);
                    payload += h;
                }
            }
        }
        urls.push_back(std::string("data:application/x") + (b64 ? ";base64," : ",") + payload);
        input += (b64 ? "b" : "p") + payload + "\n";
    }
    // The process id keeps test runs side by side from using each other's files.
    std::string path = "/tmp/qbtest_dataurl_" + std::to_string(getpid());
    qbtest::writeFile(path + ".py", script);
    qbtest::writeFile(path + ".in", input);
    FILE* p = popen(("python3 " + path + ".py < " + path + ".in 2>/dev/null").c_str(), "r");
    std::string out;
    if (p) {
        char buf[4096];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    }
    // The files are removed before the status is looked at, so a skipped test leaves none behind.
    int rc = p ? pclose(p) : -1;
    std::remove((path + ".py").c_str());
    std::remove((path + ".in").c_str());
    if (rc != 0) GTEST_SKIP() << "no python3";
    size_t at = 0;
    for (const std::string& url : urls) {
        size_t nl = out.find('\n', at);
        ASSERT_NE(nl, std::string::npos);
        std::string hex = out.substr(at, nl - at);
        at = nl + 1;
        std::string expected;
        // Two hex digits make one byte; an empty line leaves the expected text empty.
        for (size_t k = 0; k + 1 < hex.size(); k += 2)
            expected += static_cast<char>(std::stoi(hex.substr(k, 2), nullptr, 16));
        EXPECT_EQ(text(qbio::readAll(qbio::openDataURL(qs(url), nullptr, nullptr))), expected) << url;
    }
}
