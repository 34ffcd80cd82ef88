/*
 * Runs the decode step of an epoch: parity-clean subframes go from the channel blocks to
 * navmsg_handle_subframe, which sends subframes 1 to 3 to the collector and the pages of 4 and 5
 * to their handlers. Both write to the context's decoder state and SV table. The time is computed
 * once, so all channels of an epoch share one stamp. The commit call follows the channel loop and
 * so sees the commit_pending flags raised in the same epoch.
 */
#include "satdata/subframe/navmsg_decode.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "satdata/nvrec.h"
#include "satdata/orbit/eph_words.h"
#include "satdata/subframe/navmsg_collect.h"
#include "satdata/subframe/page_handlers.h"
#include "satdata/subframe/pages.h"
#include "satdata/subframe/sfaid.h"
#include "satdata/subframe/svtable.h"
#include "shell/log/dbglog.h"
#include "solution/engine_ctx.h"

namespace {

constexpr uint16_t kTlmHow = 0x3;  // parity bits of words 1 and 2

// A new page replaces the whole slot, while an unchanged one renews just the time stamp in the
// slot's first four bytes.
void take_alm_page(ruk_engine_ctx* ctx, const navmsg_work& w, int page, int32_t now) {
  ruk_sv_table* t = ctx->sv_table;
  const int i = page - 1;
  int16_t alm_week = 0;
  bool unchanged = false;
  if (navmsg_alm_page_check(page, w.words, t->usable[i], ctx->gps_time->week, ctx->gps_time->tow,
                            ctx->decoder->alm_toa, &alm_week, &unchanged)) {
    navmsg_accept_alm_page(page, alm_week, w.words, now, ctx->decoder, t);
  } else if (unchanged && t->alm_flag[i] == 1) {
    const int32_t was = sv_slot_time(t->alm[i]);
    std::memcpy(t->alm[i], &now, 4);
    // A page taken while the time was unknown left a zero stamp and was not saved; the first
    // repeat with a known time saves it.
    if (was == 0) {
      t->alm_to_send_mask &= ~(1u << i);
      if (now > 0) {
        const alm_raw a = alm_from_slot(t->alm[i]);
        nvrec_save_sv_almanac(page, 0, &a);
      }
    }
  }
}

}  // namespace

int sf_tlm_preamble_ok(const uint32_t words[10]) { return ((words[0] >> 16) & 0xFFu) == 0x8Bu; }

int32_t navmsg_now(const ruk_engine_ctx* ctx) {
  const ruk_gps_time* g = ctx->gps_time;
  if (!g->week_valid || g->time_status < 3 || !std::isfinite(g->tow)) return 0;
  // Summed in 64 bits because week 3551 starts at 2147644800, above INT32_MAX; such a time yields
  // 0, unknown.
  const int64_t s = static_cast<int64_t>(g->week) * 604800 + static_cast<int64_t>(std::floor(g->tow));
  return s > 0 && s <= INT32_MAX ? static_cast<int32_t>(s) : 0;
}

