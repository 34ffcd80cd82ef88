// MD5 message digest (RFC 1321). Feed with update in pieces of any length;
// final writes the 16-byte digest into `digest`, where callers read it.
#pragma once

#include <cstddef>
#include <cstdint>

namespace lumora {
namespace crypto {

struct Md5 {
  uint32_t count[2];   // processed bits, low word first
  uint32_t state[4];   // chaining words A, B, C, D
  uint8_t buffer[64];  // input not yet processed
  uint8_t digest[16];

  void init();
  void update(const uint8_t* input, size_t length);
  void final();
  // Wipes the context (it may have held key material).
  void clear();

  // One-shot convenience: digest of length bytes into out.
  static void compute(const uint8_t* input, size_t length, uint8_t out[16]);

 private:
  void transform(const uint8_t block[64]);
};

}  // namespace crypto
}  // namespace lumora
