// Host test functions of the chip (A to D of engine message 1005 and the
// configuration items 11 to 14): the channel test start and end, the
// jamming scan request, the signal measurement request and the raw test
// command. Engine thread only.
#pragma once

#include <cstdint>

// A, switch 1: test-mode flag, phase 1 and SV s; "COMD" 29 {s, 1}; all SVs
// flagged; with an SBAS PRN of 120..138 also the short command 2 with it,
// channel mode 0 and the option record. 1 started, 0 refused (s outside
// 1..32, or the SV-flag send or the SBAS PRN failed).
int chip_test_start(int sv);
// A, switch 0: ends a running test with a cold restart; 1, or 0 when none ran.
int chip_test_end();
// B: jamming scan request ("COMD" 32 {a, b}); 1.
int chip_jam_scan_start(uint32_t a, uint32_t b);
// C: signal measurement on the SV's measurement slot ("COMD" 30 {slot, v})
// when the slot is at most 28 and v lies in 400..30000; 1 sent, else 0.
int chip_signal_test_start(int sv, uint32_t v);
// D: raw test command (record 5, words 49, a + 256 b, low 16 bits of c); 1.
int chip_test_raw(uint16_t a, uint16_t b, uint32_t c);

uint8_t chip_test_mode();
uint8_t chip_jam_scan_mark();
// The reader of the jamming scan data clears the mark.
void chip_jam_scan_clear_mark();
uint16_t chip_option_word();
// The per-epoch control marks in bit 4 that the word was sent.
void chip_option_word_set(uint16_t word);
// Sets bit 2 of the option word and sends record 8 {6, opt, opt, 0, 0}.
void chip_option_record_test();
