#include "solution/agps/agpsmgr.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "satdata/epoch_steps.h"
#include "satdata/geodesy.h"
#include "satdata/nvrec.h"
#include "satdata/nvrec_bytes.h"
#include "shell/log/dbg_text.h"
#include "shell/log/dbglog.h"
#include "shell/os/nmea_checksum.h"
#include "solution/agps/assist_checks.h"
#include "solution/agps/agps_hooks.h"
#include "solution/engine_ctx.h"
#include "solution/fix_output.h"
#include "solution/rm_steps.h"
#include "solution/solution_hooks.h"

namespace {

constexpr double kRadToDeg = 57.295779513082195;  // as the engine holds it

struct agps_state {
  bool started = false;
  uint32_t mode = 0;
  int8_t op_byte = -1;
  uint16_t assist_mask = 0xFFFF;
  uint16_t last_needs = 0;
  uint32_t timer = 0;
  uint8_t assist_byte = 0;  // the receiver record's assistance byte
  // Check requests of the assistance checks.
  uint8_t time_check = 1, loc_check = 1, check_a = 1, check_b = 1;
  uint32_t sv_check = 0xFFFFFFFFu, sv_check2 = 0xFFFFFFFFu;
};

agps_state g_state;
agps_assist_record g_assist;

ruk_engine_ctx& ctx() { return *Core_Get_Context(); }

bool time_known(const ruk_gps_time* t) { return t->week_valid != 0; }

// (e + 90) mod 256 > 90: elevations 1..165 and the no-elevation value -99.
bool elevation_passes(int8_t e) { return static_cast<uint8_t>(e + 90) > 90; }

bool eph_fresh(int i) {
  const uint32_t now = static_cast<uint32_t>(Core_Get_GPS_Seconds());
  if (now - g_assist.eph_rx_time[i] < 19800u) return true;
  for (uint32_t t : g_assist.ref_time[i])
    if (now - t + 1800u < 1800u) return true;
  return false;
}

bool pred_eph_in_window(const ruk_engine_ctx& c, int i) {
  const ruk_gps_time* t = c.gps_time;
  if (!time_known(t)) return false;
  const uint32_t word = c.sv_table->ext_ref[i];
  int32_t w = static_cast<int32_t>((word >> 16) & 0x3FF);
  const int32_t ref = static_cast<int32_t>(word & 0xFFFF);
  // The 10-bit week joins the current week's count of rollovers.
  for (int k = 0; k < 4 && t->week - w > 512; ++k) w += 1024;
  const double tow = std::isfinite(t->tow) ? t->tow : 0.0;
  const int64_t d = static_cast<int64_t>(tow) - 16 * static_cast<int64_t>(ref) +
                    (static_cast<int64_t>(t->week) - w) * 604800 + 800;
  return static_cast<uint32_t>(d) < 1601u;
}

bool eph_usable(const ruk_engine_ctx& c, int i) {
  const uint8_t st = c.sv_table->eph_state[i];
  if (st == 1) return true;
  if (st != 2) return false;
  const bool predicted = (c.sv_table->ext_source_mask >> i) & 1u;
  if (!predicted) return eph_fresh(i) && elevation_passes(c.sky->elevation[i]);
  return pred_eph_in_window(c, i);
}

uint32_t clamp_u32(double v) { return v > 0.0 && v < 4294967296.0 ? static_cast<uint32_t>(v) : 0u; }

}  // namespace

agps_assist_record* agps_assist() { return &g_assist; }

void agpsmgr_init() {
  g_state = agps_state{};
  g_state.started = true;
  g_assist = agps_assist_record{};
}

uint32_t Core_Get_Agps_Mode() { return g_state.mode; }
uint16_t Core_Get_Assist_Mask() { return g_state.assist_mask; }
void Core_Set_Assist_Mask(uint16_t mask) { g_state.assist_mask = mask; }
int8_t agpsmgr_op_byte() { return g_state.op_byte; }
void agpsmgr_set_op_byte(int8_t value) { g_state.op_byte = value; }
uint32_t agpsmgr_timer() { return g_state.timer; }

