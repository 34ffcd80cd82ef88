// Receiver test procedures started by a host test command: the report, time
// to first fix, acquisition, signal statistics and the chip channel test,
// each answered by a $PKSN result sentence on the command port; and the SV
// flag hand-over. Engine thread only.
#pragma once

#include <cstdint>

constexpr uint16_t PKSN_TEST_REPORT = 0x01;
constexpr uint16_t PKSN_TEST_TTFF = 0x02;
constexpr uint16_t PKSN_TEST_ACQ = 0x04;
constexpr uint16_t PKSN_TEST_SIGNAL = 0x08;
constexpr uint16_t PKSN_TEST_CHANNEL = 0x10;

struct pksn_test_state {
  uint16_t bits;            // requests still open
  uint8_t sv;               // test SV 1..32
  uint32_t start_tick;      // ms
  uint8_t armed;
  uint32_t restart_pending; // bit 2: the cold restart of the TTFF test was asked
  int8_t counter;           // signal-test epochs, capped at 20
  float doppler[5];         // Hz
  uint8_t cn0[5];           // dB-Hz
  uint8_t channel_result;
  uint8_t chip_result_ready;
  uint8_t chip_result[16];
};

// Clears the state; 0 unless sv is 1..32; stores sv, the start tick and the
// request bits masked to 0x0F. 1.
int pksn_test_start(uint32_t bits, int sv);
// Clears the request bits, the restart word, the armed flag, the SV, the
// start tick and the channel-test result; 1.
int pksn_status_reset();
// At an engine restart: drops 0x04 when set without 0x02, then 0x08 when set
// without 0x04; 1 when a bit was dropped.
int pksn_test_flags_restart(uint16_t* bits);
// The engine restart's part: the rule above on the open request bits.
int pksn_test_restart();
// One action per epoch while bits are set; returns the remaining bits
// (0xFFFF while the signal test's SV has no measurement slot).
uint16_t pksn_test_step();
const pksn_test_state* pksn_test_state_get();
// The chip's 16 result bytes of its channel test.
void pksn_test_channel_result(const uint8_t result[16]);
// Elapsed-time count of the chip link (1/64 s units) the signal test reports.
void pksn_test_set_elapsed_count(uint32_t count);

struct ruk_filter_input;
// Marks diagnostic byte 5 with 99 for every flagged SV of the record and
// hands the record to the chip's SV-flag command. 1.
int Core_Send_Sv_Flags(ruk_filter_input* rec);

// Where the result sentences go (null: the command port). Each sentence is
// complete with its checksum and line end.
typedef void (*pksn_sentence_sink)(const char* sentence);
void pksn_test_set_sink(pksn_sentence_sink sink);
