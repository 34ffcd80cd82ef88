// What the command table's handlers share: field reads with the table's
// conversions, the acknowledgement and reply senders, and the handler groups.
#pragma once

#include <cstddef>
#include <cstdint>

#include "shell/host/pksn_sentence.h"

// One command's fields. Every read of an index outside 0..48 gives 0.
struct pksn_args {
  const double* f;
  int source;

  double d(int i) const { return i >= 0 && i < PKSN_FIELDS ? f[i] : 0.0; }
  float fl(int i) const;
  // Unsigned: a negative value gives 0, a fraction is cut off, the low bits
  // are kept.
  uint32_t u32(int i) const;
  uint16_t u16(int i) const { return static_cast<uint16_t>(u32(i)); }
  uint8_t u8(int i) const { return static_cast<uint8_t>(u32(i)); }
  // Signed: toward zero, then the low bits.
  int32_t i32(int i) const;
  int16_t i16(int i) const { return static_cast<int16_t>(i32(i)); }
  int8_t i8(int i) const { return static_cast<int8_t>(i32(i)); }
  uint16_t command() const { return u16(0); }
};

// Posts "$PKSN001,<command>,<flag>*hh\r\n" through the engine (key 40), so
// it follows every message the command posted before it. Returns 0.
int pksn_ack(unsigned command, int flag);
// Posts "$" + text + "*hh\r\n" the same way (text at most 249 bytes).
int pksn_post_reply(const char* text);
// Posts a sentence that is already whole (at most 255 bytes).
int pksn_post_sentence(const char* sentence);

// Little-endian field writers of the command records.
void pksn_put16(uint8_t* p, uint16_t v);
void pksn_put32(uint8_t* p, uint32_t v);
void pksn_put_f32(uint8_t* p, float v);
void pksn_put_f64(uint8_t* p, double v);

typedef int (*pksn_handler)(const pksn_args& a);

// Handler groups (one file each): control, chip access and tests; navigation
// settings, power-mode and reference records; queries; engine records.
int pksn_cmd_noop_ack(const pksn_args& a);
int pksn_cmd_restart(const pksn_args& a);
int pksn_cmd_power(const pksn_args& a);
int pksn_cmd_block(const pksn_args& a);
int pksn_cmd_reg_write(const pksn_args& a);
int pksn_cmd_link_check(const pksn_args& a);
int pksn_cmd_test(const pksn_args& a);

int pksn_cmd_fix_interval(const pksn_args& a);
int pksn_cmd_dgps_mode(const pksn_args& a);
int pksn_cmd_sbas_switch(const pksn_args& a);
int pksn_cmd_nav_setting4(const pksn_args& a);
int pksn_cmd_sbas_prn(const pksn_args& a);
int pksn_cmd_sv_exclude(const pksn_args& a);
int pksn_cmd_chip_option(const pksn_args& a);
int pksn_cmd_host_time_aid(const pksn_args& a);
int pksn_cmd_debug_gate(const pksn_args& a);
int pksn_cmd_osc_mode(const pksn_args& a);
int pksn_cmd_power_cfg(const pksn_args& a);
int pksn_cmd_rtc(const pksn_args& a);
int pksn_cmd_ref_time(const pksn_args& a);
int pksn_cmd_ref_pos(const pksn_args& a);
int pksn_cmd_orbit_pred(const pksn_args& a);

int pksn_cmd_query_doppler(const pksn_args& a);
int pksn_cmd_query_version(const pksn_args& a);
int pksn_cmd_query_weights(const pksn_args& a);
int pksn_cmd_query_in_use(const pksn_args& a);
int pksn_cmd_query_register(const pksn_args& a);

int pksn_cmd_record_305(const pksn_args& a);
int pksn_cmd_assist_record(const pksn_args& a);
