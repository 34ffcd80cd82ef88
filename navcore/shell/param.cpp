// Parameter entry in its first form: the keys the parent pipe uses and the
// oscillator-mode configuration item.
#include "shell/param.h"

#include <cstring>

#include "shell/dbglog.h"
#include "shell/queue.h"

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

int ruk_cfg_tcxo_mode(uint32_t mode) {
  uint8_t block[kCfgBlockLen] = {};
  ruk_put_le32(block, 19);
  ruk_put_le32(block + 4, mode);
  return post(kCfgBlockId, kCfgBlockLen, block, "PksAloc", 19);
}
