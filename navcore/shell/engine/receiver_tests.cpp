/*
 * Runs the requested receiver tests one after another from a single static state block, one step
 * for each call of pksn_test_step. Open requests are bits, served from the lowest up; a test that
 * needs preparation arms itself in its first calls, then looks for its result, emits a sentence
 * and clears its bit. When no bit is left, a closing 812 sentence follows. Sentences go to the
 * sink if one is set, otherwise to the command port.
 */
#include "shell/engine/receiver_tests.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "shell/engine/param.h"
#include "shell/host/port.h"
#include "shell/link/chip_cmds.h"
#include "shell/link/chip_tests.h"
#include "shell/log/diag.h"
#include "shell/os/nmea_checksum.h"
#include "shell/os/osal.h"
#include "solution/engine_ctx.h"

namespace {

pksn_test_state g_test{};
pksn_sentence_sink g_sink = nullptr;
uint32_t g_elapsed_count = 0;

void emit(const char* format, ...) __attribute__((format(printf, 1, 2)));
void emit(const char* format, ...) {
  char line[256];
  va_list ap;
  va_start(ap, format);
  std::vsnprintf(line, sizeof(line), format, ap);
  va_end(ap);
  // vsnprintf has already cut the text to 255 characters; a line that gets no checksum is dropped
  // and the caller is not told.
  if (nmea_append_checksum(line, sizeof(line)) < 0) return;
  if (g_sink) {
    g_sink(line);
    return;
  }
  const int fd = ruk_cmd_fd();
  if (fd >= 0) ruk_port_write_all(fd, line, std::strlen(line));
}

// For text that already carries its checksum and line end, since nothing is appended here.
void emit_raw(const char* line) {
  if (g_sink) {
    g_sink(line);
    return;
  }
  const int fd = ruk_cmd_fd();
  if (fd >= 0) ruk_port_write_all(fd, line, std::strlen(line));
}

int elapsed_s() { return static_cast<int>((Core_Get_TTick() - g_test.start_tick) / 1000); }

// Closes a test and sets up the next: with armed cleared the next one prepares itself, and its
// elapsed seconds count from here, not from the host's command.
void done(uint16_t bit) {
  g_test.start_tick = Core_Get_TTick();
  g_test.armed = 0;
  g_test.bits = static_cast<uint16_t>(g_test.bits & ~bit);
}

void step_report() {
  char version[256] = {};
  if (ruk_get_param(9, version) == 0 && version[0] != '\0') emit_raw(version);
  emit("$PKSN514,%d,%d,%d,%d,%d,%d,%d,%d,%d,%d,%d,%d,%d,%d,%d,%d,%d,%d,%d", 0, 1, 1, 1, 1, 0, 0,
       0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
  uint32_t a, b, c;
  float t1, t2;
  if (Core_Get_Fix_Control(&a, &b, &c, &t1, &t2))
    emit("$PKSN500,%d,%d,%d,%.1f,%.1f", static_cast<int>(a), static_cast<int>(b),
         static_cast<int>(c), static_cast<double>(t1), static_cast<double>(t2));
  g_test.start_tick = Core_Get_TTick();
  g_test.bits = static_cast<uint16_t>(g_test.bits & ~PKSN_TEST_REPORT);
}

// Takes at least three calls: the first asks for the cold restart and marks it in bit 2, the
// second clears the mark and arms, and from the third on the slots are searched for the test SV
// with a signal above 3.
void step_ttff() {
  if (!g_test.armed) {
    if (!(g_test.restart_pending & 4u)) {
      g_test.restart_pending |= 4u;
      const uint32_t cold = 3;
      ruk_set_param(RUK_PARAM_RESTART, &cold);
      return;
    }
    g_test.restart_pending &= ~4u;
    g_test.armed = 1;
    return;
  }
  ruk_sv_lists lists{};
  if (!Core_Get_Sv_Lists(&lists)) return;
  for (int k = 0; k < RUK_MAX_SV; ++k) {
    if (lists.slot_sv[k] != g_test.sv || lists.slot_signal[k] <= 3) continue;
    emit("$PKSN%03d,%d,%d", 813, g_test.sv, elapsed_s());
    done(PKSN_TEST_TTFF);
    return;
  }
}

void step_acq() {
  if (Core_Get_Chan_State(g_test.sv) == 0) return;
  emit("$PKSN%03d,%d,%d", 814, g_test.sv, elapsed_s());
  done(PKSN_TEST_ACQ);
}

uint16_t step_signal() {
  chip_send_comd(2, 38, 1);
  // Arming sets the counter to -1 and this increment comes first, so the calls after arming see 0,
  // 1, 2 and so on: the command goes out at 1, samples are taken at 2 to 6, and the result follows
  // in the call that takes the last sample.
  if (g_test.counter < 20) ++g_test.counter;
  const int slot = Core_Get_Chan_Index(g_test.sv);
  if (slot >= RUK_MAX_SV) return 0xFFFF;
  if (!g_test.armed) {
    g_test.counter = -1;
    std::memset(g_test.doppler, 0, sizeof(g_test.doppler));
    std::memset(g_test.cn0, 0, sizeof(g_test.cn0));
    g_test.armed = 1;
    return g_test.bits;
  }
  if (g_test.counter == 1) chip_send_comd(3, 30, static_cast<uint32_t>(slot), 200);
  if (g_test.counter > 1 && g_test.counter <= 6) {
    ruk_sv_lists lists{};
    Core_Get_Sv_Lists(&lists);
    uint32_t value = 0;
    for (int k = 0; k < RUK_MAX_SV; ++k)
      if (lists.slot_sv[k] == g_test.sv) value = lists.slot_signal[k];
    // A weak or missing signal leaves this sample at the zero set on arming, and that zero still
    // counts in the averages below.
    if (value > 3) {
      // Samples 0..4 at counters 2..6, Doppler and C/N0 alike.
      const int i = g_test.counter - 2;
      float hz = 0.0f;
      Core_Get_Chan_Doppler(g_test.sv, &hz);
      g_test.doppler[i] = hz;
      const int c = Core_Get_Context()->meas->cn0[slot] - 3;
      g_test.cn0[i] = static_cast<uint8_t>(c < 0 ? 0 : c);
    }
  }
  if (g_test.counter > 5) {
    double drift = 0.0, mean = 0.0, dev = 0.0;
    for (int i = 0; i < 4; ++i) drift += std::fabs(g_test.doppler[i + 1] - g_test.doppler[i]);
    drift *= 0.25;
    for (uint8_t c : g_test.cn0) mean += c;
    mean /= 5.0;
    for (uint8_t c : g_test.cn0) dev += (c - mean) * (c - mean);
    dev = std::sqrt(dev / 5.0);
    // Values are scaled to integers: 64 counts of 1/64 s become 100 hundredths of a second. Hz
    // divided by the L1 frequency in MHz is ppm, so a Doppler of 3151 Hz is sent as 2000 ppb.
    emit("$PKSN%03d,%d,%d,%u,%d,%d,%u,%u", 815, g_test.sv, elapsed_s(),
         static_cast<unsigned>(g_elapsed_count * 0.015625 * 100),
         static_cast<int>(g_test.doppler[4] / 1575.42 * 1000), static_cast<int>(drift / 1575.42 * 1000000),
         static_cast<unsigned>(mean * 100), static_cast<unsigned>(dev * 100));
    done(PKSN_TEST_SIGNAL);
  }
  return g_test.bits;
}

void step_channel() {
  if (!g_test.armed) {
    // Cleared before the start, so that an earlier run's bytes are not taken for this run's
    // answer; pksn_test_channel_result sets it again.
    g_test.chip_result_ready = 0;
    chip_test_start(g_test.sv);
    g_test.armed = 1;
    return;
  }
  if (!g_test.chip_result_ready) return;
  const uint8_t* r = g_test.chip_result;
  emit("$PKSN%03d,%d,%d,%d,%d,%d,%d,%d,%d,%d,%d,%d,%d,%d,%d,%d,%d,%d,%d", 816, g_test.sv,
       elapsed_s(), r[0], r[1], r[2], r[3], r[4], r[5], r[6], r[7], r[8], r[9], r[10], r[11], r[12],
       r[13], r[14], r[15]);
  g_test.chip_result_ready = 0;
  done(PKSN_TEST_CHANNEL);
}

}  // namespace

int pksn_status_reset() {
  g_test.bits = 0;
  g_test.restart_pending = 0;
  g_test.armed = 0;
  g_test.sv = 0;
  g_test.start_tick = 0;
  g_test.channel_result = 0;
  return 1;
}

int pksn_test_start(uint32_t bits, int sv) {
  // The reset comes before the range check, so a refused SV also cancels a test in progress.
  pksn_status_reset();
  if (sv < 1 || sv > 32) return 0;
  g_test.sv = static_cast<uint8_t>(sv);
  g_test.start_tick = Core_Get_TTick();
  g_test.bits = static_cast<uint16_t>(bits & 0x0F);
  return 1;
}

// The order matters because one drop can cause the next: 0x0C loses 0x04 for want of 0x02, then
// 0x08 for want of 0x04, and ends as 0, while 0x0E stays whole.
int pksn_test_flags_restart(uint16_t* bits) {
  int dropped = 0;
  if ((*bits & PKSN_TEST_ACQ) && !(*bits & PKSN_TEST_TTFF)) {
    *bits = static_cast<uint16_t>(*bits & ~PKSN_TEST_ACQ);
    dropped = 1;
  }
  if ((*bits & PKSN_TEST_SIGNAL) && !(*bits & PKSN_TEST_ACQ)) {
    *bits = static_cast<uint16_t>(*bits & ~PKSN_TEST_SIGNAL);
    dropped = 1;
  }
  return dropped;
}

int pksn_test_restart() { return pksn_test_flags_restart(&g_test.bits); }

uint16_t pksn_test_step() {
  if (g_test.bits & PKSN_TEST_REPORT) step_report();
  else if (g_test.bits & PKSN_TEST_TTFF) step_ttff();
  else if (g_test.bits & PKSN_TEST_ACQ) step_acq();
  else if (g_test.bits & PKSN_TEST_SIGNAL) {
    // Only the missing measurement slot returns at once; a finished signal
    // test closes with 812 like the others.
    if (step_signal() == 0xFFFF) return 0xFFFF;
  } else if (g_test.bits & PKSN_TEST_CHANNEL) step_channel();
  // A call with no bits set on entry also emits 812, so step only while requests are open.
  if (g_test.bits == 0) {
    emit("$PKSN%03d", 812);
    ruk_sleep_ms(20);
  }
  return g_test.bits;
}

const pksn_test_state* pksn_test_state_get() { return &g_test; }

void pksn_test_channel_result(const uint8_t result[16]) {
  std::memcpy(g_test.chip_result, result, 16);
  g_test.chip_result_ready = 1;
}

void pksn_test_set_elapsed_count(uint32_t count) { g_elapsed_count = count; }

void pksn_test_set_sink(pksn_sentence_sink sink) { g_sink = sink; }

int Core_Send_Sv_Flags(ruk_filter_input* rec) {
  if (rec == nullptr) return 1;
  for (int i = 0; i < RUK_MAX_SV; ++i)
    if (rec->sv_flags[i] == 1) diag_set_byte(5, 99);
  chip_send_sv_flags(rec, 0, 0);
  return 1;
}
