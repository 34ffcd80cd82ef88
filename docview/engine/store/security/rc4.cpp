#include "engine/store/security/rc4.h"

#include <openssl/crypto.h>

namespace lumora {
namespace crypto {

Rc4::~Rc4() { OPENSSL_cleanse(s_, sizeof s_); }

void Rc4::init(const uint8_t* key, size_t length) {
  if (length > kMaxKeyLength) length = kMaxKeyLength;
  for (unsigned k = 0; k < 256; ++k) s_[k] = static_cast<uint8_t>(k);
  i_ = 0;
  j_ = 0;
  if (length == 0) return;
  uint8_t j = 0;
  for (unsigned k = 0; k < 256; ++k) {
    j = static_cast<uint8_t>(j + s_[k] + key[k % length]);
    uint8_t t = s_[k];
    s_[k] = s_[j];
    s_[j] = t;
  }
}

void Rc4::process(const uint8_t* input, uint8_t* output, size_t length) {
  uint8_t i = i_, j = j_;
  for (size_t n = 0; n < length; ++n) {
    i = static_cast<uint8_t>(i + 1);
    uint8_t si = s_[i];
    j = static_cast<uint8_t>(j + si);
    uint8_t sj = s_[j];
    s_[i] = sj;
    s_[j] = si;
    output[n] = static_cast<uint8_t>(input[n] ^ s_[static_cast<uint8_t>(si + sj)]);
  }
  i_ = i;
  j_ = j;
}

}  // namespace crypto
}  // namespace lumora
