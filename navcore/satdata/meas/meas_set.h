// The channel records of one epoch as the engine holds them (the chip
// measurement block), and the measurement set that measurement processing
// builds from them for the navigation filter.
//
// The status and measurement records keep the byte positions of the epoch
// buffer's 36- and 40-byte channel records; fields are host-order values
// taken from its little-endian bytes (meas_records_from_bytes).
#pragma once

#include <cstddef>
#include <cstdint>

constexpr int MEAS_CHANNELS = 32;

// Channel status record (36 bytes).
struct chan_status_rec {
  uint8_t cn0;           // 0: C/N0, dB-Hz
  uint8_t lock_grade;    // 1: 64 highest, 49 lowest strong grade
  uint8_t sv;            // 2: 1..32, GEO 120..138, 0 idle
  uint8_t byte3;         // 3
  uint8_t byte4;         // 4: passed through
  uint8_t byte5;         // 5: passed through
  uint8_t meas_ok;       // 6: passed through
  uint8_t lock_byte;     // 7: passed through
  uint16_t track_state;  // 8: bit 3 code lock; & 0x308: 0x208 bit sync, 0x308 frame sync
  uint16_t track_flags;  // 10: bit 13 confirmed sync, bit 5 Doppler outlier, bit 4 strong lock
  uint16_t word12;       // 12
  uint16_t lock_ms_a;    // 14: ms (rescaled by measurement processing)
  uint16_t lock_ms_b;    // 16
  uint16_t cont_ms;      // 18: ms of uninterrupted carrier tracking
  int16_t track_mode;    // 20: 5 steady tracking
  uint16_t word22;       // 22: passed through
  uint16_t word24, word26, word28, word30;
  int32_t word32;        // 32
};
static_assert(sizeof(chan_status_rec) == 36, "status record size");

// Channel measurement record (40 bytes).
struct chan_meas_rec {
  uint8_t byte0;
  uint8_t byte1;            // 1: passed through
  uint16_t code_frac;       // 2: 1/65536 chip
  uint16_t carrier_frac;    // 4: 1/65536 cycle
  uint16_t word6;           // 6: passed through
  uint16_t word8;           // 8: lock counter, rescaled
  uint16_t word10;
  int32_t word12;           // 12: low 16 bits passed through
  int32_t code_blocks;      // 16: 1.5 s blocks in the week, 0..403199
  int32_t code_chips;       // 20: chips within the block, 0..1534499
  int16_t word24;           // 24: passed through
  int16_t word26;
  int32_t doppler_q16;      // 28: Hz x 65536
  int32_t word32;           // 32: passed on divided by 16
  int32_t carrier_cycles;   // 36: accumulated carrier cycles
};
static_assert(sizeof(chan_meas_rec) == 40, "measurement record size");

// Fills the records from the epoch buffer's little-endian bytes.
void chan_status_from_bytes(const uint8_t b[36], chan_status_rec* r);
void chan_meas_from_bytes(const uint8_t b[40], chan_meas_rec* r);

// One channel's navigation-message words of the epoch (decoder input).
struct navmsg_chan_words {
  uint8_t new_subframe;   // 1 when a subframe arrived
  uint8_t sv;
  uint8_t subframe;       // 1..5
  uint8_t spare;
  uint16_t parity;        // bit k: word k + 1 failed parity
  uint16_t spare2;
  uint32_t words[10];     // 24 data bits each, TLM word first
};
void navmsg_words_from_bytes(const uint8_t b[48], navmsg_chan_words* w);

// The chip measurement block: one epoch's channel records, taken from the
// epoch buffer by the epoch hand-over.
struct ruk_meas_block {
  uint32_t channel_count;   // channel records taken this epoch
  uint32_t tick;            // measurement tick (ms)
  uint8_t data_source;
  uint8_t header_bytes[2];  // passed through to the measurement set
  uint16_t header_word;
  chan_status_rec status[MEAS_CHANNELS];
  chan_meas_rec meas[MEAS_CHANNELS];
  navmsg_chan_words nav[MEAS_CHANNELS];  // by channel; decoder input
};

// The epoch's measurement set, read by the navigation filter. Per-channel
// lists are in channel order.
struct meas_set {
  uint8_t new_set;                             // 1 when written
  uint8_t time_valid;
  uint8_t code_phase_known[MEAS_CHANNELS];     // code phase known from assistance
  uint8_t sv[MEAS_CHANNELS];
  uint8_t lock_grade[MEAS_CHANNELS];
  uint8_t filter_list_a[MEAS_CHANNELS];        // kept by the navigation filter
  uint8_t cn0[MEAS_CHANNELS];
  uint8_t status_byte4[MEAS_CHANNELS];
  uint8_t status_byte5[MEAS_CHANNELS];
  int16_t meas_word12[MEAS_CHANNELS];          // low 16 bits
  uint8_t meas_byte1[MEAS_CHANNELS];
  uint8_t time_quality;                        // 0 none, 1 bit-level, 2 frame-level
  uint8_t data_source;
  uint8_t cn0_threshold;
  uint8_t lock_byte[MEAS_CHANNELS];            // status byte 7
  int16_t week;
  uint16_t meas_word8[MEAS_CHANNELS];          // updated only when non-zero
  uint16_t track_state[MEAS_CHANNELS];
  uint16_t track_flags[MEAS_CHANNELS];
  uint8_t meas_ok[MEAS_CHANNELS];
  uint8_t filter_list_b[MEAS_CHANNELS];        // kept by the navigation filter
  uint16_t lock_ms_a[MEAS_CHANNELS];           // rescaled (units of 100 ms)
  uint16_t lock_ms_b[MEAS_CHANNELS];
  uint16_t cont_ms[MEAS_CHANNELS];
  uint16_t meas_word6[MEAS_CHANNELS];
  int16_t track_mode[MEAS_CHANNELS];
  uint16_t outside_window_mask;                // bit n: channel n outside its assistance window
  int32_t time_status;
  uint32_t chan_class[MEAS_CHANNELS];          // channel class (0 idle .. 17)
  int32_t time_correction_ms;                  // accumulated receiver-time corrections
  int32_t clock_step_ms;                       // clock step of the epoch, when applied
  uint32_t tick;                               // ms
  float doppler[MEAS_CHANNELS];                // Hz
  float meas_word32[MEAS_CHANNELS];            // measurement word at 32 / 16
  double tow;                                  // s
  double clock_bias;                           // s
  double pseudorange[MEAS_CHANNELS];           // m, 0 when none
  double carrier_phase[MEAS_CHANNELS];         // cycles
  int16_t meas_word24[MEAS_CHANNELS];
  uint16_t status_word22[MEAS_CHANNELS];
  int32_t aa_code_offset;                      // chips
  uint8_t header_bytes[2];
  uint16_t header_word;
};

// Channel classes of the measurement set.
enum : uint32_t {
  MEAS_CLASS_IDLE = 0,
  MEAS_CLASS_DUPLICATE = 3,
  MEAS_CLASS_XCORR = 5,
  MEAS_CLASS_RANGE_BAD_TRUSTED = 6,
  MEAS_CLASS_RANGE_BAD = 7,
  MEAS_CLASS_CODE_PHASE_ONLY = 9,
  MEAS_CLASS_CODE_LOCK = 10,
  MEAS_CLASS_CARRIER = 14,
};

// The class of a channel status record from its track state and mode.
uint32_t meas_channel_class(const chan_status_rec& r);
