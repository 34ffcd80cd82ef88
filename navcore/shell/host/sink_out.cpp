#include "shell/host/sink_out.h"

#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

#include "shell/host/shell_log.h"

namespace {

char g_backlog[RUK_CLIENT_BACKLOG_MAX];
size_t g_backlog_len = 0;

std::atomic<uint32_t> g_dropped[RUK_SINK_DEVICES];
bool g_dropping[RUK_SINK_DEVICES];

const char* const kDeviceNames[RUK_SINK_DEVICES] = {"NMEA port", "command line"};

// One non-blocking send; the count taken (0 when the socket would block), or
// -1 when it failed.
ssize_t send_some(int fd, const char* p, size_t n) {
  for (;;) {
    ssize_t k = ::send(fd, p, n, MSG_DONTWAIT | MSG_NOSIGNAL);
    if (k >= 0) return k;
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) return 0;
    return -1;
  }
}

}  // namespace

ruk_sink_result sink_client_send(int fd, const char* text, size_t length) {
  if (g_backlog_len > 0) {
    ssize_t k = send_some(fd, g_backlog, g_backlog_len);
    if (k < 0) {
      sink_client_reset();
      return RUK_SINK_FAILED;
    }
    g_backlog_len -= static_cast<size_t>(k);
    std::memmove(g_backlog, g_backlog + k, g_backlog_len);
  }
  size_t sent = 0;
  if (g_backlog_len == 0) {
    ssize_t k = send_some(fd, text, length);
    if (k < 0) {
      sink_client_reset();
      return RUK_SINK_FAILED;
    }
    sent = static_cast<size_t>(k);
  }
  const size_t rest = length - sent;
  if (rest > sizeof(g_backlog) - g_backlog_len) {
    sink_client_reset();
    return RUK_SINK_FULL;
  }
  std::memcpy(g_backlog + g_backlog_len, text + sent, rest);
  g_backlog_len += rest;
  return RUK_SINK_SENT;
}

void sink_client_reset() { g_backlog_len = 0; }

size_t sink_client_backlog() { return g_backlog_len; }

void sink_device_write(ruk_sink_device device, int fd, const char* text, size_t length) {
  if (fd == -1 || length == 0) return;
  ssize_t k;
  do {
    k = ::write(fd, text, length);
  } while (k < 0 && errno == EINTR);
  if (k == static_cast<ssize_t>(length)) {
    g_dropping[device] = false;
    return;
  }
  uint32_t n = g_dropped[device].fetch_add(1) + 1;
  if (!g_dropping[device]) {
    g_dropping[device] = true;
    RUK_LOGE("%s: output dropped, its reader does not keep up (%u dropped)", kDeviceNames[device],
             static_cast<unsigned>(n));
  }
}

uint32_t sink_device_dropped(ruk_sink_device device) { return g_dropped[device].load(); }
