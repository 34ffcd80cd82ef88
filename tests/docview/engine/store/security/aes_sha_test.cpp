/*
 * Checks AES decryption, raw AES-CBC encryption and the SHA-2 digests against published vectors
 * and at their edges: padding, short room, refused lengths. Expected values are hex text, so
 * inputs go through unhex and results come back through hex. A CBC message is decrypted by process
 * and then finish, because the holder keeps the last block back until it is told that no input
 * follows. Encryption goes through encryptRaw, which adds no padding, and this lets a test choose
 * the final byte itself. Every CBC message gets a holder of its own.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "docview/engine/store/security/hex.h"
#include "engine/runtime/error.h"
#include "engine/store/security/aes_cipher.h"
#include "engine/store/security/sha_digest.h"

using lumora::crypto::AesCipher;
using lumora::crypto::CipherHolder;
using lumora::crypto::ShaDigest;
using sectest::hex;
using sectest::unhex;

namespace {

const char kIv[] = "000102030405060708090a0b0c0d0e0f";
// SP 800-38A F.2 plaintext, four blocks.
const char kPlain[] =
    "6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e51"
    "30c81c46a35ce411e5fbc1191a0a52eff69f2445df4f9b17ad2b417be66c3710";

// The key length picks the AES variant: 32 hex digits are a 16-byte key, 64 are a 32-byte key. The
// cipher text is what kPlain becomes under kIv.
struct CbcCase {
  const char* key;
  const char* cipher;
};

const CbcCase kCbc[] = {
    {"2b7e151628aed2a6abf7158809cf4f3c",
     "7649abac8119b246cee98e9b12e9197d5086cb9b507219ee95db113a917678b2"
     "73bed6b8e3c1743b7116e69e222295163ff1caa1681fac09120eca307586e1a7"},
    {"603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4",
     "f58c4c04d6e5f1ba779eabfb5f7bfbd69cfc4e967edb808d679f777bc6702c7d"
     "39f23369a9d9bacfa530e26304231461b2eb05e2c39be9fcda6c19078c6a9d1b"},
};

// Decrypts input through a fresh holder, as the callers do.
std::vector<uint8_t> cbcDecrypt(const std::vector<uint8_t>& key, const std::vector<uint8_t>& iv,
                                const std::vector<uint8_t>& input, int32_t capacity) {
  CipherHolder holder(key.data(), static_cast<int32_t>(key.size()), iv.data(),
                      static_cast<int32_t>(iv.size()), CipherHolder::kDecrypt);
  // The capacity must cover what process and finish write together; the surplus is cut off at the
  // end.
  std::vector<uint8_t> out(static_cast<size_t>(capacity));
  int32_t n = holder.process(input.data(), static_cast<int32_t>(input.size()), out.data(),
                             capacity, CipherHolder::kCbcDecrypt);
  // finish writes behind the n bytes already there and gets just the room that is left. It adds
  // what remains of the held block once its padding is removed, which may be nothing.
  n += holder.finish(out.data() + n, capacity - n);
  out.resize(static_cast<size_t>(n));
  return out;
}

}  // namespace

TEST(Aes, Fips197SingleBlocks) {
  struct {
    const char* key;
    const char* cipher;
  } cases[] = {
      {"000102030405060708090a0b0c0d0e0f", "69c4e0d86a7b0430d8cdb78070b4c55a"},
      {"000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f",
       "8ea2b7ca516745bfeafc49904b496089"},
  };
  for (const auto& c : cases) {
    std::vector<uint8_t> key = unhex(c.key), iv = unhex(kIv), in = unhex(c.cipher);
    CipherHolder holder(key.data(), static_cast<int32_t>(key.size()), iv.data(), 16,
                        CipherHolder::kDecrypt);
    uint8_t out[16];
    // Raw mode returns the block at once, with nothing held back, and does not mix in the IV: kIv
    // is not zero, yet the result is the bare FIPS 197 plaintext.
    ASSERT_EQ(holder.process(in.data(), 16, out, 16, CipherHolder::kRawDecrypt), 16);
    EXPECT_EQ(hex(out, 16), "00112233445566778899aabbccddeeff");
    EXPECT_EQ(holder.process(in.data(), 16, out, 16, 2), 0);  // unknown mode
  }
}

TEST(Aes, Sp800_38aCbcBothWays) {
  for (const CbcCase& c : kCbc) {
    std::vector<uint8_t> key = unhex(c.key), iv = unhex(kIv), plain = unhex(kPlain);
    std::vector<uint8_t> cipher(64);
    CipherHolder enc(key.data(), static_cast<int32_t>(key.size()), iv.data(), 16,
                     CipherHolder::kEncrypt);
    // 64 bytes in give exactly 64 bytes out; a padding scheme would have added a fifth block.
    ASSERT_EQ(enc.encryptRaw(plain.data(), 64, cipher.data(), 64), 64);
    EXPECT_EQ(hex(cipher), c.cipher);

    // Decryption holds the last block back until finish; the SP 800-38A
    // plaintext ends in 0x10, a whole block of padding, so 48 bytes remain.
    std::vector<uint8_t> room48 = cbcDecrypt(key, iv, unhex(c.cipher), 64);
    // 96 hex digits stand for 48 bytes, the first three blocks.
    EXPECT_EQ(hex(room48), std::string(kPlain, 96));
  }
}

TEST(Aes, CbcWithRoomForTwoBlocksLeavesTheThirdPending) {
  // The revision 5/6 file key is taken this way from 32 bytes of OE/UE
  // followed by a zero block.
  const CbcCase& c = kCbc[1];
  std::vector<uint8_t> key = unhex(c.key), iv = unhex(kIv), in = unhex(c.cipher);
  in.resize(48);
  CipherHolder holder(key.data(), 32, iv.data(), 16, CipherHolder::kDecrypt);
  uint8_t out[32];
  // Three blocks go in with room for two. The third stays held, so the call succeeds with 32
  // bytes, and without finish its last byte is never judged as padding.
  ASSERT_EQ(holder.process(in.data(), 48, out, 32, CipherHolder::kCbcDecrypt), 32);
  EXPECT_EQ(hex(out, 32), std::string(kPlain, 64));
}

TEST(Aes, PaddingOfTheFinalBlock) {
  // Encrypt one block whose last byte is the padding under test, then
  // decrypt it through the holder.
  std::vector<uint8_t> key = unhex(kCbc[0].key), iv = unhex(kIv);
  struct {
    uint8_t last;
    // A last byte from 1 to 16 removes that many bytes, so 0x05 leaves 16 - 5 = 11. Anything else
    // drops the whole block without an error.
    size_t expected;
  } cases[] = {{0x01, 15}, {0x05, 11}, {0x10, 0}, {0x00, 0}, {0x11, 0}, {0xff, 0}};
  for (const auto& c : cases) {
    // The other bytes stay 0x41 even when the last one is 0x05, so the expected 11 bytes also show
    // that the last byte alone decides.
    std::vector<uint8_t> block(16, 0x41), cipher(16);
    block[15] = c.last;
    CipherHolder enc(key.data(), 16, iv.data(), 16, CipherHolder::kEncrypt);
    ASSERT_EQ(enc.encryptRaw(block.data(), 16, cipher.data(), 16), 16);
    std::vector<uint8_t> plain = cbcDecrypt(key, iv, cipher, 32);
    EXPECT_EQ(plain.size(), c.expected) << int(c.last);
    EXPECT_EQ(plain, std::vector<uint8_t>(block.begin(), block.begin() + c.expected));
  }
  // Too little room for the unpadded bytes drops the block.
  std::vector<uint8_t> block(16, 0x01), cipher(16);
  CipherHolder enc(key.data(), 16, iv.data(), 16, CipherHolder::kEncrypt);
  enc.encryptRaw(block.data(), 16, cipher.data(), 16);
  CipherHolder dec(key.data(), 16, iv.data(), 16, CipherHolder::kDecrypt);
  uint8_t out[16];
  ASSERT_EQ(dec.process(cipher.data(), 16, out, 16, CipherHolder::kCbcDecrypt), 0);
  // The last byte 0x01 leaves 15 bytes. With room for 14 the result is 0, not a shortened copy.
  EXPECT_EQ(dec.finish(out, 14), 0);
}

TEST(Aes, OutputSizeAndBadLengths) {
  std::vector<uint8_t> key = unhex(kCbc[1].key), iv = unhex(kIv);
  CipherHolder holder(key.data(), 32, iv.data(), 16, CipherHolder::kDecrypt);
  EXPECT_EQ(holder.outputSize(1), 32);
  EXPECT_EQ(holder.outputSize(16), 32);
  // The size is the input rounded up to whole blocks plus one more block: 17 becomes 32 + 16 = 48.
  // An input of 0 counts as one block and gives 32.
  EXPECT_EQ(holder.outputSize(17), 48);
  EXPECT_EQ(holder.outputSize(0), 32);

  // Only 16 and 32 are accepted in these tests; 24 is refused although AES itself defines that
  // length. As the key buffer holds 32 bytes, 33 has to be refused before the key is read.
  for (int32_t bad : {0, 5, 15, 24, 33}) {
    try {
      CipherHolder h(key.data(), bad, iv.data(), 16, CipherHolder::kDecrypt);
      ADD_FAILURE() << "key length " << bad << " accepted";
    } catch (const lumora::error& e) {
      EXPECT_EQ(e.code, lumora::kErrUnsupported);
    }
  }
  // A wrong IV length leaves the cipher unprepared: it writes nothing.
  CipherHolder noIv(key.data(), 32, iv.data(), 8, CipherHolder::kDecrypt);
  std::vector<uint8_t> in = unhex(kCbc[1].cipher);
  uint8_t out[64];
  EXPECT_EQ(noIv.process(in.data(), 64, out, 64, CipherHolder::kCbcDecrypt), 0);
  EXPECT_EQ(noIv.finish(out, 64), 0);
  // Encrypting a partial block is a cipher failure, runtime error 1.
  CipherHolder enc(key.data(), 32, iv.data(), 16, CipherHolder::kEncrypt);
  try {
    enc.encryptRaw(in.data(), 10, out, 64);
    ADD_FAILURE() << "partial block encrypted";
  } catch (const lumora::error& e) {
    EXPECT_EQ(e.code, lumora::kErrEnvironment);
  }
}

TEST(Sha, Fips180Messages) {
  struct {
    std::string message;
    // The digest length in bytes selects the function: 32 is SHA-256, 48 is SHA-384 and 64 is
    // SHA-512.
    int32_t length;
    const char* digest;
  } cases[] = {
      {"abc", 32, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abc", 48,
       "cb00753f45a35e8bb5a03d699ac65007272c32ab0eded1631a8b605a43ff5bed8086072ba1e7cc2358baeca134c825a7"},
      {"abc", 64,
       "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a2192992a274fc1a836ba3c23a3feebbd"
       "454d4423643ce80e2a9ac94fa54ca49f"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq", 32,
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {"", 32, "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"", 64,
       "cf83e1357eefb8bdf1542850d66d8007d620e4050b5715dc83f4a921d36ce9ce47d0d13c5d85f2b0ff8318d2877eec2f"
       "63b931bd47417a81a538327af927da3e"},
  };
  for (const auto& c : cases) {
    // Room for the longest digest; the comparison reads just the first c.length bytes.
    uint8_t out[64];
    ShaDigest::digest(reinterpret_cast<const uint8_t*>(c.message.data()),
                      static_cast<int32_t>(c.message.size()), out, c.length);
    EXPECT_EQ(hex(out, static_cast<size_t>(c.length)), c.digest) << c.message << ' ' << c.length;
  }
  uint8_t out[64];
  try {
    // The message length is 0, so the unset buffer serves as a valid pointer whose content does
    // not matter.
    ShaDigest::digest(out, 0, out, 20);
    ADD_FAILURE() << "digest length 20 accepted";
  } catch (const lumora::error& e) {
    EXPECT_EQ(e.code, lumora::kErrUnsupported);
  }
}
