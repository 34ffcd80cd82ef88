// AES-128/256 for the security code: CBC decryption with padding removal on
// top of single-block decryption, raw block decryption, and CBC encryption
// without padding. The block operations run on the system's libcrypto.
#pragma once

#include <cstdint>
#include <memory>

struct evp_cipher_ctx_st;

namespace lumora {
namespace crypto {

class AesCipher {
 public:
  static constexpr int32_t kBlock = 16;

  // A cipher for keys of keyLength bytes (16 or 32; any other length leaves
  // the cipher unusable: every init returns 0).
  static AesCipher* create(int32_t keyLength);

  virtual ~AesCipher();
  AesCipher(const AesCipher&) = delete;
  AesCipher& operator=(const AesCipher&) = delete;

  // Prepare CBC decryption with key and a 16-byte IV; 1 on success, 0 for a
  // wrong key or IV length.
  virtual int initDecrypt(const uint8_t* key, const uint8_t* iv, int32_t ivLength);
  // Prepare CBC encryption with key and IV; padding is not supported and
  // must be 0.
  virtual int initEncrypt(const uint8_t* key, const uint8_t* iv, int32_t ivLength, int padding);
  // One CBC decryption step over whole blocks; the last plaintext block is
  // held back for decryptFinish. Sets *consumed to the input bytes used and
  // returns the bytes written.
  virtual int32_t decryptUpdate(const uint8_t* input, int32_t length, int32_t* consumed,
                                uint8_t* output, int32_t capacity);
  // Writes the held-back block without its padding; 0 when there is none or
  // its last byte is not a padding length 1..16.
  virtual int32_t decryptFinish(uint8_t* output, int32_t capacity);
  // CBC-encrypts length bytes (a multiple of 16) into output; returns the
  // bytes written. Failure is runtime error 1.
  virtual int32_t encryptRaw(const uint8_t* input, int32_t length, uint8_t* output,
                             int32_t capacity);
  // Decrypts whole blocks without chaining; returns the bytes written.
  virtual int32_t decryptRaw(const uint8_t* input, int32_t length, uint8_t* output,
                             int32_t capacity);

  int32_t keyLength() const { return keyLength_; }

 private:
  explicit AesCipher(int32_t keyLength);
  bool decryptBlock(const uint8_t* input, uint8_t* output);

  struct CtxFree {
    void operator()(evp_cipher_ctx_st* ctx) const;
  };

  int32_t keyLength_;
  bool pending_ = false;
  uint8_t previous_[kBlock] = {};
  uint8_t pendingBlock_[kBlock] = {};
  std::unique_ptr<evp_cipher_ctx_st, CtxFree> decryptor_;
  std::unique_ptr<evp_cipher_ctx_st, CtxFree> encryptor_;
};

// Owns one AesCipher for one operation (a string, a password step, one
// stream).
class CipherHolder {
 public:
  enum Mode { kDecrypt = 0, kEncrypt = 1 };
  enum ProcessMode { kCbcDecrypt = 0, kRawDecrypt = 1 };

  // A key of another length than 16 or 32 bytes is runtime error 5.
  CipherHolder(const uint8_t* key, int32_t keyLength, const uint8_t* iv, int32_t ivLength,
               int mode);
  virtual ~CipherHolder();
  CipherHolder(const CipherHolder&) = delete;
  CipherHolder& operator=(const CipherHolder&) = delete;

  // Room needed for n input bytes: ((n - 1) rounded down to 16) + 32.
  virtual int32_t outputSize(int32_t n) const;
  // Mode 0: CBC decryption step; mode 1: raw block decryption; other modes
  // write nothing.
  virtual int32_t process(const uint8_t* input, int32_t length, uint8_t* output,
                          int32_t capacity, int mode);
  virtual int32_t finish(uint8_t* output, int32_t capacity);
  virtual int32_t encryptRaw(const uint8_t* input, int32_t length, uint8_t* output,
                             int32_t capacity);

 private:
  std::unique_ptr<AesCipher> cipher_;
};

}  // namespace crypto
}  // namespace lumora