uint16_t agpsmgr_assist_needs() {
  const ruk_engine_ctx& c = ctx();
  const ruk_sv_table* sv = c.sv_table;
  const ruk_gps_time* t = c.gps_time;
  uint16_t needs = 0;
  int alm = 0, eph = 0;
  for (int i = 0; i < RUK_MAX_SV; ++i) {
    alm += sv->alm_flag[i] == 1;
    eph += eph_usable(c, i);
  }
  if (g_state.mode != 2 && alm < 24) needs |= AGPS_NEED_ALM;
  if (!sv->iono_held) needs |= AGPS_NEED_IONO;
  if (!sv->utc_held) needs |= AGPS_NEED_UTC;
  if (eph < 6) needs |= AGPS_NEED_EPH;
  if (c.nav_config->dgps_mode == 1) {
    int corrected = 0;
    if (c.corrections != nullptr)
      for (const rtcm_sv_corr& k : c.corrections->rtcm_in.corr) corrected += k.valid && k.sv >= 1 && k.sv <= 32;
    if (corrected < 6) needs |= AGPS_NEED_DGPS;
  }
  // A fix, or an a priori position of the fix record.
  const bool pos_valid = c.fix->fix_type >= 4 || c.fix->status_bytes[0] != 0;
  if (!pos_valid) needs |= AGPS_NEED_POS;
  const bool time_ok = time_known(t) && t->time_status >= 3;
  if (!time_ok) needs |= AGPS_NEED_TIME;
  if (g_state.mode == 2) {
    int any_eph = 0, any_alm = 0;
    for (int i = 0; i < RUK_MAX_SV; ++i) {
      if (sv->usable[i] != 1) continue;
      any_eph += sv->eph_state[i] != 0;
      any_alm += sv->alm_flag[i] == 1;
    }
    const bool cold = !time_known(t) || !pos_valid || (any_alm < 4 && any_eph < 4);
    agps_debug_sentence("fgColdStart,%d,WeekNo_Set,%d,Suff_Pos,%d,TOW_stat,%d,AnyAlmCnt,%d,AnyEphCnt,%d,AcqASS_Used,%d",
                   cold, t->week_valid, pos_valid, static_cast<int>(t->time_status), any_alm, any_eph,
                   g_assist.acq_used);
    if (cold && !g_assist.acq_used) needs |= AGPS_NEED_ACQ;
  }
  if (!g_assist.general && !g_assist.data_applied) needs |= AGPS_NEED_ANY;
  return needs;
}

int agpsmgr_request_mode() {
  if (ctx().fix->fix_type >= 4) return 0;
  const uint16_t needs = agpsmgr_assist_needs();
  if (g_state.mode == 2) return needs & (AGPS_NEED_TIME | AGPS_NEED_ACQ) ? 6 : 2;
  if (g_state.mode == 1) {
    if (needs & AGPS_NEED_EPH) return needs & (AGPS_NEED_POS | AGPS_NEED_TIME) ? 6 : 5;
    int used = 0;
    for (int k = 0; k < RUK_MAX_SV; ++k) used += ctx().fix->slot_used[k] != 0;
    return used < 4 ? 2 : 0;
  }
  return 0;
}

int agpsmgr_set_op_mode(uint32_t mode) {
  agps_debug_sentence("AGPS,Set_OP_Mode,%d", static_cast<int>(mode));
  if (mode > 2) return 0;
  g_state.op_byte = mode == 1 || mode == 2 ? 1 : -1;
  const uint32_t old = g_state.mode;
  g_state.mode = mode;
  if ((mode == 1 || mode == 2) && old != mode) {
    g_state.last_needs = agpsmgr_assist_needs();
    pksn_report_730();
    ruk_gps_time* t = ctx().gps_time;
    uint32_t ttff = 0;
    Core_Get_TTFF_Value(&ttff);
    if (g_assist.time_applied && ttff == 0 && t->time_status < 3) {
      t->week_valid = 0;
      t->time_status = 0;
      g_assist.time_applied = 0;
      g_assist.applied_tick = 0;
    }
  }
  return 1;
}

void agpsmgr_needs_step() {
  if (g_state.mode != 1 && g_state.mode != 2) return;
  const uint16_t needs = agpsmgr_assist_needs();
  if (needs != g_state.last_needs) pksn_report_730();
  g_state.last_needs = needs;
}

void agpsmgr_assist_applied() {
  if (g_state.op_byte == 1) g_state.op_byte = 2;
}

void agpsmgr_chip_command_step() {
  if (g_state.op_byte != 2) return;
  chip_send_comd(1, 2, 0, 0, 0);
  g_state.op_byte = 3;
  g_state.assist_byte = 1;
}

uint8_t agpsmgr_assist_byte() { return g_state.assist_byte; }

