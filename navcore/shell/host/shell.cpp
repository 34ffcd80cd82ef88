#include "shell/host/shell.h"

#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/epoll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <initializer_list>

#include "shell/host/agent.h"
#include "shell/engine/engine_run.h"
#include "shell/os/osal.h"
#include "shell/engine/param.h"
#include "shell/os/paths.h"
#include "shell/host/port.h"
#include "shell/host/prop.h"
#include "shell/host/rtc_reference.h"
#include "shell/host/shell_log.h"
#include "shell/host/supl_link.h"
#include "solution/engine_ctx.h"

int g_parent_read_fd = -1;
int g_parent_write_fd = -1;
int g_signal_pair[2] = {-1, -1};
int g_debug_nmea = 0;
uint32_t g_debug_mask = 0;
ruk_init_cfg g_init_cfg;
ruk_port_cfg g_port_cfg;

namespace {

std::atomic<int> g_engine_ready{0};
std::atomic<int> g_first_fix{0};
int g_dsp_fd = -1;
ruk_thread_entry g_dispatch_record;

pthread_mutex_t g_start_mutex = PTHREAD_MUTEX_INITIALIZER;
pthread_cond_t g_start_cond = PTHREAD_COND_INITIALIZER;
int g_start_counter = 0;

// Noted by the SIGTERM handler, logged by the event loop (logging is not
// async-signal-safe).
volatile sig_atomic_t g_signal_number = 0;
std::atomic<unsigned long> g_signal_thread{0};

constexpr uint32_t kFmRtcRequest = 0xC004F520u;

bool copy_name(char* field, const char* value, const char* what) {
  size_t n = std::strlen(value);
  if (n >= static_cast<size_t>(RUK_PORT_NAME_LEN)) {
    RUK_LOGE("%s name longer than its field, refused: %s", what, value);
    return false;
  }
  std::memcpy(field, value, n + 1);
  return true;
}

void put_le32(uint8_t* p, uint32_t v) { ruk_put_le32(p, v); }

int restart(uint32_t type) {
  uint8_t payload[4];
  put_le32(payload, type);
  return ruk_set_param(RUK_PARAM_RESTART, payload);
}

void switch_to_realtime() {
  pthread_t self = pthread_self();
  int policy = 0;
  struct sched_param sp;
  std::memset(&sp, 0, sizeof(sp));
  pthread_getschedparam(self, &policy, &sp);
  RUK_LOGD("Before %s policy = %d, priority = %d", "main", policy, sp.sched_priority);
  sp.sched_priority = sched_get_priority_max(SCHED_FIFO);
  int rc = pthread_setschedparam(self, SCHED_FIFO, &sp);
  if (rc == 0) {
    RUK_LOGD("pthread_setschedparam SUCCESS");
    pthread_getschedparam(self, &policy, &sp);
    RUK_LOGD("After %s policy = %d, priority = %d", "main", policy, sp.sched_priority);
    return;
  }
  switch (rc) {
    case EINVAL:
      RUK_LOGE("policy is not one of SCHED_OTHER, SCHED_RR, SCHED_FIFO");
      RUK_LOGE("the  priority  value  specified by param is not valid for the specified policy");
      break;
    case EPERM: RUK_LOGE("the calling process does not have superuser permissions"); break;
    case ESRCH: RUK_LOGE("the target_thread is invalid or has already terminated"); break;
    case EFAULT: RUK_LOGE("param points outside the process memory space"); break;
    default: break;
  }
  RUK_LOGE("pthread_setschedparam FAIL");
}

// Hands the RTC information to the FM radio driver when the radio is on.
bool fm_rtc_handover(double difference, double age) {
  const ruk_config& c = g_ruk_config;
  int fd = ::open(ruk_path(RUK_PATH_FM_STATUS), O_RDWR | O_CLOEXEC);
  if (fd < 0) {
    RUK_LOGE("open /proc/fm error");
    return false;
  }
  RUK_LOGD("open /proc/fm success!");
  char status[2] = {0, 0};
  ssize_t n = ::read(fd, status, sizeof(status));
  if (n < 0) RUK_LOGE("read fm status fails = %s", std::strerror(errno));
  if (::close(fd) != 0) RUK_LOGE("close fails = %s", std::strerror(errno));
  if (n <= 0 || status[0] != '2') return false;
  uint32_t now = static_cast<uint32_t>(std::time(nullptr));
  int dev = ::open(ruk_path(RUK_PATH_FM_DEV), O_RDWR | O_CLOEXEC);
  if (dev < 0) {
    RUK_LOGE("open fm dev error");
    return false;
  }
  uint32_t record[9] = {0,
                        2,
                        static_cast<uint32_t>(c.AVAILIABLE_AGE),
                        static_cast<uint32_t>(c.RTC_DRIFT),
                        static_cast<uint32_t>(c.TIME_INTERVAL),
                        0,
                        static_cast<uint32_t>(static_cast<int32_t>(age)),
                        static_cast<uint32_t>(static_cast<int32_t>(difference)),
                        now};
  int rc = ::ioctl(dev, kFmRtcRequest, record);
  if (rc != 0) RUK_LOGE("send rtc info failed, [ret=%d]", rc);
  if (::close(dev) != 0) RUK_LOGE("close fm dev error");
  return true;
}

void fix_ready_rtc() {
  int16_t ref_week = 0;
  double ref_tow = 0.0, rtc_offset = 0.0;
  int16_t week = 0;
  double tow = 0.0;
  bool have_ref = rtc_reference_get(&ref_week, &ref_tow, &rtc_offset) == 1;
  Core_Get_Fix_Time(&week, &tow, nullptr, nullptr);
  ruk_rtc_handover(have_ref, ref_week, ref_tow, rtc_offset, week, tow);
}

}  // namespace

