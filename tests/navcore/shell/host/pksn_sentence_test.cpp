// Sentence assembly, checksum check and field parsing of command sentences.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "shell/host/pksn_sentence.h"
#include "shell/os/nmea_checksum.h"
#include "navcore/shell/host/pksn_socat.h"

namespace {

// Every sentence the assembler delivers for the byte stream.
std::vector<std::string> assemble(pksn_assembler* a, const std::string& bytes) {
  std::vector<std::string> out;
  for (char c : bytes) {
    pksn_rx_byte(a, static_cast<uint8_t>(c));
    uint8_t buf[PKSN_TEXT_MAX];
    size_t len = 0;
    if (pksn_rx_sentence(a, buf, &len)) out.emplace_back(reinterpret_cast<char*>(buf), len);
  }
  return out;
}

TEST(PksnAssembler, CutsSentencesOutOfTheStream) {
  pksn_assembler a;
  // Stray bytes, a sentence, a "$" that restarts, and one split anywhere.
  const std::string s0 = nctest::pksn_wrap("PKSN000"), s1 = nctest::pksn_wrap("PKSN220,1000");
  std::vector<std::string> got = assemble(&a, "xy" + s0 + "$PKSN2" + s1.substr(0, 7));
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0], s0.substr(0, s0.size() - 1));  // up to the CR, LF not stored
  got = assemble(&a, s1.substr(7));
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0], s1.substr(0, s1.size() - 1));
  // Bytes between a line feed and the next "$" are dropped; a lone LF gives nothing.
  EXPECT_TRUE(assemble(&a, "junk\n\n").empty());
}

TEST(PksnAssembler, OverlongSentencesAreDroppedWhateverTheirLength) {
  // 256 bytes are delivered; 257 are not; 40,000 (which would take a 16-bit
  // count negative) are not either, and the next sentence still is.
  for (size_t n : {256u, 257u, 40000u, 70000u}) {
    pksn_assembler a;
    std::string s = "$" + std::string(n - 2, 'A') + "\r\n";
    std::vector<std::string> got = assemble(&a, s + nctest::pksn_wrap("PKSN000"));
    ASSERT_EQ(got.size(), n == 256 ? 2u : 1u) << n;
    EXPECT_EQ(got.back(), nctest::pksn_wrap("PKSN000").substr(0, 12)) << n;
    if (n == 256) {
      EXPECT_EQ(got[0], s.substr(0, 256));
    }
  }
}

TEST(NmeaChecksum, AcceptsOnlyTheRightUpperCaseDigits) {
  const std::string good = nctest::pksn_wrap("PKSN301,1");
  struct Case {
    std::string text;
    int ok;
  } cases[] = {
      {good.substr(0, good.size() - 2), 1},
      {good, 1},
      {"$PKSN", 0},  // five bytes
      {"$PKSN301,1*", 0},
      {"$PKSN301,1*3", 0},
      {"$A*41", 0},  // right, but five bytes
      {"$A*41\r", 1},
      {"$A*40\r", 0},
      {"$AB*03\r", 1},
      {"$\x80" "B*C2", 0},  // a byte of 0x80 or above before the "*"
      {"$PKSN301,2*2A", 1},
      {"$PKSN301,2*2a", 0},  // lower-case digit
      {"$PKSN301,2*0a", 0},  // 0 x 16 + ('a' - 0x37) is 0x2A in a loose reading
      {"$PKSN301,2*2:", 0},
      {"$PKSN301,1*29", 1},
      {"$PKSN301,1*92", 0},
      {std::string("$AB\x03") + "\r\x0d", 1},  // no "*": the whole XOR is 0
  };
  for (const Case& c : cases) EXPECT_EQ(nmea_checksum_ok(c.text.data(), c.text.size()), c.ok) << c.text;
}

struct TokCase {
  std::string text;
  int ok;
  std::vector<double> fields;  // 0, 1, ...: expected leading fields
};

TEST(PksnTokenize, ParsesDecimalAndHexadecimalFields) {
  const std::string d31(31, '7'), d32(32, '7');
  std::string sixty = "$PKSN720";
  for (int i = 1; i <= 60; ++i) sixty += "," + std::to_string(i);
  sixty += "*00\r";
  const TokCase cases[] = {
      {"$PKSN000*00\r", 1, {0}},
      {"$PKSN101*00\r", 1, {101}},
      {"$PKSN301,1*00\r", 1, {301, 1}},
      {"$PKSN741,51.5,-0.25,-12.5,2024*00\r", 1, {741, 51.5, -0.25, -12.5, 2024}},
      {"$PKSN220,1000,AB*00\r", 0, {220}},       // letters in a decimal field
      {"$PKSN720,,5*00\r", 1, {720, 0, 5}},       // empty decimal field reads 0
      {"$PKSN710,,5*00\r", 0, {710}},            // empty hexadecimal field fails
      {"$PKSN171,5005,aBcD*00\r", 1, {171, 0x5005, 0xABCD}},
      {"$PKSN299,1,FFFFFFFF*00\r", 1, {299, 1, 4294967295.0}},
      {"$PKSN299,1,123456789*00\r", 0, {299}},   // nine hexadecimal digits
      {"$PKSN299,1,12G*00\r", 0, {299}},
      {"$PKSN220," + d31 + "*00\r", 1, {220, 7.777777777777777e30}},
      {"$PKSN220," + d32 + "*00\r", 0, {220}},
      {"$PKSN301,1,2\r", 1, {301, 1, 0}},        // a last field without "*" is not stored
      {"$PKSN301,1,2", 1, {301, 1, 0}},          // nor one at the sentence's end
      {"$PKSN301,1\n,2*00", 1, {301, 0, 0}},     // nothing past the terminator
      {"$PKSN30", 0, {0}},
      {"$PKSN3a1,1*00", 0, {0}},
      {"$PKSX301,1*00", 0, {0}},
      {"$PKSN301", 0, {301}},
      {"$PKSN301;1*00", 0, {301}},
      {sixty, 1, {720, 1, 2, 3}},
  };
  for (const TokCase& c : cases) {
    double f[PKSN_FIELDS];
    EXPECT_EQ(pksn_tokenize(c.text.data(), c.text.size(), f), c.ok) << c.text;
    for (size_t i = 0; i < c.fields.size(); ++i) EXPECT_DOUBLE_EQ(f[i], c.fields[i]) << c.text << " field " << i;
  }
  double f[PKSN_FIELDS];
  ASSERT_EQ(pksn_tokenize(sixty.data(), sixty.size(), f), 1);
  for (int i = 1; i < PKSN_FIELDS; ++i) EXPECT_EQ(f[i], i);  // 48 fields, the rest ignored
}

TEST(PksnTokenize, NeverReadsPastTheGivenLength) {
  // A field cut by the length ends there (the bytes after it are not read:
  // under ASan a read past the heap copy would be reported).
  const std::string s = "$PKSN301,12345";
  for (size_t len = 8; len <= s.size(); ++len) {
    std::vector<char> heap(s.begin(), s.begin() + static_cast<long>(len));
    double f[PKSN_FIELDS];
    pksn_tokenize(heap.data(), heap.size(), f);
  }
}

}  // namespace
