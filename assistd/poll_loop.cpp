#include "poll_loop.h"

#include "assistsupl.h"
#include "commands.h"
#include "connection.h"
#include "log_levels.h"
#include "peer_auth.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

pollfd g_poll_table[kPollCapacity];
int g_poll_count = 0;

// Accepts a waiting connection. An allowed peer replaces the current client;
// a refused one is closed and the current client stays.
void accept_client(int listen_fd) {
  ksn_agps_debug_printf(AGPS_LOG_DEBUG, "assistd socket_fd(%d) is ready for read, waiting for accept..\r\n",
                        listen_fd);
  sockaddr_un addr{};
  socklen_t addr_len = sizeof addr;
  int fd = accept(listen_fd, reinterpret_cast<sockaddr*>(&addr), &addr_len);
  if (fd < 0) {
    ksn_agps_debug_printf(AGPS_LOG_ERROR, "Unable to accept AGPS connection (%s)", std::strerror(errno));
  }
  ksn_agps_debug_printf(AGPS_LOG_DEBUG, "assistd accept: socket_fd(%d) accepted(%d)", listen_fd, fd);
  if (fd < 0) return;
  if (!peer_allowed(fd)) {
    close(fd);
    return;
  }
  if (g_conn_fd.load() != -1) unreg_poll();
  {
    std::lock_guard<std::mutex> lock(g_conn_mutex);
    g_conn_fd.store(fd);
  }
  if (reg_poll(fd) != 0) {
    std::lock_guard<std::mutex> lock(g_conn_mutex);
    close(fd);
    g_conn_fd.store(-1);
    return;
  }
  ksn_agps_debug_printf(AGPS_LOG_DEBUG, "assistd reg_poll: g_conn_fd(%d) ", fd);
}

}  // namespace

int reg_poll(int fd) {
  if (g_poll_count >= kPollCapacity) {
    ksn_agps_debug_printf(AGPS_LOG_ERROR, "reg_poll table full, fd:%d not registered\n", fd);
    return -1;
  }
  ksn_agps_debug_printf(AGPS_LOG_DEBUG, "reg_poll registering fd:%d for polling idx:%d\n", fd, g_poll_count);
  g_poll_table[g_poll_count].fd = fd;
  g_poll_table[g_poll_count].events = POLLIN;
  g_poll_table[g_poll_count].revents = 0;
  ++g_poll_count;
  return 0;
}

void unreg_poll() {
  const int fd = g_conn_fd.load();
  int idx = -1;
  for (int i = 0; i < g_poll_count; ++i) {
    if (g_poll_table[i].fd == fd) {
      idx = i;
      break;
    }
  }
  if (fd == -1 || idx < 0) return;
  ksn_agps_debug_printf(AGPS_LOG_DEBUG, "un-registering fd(%d) for polling idx(%d) cnt(%d)\n", fd, idx,
                        g_poll_count);
  ksn_agps_debug_printf(AGPS_LOG_DEBUG, "un-register fd(%d) idx(%d)", fd, idx);
  for (int i = idx; i + 1 < g_poll_count; ++i) g_poll_table[i] = g_poll_table[i + 1];
  --g_poll_count;
  g_poll_table[g_poll_count] = pollfd{0, 0, 0};
  ksn_agps_debug_printf(AGPS_LOG_DEBUG, "registered fd_cnt(%d)", g_poll_count);
  for (int i = 0; i < g_poll_count; ++i) {
    ksn_agps_debug_printf(AGPS_LOG_DEBUG, "  idx(%d) fd(%d)", i, g_poll_table[i].fd);
  }
  std::lock_guard<std::mutex> lock(g_conn_mutex);
  close(fd);
  g_conn_fd.store(-1);
}

void poll_loop(int listen_fd) {
  for (;;) {
    int ready = poll(g_poll_table, static_cast<nfds_t>(g_poll_count), kPollTimeoutMs);
    if (ready < 0) {
      int err = errno;
      ksn_agps_debug_printf(AGPS_LOG_ERROR, "assistd poll failed: %s(%d)\r\n", std::strerror(err), err);
    }
    if (ready <= 0) {
      ksn_agps_debug_printf(AGPS_LOG_DEBUG, "assistd poll timeout(%d)\r\n", kPollTimeoutMs);
      sleep(1);
      continue;
    }
    for (int i = 0; i < g_poll_count; ++i) {
      const int fd = g_poll_table[i].fd;
      const short revents = g_poll_table[i].revents;
      if (fd == listen_fd && (revents & POLLIN)) accept_client(listen_fd);
      // A hung-up or failed client is read too: the read fails and drops it,
      // where waiting for POLLIN alone would spin on the hang-up forever.
      if (fd == g_conn_fd.load() && (revents & (POLLIN | POLLHUP | POLLERR))) {
        ksn_agps_debug_printf(AGPS_LOG_DEBUG, "assistd socket_msg_read: g_conn_fd(%d)", fd);
        socket_msg_read(fd);
      }
    }
  }
}
