// SHA-256, SHA-384 and SHA-512 (FIPS 180-4) on the system's libcrypto.
#pragma once

#include <cstdint>

namespace lumora {
namespace crypto {

class ShaDigest {
 public:
  // Writes the digest of length bytes of input to output. digestLength 32,
  // 48 or 64 selects SHA-256, SHA-384 or SHA-512; any other length is
  // runtime error 5. A libcrypto failure is runtime error 1.
  static void digest(const uint8_t* input, int32_t length, uint8_t* output,
                     int32_t digestLength);
};

}  // namespace crypto
}  // namespace lumora