int ruk_rtc_handover(bool have_ref, int16_t ref_week, double ref_tow, double rtc_offset,
                     int16_t week, double tow) {
  double age = (static_cast<double>(week) - ref_week) * 604800.0 + (tow - ref_tow);
  if (!have_ref || !(age <= 86400.0) || age < -100.0) {
    RUK_LOGE("KSN_GPS_MSG_FIX_READY,GET_RTC_FAIL");
    return 0;
  }
  double difference = rtc_offset * 1000000.0;
  if (age < 0) age = 0;
  const ruk_config& c = g_ruk_config;
  RUK_LOGD("KSN_GPS_MSG_FIX_READY, GET_RTC_OK, %.3lf, %.3lf", difference, age);
  RUK_LOGD("Age = %d, RTCDiff = %d, Time_interval = %d", c.AVAILIABLE_AGE, c.RTC_DRIFT,
           c.TIME_INTERVAL);
  if (age > c.AVAILIABLE_AGE) return 0;
  if (!(difference >= c.RTC_DRIFT || difference <= -c.RTC_DRIFT)) return 0;
  if (!(difference < 5000.0)) return 0;
  return fm_rtc_handover(difference, age) ? 1 : 0;
}

// ---- flags and counters ------------------------------------------------------

int ruk_engine_ready() { return g_engine_ready.load(); }

void ruk_shell_reset_flags() {
  g_engine_ready.store(0);
  g_first_fix.store(0);
}

void ruk_start_counter_bump() {
  pthread_mutex_lock(&g_start_mutex);
  if (++g_start_counter == 2) pthread_cond_broadcast(&g_start_cond);
  pthread_mutex_unlock(&g_start_mutex);
}

// ---- records -------------------------------------------------------------------

void ruk_fill_init_cfg(ruk_init_cfg* init, uint32_t chip_version, bool chip_answered) {
  std::memset(init, 0, sizeof(*init));
  init->option1 = 1;
  init->option2 = 0;
  init->option3 = 16;
  init->setting16 = 100;
  init->osc_type = g_calib.valid ? static_cast<int8_t>(g_calib.gps_tcxo_type) : -1;
  init->osc_ppb = g_calib.valid ? static_cast<uint16_t>(g_calib.gps_tcxo_ppb & 0xFFFF) : 500;
  init->osc_hz = g_calib.valid ? g_calib.gps_tcxo_hz : 26000000;
  init->baud = 115200;
  init->fix_interval = 1000;
  init->lna_mode = g_calib.valid ? g_calib.gps_lna_mode : 0;
  init->chip_version = chip_answered ? chip_version : 0;
  init->chip_type = chip_answered ? RUK_CHIP_TYPE : 0;
}

