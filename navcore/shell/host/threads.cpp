// Bodies of the engine's threads: chip input, command input (serial line or
// TCP server), extension generator, engine and agent.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "ephext/service.h"
#include "shell/host/agent.h"
#include "shell/log/dbglog.h"
#include "shell/engine/engine_run.h"
#include "shell/os/events.h"
#include "shell/os/osal.h"
#include "shell/host/pksn_input.h"
#include "shell/host/port.h"
#include "shell/os/queue.h"
#include "shell/host/peer_check.h"
#include "shell/host/shell.h"
#include "shell/host/shell_log.h"

namespace {

// Progress texts of the threads go to the NMEA progress output.
template <size_t N>
void progress(char (&buf)[N], const char* format, ...) __attribute__((format(printf, 2, 3)));

template <size_t N>
void progress(char (&buf)[N], const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  int n = std::vsnprintf(buf, N, format, ap);
  va_end(ap);
  if (n < 0) return;
  size_t len = static_cast<size_t>(n) < N ? static_cast<size_t>(n) : N - 1;
  ksn_gps_sys_nmea_output_to_app(buf, len);
}

unsigned long thread_word() { return static_cast<unsigned long>(pthread_self()) & 0xFFFFFFFFul; }

void hex_dump(const uint8_t* bytes, size_t n) {
  char line[16 + 2 * 512 + 3];
  ruk_utc_time t{};
  ruk_get_utc_time(&t);
  int len = std::snprintf(line, sizeof(line), "%02d%02d%02d.%03d,", t.hour, t.minute, t.second,
                          t.millisecond);
  static const char kHex[] = "0123456789ABCDEF";
  for (size_t i = 0; i < n && i < 512; ++i) {
    line[len++] = kHex[bytes[i] >> 4];
    line[len++] = kHex[bytes[i] & 0xF];
  }
  line[len++] = '\r';
  line[len++] = '\n';
  ksn_gps_sys_nmea_output_to_app(line, static_cast<size_t>(len));
}

// Waits at most this long in one poll, so the stop flag is looked at.
constexpr int kPollMs = 500;

// Milliseconds of the monotonic clock (64 bits: a 32-bit long would wrap
// after some 24 days of uptime).
int64_t now_ms() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// Reads what fd has and hands it to the command input; false when the
// input ended (end of input or an error other than a retry).
bool read_command_block(int fd) {
  uint8_t buf[512];
  ssize_t n = ::read(fd, buf, sizeof(buf));
  if (n > 0) {
    pksn_input(buf, static_cast<size_t>(n));
    return true;
  }
  return n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK);
}

// Serves the serial command line until its input ends or the stop flag is
// set (the line is non-blocking: its writes must not wait).
void serve_command_fd(int fd) {
  while (ruk_stop_flag(RUK_STOP_PKSN) == 0) {
    struct pollfd p = {fd, POLLIN, 0};
    int r = poll(&p, 1, kPollMs);
    if (r < 0 && errno != EINTR) break;
    if (r <= 0) continue;
    if (!read_command_block(fd)) break;
  }
}

// The TCP command server's clients: the one served (the command port) and
// those accepted while it was served, which wait their turn.
struct CommandClients {
  int current = -1;
  int64_t last_byte_ms = 0;
  int waiting[4];
  int waiting_count = 0;
};

void client_begin(CommandClients* cs, int c, const sockaddr_in& peer) {
  char msg[100];
  char ip[INET_ADDRSTRLEN] = "";
  inet_ntop(AF_INET, &peer.sin_addr, ip, sizeof(ip));
  progress(msg, "accept connection [%d] %s:%d\r\n", c, ip, ntohs(peer.sin_port));
  cs->current = c;
  cs->last_byte_ms = now_ms();
  ruk_cmd_port_replace(c);
}

// Ends the client served and serves the next waiting one.
void client_end(CommandClients* cs) {
  // Closed under the sink's lock: no line can reach a reused descriptor.
  ruk_cmd_port_release(cs->current);
  cs->current = -1;
  if (cs->waiting_count == 0) return;
  int next = cs->waiting[0];
  for (int i = 1; i < cs->waiting_count; ++i) cs->waiting[i - 1] = cs->waiting[i];
  --cs->waiting_count;
  sockaddr_in peer{};
  socklen_t len = sizeof(peer);
  getpeername(next, reinterpret_cast<sockaddr*>(&peer), &len);
  client_begin(cs, next, peer);
}

