// Parameter entry in its first form: the keys the parent pipe uses and the
// oscillator-mode configuration item.
#include "shell/engine/param.h"

#include <cstring>

#include "shell/log/dbglog.h"
#include "solution/rm/power_ctl.h"
#include "shell/os/queue.h"

namespace {

struct ParamKey {
  int key;
  uint16_t id;
  uint16_t len;
};

const ParamKey kKeys[] = {
    {0, 1001, 0},   {1, 1002, 0},   {2, 1003, 0},   {3, 1004, 0},    {4, 1005, 16},
    {5, 1008, 4},   {6, 1006, 24},  {7, 1007, 12},  {8, 1009, 4},    {14, 1010, 0},
    {15, 1011, 0},  {16, 1012, 0},  {17, 1015, 4},  {18, 1013, 4},   {19, 1014, 4},
    {21, 306, 76},  {22, 307, 8},   {23, 308, 32},  {25, 502, 256},  {27, 503, 256},
    {29, 506, 0},   {35, 403, 0},   {36, 404, 20},  {37, 405, 12},   {38, 1016, 212},
    {40, 1018, 256}, {41, 1019, 12},
};

constexpr uint16_t kCfgBlockId = 1016;
constexpr uint16_t kCfgBlockLen = 212;

int post(uint16_t id, uint16_t len, const void* data, const char* alloc_tag, int key) {
  ruk_msg* m = ruk_msg_alloc(len + RUK_MSG_EXTRA);
  if (m == nullptr) {
    rir_log(DBG_MSG, DBG_ERR, alloc_tag, "%d", key);
    return -1;
  }
  m->id = id;
  m->len = len;
  if (len > 0) std::memcpy(ruk_msg_payload(m), data, len);
  if (ruk_msg_send(m) != 0) {
    ruk_msg_free(m);
    return -1;
  }
  return 0;
}

}  // namespace

void ruk_put_le32(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
  p[2] = static_cast<uint8_t>(v >> 16);
  p[3] = static_cast<uint8_t>(v >> 24);
}

int ruk_set_param(int key, const void* data) {
  for (const ParamKey& k : kKeys) {
    if (k.key != key) continue;
    if (k.len > 0 && data == nullptr) return -1;
    if ((key == 36 && alc_config_valid(static_cast<const uint8_t*>(data)) == 0) ||
        (key == 37 && alc_rta_params_valid(static_cast<const uint8_t*>(data)) == 0)) {
      rir_log(DBG_ALO, DBG_ERR, "CfgFail", "%d", key);
      return -1;
    }
    return post(k.id, k.len, data, "AlocFal", key);
  }
  return -1;
}

int ruk_cfg_debug_gate(uint32_t category, uint32_t threshold) {
  if (category > 10 || threshold > 3) return -1;
  uint8_t block[kCfgBlockLen] = {};
  ruk_put_le32(block, 17);
  ruk_put_le32(block + 4, category);
  ruk_put_le32(block + 8, threshold);
  return post(kCfgBlockId, kCfgBlockLen, block, "PksAloc", 17);
}

int ruk_chip_reg_write(uint16_t address, uint16_t value) {
  // The engine thread alone drives the chip link and its transmit ring.
  const uint8_t p[4] = {static_cast<uint8_t>(address), static_cast<uint8_t>(address >> 8),
                        static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8)};
  return post(RUK_MSG_CHIP_REG_WRITE, sizeof(p), p, "AlocFal", RUK_MSG_CHIP_REG_WRITE);
}

namespace {

void put_le16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
void put_f64(uint8_t* p, double d) {
  uint64_t v;
  std::memcpy(&v, &d, 8);
  for (int i = 0; i < 8; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
int send_block(uint8_t* block) {
  return post(kCfgBlockId, kCfgBlockLen, block, "PksAloc", static_cast<int>(block[0]));
}

}  // namespace

int ruk_cfg_test_a(uint32_t on, uint8_t value) {
  uint8_t b[kCfgBlockLen] = {};
  ruk_put_le32(b, 11);
  b[4] = value;
  ruk_put_le32(b + 8, on);
  return send_block(b);
}

int ruk_cfg_test_c(uint32_t on, uint8_t value8, uint32_t value32) {
  uint8_t b[kCfgBlockLen] = {};
  ruk_put_le32(b, 13);
  ruk_put_le32(b + 4, on);
  ruk_put_le32(b + 8, value32);
  b[12] = value8;
  return send_block(b);
}

int ruk_cfg_test_d(int16_t a, uint16_t b16, uint16_t c) {
  uint8_t b[kCfgBlockLen] = {};
  ruk_put_le32(b, 14);
  put_le16(b + 4, static_cast<uint16_t>(a));
  put_le16(b + 6, b16);
  put_le16(b + 8, c);
  return send_block(b);
}

int ruk_cfg_almanac(uint8_t sv, uint16_t week, const uint8_t words[24]) {
  uint8_t b[kCfgBlockLen] = {};
  ruk_put_le32(b, 5);
  b[4] = sv;
  put_le16(b + 6, week);
  std::memcpy(b + 8, words, 24);
  return send_block(b);
}

int ruk_cfg_ephemeris(uint8_t sv, const uint8_t words[72]) {
  uint8_t b[kCfgBlockLen] = {};
  ruk_put_le32(b, 6);
  b[4] = sv;
  std::memcpy(b + 5, words, 72);
  return send_block(b);
}

int ruk_cfg_position(const double llh[3]) {
  uint8_t b[kCfgBlockLen] = {};
  ruk_put_le32(b, 7);
  for (int i = 0; i < 3; ++i) put_f64(b + 8 + 8 * i, llh[i]);
  return send_block(b);
}

int ruk_cfg_time(uint16_t week, double tow, float accuracy) {
  if (!(accuracy >= -2000000000.0f && accuracy <= 2000000000.0f)) return -1;
  uint8_t b[kCfgBlockLen] = {};
  ruk_put_le32(b, 8);
  put_le16(b + 4, week);
  put_f64(b + 8, tow);
  uint32_t f;
  std::memcpy(&f, &accuracy, 4);
  ruk_put_le32(b + 16, f);
  return send_block(b);
}

int ruk_send_host_assist(const uint8_t record[104]) { return post(303, 104, record, "AgpAloc", 303); }
int ruk_send_supl_assist(const uint8_t record[104]) { return post(304, 104, record, "AlocFal", 304); }
int ruk_send_assist_305(const uint8_t record[28]) { return post(305, 28, record, "PksAloc", 305); }

int sbyte_cmp_desc(const void* a, const void* b) {
  int8_t x = *static_cast<const int8_t*>(a), y = *static_cast<const int8_t*>(b);
  return x < y ? 1 : (x > y ? -1 : 0);
}

void ruk_critical_enter() {}
void ruk_critical_leave() {}

int ruk_cfg_tcxo_mode(uint32_t mode) {
  uint8_t block[kCfgBlockLen] = {};
  ruk_put_le32(block, 19);
  ruk_put_le32(block + 4, mode);
  return post(kCfgBlockId, kCfgBlockLen, block, "PksAloc", 19);
}
