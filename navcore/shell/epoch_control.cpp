/*
 * Sends the chip its commands once per epoch and keeps the run state, the stored settings and the
 * NV image in step with that. The data reset reloads the image and starts a session;
 * pwr_cycle_step moves the state on as epochs are taken from the record store; ruk_epoch_control
 * then commands the chip, may save the image and sets RUN_RUNNING. These steps share the
 * file-level timing, settings and last save time.
 */
#include "shell/epoch_control.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "shell/chip_cmds.h"
#include "shell/chip_link.h"
#include "shell/chip_wire.h"
#include "shell/dbglog.h"
#include "shell/dtt_records.h"
#include "shell/engine_run.h"
#include "satdata/nvrec.h"
#include "solution/engine_ctx.h"

namespace cw = chip_wire;

namespace {

uint16_t g_chip_params[4] = {0xFFFF, 0xFFFF, 1000, 0};
uint32_t g_next_tick = 0;
bool g_saved = false;
int16_t g_saved_week = 0;
double g_saved_tow = 0;
uint32_t g_prev_tick = 0;
ruk_nav_settings g_settings{};

}  // namespace

// ---- run states ----

void Core_Request_Reinit() {
  // Selects RUN_PIPELINE_START, not RUN_REINIT: only the former makes the next epoch step resend
  // two chip parameters and zero the channel count.
  if (ruk_engine_ctx* c = Core_Get_Context()) c->run_state = RUN_PIPELINE_START;
}
void Core_Set_State_Halt() {
  if (ruk_engine_ctx* c = Core_Get_Context()) c->run_state = RUN_HALTED;
}
void Core_Clear_Cycle_Flag() { dtt_clear_cycle_flag(); }

void pwr_cycle_step(ruk_engine_ctx* ctx) {
  if (ctx == nullptr || dtt_cycle_flag() != 1) return;
  // The flag is used up before the state is looked at, so one flag moves the state at most one
  // step, and a halted engine consumes it without change.
  dtt_clear_cycle_flag();
  if (ctx->run_state == RUN_HALTED) return;
  Core_Set_Context(ctx);
  switch (ctx->run_state) {
    case RUN_SESSION_START:
      if (dtt_take_epoch()) ctx->run_state = RUN_PIPELINE_START;
      break;
    // A running engine waits in state 4 after a cycle without an epoch. ruk_epoch_control sends
    // nothing in this state, and the next epoch taken leads back to RUN_RUNNING.
    case 4:
      if (dtt_take_epoch()) ctx->run_state = RUN_RUNNING;
      break;
    case RUN_RUNNING:
      if (!dtt_take_epoch()) ctx->run_state = 4;
      break;
    case 7:
      if (dtt_take_epoch()) ctx->run_state = RUN_REINIT;
      break;
    default:
      break;
  }
}

// ---- session ----

void Core_Session_Init(ruk_engine_ctx* ctx) {
  ctx->run_state = RUN_SESSION_START;
  Core_Set_Context(ctx);
  ctx->geo_select_state = 0;
  g_chip_params[0] = 0xFFFF;
  g_chip_params[1] = 0xFFFF;
  g_chip_params[2] = 1000;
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
}

namespace {

void put_le32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
uint32_t get_le32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
         static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

}  // namespace

ruk_nav_settings* ruk_stored_settings() { return &g_settings; }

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
    if (interval >= 200 && interval <= 10000 &&
        Core_Set_Fix_Control(interval, get_le32(r + 4), get_le32(r + 8), t1, t2) == 1)
      return;
  }
  Core_Set_Fix_Control(1000, 0, 0, 0.0f, 0.0f);
  fix_control_save(n);
}

void ruk_data_reset(const ruk_init_cfg* cfg) {
  (void)cfg;
  nvrec_load_image();
  nvrec_apply_marks();
  ruk_engine_ctx* ctx = Core_Context_Bind();
  fix_control_load(ctx->nav_config);
  nav_settings_load();
  ports_set_ops(0, ruk_port_flush, ruk_port_noop, 16960);
  ports_set_ops(1, ruk_port_flush, ruk_port_noop, 16928);
  chip_frame_queue_reset();
  dtt_reset();
  // Zero means that no tick has been sent, so the first epoch counts from the current tick.
  g_next_tick = 0;
  // Has to follow nav_settings_load, because it applies the settings loaded there.
  Core_Session_Init(ctx);
  dt_session_mode();
}

// ---- per-epoch step ----