int ruk_fill_port_cfg(ruk_port_cfg* p) {
  const ruk_config& c = g_ruk_config;
  std::memset(p, 0, sizeof(*p));
  p->hrz_enabled = static_cast<uint32_t>(c.HRZ_enabled);
  p->dbg_mode = (c.dbg2file >= 1 && c.dbg2file <= 3) ? static_cast<uint8_t>(c.dbg2file) : 0;
  bool ok = copy_name(p->nv_file, ruk_path(RUK_PATH_NV_FILE), "nv file") &&
            copy_name(p->dbg_file, ruk_path(RUK_PATH_DEBUG_LOG), "debug log") &&
            copy_name(p->dsp_dbg_file, ruk_path(RUK_PATH_DSP_DEBUG_LOG), "chip debug log") &&
            copy_name(p->dev_dsp, c.dev_dsp, "dev.dsp") &&
            copy_name(p->dev_gps, c.dev_gps, "dev.gps") &&
            copy_name(p->dev_dbg, c.dev_dbg, "pksn.serial.dev") &&
            copy_name(p->hrz_path, c.hrz_path, "hrz.path") &&
            copy_name(p->qas_file, c.qas_file, "qas file") &&
            copy_name(p->qas_tmp_file, c.qas_tmp_file, "qas temporary file") &&
            copy_name(p->socket_addr, c.socket_addr, "pksn.socket.addr");
  p->pksn_conn = static_cast<uint8_t>(c.pksn_conn);
  p->socket_port = static_cast<uint32_t>(c.socket_port);
  p->socket_idle_s = c.socket_idle > 0 ? static_cast<uint32_t>(c.socket_idle) : 0;
  static_assert(RUK_PORT_MAX_UIDS == RUK_CFG_MAX_UIDS, "one list length");
  const int uids = c.socket_uid_count < 0 ? 0 : c.socket_uid_count > RUK_CFG_MAX_UIDS ? RUK_CFG_MAX_UIDS : c.socket_uid_count;
  p->socket_uid_count = static_cast<uint8_t>(uids);
  for (int i = 0; i < uids; ++i) p->socket_uids[i] = c.socket_uids[i];
  return ok ? 0 : -1;
}

// ---- hooks -----------------------------------------------------------------------

int linux_gps_dev_init() { return 0; }
int ksn_gps_sys_dev_unint() { return 0; }
int ksn_gps_sys_uninit() { return 0; }

int ksn_gps_sys_nmea_output_to_app(const char* text, size_t len) {
  if (g_debug_nmea == 1 && text != nullptr) {
    NVRAM_LOGD("%.*s", static_cast<int>(len), text);
  }
  return 0;
}

// ---- parent pipe -----------------------------------------------------------------

