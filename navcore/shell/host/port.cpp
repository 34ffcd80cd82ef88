#include "shell/host/port.h"

#include "shell/link/chip_link.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "shell/log/dbglog.h"
#include "shell/os/osal.h"
#include "shell/host/prop.h"
#include "shell/os/queue.h"
#include "shell/host/shell.h"
#include "shell/host/shell_log.h"
#include "shell/host/sink_out.h"
#include "shell/engine/engine_stop.h"

namespace {

ruk_init_cfg g_eng_init;
ruk_port_cfg g_eng_ports;

std::atomic<int> g_transport_fd{-1};
std::atomic<int> g_nmea_fd{-1};
std::atomic<int> g_cmd_fd{-1};
std::atomic<int> g_stop[4];

ruk_thread_entry g_threads[RUK_THREAD_COUNT];
FILE* g_debug_file = nullptr;  // guarded by the sink's lock

int (*g_chip_version_hook)(int, uint32_t*) = nullptr;

// Longest wait of the shutdown for the engine's stop (its NV save).
constexpr uint32_t kEngineStopWaitMs = 1000;

const unsigned char kChipResetPacket[11] = {0x04, 0x24, 0x0B, 0x00, 0x05, 0xFF,
                                            0x01, 0x00, 0xF0, 0x0D, 0x0A};

bool starts_with(const char* text, size_t len, const char* prefix, size_t n) {
  return len >= n && std::memcmp(text, prefix, n) == 0;
}

bool is_standard_nmea(const char* text, size_t len) {
  static const char* const kSix[] = {"$GPGGA", "$GPGSA", "$GPRMC", "$GPGSV", "$GPVTG"};
  for (const char* p : kSix) {
    if (starts_with(text, len, p, 6)) return true;
  }
  return starts_with(text, len, "$GPACCURACY", 11);
}

void set_nonblocking(int fd) {
  int flags = fcntl(fd, F_GETFL);
  if (flags >= 0) fcntl(fd, F_SETFL, flags | O_NONBLOCK);
}

void setup_raw_line(int fd) {
  struct termios tio;
  if (tcgetattr(fd, &tio) != 0) return;  // not a terminal: used as it is
  tio.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | CSTOPB | CRTSCTS);
  tio.c_cflag |= CS8 | CREAD | CLOCAL;
  tio.c_iflag &= ~static_cast<tcflag_t>(ICRNL | INLCR | IGNCR | IXON | IXOFF | IXANY | ISTRIP |
                                        INPCK | BRKINT | PARMRK);
  tio.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  tio.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ECHOE | ECHONL | ISIG | IEXTEN);
  tio.c_cc[VTIME] = 100;
  tio.c_cc[VMIN] = 0;
  tcsetattr(fd, TCSANOW, &tio);
  tcflush(fd, TCIFLUSH);
}

}  // namespace

// ---- records and flags -------------------------------------------------------

void ruk_port_configure(const ruk_init_cfg* init, const ruk_port_cfg* ports) {
  if (init) g_eng_init = *init;
  if (ports) g_eng_ports = *ports;
}

const ruk_init_cfg* ruk_engine_init_cfg() { return &g_eng_init; }
const ruk_port_cfg* ruk_engine_port_cfg() { return &g_eng_ports; }

int ruk_stop_flag(int which) { return (which >= 0 && which < 4) ? g_stop[which].load() : 1; }

void ruk_set_stop_flags(int value) {
  for (auto& s : g_stop) s.store(value);
}

int ruk_transport_fd() { return g_transport_fd.load(); }
int ruk_nmea_fd() { return g_nmea_fd.load(); }
int ruk_cmd_fd() { return g_cmd_fd.load(); }

// ---- opening and writing ports ----------------------------------------------

