// The chip link on the wire, shared by navcore and the chip simulator
// (tools/chipsim): frame layout, byte stuffing, check sum, payload
// scrambling, data-transfer record types and sizes, and the 16-bit word
// encoding of record fields. Header-only and free of navcore state, so the
// simulator includes it without linking navcore.
//
// Frame: AA F0 | len lo, len hi (bits 0..11 = payload + 4, 12..15 flags) |
// type lo, type hi | payload | sum lo, sum hi | AA 0F. Between the marks AA
// travels as DE DF and DE as DE E0. The sum is the 16-bit sum of the
// unstuffed length, type and payload bytes.
#pragma once

#include <cstddef>
#include <cstdint>

namespace chip_wire {

constexpr uint8_t MARK = 0xAA;
constexpr uint8_t START2 = 0xF0;
constexpr uint8_t END2 = 0x0F;
constexpr uint8_t ESC = 0xDE;
constexpr uint8_t ESC_AA = 0xDF;  // DE DF stands for AA
constexpr uint8_t ESC_DE = 0xE0;  // DE E0 stands for DE

constexpr size_t FRAME_OVERHEAD = 10;   // marks, length, type, sum
constexpr size_t MAX_PAYLOAD = 1014;    // length field 5..1018 at the receiver
constexpr uint16_t DT_BASE = 0xFE00;    // data transfer: 0xFE00 + record type

// Payload scrambling of everything the chip sends outside firmware download:
// the chip sends rotl8(b ^ SCRAMBLE_XOR, SCRAMBLE_ROT); the engine undoes it
// with rotr then XOR. Both constants must match the chip's firmware.
constexpr uint8_t SCRAMBLE_ROT = 3;
constexpr uint8_t SCRAMBLE_XOR = 0x5A;

inline uint8_t scramble(uint8_t b) {
  uint8_t x = static_cast<uint8_t>(b ^ SCRAMBLE_XOR);
  return static_cast<uint8_t>((x << SCRAMBLE_ROT) | (x >> (8 - SCRAMBLE_ROT)));
}
inline uint8_t unscramble(uint8_t b) {
  uint8_t x = static_cast<uint8_t>((b >> SCRAMBLE_ROT) | (b << (8 - SCRAMBLE_ROT)));
  return static_cast<uint8_t>(x ^ SCRAMBLE_XOR);
}

// Data-transfer record types, chip to engine.
enum : uint8_t {
  DT_TIME = 0x14,
  DT_ACK = 0x1D,
  DT_RX_TIME = 0x28,
  DT_CHANNEL = 0x29,
  DT_CLOCK = 0x2A,
  DT_NAV_WORDS = 0x2B,
  DT_END_OF_EPOCH = 0x2C,
  DT_SBAS = 0x2E,
  DT_CHIP_INFO = 0x2F,
  DT_KEEP = 0x30,
  DT_INFO16 = 0x31,
  DT_ACK2 = 0x32,
  DT_POS_AID = 0x37,
  DT_NAV_RESET = 0x40,
  DT_NAV_SKIP = 0x41,
};
// Record types, engine to chip.
enum : uint8_t {
  DT_CMD_NAMED = 0,    // named "N..." command: one two-word value ("NEXT": next tick)
  DT_CMD_SV_FLAGS = 4,
  DT_CMD_COMD = 5,     // numbered command: number byte, two-word arguments
  DT_CMD_SHORT = 7,
  DT_CMD_CHIP = 8,     // 16-bit words: {13, ctl} channel control, {12, a} / {15, a, v} registers
  DT_CMD_EPOCH_DONE = 28,
};

// First word of an engine-to-chip record 8.
enum : uint16_t { CHIP_REG_READ = 12, CHIP_CHANNEL_CTL = 13, CHIP_REG_WRITE = 15, CHIP_BOOT = 26 };
// The chip answers a register read with record 0x2F of this sub-type:
// {14, address (16-bit), value (16-bit)}, scrambled like every record.
constexpr uint8_t INFO_REG_REPLY = 14;
constexpr size_t INFO_REG_REPLY_LEN = 5;
// The boot code acknowledges the boot command with record 0x31 carrying the
// sequence number in its first word (10 bytes, sent unscrambled).
constexpr size_t DT_INFO16_LEN = 10;

// Sizes on the wire of the fixed records.
constexpr size_t DT_RX_TIME_LEN = 8;
constexpr size_t DT_CHANNEL_LEN = 57;
constexpr size_t DT_CLOCK_LEN = 11;
constexpr size_t DT_NAV_WORDS_LEN = 46;
constexpr size_t DT_END_OF_EPOCH_LEN = 42;
constexpr size_t DT_SBAS_LEN = 40;

// 16-bit words are little-endian; a 32-bit "two-word" value is two such
// words, the high word first.
inline uint16_t get16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
inline void put16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
inline uint32_t get2w(const uint8_t* p) {
  return static_cast<uint32_t>(p[2]) | static_cast<uint32_t>(p[3]) << 8 |
         static_cast<uint32_t>(p[0]) << 16 | static_cast<uint32_t>(p[1]) << 24;
}
inline void put2w(uint8_t* p, uint32_t v) {
  put16(p, static_cast<uint16_t>(v >> 16));
  put16(p + 2, static_cast<uint16_t>(v));
}

// Sum over the unstuffed length, type and payload bytes.
inline uint16_t checksum(uint16_t length_field, uint16_t type, const uint8_t* payload, size_t n) {
  uint32_t s = (length_field & 0xFFu) + (length_field >> 8) + (type & 0xFFu) + (type >> 8);
  for (size_t i = 0; i < n; ++i) s += payload[i];
  return static_cast<uint16_t>(s);
}

// Appends b to out[*at], stuffed when `stuff`; false when out is full.
inline bool put_byte(uint8_t* out, size_t cap, size_t* at, uint8_t b, bool stuff) {
  if (stuff && (b == MARK || b == ESC)) {
    if (cap - *at < 2) return false;
    out[(*at)++] = ESC;
    out[(*at)++] = b == MARK ? ESC_AA : ESC_DE;
    return true;
  }
  if (cap - *at < 1) return false;
  out[(*at)++] = b;
  return true;
}

// Writes the whole stuffed frame of (type, payload[0..n), flags nibble) into
// out[0..cap); its length, or 0 when n is too long or out too small. The
// payload goes out as it is (scramble it first for a chip-side frame).
inline size_t encode_frame(uint16_t type, const uint8_t* payload, size_t n, uint8_t flags,
                           uint8_t* out, size_t cap) {
  if (n > MAX_PAYLOAD || cap < FRAME_OVERHEAD) return 0;
  uint16_t len = static_cast<uint16_t>((n + 4) | (static_cast<unsigned>(flags & 0x0F) << 12));
  uint16_t sum = checksum(len, type, payload, n);
  size_t at = 0;
  out[at++] = MARK;
  out[at++] = START2;
  const uint8_t head[4] = {static_cast<uint8_t>(len), static_cast<uint8_t>(len >> 8),
                           static_cast<uint8_t>(type), static_cast<uint8_t>(type >> 8)};
  for (uint8_t b : head)
    if (!put_byte(out, cap, &at, b, true)) return 0;
  for (size_t i = 0; i < n; ++i)
    if (!put_byte(out, cap, &at, payload[i], true)) return 0;
  if (!put_byte(out, cap, &at, static_cast<uint8_t>(sum), true) ||
      !put_byte(out, cap, &at, static_cast<uint8_t>(sum >> 8), true) ||
      !put_byte(out, cap, &at, MARK, false) || !put_byte(out, cap, &at, END2, false))
    return 0;
  return at;
}

// Worst case of encode_frame for n payload bytes.
constexpr size_t max_frame_size(size_t n) { return 2 * (n + 6) + 4; }

}  // namespace chip_wire
