#include "shell/engine/pksn_engine.h"

#include <cstring>

#include "shell/engine/session.h"
#include "shell/os/queue.h"
#include "solution/engine_ctx.h"

namespace {

int post(uint16_t id, const void* data, uint16_t len) {
  ruk_msg* m = ruk_msg_alloc(len + RUK_MSG_EXTRA);
  if (m == nullptr) return -1;
  m->id = id;
  m->len = len;
  std::memcpy(ruk_msg_payload(m), data, len);
  if (ruk_msg_send(m) != 0) {
    ruk_msg_free(m);
    return -1;
  }
  return 0;
}

uint32_t le32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
         static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

}  // namespace

int pksn_post_sv_mask(const uint8_t mask[32]) { return post(RUK_MSG_SV_MASK, mask, 32); }

int pksn_post_nav_setting4(uint32_t value) {
  uint8_t p[4] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8),
                  static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 24)};
  return post(RUK_MSG_NAV_SETTING4, p, 4);
}

bool pksn_engine_message(uint16_t id, const uint8_t* p, size_t len) {
  switch (id) {
    case 303:
    case 304:
      pksn_engine_command(p, len, id == 304 ? 4 : 0);
      return true;
    case 305:
      pksn_record_input(p, len);
      return true;
    case RUK_MSG_SV_MASK:
      if (len >= 32) Core_Set_Sv_Mask(p);
      return true;
    case RUK_MSG_NAV_SETTING4:
      if (len >= 4 && Core_Set_Nav_Setting4(le32(p)) == 1) {
        ruk_stored_settings()->setting4 = le32(p);
        nav_settings_save();
      }
      return true;
    default:
      return false;
  }
}

// Command records and the record input arrive with the results.
int pksn_engine_command(const uint8_t*, size_t, int) { return 0; }
int pksn_record_input(const uint8_t*, size_t) { return 0; }
