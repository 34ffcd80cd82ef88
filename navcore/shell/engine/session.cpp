/*
 * Prepares the engine for a session from what the NV image holds. The data reset loads the image,
 * binds the context and unpacks fix control and navigation settings; the session reset clears what
 * belongs to the old session; Core_Session_Init applies the unpacked settings to the context.
 * Settings and chip timing live in two file-level structures handed out by pointer, so a change
 * made through the pointer acts on the one shared copy.
 */
#include "shell/engine/session.h"

#include <cstring>

#include "satdata/assist/assist_store.h"
#include "satdata/assist/hrz_exchange.h"
#include "satdata/nvrec.h"
#include "satdata/run_states.h"
#include "satdata/subframe/week_extend.h"
#include "shell/link/chip_link.h"
#include "shell/link/chip_tests.h"
#include "shell/link/dtt_records.h"
#include "shell/engine/engine_run.h"
#include "shell/host/port.h"
#include "solution/ctx_services.h"
#include "shell/log/diag.h"
#include "solution/engine_ctx.h"
#include "solution/rm_steps.h"
#include "solution/startup_checks.h"

namespace {

ruk_chip_timing g_timing{0, 1000, {0xFFFF, 0xFFFF}};
ruk_nav_settings g_settings{};

void put_le32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
uint32_t get_le32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
         static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

}  // namespace

ruk_chip_timing* ruk_chip_timing_state() { return &g_timing; }
ruk_nav_settings* ruk_stored_settings() { return &g_settings; }

void Core_Session_Init(ruk_engine_ctx* ctx) {
  ruk_set_run_state(ctx, RUN_SESSION_START);
  // The Core_Set_ calls below take no context argument, so the context is made current before
  // them.
  Core_Set_Context(ctx);
  ctx->geo_select_state = 0;
  ruk_session_clear(ctx);
  g_timing.params[0] = 0xFFFF;
  g_timing.params[1] = 0xFFFF;
  g_timing.param_value = 1000;
  const ruk_nav_settings& s = g_settings;
  Core_Set_Dgps_Mode(s.dgps_mode);
  Core_Set_Sbas_Active(s.sbas_active);
  Core_Set_Nmea_Rates(s.nmea_rates[0], s.nmea_rates[1], s.nmea_rates[2]);
  Core_Set_Nav_Setting1(s.setting1);
  Core_Set_Nav_Setting4(s.setting4);
  Core_Set_Nav_Setting5(s.setting5);
  Core_Set_Sbas_Prn(s.sbas_prn);
  Core_Set_Sbas_Flag(s.sbas_option);
  ctx->nav_config->datum = s.datum;
  Core_Set_Session_Param(s.session_param);
  Core_Clear_Cycle_Flag();
  pwr_cycle_reset();
  sbas_state_clear();
}

namespace {

// The order counts: the restart marks are applied to the image just loaded, and fix control and
// settings are read after that. The two callers differ only in how the image is loaded. A null cfg
// stands for an interval of 1000 ms.
void data_reset(const ruk_init_cfg* cfg, void (*load_image)()) {
  load_image();
  nvrec_apply_marks();
  ruk_engine_ctx* ctx = Core_Context_Bind();
  fix_control_check(cfg != nullptr ? cfg->fix_interval : 1000);
  fix_control_load(ctx->nav_config);
  nav_settings_load();
  ports_set_ops(0, ruk_port_flush, ruk_port_noop, 16960);
  ports_set_ops(1, ruk_port_flush, ruk_port_noop, 16928);
  chip_frame_queue_reset();
  dtt_reset();
}

}  // namespace

void ruk_data_reset(const ruk_init_cfg* cfg) { data_reset(cfg, nvrec_load_image); }
void ruk_data_reset_on_wake(const ruk_init_cfg* cfg) { data_reset(cfg, nvrec_reload_image); }

void ruk_session_reset() {
  g_timing.next_tick = 0;
  chip_option_word_set(static_cast<uint16_t>(chip_option_word() & ~CHIP_OPTION_SENT));
  diag_clear();
  ruk_engine_ctx* ctx = Core_Get_Context();
  if (ctx == nullptr) ctx = Core_Context_Bind();
  if (ctx->sfaid) std::memset(ctx->sfaid, 0, sizeof(*ctx->sfaid));
  agpsmgr_reset();
  assist_store_clear();
  hrzx_reset();
  gps_week_state_load();
  rm_session_restart(ctx);
  dt_session_mode();
}

// The byte offsets here and in nav_settings_load have to match. Bytes 7, 17 to 19 and 40 to 63
// carry no setting and are stored as zero.
void nav_settings_save() {
  uint8_t r[64] = {};
  const ruk_nav_settings& s = g_settings;
  put_le32(r, s.dgps_mode);
  r[4] = s.sbas_active;
  r[5] = s.session_param;
  r[6] = s.setting1;
  put_le32(r + 8, s.setting4);
  put_le32(r + 12, s.setting5);
  r[16] = s.sbas_prn;
  put_le32(r + 20, s.sbas_option);
  for (int i = 0; i < 3; ++i) put_le32(r + 24 + 4 * i, s.nmea_rates[i]);
  put_le32(r + 36, s.datum);
  nvrec_save_nav_config(r);
}

void nav_settings_load() {
  uint8_t r[64];
  nvrec_load_nav_config(r);  // zeroes when invalid
  ruk_nav_settings& s = g_settings;
  s.dgps_mode = get_le32(r);
  s.sbas_active = r[4];
  s.session_param = r[5];
  s.setting1 = r[6];
  s.setting4 = get_le32(r + 8);
  s.setting5 = get_le32(r + 12);
  s.sbas_prn = r[16];
  s.sbas_option = get_le32(r + 20);
  for (int i = 0; i < 3; ++i) s.nmea_rates[i] = get_le32(r + 24 + 4 * i);
  s.datum = get_le32(r + 36);
}

void fix_control_save(const ruk_nav_config* n) {
  uint8_t r[28] = {};
  put_le32(r, n->fix_interval);
  put_le32(r + 4, n->fix_interval2);
  put_le32(r + 8, n->fix_interval3);
  uint32_t t;
  // The thresholds are stored by bit pattern as little-endian words, without rounding: 1.0f is
  // 0x3F800000, stored as 00 00 80 3F.
  std::memcpy(&t, &n->fix_threshold1, 4);
  put_le32(r + 12, t);
  std::memcpy(&t, &n->fix_threshold2, 4);
  put_le32(r + 16, t);
  nvrec_save_fix_control(r);
}

void fix_control_load(ruk_nav_config* n) {
  uint8_t r[28];
  if (nvrec_load_fix_control(r) == 1) {
    float t1, t2;
    uint32_t a = get_le32(r + 12), b = get_le32(r + 16);
    std::memcpy(&t1, &a, 4);
    std::memcpy(&t2, &b, 4);
    uint32_t interval = get_le32(r);
    // The range test runs first, so a stored interval of 100 never reaches Core_Set_Fix_Control; a
    // refusal by that function leads to the same defaults.
    if (interval >= 200 && interval <= 10000 &&
        Core_Set_Fix_Control(interval, get_le32(r + 4), get_le32(r + 8), t1, t2) == 1)
      return;
  }
  Core_Set_Fix_Control(1000, 0, 0, 0.0f, 0.0f);
  // Core_Set_Fix_Control is not given n, so n has to be the current context's record for the
  // defaults to be what is saved.
  fix_control_save(n);
}
