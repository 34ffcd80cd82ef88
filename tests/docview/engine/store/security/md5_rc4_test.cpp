/*
 * Checks MD5 and RC4 against known answers, compared as lowercase hex text. The MD5 tests feed
 * each message through a helper that calls init, update and final with a chosen piece size, so the
 * digest must not depend on how the input is cut. The RC4 tests read the bare key stream by
 * encrypting zero bytes, then check that one cipher object continues its stream from call to call
 * and that a second object with the same key undoes the first.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "docview/engine/store/security/hex.h"
#include "engine/store/security/md5.h"
#include "engine/store/security/rc4.h"

using lumora::crypto::Md5;
using lumora::crypto::Rc4;
using sectest::hex;
using sectest::unhex;

namespace {

struct Md5Case {
  std::string message;
  const char* digest;
};

// The test suite of RFC 1321, appendix A.5.
const Md5Case kRfc1321[] = {
    {"", "d41d8cd98f00b204e9800998ecf8427e"},
    {"a", "0cc175b9c0f1b6a831c399e269772661"},
    {"abc", "900150983cd24fb0d6963f7d28e17f72"},
    {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
    {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
    {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
     "d174ab98d277d9f5a5611c2c9f419d9f"},
    {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
     "57edf4a22be3c955ac49da2e2107b67a"},
};

std::string md5InPieces(const std::string& message, size_t piece) {
  Md5 md;
  md.init();
  const uint8_t* p = reinterpret_cast<const uint8_t*>(message.data());
  // The last piece is cut to what is left: 80 bytes by 63 gives updates of 63 and 17. An empty
  // message gets no update at all, so init followed by final must already give the empty digest.
  for (size_t at = 0; at < message.size(); at += piece)
    md.update(p + at, std::min(piece, message.size() - at));
  md.final();
  return hex(md.digest, 16);
}

}  // namespace

TEST(Md5, Rfc1321SuiteWholeAndInPieces) {
  for (const Md5Case& c : kRfc1321) {
    // MD5 works on 64-byte blocks, so 63, 64 and 65 end just before, on and just after a block;
    // 1000 exceeds the longest message and makes a single update.
    for (size_t piece : {size_t(1), size_t(63), size_t(64), size_t(65), size_t(1000)})
      EXPECT_EQ(md5InPieces(c.message, piece), c.digest) << '"' << c.message << "\" by " << piece;
  }
}

TEST(Md5, MessagesAroundTheBlockAndPaddingBoundaries) {
  // 55, 56, 63, 64 and 65 bytes straddle the point where padding needs a
  // second block; digests computed by md5sum.
  struct {
    size_t length;
    const char* digest;
  } cases[] = {
      {55, "ef1772b6dff9a122358552954ad0df65"},
      {56, "3b0c8ac703f828b04c6c197006d17218"},
      {64, "014842d480b571495a4a0363793f7367"},
      {65, "c743a45e0d2e6a95cb859adae0248435"},
      {1000, "cabe45dcc9ae5b66ba86600cca6b8ba8"},
  };
  for (const auto& c : cases) {
    std::string message(c.length, 'a');
    // Since 7 does not divide 64, a block fills up in the middle of a piece: nine pieces make 63
    // bytes and the tenth crosses into the next block.
    EXPECT_EQ(md5InPieces(message, 7), c.digest) << c.length;
    uint8_t out[16];
    Md5::compute(reinterpret_cast<const uint8_t*>(message.data()), message.size(), out);
    EXPECT_EQ(hex(out, 16), c.digest) << c.length;
  }
}

namespace {

// RC4 XORs its key stream with the input, so zero bytes come out as the key stream itself.
std::string rc4Stream(const std::vector<uint8_t>& key, size_t length) {
  Rc4 rc4(key.data(), key.size());
  std::vector<uint8_t> zeros(length, 0), out(length);
  rc4.process(zeros.data(), out.data(), length);
  return hex(out);
}

}  // namespace

TEST(Rc4, PublishedKeyStreams) {
  // RFC 6229 key streams at offset 0, and the classic "Key"/"Plaintext" pair.
  EXPECT_EQ(rc4Stream(unhex("0102030405"), 16), "b2396305f03dc027ccc3524a0a1118a8");
  EXPECT_EQ(rc4Stream(unhex("0102030405060708090a0b0c0d0e0f10"), 16),
            "9ac7cc9a609d1ef7b2932899cde41b97");
  // The lengths 3 and 9 leave out the terminating null of each literal.
  Rc4 rc4(reinterpret_cast<const uint8_t*>("Key"), 3);
  const char plain[] = "Plaintext";
  uint8_t out[9];
  rc4.process(reinterpret_cast<const uint8_t*>(plain), out, 9);
  EXPECT_EQ(hex(out, 9), "bbf316e8d940af0ad3");
}

TEST(Rc4, StateCarriesAcrossCallsAndDecryptionInverts) {
  std::vector<uint8_t> key = unhex("0102030405060708090a0b0c0d0e0f10");
  std::string whole = rc4Stream(key, 100);
  Rc4 rc4(key.data(), key.size());
  std::vector<uint8_t> zeros(100, 0), out(100);
  // The calls of 1, 63 and 36 bytes add up to the 100 of the single call; a cipher that restarted
  // its stream at each call would differ from the second byte on.
  rc4.process(zeros.data(), out.data(), 1);
  rc4.process(zeros.data() + 1, out.data() + 1, 63);
  rc4.process(zeros.data() + 64, out.data() + 64, 36);
  EXPECT_EQ(hex(out), whole);

  Rc4 back(key.data(), key.size());
  back.process(out.data(), out.data(), out.size());  // in place
  EXPECT_EQ(out, zeros);
}

TEST(Rc4, KeysLongerThanSixteenBytesAreCut) {
  std::vector<uint8_t> key20 = unhex("0102030405060708090a0b0c0d0e0f1011121314");
  std::vector<uint8_t> key16(key20.begin(), key20.begin() + 16);
  EXPECT_EQ(rc4Stream(key20, 64), rc4Stream(key16, 64));
  // Comparing the two streams alone would pass if both were wrong in the same way; this ties them
  // to the published value.
  EXPECT_EQ(rc4Stream(key16, 16), "9ac7cc9a609d1ef7b2932899cde41b97");
}
