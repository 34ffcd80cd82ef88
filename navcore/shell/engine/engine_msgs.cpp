#include "shell/engine/engine_msgs.h"

#include <cstring>

#include "shell/link/chip_link.h"
#include "shell/link/chip_tests.h"
#include "shell/log/dbglog.h"
#include "shell/engine/epoch_control.h"
#include "shell/engine/host_records.h"
#include "shell/engine/hrz_text.h"
#include "shell/engine/param.h"
#include "shell/engine/receiver_tests.h"
#include "satdata/assist/qas_record.h"
#include "satdata/nvrec_bytes.h"
#include "satdata/rtcm/rtcm_step.h"
#include "solution/engine_ctx.h"
#include "solution/rm/power_ctl.h"
#include "solution/rm/vtimer.h"

namespace {

uint32_t le32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
         static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

}  // namespace

void engine_alc_reset() {
  if (alc_is_enabled()) alc_config(ALC_TYPE_NORMAL, 0, 0, 0, 0);
}

void engine_msg_handle(uint16_t id, const uint8_t* p, size_t len) {
  switch (id) {
    case 403:
      // The virtual timer's tick: the controller's step, then the next post.
      vt_update();
      if ((vt_get_users() & VT_USER_ALC) && alc_is_enabled()) alc_step(Core_Get_Context());
      vt_rearm();
      break;
    case 405:
      if (len >= 12) alc_set_rta_params(p[0], p[1], le32(p + 4), le32(p + 8));
      break;
    case 1010:
      engine_alc_reset();
      // The power switch itself is the chip control's; the image is saved
      // before the chip goes off.
      if (chip_link_state() == CHIP_LINK_RUNNING) ruk_nv_save(1);
      break;
    case 302:
      rtcm_process_input(Core_Get_Context());
      break;
    case 503:
      hrz_text_in(reinterpret_cast<const char*>(p), len);
      break;
    case 306:
      qas_record_message(p, static_cast<unsigned>(len));
      break;
    case 307:
      // uint16 year, then month, day, hour, minute and second.
      if (len >= 7) Core_Set_Host_Time(nvb::get16(p), p[2], p[3], p[4], p[5], p[6]);
      break;
    case 308:
      // Latitude, longitude (degrees) and height as doubles, then the time
      // laid out as in 307.
      if (len >= 31) {
        Core_Set_Host_Position(nvb::getf64(p), nvb::getf64(p + 8), nvb::getf64(p + 16), nvb::get16(p + 24), p[26],
                               p[27], p[28], p[29], p[30]);
      }
      break;
    default:
      break;
  }
}

bool engine_test_function(const uint8_t* p, size_t len) {
  if (len < 16) return false;
  const uint32_t test = le32(p);
  const uint8_t a = p[4];
  const uint32_t w = le32(p + 8);
  const uint8_t b = p[12];
  const uint16_t c = static_cast<uint16_t>(p[14] | (p[15] << 8));
  switch (test) {
    case 1:
      if (a != 0) chip_test_start(a);
      else chip_test_end();
      return true;
    case 3:
      if (a != 0) chip_signal_test_start(a, w);
      return true;
    case 4:
      chip_test_raw(b, a, c);
      return true;
    case 6:
      if (!pksn_test_start(c, a)) rir_log(DBG_MSG, DBG_ERR, "MPTEST", "%s", "ERR");
      return true;
    default:
      return false;
  }
}

void engine_cfg_host_time(const uint8_t* f) {
  uint16_t week = static_cast<uint16_t>(f[0] | (f[1] << 8));
  uint64_t bits = 0;
  for (int i = 0; i < 8; ++i) bits |= static_cast<uint64_t>(f[4 + i]) << (8 * i);
  double tow;
  std::memcpy(&tow, &bits, 8);
  uint32_t abits = le32(f + 12);
  float acc;
  std::memcpy(&acc, &abits, 4);
  ruk_set_host_gps_time(week, tow, acc);
}
