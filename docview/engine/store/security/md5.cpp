#include "engine/store/security/md5.h"

#include <openssl/crypto.h>

namespace lumora {
namespace crypto {
namespace {

inline uint32_t rotl(uint32_t x, unsigned n) { return (x << n) | (x >> (32 - n)); }

inline uint32_t load32le(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

inline void store32le(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
  p[2] = static_cast<uint8_t>(v >> 16);
  p[3] = static_cast<uint8_t>(v >> 24);
}

// Per-step constants: floor(abs(sin(i + 1)) * 2^32).
const uint32_t kT[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};

const unsigned kShift[4][4] = {{7, 12, 17, 22}, {5, 9, 14, 20}, {4, 11, 16, 23}, {6, 10, 15, 21}};

}  // namespace

void Md5::init() {
  count[0] = count[1] = 0;
  state[0] = 0x67452301;
  state[1] = 0xefcdab89;
  state[2] = 0x98badcfe;
  state[3] = 0x10325476;
}

void Md5::transform(const uint8_t block[64]) {
  uint32_t x[16];
  for (unsigned k = 0; k < 16; ++k) x[k] = load32le(block + 4 * k);
  uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
  for (unsigned k = 0; k < 64; ++k) {
    uint32_t f;
    unsigned g;
    unsigned round = k / 16;
    switch (round) {
      case 0: f = (b & c) | (~b & d); g = k; break;
      case 1: f = (d & b) | (~d & c); g = (5 * k + 1) & 15; break;
      case 2: f = b ^ c ^ d; g = (3 * k + 5) & 15; break;
      default: f = c ^ (b | ~d); g = (7 * k) & 15; break;
    }
    uint32_t t = d;
    d = c;
    c = b;
    b = b + rotl(a + f + kT[k] + x[g], kShift[round][k & 3]);
    a = t;
  }
  state[0] += a;
  state[1] += b;
  state[2] += c;
  state[3] += d;
  OPENSSL_cleanse(x, sizeof x);
}

void Md5::update(const uint8_t* input, size_t length) {
  unsigned index = (count[0] >> 3) & 63;
  for (size_t n = 0; n < length; ++n) {
    uint32_t low = count[0] + 8;
    if (low < count[0]) ++count[1];
    count[0] = low;
    buffer[index++] = input[n];
    if (index == 64) {
      transform(buffer);
      index = 0;
    }
  }
}

void Md5::final() {
  uint8_t bits[8];
  store32le(bits, count[0]);
  store32le(bits + 4, count[1]);
  static const uint8_t kPad[64] = {0x80};
  unsigned index = (count[0] >> 3) & 63;
  unsigned padLength = index < 56 ? 56 - index : 120 - index;
  update(kPad, padLength);
  update(bits, 8);
  for (unsigned k = 0; k < 4; ++k) store32le(digest + 4 * k, state[k]);
}

void Md5::clear() { OPENSSL_cleanse(this, sizeof *this); }

void Md5::compute(const uint8_t* input, size_t length, uint8_t out[16]) {
  Md5 md;
  md.init();
  md.update(input, length);
  md.final();
  for (unsigned k = 0; k < 16; ++k) out[k] = md.digest[k];
  md.clear();
}

}  // namespace crypto
}  // namespace lumora
