// Test encoder of RTCM SC-104 version 2 streams: 30-bit words with the
// standard parity and the D30* complement, sent as six-of-eight bytes
// (marking bits 01, data least significant bit first).
#pragma once

#include <cstdint>
#include <vector>

struct rtcm_sat {
  int sv;       // 1..32 (32 is sent as 0)
  int scale;    // 0 or 1
  int udre;     // 0..3
  int prc;      // raw 16-bit
  int rrc;      // raw 8-bit
  int iod;
};

class rtcm_encoder {
 public:
  // Appends one frame of the given data words (24-bit source values).
  void frame(int type, int station, int zcount_raw, int seq, int health,
             const std::vector<uint32_t>& data) {
    word(0x66u << 16 | static_cast<uint32_t>(type) << 10 | static_cast<uint32_t>(station));
    word(static_cast<uint32_t>(zcount_raw) << 11 | static_cast<uint32_t>(seq) << 8 |
         static_cast<uint32_t>(data.size()) << 3 | static_cast<uint32_t>(health));
    for (uint32_t d : data) word(d);
  }
  void corrections(int type, int station, int zcount_raw, int seq, int health,
                   const std::vector<rtcm_sat>& sats) {
    std::vector<uint8_t> b;
    for (const rtcm_sat& s : sats) {
      b.push_back(static_cast<uint8_t>(s.scale << 7 | s.udre << 5 | (s.sv & 0x1F)));
      b.push_back(static_cast<uint8_t>((s.prc >> 8) & 0xFF));
      b.push_back(static_cast<uint8_t>(s.prc & 0xFF));
      b.push_back(static_cast<uint8_t>(s.rrc & 0xFF));
      b.push_back(static_cast<uint8_t>(s.iod));
    }
    while (b.size() % 3) b.push_back(0xAA);  // fill
    std::vector<uint32_t> words;
    for (size_t i = 0; i < b.size(); i += 3)
      words.push_back(static_cast<uint32_t>(b[i]) << 16 | static_cast<uint32_t>(b[i + 1]) << 8 | b[i + 2]);
    frame(type, station, zcount_raw, seq, health, words);
  }
  // Flips transmitted bit `bit` (0 first) of the stream built so far.
  void flip(size_t bit) { bits_[bit] ^= 1; }
  size_t bit_count() const { return bits_.size(); }
  std::vector<uint8_t> bytes() const {
    std::vector<uint8_t> out;
    for (size_t i = 0; i + 6 <= bits_.size(); i += 6) {
      uint8_t v = 0x40;
      for (int k = 0; k < 6; ++k) v = static_cast<uint8_t>(v | bits_[i + k] << k);
      out.push_back(v);
    }
    return out;
  }

 private:
  static uint32_t par(uint32_t v) {
    v ^= v >> 16;
    v ^= v >> 8;
    v ^= v >> 4;
    v ^= v >> 2;
    v ^= v >> 1;
    return v & 1u;
  }
  void word(uint32_t d) {
    // The IS-GPS-200 equations on the source bits d1..d24 (d1 first).
    static const uint32_t m[6] = {0xEC7CD2, 0x763E69, 0xBB1F34, 0x5D8F9A, 0xAEC7CD, 0x2DEA27};
    const uint32_t s[6] = {d29_, d30_, d29_, d30_, d30_, d29_};
    uint32_t p = 0;
    for (int i = 0; i < 6; ++i) p = p << 1 | (s[i] ^ par(d & m[i]));
    const uint32_t tx = d30_ ? (~d & 0xFFFFFF) : d;
    const uint32_t w = tx << 6 | p;
    for (int i = 29; i >= 0; --i) bits_.push_back(static_cast<uint8_t>((w >> i) & 1u));
    d29_ = (p >> 1) & 1u;
    d30_ = p & 1u;
  }
  std::vector<uint8_t> bits_;
  uint32_t d29_ = 0, d30_ = 0;
};
