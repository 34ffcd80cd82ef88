/*
 * Compares the assistance held in the assist record with the engine's own time, fix and broadcast
 * ephemerides, and builds the texts posted to the assistance agent. Each comparison waits on a
 * one-shot request and clears it only once the difference is printed, so a check stays open over
 * the epochs until both sides of it are available. The hand-over step runs apart from the checks:
 * it asks the exchange what is ready, posts the matching text, then serves a request flagged by
 * the agent's message. The texts all leave through one posting helper.
 */
#include "solution/agps/assist_checks.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "satdata/assist/assist_store.h"
#include "satdata/assist/hrz_exchange.h"
#include "satdata/geodesy.h"
#include "satdata/orbit/eph_words.h"
#include "satdata/orbit/eph_state_at.h"
#include "satdata/orbit/orbit_model.h"
#include "shell/log/dbg_text.h"
#include "shell/log/dbglog.h"
#include "solution/agps/agps_hooks.h"
#include "solution/agps/agpsmgr.h"
#include "solution/engine_ctx.h"

namespace {

// Set by hrz_request_set and consumed by the next hrz_handover_step; several requests within one
// epoch collapse into one.
uint8_t g_hrz_request = 0;

enum { KEY_HRZ_TEXT = 26, MOD_RUK = 1, MOD_AGENT = 4 };

// Copies the text into a zero-filled buffer, so anything beyond 255 characters is cut and the end
// is always terminated.
int post_text(const char* text, const char* err) {
  char buf[256] = {};
  std::snprintf(buf, sizeof buf, "%s", text);
  if (ksn_agps_set_param(KEY_HRZ_TEXT, buf, MOD_RUK, MOD_AGENT) != 0) {
    pksn_debug_printf("%s", err);
    return -1;
  }
  return 0;
}

}  // namespace

// The text is framed as a debug record in one ring and scrambled into a second, then drained to a
// flat buffer. That buffer has no terminator, so its length goes with it.
void assist_check_line(int sv, int week, int tow, int iod, double orbit_m, double clock_ns) {
  char text[112];
  std::snprintf(text, sizeof text, "BCHK,%d,WN,%d,Tow,%d,BIOD,%d,OrbD_m,%.1f,ClkBD_ns,%.1f", sv, week, tow, iod,
                orbit_m, clock_ns);
  uint8_t a[128], b[128];
  ruk_ring framed, scrambled;
  ring_init(&framed, a, sizeof a);
  ring_init(&scrambled, b, sizeof b);
  uint8_t* hash = dbg_record_begin(&framed, text, false);
  dbg_record_end(&framed, hash);
  dbg_ring_scramble_copy(&framed, &scrambled);
  char out[128];
  size_t n = 0;
  while (!ring_is_empty(&scrambled) && n < sizeof out) out[n++] = static_cast<char>(ring_get(&scrambled));
  dbg_gate_out(DBG_GPS, DBG_IF1, out, n);
}

void agpsmgr_assist_check() {
  ruk_engine_ctx* c = Core_Get_Context();
  if (!c || !c->gps_time || !c->sv_table) return;
  const ruk_gps_time* g = c->gps_time;
  // A non-finite time of week must stop here, because it is cast to int and fed to the orbit
  // evaluation below.
  if (!g->week_valid || g->time_status == 0 || !std::isfinite(g->tow)) return;
  agps_assist_record* a = agps_assist();
  uint8_t* time_check = agps_check_time_flag();
  uint8_t* loc_check = agps_check_loc_flag();
  uint32_t* sv_check = agps_check_sv_mask();
  const uint32_t tick = c->tick ? c->tick->tick : 0;
  if (*time_check && g->time_status == 11 && a->week > 0) {
    // The engine time is wound back to the tick at which the assisted time arrived. If 1000.0 s
    // arrived at tick 5000 and the engine has 1002.5 s at tick 7000, the difference is 1000.0 -
    // (1002.5 - 2.0) = -0.5 s. The signed tick difference stays right across a tick wrap.
    const double dif = (a->week * 604800.0 + a->tow) -
                       (g->week * 604800.0 + g->tow - static_cast<int32_t>(tick - a->tick) / 1000.0);
    agps_debug_sentence("CHK,Time,Dif_sec,%.9f", dif);
    *time_check = 0;
  }
  if (*loc_check && c->fix && c->fix->fix_type == 5 && a->pos_valid) {
    const double llh[3] = {a->lat, a->lon, a->height};
    double e[3];
    const geo_datum d = geo_datum_wgs84();
    geo_llh_to_ecef(llh, &d, e);
    const double dx = e[0] - c->fix->pos_ecef[0], dy = e[1] - c->fix->pos_ecef[1], dz = e[2] - c->fix->pos_ecef[2];
    agps_debug_sentence("CHK,Loc,Dif_m,%.1f", std::sqrt(dx * dx + dy * dy + dz * dz));
    *loc_check = 0;
  }
  const ruk_sv_table* t = c->sv_table;
  const assist_store* s = assist_store_get();
  for (int i = 0; i < 32; ++i) {
    const uint32_t bit = 1u << i;
    if (!(*sv_check & bit) || !a->eph_flag[i]) continue;
    if (t->eph_state[i] != 1 || !(t->eph_recorded_mask & bit)) continue;
    const eph_raw bcast = eph_from_slot(t->eph[i]);
    eph_raw aided;
    eph_unpack_words3(s->eph[i], &aided);
    sv_state sb{}, sa{};
    // An SV whose orbit fails on either side keeps its request bit and is tried again next epoch.
    if (!eph_state_at(bcast, i + 1, g->week, g->tow, &sb) || !eph_state_at(aided, i + 1, g->week, g->tow, &sa)) continue;
    *sv_check &= ~bit;
    const double dx = sb.pos[0] - sa.pos[0], dy = sb.pos[1] - sa.pos[1], dz = sb.pos[2] - sa.pos[2];
    const int iod = static_cast<int>((bcast.words[8] >> 16) & 0xFFu);
    assist_check_line(i + 1, g->week, static_cast<int>(g->tow), iod, std::sqrt(dx * dx + dy * dy + dz * dz),
                      std::fabs(sb.clk_bias - sa.clk_bias) * 1e9);
  }
}