int sig_send_cmd(int fd, const void* data, size_t len) {
  if (fd == -1) return 0;
  const char* p = static_cast<const char*>(data);
  size_t left = len;
  while (left > 0) {
    ssize_t n = ::write(fd, p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    p += n;
    left -= static_cast<size_t>(n);
  }
  if (left != 0) {
    RUK_LOGE("sig_send_cmd fails: %d (%s)", errno, std::strerror(errno));
    return -1;
  }
  return 0;
}

int ruk_notify_parent(int fd) {
  if (fd == -1 || (g_ruk_config.debug_ruk & 0x1000) != 0) return -1;
  const char c = '0';
  return sig_send_cmd(fd, &c, 1);
}

int rukcmd_handler(int fd) {
  unsigned char cmd = 0;
  ssize_t n;
  do {
    n = ::read(fd, &cmd, 1);
  } while (n < 0 && errno == EINTR);
  if (n == 0) {
    RUK_LOGD("rukcmd_handler EOF");
    return 0;
  }
  if (n < 0) {
    int e = errno;
    RUK_LOGE("rukcmd_handler fails: %d %d(%s)", static_cast<int>(n), e, std::strerror(e));
    return -1;
  }
  RUK_LOGD("rukcmd_handler(0x%X)", cmd);
  for (int i = 0; i < 10 && g_engine_ready.load() == 0; ++i) ruk_sleep_ms(200);
  if (g_engine_ready.load() != 1) return -1;

  int rc = 0;
  const int wfd = g_parent_write_fd;
  switch (cmd) {
    case 5:
      rc = restart(RUK_RESTART_HOT);
      if (rc != 0) RUK_LOGE("RUK hot start = %d", rc);
      break;
    case 6:
      rc = restart(RUK_RESTART_WARM);
      if (rc != 0) RUK_LOGE("RUK warm start = %d", rc);
      break;
    case 7:
      rc = restart(RUK_RESTART_COLD);
      if (rc != 0) RUK_LOGE("RUK cold start = %d", rc);
      break;
    case 8:
      rc = restart(RUK_RESTART_FULL);
      if (rc != 0) RUK_LOGE("RUK full start = %d", rc);
      RUK_LOGD("navcore send FULL restart command to ruk");
      break;
    case 9:
      rc = restart(RUK_RESTART_AGPS);
      if (rc != 0) RUK_LOGE("RUK agps start = %d", rc);
      RUK_LOGD("navcore send AGPS restart command to ruk");
      break;
    case 0x21:
      rc = ruk_set_param(RUK_PARAM_SLEEP, nullptr);
      if (rc != 0) {
        RUK_LOGE("RUK sleep = %d", rc);
      } else {
        const char reply = '1';
        rc = sig_send_cmd(wfd, &reply, 1);
      }
      break;
    case 0x22:
      rc = ruk_set_param(RUK_PARAM_WAKE, nullptr);
      if (rc != 0) RUK_LOGE("RUK wakeup = %d", rc);
      break;
    case 0x33: {
      uint32_t start = 0, expire = 0;
      if (qas_validity(&start, &expire) != 0) {
        RUK_LOGE("Get QAS start/expire time fail\n ");
        RUK_LOGE("Send msg to RUKD that get time fail\n ");
        const char reply = '7';
        rc = sig_send_cmd(wfd, &reply, 1);
        break;
      }
      RUK_LOGD("Get QAS start/expire time successfully");
      RUK_LOGD("ruk_qas_time.uSecond_start = %ld, ruk_qas_time.uSecond_expire = %ld",
               static_cast<long>(start), static_cast<long>(expire));
      RUK_LOGD("Send msg to RUKD that get time ok\n ");
      const char reply = '5';
      rc = sig_send_cmd(wfd, &reply, 1);
      uint8_t times[8];
      put_le32(times, start);
      put_le32(times + 4, expire);
      if (rc == 0) rc = sig_send_cmd(wfd, times, sizeof(times));
      if (rc == 0) {
        RUK_LOGD("Send time to RUKD successfully! ret = %d", rc);
      } else {
        RUK_LOGE("Send time to RUKD failed, ret = %d", rc);
        rc = -1;
      }
      break;
    }
    case 0x34: {
      char reply = '6';
      if (qas_update() != 0) {
        RUK_LOGE("QAS file updates fail");
        RUK_LOGE("Send msg to rukd that QAS file updates fail");
        reply = '8';
      } else {
        RUK_LOGD("Send msg to rukd that QAS file updates ok");
      }
      rc = sig_send_cmd(wfd, &reply, 1);
      break;
    }
    default:
      RUK_LOGE("unknown command: 0x%2X", cmd);
      return EINVAL;
  }
  return rc;
}

// ---- signals -----------------------------------------------------------------------

namespace {
void linux_signal_handler(int sig, siginfo_t* info, void* ctx) {
  (void)info;
  (void)ctx;
  int saved = errno;
  if (sig == SIGTERM) {
    g_signal_number = sig;
    g_signal_thread.store(static_cast<unsigned long>(pthread_self()));
    const char c = '$';
    ssize_t n = ::write(g_signal_pair[1], &c, 1);
    (void)n;
  }
  errno = saved;
}
}  // namespace

int linux_setup_signal_handler() {
  // The pair exists before the handler, so no SIGTERM is lost in between.
  int sv[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, sv) != 0) {
    RUK_LOGE("socketpair: %s", std::strerror(errno));
    return -1;
  }
  g_signal_pair[0] = sv[0];
  g_signal_pair[1] = sv[1];
  struct sigaction sa;
  std::memset(&sa, 0, sizeof(sa));
  sa.sa_sigaction = linux_signal_handler;
  sa.sa_flags = SA_SIGINFO;
  sigemptyset(&sa.sa_mask);
  if (sigaction(SIGTERM, &sa, nullptr) != 0) {
    RUK_LOGE("register signal hanlder for SIGTERM: %s", std::strerror(errno));
    return -1;
  }
  return 0;
}

