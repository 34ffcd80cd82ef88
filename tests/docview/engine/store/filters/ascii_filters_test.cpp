// ASCIIHex, ASCII85 and RunLength: the standard's examples, block splits,
// room limits and damaged input.
#include "engine/store/dataio/ascii_filters.h"

#include <random>

#include "filter_fixture.h"

using namespace lumora;
using namespace lumora::dataio;
using namespace filtertest;
using storetest::Engine;
using storetest::errorCode;

namespace {

// Puts filter F on top of the input, which arrives in blocks of chunk bytes, and collects all
// output. Small chunks force groups and markers to straddle block edges.
template <typename F>
std::string run(Engine& e, const std::string& in, uint32_t chunk = 4096) {
  BlockSourceRef f(e.heap()->create<F>(chopped(e, in, chunk)), e.heap());
  return drain(f);
}

// Reference encoders (the standard's definitions).
std::string a85(const std::string& in) {
  std::string out;
  size_t i = 0;
  // Full groups are read as big-endian 32-bit numbers. A zero group becomes the single letter z
  // instead of five digits.
  for (; i + 4 <= in.size(); i += 4) {
    uint32_t v = 0;
    for (int k = 0; k < 4; ++k) v = v << 8 | static_cast<uint8_t>(in[i + k]);
    if (v == 0) {
      out += 'z';
      continue;
    }
    char d[5];
    // Digits come out lowest first, so the array is filled from the end. "Hell" gives 87cUR.
    for (int k = 4; k >= 0; --k, v /= 85) d[k] = static_cast<char>('!' + v % 85);
    out.append(d, 5);
  }
  size_t r = in.size() - i;
  if (r > 0) {
    uint32_t v = 0;
    // The tail is padded with zero bytes and r + 1 digits are kept: the single byte 2E becomes
    // "/c". The z form is not used here, so one zero byte gives "!!".
    for (size_t k = 0; k < 4; ++k) v = v << 8 | (k < r ? static_cast<uint8_t>(in[i + k]) : 0);
    char d[5];
    for (int k = 4; k >= 0; --k, v /= 85) d[k] = static_cast<char>('!' + v % 85);
    out.append(d, r + 1);
  }
  return out + "~>";
}

std::string rle(const std::string& in) {
  std::string out;
  size_t i = 0;
  while (i < in.size()) {
    size_t j = i;
    while (j < in.size() && j - i < 128 && in[j] == in[i]) ++j;
    if (j - i >= 2) {
      // A run of n bytes, 2 to 128, is stored as 257 - n, giving 255 down to 129. With literals at
      // 0 to 127, the end marker 128 cannot arise as a length.
      out += static_cast<char>(257 - (j - i));
      out += in[i];
      i = j;
      continue;
    }
    // A literal stops before the next equal pair. "abcxxx" becomes 02 abc, then FE x, then 80.
    size_t k = i;
    while (k < in.size() && k - i < 128 && !(k + 1 < in.size() && in[k] == in[k + 1])) ++k;
    if (k == i) k = i + 1;
    out += static_cast<char>(k - i - 1);
    out.append(in, i, k - i);
    i = k;
  }
  return out + '\x80';
}

// About a quarter of the bytes are zero and a quarter are x, which yields runs and some z groups.
// The fixed seed makes each failure repeatable.
std::string noise(size_t n, unsigned seed) {
  std::mt19937 g(seed);
  std::string s(n, '\0');
  for (auto& c : s) c = static_cast<char>(g() % 4 == 0 ? 0 : (g() % 3 == 0 ? 'x' : g()));
  return s;
}

TEST(ASCIIHex, Cases) {
  Engine e;
  // A missing last digit counts as 0, so "414>" ends in 40, the @ sign. White space is skipped,
  // and any other character ends the data, as G does.
  struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"4142 43>", "ABC"}, {"414>", "A@"}, {"41G42", "A"}, {"4\n1\t4\r2", "AB"},
      {"6", "\x60"},       {"", ""},       {">4142", ""},
  };
  for (auto& c : cases) EXPECT_EQ(run<ASCIIHexFilter>(e, c.in), c.out) << c.in;
  EXPECT_EQ(run<ASCIIHexFilter>(e, "4142434445>", 1), "ABCDE");
}

TEST(ASCIIHex, LongDataAcrossBlocks) {
  Engine e;
  std::string data = noise(20000, 1), hex;
  for (unsigned char c : data) {
    static const char* d = "0123456789ABCDEF";
    hex += d[c >> 4];
    hex += d[c & 15];
  }
  // 777 is odd, so digit pairs get split between blocks.
  EXPECT_EQ(run<ASCIIHexFilter>(e, hex + ">", 777), data);
}

