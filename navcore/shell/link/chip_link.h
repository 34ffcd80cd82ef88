// Chip link: the inbound framer of the chip input thread, the two engine
// ports with their rings and frame scanner, the frame queue between the chip
// input and engine threads, the packet dispatcher and the send operations.
// Frame layout, stuffing and scrambling are in chip_wire.h.
//
// Threads: link_rx_* and port_scan_byte run on the chip input thread only;
// link_dispatch and every send run on the engine thread only (during the
// chip boot, on the thread that polls). The frame queue is locked (engine
// lock 0); port 1's receive ring is written by the chip input and read by
// the dispatcher, each moving only its own position.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "shell/os/ring.h"

// Chip-link state: 7 engine start, 1 firmware download, 0 running, 2 binary
// input bypassed, 3 chip boot failed, 4 and 5 low power, 6 resuming.
enum {
  CHIP_LINK_RUNNING = 0, CHIP_LINK_DOWNLOAD = 1, CHIP_LINK_BYPASS = 2, CHIP_LINK_BOOT_FAILED = 3,
  CHIP_LINK_SLEEP = 4, CHIP_LINK_SLEEP2 = 5, CHIP_LINK_RESUMING = 6, CHIP_LINK_START = 7,
};
uint16_t chip_link_state();
void chip_link_set_state(uint16_t state);

// ---- inbound framer (chip input thread) ----
constexpr size_t LINK_RX_FRAME_MAX = 1024;
int link_rx_byte(uint8_t b);  // always 0
// 0 with the frame (marks included, unstuffed) in out[0..1024) and *length
// set; 2 when no frame is ready or it was bad (with its debug line).
int link_rx_frame(uint8_t* out, size_t* length);
void link_rx_reset();

// ---- engine ports ----
struct ruk_port;
typedef int (*ruk_port_flush_op)(ruk_port* port);
typedef int (*ruk_port_second_op)(ruk_port* port, uint32_t arg);
typedef void (*ruk_port_frame_op)(ruk_port* port, uint8_t* frame_start);

struct ruk_port {
  ruk_ring rx;
  ruk_ring tx;
  ruk_port_flush_op flush;
  ruk_port_second_op second;
  uint32_t tag;
  uint8_t byte0;
  uint32_t hold;
  uint32_t mask;
  uint8_t enabled;
  uint8_t start_mark[8];
  uint8_t end_mark[4];
  uint8_t* frame_start;  // null while hunting
  uint32_t scan_pos;
  ruk_port_frame_op frame_op;
  // Binary frame being scanned: length field and type as they arrive.
  uint16_t scan_len;
  uint16_t scan_type;
};

constexpr size_t PORT1_RX_SIZE = 4096;
constexpr size_t PORT1_TX_SIZE = 2048;
constexpr uint32_t PORT_BINARY_MASK = 7;

// Builds both ports (rings, masks, marks; port 1's frame operation queues
// the frame start) and the frame queue. Engine set-up, before the chip input
// thread starts.
void ports_init();
// Flush and second operation of port `index` (null becomes a no-op); clears
// the byte and the hold word.
void ports_set_ops(int index, ruk_port_flush_op flush, ruk_port_second_op second, uint32_t tag);
// Both ports' operations back to their no-op defaults (a restart; the next
// engine data reset sets them up again).
void ruk_port_reset_handlers();
ruk_port* ruk_port_get(int index);  // null outside 0..1
int ruk_port_index(const ruk_port* port);  // 0, 1 or 255
ruk_port* ruk_port_by_mask(uint32_t mask);
void ruk_ports_mute();
void ruk_port_hold(ruk_port* port);
void ruk_port_release(ruk_port* port);
void ruk_port_set_marks(ruk_port* port, const uint8_t start[8], const uint8_t end[4],
                        ruk_port_frame_op op);
int ruk_port_noop_flush(ruk_port* port);
int ruk_port_noop(ruk_port* port, uint32_t arg);

// Frame scanner over the byte just stored in port's receive ring; 1 when it
// completed an end-of-epoch data transfer (type 0xFE2C), else 0.
int port_scan_byte(ruk_port* port, uint8_t b);

// ---- frame queue (engine lock 0) ----
constexpr int FRAME_QUEUE_SLOTS = 72;
struct frame_queue {
  uint8_t** first;
  uint8_t** end;
  uint8_t** write;
  uint8_t** read;
  uint16_t capacity;
  uint16_t count;
};
void frame_queue_create(frame_queue* q, uint8_t** slots, uint16_t count);
int frame_queue_put(frame_queue* q, uint8_t* position);  // 0, or 30 when full
uint8_t* frame_queue_take(frame_queue* q);               // null when empty
int frame_queue_count(frame_queue* q);
frame_queue* chip_frame_queue();  // the queue of port 1's frames
void chip_frame_queue_reset();
// Frames queued by the chip input since the count was last cleared (the
// engine's initialisation clears it to see the first data transfer).
uint32_t link_frames_seen();
void link_clear_frames_seen();

// ---- dispatcher and sending (engine thread) ----
void link_dispatch();
// Free-space threshold of port 1's receive ring at which "BufEmpt" and the
// engine notification 4 are given; 0xFFFF never triggers.
void link_set_buffer_notice(uint16_t threshold, void (*notify)(int message));
uint16_t link_buffer_notice();

int link_send_raw(size_t count, const uint8_t* bytes);  // 0 or -1
// 0, or the failing step's code (logged "BryEPkt" / "BryC2Bf").
int link_send_dt(uint8_t record_type, size_t count, const uint8_t* bytes);
// Low 16 bits of each word, little-endian; nothing for more than 16 words.
int chip_send_words(uint8_t record_type, int count, ...);
int link_send_dt_wait(uint8_t record_type, size_t word_count, const uint8_t* bytes);

bool link_delay_s(double* seconds);
// 1 with the seconds since the last end-of-epoch record arrived; 0 when no
// arrival is held or the clock is behind it.
int epoch_age_s(double* seconds);
// Arrival time of the last end-of-epoch record, GPS seconds (0 none);
// written by the chip input thread, read whole by the engine thread.
void link_set_epoch_arrival(int32_t gps_seconds);