// Accepts one connection: a peer whose socket's owner is not an allowed uid
// is closed at once (logged); an allowed one is served, or waits while
// another is served.
void accept_client(int s, CommandClients* cs, const ruk_port_cfg* cfg) {
  char msg[100];
  struct sockaddr_in peer;
  socklen_t plen = sizeof(peer);
  int c = accept4(s, reinterpret_cast<struct sockaddr*>(&peer), &plen, SOCK_CLOEXEC);
  if (c <= 0) {
    progress(msg, "accept error: %d (%s)\r\n", errno, std::strerror(errno));
    if (c == 0) ::close(c);
    return;
  }
  uint32_t uid = 0;
  const bool known = tcp_peer_owner(c, peer, &uid) == 1;
  if (!known || !peer_uid_allowed(uid, cfg->socket_uids, cfg->socket_uid_count)) {
    char ip[INET_ADDRSTRLEN] = "";
    inet_ntop(AF_INET, &peer.sin_addr, ip, sizeof(ip));
    if (known) RUK_LOGE("refused connection [%d] %s:%d of uid %u", c, ip, ntohs(peer.sin_port), uid);
    else RUK_LOGE("refused connection [%d] %s:%d of unknown owner", c, ip, ntohs(peer.sin_port));
    ::close(c);
    return;
  }
  if (cs->current == -1) client_begin(cs, c, peer);
  else cs->waiting[cs->waiting_count++] = c;
}

}  // namespace

void* thread_dsp_input_func(void* arg) {
  (void)arg;
  char msg[60];
  progress(msg, "thread_dsp_input_func\r\n");
  uint8_t buf[512];
  while (ruk_stop_flag(RUK_STOP_DSP) == 0) {
    ssize_t n = ::read(ruk_transport_fd(), buf, sizeof(buf));
    if (n <= 0) {
      // A signal interrupting the read only repeats it.
      if (n < 0 && errno == EINTR) continue;
      progress(msg, "UART polling (length=%d)\r\n", static_cast<int>(n));
      ruk_sleep_ms(50);
      ruk_sleep_ms(20);
      continue;
    }
    if (ruk_engine_port_cfg()->dbg_mode == RUK_DBG_HEXDUMP) hex_dump(buf, static_cast<size_t>(n));
    size_t used = 0;
    ruk_chip_input(buf, static_cast<size_t>(n), &used);
  }
  return nullptr;
}

void* thread_pksn_input_func(void* arg) {
  (void)arg;
  char msg[100];
  progress(msg, "thread pksn create: %.8lX\r\n", thread_word());
  serve_command_fd(ruk_cmd_fd());
  return nullptr;
}