TEST(ASCII85, Cases) {
  Engine e;
  struct {
    const char* in;
    std::string out;
  } cases[] = {
      {"87cURD]j7BEbo80~>", "Hello world!"},
      {"z", std::string(4, '\0')},
      {"s8W-!", "\xFF\xFF\xFF\xFF"},
      {"/c~>", "\x2E"},
      {"/c", ""},           // no marker: the incomplete group is dropped
      {"87cURD]j7B", "Hello wo"},  // full groups stay, the rest is dropped
      {"8 7c\nURD~>", "Hell"},
      {"87cURDv]j7B", "Hell"},  // v ends the data
      {"!~>", ""},
  };
  for (auto& c : cases) EXPECT_EQ(run<ASCII85Filter>(e, c.in), c.out) << c.in;
  // Errors in turn: z inside a group; a value one above FFFFFFFF, which is s8W-!; and a partial
  // group whose first digit alone, 84 times 85 to the fourth, already exceeds 32 bits.
  EXPECT_EQ(errorCode([&] { run<ASCII85Filter>(e, "!z~>"); }), 2);
  EXPECT_EQ(errorCode([&] { run<ASCII85Filter>(e, "s8W-\"~>"); }), 2);
  EXPECT_EQ(errorCode([&] { run<ASCII85Filter>(e, "uuu~>"); }), 2);
}

TEST(ASCII85, RoundTripsEveryTailAndBlockSize) {
  Engine e;
  // 0 to 3 cover every tail length, and the larger sizes lie around and beyond a 4096-byte block.
  for (size_t n : {0, 1, 2, 3, 4, 5, 4093, 4096, 10001}) {
    std::string data = noise(n, static_cast<unsigned>(n));
    for (uint32_t chunk : {1u, 3u, 4096u})
      EXPECT_EQ(run<ASCII85Filter>(e, a85(data), chunk), data) << n << " " << chunk;
  }
  // The marker as the last byte of an upstream block, followed by junk.
  EXPECT_EQ(run<ASCII85Filter>(e, "87cURD~XYZ", 7), "Hell");
}

TEST(ASCII85, NeedsFourBytesOfRoom) {
  Engine e;
  ASCII85Filter f(raw(e, "zzzz"));
  uint8_t buf[16];
  // Each z expands to four bytes. With room for 3 nothing is written and no group is lost; room
  // for 7 takes one group, and the other three give 12.
  EXPECT_EQ(f.decode(buf, 3), 0u);
  EXPECT_EQ(f.decode(buf, 7), 4u);
  EXPECT_EQ(f.decode(buf, 16), 12u);
}

TEST(RunLength, Cases) {
  Engine e;
  // The 61 after the end marker 80 must not be decoded.
  EXPECT_EQ(run<RunLengthFilter>(e, unhex("02616263FE788061")), "abcxxx");
  EXPECT_EQ(run<RunLengthFilter>(e, unhex("0461")), "a");  // truncated literal
  EXPECT_EQ(run<RunLengthFilter>(e, unhex("FE")), "");     // repeat without its byte
  EXPECT_EQ(run<RunLengthFilter>(e, unhex("0161")), "a");
  // 129 is one more than the longest record can hold.
  for (size_t n : {0, 1, 129, 5000}) {
    std::string data = noise(n, static_cast<unsigned>(n) + 7);
    for (uint32_t chunk : {1u, 2u, 4096u})
      EXPECT_EQ(run<RunLengthFilter>(e, rle(data), chunk), data) << n << " " << chunk;
  }
}

TEST(RunLength, RunWaitsForRoom) {
  Engine e;
  // 81 repeats its byte 257 - 129 = 128 times. The run is not split: room for 127 yields nothing,
  // and the next call still delivers all of it.
  RunLengthFilter f(raw(e, unhex("8161") + unhex("0061")));
  uint8_t buf[200];
  EXPECT_EQ(f.decode(buf, 127), 0u);
  EXPECT_EQ(f.decode(buf, 128), 128u);
  EXPECT_EQ(f.decode(buf, 200), 1u);
}

TEST(TextFilters, ThroughTheRegistryAndAChain) {
  Engine e;
  std::string data = noise(3000, 42);
  std::string hex;
  // Filters are listed in decoding order, so the data is run-length coded first and hex coded
  // last. The unsigned char keeps %02x at two digits for bytes from 80 up.
  for (unsigned char c : rle(data)) {
    char t[3];
    snprintf(t, sizeof t, "%02x", c);
    hex += t;
  }
  std::string out = decodeObject(
      e,
      {"<< /Type /Catalog >>",
       streamObject("/Filter [/AHx /RunLengthDecode]", hex + ">"),
       streamObject("/Filter [/ASCIIHexDecode /RunLengthDecode]", hex + ">"),
       streamObject("/Filter /ASCII85Decode", a85(data))},
      3);
  EXPECT_EQ(out, data);
  EXPECT_EQ(decodeObject(e,
                         {"<< /Type /Catalog >>",
                          streamObject("/Filter /ASCII85Decode", a85(data))},
                         2),
            data);
}

}  // namespace
