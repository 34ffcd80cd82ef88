// SUPL link in its first form: the dispatch thread reports that it started;
// the status report is sent to the peer's socket.
#include "shell/host/supl_link.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "shell/os/paths.h"
#include "shell/host/shell.h"
#include "shell/host/shell_log.h"

void* thread_assistdispatch_func(void* arg) {
  (void)arg;
  ruk_start_counter_bump();
  return nullptr;
}

int supl_dispatch_start(ruk_thread_entry* record) {
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
  int rc = pthread_create(&record->thread, &attr, thread_assistdispatch_func, record);
  pthread_attr_destroy(&attr);
  if (rc != 0) return -1;
  record->has_thread = true;
  return 0;
}

int supl_send_status() {
  const char* peer = ruk_path(RUK_PATH_SUPL_PEER);
  struct sockaddr_un addr;
  std::memset(&addr, 0, sizeof(addr));
  addr.sun_family = AF_UNIX;
  if (std::strlen(peer) >= sizeof(addr.sun_path)) {
    RUK_LOGE("open sock2supl fail%s\r\n", "(path too long)");
    return -1;
  }
  std::memcpy(addr.sun_path, peer, std::strlen(peer) + 1);
  int s = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (s < 0) {
    RUK_LOGE("open sock2supl fail%s\r\n", std::strerror(errno));
    return -1;
  }
  // Header {0, 1, type 4 (LE16), length 1 (LE16)}, payload '1', one spare byte.
  const unsigned char datagram[8] = {0, 1, 4, 0, 1, 0, '1', 0};
  ssize_t n = ::sendto(s, datagram, sizeof(datagram), 0, reinterpret_cast<struct sockaddr*>(&addr),
                       sizeof(addr));
  int err = errno;
  ::close(s);
  if (n != static_cast<ssize_t>(sizeof(datagram))) {
    RUK_LOGE("send message supl fail:%s\r\n", std::strerror(err));
    return -1;
  }
  return 0;
}
