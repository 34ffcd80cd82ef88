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
constexpr size_t MAX_SEND_PAYLOAD = 0x0FFF - 4;  // what the 12-bit length field holds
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
  DT_CMD_PLAN_HEADER = 1,  // acquisition plan: header (15 bytes)
  DT_CMD_PLAN_ENTRY = 2,   // search entry (20 bytes)
  DT_CMD_PLAN_LIST = 3,    // SV list: list number, count, SVs
  DT_CMD_SV_FLAGS = 4,
  DT_CMD_COMD = 5,     // numbered command: number byte, two-word arguments
  DT_CMD_SHORT = 7,
  DT_CMD_CHIP = 8,
  DT_CMD_AIDING = 9,   // subframe aiding: SV, start tick, ten 30-bit words (45 bytes)     // 16-bit words: {13, ctl} channel control, {12, a} / {15, a, v} registers
  DT_CMD_TIME_AID = 10,  // tick (two-word), then year % 100, month, day, hour, minute, second (16-bit)
  DT_CMD_FW_FRAGMENT = 12,  // firmware download: 16-bit sequence number, then code bytes
  DT_CMD_EPOCH_DONE = 28,
};

// First word of an engine-to-chip record 8.
enum : uint16_t { CHIP_REG_READ = 12, CHIP_CHANNEL_CTL = 13, CHIP_REG_WRITE = 15, CHIP_BOOT = 26 };
// The chip answers a register read with record 0x2F of this sub-type:
// {14, address (16-bit), value (16-bit)}, scrambled like every record.
constexpr uint8_t INFO_REG_REPLY = 14;
constexpr size_t INFO_REG_REPLY_LEN = 5;
// The boot code acknowledges the boot command with record 0x31 carrying the
// sequence number in its first word (10 bytes, sent unscrambled), and each
// firmware fragment with record 0x32 carrying the fragment's number (2 bytes,
// unscrambled as well).
constexpr size_t DT_INFO16_LEN = 10;
constexpr size_t DT_ACK2_LEN = 2;
// Boot command (record 8, 106 bytes): where chipsim reads the image's header
// words (code size, start, execution address, key word) and the fragment count.
constexpr size_t BOOT_CMD_HEADER_WORDS = 14;
constexpr size_t BOOT_CMD_FRAGMENTS = 22;
constexpr size_t DT_TIME_AID_LEN = 16;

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
  if (n > MAX_SEND_PAYLOAD || cap < FRAME_OVERHEAD) return 0;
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

// Channel tracking record 0x29 (DT_CHANNEL_LEN bytes): where each tracking
// field travels. 16-bit fields are little-endian words, 32-bit fields
// two-word values. Bytes 11, 44, 46, 49 and 50 are spare.
namespace trk {
enum : size_t {
  CHANNEL = 0,          // byte: channel 0..31
  SV = 1,               // byte: SV 1..32 (0 idle) or a GEO PRN
  CN0 = 2,              // byte: C/N0, dB-Hz
  PASS3 = 3,            // byte, passed through
  PASS4 = 4,            // byte, passed through
  LOCK_GRADE = 5,       // byte: 64 best, 49 lowest strong grade
  MEAS_OK = 6,          // byte, passed through
  TRACK_STATE = 7,      // 16-bit: bit 3 code lock, bits 8..9 sync, 12..15 loop stage
  TRACK_FLAGS = 9,      // 16-bit: bit 13 confirmed sync, bit 4 strong lock
  LOCK_MS_A = 12,       // 16-bit, ms
  LOCK_MS_B = 14,       // 16-bit, ms
  CONT_MS = 16,         // 16-bit: ms of uninterrupted carrier tracking
  TRACK_MODE = 18,      // byte: 5 steady tracking
  MEAS_WORD12 = 19,     // 16-bit, signed, passed through
  CODE_BLOCKS = 21,     // 32-bit: 1.5 s blocks in the week, 0..403199
  CODE_CHIPS = 25,      // 32-bit: chips within the block, 0..1534499
  CODE_FRAC = 29,       // 16-bit: chip fraction, 1/65536 chip
  DOPPLER_Q16 = 31,     // 32-bit signed: Doppler x 65536, Hz
  CARRIER_CYCLES = 35,  // 32-bit signed: accumulated carrier cycles
  CARRIER_FRAC = 39,    // 16-bit: carrier fraction, 1/65536 cycle
  MEAS_WORD6 = 41,      // 16-bit, passed through
  MEAS_BYTE1 = 43,      // byte, passed through
  LOCK_BYTE = 45,       // byte, passed through
  STATUS_WORD32 = 47,   // 16-bit, passed through
  MEAS_WORD32 = 51,     // 16-bit signed, passed on divided by 16
  MEAS_WORD24 = 53,     // 16-bit signed, passed through
  STATUS_WORD22 = 55,   // 16-bit, passed through
};
}  // namespace trk

// The tracking fields of one channel, as the simulator fills them.
struct track_fields {
  uint8_t channel, sv, cn0, lock_grade, meas_ok;
  uint16_t track_state, track_flags;
  uint16_t lock_ms_a, lock_ms_b, cont_ms;
  uint8_t track_mode;
  int32_t code_blocks, code_chips;
  uint16_t code_frac;
  int32_t doppler_q16, carrier_cycles;
  uint16_t carrier_frac;
};

// Writes f as a record 0x29 payload (pass-through bytes zero).
inline void encode_track_record(const track_fields& f, uint8_t out[DT_CHANNEL_LEN]) {
  for (size_t i = 0; i < DT_CHANNEL_LEN; ++i) out[i] = 0;
  out[trk::CHANNEL] = f.channel;
  out[trk::SV] = f.sv;
  out[trk::CN0] = f.cn0;
  out[trk::LOCK_GRADE] = f.lock_grade;
  out[trk::MEAS_OK] = f.meas_ok;
  put16(out + trk::TRACK_STATE, f.track_state);
  put16(out + trk::TRACK_FLAGS, f.track_flags);
  put16(out + trk::LOCK_MS_A, f.lock_ms_a);
  put16(out + trk::LOCK_MS_B, f.lock_ms_b);
  put16(out + trk::CONT_MS, f.cont_ms);
  out[trk::TRACK_MODE] = f.track_mode;
  put2w(out + trk::CODE_BLOCKS, static_cast<uint32_t>(f.code_blocks));
  put2w(out + trk::CODE_CHIPS, static_cast<uint32_t>(f.code_chips));
  put16(out + trk::CODE_FRAC, f.code_frac);
  put2w(out + trk::DOPPLER_Q16, static_cast<uint32_t>(f.doppler_q16));
  put2w(out + trk::CARRIER_CYCLES, static_cast<uint32_t>(f.carrier_cycles));
  put16(out + trk::CARRIER_FRAC, f.carrier_frac);
}

// Navigation-word record 0x2B (DT_NAV_WORDS_LEN bytes): parity mask
// (16-bit at 0; bit k: word k + 1 failed), SV at 2, subframe ID at 4, ten
// 24-bit words at 6 as two-word values.
namespace navw {
enum : size_t { PARITY = 0, SV = 2, SUBFRAME = 4, WORDS = 6 };
}

}  // namespace chip_wire
