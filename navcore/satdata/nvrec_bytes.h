// Little-endian field access inside NV records, and the record helpers the
// typed records share (position, seal, verify, invalidate by record id).
#pragma once

#include <cstdint>
#include <cstring>

#include "satdata/nvrec.h"

namespace nvb {

// Fields are split with shifts, so the stored order is the same on any host and p needs no
// alignment.
inline void put16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
inline void put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
inline void put64(uint8_t* p, uint64_t v) {
  for (int i = 0; i < 8; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
inline uint16_t get16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
inline uint32_t get32(const uint8_t* p) {
  // Each byte is widened before shifting, because p[3] << 24 as a signed int would overflow from
  // 0x80 up.
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
         static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}
inline uint64_t get64(const uint8_t* p) {
  return static_cast<uint64_t>(get32(p)) | static_cast<uint64_t>(get32(p + 4)) << 32;
}
inline void putf64(uint8_t* p, double d) {
  uint64_t v;
  // memcpy moves the bit pattern without breaking aliasing rules, so a value read back by getf64
  // has identical bits.
  std::memcpy(&v, &d, 8);
  put64(p, v);
}
inline double getf64(const uint8_t* p) {
  uint64_t v = get64(p);
  double d;
  std::memcpy(&d, &v, 8);
  return d;
}
inline void putf32(uint8_t* p, float f) {
  uint32_t v;
  std::memcpy(&v, &f, 4);
  put32(p, v);
}
inline float getf32(const uint8_t* p) {
  uint32_t v = get32(p);
  float f;
  std::memcpy(&f, &v, 4);
  return f;
}
// 24-bit navigation word as 3 bytes, least significant first.
inline void put24(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
  p[2] = static_cast<uint8_t>(v >> 16);
}
// The result has bits 24..31 clear. put24 drops those bits, so only the low 24 survive a round
// trip.
inline uint32_t get24(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16;
}

// Points into the NV image itself, so a write through it changes the record at once, and the
// record must be sealed again before valid() can accept it.
inline uint8_t* rec(nvrec_id id) { return nvrec_image() + nvrec_where(id).position; }
inline uint16_t len(nvrec_id id) { return nvrec_where(id).length; }
inline int valid(nvrec_id id) { return nvrec_verify(rec(id), len(id)); }
inline void seal(nvrec_id id) { nvrec_seal(rec(id), len(id)); }
// Overwrites only the first four bytes. The body stays as it was, so a caller that wants it gone
// must clear it too.
inline void invalidate(nvrec_id id) { put32(rec(id), NVREC_INVALID); }

}  // namespace nvb