// Bit 0 stands for SV 1, so mask 0x5 gives "PKSNRTSEPH,1,3". With all 32 SVs the text has 97
// characters and fits.
int hrz_rts_text(uint32_t mask) {
  char text[256];
  int n = std::snprintf(text, sizeof text, "PKSNRTSEPH");
  for (int s = 0; s < 32; ++s)
    if (mask & (1u << s)) n += std::snprintf(text + n, sizeof text - static_cast<size_t>(n), ",%d", s + 1);
  return post_text(text, "HRZ_Out_New_Eph_Notification,ksn_gps_agps_set_param Err!");
}

// Each word is cut to its low 24 bits and takes seven characters with its comma; 24 of them after
// the 12-character head make 180.
int hrz_send_eph_text(int sv, const uint32_t words[24]) {
  char text[256];
  int n = std::snprintf(text, sizeof text, "PKSNDTEPH,%02X", sv & 0xFF);
  for (int k = 0; k < 24; ++k)
    n += std::snprintf(text + n, sizeof text - static_cast<size_t>(n), ",%06X", words[k] & 0xFFFFFFu);
  return post_text(text, "HRZ_Out_New_Eph_Data,ksn_gps_agps_set_param Err!");
}

// The count is written as given, so the caller must pass the number of non-zero flags.
int hrz_request_text(int week, int tow, int count, const uint8_t flags[32]) {
  char text[256];
  int n = std::snprintf(text, sizeof text, "PKSNRQTEPH,%d,%d,%d", week, tow, count);
  for (int s = 0; s < 32; ++s)
    if (flags[s]) n += std::snprintf(text + n, sizeof text - static_cast<size_t>(n), ",%d", s + 1);
  return post_text(text, "HRZ_Out_Req_HRZ_Data,ksn_agps_set_param Err!");
}

void hrz_request_set() { g_hrz_request = 1; }

void hrz_handover_step() {
  uint32_t mask = 0;
  const int r = hrzx_send_ready(&mask);
  if (r == 1) {
    pksn_debug_printf("HRZ_Send_NewEph,Handshake with HRZ!!");
    hrz_rts_text(mask);
  } else if (r == 2) {
    // At most one ephemeris goes out per call; further ones wait for later epochs.
    int sv = 0;
    uint32_t words[24];
    if (hrzx_next_eph(&sv, words)) {
      pksn_debug_printf("HRZ_Send_NewEph,Send new BRDC SV %d to HRZ!!", sv);
      hrz_send_eph_text(sv, words);
    }
  }
  if (!g_hrz_request) return;
  // Cleared before the checks below, so a request that finds no SV or no valid time is dropped
  // until the agent asks again.
  g_hrz_request = 0;
  uint8_t flags[32];
  hrzx_request_svs(flags);
  int count = 0;
  for (uint8_t f : flags) count += f != 0;
  if (count == 0) return;
  const ruk_engine_ctx* c = Core_Get_Context();
  const ruk_gps_time* g = c ? c->gps_time : nullptr;
  if (!g || !g->week_valid || !std::isfinite(g->tow)) {
    pksn_debug_printf("HRZ_ReqData,HRZ_TIME,FAIL,%d,%d", g ? g->week : 0, g && std::isfinite(g->tow) ? static_cast<int>(g->tow) : 0);
    return;
  }
  hrz_request_text(g->week, static_cast<int>(g->tow), count, flags);
}
