#include "shell/link/chip_cmds.h"

#include <cstdio>

#include "shell/link/chip_link.h"
#include "shell/link/chip_wire.h"
#include "shell/log/dbg_text.h"
#include "shell/log/dbglog.h"
#include "shell/link/dtt_records.h"
#include "solution/engine_ctx.h"

namespace cw = chip_wire;

namespace {

uint32_t g_last_sv_mask = 0;

// Debug record: "\r\n#" name fields " &" sum "\r\n"; the sum runs from the
// character after "#" through the space before "&", a run of spaces once.
void debug_record(const char* body) {
  char line[200];
  unsigned sum = 0;
  char prev = 0;
  for (const char* c = body; *c; ++c) {
    if (!(*c == ' ' && prev == ' ')) sum += static_cast<uint8_t>(*c);
    prev = *c;
  }
  if (prev != ' ') sum += ' ';
  int n = std::snprintf(line, sizeof(line), "\r\n#%s &%02X\r\n", body, sum & 0xFFu);
  if (n <= 0) return;
  size_t len = static_cast<size_t>(n) < sizeof(line) ? static_cast<size_t>(n) : sizeof(line) - 1;
  dbg_record_out(line, len);
}

// The echo leaves only through the debug gate; while it is closed its text
// is not made.
bool echo_on() { return dbg_filter_pass(DBG_GPS, DBG_IF1); }

int send_short(uint8_t sub, uint8_t a, uint8_t b) {
  const uint8_t p[3] = {sub, a, b};
  return link_send_dt(cw::DT_CMD_SHORT, sizeof(p), p);
}

}  // namespace

int chip_send_comd(int n, uint32_t number, uint32_t a1, uint32_t a2, uint32_t a3) {
  if (n < 1 || n > 4) return -1;
  const uint32_t args[3] = {a1, a2, a3};
  uint8_t bytes[13];
  bytes[0] = static_cast<uint8_t>(number);
  for (int i = 0; i < n - 1; ++i) cw::put2w(bytes + 1 + 4 * i, args[i]);
  int rc = link_send_dt(cw::DT_CMD_COMD, 1 + 4 * static_cast<size_t>(n - 1), bytes);
  if (!echo_on()) return rc;
  char body[80];
  int at = std::snprintf(body, sizeof(body), "COMD %u", static_cast<unsigned>(number & 0xFF));
  for (int i = 0; i < n - 1 && at > 0 && static_cast<size_t>(at) < sizeof(body); ++i)
    at += std::snprintf(body + at, sizeof(body) - static_cast<size_t>(at), " %d", static_cast<int>(args[i]));
  debug_record(body);
  return rc;
}

int chip_send_named(const char* name, uint32_t value) {
  int rc;
  if (name[0] == 'N') {
    uint8_t b[4];
    cw::put2w(b, value);
    rc = link_send_dt(cw::DT_CMD_NAMED, 4, b);
    dtt_set_expected_tick(value);
  } else {
    uint8_t b[2];
    cw::put16(b, static_cast<uint16_t>(value));
    rc = link_send_dt(cw::DT_CMD_COMD, 2, b);
  }
  if (!echo_on()) return rc;
  char body[64];
  std::snprintf(body, sizeof(body), "%.8s %u", name, static_cast<unsigned>(value));
  debug_record(body);
  return rc;
}

int chip_send_sv_flags(ruk_filter_input* rec, uint8_t search_mode, uint8_t inhibit) {
  uint32_t mask = 0;
  int flagged = 0;
  for (int i = 0; i < 32; ++i)
    if (rec->sv_flags[i]) {
      mask |= 1u << i;
      ++flagged;
    }
  if (flagged == 0) {
    g_last_sv_mask = 0;
    return 0;
  }
  int count = rec->sv_count + flagged;
  rec->sv_count = static_cast<uint8_t>(count > 255 ? 255 : count);
  uint32_t sent = mask;
  if ((search_mode == 0 && inhibit) || (search_mode != 0 && rec->sv_count < 2)) sent = 0;
  uint8_t p[20] = {};
  cw::put2w(p, sent);
  const bool all = rec->sv_count >= 32;
  cw::put2w(p + 4, all ? 0xFFFFFFFFu : 0);
  cw::put2w(p + 8, all ? 0xFFFFFFFFu : 0);
  for (int i = 12; i < 20; ++i) p[i] = all ? 0xFF : 0;
  int rc = link_send_dt(cw::DT_CMD_SV_FLAGS, sizeof(p), p);
  for (uint8_t& f : rec->sv_flags) f = 0;
  g_last_sv_mask = sent;
  return rc;
}

uint32_t chip_last_sv_flag_mask() { return g_last_sv_mask; }
void chip_clear_last_sv_flag_mask() { g_last_sv_mask = 0; }

int chip_channel_control(uint16_t* word, int mode) {
  static const uint8_t kModes[4] = {14, 6, 2, 0};
  uint16_t bits = mode >= 0 && mode <= 3 ? kModes[mode] : 14;
  *word = static_cast<uint16_t>((*word & 0xFFF0u) | bits);
  uint8_t p[4];
  cw::put16(p, 13);
  cw::put16(p + 2, *word);
  return link_send_dt(cw::DT_CMD_CHIP, sizeof(p), p);
}

int chip_send_type7_byte(uint8_t value) { return send_short(0, value, 0); }
int chip_send_type7_sub1(uint8_t value) { return send_short(1, value, 0); }
int chip_send_type7_sub2(uint8_t value) { return send_short(2, value, 0); }
int chip_send_type7_sub3(uint8_t a, uint8_t b) { return send_short(3, a, b); }

int sbas_geo_chip_command(uint8_t sub, uint8_t prn, uint8_t sv) {
  if (sub == 0) return chip_send_type7_byte(prn);
  if (sub > 3) return 0;
  ruk_port* p = ruk_port_by_mask(0x80004u);
  if (p != nullptr && p->flush != nullptr) p->flush(p);
  return send_short(sub, prn, sub == 3 ? sv : 0);
}

int64_t gps_to_unix(int week, int64_t seconds, int leap_seconds) {
  return static_cast<int64_t>(week) * 604800 + seconds + 315964800 - leap_seconds;
}
