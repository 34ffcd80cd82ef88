#include "engine/store/security/sha_digest.h"

#include <openssl/evp.h>

#include "engine/runtime/error.h"
#include "engine/store/security/crypto_error.h"

namespace lumora {
namespace crypto {

void ShaDigest::digest(const uint8_t* input, int32_t length, uint8_t* output,
                       int32_t digestLength) {
  const EVP_MD* md = nullptr;
  switch (digestLength) {
    case 32: md = EVP_sha256(); break;
    case 48: md = EVP_sha384(); break;
    case 64: md = EVP_sha512(); break;
    default: throwRuntimeError(kErrUnsupported);
  }
  if (length < 0) throwRuntimeError(kErrBadData);
  unsigned int written = 0;
  if (EVP_Digest(input, static_cast<size_t>(length), output, &written, md, nullptr) != 1 ||
      written != static_cast<unsigned int>(digestLength))
    throwJavaCryptoError();
}

}  // namespace crypto
}  // namespace lumora