void ruk_chip_epoch(ruk_engine_ctx* ctx) {
  uint32_t c = ctx->nav_config->fix_interval;
  if (c == 0) c = 1000;
  // With 5000 sent last, an interval of 1000 and now at 7200, the search below steps through 6000
  // and 7000 to 8000. Its signed difference keeps the comparison right when the 32-bit tick wraps.
  uint32_t now = ctx->tick->tick;
  // Next measurement tick: one interval after the last, and after now.
  uint32_t g = (g_next_tick != 0 ? g_next_tick : now) + c;
  while (static_cast<int32_t>(g - now) <= 0) g += c;
  uint32_t count = 0, j = 0;
  int16_t week = 0;
  double tow = 0;
  float drift = 0;
  uint32_t k = 0;
  if (ctx->fix && ctx->fix->fix_type > 0 && Core_Get_Fix_Time(&week, &tow, &drift, &k) == 1) {
    double f = tow - std::floor(tow);
    // Aims at the next whole second, or at the one after when 0.3 s or less remains: a fraction of
    // 0.25 gives 750 ms, 0.75 gives 1250 ms.
    double l = f < 0.7 ? 1.0 : 2.0;
    double o = (l - f) * 1000.0;
    count = static_cast<uint32_t>(std::floor(o)) + k;
    // The part below a millisecond, in units of 1/262144 ms: 0.5 ms is 131072.
    uint32_t s = static_cast<uint32_t>(std::floor((o - std::floor(o)) * 262144.0));
    j = s + (ruk_engine_cfg()->osc_hz == 26000000 ? 48 : 32);
    // The added offset can pass a full millisecond: 0.9999 ms gives 262117 + 32 = 262149, which
    // becomes 5 with one more in count.
    if (j >= 262144) {
      j -= 262144;
      ++count;
    }
  }
  g_next_tick = g;
  chip_send_named("NEXT", g);
  uint8_t b[10] = {6, 0};
  for (int i = 0; i < 4; ++i) cw::put16(b + 2 + 2 * i, g_chip_params[i]);
  link_send_dt(cw::DT_CMD_CHIP, sizeof(b), b);
  // A nonzero count means the block above ran, so ctx->fix is not null here. j fits in 18 bits and
  // goes out as its top two bits and its low 16.
  if (count != 0 && ctx->fix->fix_type > 3) {
    chip_send_comd(4, 12, count, j >> 16, j & 0xFFFF);
    chip_send_comd(2, 28, ruk_engine_cfg()->setting16, 0);
  }
}

void ruk_epoch_control(ruk_engine_ctx* ctx) {
  if (ctx == nullptr || ctx->tick->word0 != 1) return;
  // Cleared before the state is tested, so an epoch that comes in a state not handled below is
  // dropped, not kept for later.
  ctx->tick->word0 = 0;
  switch (ctx->run_state) {
    case RUN_PIPELINE_START:
      chip_send_comd(3, 10, g_chip_params[0], g_chip_params[1]);
      ctx->meas_block->channel_count = 0;
      break;
    case RUN_REINIT:
    case RUN_RUNNING:
      break;
    default:
      return;
  }
  ruk_chip_epoch(ctx);
  static const uint8_t kNone[1] = {0};
  link_send_dt(cw::DT_CMD_EPOCH_DONE, 0, kNone);
  ruk_nv_save(0);
  if (Core_Check_Export_Limits() == 1) ruk_set_export_flag();
  ctx->run_state = RUN_RUNNING;
  g_prev_tick = ctx->tick->tick;
}

void ruk_nv_save(int forced) {
  ruk_engine_ctx* ctx = Core_Get_Context();
  if (ctx == nullptr) return;
  // The image's own time (its time record) dates the save.
  const uint8_t* tr = nvrec_image() + nvrec_where(NVR_TIME).position;
  int16_t week = static_cast<int16_t>(tr[4] | (tr[5] << 8));
  uint64_t bits = 0;
  for (int i = 7; i >= 0; --i) bits = (bits << 8) | tr[8 + i];
  double tow;
  std::memcpy(&tow, &bits, 8);
  // The negated range also catches a NaN from the image and turns it into 0.
  if (!(tow >= 0 && tow <= 604800)) tow = 0;
  if (!forced) {
    if (g_saved) {
      // The week term carries the age across a week change: from week 100 at 604000 s to week 101
      // at 1000 s is 604800 - 603000 = 1800 s, which still holds the save back.
      double age = (week - g_saved_week) * 604800.0 + std::floor(tow - g_saved_tow);
      if (age <= 1800) return;
    }
    // Only a good three-dimensional fix is worth keeping.
    if (ctx->fix->fix_type <= 4 || ctx->fix->pos_acc[0] >= 1000.0f || ctx->fix->solution_class != 3)
      return;
  }
  // This applies to a forced save too, which skips only the age and fix tests.
  if (ctx->nav_config->fix_interval == 0) return;
  rir_log(DBG_GPS, DBG_IF1, "UpdtNVS", "%s", "");
  if (nvrec_write_image()) {
    // The save time moves only after a successful write, so a failed write does not start a new
    // 1800 s wait.
    g_saved = true;
    g_saved_week = week;
    g_saved_tow = tow;
  }
  rir_log(DBG_GPS, DBG_IF1, "UpdtNVE", "%s", "");
}