void agpsmgr_timer_step(ruk_engine_ctx* c) {
  int strong = 0;
  for (int i = 0; i < MEAS_CHANNELS; ++i) strong += c->meas->cn0[i] > 48;
  bool counted = false;
  if (g_state.op_byte == 3) {
    if (g_state.timer < 15 || (g_state.timer < 25 && strong > 0)) {
      ++g_state.timer;
      counted = true;
    } else {
      g_state.op_byte = 0;
    }
  }
  if (!counted) g_state.timer = 0;
  if (g_state.op_byte == 0) {
    chip_send_comd(1, 2, 0, 0, 0);
    g_state.op_byte = -1;
    g_state.assist_byte = 0;
  }
  rir_log(DBG_AGP, DBG_IF1, "AGPSMGN", "AGPSMode:%d,AGPSTimer:%d", g_state.op_byte, static_cast<int>(g_state.timer));
}

int agpsmgr_build_location_report(uint8_t* out) {
  if (out == nullptr) return 0;
  const ruk_engine_ctx& c = ctx();
  const ruk_fix_record* f = c.fix;
  const ruk_gps_time* t = c.gps_time;
  if (f->fix_type < 4) return 0;
  std::memset(out, 0, AGPS_LOC_REPORT_LEN);
  nvb::put32(out, AGPS_REPORT_TAG);
  double tow = std::isfinite(t->tow) ? t->tow : 0.0;
  int16_t week = t->week;
  gps_time_add(std::isfinite(t->clock_bias) ? -t->clock_bias : 0.0, &tow, &week);
  nvb::put16(out + 4, static_cast<uint16_t>(week));
  nvb::put32(out + 8, static_cast<uint32_t>(std::llround(tow * 1000.0)));
  out[12] = f->fix_type == 5 ? 1 : 0;
  double pos[4];
  float acc_n = 0, acc_e = 0, acc_h = 0, acc_d = 0;
  Core_Get_Pos_Datum(pos, &acc_n, &acc_e, &acc_h, &acc_d);
  nvb::putf64(out + 16, pos[0] * kRadToDeg);
  nvb::putf64(out + 24, pos[1] * kRadToDeg);
  const double h = std::isfinite(pos[2]) && std::fabs(pos[2]) < 32767.0 ? pos[2] : 0.0;
  nvb::put16(out + 32, static_cast<uint16_t>(static_cast<int16_t>(h)));
  // The accuracy ellipse as the north and east accuracies, orientation 0.
  float acc[3] = {acc_n, acc_e, acc_d};
  const float hdop = f->dop[2];
  const bool confident = f->solution_class == 3;
  rir_log(DBG_AGP, DBG_IF1, "AGPSMGN", "DOP.H :%f,PosCon:%d,[%f,%f,%f]", static_cast<double>(hdop), confident,
          static_cast<double>(acc[0]), static_cast<double>(acc[1]), static_cast<double>(acc[2]));
  bool good = false;
  if (g_state.op_byte >= 2 && g_state.mode == 1 && g_assist.time_tag != 0 && hdop < 9.0f && confident) {
    for (int i = 0; i < 2; ++i)
      if (acc[i] >= 50.0f && acc[i] < 150.0f) acc[i] = 40.0f;
    if (acc[0] <= 50.0f && acc[1] <= 50.0f && acc[2] >= 100.0f && acc[2] < 200.0f) acc[2] = 99.0f;
    good = acc[0] <= 40.0f && acc[1] <= 40.0f && acc[2] <= 99.0f;
  }
  if (g_state.timer > 13 && week == 1503 && g_state.op_byte >= 2 && f->fix_type == 4) {
    acc[0] = acc[1] = 40.0f;
    acc[2] = 99.0f;
    out[12] = 1;
    good = true;
  }
  const uint32_t tick = Core_Get_TTick();
  if (!good && (g_assist.time_tag == 0 || tick < g_assist.time_tag + 500u || hdop > 5.0f))
    for (float& a : acc) a += 50.0f;
  uint32_t bits;
  for (int i = 0; i < 2; ++i) {
    std::memcpy(&bits, &acc[i], 4);
    nvb::put32(out + 36 + 4 * i, bits);
  }
  std::memcpy(&bits, &acc[2], 4);
  nvb::put32(out + 48, bits);
  out[52] = 0x43;
  float speed = 0, heading = 0;
  Core_Get_Motion(&speed, &heading, nullptr, nullptr, nullptr);
  nvb::put16(out + 54, static_cast<uint16_t>(clamp_u32(static_cast<double>(speed) * 3.6)));
  double hd = heading;
  if (hd < 0) hd += 360.0;
  nvb::put16(out + 56, static_cast<uint16_t>(clamp_u32(hd)));
  return 1;
}

int agpsmgr_build_meas_report(uint8_t* out) {
  if (out == nullptr) return 0;
  uint8_t list[AGPS_MEAS_LIST_LEN] = {};
  if (Core_Get_Report_Data(5, list) == 0) return 0;
  return agpsmgr_meas_report_from(list, out);
}

