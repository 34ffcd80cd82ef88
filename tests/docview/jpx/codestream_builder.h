// Hand-made code streams and JP2 files for the parser and hostile-input tests.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace jpxtest {

struct Bytes {
  std::vector<uint8_t> v;
  Bytes& u8(uint32_t x) {
    v.push_back(static_cast<uint8_t>(x));
    return *this;
  }
  Bytes& u16(uint32_t x) { return u8(x >> 8).u8(x); }
  Bytes& u32(uint32_t x) { return u16(x >> 16).u16(x); }
  Bytes& raw(const std::vector<uint8_t>& b) {
    v.insert(v.end(), b.begin(), b.end());
    return *this;
  }
  Bytes& str(const std::string& s) {
    v.insert(v.end(), s.begin(), s.end());
    return *this;
  }
};

// SIZ of one tile; `ssiz` per component.
inline Bytes Siz(uint32_t w, uint32_t h, std::vector<uint8_t> ssiz = {7}, uint32_t lsizExtra = 0) {
  Bytes b;
  b.u16(0xFF51).u16(38 + 3 * static_cast<uint32_t>(ssiz.size()) + lsizExtra).u16(0);
  b.u32(w).u32(h).u32(0).u32(0).u32(w).u32(h).u32(0).u32(0).u16(static_cast<uint32_t>(ssiz.size()));
  for (uint8_t s : ssiz) b.u8(s).u8(1).u8(1);
  for (uint32_t i = 0; i < lsizExtra; ++i) b.u8(0);
  return b;
}

// COD without precincts: levels, code-block exponents (minus 2), style, 5/3.
inline Bytes Cod(uint32_t levels = 0, uint32_t xcb = 4, uint32_t ycb = 4, uint32_t style = 0,
                 uint32_t scod = 0, uint32_t layers = 1) {
  Bytes b;
  b.u16(0xFF52).u16(12).u8(scod).u8(0).u16(layers).u8(0).u8(levels).u8(xcb).u8(ycb).u8(style).u8(1);
  return b;
}

// QCD without quantisation: one exponent per band.
inline Bytes Qcd(uint32_t bands = 1, uint32_t guard = 2, uint32_t expn = 8) {
  Bytes b;
  b.u16(0xFF5C).u16(3 + bands).u8(guard << 5);
  for (uint32_t i = 0; i < bands; ++i) b.u8(expn << 3);
  return b;
}

inline Bytes Sot(uint32_t tile, uint32_t psot, uint32_t tpsot = 0, uint32_t tnsot = 1) {
  Bytes b;
  b.u16(0xFF90).u16(10).u16(tile).u32(psot).u8(tpsot).u8(tnsot);
  return b;
}

// Packs header bits MSB first with a stuffed zero bit after every 0xFF byte.
inline std::vector<uint8_t> PackBits(const std::string& bits) {
  std::vector<uint8_t> out;
  uint32_t cur = 0;
  int n = 0, cap = 8;
  for (char c : bits) {
    cur = (cur << 1) | (c == '1' ? 1u : 0u);
    if (++n == cap) {
      out.push_back(static_cast<uint8_t>(cur));
      cap = cur == 0xFF ? 7 : 8;
      cur = 0;
      n = 0;
    }
  }
  if (n > 0) out.push_back(static_cast<uint8_t>(cur << (cap - n)));
  return out;
}

// A full single-tile stream: SOC, the given header segments, one tile-part
// holding `body`, EOC.
inline std::vector<uint8_t> Stream(const Bytes& header, const std::vector<uint8_t>& body) {
  Bytes b;
  b.u16(0xFF4F).raw(header.v);
  b.raw(Sot(0, 14 + static_cast<uint32_t>(body.size())).v).u16(0xFF93).raw(body).u16(0xFFD9);
  return b.v;
}

inline Bytes Box(const std::string& type, const std::vector<uint8_t>& content) {
  Bytes b;
  b.u32(8 + static_cast<uint32_t>(content.size())).str(type).raw(content);
  return b;
}

inline std::vector<uint8_t> Signature() {
  return {0, 0, 0, 0x0C, 'j', 'P', ' ', ' ', 0x0D, 0x0A, 0x87, 0x0A};
}

inline Bytes Ihdr(uint32_t w, uint32_t h, uint32_t nc, uint32_t bpc = 7, uint32_t compression = 7) {
  Bytes c;
  c.u32(h).u32(w).u16(nc).u8(bpc).u8(compression).u8(0).u8(0);
  return Box("ihdr", c.v);
}

}  // namespace jpxtest
