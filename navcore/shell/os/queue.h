// The two message queues: the engine queue (RUK), read only by the engine
// thread, and the agent queue (AGT), read only by the agent thread. Each is a
// ring of 128 message pointers; any number of threads may send.
//
// Ownership: a message belongs to its sender until a send returns 0, then to
// the queue, then to the receiver, which frees it with its queue's free call.
// A refused send (-1) leaves the message with the sender, which frees it.
// Failures write an engine debug line (MSG, ERR) with the tags below.
#pragma once

#include <time.h>

#include <cstddef>
#include <cstdint>

constexpr int RUK_QUEUE_SLOTS = 128;

// Engine message: one heap block of len + 6 bytes: id, len, then the payload.
struct ruk_msg {
  uint16_t id;   // 101 epoch ready, 402 wait for chip data, 1001 stop, ...
  uint16_t len;  // payload bytes
};
constexpr size_t RUK_MSG_HEADER = 4;
constexpr size_t RUK_MSG_EXTRA = 6;
inline uint8_t* ruk_msg_payload(ruk_msg* m) { return reinterpret_cast<uint8_t*>(m) + RUK_MSG_HEADER; }

// Agent message: one heap block of len + 10 bytes.
struct agt_msg {
  int16_t src;   // agt_module
  int16_t dst;   // agt_module
  int16_t kind;  // agt_kind
  uint16_t len;
};
constexpr size_t AGT_MSG_HEADER = 8;
constexpr size_t AGT_MSG_EXTRA = 10;
inline uint8_t* agt_msg_payload(agt_msg* m) { return reinterpret_cast<uint8_t*>(m) + AGT_MSG_HEADER; }

enum agt_module {
  MOD_NIL = 0, MOD_RUK, MOD_DSPIN, MOD_PKSNIN, MOD_AGENT, MOD_HRZ_GEN, MOD_DISPATCHER, MOD_RTCM,
  MOD_END_LIST
};
enum agt_kind {
  KSN_AGPS_MSG_QAS = 0, KSN_AGPS_MSG_HRZ, KSN_AGPS_MSG_SUPL, KSN_AGPS_MSG_SUPL_PKSN,
  KSN_AGPS_MSG_PROFILE, KSN_AGPS_MSG_SUPL_TERMINATE, KSN_AGPS_MSG_REQ_NI, KSN_AGPS_MSG_REQ,
  KSN_AGPS_MSG_END_LIST
};
// Names of modules and kinds for log lines; "" outside the tables.
const char* agt_module_name(int module);
const char* agt_kind_name(int kind);

// Engine queue. ruk_queue_init: called by the engine start before any
// thread sends; it frees what an earlier run left queued. alloc: `size` bytes (payload + 6); 0 is refused ("RUKMsgA").
// send: 0, or -1 for null ("RUKMsgS" NULL) or a full queue ("RUKMsgS" FULL).
// recv: 0 with *out set, 1 when woken with nothing queued ("RUKBufR"), -1
// for a null out ("RUKMsgR") or a null slot ("RUKBufR" NULL); blocks while
// empty. free: null only logs ("RUKMsgF").
void ruk_queue_init();
ruk_msg* ruk_msg_alloc(size_t size);
int ruk_msg_send(ruk_msg* msg);
int ruk_msg_recv(ruk_msg** out);
void ruk_msg_free(ruk_msg* msg);

// Frees every message still in the engine queue (the engine's stop, whose
// loop receives no more); the number freed.
int ruk_queue_discard();

// Agent queue: the same rules with the tags AGTMsgA, AGTMsgS, AGTBufR,
// AGTMsgR, AGTMsgF. agt_queue_init is called before the agent thread starts.
void agt_queue_init();
agt_msg* agt_msg_alloc(size_t size);
int agt_msg_send(agt_msg* msg);
int agt_msg_recv(agt_msg** out);
void agt_msg_free(agt_msg* msg);

// Waits up to `ms` milliseconds of the boot-time clock (time suspended
// counts) for a message in the engine queue, and returns at once when one is
// queued; the message stays queued. 1 when a message waits, 0 at the limit.
int ruk_queue_wait(uint32_t ms);
// The same until the boot-time instant `boot_deadline`.
int ruk_queue_wait_until(const timespec& boot_deadline);
// Pauses the engine thread for `ms` from now, taken by its next wait: the
// next limited wait on the engine queue ends no sooner, and the next
// receive takes no message sooner (both sleep what is left). Engine thread.
void ruk_queue_pause(uint32_t ms);

// Messages waiting in a queue (for diagnostics and tests).
int ruk_queue_count();
int agt_queue_count();
