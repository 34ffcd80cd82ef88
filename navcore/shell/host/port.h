// Platform port layer: the three ports (chip transport, NMEA output, command
// input), the NMEA sink every output line passes through, the engine's five
// threads and the engine start and shutdown.
#pragma once

#include <pthread.h>

#include <cstddef>
#include <cstdint>

#include "shell/log/log_hooks.h"  // ruk_nmea_out, defined here
#include "shell/nv/nv_hooks.h"    // ruk_engine_port_cfg, defined here
#include "shell/os/engine_cfg.h"

enum ruk_thread_index {
  RUK_THREAD_DSP_INPUT = 0,
  RUK_THREAD_PKSN_INPUT = 1,
  RUK_THREAD_HRZ = 2,
  RUK_THREAD_RUK = 3,
  RUK_THREAD_AGENT = 4,
  RUK_THREAD_COUNT = 5,
};

struct ruk_thread_entry {
  int fd;
  int index;
  pthread_t thread;
  bool has_thread;
  void (*exit_handler)(ruk_thread_entry*);
  void (*notify_handler)(ruk_thread_entry*);
};

// Start statuses of ruk_engine_start.
enum {
  RUK_START_DSP_PORT = 1, RUK_START_NMEA_PORT = 2, RUK_START_CMD_PORT = 3,
  RUK_START_RUK_THREAD = 7, RUK_START_RUK_PRIO = 8, RUK_START_DSP_THREAD = 9,
  RUK_START_DSP_PRIO = 10, RUK_START_PKSN_THREAD = 11, RUK_START_PKSN_PRIO = 12,
  RUK_START_HRZ_THREAD = 14, RUK_START_AGENT_THREAD = 15, RUK_START_OK = 17,
};

// Copies the records, opens the ports and creates the threads; the status
// of the first failing step, or RUK_START_OK. Main thread, once.
int ruk_engine_start(const ruk_init_cfg* init, const ruk_port_cfg* ports);
// Closes the ports and the debug file and sets the threads' stop flags (the
// threads are not joined). Main thread.
void ruk_engine_shutdown();

// Copies the two records into the engine's own (step 1 of the engine start).
void ruk_port_configure(const ruk_init_cfg* init, const ruk_port_cfg* ports);
const ruk_init_cfg* ruk_engine_init_cfg();

int ruk_thread_create(int index);                        // 0 or -1
int ruk_thread_set_priority(pthread_t t, const char* name, int lowest);
// Stop flag of the chip input (0), command input (1), extension (2) and
// agent (3) threads: 0 while running.
enum { RUK_STOP_DSP = 0, RUK_STOP_PKSN = 1, RUK_STOP_HRZ = 2, RUK_STOP_AGENT = 3 };
int ruk_stop_flag(int which);
void ruk_set_stop_flags(int value);

// Opens a device: the chip transport device (by its configured name) as a
// raw 8N1 line with reads waiting at most 10 s; any other path read-write.
// Paths must be absolute and fit their field; others are refused (logged).
// The descriptor, or -1.
int ruk_port_open(const char* path);
void ruk_close_fd(int fd);
int ruk_port_set_baud(uint32_t rate);                     // 0, or -1 when closed
int ruk_chip_write(const void* data, size_t length);      // 0 or -1
void ruk_port_write_all(int fd, const void* data, size_t length);
int ruk_write_byte(int fd, uint8_t byte);                 // 0 or -1; fd -1 writes nothing

// Replaces the command-port descriptor under the sink's lock and closes the
// one it replaces (unless -1), so no line reaches a reused descriptor.
void ruk_cmd_port_replace(int fd);
// Under the sink's lock: when fd is still the command port, makes the port -1
// and closes fd; otherwise fd was closed by whoever replaced it.
void ruk_cmd_port_release(int fd);

// Descriptors of the ports (-1 when closed).
int ruk_transport_fd();
int ruk_nmea_fd();
int ruk_cmd_fd();

// Control request of the transport device for the chip version. Tests may
// answer it by installing a hook (null restores the device call).
int ruk_port_chip_version(int fd, uint32_t* version);
void ruk_port_set_chip_version_hook(int (*hook)(int fd, uint32_t* version));

// Thread bodies (argument: the thread's table entry).
void* thread_dsp_input_func(void* arg);
void* thread_pksn_input_func(void* arg);
void* thread_pksn_server_func(void* arg);
void* thread_hrz_func(void* arg);
void* thread_ruk_func(void* arg);
void* thread_agent_func(void* arg);
