// LZW against a reference encoder with both EarlyChange rules, with and
// without clear codes, and damaged code streams.
#include "engine/store/dataio/lzw.h"

#include <map>
#include <random>

#include "filter_fixture.h"

using namespace lumora;
using namespace lumora::dataio;
using namespace filtertest;
using storetest::Engine;
using storetest::errorCode;

namespace {

// Codes are packed most significant bit first. At most 7 bits wait in acc between calls, so adding
// a 12-bit code gives 19 bits, well within the 32-bit accumulator.
struct BitWriter {
  std::string out;
  uint32_t acc = 0, n = 0;
  void put(uint32_t code, uint32_t width) {
    acc = acc << width | code;
    n += width;
    while (n >= 8) {
      n -= 8;
      out += static_cast<char>(acc >> n);
    }
    // Drops the bits already written. After put(256, 9) the byte 0x80 is out and a single zero bit
    // is left waiting.
    acc &= (1u << n) - 1;
  }
  std::string finish() {
    if (n > 0) out += static_cast<char>(acc << (8 - n));
    return out;
  }
};

// Reference encoder. clearWhenFull emits a clear code before the table
// fills; otherwise it keeps writing 12-bit codes with a frozen table.
std::string lzw(const std::string& in, int early, bool clearWhenFull, bool endCode = true) {
  BitWriter w;
  std::map<std::string, uint32_t> dict;
  uint32_t next = 258, width = 9;
  w.put(256, width);
  std::string cur;
  // A one-byte string is its own code. The cast keeps bytes from 0x80 up from being sign-extended
  // into huge values.
  auto code = [&](const std::string& s) {
    return s.size() == 1 ? static_cast<uint8_t>(s[0]) : dict.at(s);
  };
  // Runs after each data code, the final one included, so the end code is written at the width the
  // decoder has reached. With early 1 the width becomes 10 once next is 512, with early 0 once it
  // is 513.
  auto emitted = [&] {
    if (next < 4096) ++next;
    if (next + early > (1u << width) && width < 12) ++width;
    // The clear code still goes out at the current width; the return to 9 bits applies from the
    // code after it.
    if (clearWhenFull && next == 4094) {
      w.put(256, width);
      dict.clear();
      next = 258;
      width = 9;
    }
  };
  for (char c : in) {
    std::string s = cur + c;
    if (cur.empty() || dict.count(s)) {
      cur = s;
      continue;
    }
    w.put(code(cur), width);
    if (next < 4096) dict[s] = next;
    emitted();
    cur = std::string(1, c);
  }
  if (!cur.empty()) {
    w.put(code(cur), width);
    emitted();
  }
  if (endCode) w.put(257, width);
  return w.finish();
}

std::string data(size_t n, unsigned seed, int alphabet) {
  std::mt19937 g(seed);
  std::string s(n, '\0');
  for (auto& c : s) c = static_cast<char>('a' + g() % alphabet);
  return s;
}

std::string run(Engine& e, const std::string& in, bool early, uint32_t chunk = 4096) {
  BlockSourceRef f(e.heap()->create<LZWFilter>(chopped(e, in, chunk), early), e.heap());
  return drain(f);
}

TEST(LZW, StandardExample) {
  Engine e;
  EXPECT_EQ(run(e, unhex("800B6050220C0C8501"), true), unhex("2D2D2D2D2D412D2D2D42"));
}

TEST(LZW, RoundTripsBothEarlyChangeRules) {
  Engine e;
  // The one-letter case makes codes refer to the entry the decoder is only just completing. The
  // large cases run long enough to fill the 4096-entry table.
  struct {
    size_t n;
    int alphabet;
  } cases[] = {{0, 2}, {1, 2}, {600, 3}, {5000, 2}, {60000, 200}, {200000, 4}, {40000, 1}};
  for (auto& c : cases) {
    std::string d = data(c.n, static_cast<unsigned>(c.n), c.alphabet);
    for (int early : {0, 1}) {
      for (bool clear : {true, false}) {
        // The chunk size varies with the case: 600 bytes give 601, while 5000 and its multiples
        // give 1.
        EXPECT_EQ(run(e, lzw(d, early, clear), early == 1, 1 + c.n % 5000), d)
            << c.n << " early " << early << " clear " << clear;
      }
    }
  }
}

TEST(LZW, MissingEndCodeEndsQuietly) {
  Engine e;
  std::string d = data(3000, 9, 3);
  EXPECT_EQ(run(e, lzw(d, 1, true, false), true), d);
}

TEST(LZW, LongStringWaitsForRoom) {
  Engine e;
  // A run of one byte builds strings of growing length; the last codes
  // stand for strings longer than the room left.
  std::string d(300 * 301 / 2, 'q');
  // Built directly rather than through run, so the test can choose the room for each decode call.
  // The k-th code stands for k bytes, and 1 + 2 + ... + 300 = 45150 is the whole input.
  LZWFilter f(raw(e, lzw(d, 1, false)), true);
  std::string out;
  uint8_t buf[4096];
  bool held = false;
  for (int guard = 0; guard < 100000 && !f.isAtEnd(); ++guard) {
    // Strings over 100 bytes cannot fit the small room, so the alternate call offers 4096 to let
    // decoding go on; guard stops the loop if it never does.
    uint32_t room = guard % 2 == 0 ? 100 : 4096;
    uint32_t n = f.decode(buf, room);
    if (room == 100 && n < 100) held = true;
    out.append(reinterpret_cast<char*>(buf), n);
  }
  EXPECT_EQ(out, d);
  EXPECT_TRUE(held);
}

TEST(LZW, DamagedCodesEndTheData) {
  Engine e;
  BitWriter a;  // clear, 'A', then code 300 (beyond the newest entry 258)
  a.put(256, 9);
  a.put('A', 9);
  a.put(300, 9);
  // A valid code after the damaged one shows that decoding stops there instead of skipping ahead.
  a.put('B', 9);
  EXPECT_EQ(run(e, a.finish(), true), "A");
  BitWriter b;  // a first code 300 after a clear
  b.put(256, 9);
  b.put(300, 9);
  EXPECT_EQ(run(e, b.finish(), true), "");
  EXPECT_EQ(run(e, unhex("FFFFFFFFFFFFFFFF"), true), "");  // a first code 511
}

TEST(LZW, Parameters) {
  Engine e;
  std::string d = data(20000, 5, 3);
  std::string enc0 = lzw(d, 0, true), enc1 = lzw(d, 1, true);
  // An error of -1 means success. EarlyChange 2 has to decode like 0, and the Predictor entry must
  // leave the LZW output unchanged.
  struct {
    const char* parms;
    const std::string* in;
    int error;
  } cases[] = {
      {"", &enc1, -1},
      {"/DecodeParms << >>", &enc1, -1},
      {"/DecodeParms << /EarlyChange 1 >>", &enc1, -1},
      {"/DecodeParms << /EarlyChange 0 >>", &enc0, -1},
      {"/DecodeParms << /EarlyChange 2 >>", &enc0, -1},
      {"/DecodeParms << /EarlyChange 0 /Predictor 12 /Columns 7 >>", &enc0, -1},
      {"/DecodeParms << /EarlyChange 1.0 >>", &enc1, 2},
      {"/DecodeParms 5", &enc1, 2},
  };
  for (auto& c : cases) {
    std::string out;
    int err = errorCode([&] {
      out = decodeObject(e,
                         {"<< /Type /Catalog >>",
                          streamObject(std::string("/Filter /LZWDecode ") + c.parms, *c.in)},
                         2);
    });
    EXPECT_EQ(err, c.error) << c.parms;
    if (c.error < 0) {
      EXPECT_EQ(out, d) << c.parms;
    }
  }
}

}  // namespace