int ruk_port_open(const char* path) {
  if (path == nullptr || path[0] != '/') {
    RUK_LOGE("refusing device path not absolute: %s", path ? path : "(null)");
    return -1;
  }
  if (std::strlen(path) >= static_cast<size_t>(RUK_PORT_NAME_LEN)) {
    RUK_LOGE("refusing device path longer than its field: %s", path);
    return -1;
  }
  if (std::strcmp(path, g_eng_ports.dev_dsp) == 0) {
    int fd = ::open(path, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return -1;
    int flags = fcntl(fd, F_GETFL);
    if (flags >= 0) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    setup_raw_line(fd);
    return fd;
  }
  return ::open(path, O_RDWR | O_NOCTTY | O_CLOEXEC);
}

void ruk_close_fd(int fd) {
  if (fd != -1) ::close(fd);
}

int ruk_port_set_baud(uint32_t rate) {
  int fd = g_transport_fd.load();
  if (fd == -1) return -1;
  struct termios tio;
  bool tty = tcgetattr(fd, &tio) == 0;
  speed_t code = 0;
  bool known = true;
  switch (rate) {
    case 38400: code = B38400; break;
    case 115200: code = B115200; break;
    case 230400: code = B230400; break;
    case 460800: code = B460800; break;
    case 921600: code = B921600; break;
    default: known = false; break;
  }
  if (tty) {
    if (known) {
      cfsetispeed(&tio, code);
      cfsetospeed(&tio, code);
    }
    tcsetattr(fd, TCSANOW, &tio);
    tcflush(fd, TCIOFLUSH);
  }
  return 0;
}

int ruk_chip_write(const void* data, size_t length) {
  int fd = g_transport_fd.load();
  if (fd == -1) return -1;
  const unsigned char* p = static_cast<const unsigned char*>(data);
  size_t left = length;
  while (left > 0) {
    ssize_t n = ::write(fd, p, left);
    if (n < 0) return -1;
    if (n == 0) {
      sched_yield();
      continue;
    }
    p += n;
    left -= static_cast<size_t>(n);
  }
  if (length == sizeof(kChipResetPacket) && std::memcmp(data, kChipResetPacket, length) == 0) {
    tcflush(fd, TCIOFLUSH);
    ruk_sleep_ms(20);
  }
  return 0;
}

void ruk_port_write_all(int fd, const void* data, size_t length) {
  if (fd == -1) return;
  const char* p = static_cast<const char*>(data);
  size_t left = length;
  for (int attempt = 0; attempt < 5 && left > 0; ++attempt) {
    // A socket peer that went away must not raise SIGPIPE.
    ssize_t n = ::send(fd, p, left, MSG_NOSIGNAL);
    if (n < 0 && errno == ENOTSOCK) n = ::write(fd, p, left);
    if (n < 0) continue;
    if (static_cast<size_t>(n) < left) {
      char msg[100];
      std::snprintf(msg, sizeof(msg), "Unexpedted written value:%d,%d\r\n",
                    static_cast<int>(left), static_cast<int>(n));
      ksn_gps_sys_nmea_output_to_app(msg, std::strlen(msg));
    }
    p += n;
    left -= static_cast<size_t>(n);
  }
}

int ruk_write_byte(int fd, uint8_t byte) {
  if (fd == -1) return 0;
  for (;;) {
    ssize_t n = ::write(fd, &byte, 1);
    if (n == 1) return 0;
    if (n < 0 && errno == EINTR) continue;
    return -1;
  }
}

// ---- the sink ------------------------------------------------------------------

namespace {

// Set when the sink gave up on the current command client; its server ends
// it (the socket is shut down) and the next client clears it.
bool g_cmd_dropped = false;  // guarded by the sink's lock

void drop_cmd_client(int fd, const char* why) {
  RUK_LOGE("command client [%d] dropped: %s", fd, why);
  ::shutdown(fd, SHUT_RDWR);
  g_cmd_dropped = true;
  sink_client_reset();
}

}  // namespace

int ruk_nmea_out(const char* text, size_t length) {
  if (text == nullptr) return 0;
  RukLockGuard lock(RUK_LOCK_NMEA);
  // No write below blocks: a reader that stops loses output, never stalls
  // the engine.
  const int cmd = g_cmd_fd.load();
  if (g_eng_ports.pksn_conn == RUK_PKSN_CONN_SERIAL) {
    sink_device_write(RUK_SINK_CMD_LINE, cmd, text, length);
  } else if (g_eng_ports.pksn_conn != 0 && cmd != -1 && !g_cmd_dropped) {
    switch (sink_client_send(cmd, text, length)) {
      case RUK_SINK_FULL: drop_cmd_client(cmd, "its output backlog is full"); break;
      case RUK_SINK_FAILED: drop_cmd_client(cmd, "its socket failed"); break;
      case RUK_SINK_SENT: break;
    }
  }
  if (g_eng_ports.dbg_mode == RUK_DBG_FILE && g_debug_file != nullptr) {
    std::fwrite(text, 1, length, g_debug_file);
    std::fflush(g_debug_file);
  }
  if (is_standard_nmea(text, length)) {
    sink_device_write(RUK_SINK_NMEA_PORT, g_nmea_fd.load(), text, length);
    ksn_gps_sys_nmea_output_to_app(text, length);
  }
  if (g_eng_ports.dbg_mode == RUK_DBG_PROGRESS) ksn_gps_sys_nmea_output_to_app(text, length);
  return 0;
}

void ruk_cmd_port_replace(int fd) {
  RukLockGuard lock(RUK_LOCK_NMEA);
  int old = g_cmd_fd.exchange(fd);
  if (old != -1 && old != fd) ::close(old);
  g_cmd_dropped = false;
  sink_client_reset();
}

void ruk_cmd_port_release(int fd) {
  RukLockGuard lock(RUK_LOCK_NMEA);
  int expected = fd;
  if (fd != -1 && g_cmd_fd.compare_exchange_strong(expected, -1)) {
    ::close(fd);
    g_cmd_dropped = false;
    sink_client_reset();
  }
}

// ---- chip version ------------------------------------------------------------

void ruk_port_set_chip_version_hook(int (*hook)(int, uint32_t*)) { g_chip_version_hook = hook; }

int ruk_port_chip_version(int fd, uint32_t* version) {
  if (g_chip_version_hook != nullptr) return g_chip_version_hook(fd, version);
  return ::ioctl(fd, 6, version);
}

// ---- threads -------------------------------------------------------------------

int ruk_thread_set_priority(pthread_t t, const char* name, int lowest) {
  struct sched_param sp;
  std::memset(&sp, 0, sizeof(sp));
  int policy = lowest == 1 ? SCHED_OTHER : SCHED_FIFO;
  sp.sched_priority = sched_get_priority_max(policy);
  if (lowest == 1) sp.sched_priority = sched_get_priority_min(policy);
  int rc = pthread_setschedparam(t, policy, &sp);
  if (rc != 0) RUK_LOGE("%s: set priority failed: %d", name, rc);
  return rc;
}

int ruk_thread_create(int index) {
  void* (*body)(void*) = nullptr;
  switch (index) {
    case RUK_THREAD_DSP_INPUT: body = thread_dsp_input_func; break;
    case RUK_THREAD_PKSN_INPUT:
      if (g_eng_ports.pksn_conn == 2) body = thread_pksn_input_func;
      else if (g_eng_ports.pksn_conn == 1) body = thread_pksn_server_func;
      else return 0;
      break;
    case RUK_THREAD_HRZ: body = thread_hrz_func; break;
    case RUK_THREAD_RUK: body = thread_ruk_func; break;
    case RUK_THREAD_AGENT:
      ruk_lock_create(RUK_LOCK_AGT_COUNT);
      ruk_lock_create(RUK_LOCK_AGT_QUEUE);
      agt_queue_init();
      body = thread_agent_func;
      break;
    default: return -1;
  }
  ruk_thread_entry* e = &g_threads[index];
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
  int rc = pthread_create(&e->thread, &attr, body, e);
  pthread_attr_destroy(&attr);
  if (rc != 0) {
    ruk_set_stop_flags(1);
    return -1;
  }
  e->has_thread = true;
  return 0;
}

// ---- engine start and shutdown --------------------------------------------------

namespace {

// Opens the debug file (debug output mode 1): the configured name, a point
// and the local date and time.
void port_open_debug_file() {
  if (g_eng_ports.dbg_file[0] == '\0') return;
  time_t now = time(nullptr);
  struct tm tm;
  if (localtime_r(&now, &tm) == nullptr) return;
  char name[RUK_PORT_NAME_LEN + 80];
  std::snprintf(name, sizeof(name), "%s.%04d%02d%02d%02d%02d%02d", g_eng_ports.dbg_file,
                tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
  // Readable and writable by owner and group only.
  int fd = ::open(name, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0660);
  if (fd < 0) return;
  FILE* f = fdopen(fd, "w");
  if (f == nullptr) {
    ::close(fd);
    return;
  }
  RukLockGuard lock(RUK_LOCK_NMEA);
  g_debug_file = f;
}

}  // namespace

int ruk_engine_start(const ruk_init_cfg* init, const ruk_port_cfg* ports) {
  for (int i = 0; i < RUK_THREAD_COUNT; ++i) {
    g_threads[i] = ruk_thread_entry{-1, -1, pthread_t(), false, nullptr, nullptr};
  }
  ruk_set_stop_flags(0);
  ruk_port_configure(init, ports);
  ruk_queue_init();
  ports_init();  // before the chip input thread feeds port 1

  int fd = ruk_port_open(g_eng_ports.dev_dsp);
  if (fd < 0) return RUK_START_DSP_PORT;
  g_transport_fd.store(fd);
  fd = ruk_port_open(g_eng_ports.dev_gps);
  if (fd < 0) return RUK_START_NMEA_PORT;
  set_nonblocking(fd);  // the sink's writes never wait for its reader
  g_nmea_fd.store(fd);
  if (g_eng_ports.pksn_conn == 2) {
    fd = ruk_port_open(g_eng_ports.dev_dbg);
    if (fd < 0) return RUK_START_CMD_PORT;
    set_nonblocking(fd);  // the command input thread polls before it reads
    ruk_cmd_port_replace(fd);
  }
  const bool fast = g_eng_init.fix_interval < 1000;

  if (ruk_thread_create(RUK_THREAD_PKSN_INPUT) != 0) return RUK_START_PKSN_THREAD;
  if (fast && g_threads[RUK_THREAD_PKSN_INPUT].has_thread &&
      ruk_thread_set_priority(g_threads[RUK_THREAD_PKSN_INPUT].thread, "RUK_THREAD_PKSN_INPUT", 0) != 0)
    return RUK_START_PKSN_PRIO;
  if (ruk_thread_create(RUK_THREAD_DSP_INPUT) != 0) return RUK_START_DSP_THREAD;
  if (fast && ruk_thread_set_priority(g_threads[RUK_THREAD_DSP_INPUT].thread, "RUK_THREAD_DSP_INPUT", 0) != 0)
    return RUK_START_DSP_PRIO;
  if (g_eng_ports.dbg_mode == RUK_DBG_FILE) {
    port_open_debug_file();
    // Open before the engine thread runs, so its start-up lines pass.
    dbg_filter_set(DBG_ALL, 3);
  }
  if (ruk_thread_create(RUK_THREAD_RUK) != 0) return RUK_START_RUK_THREAD;
  if (fast && ruk_thread_set_priority(g_threads[RUK_THREAD_RUK].thread, "RUK_THREAD_RUK", 0) != 0)
    return RUK_START_RUK_PRIO;
  if (g_eng_ports.hrz_enabled == 1) {
    if (ruk_thread_create(RUK_THREAD_HRZ) != 0) return RUK_START_HRZ_THREAD;
    ruk_thread_set_priority(g_threads[RUK_THREAD_HRZ].thread, "RUK_THREAD_HRZ", 1);
  }
  if (ruk_thread_create(RUK_THREAD_AGENT) != 0) return RUK_START_AGENT_THREAD;
  return RUK_START_OK;
}

void ruk_engine_shutdown() {
  // The engine stops as on its stop message, saving what it learned, while
  // its ports are still open; a stuck engine is not waited for long.
  if (!ruk_engine_stop_wait(kEngineStopWaitMs))
    RUK_LOGE("engine stop not completed within %u ms", static_cast<unsigned>(kEngineStopWaitMs));
  for (ruk_thread_entry& e : g_threads) {
    if (e.has_thread && e.exit_handler != nullptr) e.exit_handler(&e);
  }
  {
    RukLockGuard lock(RUK_LOCK_NMEA);
    if (g_eng_ports.pksn_conn != 0) {
      int old = g_cmd_fd.exchange(-1);
      ruk_close_fd(old);
    }
    ruk_close_fd(g_nmea_fd.exchange(-1));
    ruk_close_fd(g_transport_fd.exchange(-1));
  }
  const char kUninit[] = "Uninit GPS DSP/NMEA Uart";
  ksn_gps_sys_nmea_output_to_app(kUninit, sizeof(kUninit) - 1);
  if (g_eng_ports.dbg_mode == RUK_DBG_FILE) {
    RukLockGuard lock(RUK_LOCK_NMEA);
    if (g_debug_file != nullptr) std::fclose(g_debug_file);
    g_debug_file = nullptr;
  }
  ruk_set_stop_flags(1);
}