int rukctl_handler(int fd) {
  unsigned char c = 0;
  ssize_t n;
  do {
    n = ::read(fd, &c, 1);
  } while (n < 0 && errno == EINTR);
  if (n == 0) {
    RUK_LOGD("%s EOF", __func__);
    return 0;
  }
  if (n < 0) {
    int e = errno;
    RUK_LOGE("%s fails: %d %d(%s)", __func__, static_cast<int>(n), e, std::strerror(e));
    return -1;
  }
  if (c == '$' && g_signal_number != 0) {
    RUK_QLOG_AS("ruk_linux", QLOG_LEVEL_DEBUG, "linux_signal_handler", "Signal handler of %.8lx -> %s",
                g_signal_thread.load() & 0xFFFFFFFFul, strsignal(g_signal_number));
  }
  RUK_LOGD("%s(0x%X)", __func__, c);
  if (c == '$') return ERR_FORCE_QUIT;
  RUK_LOGE("unknown command: 0x%2X", c);
  return EINVAL;
}

// ---- event loop ----------------------------------------------------------------------

int epoll_add_fd(int epoll_fd, int fd) {
  int flags = fcntl(fd, F_GETFL);
  if (flags >= 0) fcntl(fd, F_SETFL, flags | O_NONBLOCK);
  struct epoll_event ev;
  std::memset(&ev, 0, sizeof(ev));
  ev.events = EPOLLIN;
  ev.data.fd = fd;
  int rc;
  do {
    rc = epoll_ctl(epoll_fd, EPOLL_CTL_ADD, fd, &ev);
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) RUK_LOGE("epoll_ctl(%d): %s", fd, std::strerror(errno));
  return rc;
}

int thread_cmd_func() {
  int ep = epoll_create1(EPOLL_CLOEXEC);
  if (ep < 0) {
    RUK_LOGE("epoll_create: %s", std::strerror(errno));
    return 0;
  }
  int count = 0;
  if (g_parent_read_fd != -1 && epoll_add_fd(ep, g_parent_read_fd) == 0) ++count;
  if (g_signal_pair[0] != -1 && epoll_add_fd(ep, g_signal_pair[0]) == 0) ++count;
  if (count == 0) {
    RUK_LOGE("thread_cmd_func exit due to zero epoll count");
    ::close(ep);
    return 0;
  }
  RUK_LOGD("thread_cmd_func running: PPID[%d], PID[%d]", static_cast<int>(getppid()),
           static_cast<int>(getpid()));
  bool running = true;
  while (running) {
    struct epoll_event events[2];
    int n = epoll_wait(ep, events, 2, -1);
    if (n < 0) {
      if (errno == EINTR) {
        RUK_LOGD("epoll_wait() is interrupted, try again!!");
        continue;
      }
      RUK_LOGE("epoll_wait() return error: %s", std::strerror(errno));
      break;
    }
    RUK_LOGD("epoll_wait() received %d events", n);
    for (int i = 0; i < n && running; ++i) {
      if (events[i].events & (EPOLLERR | EPOLLHUP)) {
        RUK_LOGE("EPOLLERR or EPOLLHUP after epoll_wait() !?");
        running = false;
        break;
      }
      if (!(events[i].events & EPOLLIN)) continue;
      int fd = events[i].data.fd;
      if (fd == g_parent_read_fd) {
        int rc = rukcmd_handler(fd);
        if (rc != 0) RUK_LOGE("rukcmd_handler: %d", rc);
      } else if (fd == g_signal_pair[0]) {
        int rc = rukctl_handler(fd);
        if (rc == ERR_FORCE_QUIT) {
          RUK_LOGD("receives ERR_FORCE_QUIT");
          running = false;
        } else if (rc != 0) {
          RUK_LOGE("rukctl_handler: %d", rc);
        }
      }
    }
  }
  ::close(ep);
  return 0;
}

