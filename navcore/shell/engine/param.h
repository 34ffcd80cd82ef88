// Engine parameter entry: other threads change the engine by posting typed
// engine-queue messages.
#pragma once

#include <cstddef>
#include <cstdint>

#include "satdata/satdata_hooks.h"

enum {
  RUK_PARAM_STOP = 0,      // message 1001, no payload
  RUK_PARAM_HOT = 1,       // message 1002
  RUK_PARAM_KERNEL_RESET = 2,  // message 1003
  RUK_PARAM_FIX_CONTROL = 7,   // message 1007, 12 bytes
  RUK_PARAM_RESTART = 5,   // message 1008, 4 bytes: restart type (LE)
  RUK_PARAM_SLEEP = 15,    // message 1011
  RUK_PARAM_WAKE = 16,     // message 1012
};
// Configuration-block message (1016): item word at 0, then the item's own
// fields from offset 4 in their order, each naturally aligned.
enum { RUK_MSG_CFG_BLOCK = 1016, RUK_CFG_BLOCK_LEN = 212, RUK_MSG_CHIP_REG_WRITE = 1030 };
enum { RUK_RESTART_HOT = 1, RUK_RESTART_WARM = 2, RUK_RESTART_COLD = 3, RUK_RESTART_FULL = 4,
       RUK_RESTART_AGPS = 6 };

// Copies the key's payload from `data` into a new engine message and sends
// it; 0, or -1 for an unknown key or a failed allocation or send.
int ruk_set_param(int key, const void* data);

// Configuration block item 19: oscillator mode (1 = poor oscillator); 0 or -1.
int ruk_cfg_tcxo_mode(uint32_t mode);

// Reads engine values for a reply: 0, or -1 for a key without a value here
// (the record's layout depends on the key). Any thread: the values are those
// the engine thread last published, each read whole.
int ruk_get_param(int key, void* record);
// Engine thread: publishes the values ruk_get_param reads (after every
// message it handles).
void ruk_param_publish();
// The two engine counters of get key 38 (cleared at initialisation).
void ruk_param_count(int which);
void ruk_param_clear_counters();
// "$PKSN705,...*hh\r\n" into out; its length, or -1 when it does not fit.
int ruk_version_sentence(char* out, size_t size);
const char* ruk_release_text();

// Configuration block item 17: debug category switch and threshold; 0 or -1.
int ruk_cfg_debug_gate(uint32_t category, uint32_t threshold);
// Chip register write, sent by the engine thread (message 1030); 0 or -1.
int ruk_chip_reg_write(uint16_t address, uint16_t value);

// Configuration-block senders (message 1016): 0 or -1. ruk_cfg_time refuses
// an accuracy outside +-2e9.
int ruk_cfg_test_a(uint32_t on, uint8_t value);
int ruk_cfg_test_c(uint32_t on, uint8_t value8, uint32_t value32);
int ruk_cfg_test_d(int16_t a, uint16_t b, uint16_t c);
int ruk_cfg_almanac(uint8_t sv, uint16_t week, const uint8_t words[24]);
int ruk_cfg_ephemeris(uint8_t sv, const uint8_t words[72]);
int ruk_cfg_position(const double llh[3]);
int ruk_cfg_time(uint16_t week, double tow, float accuracy);
// Assistance records: messages 303 (command port), 304 (SUPL peer), 305.
int ruk_send_host_assist(const uint8_t record[104]);
int ruk_send_supl_assist(const uint8_t record[104]);
int ruk_send_assist_305(const uint8_t record[28]);
// Signed bytes in descending order (qsort comparison).
int sbyte_cmp_desc(const void* a, const void* b);
void ruk_critical_enter();
void ruk_critical_leave();

// Little-endian 32-bit payload helper.
void ruk_put_le32(uint8_t* p, uint32_t v);

// Oscillator search range: 3500 for a 2000 ppb tolerance, 4000 for 2500 ppb,
// else 2000.
int Core_Get_Tcxo_Search_Range();
// GPS time as the engine last published it: 0 when known, else -1. Any thread.
int ruk_get_gps_time(int16_t* week, double* seconds);
// Engine thread: the host's GPS time (accuracy in ms, at least 0.35 s is
// kept). With host-time aiding to the chip off it is noted as pending;
// returns 1.
int ruk_set_host_gps_time(uint16_t week, double tow, float accuracy_ms);
// Host time noted by ruk_set_host_gps_time: its accuracy (s) and the pending
// mark with week x 604800 + whole seconds.
double ruk_host_time_accuracy_s();
bool ruk_host_time_pending(uint32_t* seconds);
// Host-time aiding to the chip (configuration item 4).
void ruk_host_time_aid_set(uint8_t on);
uint8_t ruk_host_time_aid();
// The engine port serving the chip link (mask 0x80004).
struct ruk_port* chip_get_link_port();
// The power-cycle commands pwr_cycle_comd_short and pwr_cycle_comd_long are
// declared in satdata/satdata_hooks.h.
void dtt_buffer_bind_call();