void navmsg_handle_subframe(ruk_engine_ctx* ctx, navmsg_work* w, int32_t now) {
  ruk_gps_time* g = ctx->gps_time;
  // Marks that the epoch had a subframe, so that 0 means agreement and -1 no evidence.
  if (w->mismatch < 0) w->mismatch = 0;
  if (g->restart_mark >= 1 && g->restart_mark <= 3) {
    // The HOW's 17-bit count times 6 s is the start of the next subframe. A count of 100 is 600 s
    // and agrees with a receiver second of 595 to 605.
    const int64_t t_how = static_cast<int64_t>((w->words[1] >> 7) & 0x1FFFFu) * 6;
    int64_t t = std::isfinite(g->tow) ? static_cast<int64_t>(std::floor(g->tow)) : 0;
    // At the week's end the HOW already says 0: 604798 becomes 2, a difference of 2 instead of a
    // false mismatch.
    if (t_how == 0 && (t == 604798 || t == 604799)) t = 604800 - t;
    if (std::llabs(t_how - t) > 5 && w->mismatch < INT8_MAX) ++w->mismatch;
  }
  const uint16_t flags = ctx->meas->track_flags[w->channel];
  // Track flag 0x2000 lets a subframe through without the preamble test.
  if (!(flags & 0x2000u) && !sf_tlm_preamble_ok(w->words)) return;
  if (w->subframe < 1 || w->subframe > 5) return;
  ruk_sv_table* t = ctx->sv_table;
  if (w->subframe >= 4) {
    // The week of an almanac page is derived from the receiver's, so pages wait for a valid one.
    if (g->week <= 1024 || !g->week_valid) return;
    const unsigned page = sf45_get_page_id(w->words);
    const unsigned data_id = sf_get_data_id(w->words);
    // The data id is checked for almanac pages alone; the other three go by page id.
    if (data_id == 1 && page >= 1 && page <= 32) take_alm_page(ctx, *w, static_cast<int>(page), now);
    else if (page == 51) navmsg_sf5_health_page(w->words, now, ctx->decoder, t);
    else if (page == 56) navmsg_iono_utc_page(w->words, now, t);
    else if (page == 63) navmsg_sf4_health_page(w->words, now, ctx->decoder, t);
    return;
  }
  if (ctx->sfaid != nullptr) {
    sfaid_put_tlm(ctx->sfaid, w->words[0]);
    sfaid_put_how_flags(ctx->sfaid, w->words[1]);
    sfaid_put_eph_subframe(ctx->sfaid, now, w->subframe, w->sv, w->words);
  }
  navmsg_collect_in in{};
  in.sv = w->sv;
  in.subframe = w->subframe;
  in.parity = w->parity;
  in.words = w->words;
  in.now = now;
  in.first_fix_tick = ctx->filter->first_fix_tick;
  in.alm_slot = t->alm[w->sv - 1];
  // A result of 1 means the held ephemeris was confirmed, so its slot just gets a new stamp, with
  // an NV save if the old stamp was 0.
  if (navmsg_collect_eph_subframe(in, ctx->decoder, t, g, ctx->fix, nullptr) == 1) {
    uint8_t* slot = t->eph[w->sv - 1];
    const int32_t was = sv_slot_time(slot);
    std::memcpy(slot, &now, 4);
    if (was == 0 && now > 0) {
      const eph_raw e = eph_from_slot(slot);
      nvrec_save_sv_subframes(w->sv, 0, &e);
    }
  }
}

void navmsg_decode_epoch(ruk_engine_ctx* ctx) {
  ruk_gps_time* g = ctx->gps_time;
  ruk_meas_block* mb = ctx->meas_block;
  const int32_t now = navmsg_now(ctx);
  rir_log(DBG_GPS, DBG_IF2, "DDStatT", "Start Data Decode TOW,%f", std::isfinite(g->tow) ? g->tow : 0.0);
  svtable_expire(ctx->decoder, ctx->sv_table);
  std::memset(g->decoded_chan, 0, sizeof g->decoded_chan);
  // Must precede the loop that clears new_subframe. One good word of TLM and HOW is enough here,
  // even if the subframe is dropped below for parity.
  for (int c = 0; c < MEAS_CHANNELS; ++c) {
    const navmsg_chan_words& n = mb->nav[c];
    if (n.new_subframe == 1 && (n.parity & kTlmHow) != kTlmHow) g->decoded_chan[c] = 1;
  }
  navmsg_work w{};
  // One work record serves all channels, so mismatch adds up over the epoch.
  w.mismatch = -1;
  for (int c = 0; c < MEAS_CHANNELS; ++c) {
    navmsg_chan_words& n = mb->nav[c];
    if (!n.new_subframe) continue;
    // Cleared before the parity test, so a dropped subframe is not looked at again.
    n.new_subframe = 0;
    // Without the weak-decode option only clean subframes are taken.
    if (n.parity != 0) continue;
    w.channel = c;
    w.sv = n.sv;
    w.subframe = n.subframe;
    w.parity = n.parity;
    for (int k = 0; k < 10; ++k) w.words[k] = n.words[k] & 0xFFFFFFu;
    if (w.sv >= 1 && w.sv <= 32) navmsg_handle_subframe(ctx, &w, now);
  }
  // Epochs without a mismatch raise the mark by one, so from 1 it takes three to reach 4 and end
  // the check. Four or more mismatches set 16; one to three, or no subframe, leave it.
  if (g->restart_mark >= 1 && g->restart_mark <= 3) {
    if (w.mismatch >= 4) g->restart_mark = 16;
    else if (w.mismatch == 0) ++g->restart_mark;
  }
  if (ctx->sfaid != nullptr) sfaid_expire(ctx->sfaid, g);
  svtable_commit_ephemerides(now, ctx->decoder, ctx->sv_table);
  svtable_age_check(now, ctx->tick->tick, ctx->sv_table);
  navmsg_store_subframe(ctx->decoder, now, ctx->sky, ctx->sv_table);
  svtable_fill_from_extension(now, ctx->sky, ctx->decoder, ctx->sv_table);
}