// ---- engine callback -------------------------------------------------------------------

int ksn_gps_sys_gps_ruk_callback(int message, uint32_t arg) {
  (void)arg;
  switch (message) {
    case KSN_GPS_MSG_FIX_READY:
      if (g_first_fix.load() == 0) {
        ruk_cfg_tcxo_mode(1);
        RUK_LOGD("Default is bad TCXO mode !!!!");
        g_first_fix.store(1);
      }
      g_engine_ready.store(1);
      ruk_notify_parent(g_parent_write_fd);
      fix_ready_rtc();
      break;
    case KSN_GPS_MSG_FIX_PROHIBITED:
      ruk_notify_parent(g_parent_write_fd);
      RUK_LOGD("KSN_GPS_MSG_FIX_PROHIBITED");
      break;
    default:
      break;
  }
  return 0;
}

// ---- start-up and shutdown ---------------------------------------------------------------

int linux_gps_init() {
  ruk_fill_init_cfg(&g_init_cfg, 0, false);
  const char* dsp = g_ruk_config.dev_dsp;
  if (dsp[0] != '/' || (g_dsp_fd = ::open(dsp, O_RDWR | O_NOCTTY | O_CLOEXEC)) < 0) {
    RUK_LOGE("open_port: Unable to open - %s ", dsp);
    return -1;
  }
  RUK_LOGD("open dsp successfully");
  uint32_t version = 0;
  bool answered = ruk_port_chip_version(g_dsp_fd, &version) == 0;
  ruk_fill_init_cfg(&g_init_cfg, version, answered);
  RUK_LOGD("Get chip version type (%p) ",
           reinterpret_cast<void*>(static_cast<uintptr_t>(g_init_cfg.chip_type)));
  RUK_LOGD("Get chip version value (%d) ", static_cast<int>(g_init_cfg.chip_version));
  if (ruk_fill_port_cfg(&g_port_cfg) != 0) return -1;
  int status = ruk_engine_start(&g_init_cfg, &g_port_cfg);
  RUK_LOGD("Status (%d) ", status);
  if (status != RUK_START_OK) return -1;
  RUK_LOGD("dsp port (%s) ", g_port_cfg.dev_dsp);
  RUK_LOGD("nmea port (%s) ", g_port_cfg.dev_gps);
  RUK_LOGD("nmea dbg port (%s) ", g_port_cfg.dev_dbg);
  RUK_LOGD("dsp_dbg_file_name (%s) ", g_port_cfg.dsp_dbg_file);
  RUK_LOGD("dbg_file_name (%s) ", g_port_cfg.dbg_file);
  RUK_LOGD("nv_file_name (%s) ", g_port_cfg.nv_file);
  RUK_LOGD("socket_port (%d) ", static_cast<int>(g_port_cfg.socket_port));
  if (supl_dispatch_start(&g_dispatch_record) != 0) {
    RUK_LOGE("error creating dispatch thread for agps ");
    return -1;
  }
  const ruk_config& c = g_ruk_config;
  const uint8_t profile[7] = {static_cast<uint8_t>(c.QAS_enabled), static_cast<uint8_t>(c.HRZ_enabled),
                              static_cast<uint8_t>(c.SUPL_enabled), 0,
                              static_cast<uint8_t>(c.QAS_priority), static_cast<uint8_t>(c.HRZ_priority),
                              static_cast<uint8_t>(c.SUPL_priority)};
  ksn_agps_set_param(AGT_KEY_PROFILE, profile, MOD_DISPATCHER, MOD_AGENT);
  ruk_start_counter_bump();
  return 0;
}

int linux_gps_uninit() {
  if (g_dsp_fd != -1) ::close(g_dsp_fd);
  g_dsp_fd = -1;
  return 0;
}

