// RC4 (ARCFOUR) stream cipher. Encryption and decryption are the same XOR
// with the key stream; the state carries over between calls, so a stream is
// processed continuously across blocks.
#pragma once

#include <cstddef>
#include <cstdint>

namespace lumora {
namespace crypto {

class Rc4 {
 public:
  // The key schedule uses at most the first 16 bytes of key.
  static constexpr size_t kMaxKeyLength = 16;

  Rc4() = default;
  Rc4(const uint8_t* key, size_t length) { init(key, length); }
  ~Rc4();
  Rc4(const Rc4&) = default;
  Rc4& operator=(const Rc4&) = default;

  void init(const uint8_t* key, size_t length);
  // XORs length bytes of input with the key stream into output; input and
  // output may be the same buffer.
  void process(const uint8_t* input, uint8_t* output, size_t length);

 private:
  uint8_t s_[256] = {};
  uint8_t i_ = 0;
  uint8_t j_ = 0;
};

}  // namespace crypto
}  // namespace lumora
