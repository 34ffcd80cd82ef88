// Command table: records for the engine's record input (243, 244) and the
// assistance command records, carried out on the engine thread and answered
// there with a result sentence.
#include <cstring>

#include "shell/engine/param.h"
#include "shell/host/pksn_cmd.h"
#include "shell/host/pksn_input.h"

int pksn_cmd_record_305(const pksn_args& a) {
  uint8_t r[28] = {};
  pksn_put16(r, a.command());
  if (a.command() == 243) {
    pksn_put_f64(r + 4, a.d(1));
  } else {
    pksn_put32(r + 4, a.u32(1));
    pksn_put_f64(r + 8, a.d(2));
    pksn_put_f64(r + 16, a.d(3));
    pksn_put_f32(r + 24, a.fl(4));
  }
  ruk_send_assist_305(r);
  return 0;
}

namespace {

// The low three bytes of each word, least significant first.
void pack24(const pksn_args& a, int first, int words, uint8_t* out) {
  for (int i = 0; i < words; ++i) {
    const uint32_t w = a.u32(first + i);
    out[3 * i] = static_cast<uint8_t>(w);
    out[3 * i + 1] = static_cast<uint8_t>(w >> 8);
    out[3 * i + 2] = static_cast<uint8_t>(w >> 16);
  }
}

// Commands 710 to 713 while host-time aiding is on: a configuration item
// instead of a record, acknowledged here.
int send_config_road(const pksn_args& a) {
  int rc = -1;
  switch (a.command()) {
    case 710: {
      uint8_t words[72];
      pack24(a, 2, 24, words);
      rc = ruk_cfg_ephemeris(a.u8(1), words);
      break;
    }
    case 711: {
      uint8_t words[24];
      pack24(a, 3, 8, words);
      rc = ruk_cfg_almanac(a.u8(1), a.u16(2), words);
      break;
    }
    case 712: rc = ruk_cfg_time(a.u16(1), a.d(2), a.fl(3)); break;
    case 713: {
      const double llh[3] = {a.d(1), a.d(2), a.d(3)};
      rc = ruk_cfg_position(llh);
      break;
    }
    default: break;
  }
  return pksn_ack(a.command(), rc == 0 ? 3 : 2);
}

// Entries of 720 and 725: N (at most 11) of 8 bytes, five fields each from
// field 4.
int entry_count(const pksn_args& a) {
  const uint8_t n = a.u8(3);
  return n > 11 ? 11 : n;
}

}  // namespace

int pksn_cmd_assist_record(const pksn_args& a) {
  const uint16_t cmd = a.command();
  if (cmd >= 710 && cmd <= 713 && ruk_host_time_aid() != 0) return send_config_road(a);
  uint8_t r[104] = {};
  pksn_put16(r, cmd);
  switch (cmd) {
    case 290:
      r[4] = a.u8(1);
      r[5] = a.u8(2);
      break;
    case 292:
      for (int i = 0; i < 9; ++i) pksn_put32(r + 4 + 4 * i, a.u32(1 + i));
      break;
    case 710:
      r[4] = a.u8(1);
      for (int i = 0; i < 24; ++i) pksn_put32(r + 8 + 4 * i, a.u32(2 + i));
      break;
    case 711:
      r[4] = a.u8(1);
      pksn_put16(r + 6, a.u16(2));
      for (int i = 0; i < 8; ++i) pksn_put32(r + 8 + 4 * i, a.u32(3 + i));
      break;
    case 712:
      pksn_put16(r + 4, a.u16(1));
      pksn_put_f64(r + 8, a.d(2));
      pksn_put_f64(r + 16, a.d(3));
      break;
    case 713:
      pksn_put_f64(r + 4, a.d(1));
      pksn_put_f64(r + 12, a.d(2));
      pksn_put_f64(r + 20, a.d(3));
      pksn_put_f32(r + 28, a.fl(4));
      pksn_put_f32(r + 32, a.fl(5));
      r[36] = a.u8(6);
      pksn_put_f32(r + 40, a.fl(7));
      r[44] = a.u8(8);
      break;
    case 714:
      pksn_put_f64(r + 4, a.d(1));
      pksn_put32(r + 12, static_cast<uint32_t>(a.i32(2)));
      pksn_put32(r + 16, static_cast<uint32_t>(a.i32(3)));
      break;
    case 715:
      for (int i = 0; i < 8; ++i) r[4 + i] = static_cast<uint8_t>(a.i8(1 + i));
      break;
    case 716:
      pksn_put32(r + 4, static_cast<uint32_t>(a.i32(1)));
      pksn_put32(r + 8, static_cast<uint32_t>(a.i32(2)));
      r[12] = a.u8(3);
      r[13] = a.u8(4);
      r[14] = static_cast<uint8_t>(a.i8(5));
      r[15] = a.u8(6);
      r[16] = a.u8(7);
      r[17] = static_cast<uint8_t>(a.i8(8));
      break;
    case 717:
      r[4] = a.u8(1);
      for (int i = 0; i < 32 && i < a.u8(1); ++i) r[5 + i] = a.u8(2 + i);
      break;
    case 718:
      r[4] = a.u8(1);
      pksn_put32(r + 8, static_cast<uint32_t>(a.i32(2)));
      pksn_put16(r + 12, static_cast<uint16_t>(a.i16(3)));
      r[14] = static_cast<uint8_t>(a.i8(4));
      r[15] = a.u8(5);
      pksn_put16(r + 16, a.u16(6));
      r[18] = static_cast<uint8_t>(a.i8(7));
      r[19] = static_cast<uint8_t>(a.i8(8));
      r[20] = a.u8(9);
      r[21] = a.u8(10);
      r[22] = a.u8(11);
      break;
    case 719:
      pksn_put16(r + 4, a.u16(1));
      for (int i = 0; i < 4; ++i) pksn_put_f64(r + 8 + 8 * i, a.d(2 + i));
      break;
    case 720: {
      pksn_put32(r + 4, a.u32(1));
      r[8] = a.u8(2);
      const int n = entry_count(a);
      r[9] = static_cast<uint8_t>(n);
      for (int k = 0; k < n; ++k) {
        uint8_t* e = r + 10 + 8 * k;
        const int f = 4 + 5 * k;
        e[0] = a.u8(f);
        e[1] = a.u8(f + 1);
        e[2] = a.u8(f + 2);
        pksn_put16(e + 4, static_cast<uint16_t>(a.i16(f + 3)));
        e[6] = static_cast<uint8_t>(a.i8(f + 4));
      }
      break;
    }
    case 725: {
      pksn_put16(r + 4, a.u16(1));
      pksn_put32(r + 8, a.u32(2));
      const int n = entry_count(a);
      r[12] = static_cast<uint8_t>(n);
      for (int k = 0; k < n; ++k) {
        uint8_t* e = r + 14 + 8 * k;
        const int f = 4 + 5 * k;
        e[0] = a.u8(f);
        pksn_put16(e + 2, a.u16(f + 1));
        e[4] = a.u8(f + 2);
        e[5] = static_cast<uint8_t>(a.i8(f + 3));
        e[6] = static_cast<uint8_t>(a.i8(f + 4));
      }
      break;
    }
    default:  // 485 to 488: the number alone
      break;
  }
  pksn_post_record(r, a.source);
  return 0;
}
