// Whole epochs of chip records through the engine's per-epoch steps: record
// decoder, epoch build and hand-over, subframe decoding, measurement
// processing, SV orbits and the navigation filter, then the NMEA block of
// the fix. Nothing may trap; every measurement handed to the filter and
// every written line must be finite, and every line a whole sentence.
//
// Input: a sequence of (selector, length, payload) triples; the selector
// picks the record type, an end-of-epoch record runs the epoch.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "satdata/epoch_steps.h"
#include "satdata/meas/meas_process.h"
#include "shell/engine/nmea_gen.h"
#include "shell/link/chip_wire.h"
#include "shell/link/dtt_records.h"
#include "solution/engine_ctx.h"
#include "solution/rm_steps.h"

namespace cw = chip_wire;

namespace {

void check_meas(const meas_set* m) {
  for (int c = 0; c < MEAS_CHANNELS; ++c) {
    if (!std::isfinite(m->pseudorange[c]) || !std::isfinite(m->doppler[c]) ||
        !std::isfinite(m->carrier_phase[c]))
      std::abort();
  }
  if (!std::isfinite(m->tow) || !std::isfinite(m->clock_bias)) std::abort();
}

void check_block() {
  nmea_report r;
  if (nmea_fix_report(&r) != 0) return;
  char block[1024];
  const size_t n = nmea_format_block(&r, block, sizeof block);
  if (n >= sizeof block) std::abort();
  size_t start = 0;
  for (size_t i = 0; i < n; ++i) {
    if (block[i] != '\n') continue;
    if (i + 1 - start > 128 || block[start] != '$') std::abort();
    start = i + 1;
  }
  block[n] = '\0';
  if (std::strstr(block, "nan") || std::strstr(block, "inf")) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const uint8_t kTypes[] = {cw::DT_CHANNEL, cw::DT_NAV_WORDS, cw::DT_END_OF_EPOCH, cw::DT_CLOCK,
                                   cw::DT_NAV_RESET, cw::DT_NAV_SKIP, cw::DT_RX_TIME};
  dtt_reset();
  ruk_engine_ctx* ctx = Core_Context_Bind();
  navmsg_decoder_clear(ctx->decoder);
  meas_state_reset();
  nav_filter_init(ctx);
  size_t pos = 0;
  int epochs = 0;
  while (pos + 2 <= size && epochs < 64) {
    const uint8_t type = kTypes[data[pos] % sizeof kTypes];
    size_t len = data[pos + 1];
    pos += 2;
    if (len > size - pos) len = size - pos;
    uint8_t payload[256] = {};
    std::memcpy(payload, data + pos, len);
    pos += len;
    // Fixed-size records get their full length (the rest zero).
    size_t n = len;
    if (type == cw::DT_CHANNEL) n = cw::DT_CHANNEL_LEN;
    if (type == cw::DT_NAV_WORDS) n = cw::DT_NAV_WORDS_LEN;
    if (type == cw::DT_END_OF_EPOCH) n = cw::DT_END_OF_EPOCH_LEN;
    dt_decode_record(type, n, 0, payload);
    if (type != cw::DT_END_OF_EPOCH) continue;
    ++epochs;
    dt_build_epoch();
    if (!dtt_take_epoch()) continue;
    ruk_step_data_decode(ctx);
    ruk_step_measurements(ctx);
    check_meas(ctx->meas);
    ruk_step_sv_orbits(ctx);
    ruk_step_nav_filter(ctx);
    check_block();
  }
  return 0;
}
