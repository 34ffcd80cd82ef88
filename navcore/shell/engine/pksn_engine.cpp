#include "shell/engine/pksn_engine.h"

#include <cstring>

#include "satdata/nvrec.h"
#include "satdata/nvrec_bytes.h"
#include "shell/engine/assist_input.h"
#include "shell/engine/pksn_result.h"
#include "shell/engine/session.h"
#include "shell/os/queue.h"
#include "solution/agps/agps_hooks.h"
#include "solution/agps/agpsmgr.h"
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
      if (len >= 4 && Core_Set_Nav_Setting4(nvb::get32(p)) == 1) {
        ruk_stored_settings()->setting4 = nvb::get32(p);
        nav_settings_save();
      }
      return true;
    default:
      return false;
  }
}

int pksn_engine_command(const uint8_t* r, size_t len, int source) {
  pksn_result_set_source(source);
  if (len < 104) return 0;
  const uint16_t cmd = nvb::get16(r);
  bool accepted = false;
  switch (cmd) {
    case 290:
      if (r[4] == 0) {
        pksn_report_290();
        return 0;
      }
      accepted = r[4] == 1 && agpsmgr_set_op_mode(r[5]) == 1;
      break;
    case 292: {
      uint16_t mask = 0;
      for (int i = 0; i < 9; ++i)
        if (nvb::get32(r + 4 + 4 * i) != 0) mask = static_cast<uint16_t>(mask | (1u << i));
      Core_Set_Assist_Mask(mask);
      accepted = true;
      break;
    }
    case 485:
      assist_report_ttff();
      return 0;
    case 486: {
      uint8_t report[AGPS_MEAS_REPORT_LEN];
      if (agpsmgr_build_meas_report(report)) pksn_report_732(report);
      else pksn_report_733(agpsmgr_request_mode());
      return 0;
    }
    case 487:
      pksn_report_730();
      return 0;
    case 488: {
      uint8_t report[AGPS_LOC_REPORT_LEN];
      if (agpsmgr_stored_fix_recent(report)) {
        pksn_report_731(report);
        return 0;
      }
      break;
    }
    case 725: accepted = true; break;
    default:
      if (cmd >= 710 && cmd <= 720) accepted = assist_input_record(r, len) == 1;
      break;
  }
  pksn_command_result(cmd, accepted ? 3 : 2);
  return 0;
}

int pksn_record_input(const uint8_t* r, size_t len) {
  if (len < 28) return 0;
  const uint16_t cmd = nvb::get16(r);
  bool accepted = true;
  if (cmd == 243) {
    nvrec_save_host_pair(nvb::get32(r + 4), nvb::get32(r + 8));
  } else if (cmd == 244) {
    if (nvb::get32(r + 4) == 0) {
      nvrec_save_host_ref(0, 0.0, 0.0, 0);
    } else {
      // The float is kept by its bits in the record's word.
      nvrec_save_host_ref(1, nvb::getf64(r + 8), nvb::getf64(r + 16), static_cast<int32_t>(nvb::get32(r + 24)));
    }
  } else {
    accepted = false;
  }
  pksn_record_result(cmd, accepted ? 3 : 2);
  return 0;
}
