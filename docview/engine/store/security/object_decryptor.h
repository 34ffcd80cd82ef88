// Per-object decryption of the standard security handler: the object key
// from the file key and {number, generation}, the string decryptors, and
// the decrypting stages of the decode chain. A decryptor copies the keys it
// needs and holds the Encrypt dictionary counted, so it stays usable after
// the handler that made it is replaced or destroyed.
#pragma once

#include <cstdint>

#include "engine/store/pdf/handle.h"
#include "engine/store/pdf/security_hook.h"

namespace lumora {
namespace pdf {

enum CryptMethod : int32_t {
  kCryptDefault = 0,   // no method named: RC4 with the object key
  kCryptIdentity = 1,  // no decryption
  kCryptV2 = 2,        // RC4
  kCryptAesV2 = 3,     // AES-128 CBC
  kCryptAesV3 = 4,     // AES-256 CBC
};

// The fixed masks of the version 3 object key; a process-wide setting.
struct ObjectKeyMasks {
  uint32_t number = 0;      // 24 bits
  uint32_t generation = 0;  // 16 bits
};
void setObjectKeyMasks(const ObjectKeyMasks& masks);
ObjectKeyMasks objectKeyMasks();

// Writes the key of object {number, generation} for method into out (at
// most 32 bytes) and returns its length: the file key itself for version 5
// and AESV3, else the first min(n + 5, 16) bytes of MD5 over the file key,
// the object's number and generation bytes and, for version 3 and AESV2,
// "sAlT".
int32_t computeObjectKey(const uint8_t* fileKey, int32_t fileKeyLength, int32_t version,
                         int32_t method, int32_t number, int32_t generation, uint8_t out[32]);

// Strings: RC4 over the bytes, or AES-CBC with the first 16 bytes as the
// vector and the padding removed (fewer than 32 bytes give nothing, a bad
// padding byte drops the last block). In place; returns the new length.
int32_t decryptStringBytes(int32_t method, const uint8_t* key, int32_t keyLength, uint8_t* bytes,
                           int32_t length);

// The decryptor of one object, allocated in the object body's arena (its
// destructor, run by the arena, wipes the keys).
class StandardDecryptor final : public StreamDecryptor {
 public:
  struct Setup {
    const uint8_t* fileKey;
    int32_t fileKeyLength;
    int32_t revision;
    int32_t version;
    bool encryptMetadata;
    ObjectHandle encrypt;  // the handler's Encrypt dictionary
  };
  // Reads StmF and StrF (version 4 and up); runtime error 2 for entries of
  // the wrong type.
  StandardDecryptor(const Setup& setup, int32_t number, int32_t generation);
  ~StandardDecryptor() override;

  int32_t decryptString(uint8_t* bytes, int32_t length) override;
  void openDecryptedStream(dataio::BlockSourceRef* head) override;
  // Runtime error 1 for revisions 2 and 3 (no crypt filters there);
  // otherwise DecodeParms must be a dictionary (runtime error 2) whose Name
  // selects the crypt filter, Identity when absent.
  void openCryptFilterStream(dataio::BlockSourceRef* head, const ObjectHandle& parms) override;
  bool decryptsMetadata() const override { return decryptsMetadata_; }
  uint32_t memoryUsed() const override;

  int32_t stringMethod() const { return stringMethod_; }
  int32_t streamMethod() const { return streamMethod_; }

 private:
  // Method of a crypt filter name: Identity 1, CF[name]'s CFM V2 2, AESV2
  // 3, AESV3 4, anything else 0.
  int32_t methodOfName(const ObjectHandle& name) const;
  // Key for the crypt filter name (null for Identity); CF[name] must be a
  // dictionary (runtime error 2) with a usable CFM (runtime error 5).
  // Writes the key into out and returns its length through *length.
  const uint8_t* selectKey(const ObjectHandle& name, int32_t method, uint8_t out[32],
                           int32_t* length) const;
  // Key of the default string or stream method (null: not encrypted).
  const uint8_t* defaultKey(const char* entry, int32_t method, uint8_t out[32],
                            int32_t* length) const;

  uint8_t objectKey_[32] = {};
  int32_t objectKeyLength_ = 0;
  uint8_t fileKey_[32] = {};
  int32_t fileKeyLength_ = 0;
  int32_t stringMethod_ = kCryptV2;
  int32_t streamMethod_ = kCryptDefault;
  int32_t number_;
  int32_t generation_;
  int32_t version_;
  bool cryptFilters_;
  bool decryptsMetadata_;
  ObjectHandle encrypt_;
};

}  // namespace pdf
}  // namespace lumora
