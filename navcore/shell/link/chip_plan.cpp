/*
 * Sends the epoch's plan in a fixed order: header, search entries, then the two SV lists. The
 * header carries the entry count, so the table is walked once to count and again to send. The
 * channel census and the shared g_control record, which this code reads but does not write, decide
 * how far the windows in the table are changed on the way out; the table itself is left as it was.
 */
#include "shell/link/chip_plan.h"

#include <cstring>

#include "satdata/meas/aa_table.h"
#include "satdata/meas/meas_set.h"
#include "satdata/orbit/sv_state.h"
#include "shell/link/chip_link.h"
#include "shell/link/chip_wire.h"
#include "solution/engine_ctx.h"

namespace cw = chip_wire;

namespace {

plan_control g_control{};

plan_channels channel_census(const meas_set* ms) {
  plan_channels c{};
  if (ms == nullptr) return c;
  for (int k = 0; k < MEAS_CHANNELS; ++k) {
    if (ms->sv[k] < 1 || ms->sv[k] > 32) continue;
    if (ms->lock_grade[k] >= 64 && ms->lock_ms_a[k] > 149 && ms->lock_ms_b[k] > 149) ++c.strong;
    if (ms->cn0[k] > c.max_cn0) c.max_cn0 = ms->cn0[k];
  }
  return c;
}

// Numbers outside 1..32 are dropped and the count covers only those kept. An empty list still goes
// out, as two bytes.
void send_list(uint8_t number, const int8_t* svs, int count) {
  uint8_t rec[2 + 32];
  int n = 0;
  for (int k = 0; k < count && k < 32; ++k)
    if (svs[k] >= 1 && svs[k] <= 32) rec[2 + n++] = static_cast<uint8_t>(svs[k]);
  rec[0] = number;
  rec[1] = static_cast<uint8_t>(n);
  link_send_dt(PLAN_REC_LIST, static_cast<size_t>(n) + 2, rec);
}

}  // namespace

plan_control* chip_plan_control() { return &g_control; }

// Halves the window down to a floor that depends on strong channels. While searching with none,
// 8000 gives 4000 and 4000 gives 2500; with exactly one, 9000 gives 4500 and 6000 gives 4221.
// These floors can also raise a smaller window, whereas the settled case requires w > 2500 and so
// never widens it.
uint16_t aa_speed_window(uint16_t w, const plan_channels* ch, const plan_control* pc) {
  const bool settled = pc->search_mode == 0 || pc->search_ms > 20000 || ch->strong >= 2;
  if (settled) {
    if (ch->strong == 0 && ch->max_cn0 <= 32 && pc->restart_condition == 2 && pc->retries <= 3 && w > 2500)
      return static_cast<uint16_t>(w < 5002 ? 2500 : w / 2);
    return w;
  }
  if (ch->strong == 0) return static_cast<uint16_t>(w < 5002 ? 2500 : w / 2);
  return static_cast<uint16_t>(w < 8444 ? 4221 : w / 2);
}

uint16_t aa_sv_window(const aa_entry* e, bool continuous, int elev, const plan_control* pc) {
  if (e->sv < 1 || e->sv > 32 || continuous) return e->code_unc;
  // The caller passes -99 when it has no elevation, so such an entry also takes 15 once the stage
  // is above 1.
  if (elev < 10 && pc->stage > 1) return 15;
  return e->code_unc < 156 ? 156 : e->code_unc;
}

void plan_entry_bytes(const aa_entry* e, uint16_t doppler_window, uint16_t code_window, int elev,
                      uint8_t out[PLAN_ENTRY_LEN]) {
  std::memset(out, 0, PLAN_ENTRY_LEN);
  out[0] = e->sv;
  out[1] = 1;
  cw::put2w(out + 2, static_cast<uint32_t>(e->blocks));
  cw::put2w(out + 6, static_cast<uint32_t>(e->chips));
  cw::put16(out + 10, static_cast<uint16_t>(e->doppler));
  cw::put16(out + 12, doppler_window);
  cw::put16(out + 14, code_window);
  out[16] = e->eph_based;
  out[17] = e->quality;
  // Bit 0 is set in every entry. An ephemeris-based entry at 20 degrees with its code known gives
  // 0x8003.
  uint16_t flags = 1;
  if (e->eph_based == 1 && elev >= 1 && elev <= 30) flags |= 0x2;
  if (e->code_known) flags |= 0x8000;
  cw::put16(out + 18, flags);
}

int chip_send_plan(ruk_engine_ctx* ctx) {
  if (ctx == nullptr || ctx->aa == nullptr) return 0;
  const aa_table* t = ctx->aa;
  const plan_channels ch = channel_census(ctx->meas);
  int count = 0;
  uint32_t first_tick = 0;
  for (int k = 0; k < AA_SVS; ++k) {
    if (!t->entry[k].valid) continue;
    // The header takes the tick of the first valid entry, or 0 when there is none.
    if (count == 0) first_tick = t->entry[k].tick;
    ++count;
  }
  uint8_t head[PLAN_HEADER_LEN] = {};
  cw::put16(head, static_cast<uint16_t>(t->clock_doppler));
  cw::put16(head + 2, aa_speed_window(t->speed_window, &ch, &g_control));
  cw::put2w(head + 4, first_tick);
  head[8] = static_cast<uint8_t>(count);
  head[11] = 0xFF;
  head[12] = 0xFF;
  link_send_dt(PLAN_REC_HEADER, sizeof(head), head);
  for (int k = 0; k < AA_SVS; ++k) {
    const aa_entry& e = t->entry[k];
    if (!e.valid) continue;
    int elev = -99;
    bool continuous = false;
    if (e.sv >= 1 && e.sv <= 32) {
      if (ctx->sky != nullptr) elev = ctx->sky->elevation[e.sv - 1];
      // A continuity of exactly 0 marks a continued state, whose code window is then sent
      // unchanged.
      if (ctx->sv_states != nullptr) continuous = ctx->sv_states->sv[e.sv - 1].continuity == 0.0f;
    }
    uint8_t rec[PLAN_ENTRY_LEN];
    plan_entry_bytes(&e, e.doppler_unc, aa_sv_window(&e, continuous, elev, &g_control), elev, rec);
    link_send_dt(PLAN_REC_ENTRY, sizeof(rec), rec);
  }
  send_list(0, t->list1, t->list1_count);
  // The blind list: in search mode 1 every SV not assisted; empty lists
  // both leave the chip to search every usable SV.
  int8_t blind[32];
  int nb = 0;
  if (g_control.search_mode == 1) {
    for (int sv = 1; sv <= 32; ++sv) {
      bool assisted = false;
      for (int k = 0; k < t->list1_count; ++k) assisted = assisted || t->list1[k] == sv;
      if (!assisted) blind[nb++] = static_cast<int8_t>(sv);
    }
  }
  // Reached with nothing listed only outside search mode 1, because there an empty list1 has
  // already put all 32 SVs in blind. The two fills therefore exclude each other and 32 places are
  // enough.
  if (nb == 0 && t->list1_count == 0 && ctx->sv_table != nullptr)
    for (int sv = 1; sv <= 32; ++sv)
      if (ctx->sv_table->usable[sv - 1] == 1) blind[nb++] = static_cast<int8_t>(sv);
  send_list(1, blind, nb);
  return count;
}