int single_process() {
  int result = 0;
  int rc = 0;
  RUK_LOGD("Execute process: PPID = %.8d, PID = %.8d", static_cast<int>(getppid()),
           static_cast<int>(getpid()));
  g_dispatch_record = ruk_thread_entry{g_parent_write_fd, -1, pthread_t(), false, nullptr, nullptr};

  if ((rc = ksn_gps_sys_init()) != 0) {
    RUK_LOGE("ksn_gps_sys_init err = %d", rc);
    result = rc;
    goto shutdown;
  }
  RUK_LOGD("main running");
  if ((rc = linux_gps_dev_init()) != 0) {
    RUK_LOGE("linux_gps_dev_init err = %d", rc);
    result = rc;
    goto shutdown;
  }
  if ((rc = linux_gps_init()) != 0) {
    RUK_LOGE("linux_gps_init err = %d", rc);
    result = rc;
    goto shutdown;
  }
  if (g_ruk_config.SUPL_enabled == 1 && g_ruk_config.SUPLSI_enabled == 0) {
    pthread_mutex_lock(&g_start_mutex);
    while (g_start_counter != 2) {
      RUK_LOGD("wait thread agent and dispatch...\n");
      pthread_cond_wait(&g_start_cond, &g_start_mutex);
    }
    pthread_mutex_unlock(&g_start_mutex);
    supl_send_status();
    RUK_LOGD("SendMsg KSN_AGPS_SUPL_RUK_STATUS to SUPL!");
  }
  if ((rc = linux_setup_signal_handler()) != 0) {
    RUK_LOGE("linux_setup_signal_handler err = %d", rc);
    result = rc;
    goto shutdown;
  }
  RUK_LOGD("RUK running..");
  thread_cmd_func();

shutdown:
  RUK_LOGD("RUK exiting ");
  ruk_engine_shutdown();
  if ((rc = linux_gps_uninit()) != 0) {
    RUK_LOGE("linux_gps_uninit err = %d", rc);
    if (result == 0) result = rc;
  }
  if ((rc = ksn_gps_sys_dev_unint()) != 0) {
    RUK_LOGE("ksn_gps_sys_dev_unint err = %d", rc);
    if (result == 0) result = rc;
  }
  if ((rc = ksn_gps_sys_uninit()) != 0) {
    RUK_LOGE("ksn_gps_sys_uninit err = %d=", rc);
    if (result == 0) result = rc;
  }
  for (int* fd : {&g_signal_pair[0], &g_signal_pair[1], &g_parent_read_fd, &g_parent_write_fd}) {
    if (*fd != -1) ::close(*fd);
    *fd = -1;
  }
  ruk_shell_reset_flags();
  RUK_LOGD("RUK exiting down");
  return result;
}

int navcore_main(int argc, char** argv) {
  // A parent or a command client that went away must not end the process.
  signal(SIGPIPE, SIG_IGN);
  RUK_LOGD("ruk_process running: argc(%d)", argc);
  ruk_config_defaults(&g_ruk_config);
  if (ruk_utl_load_property(&g_ruk_config) == 0) {
    g_debug_nmea = g_ruk_config.debug_nmea;
    g_debug_mask = static_cast<uint32_t>(g_ruk_config.debug_ruk);
  } else {
    g_debug_nmea = 0;
    g_debug_mask = 0;
  }
  // "1Hz=y" as the first argument keeps normal scheduling; the descriptors
  // (and the link speed) then follow it.
  bool keep_scheduling = argc >= 2 && std::strncmp(argv[1], "1Hz=y", 5) == 0;
  int first = keep_scheduling ? 2 : 1;
  int rest = argc - first;
  if (rest == 2 || rest == 3) {
    int r = ruk_atoi32(argv[first]);
    int w = ruk_atoi32(argv[first + 1]);
    if (r > 0 && w > 0) {
      g_parent_read_fd = r;
      g_parent_write_fd = w;
    }
    RUK_LOGD("the pipe id is %d, %d", g_parent_read_fd, g_parent_write_fd);
    if (rest == 3) g_ruk_config.link_speed = ruk_atoi32(argv[first + 2]);
  }
  if (argc >= 2) RUK_LOGD("argv[1]= %s", argv[1]);
  if (!keep_scheduling) switch_to_realtime();
  return single_process();
}
