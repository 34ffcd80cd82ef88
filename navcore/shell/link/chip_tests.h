// Host test functions of the chip (A to D of engine message 1005 and the
// configuration items 11 to 14): the channel test start and end, the
// jamming scan request, the signal measurement request and the raw test
// command. Engine thread only.
#pragma once

#include <cstdint>

struct aa_table;
struct meas_set;
struct ruk_fix_record;
struct ruk_meas_block;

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
uint8_t chip_test_phase();  // 1 acquisition, 0 tracking
void chip_test_set_phase(uint8_t phase);
uint8_t chip_test_sv();
void chip_test_set_reacquire();
bool chip_test_take_reacquire();  // true (and cleared) when set
// The tracking phase's last Doppler window and Doppler.
void chip_test_remember_window(uint16_t window, int16_t doppler);

// Per-epoch test step while the test mode is 1: the table holds only the
// test SV, with wide windows while acquiring and narrow ones around the
// tracking channel's measurement.
void chip_test_step(aa_table* t, const ruk_meas_block* b, const meas_set* ms);
// The nine acquisition channels agree: state bytes within 4 of each other
// and none 0, lock counters above 4, Dopplers within 100 Hz.
bool chip_test_pass(const ruk_meas_block* b, const meas_set* ms);
// C/N0 (dB-Hz, whole) of the test values A and B:
// 20 log10((A - B/2) / B) + 16.9897, rounded to 0.1 and cut; with A or B 0,
// or A at most B / 2, the fallback less 3 when above 2.
int chip_test_cn0_value(int16_t a, uint16_t b, uint8_t fallback);
// The test channels' C/N0 into out (places 0..8 acquiring, 8..15 tracking,
// then the tracking phase's reordering of places 0..7 seeded with the epoch
// tick); 1 when places 0..15 are all non-zero, 0 otherwise or outside a test.
int chip_test_cn0(const ruk_meas_block* b, const ruk_fix_record* fix, uint8_t out[32], int32_t* doppler);
// In the tracking phase of a chip test: a complete set of the test C/N0
// (places 0..15) goes to the receiver's channel test as its 16 result bytes.
void chip_test_report(const ruk_meas_block* b, const ruk_fix_record* fix);
// The signal measurement's result, -1 until the chip reported it.
int chip_test_result_get();
// The jamming scan: 195 frequencies (2046 + 21 k) and values; clears the
// scan mark. -1 until the chip reported the scan.
int chip_jam_scan_get(uint16_t freq[195], uint16_t value[195]);
// Two values of the chip's option report (clearing its bit); -1 and both 0
// until it arrived.
int chip_option_pair_get(uint16_t* first, uint16_t* second);
// "COMD" with a command number and two arguments.
int chip_send_comd3(uint32_t number, uint32_t a, uint32_t b);
// Switch 1 sets the bits in the option word, anything else clears them.
void chip_option_bits(uint16_t bits, int on);
// The last raw test command's values (function D).
void chip_test_raw_values(uint16_t* a, uint16_t* b, uint32_t* c);
uint8_t chip_jam_scan_mark();
// The reader of the jamming scan data clears the mark.
void chip_jam_scan_clear_mark();
uint16_t chip_option_word();
// The per-epoch control marks in bit 4 that the word was sent.
void chip_option_word_set(uint16_t word);
// Sets bit 2 of the option word and sends record 8 {6, opt, opt, 0, 0}.
void chip_option_record_test();
// The chip parameter record (record 8): 6, 0, then the option word, the
// parameter value and the two further chip parameters, 16-bit little-endian.
void chip_send_param_record();
// The option level's switch: on 1 sets, otherwise clears, option bit 1 when
// bit 0 of the chip configuration byte is set, else option bit 7 when its
// bit 7 is; then the parameter value becomes value and the parameter record
// is sent.
void chip_option_switch(int on, uint32_t value);
// The chip configuration byte that chooses the option bit (0 until set: no
// chip record carries it, so the switch then moves no bit).
void chip_option_set_config(uint8_t byte);
