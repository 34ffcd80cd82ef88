/*
 * Takes the aiding records built for the current tick and packs each into its own data transfer to
 * the chip.
 */
#include "shell/link/chip_aiding.h"

#include <cstdint>

#include "satdata/subframe/sfaid.h"
#include "shell/link/chip_link.h"
#include "shell/link/chip_wire.h"
#include "solution/engine_ctx.h"

namespace cw = chip_wire;

int chip_send_subframe_aiding(ruk_engine_ctx* ctx) {
  // Nothing is sent until the context has its aiding state, time and tick.
  if (ctx == nullptr || ctx->sfaid == nullptr || ctx->gps_time == nullptr || ctx->tick == nullptr) return 0;
  sfaid_record recs[SFAID_MAX_SVS];
  const int n = sfaid_build(ctx->gps_time, ctx->tick->tick, ctx->meas, ctx->sky, ctx->aa, ctx->sfaid, recs);
  for (int k = 0; k < n; ++k) {
    uint8_t b[AIDING_RECORD_LEN];
    b[0] = recs[k].sv;
    cw::put2w(b + 1, recs[k].tick);
    // The words start at bytes 5, 9 and so on to 41, so the tenth ends the 45-byte record exactly.
    for (int w = 0; w < 10; ++w) cw::put2w(b + 5 + 4 * w, recs[k].words[w]);
    link_send_dt(cw::DT_CMD_AIDING, sizeof b, b);
  }
  return n;
}
