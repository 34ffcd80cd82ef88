#include "satdata/assist/hrz_exchange.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "ephext/pred_record.h"
#include "satdata/assist/assist_store.h"
#include "satdata/assist/flash_eph.h"
#include "satdata/nvrec.h"
#include "satdata/orbit/eph_words.h"
#include "solution/engine_ctx.h"

namespace {

struct exchange {
  uint32_t send_mask;    // broadcast ephemerides not yet taken by the generator
  uint32_t pending;      // announced
  uint8_t ready;         // cleared to send
  uint8_t offered;       // SV offered, 0 none
  uint8_t host_valid;
  uint32_t host_mask;
  uint8_t receiving;
  int32_t sent_time[32];  // slot time of the ephemeris last taken
};
exchange g_x;
// Kept over session resets (stored in the NV image).
uint32_t g_ext_disabled = 0, g_bcast_disabled = 0;

void store_masks() {
  const uint32_t m[3] = {g_x.send_mask, g_ext_disabled, g_bcast_disabled};
  nvrec_save_ext_masks(m);
}

// Every write of the send mask goes through here so that a change is stored.
void set_send_mask(uint32_t m) {
  if (m == g_x.send_mask) return;
  g_x.send_mask = m;
  store_masks();
}

inline uint32_t bits(uint32_t w, int hi, int lo) { return ((w & 0xFFFFFFu) >> lo) & ((1u << (hi - lo + 1)) - 1u); }

const ruk_gps_time* known_time() {
  const ruk_engine_ctx* c = Core_Get_Context();
  const ruk_gps_time* g = c ? c->gps_time : nullptr;
  return g && g->week_valid && g->time_status > 0 && std::isfinite(g->tow) ? g : nullptr;
}

int32_t slot_time(const uint8_t* slot) {
  int32_t t;
  std::memcpy(&t, slot, 4);
  return t;
}

uint32_t get_le(const uint8_t* p, int n) {
  uint32_t v = 0;
  for (int i = n - 1; i >= 0; --i) v = v << 8 | p[i];
  return v;
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

}  // namespace

void hrzx_reset() {
  const uint32_t send = g_x.send_mask;
  g_x = exchange{};
  g_x.send_mask = send;
}

uint32_t hrzx_send_mask() { return g_x.send_mask; }
uint32_t eph_ext_disabled_mask() { return g_ext_disabled; }
uint32_t eph_bcast_disabled_mask() { return g_bcast_disabled; }

void hrzx_masks_load(const uint32_t masks[3]) {
  g_x.send_mask = masks[0];
  g_ext_disabled = masks[1];
  g_bcast_disabled = masks[2];
}

namespace {

// Disabling one kind: every SV holding an ephemeris of that kind (held
// state 1 broadcast, 2 extension) loses it to expiry and is marked replaced.
void disable_held(int held, uint32_t* mask) {
  ruk_engine_ctx* c = Core_Get_Context();
  if (c && c->sv_table)
    for (int s = 0; s < 32; ++s)
      if (c->sv_table->eph_state[s] == held) {
        c->sv_table->eph_expired[s] = 1;
        eph_replaced_set(s + 1);
      }
  *mask = 0xFFFFFFFFu;
  store_masks();
}

void enable(uint32_t* mask) {
  *mask = 0;
  store_masks();
}

}  // namespace

void eph_bcast_enable() { enable(&g_bcast_disabled); }
void eph_bcast_disable() { disable_held(1, &g_bcast_disabled); }
void eph_ext_enable() { enable(&g_ext_disabled); }
void eph_ext_disable() { disable_held(2, &g_ext_disabled); }

uint32_t hrzx_pending_svs() {
  if (!known_time()) return 0;
  const ruk_sv_table* t = Core_Get_Context()->sv_table;
  for (int s = 0; s < 32; ++s) {
    const uint32_t bit = 1u << s;
    const bool held = t->eph_state[s] == 1 && t->eph_bcast_mark[s] && !t->eph_expired[s];
    uint32_t m = g_x.send_mask;
    if (held && slot_time(t->eph[s]) != g_x.sent_time[s]) m |= bit;
    if (!held) m &= ~bit;
    set_send_mask(m);
  }
  return g_x.send_mask;
}

int hrzx_send_ready(uint32_t* mask) {
  if (!known_time()) return 0;
  if (g_x.ready) {
    *mask = g_x.pending;
    return 2;
  }
  g_x.pending = hrzx_pending_svs();
  g_x.offered = 0;
  *mask = g_x.pending;
  return g_x.pending ? 1 : 0;
}

void hrzx_clear_to_send() {
  if (g_x.pending) g_x.ready = 1;
}

int hrzx_get_bcast_eph(int sv, uint32_t words[24]) {
  const ruk_gps_time* g = known_time();
  if (!g || sv < 1 || sv > 32) return 0;
  const ruk_sv_table* t = Core_Get_Context()->sv_table;
  const int s = sv - 1;
  if (t->eph_state[s] == 0) return 0;
  const eph_raw e = eph_from_slot(t->eph[s]);
  for (int k = 0; k < 24; ++k) words[k] = e.words[k] & 0xFFFFFFu;
  int32_t week = week10_resolve(bits(words[0], 23, 14), g->week);
  const int64_t d = static_cast<int64_t>(g->week) * 604800 + static_cast<int64_t>(g->tow) -
                    16 * static_cast<int64_t>(bits(words[5], 15, 0)) - static_cast<int64_t>(week) * 604800;
  if (d > 302400) ++week;
  else if (d < -302400) --week;
  words[0] = (words[0] & ~(0x3FFu << 14)) | (static_cast<uint32_t>(week) & 0x3FFu) << 14;
  if (!(g_x.pending & (1u << s))) set_send_mask(g_x.send_mask & ~(1u << s));
  return 1;
}

int hrzx_next_eph(int* sv, uint32_t words[24]) {
  if (g_x.pending == 0) g_x.ready = 0;
  for (int s = 0; s < 32; ++s) {
    const uint32_t bit = 1u << s;
    if (!(g_x.pending & bit)) continue;
    if (hrzx_get_bcast_eph(s + 1, words)) {
      g_x.offered = static_cast<uint8_t>(s + 1);
      *sv = s + 1;
      return 1;
    }
    g_x.pending &= ~bit;
    set_send_mask(g_x.send_mask & ~bit);
  }
  if (g_x.pending == 0) g_x.ready = 0;
  *sv = 0;
  std::memset(words, 0, 24 * sizeof(uint32_t));
  return 0;
}

int hrzx_ack_eph(int sv) {
  if (!g_x.ready || sv < 1 || sv > 32 || sv != g_x.offered) return 0;
  const uint32_t bit = 1u << (sv - 1);
  g_x.pending &= ~bit;
  set_send_mask(g_x.send_mask & ~bit);
  const ruk_engine_ctx* c = Core_Get_Context();
  if (c && c->sv_table) g_x.sent_time[sv - 1] = slot_time(c->sv_table->eph[sv - 1]);
  g_x.offered = 0;
  if (g_x.pending == 0) g_x.ready = 0;
  return 1;
}

void hrzx_request_svs(uint8_t flags[32]) {
  std::memset(flags, 0, 32);
  const ruk_engine_ctx* c = Core_Get_Context();
  if (g_x.receiving || !c || !c->sv_table || (c->filter && c->filter->reset_request == 2)) return;
  const ruk_sv_table* t = c->sv_table;
  const ruk_gps_time* g = known_time();
  const bool three_d = c->fix && c->fix->fix_type == 5;
  for (int s = 0; s < 32; ++s) {
    if (t->pred_verdict[s] == 2 || (g_ext_disabled >> s & 1u)) continue;
    const int8_t el = c->sky ? c->sky->elevation[s] : -99;
    if (el >= -90 && el <= -1) continue;
    bool need = false;
    if (t->eph_state[s] == 0) {
      need = true;
    } else if (t->eph_state[s] == 2 && (t->ext_source_mask & (1u << s))) {
      need = true;
      if (g) {
        const int32_t wk = week10_resolve(t->ext_ref[s] >> 16 & 0x3FFu, g->week);
        const int64_t ref = static_cast<int64_t>(wk) * 604800 + 16 * static_cast<int64_t>(t->ext_ref[s] & 0xFFFFu);
        const int64_t now = static_cast<int64_t>(g->week) * 604800 + static_cast<int64_t>(g->tow);
        if (std::llabs(now - ref) <= 800) need = false;
      }
    }
    if (need && three_d && g_x.host_valid && !(g_x.host_mask & (1u << s))) need = false;
    flags[s] = need ? 1 : 0;
  }
}

int hrzx_host_svs(int count, const uint8_t flags[32]) {
  uint32_t mask = 0;
  int n = 0;
  for (int s = 0; s < 32; ++s)
    if (flags[s]) {
      mask |= 1u << s;
      ++n;
    }
  if (n == count) {
    g_x.host_mask = mask;
    g_x.host_valid = 1;
    g_x.receiving = 1;
    return 1;
  }
  g_x.host_mask = 0;
  g_x.host_valid = 0;
  return 0;
}

void hrzx_end_data() { g_x.receiving = 0; }
int hrzx_receiving() { return g_x.receiving; }

int hrzx_data_record(const char* hex) {
  if (hex == nullptr) return 0;
  uint8_t rec[48];
  for (int i = 0; i < 48; ++i) {
    const int a = hex_digit(hex[2 * i]);
    if (a < 0) return 0;
    const int b = hex_digit(hex[2 * i + 1]);
    if (b < 0) return 0;
    rec[i] = static_cast<uint8_t>(a << 4 | b);
  }
  uint8_t p[42];
  if (!hrz_pred_record_unpermute(rec, p)) return 0;
  const uint32_t sv = p[0], week = get_le(p + 1, 2), toe16 = get_le(p + 4, 2);
  const uint32_t ecc = get_le(p + 15, 4), sqrt_a = get_le(p + 19, 4);
  const int32_t i0 = static_cast<int32_t>(get_le(p + 27, 4));
  const uint8_t age = p[35];
  const int32_t newest = static_cast<int32_t>(get_le(p + 36, 4));
  if (sv < 1 || sv > 32 || week >= 1024 || p[3] != 0 || toe16 >= 37800) return 0;
  if (ecc * std::ldexp(1.0, -33) > 0.05) return 0;
  const double a = sqrt_a * std::ldexp(1.0, -19);
  if (a < 4700.0 || a > 6000.0) return 0;
  const double inc = i0 * M_PI * std::ldexp(1.0, -31);
  if (inc < 0.673 || inc > 1.25) return 0;
  if (age < 1 || age > 7 || newest < 0) return 0;
  // The 22-bit af0 keeps its sign in its own width.
  int32_t af0 = static_cast<int32_t>(get_le(p + 8, 3) << 10) >> 10;
  assist_ext_record r{};
  r.sv = sv;
  r.week = week;
  r.issue = p[3];
  r.toe16 = toe16;
  r.af1 = static_cast<int16_t>(get_le(p + 6, 2));
  r.af0 = af0;
  r.m0 = static_cast<int32_t>(get_le(p + 11, 4));
  r.ecc = ecc;
  r.sqrt_a = sqrt_a;
  r.omega0 = static_cast<int32_t>(get_le(p + 23, 4));
  r.i0 = i0;
  r.omega = static_cast<int32_t>(get_le(p + 31, 4));
  r.age_index = age;
  r.time = newest;
  r.last = p[40] | p[41] << 8;
  return assist_put_extension_eph(&r);
}