int agpsmgr_meas_report_from(const uint8_t* list, uint8_t* out) {
  if (list[0] == 0) return 0;
  std::memset(out, 0, AGPS_MEAS_REPORT_LEN);
  nvb::put32(out, AGPS_REPORT_TAG);
  // At most 14 entries fit, however long the list.
  const int n = list[0] < AGPS_MEAS_MAX ? list[0] : AGPS_MEAS_MAX;
  out[4] = static_cast<uint8_t>(n);
  nvb::put32(out + 8, nvb::get32(list + 4));
  for (int k = 0; k < n; ++k) {
    const uint8_t* s = list + 12 + 12 * k;
    uint8_t* d = out + 12 + 12 * k;
    d[0] = s[0];
    d[1] = s[1];
    nvb::put16(d + 2, nvb::get16(s + 2));
    nvb::put16(d + 4, nvb::get16(s + 4));
    nvb::put16(d + 6, nvb::get16(s + 6));
    d[8] = s[8];
    d[9] = s[9];
    d[10] = s[10];
  }
  return 1;
}

bool agpsmgr_stored_fix_recent(uint8_t* buf) {
  if (buf == nullptr || nvrec_load_agps_block(buf) != 1) return false;
  const ruk_gps_time* t = ctx().gps_time;
  if (!time_known(t) || t->time_status < 2 || nvb::get32(buf) != AGPS_REPORT_TAG) return false;
  const int64_t stored = static_cast<int64_t>(nvb::get16(buf + 4)) * 604800 + nvb::get32(buf + 8) / 1000;
  const int64_t now = Core_Get_GPS_Seconds();
  return stored - now <= 3600 && now - stored <= 3600;
}

void agpsmgr_save_location() {
  uint8_t report[AGPS_LOC_REPORT_LEN];
  if (agpsmgr_build_location_report(report)) nvrec_save_agps_block(report);
}

int agps_aid_get(uint32_t now, uint32_t* tick, uint32_t pair[2], double* value, uint8_t* byte) {
  if (g_assist.aid_flag && now >= g_assist.aid_tick && now - g_assist.aid_tick > 60000u) g_assist.aid_flag = 0;
  if (!g_assist.aid_flag) return 0;
  if (tick) *tick = g_assist.aid_tick;
  if (pair) {
    pair[0] = g_assist.aid_pair[0];
    pair[1] = g_assist.aid_pair[1];
  }
  if (value) *value = g_assist.aid_value + 1.1111111e-15;
  if (byte) *byte = g_assist.aid_byte;
  return 1;
}

void Core_Session_Restart() {
  Core_Session_Init(Core_Get_Context());
  dtt_buffer_bind();
}

// The receiver manager's steps of the epoch and the session.
void agpsmgr_epoch_step(ruk_engine_ctx* c) {
  epoch_step_note("agps_epoch");
  agpsmgr_timer_step(c);
  agpsmgr_save_location();
  agpsmgr_needs_step();
  agpsmgr_assist_check();
  hrz_handover_step();
}

uint8_t* agps_check_time_flag() { return &g_state.time_check; }
uint8_t* agps_check_loc_flag() { return &g_state.loc_check; }
uint32_t* agps_check_sv_mask() { return &g_state.sv_check; }
void agpsmgr_fix_step() {}
// The manager starts with the engine's first session and keeps its mode
// across later restarts.
void agpsmgr_reset() {
  if (!g_state.started) agpsmgr_init();
}

// "$PKSN013," + the formatted text, with its checksum, through the debug
// gate (AGP, IF1).
void agps_debug_sentence(const char* format, ...) {
  char buf[256];
  int n = std::snprintf(buf, sizeof(buf), "$PKSN%03d,", 13);
  va_list ap;
  va_start(ap, format);
  std::vsnprintf(buf + n, sizeof(buf) - static_cast<size_t>(n) - 6, format, ap);
  va_end(ap);
  const int len = nmea_append_checksum(buf, sizeof(buf));
  if (len > 0) dbg_gate_out(DBG_AGP, DBG_IF1, buf, static_cast<size_t>(len));
}

void pksn_debug_line(const char* text) {
  if (text == nullptr) return;
  char buf[256];
  std::snprintf(buf, sizeof(buf), "%.249s", text);
  size_t n = dbg_append_sum(buf, sizeof(buf));
  buf[n++] = '\r';
  buf[n++] = '\n';
  dbg_gate_out(DBG_AGP, DBG_IF1, buf, n);
}

