// Bodies of the engine's threads: chip input, command input (serial line or
// TCP server), extension generator, engine and agent.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "shell/host/agent.h"
#include "shell/log/dbglog.h"
#include "shell/engine/engine_run.h"
#include "shell/os/events.h"
#include "shell/os/osal.h"
#include "shell/host/pksn_input.h"
#include "shell/host/port.h"
#include "shell/os/queue.h"
#include "shell/host/shell.h"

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

// Reads blocks from fd and hands them to the command input until the input
// ends or the stop flag is set.
void serve_command_fd(int fd) {
  uint8_t buf[512];
  while (ruk_stop_flag(RUK_STOP_PKSN) == 0) {
    ssize_t n = ::read(fd, buf, sizeof(buf));
    if (n <= 0) break;
    pksn_input(buf, static_cast<size_t>(n));
  }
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
  while (ruk_stop_flag(RUK_STOP_PKSN) == 0) {
    struct sockaddr_in peer;
    socklen_t plen = sizeof(peer);
    int c = accept4(s, reinterpret_cast<struct sockaddr*>(&peer), &plen, SOCK_CLOEXEC);
    if (c <= 0) {
      progress(msg, "accept error: %d (%s)\r\n", errno, std::strerror(errno));
      if (c == 0) ::close(c);
      continue;
    }
    char ip[INET_ADDRSTRLEN] = "";
    inet_ntop(AF_INET, &peer.sin_addr, ip, sizeof(ip));
    progress(msg, "accept connection [%d] %s:%d\r\n", c, ip, ntohs(peer.sin_port));
    ruk_cmd_port_replace(c);
    serve_command_fd(c);
    // Closed under the sink's lock: no line can reach a reused descriptor.
    ruk_cmd_port_release(c);
  }
  ::close(s);
  return nullptr;
}

void* thread_hrz_func(void* arg) {
  (void)arg;
  char msg[100];
  if (ruk_event_create(RUK_EVENT_HRZ) == 0) progress(msg, "HRZ event create ok\r\n");
  else progress(msg, "HRZ event create fail\r\n");
  if (hrz_init_paths(ruk_engine_port_cfg()->hrz_path) == 0) progress(msg, "HRZ init ok\r\n");
  else progress(msg, "HRZ init fail\r\n");
  while (ruk_stop_flag(RUK_STOP_HRZ) == 0) {
    ruk_event_wait(RUK_EVENT_HRZ);
    if (ruk_stop_flag(RUK_STOP_HRZ) != 0) break;
    hrz_gen_step();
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
