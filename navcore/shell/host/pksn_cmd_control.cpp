// Command table: control, chip access, the link check and the test
// functions.
#include <cstring>

#include "shell/engine/param.h"
#include "shell/host/pksn_cmd.h"
#include "shell/os/build_constants.h"

int pksn_cmd_noop_ack(const pksn_args& a) { return pksn_ack(a.command(), 3); }

int pksn_cmd_restart(const pksn_args& a) {
  uint8_t type[4];
  pksn_put32(type, static_cast<uint32_t>(a.command() - 100));
  ruk_set_param(RUK_PARAM_RESTART, type);
  return 0;
}

int pksn_cmd_power(const pksn_args& a) {
  int rc = -1;
  switch (a.u32(1)) {
    case 0: rc = ruk_set_param(RUK_PARAM_WAKE, nullptr); break;
    case 1: rc = ruk_set_param(14, nullptr); break;
    case 2: rc = ruk_set_param(RUK_PARAM_SLEEP, nullptr); break;
    default: break;
  }
  return pksn_ack(a.command(), rc == 0 ? 3 : 2);
}

int pksn_cmd_block(const pksn_args& a) {
  uint8_t ms[4];
  pksn_put32(ms, a.u32(1));
  ruk_set_param(17, ms);
  return pksn_ack(a.command(), 3);
}

int pksn_cmd_reg_write(const pksn_args& a) {
  ruk_chip_reg_write(a.u16(1), a.u16(2));
  return pksn_ack(a.command(), 3);
}

int pksn_cmd_link_check(const pksn_args& a) {
  const bool match = a.u32(2) == PKSN_LINK_GUARD_1 && a.u32(3) == PKSN_LINK_GUARD_2;
  return pksn_ack(a.command(), match ? 3 : 2);
}

namespace {

// Key 4 record {word test, byte a at 4, word w at 8, byte b at 12, uint16 c
// at 14}.
void send_test(uint32_t test, uint8_t ta, uint8_t tb, uint16_t tc) {
  uint8_t r[16] = {};
  pksn_put32(r, test);
  r[4] = ta;
  r[12] = tb;
  pksn_put16(r + 14, tc);
  ruk_set_param(4, r);
}

}  // namespace

int pksn_cmd_test(const pksn_args& a) {
  const uint16_t cmd = a.command();
  int flag = 3;
  switch (cmd) {
    case 810: {
      const uint8_t sv = a.u8(2);
      if (sv >= 1 && sv <= 32) send_test(6, sv, 0, a.u16(1));
      else flag = 2;
      break;
    }
    case 811: send_test(7, 0, 0, 0); break;
    case 817: send_test(8, a.u8(1), 0, 0); break;
    case 818: send_test(5, 0, 0, 0); break;
    case 836: {
      const uint8_t sv = a.u8(2);
      send_test(4, sv >= 1 && sv <= 32 ? sv : 1, a.u8(1), a.u16(3));
      break;
    }
    case 837:
      if (a.u8(1) <= 1) send_test(2, 0, a.u8(1), a.u8(2));
      else flag = 2;
      break;
    default: return 0;
  }
  return pksn_ack(cmd, flag);
}
