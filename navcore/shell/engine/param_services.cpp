// Small services of the parameter API: oscillator search range, host GPS
// time, the chip link port and the power-cycle commands.
#include <cmath>

#include "satdata/nvrec.h"
#include "shell/link/chip_cmds.h"
#include "shell/link/chip_link.h"
#include "shell/link/chip_time.h"
#include "shell/link/dtt_records.h"
#include "shell/engine/engine_run.h"
#include "shell/engine/param.h"
#include "shell/os/queue.h"
#include "solution/engine_ctx.h"
#include "solution/fix_output.h"
#include "solution/host_time.h"

namespace {

uint8_t g_aid = 0;
double g_host_acc_s = 0;
bool g_host_pending = false;
uint32_t g_host_seconds = 0;

int pwr_cycle_comd(uint8_t value) {
  if (ruk_is_engine_thread()) return chip_send_comd(1, value) == 0 ? 0 : -1;
  ruk_msg* m = ruk_msg_alloc(1 + RUK_MSG_EXTRA);
  if (m == nullptr) return -1;
  m->id = RUK_MSG_PWR_CYCLE_COMD;
  m->len = 1;
  ruk_msg_payload(m)[0] = value;
  if (ruk_msg_send(m) != 0) {
    ruk_msg_free(m);
    return -1;
  }
  return 0;
}

}  // namespace

int Core_Get_Tcxo_Search_Range() {
  const ruk_init_cfg* c = ruk_engine_cfg();
  if (c->osc_ppb == 2000) return 3500;
  if (c->osc_ppb == 2500) return 4000;
  return 2000;
}

int ruk_set_host_gps_time(uint16_t week, double tow, float accuracy_ms) {
  ruk_engine_ctx* ctx = Core_Get_Context();
  const uint32_t tick = ctx && ctx->tick ? ctx->tick->tick : 0;
  double us = static_cast<double>(accuracy_ms) * 1000.0;
  if (!(us >= 350000.0)) us = 350000.0;
  g_host_acc_s = us * 1e-6;
  // Taken like any host time: checked against the receiver's own, then held
  // as the assistance store's time aid.
  if (API_Set_GPS_Time(week, tow, g_host_acc_s, tick) == 1 && ctx && ctx->gps_time)
    ++ctx->gps_time->time_set_count;
  const bool in_week = std::isfinite(tow) && tow >= 0 && tow < 604800;
  const double whole = in_week ? std::floor(tow) : 0;
  if (g_aid) {
    // The chip's clock follows the host: UTC by the broadcast offset.
    if (!in_week) return 1;
    double offset = 0;
    Core_Get_Utc_Offset(&offset);
    const int leap = static_cast<int>(offset < 0 ? offset - 0.5 : offset + 0.5);
    chip_hal_time aid{};
    if (!chip_time_of_gps(week, static_cast<int64_t>(whole), leap, &aid)) return 1;
    aid.ms = (tow - whole) * 1000.0;
    aid.tick = tick;
    nvrec_save_time_set(static_cast<int16_t>(week), static_cast<uint32_t>(whole), 2, tow - whole);
    chip_send_time_aid(aid);
  } else {
    g_host_pending = true;
    g_host_seconds = static_cast<uint32_t>(week) * 604800u + static_cast<uint32_t>(whole);
  }
  return 1;
}

double ruk_host_time_accuracy_s() { return g_host_acc_s; }
bool ruk_host_time_pending(uint32_t* seconds) {
  if (seconds) *seconds = g_host_seconds;
  return g_host_pending;
}
void ruk_host_time_aid_set(uint8_t on) { g_aid = on; }
uint8_t ruk_host_time_aid() { return g_aid; }

ruk_port* chip_get_link_port() { return ruk_port_by_mask(0x80004); }

int pwr_cycle_comd_short() { return pwr_cycle_comd(1); }
int pwr_cycle_comd_long() { return pwr_cycle_comd(0); }

void dtt_buffer_bind_call() { dtt_buffer_bind(); }
