// Little-endian field access for the generator's files and model image: every
// on-disk value is read and written byte by byte, so host and target agree.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

inline uint16_t hrz_get_u16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
inline int16_t hrz_get_i16(const uint8_t* p) { return static_cast<int16_t>(hrz_get_u16(p)); }
inline uint32_t hrz_get_u32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
inline int32_t hrz_get_i32(const uint8_t* p) { return static_cast<int32_t>(hrz_get_u32(p)); }
inline uint64_t hrz_get_u64(const uint8_t* p) {
  return static_cast<uint64_t>(hrz_get_u32(p)) | (static_cast<uint64_t>(hrz_get_u32(p + 4)) << 32);
}
inline double hrz_get_f64(const uint8_t* p) {
  const uint64_t u = hrz_get_u64(p);
  double d;
  std::memcpy(&d, &u, sizeof d);
  return d;
}
inline float hrz_get_f32(const uint8_t* p) {
  const uint32_t u = hrz_get_u32(p);
  float f;
  std::memcpy(&f, &u, sizeof f);
  return f;
}

// XOR of n little-endian 32-bit words at p (the check words of the image).
inline uint32_t hrz_xor_le_words(const uint8_t* p, size_t n) {
  uint32_t x = 0;
  for (size_t k = 0; k < n; ++k) x ^= hrz_get_u32(p + 4 * k);
  return x;
}

inline void hrz_put_u16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
inline void hrz_put_i16(uint8_t* p, int16_t v) { hrz_put_u16(p, static_cast<uint16_t>(v)); }
inline void hrz_put_u32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
inline void hrz_put_i32(uint8_t* p, int32_t v) { hrz_put_u32(p, static_cast<uint32_t>(v)); }
inline void hrz_put_f64(uint8_t* p, double d) {
  uint64_t u;
  std::memcpy(&u, &d, sizeof u);
  hrz_put_u32(p, static_cast<uint32_t>(u));
  hrz_put_u32(p + 4, static_cast<uint32_t>(u >> 32));
}
