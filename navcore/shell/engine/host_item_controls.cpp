// The configuration block's control items: the chip test functions A to D,
// the stored counter and the oscillator mode.
#include "shell/engine/host_items.h"

#include "satdata/nvrec.h"
#include "shell/link/chip_cmds.h"
#include "shell/link/chip_tests.h"
#include "solution/engine_ctx.h"

namespace {

int64_t g_counter_base = 0;

}  // namespace

// A switch value other than 0 or 1 does nothing.
void host_test_a(uint32_t on, uint8_t value) {
  if (on == 1) chip_test_start(value);
  else if (on == 0) chip_test_end();
}

void host_test_b(uint32_t on, uint16_t a, uint16_t b) {
  if (on == 1) chip_jam_scan_start(a, b);
}

void host_test_c(uint32_t on, uint8_t sv, uint32_t value) {
  if (on == 1) chip_signal_test_start(sv, value);
}

void host_test_d(int16_t a, uint16_t b, uint16_t c) { chip_test_raw(static_cast<uint16_t>(a), b, c); }

// Returns 0 even when the load fails, so the result does not tell whether anything was stored.
// Unlike host_counter_set, it leaves g_counter_base alone.
int host_counter_add(uint32_t seconds) {
  uint64_t v = 0;
  if (nvrec_load_counter(&v) == 1) nvrec_save_counter(v + seconds);
  return 0;
}

int host_counter_set(uint8_t mode, uint32_t seconds) {
  uint64_t v = 0;
  if (mode == 1) {
    v = 0;
  } else {
    if (nvrec_load_counter(&v) != 1) return 255;
    v += seconds;
  }
  if (nvrec_save_counter(v) != 1) return 255;
  // Reached only after a successful save, so a refusal keeps the old base. The base is the
  // argument, not the sum: a loaded 1000 plus 50 stores 1050 and sets the base to 50.
  g_counter_base = seconds;
  return 0;
}

int64_t host_counter_base() { return g_counter_base; }

int host_tcxo_mode_in(uint32_t mode) {
  ruk_engine_ctx* c = Core_Get_Context();
  if (c == nullptr || c->nav_config == nullptr || c->filter == nullptr) return 255;
  c->nav_config->osc_mode = static_cast<uint8_t>(mode);
  // Higher modes are only recorded: the noise pair and the chip keep their settings, yet the call
  // reports success.
  if (mode > 1) return 0;
  // A poor oscillator gets the loose clock-noise pair.
  c->filter->noise_p[2] = mode == 1 ? 0.05f : 0.005f;
  c->filter->noise_p[1] = mode == 1 ? 0.5f : 0.002f;
  chip_send_comd(2, 54u, mode);
  return 0;
}
