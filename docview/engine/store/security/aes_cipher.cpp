#include "engine/store/security/aes_cipher.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <cstring>

#include "engine/runtime/error.h"
#include "engine/store/security/crypto_error.h"

namespace lumora {
namespace crypto {
namespace {

const EVP_CIPHER* ecbFor(int32_t keyLength) {
  return keyLength == 32 ? EVP_aes_256_ecb() : EVP_aes_128_ecb();
}

const EVP_CIPHER* cbcFor(int32_t keyLength) {
  return keyLength == 32 ? EVP_aes_256_cbc() : EVP_aes_128_cbc();
}

bool validKeyLength(int32_t keyLength) { return keyLength == 16 || keyLength == 32; }

}  // namespace

void AesCipher::CtxFree::operator()(evp_cipher_ctx_st* ctx) const { EVP_CIPHER_CTX_free(ctx); }

AesCipher* AesCipher::create(int32_t keyLength) { return new AesCipher(keyLength); }

AesCipher::AesCipher(int32_t keyLength) : keyLength_(keyLength) {}

AesCipher::~AesCipher() {
  OPENSSL_cleanse(previous_, sizeof previous_);
  OPENSSL_cleanse(pendingBlock_, sizeof pendingBlock_);
}

int AesCipher::initDecrypt(const uint8_t* key, const uint8_t* iv, int32_t ivLength) {
  if (!validKeyLength(keyLength_) || ivLength != kBlock) return 0;
  std::unique_ptr<evp_cipher_ctx_st, CtxFree> ctx(EVP_CIPHER_CTX_new());
  if (!ctx || EVP_DecryptInit_ex(ctx.get(), ecbFor(keyLength_), nullptr, key, nullptr) != 1 ||
      EVP_CIPHER_CTX_set_padding(ctx.get(), 0) != 1)
    throwJavaCryptoError();
  decryptor_ = std::move(ctx);
  std::memcpy(previous_, iv, kBlock);
  pending_ = false;
  return 1;
}

int AesCipher::initEncrypt(const uint8_t* key, const uint8_t* iv, int32_t ivLength,
                           int padding) {
  if (!validKeyLength(keyLength_) || ivLength != kBlock) return 0;
  std::unique_ptr<evp_cipher_ctx_st, CtxFree> ctx(EVP_CIPHER_CTX_new());
  if (!ctx || EVP_EncryptInit_ex(ctx.get(), cbcFor(keyLength_), nullptr, key, iv) != 1 ||
      EVP_CIPHER_CTX_set_padding(ctx.get(), padding ? 1 : 0) != 1)
    throwJavaCryptoError();
  encryptor_ = std::move(ctx);
  return 1;
}

bool AesCipher::decryptBlock(const uint8_t* input, uint8_t* output) {
  if (!decryptor_) return false;
  int written = 0;
  if (EVP_DecryptUpdate(decryptor_.get(), output, &written, input, kBlock) != 1 ||
      written != kBlock)
    throwJavaCryptoError();
  return true;
}

int32_t AesCipher::decryptUpdate(const uint8_t* input, int32_t length, int32_t* consumed,
                                 uint8_t* output, int32_t capacity) {
  int32_t used = 0, written = 0;
  if (decryptor_) {
    while (length - used >= kBlock && capacity - written >= kBlock) {
      if (pending_) {
        std::memcpy(output + written, pendingBlock_, kBlock);
        written += kBlock;
      }
      uint8_t plain[kBlock];
      decryptBlock(input + used, plain);
      for (int32_t k = 0; k < kBlock; ++k) pendingBlock_[k] = plain[k] ^ previous_[k];
      std::memcpy(previous_, input + used, kBlock);
      OPENSSL_cleanse(plain, sizeof plain);
      pending_ = true;
      used += kBlock;
    }
  }
  if (consumed) *consumed = used;
  return written;
}

int32_t AesCipher::decryptFinish(uint8_t* output, int32_t capacity) {
  if (!pending_) return 0;
  pending_ = false;
  int32_t pad = pendingBlock_[kBlock - 1];
  if (pad < 1 || pad > kBlock || capacity < kBlock - pad) return 0;
  std::memcpy(output, pendingBlock_, static_cast<size_t>(kBlock - pad));
  return kBlock - pad;
}

int32_t AesCipher::encryptRaw(const uint8_t* input, int32_t length, uint8_t* output,
                              int32_t capacity) {
  if (!encryptor_ || length < 0 || length % kBlock != 0 || capacity < length)
    throwJavaCryptoError();
  int written = 0;
  if (EVP_EncryptUpdate(encryptor_.get(), output, &written, input, length) != 1)
    throwJavaCryptoError();
  return written;
}

int32_t AesCipher::decryptRaw(const uint8_t* input, int32_t length, uint8_t* output,
                              int32_t capacity) {
  int32_t written = 0;
  while (length - written >= kBlock && capacity - written >= kBlock) {
    if (!decryptBlock(input + written, output + written)) break;
    written += kBlock;
  }
  return written;
}

CipherHolder::CipherHolder(const uint8_t* key, int32_t keyLength, const uint8_t* iv,
                           int32_t ivLength, int mode) {
  if (!validKeyLength(keyLength)) throwRuntimeError(kErrUnsupported);
  cipher_.reset(AesCipher::create(keyLength));
  if (mode == kDecrypt)
    cipher_->initDecrypt(key, iv, ivLength);
  else if (mode == kEncrypt)
    cipher_->initEncrypt(key, iv, ivLength, 0);
}

CipherHolder::~CipherHolder() = default;

int32_t CipherHolder::outputSize(int32_t n) const {
  if (n <= 0) return 2 * AesCipher::kBlock;
  return ((n - 1) & ~(AesCipher::kBlock - 1)) + 2 * AesCipher::kBlock;
}

int32_t CipherHolder::process(const uint8_t* input, int32_t length, uint8_t* output,
                              int32_t capacity, int mode) {
  if (mode == kCbcDecrypt) {
    int32_t consumed = 0;
    return cipher_->decryptUpdate(input, length, &consumed, output, capacity);
  }
  if (mode == kRawDecrypt) return cipher_->decryptRaw(input, length, output, capacity);
  return 0;
}

int32_t CipherHolder::finish(uint8_t* output, int32_t capacity) {
  return cipher_->decryptFinish(output, capacity);
}

int32_t CipherHolder::encryptRaw(const uint8_t* input, int32_t length, uint8_t* output,
                                 int32_t capacity) {
  return cipher_->encryptRaw(input, length, output, capacity);
}

}  // namespace crypto
}  // namespace lumora