void* thread_pksn_server_func(void* arg) {
  (void)arg;
  char msg[100];
  const ruk_port_cfg* cfg = ruk_engine_port_cfg();
  int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (s < 0) {
    progress(msg, "socket error = %d (%s)\r\n", errno, std::strerror(errno));
    return nullptr;
  }
  int on = 1;
  if (setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on)) != 0) {
    progress(msg, "setsockopt error = %d (%s)\r\n", errno, std::strerror(errno));
    ::close(s);
    return nullptr;
  }
  struct sockaddr_in addr;
  std::memset(&addr, 0, sizeof(addr));
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(cfg->socket_port));
  // The loopback address unless another one is configured explicitly.
  const char* bind_addr = cfg->socket_addr[0] != '\0' ? cfg->socket_addr : "127.0.0.1";
  if (inet_pton(AF_INET, bind_addr, &addr.sin_addr) != 1) {
    progress(msg, "bind error = %d (%s)\r\n", EINVAL, std::strerror(EINVAL));
    ::close(s);
    return nullptr;
  }
  if (bind(s, reinterpret_cast<struct sockaddr*>(&addr), sizeof(addr)) != 0) {
    progress(msg, "bind error = %d (%s)\r\n", errno, std::strerror(errno));
    ::close(s);
    return nullptr;
  }
  if (listen(s, 5) != 0) {
    progress(msg, "listen error = %d (%s)\r\n", errno, std::strerror(errno));
    ::close(s);
    return nullptr;
  }
  progress(msg, "listening debug port: %d,%d\r\n", static_cast<int>(cfg->socket_port),
           ruk_stop_flag(RUK_STOP_PKSN));
  CommandClients cs;
  const int64_t idle_ms = static_cast<int64_t>(cfg->socket_idle_s) * 1000;
  while (ruk_stop_flag(RUK_STOP_PKSN) == 0) {
    struct pollfd fds[2];
    nfds_t n = 0;
    const bool can_take = cs.waiting_count < static_cast<int>(sizeof(cs.waiting) / sizeof(cs.waiting[0]));
    if (can_take) fds[n++] = {s, POLLIN, 0};
    if (cs.current != -1) fds[n++] = {cs.current, POLLIN, 0};
    int r = poll(fds, n, kPollMs);
    if (r < 0 && errno != EINTR) {
      progress(msg, "accept error: %d (%s)\r\n", errno, std::strerror(errno));
      ruk_sleep_ms(100);
      continue;
    }
    for (nfds_t i = 0; r > 0 && i < n; ++i) {
      if (fds[i].revents == 0) continue;
      if (fds[i].fd == s) {
        accept_client(s, &cs, cfg);
      } else if (read_command_block(cs.current)) {
        cs.last_byte_ms = now_ms();
      } else {
        client_end(&cs);
      }
    }
    if (cs.current != -1 && idle_ms > 0 && now_ms() - cs.last_byte_ms >= idle_ms) {
      RUK_LOGE("command client [%d] dropped: no byte for %u s", cs.current,
               static_cast<unsigned>(cfg->socket_idle_s));
      client_end(&cs);
    }
  }
  if (cs.current != -1) ruk_cmd_port_release(cs.current);
  for (int i = 0; i < cs.waiting_count; ++i) ::close(cs.waiting[i]);
  ::close(s);
  return nullptr;
}

void* thread_hrz_func(void* arg) {
  (void)arg;
  char msg[100];
  if (ruk_event_create(RUK_EVENT_HRZ) == 0) progress(msg, "HRZ event create ok\r\n");
  else progress(msg, "HRZ event create fail\r\n");
  const bool ready = hrz_init_paths(ruk_engine_port_cfg()->hrz_path) == 0;
  progress(msg, ready ? "HRZ init ok\r\n" : "HRZ init fail\r\n");
  // Work left in the files by an earlier run is taken up at once; then each
  // wake-up runs generation calls (one satellite step each) until the
  // generator has nothing more to do or the thread is stopped.
  bool wake = ready && hrz_api_check_status(0, 0) != 0;
  while (ruk_stop_flag(RUK_STOP_HRZ) == 0) {
    if (!wake) ruk_event_wait(RUK_EVENT_HRZ);
    wake = false;
    while (ruk_stop_flag(RUK_STOP_HRZ) == 0 && hrz_gen_step() == 0) {
    }
  }
  ruk_event_destroy(RUK_EVENT_HRZ);
  return nullptr;
}

void* thread_ruk_func(void* arg) {
  (void)arg;
  char msg[100];
  progress(msg, "thread ruk create : %.8lX\r\n", thread_word());
  if (ksn_gps_run(ksn_gps_sys_gps_ruk_callback, ruk_engine_init_cfg()) != 0)
    progress(msg, "thread ruk ksn_gps_run is not working\r\n");
  else
    progress(msg, "thread ruk exit\r\n");
  return nullptr;
}

void* thread_agent_func(void* arg) {
  (void)arg;
  char msg[100];
  if (ruk_event_create(RUK_EVENT_AGT_QUEUE) == 0) progress(msg, "Agent event create ok\n");
  else progress(msg, "Agent event create fail\n");
  const ruk_port_cfg* cfg = ruk_engine_port_cfg();
  agt_init(cfg->dbg_mode == RUK_DBG_FILE);
  agt_set_paths(cfg->qas_file, cfg->qas_tmp_file);
  while (ruk_stop_flag(RUK_STOP_AGENT) == 0) {
    agt_msg* m = nullptr;
    int rc = agt_msg_recv(&m);
    if (rc != 0 || ruk_stop_flag(RUK_STOP_AGENT) != 0) {
      progress(msg, "thread agent get msg failed:%d\n", ruk_stop_flag(RUK_STOP_AGENT));
    } else {
      agt_handle(m);
    }
    if (m != nullptr) agt_msg_free(m);
  }
  ruk_event_destroy(RUK_EVENT_AGT_QUEUE);
  progress(msg, "thread agent return\n");
  return nullptr;
}
