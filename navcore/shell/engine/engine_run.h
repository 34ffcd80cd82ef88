// Entry points of the engine loop run by the engine thread, and the chip
// input side that the chip input thread feeds.
#pragma once

#include <cstddef>
#include <cstdint>

#include "shell/os/engine_cfg.h"

// Engine callback messages.
enum {
  KSN_GPS_MSG_FIX_READY = 0,
  KSN_GPS_MSG_RESTART_REQ = 2,
  KSN_GPS_MSG_CMD_RESULT = 5,
  KSN_GPS_MSG_RECORD_RESULT = 6,
  KSN_GPS_MSG_FIX_PROHIBITED = 7,
  KSN_GPS_MSG_INIT_DONE = 8,
};
typedef int (*ruk_engine_callback)(int message, uint32_t arg);

// Engine message ids used across the shell.
enum { RUK_MSG_EPOCH = 101, RUK_MSG_WAIT_DATA = 402, RUK_MSG_STOP = 1001 };
// Internal: the power-cycle "COMD" sent for another thread (1-byte payload:
// the command value).
enum { RUK_MSG_PWR_CYCLE_COMD = 1032 };

// Engine thread: calls the process's engine callback with the message
// (argument 0); nothing before the engine runs.
void ruk_engine_notify(int message);

// True on the thread running ksn_gps_run.
bool ruk_is_engine_thread();

// Runs the engine on the calling (engine) thread until the stop message;
// 0 after a stop, or the queue's error.
int ksn_gps_run(ruk_engine_callback callback, const ruk_init_cfg* init);

// Chip input thread side: takes the bytes read from the transport device;
// always 0; *used receives the count taken.
int ruk_chip_input(const uint8_t* bytes, size_t count, size_t* used);

// Chip input thread: copies one extracted frame into the chip port's receive
// ring through its frame scanner and posts the epoch message at the end of
// an epoch; 0 or -1.
int ruk_chip_packet_in(const uint8_t* frame, size_t length);

// Posts message 402 (wait for the first data transfer).
void vSendWaitDBTTMsg();

// Flush operation of the engine ports: the chip port writes its transmit
// ring to the transport device, port 0 drops its ring. Nothing while held.
struct ruk_port;
int ruk_port_flush(ruk_port* port);

// The engine's copy of the initialisation record.
const ruk_init_cfg* ruk_engine_cfg();
// Set by the per-epoch step when the fix may be exported.
void ruk_set_export_flag();
