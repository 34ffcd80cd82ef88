// Writes of the NMEA sink that never block, so a reader that stops cannot
// stall the engine. The command client's socket keeps a bounded backlog of
// what the kernel did not take; a device (NMEA port, command serial line)
// drops a sentence that would block and counts it. Callers hold the sink's
// lock (engine lock 3).
#pragma once

#include <cstddef>
#include <cstdint>

// Most bytes held for the command client beyond what its socket takes.
constexpr size_t RUK_CLIENT_BACKLOG_MAX = 4096;

enum ruk_sink_result { RUK_SINK_SENT = 0, RUK_SINK_FULL = 1, RUK_SINK_FAILED = 2 };

// Sends to the command client's socket without blocking: the backlog first,
// then the text; what the socket does not take is kept. RUK_SINK_FULL when
// the backlog would exceed its bound, RUK_SINK_FAILED when the socket
// failed; the client must then go (nothing of the text is kept).
ruk_sink_result sink_client_send(int fd, const char* text, size_t length);
// Forgets the backlog (the client changes or goes).
void sink_client_reset();
// Bytes held in the backlog.
size_t sink_client_backlog();

// Devices whose writes are counted.
enum ruk_sink_device { RUK_SINK_NMEA_PORT = 0, RUK_SINK_CMD_LINE = 1, RUK_SINK_DEVICES = 2 };

// One non-blocking write of the text to a device descriptor (-1 writes
// nothing). A text that does not go out whole is counted as dropped; the
// first drop after a complete write is logged.
void sink_device_write(ruk_sink_device device, int fd, const char* text, size_t length);
// Sentences dropped on a device since the process started.
uint32_t sink_device_dropped(ruk_sink_device device);
