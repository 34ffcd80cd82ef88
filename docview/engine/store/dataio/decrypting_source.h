// Decrypting stages of a stream's decode chain: RC4 over every byte, and
// AES-CBC whose first 16 bytes are the initialisation vector and whose last
// block carries the padding. Both sit right above the raw data (or where a
// Crypt filter stands) and hold their upstream counted.
#pragma once

#include <cstdint>
#include <memory>

#include "engine/store/dataio/source.h"
#include "engine/store/security/aes_cipher.h"
#include "engine/store/security/rc4.h"

namespace lumora {
namespace dataio {

// Output block of the AES stage: 512 bytes of inline storage.
class AESBlock final : public DataBlock {
 public:
  static constexpr uint32_t kCapacity = 512;
  AESBlock() : DataBlock(storage, 0) {}
  uint32_t memoryUsed() const override { return 528; }
  uint8_t storage[kCapacity];
};

// RC4 over the upstream's bytes, in blocks of at most 4096 bytes. The key
// (at most 16 bytes used) is copied and wiped with the source.
class RC4DecryptingSource final : public BlockSource {
 public:
  RC4DecryptingSource(BlockSourceRef upstream, const uint8_t* key, int32_t keyLength);
  ~RC4DecryptingSource() override;

  BlockRef getNextBlock() override;
  // Starts the key stream and the upstream again.
  void reset() override;
  // At the end once the upstream is and nothing taken from it is left.
  bool isAtEnd() override;
  uint32_t memoryUsed() const override;

 private:
  Heap* heap_;
  BlockSourceRef upstream_;
  BlockRef input_;
  uint32_t used_ = 0;  // bytes of input_ already decrypted
  crypto::Rc4 rc4_;
  uint8_t key_[crypto::Rc4::kMaxKeyLength] = {};
  int32_t keyLength_;
};

// AES-CBC decryption (16- or 32-byte key, else runtime error 5) in blocks
// of at most 512 bytes: the initialisation vector is read from the first 16
// bytes of the upstream, the padding is removed at the end (a bad padding
// byte drops the last block), and trailing bytes short of a whole block are
// ignored. Data shorter than the vector gives no output. The key is copied
// and wiped with the source.
class AESDecryptingSource final : public BlockSource {
 public:
  AESDecryptingSource(BlockSourceRef upstream, const uint8_t* key, int32_t keyLength);
  ~AESDecryptingSource() override;

  BlockRef getNextBlock() override;
  // Reads the vector again and restarts the cipher from the first byte.
  void reset() override;
  bool isAtEnd() override { return finished_; }
  uint32_t memoryUsed() const override { return 592; }

 private:
  // Reads the vector and creates the cipher.
  void start();
  // Bytes left in the input block, fetching the next upstream block when
  // the current one is used up (0 at the upstream's end).
  uint32_t available();
  // Up to want bytes from the input into the gathering area at its fill.
  void gather(uint32_t want);

  Heap* heap_;
  BlockSourceRef upstream_;
  BlockRef input_;
  uint32_t used_ = 0;
  bool upstreamEnded_ = false;
  uint8_t gathered_[512];
  uint32_t fill_ = 0;
  std::unique_ptr<crypto::CipherHolder> cipher_;
  uint8_t key_[32] = {};
  int32_t keyLength_;
  bool finished_ = false;
};

// Wraps *head in the decrypting stage of method (3 AESV2 and 4 AESV3: AES,
// every other method: RC4) with key. A null key leaves *head unchanged.
void openDecryptingSource(BlockSourceRef* head, int32_t method, const uint8_t* key,
                          int32_t keyLength);

}  // namespace dataio
}  // namespace lumora
