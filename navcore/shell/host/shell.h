// The process shell: start-up, the main thread's event loop over the parent
// pipe and the signal pair, the parent-pipe protocol, the engine callback and
// the orderly shutdown.
#pragma once

#include <cstddef>
#include <cstdint>

#include "shell/os/engine_cfg.h"

constexpr int ERR_FORCE_QUIT = 0xE01;

// Process-wide shell state.
extern int g_parent_read_fd;     // -1 when not started by the parent
extern int g_parent_write_fd;
extern int g_signal_pair[2];     // [0] read by the event loop, [1] written by the handler
extern int g_debug_nmea;         // debug-NMEA switch (debug.debug_nmea when a file was read)
extern uint32_t g_debug_mask;    // debug mask (debug.ruk when a file was read)
extern ruk_init_cfg g_init_cfg;
extern ruk_port_cfg g_port_cfg;

// Parses the arguments and the settings, switches scheduling, then runs
// single_process; returns its result.
int navcore_main(int argc, char** argv);

int single_process();
int ksn_gps_sys_init();
int linux_gps_dev_init();
int ksn_gps_sys_dev_unint();
int ksn_gps_sys_uninit();
int linux_gps_init();
int linux_gps_uninit();
int linux_setup_signal_handler();
int thread_cmd_func();
int rukcmd_handler(int fd);
int rukctl_handler(int fd);
int sig_send_cmd(int fd, const void* data, size_t len);
int ruk_notify_parent(int fd);
int ksn_gps_sys_gps_ruk_callback(int message, uint32_t arg);
int ksn_gps_sys_nmea_output_to_app(const char* text, size_t len);
int epoll_add_fd(int epoll_fd, int fd);

// Engine-ready and first-fix flags (read for tests and diagnostics).
int ruk_engine_ready();
void ruk_shell_reset_flags();

// Oscillator calibration read by ksn_gps_sys_init.
struct ruk_calib_record {
  uint8_t raw[36];
};
constexpr size_t RUK_CALIB_SIZE = 36;
struct ruk_calib_values {
  bool valid;
  uint32_t gps_tcxo_hz;
  uint32_t gps_tcxo_ppb;
  uint8_t gps_tcxo_type;
  uint8_t gps_lna_mode;
};
// Decodes a 36-byte record (little-endian fields at 24, 28, 32, 33).
ruk_calib_values ruk_calib_decode(const uint8_t* raw);
extern ruk_calib_values g_calib;

// Fills the two engine records from the settings and the calibration.
void ruk_fill_init_cfg(ruk_init_cfg* init, uint32_t chip_version, bool chip_answered);
int ruk_fill_port_cfg(ruk_port_cfg* ports);   // 0, or -1 when a name did not fit (logged)

// RTC hand-over of a fix-ready message: from the stored RTC reference (when
// have_ref) and the fix time, hands the RTC record to the FM radio driver
// when the age, the difference and the radio's state allow. 1 when the
// driver's control request was made with the record, else 0 (logged).
int ruk_rtc_handover(bool have_ref, int16_t ref_week, double ref_tow, double rtc_offset,
                     int16_t week, double tow);

// Start counter shared with the SUPL dispatch thread; the start-up waits for 2.
void ruk_start_counter_bump();
