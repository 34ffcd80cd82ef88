/*
 * Keeps the state of the chip's tests and its option word, and sends the commands that begin them.
 * chip_test_start sets the mode, phase and SV that the per-epoch test step reads back through the
 * accessors here, and that step moves the phase on. The variables are plain globals without
 * locking, so their users must share one thread. Tests that deliver a result clear its info-mask
 * bit before sending, so a bit found set later belongs to the new run.
 */
#include "shell/link/chip_tests.h"

#include "shell/link/chip_cmds.h"
#include "shell/link/chip_link.h"
#include "shell/link/chip_wire.h"
#include "shell/link/dtt_records.h"
#include "shell/engine/param.h"
#include "shell/engine/session.h"
#include "solution/engine_ctx.h"

namespace cw = chip_wire;

namespace {

uint8_t g_test_mode = 0;
uint8_t g_test_phase = 0;
uint8_t g_test_sv = 0;
uint8_t g_jam_mark = 0;
uint16_t g_option = 0;
uint16_t g_channel_ctl = 0;
uint8_t g_reacquire = 0;
uint16_t g_last_window = 0;
int16_t g_last_doppler = 0;
uint16_t g_raw_a = 0, g_raw_b = 0;
uint32_t g_raw_c = 0;
uint8_t g_chip_config = 0;

}  // namespace

uint8_t chip_test_mode() { return g_test_mode; }
uint8_t chip_test_phase() { return g_test_phase; }
void chip_test_set_phase(uint8_t phase) { g_test_phase = phase; }
uint8_t chip_test_sv() { return g_test_sv; }
void chip_test_set_reacquire() { g_reacquire = 1; }
// Reads and clears in one go, so each request is acted on once.
bool chip_test_take_reacquire() {
  const bool set = g_reacquire != 0;
  g_reacquire = 0;
  return set;
}
void chip_test_remember_window(uint16_t window, int16_t doppler) {
  g_last_window = window;
  g_last_doppler = doppler;
}
void chip_test_raw_values(uint16_t* a, uint16_t* b, uint32_t* c) {
  *a = g_raw_a;
  *b = g_raw_b;
  *c = g_raw_c;
}
int chip_send_comd3(uint32_t number, uint32_t a, uint32_t b) { return chip_send_comd(3, number, a, b); }
void chip_option_bits(uint16_t bits, int on) {
  // Only on == 1 sets the bits; any other value, including 2, clears them.
  g_option = static_cast<uint16_t>(on == 1 ? g_option | bits : g_option & ~bits);
}
uint8_t chip_jam_scan_mark() { return g_jam_mark; }
void chip_jam_scan_clear_mark() { g_jam_mark = 0; }
uint16_t chip_option_word() { return g_option; }
void chip_option_word_set(uint16_t word) { g_option = word; }

void chip_option_record_test() {
  // The bit stays in g_option afterwards, so later parameter records carry it too.
  g_option = static_cast<uint16_t>(g_option | 0x4);
  chip_send_words(cw::DT_CMD_CHIP, 5, 6u, static_cast<uint32_t>(g_option), static_cast<uint32_t>(g_option), 0u, 0u);
}

void chip_send_param_record() {
  const ruk_chip_timing* t = ruk_chip_timing_state();
  uint8_t rec[10] = {6, 0};
  const uint16_t words[4] = {g_option, t->param_value, t->params[0], t->params[1]};
  for (int i = 0; i < 4; ++i) cw::put16(rec + 2 + 2 * i, words[i]);
  link_send_dt(cw::DT_CMD_CHIP, sizeof(rec), rec);
}

void chip_option_set_config(uint8_t byte) { g_chip_config = byte; }

void chip_option_switch(int on, uint32_t value) {
  // Bit 0 of the configuration takes precedence: 0x81 selects 0x02, 0x80 selects 0x80. With
  // neither set no option bit changes, but the value is still stored and the record sent.
  const uint16_t bit = (g_chip_config & 0x01) ? 0x02 : (g_chip_config & 0x80) ? 0x80 : 0;
  if (bit != 0) chip_option_bits(bit, on);
  ruk_chip_timing_state()->param_value = static_cast<uint16_t>(value);
  chip_send_param_record();
}

// Past the range check, the test is on and command 29 is sent whatever is returned. A result of 1
// adds that the SV flags and the SBAS setup went out as well; 0 means that the sequence stopped
// before that.
int chip_test_start(int sv) {
  if (sv < 1 || sv > 32) return 0;
  g_test_mode = 1;
  g_test_phase = 1;
  g_test_sv = static_cast<uint8_t>(sv);
  chip_send_comd(3, 29, static_cast<uint32_t>(sv), 1);
  ruk_engine_ctx* ctx = Core_Get_Context();
  if (ctx == nullptr || ctx->filter_input == nullptr) return 0;
  for (uint8_t& f : ctx->filter_input->sv_flags) f = 1;
  if (chip_send_sv_flags(ctx->filter_input, 0, 0) != 0) return 0;
  uint8_t prn = 0;
  Core_Get_Sbas_Prn(&prn);
  if (prn < 120 || prn > 138) return 0;
  chip_send_type7_sub2(prn);
  // Uses a control word of its own, apart from the one that the per-epoch channel mode keeps in
  // stored_time.
  chip_channel_control(&g_channel_ctl, 0);
  chip_option_record_test();
  return 1;
}

int chip_test_end() {
  // Without a running test nothing happens, so a stray call cannot cause a cold restart.
  if (g_test_mode != 1) return 0;
  g_test_mode = 0;
  uint8_t p[4];
  ruk_put_le32(p, RUK_RESTART_COLD);
  ruk_set_param(RUK_PARAM_RESTART, p);
  return 1;
}

int chip_jam_scan_start(uint32_t a, uint32_t b) {
  g_jam_mark = 1;
  // Cleared ahead of the command so that chip_jam_scan_get does not return the previous scan as
  // this one.
  dtt_set_info_mask(dtt_info_mask() & ~0x1000u);
  chip_send_comd(3, 32, a, b);
  return 1;
}

int chip_signal_test_start(int sv, uint32_t v) {
  int slot = Core_Get_Chan_Index(sv);
  // Checked before the mask bit is touched, so a refused call leaves the last test result
  // readable.
  if (slot < 0 || slot > 28 || v < 400 || v > 30000) return 0;
  dtt_set_info_mask(dtt_info_mask() & ~0x200u);
  chip_send_comd(3, 30, static_cast<uint32_t>(slot), v);
  return 1;
}

int chip_test_raw(uint16_t a, uint16_t b, uint32_t c) {
  g_raw_a = a;
  g_raw_b = b;
  g_raw_c = c;
  // Packs a as the low byte and b as the high one: 0x34 and 0x12 give 0x1234. Only the low 16 bits
  // of c are sent, while g_raw_c keeps all 32.
  chip_send_words(cw::DT_CMD_COMD, 3, 49u, static_cast<uint32_t>((a + 256u * b) & 0xFFFFu), c & 0xFFFFu);
  return 1;
}
