// Command table: navigation settings, configuration items, the power-mode
// configuration and the time, position and orbit references.
#include <cstdio>
#include <cstring>

#include "shell/engine/param.h"
#include "shell/engine/pksn_engine.h"
#include "shell/host/pksn_cmd.h"
#include "shell/log/log_hooks.h"
#include "shell/os/nmea_checksum.h"

namespace {

// Key 6 record: DGPS mode word at 0, SBAS PRN byte at 12.
constexpr int kNavKey = 6;
constexpr size_t kNavLen = 24;

int send_item(uint32_t item, uint32_t value) {
  uint8_t b[RUK_CFG_BLOCK_LEN] = {};
  pksn_put32(b, item);
  pksn_put32(b + 4, value);
  return ruk_set_param(38, b);
}

void set_dgps_mode(uint32_t mode) {
  uint8_t r[kNavLen] = {};
  ruk_get_param(kNavKey, r);
  pksn_put32(r, mode);
  ruk_set_param(kNavKey, r);
}

}  // namespace

int pksn_cmd_fix_interval(const pksn_args& a) {
  uint8_t r[12] = {};
  ruk_get_param(7, r);
  pksn_put32(r, a.u32(1));
  ruk_set_param(7, r);
  return 0;
}

int pksn_cmd_dgps_mode(const pksn_args& a) {
  const int32_t mode = a.i32(1);
  if (mode < 0 || mode > 3) return pksn_ack(a.command(), 2);
  set_dgps_mode(static_cast<uint32_t>(mode));
  return pksn_ack(a.command(), 3);
}

int pksn_cmd_sbas_switch(const pksn_args& a) {
  const uint32_t on = a.u32(1);
  if (on > 1) return pksn_ack(a.command(), 2);
  set_dgps_mode(on == 1 ? 2 : 0);
  return pksn_ack(a.command(), 3);
}

int pksn_cmd_sbas_prn(const pksn_args& a) {
  const uint32_t prn = a.u32(1);
  if (prn != 0 && (prn < 120 || prn > 138)) return pksn_ack(a.command(), 2);
  uint8_t r[kNavLen] = {};
  ruk_get_param(kNavKey, r);
  r[12] = static_cast<uint8_t>(prn);
  ruk_set_param(kNavKey, r);
  return pksn_ack(a.command(), 3);
}

int pksn_cmd_nav_setting4(const pksn_args& a) {
  // The engine thread applies and stores it; the value rule (0 or 1) is the
  // engine's setter's, known here.
  const uint32_t v = a.u32(1);
  if (v > 1 || pksn_post_nav_setting4(v) != 0) return pksn_ack(a.command(), 2);
  return pksn_ack(a.command(), 3);
}

int pksn_cmd_sv_exclude(const pksn_args& a) {
  const double n = a.d(1);
  int flag = 2;
  if (n >= 0.0 && n <= 32.0) {
    uint8_t mask[32] = {};
    const int count = static_cast<int>(n);
    for (int i = 0; i < count; ++i) {
      const double v = a.d(2 + i);
      if (v > 0.0 && v <= 32.0) {
        const int sv = static_cast<int>(v);
        if (sv >= 1) mask[sv - 1] = 1;
      }
    }
    pksn_post_sv_mask(mask);
    flag = 3;
  }
  // This acknowledgement goes straight to the output.
  char buf[32];
  std::snprintf(buf, sizeof(buf) - 6, "$PKSN001,%03u,%d", a.command(), flag);
  const int len = nmea_append_checksum(buf, sizeof(buf));
  if (len > 0) ruk_nmea_out(buf, static_cast<size_t>(len));
  return 0;
}

int pksn_cmd_chip_option(const pksn_args& a) {
  const uint32_t v = a.u32(1);
  if (v > 1) return pksn_ack(a.command(), 2);
  send_item(3, v);
  return pksn_ack(a.command(), 3);
}

int pksn_cmd_host_time_aid(const pksn_args& a) {
  const uint32_t v = a.u32(1);
  if (v > 1) return 0;  // no answer at all
  send_item(4, v);
  char text[32];
  std::snprintf(text, sizeof(text), "PKSN001,397,3,%u", v);
  return pksn_post_reply(text);
}

int pksn_cmd_debug_gate(const pksn_args& a) {
  return pksn_ack(a.command(), ruk_cfg_debug_gate(a.u32(1), a.u32(2)) == 0 ? 3 : 2);
}

int pksn_cmd_osc_mode(const pksn_args& a) {
  const uint32_t v = a.u32(1);
  if (v > 2) return pksn_ack(a.command(), 2);
  ruk_cfg_tcxo_mode(v);
  return pksn_ack(a.command(), 3);
}

int pksn_cmd_power_cfg(const pksn_args& a) {
  const uint16_t cmd = a.command();
  int rc;
  if (cmd == 223) {
    const bool negative = a.d(1) < 0 || a.d(2) < 0 || a.d(3) < 0 || a.d(4) < 0;
    uint8_t r[12] = {};
    r[0] = a.u8(1);
    r[1] = a.u8(2);
    pksn_put32(r + 4, a.u32(3));
    pksn_put32(r + 8, a.u32(4));
    rc = negative ? -1 : ruk_set_param(37, r);
  } else {
    const bool negative = a.d(2) < 0 || a.d(3) < 0 || a.d(4) < 0 || a.d(5) < 0;
    uint8_t r[20] = {};
    for (int i = 0; i < 5; ++i) pksn_put32(r + 4 * i, a.u32(1 + i));
    rc = negative ? -1 : ruk_set_param(36, r);
  }
  return pksn_ack(cmd, rc == 0 ? 3 : 2);
}

int pksn_cmd_rtc(const pksn_args& a) {
  uint8_t r[12] = {};
  pksn_put16(r, a.u16(1));
  for (int i = 0; i < 5; ++i) r[2 + i] = a.u8(2 + i);
  ruk_set_param(41, r);
  return pksn_ack(a.command(), 3);
}

int pksn_cmd_ref_time(const pksn_args& a) {
  const bool ok = a.d(1) > 2000 && a.d(2) > 0 && a.d(2) <= 12 && a.d(3) > 0 && a.d(3) <= 31 &&
                  a.d(4) >= 0 && a.d(4) <= 24 && a.d(5) >= 0 && a.d(5) <= 60 && a.d(6) >= 0 &&
                  a.d(6) <= 60;
  if (!ok) return pksn_ack(a.command(), 2);
  uint8_t r[8] = {};
  pksn_put16(r, a.u16(1));
  for (int i = 0; i < 5; ++i) r[2 + i] = a.u8(2 + i);
  ruk_set_param(22, r);
  return pksn_ack(a.command(), 3);
}

int pksn_cmd_ref_pos(const pksn_args& a) {
  uint8_t r[32] = {};
  for (int i = 0; i < 3; ++i) pksn_put_f64(r + 8 * i, a.d(1 + i));
  pksn_put16(r + 24, a.u16(4));
  for (int i = 0; i < 5; ++i) r[26 + i] = a.u8(5 + i);
  ruk_set_param(23, r);
  return pksn_ack(a.command(), 3);
}

int pksn_cmd_orbit_pred(const pksn_args& a) {
  uint8_t r[76] = {};
  for (int i = 0; i < 18; ++i) pksn_put32(r + 4 * i, a.u32(2 + i));
  r[72] = a.u8(1);
  ruk_set_param(21, r);
  return pksn_ack(a.command(), 3);
}
