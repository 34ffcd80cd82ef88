#include "daemon.h"

#include "assistsupl.h"
#include "indication.h"
#include "log_levels.h"
#include "peer_auth.h"
#include "poll_loop.h"

#include <grp.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr int kListenBacklog = 4;

void set_groups() {
  const gid_t groups[] = {0, 1000};  // root, system
  if (setgroups(2, groups) == 0) {
    ksn_agps_debug_printf(AGPS_LOG_DEBUG, "CM: set ksn_assistd system group attribute OK !");
    return;
  }
  const int err = errno;
  switch (err) {
    case EFAULT:
      ksn_agps_debug_printf(AGPS_LOG_ERROR, "CM: set ksn_assistd system group attribute fail --> invalid list address.");
      break;
    case EPERM:
      ksn_agps_debug_printf(AGPS_LOG_ERROR, "CM: permission denied to set system group attribute.");
      break;
    case EINVAL:
      ksn_agps_debug_printf(AGPS_LOG_ERROR, "CM: set ksn_assistd system group attribute fail --> list size is too big.");
      break;
    default:
      ksn_agps_debug_printf(AGPS_LOG_ERROR, "CM: set ksn_assistd system group attribute fail --> errno(%d): %s", err,
                            std::strerror(err));
      break;
  }
}

}  // namespace

int get_control_socket() {
  char name[64];
  std::snprintf(name, sizeof name, "ANDROID_SOCKET_%s", "assistd");
  const char* value = std::getenv(name);
  if (value == nullptr) return -1;
  errno = 0;
  char* end = nullptr;
  long fd = std::strtol(value, &end, 10);
  // Anything but a whole descriptor number (empty, trailing text, out of
  // range) would otherwise name descriptor 0 or a truncated number.
  if (errno != 0 || end == value || *end != '\0' || fd < 0 || fd > INT_MAX) return -1;
  return static_cast<int>(fd);
}

void assistd_main() {
  // A client that closes while an indication goes out must not end the
  // process: writes to it fail with EPIPE instead.
  signal(SIGPIPE, SIG_IGN);

  set_groups();
  ksn_agps_debug_printf(AGPS_LOG_DEBUG, "\r\n");
  ksn_agps_debug_printf(AGPS_LOG_INFO, "assistd start.. %s %s\r\n", __DATE__, __TIME__);
  load_allowed_users();

  cm_ksn_agps_init_permanent();
  register_callbacks();

  const int listen_fd = get_control_socket();
  if (listen_fd < 0) {
    ksn_agps_debug_printf(AGPS_LOG_ERROR, "failed to get socket 'assistd'");
    std::exit(-1);
  }
  ksn_agps_debug_printf(AGPS_LOG_INFO, "assistd socket_local_server(%d)\r\n", listen_fd);
  const int ret = listen(listen_fd, kListenBacklog);
  if (ret < 0) {
    ksn_agps_debug_printf(AGPS_LOG_ERROR, "assistd failed to listen on control socket '%d': %s", listen_fd,
                          std::strerror(errno));
    std::exit(-1);
  }
  ksn_agps_debug_printf(AGPS_LOG_INFO, "assistd reg_poll: %s(%d) max client: %d", "assistd", listen_fd,
                        kPollCapacity);
  reg_poll(listen_fd);
  ksn_agps_debug_printf(AGPS_LOG_INFO, "assistd socket_local_server listen (ret:%d)\r\n", ret);
  poll_loop(listen_fd);
}
