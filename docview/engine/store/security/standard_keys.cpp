#include "engine/store/security/standard_keys.h"

#include <openssl/crypto.h>

#include <cstring>
#include <vector>

#include "engine/runtime/error.h"
#include "engine/store/security/aes_cipher.h"
#include "engine/store/security/md5.h"
#include "engine/store/security/rc4.h"
#include "engine/store/security/sha_digest.h"

namespace lumora {
namespace pdf {
namespace stdsec {
using crypto::Md5;
using crypto::Rc4;

namespace {

// The password padding string of the PDF standard (part of the file format).
const uint8_t kPadding[32] = {0x28, 0xBF, 0x4E, 0x5E, 0x4E, 0x75, 0x8A, 0x41, 0x64, 0x00, 0x4E,
                              0x56, 0xFF, 0xFA, 0x01, 0x08, 0x2E, 0x2E, 0x00, 0xB6, 0xD0, 0x68,
                              0x3E, 0x80, 0x2F, 0x0C, 0xA9, 0xFE, 0x64, 0x53, 0x69, 0x7A};

// Wipes a fixed-size secret when it leaves scope.
template <size_t N>
struct Secret {
  uint8_t bytes[N] = {};
  ~Secret() { OPENSSL_cleanse(bytes, N); }
};

struct SecretBuffer {
  std::vector<uint8_t> bytes;
  explicit SecretBuffer(size_t n) : bytes(n) {}
  ~SecretBuffer() {
    if (!bytes.empty()) OPENSSL_cleanse(bytes.data(), bytes.size());
  }
};

void requireLength(const Bytes& b, int32_t minimum) {
  if (b.length < minimum) throwRuntimeError(kErrBadData);
}

int32_t legacyKeyLength(const StandardParams& params) {
  int32_t n = params.revision == 2 ? 5 : params.keyLength;
  if (n < 5 || n > 16) throwRuntimeError(kErrUnsupported);
  return n;
}

void padPassword(const uint8_t* password, int32_t length, uint8_t out[32]) {
  if (length < 0 || password == nullptr) length = 0;
  if (length > kMaxLegacyPassword) length = kMaxLegacyPassword;
  if (length > 0) std::memcpy(out, password, static_cast<size_t>(length));
  std::memcpy(out + length, kPadding, static_cast<size_t>(32 - length));
}

void storeLe32(uint8_t* out, uint32_t v) {
  for (int k = 0; k < 4; ++k) out[k] = static_cast<uint8_t>(v >> (8 * k));
}

// Fifty re-hashes of the first n bytes for R >= 3 (Algorithms 2 and 3).
void rehash(int32_t revision, int32_t n, uint8_t digest[16]) {
  if (revision < 3) return;
  for (int round = 0; round < 50; ++round) Md5::compute(digest, static_cast<size_t>(n), digest);
}

void rc4Xor(const uint8_t* key, int32_t n, uint8_t xorByte, uint8_t* data, int32_t length) {
  Secret<16> k;
  for (int32_t i = 0; i < n; ++i) k.bytes[i] = static_cast<uint8_t>(key[i] ^ xorByte);
  Rc4 rc4(k.bytes, static_cast<size_t>(n));
  rc4.process(data, data, static_cast<size_t>(length));
}

bool equalBytes(const uint8_t* a, const uint8_t* b, int32_t n) {
  return CRYPTO_memcmp(a, b, static_cast<size_t>(n)) == 0;
}

int32_t clampUnicode(const uint8_t* password, int32_t length) {
  if (password == nullptr || length < 0) return 0;
  return length > kMaxUnicodePassword ? kMaxUnicodePassword : length;
}

// SHA-256 (password || salt || extra), then the R 6 hash when asked.
void saltedHash(const StandardParams& params, const uint8_t* password, int32_t length,
                const uint8_t* salt, const uint8_t* extra, int32_t extraLength, uint8_t out[32]) {
  SecretBuffer input(static_cast<size_t>(length + 8 + extraLength));
  if (length > 0) std::memcpy(input.bytes.data(), password, static_cast<size_t>(length));
  std::memcpy(input.bytes.data() + length, salt, 8);
  if (extraLength > 0)
    std::memcpy(input.bytes.data() + length + 8, extra, static_cast<size_t>(extraLength));
  crypto::ShaDigest::digest(input.bytes.data(), static_cast<int32_t>(input.bytes.size()), out, 32);
  if (params.revision == 6) hashRevision6(params, out, password, length, extraLength > 0);
}

bool checkPerms(const StandardParams& params, const uint8_t key[32]) {
  if (params.perms.length != 16) return false;
  static const uint8_t kZeroIv[16] = {};
  crypto::CipherHolder aes(key, 32, kZeroIv, 16, crypto::CipherHolder::kDecrypt);
  Secret<16> plain;
  if (aes.process(params.perms.data, 16, plain.bytes, 16, crypto::CipherHolder::kRawDecrypt) != 16)
    return false;
  const uint8_t* b = plain.bytes;
  if (b[9] != 'a' || b[10] != 'd' || b[11] != 'b') return false;
  if (b[8] != (params.encryptMetadata ? 'T' : 'F')) return false;
  uint32_t word = static_cast<uint32_t>(b[0]) | (static_cast<uint32_t>(b[1]) << 8) |
                  (static_cast<uint32_t>(b[2]) << 16) | (static_cast<uint32_t>(b[3]) << 24);
  return word == static_cast<uint32_t>(params.p);
}

bool userLegacy(const StandardParams& params, const uint8_t* password, int32_t length,
                uint8_t* key) {
  int32_t n = legacyKeyLength(params);
  computeFileKey(params, password, length, key);
  if (params.revision == 2) {
    if (params.u.length < 32) return false;
    Secret<32> check;
    std::memcpy(check.bytes, kPadding, 32);
    rc4Xor(key, n, 0, check.bytes, 32);
    return equalBytes(check.bytes, params.u.data, 32);
  }
  Md5 md;
  md.init();
  md.update(kPadding, 32);
  if (params.id0.length > 0) md.update(params.id0.data, static_cast<size_t>(params.id0.length));
  md.final();
  Secret<16> check;
  std::memcpy(check.bytes, md.digest, 16);
  md.clear();
  for (int i = 0; i < 20; ++i) rc4Xor(key, n, static_cast<uint8_t>(i), check.bytes, 16);
  if (params.u.length < 16) return false;
  return equalBytes(check.bytes, params.u.data, 16);
}

bool userAes256(const StandardParams& params, const uint8_t* password, int32_t length,
                uint8_t* key) {
  requireLength(params.u, 48);
  length = clampUnicode(password, length);
  Secret<32> h;
  saltedHash(params, password, length, params.u.data + 32, nullptr, 0, h.bytes);
  if (!equalBytes(h.bytes, params.u.data, 32)) return false;
  decryptFileKeyAes256(params, password, length, key, false);
  return checkPerms(params, key);
}

bool ownerLegacy(const StandardParams& params, const uint8_t* password, int32_t length,
                 uint8_t* key, uint32_t* permissions) {
  int32_t n = legacyKeyLength(params);
  Secret<32> padded;
  padPassword(password, length, padded.bytes);
  Secret<16> digest;
  Md5::compute(padded.bytes, 32, digest.bytes);
  rehash(params.revision, n, digest.bytes);
  if (params.o.length != 32) throwRuntimeError(kErrBadData);
  Secret<32> user;
  std::memcpy(user.bytes, params.o.data, 32);
  if (params.revision == 2) {
    rc4Xor(digest.bytes, n, 0, user.bytes, 32);
  } else {
    for (int i = 19; i >= 0; --i) rc4Xor(digest.bytes, n, static_cast<uint8_t>(i), user.bytes, 32);
  }
  return authenticateUser(params, user.bytes, 32, key, permissions);
}

bool ownerAes256(const StandardParams& params, const uint8_t* password, int32_t length,
                 uint8_t* key) {
  requireLength(params.o, 48);
  requireLength(params.u, 48);
  length = clampUnicode(password, length);
  Secret<32> h;
  saltedHash(params, password, length, params.o.data + 32, params.u.data, 48, h.bytes);
  if (!equalBytes(h.bytes, params.o.data, 32)) return false;
  decryptFileKeyAes256(params, password, length, key, true);
  return true;
}

}  // namespace

uint32_t permissionWord(int32_t revision, int32_t p) {
  uint32_t word = (static_cast<uint32_t>(p) & ~3u) | 0xFFFFF0C0u;
  if (revision == 2) {
    word &= ~0xF00u;                          // bits 9-12
    if (word & (1u << 2)) word |= 1u << 11;   // print -> high-quality print
    if (word & (1u << 4)) word |= 1u << 9;    // copy -> accessibility
    if (word & (1u << 5)) word |= 1u << 8;    // annotate -> fill forms
    if (word & (1u << 3)) word |= 1u << 10;   // modify -> assemble
  }
  return word;
}

void computeFileKey(const StandardParams& params, const uint8_t* password, int32_t length,
                    uint8_t* key) {
  int32_t n = legacyKeyLength(params);
  Secret<32> padded;
  padPassword(password, length, padded.bytes);
  Md5 md;
  md.init();
  md.update(padded.bytes, 32);
  if (params.o.length > 0) md.update(params.o.data, static_cast<size_t>(params.o.length));
  uint8_t p[4];
  storeLe32(p, static_cast<uint32_t>(params.p));
  md.update(p, 4);
  if (params.id0.length > 0) md.update(params.id0.data, static_cast<size_t>(params.id0.length));
  if (params.revision >= 4 && !params.encryptMetadata) {
    static const uint8_t kNoMetadata[4] = {0xFF, 0xFF, 0xFF, 0xFF};
    md.update(kNoMetadata, 4);
  }
  md.final();
  Secret<16> digest;
  std::memcpy(digest.bytes, md.digest, 16);
  md.clear();
  rehash(params.revision, n, digest.bytes);
  std::memcpy(key, digest.bytes, static_cast<size_t>(n));
}

bool authenticateUser(const StandardParams& params, const uint8_t* password, int32_t length,
                      uint8_t* key, uint32_t* permissions) {
  *permissions = permissionWord(params.revision, params.p);
  if (params.revision >= 5) return userAes256(params, password, length, key);
  return userLegacy(params, password, length, key);
}

bool authenticateOwner(const StandardParams& params, const uint8_t* password, int32_t length,
                       uint8_t* key, uint32_t* permissions) {
  bool ok = params.revision >= 5 ? ownerAes256(params, password, length, key)
                                 : ownerLegacy(params, password, length, key, permissions);
  if (ok) *permissions = kOwnerPermissions;
  return ok;
}

void hashRevision6(const StandardParams& params, uint8_t hash[32], const uint8_t* password,
                   int32_t length, bool withU) {
  length = clampUnicode(password, length);
  int32_t uLength = 0;
  if (withU) {
    requireLength(params.u, 48);
    uLength = 48;
  }
  Secret<64> k;
  std::memcpy(k.bytes, hash, 32);
  int32_t hashLength = 32;
  SecretBuffer k1(static_cast<size_t>(length + 64 + 48) * 64);
  SecretBuffer e(k1.bytes.size());
  for (int32_t round = 1;; ++round) {
    int32_t unit = length + hashLength + uLength;
    int32_t total = unit * 64;
    if (static_cast<size_t>(total) > k1.bytes.size()) throwRuntimeError(kErrBadData);
    uint8_t* out = k1.bytes.data();
    if (length > 0) std::memcpy(out, password, static_cast<size_t>(length));
    std::memcpy(out + length, k.bytes, static_cast<size_t>(hashLength));
    if (uLength > 0) std::memcpy(out + length + hashLength, params.u.data, 48);
    for (int rep = 1; rep < 64; ++rep)
      std::memcpy(out + rep * unit, out, static_cast<size_t>(unit));
    crypto::CipherHolder aes(k.bytes, 16, k.bytes + 16, 16, crypto::CipherHolder::kEncrypt);
    aes.encryptRaw(out, total, e.bytes.data(), total);
    unsigned sum = 0;
    for (int i = 0; i < 16; ++i) sum += e.bytes[static_cast<size_t>(i)];
    hashLength = static_cast<int32_t>(32 + 16 * (sum % 3));
    crypto::ShaDigest::digest(e.bytes.data(), total, k.bytes, hashLength);
    if (round >= 64 && static_cast<int32_t>(e.bytes[static_cast<size_t>(total - 1)]) + 32 <= round)
      break;
  }
  std::memcpy(hash, k.bytes, 32);
}

void decryptFileKeyAes256(const StandardParams& params, const uint8_t* password, int32_t length,
                          uint8_t key[32], bool owner) {
  length = clampUnicode(password, length);
  const Bytes& encrypted = owner ? params.oe : params.ue;
  Secret<32> k;
  if (owner)
    saltedHash(params, password, length, params.o.data + 40, params.u.data, 48, k.bytes);
  else
    saltedHash(params, password, length, params.u.data + 40, nullptr, 0, k.bytes);
  requireLength(encrypted, 32);
  static const uint8_t kZeroIv[16] = {};
  // The key is the first two blocks; a zero block after them lets the CBC
  // step release both without padding removal.
  Secret<48> input;
  std::memcpy(input.bytes, encrypted.data, 32);
  crypto::CipherHolder aes(k.bytes, 32, kZeroIv, 16, crypto::CipherHolder::kDecrypt);
  if (aes.process(input.bytes, 48, key, 32, crypto::CipherHolder::kCbcDecrypt) != 32)
    throwRuntimeError(kErrBadData);
}

}  // namespace stdsec
}  // namespace pdf
}  // namespace lumora
