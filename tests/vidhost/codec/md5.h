// Small MD5 (RFC 1321) for comparing decoded pictures with ffmpeg framemd5.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>

namespace testmd5 {

// Streams bytes of a message into 64-byte blocks and folds each into a four-word state, which
// Hex() finishes and prints. Call Update() any number of times, then Hex() once; Reset() makes the
// object ready for another message.
class Md5 {
 public:
  Md5() { Reset(); }
  void Reset() {
    h_[0] = 0x67452301;
    h_[1] = 0xefcdab89;
    h_[2] = 0x98badcfe;
    h_[3] = 0x10325476;
    len_ = 0;
    fill_ = 0;
  }
  void Update(const uint8_t* p, size_t n) {
    len_ += n;
    while (n) {
      // Takes what fits in the block: with fill_ at 60 and n at 10, 4 bytes complete it and the
      // next pass stores 6.
      size_t take = 64 - fill_ < n ? 64 - fill_ : n;
      memcpy(buf_ + fill_, p, take);
      fill_ += take;
      p += take;
      n -= take;
      if (fill_ == 64) {
        Block(buf_);
        fill_ = 0;
      }
    }
  }
  // Padding goes through Update() and alters the state, so call Reset() before hashing again.
  std::string Hex() {
    // Captured before padding, because Update() also adds the pad bytes to len_.
    uint64_t bits = len_ * 8;
    uint8_t pad = 0x80;
    Update(&pad, 1);
    // Zeros run until 8 bytes remain for the length. If 0x80 lands past byte 56, they first finish
    // that block and continue in a new one.
    uint8_t zero = 0;
    while (fill_ != 56) Update(&zero, 1);
    uint8_t l[8];
    for (int i = 0; i < 8; ++i) l[i] = static_cast<uint8_t>(bits >> (8 * i));
    Update(l, 8);
    static const char* hex = "0123456789abcdef";
    std::string s;
    for (int i = 0; i < 4; ++i)
      for (int k = 0; k < 4; ++k) {
        // Low byte first, so 0x67452301 would print as "01234567".
        uint8_t b = static_cast<uint8_t>(h_[i] >> (8 * k));
        s += hex[b >> 4];
        s += hex[b & 15];
      }
    return s;
  }

 private:
  // c must stay within 1 to 31, since a shift by 32 is undefined; R holds 4 to 23.
  static uint32_t Rol(uint32_t x, int c) { return (x << c) | (x >> (32 - c)); }
  void Block(const uint8_t* b) {
    static const uint32_t K[64] = {
        0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
        0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
        0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
        0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
        0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
        0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
        0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
        0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};
    static const int R[64] = {7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22, 5, 9,  14, 20, 5, 9,
                              14, 20, 5, 9,  14, 20, 5, 9,  14, 20, 4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23,
                              4, 11, 16, 23, 6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21};
    // Assembling words from bytes keeps the result independent of host byte order and of b's
    // alignment.
    uint32_t w[16];
    for (int i = 0; i < 16; ++i)
      w[i] = uint32_t(b[4 * i]) | uint32_t(b[4 * i + 1]) << 8 | uint32_t(b[4 * i + 2]) << 16 |
             uint32_t(b[4 * i + 3]) << 24;
    uint32_t a = h_[0], bb = h_[1], c = h_[2], d = h_[3];
    for (int i = 0; i < 64; ++i) {
      uint32_t f;
      int g;
      if (i < 16) {
        f = (bb & c) | (~bb & d);
        g = i;
      } else if (i < 32) {
        f = (d & bb) | (~d & c);
        g = (5 * i + 1) % 16;
      } else if (i < 48) {
        f = bb ^ c ^ d;
        g = (3 * i + 5) % 16;
      } else {
        f = c ^ (bb | ~d);
        g = (7 * i) % 16;
      }
      // Saves d before the rotation overwrites it; a must keep its old value until the sum below
      // has used it.
      uint32_t t = d;
      d = c;
      c = bb;
      bb = bb + Rol(a + f + K[i] + w[g], R[i]);
      a = t;
    }
    h_[0] += a;
    h_[1] += bb;
    h_[2] += c;
    h_[3] += d;
  }
  uint32_t h_[4];
  uint64_t len_;
  uint8_t buf_[64];
  // Bytes waiting in buf_, below 64 whenever Update() returns.
  size_t fill_;
};

}  // namespace testmd5
