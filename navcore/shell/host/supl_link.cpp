// SUPL link in its first form: the dispatch thread reports that it started;
// the status report and the sentences for the peer are sent to its socket.
#include "shell/host/supl_link.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "shell/os/paths.h"
#include "shell/host/shell.h"
#include "shell/host/prop.h"
#include "shell/host/shell_log.h"
#include "shell/host/supl_text.h"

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

namespace {

// Sends {0, 1, type, length, payload, one spare byte} to the peer's socket
// without blocking. 0; -2 when no socket could be made; -1 when the send
// failed (*err holds the error).
int send_datagram(uint16_t type, const uint8_t* payload, size_t length, int* err) {
  *err = 0;
  const char* peer = ruk_path(RUK_PATH_SUPL_PEER);
  struct sockaddr_un addr;
  std::memset(&addr, 0, sizeof(addr));
  addr.sun_family = AF_UNIX;
  if (std::strlen(peer) >= sizeof(addr.sun_path) || length > 0xFFFF) {
    *err = ENAMETOOLONG;
    return -2;
  }
  std::memcpy(addr.sun_path, peer, std::strlen(peer) + 1);
  std::vector<uint8_t> datagram(6 + length + 1, 0);
  datagram[1] = 1;
  datagram[2] = static_cast<uint8_t>(type);
  datagram[3] = static_cast<uint8_t>(type >> 8);
  datagram[4] = static_cast<uint8_t>(length);
  datagram[5] = static_cast<uint8_t>(length >> 8);
  if (length > 0) std::memcpy(datagram.data() + 6, payload, length);
  int s = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (s < 0) {
    *err = errno;
    return -2;
  }
  // A peer whose queue is full loses the datagram rather than stall the sender.
  ssize_t n = ::sendto(s, datagram.data(), datagram.size(), MSG_DONTWAIT,
                       reinterpret_cast<struct sockaddr*>(&addr), sizeof(addr));
  *err = errno;
  ::close(s);
  return n == static_cast<ssize_t>(datagram.size()) ? 0 : -1;
}

}  // namespace

int supl_send_status() {
  const uint8_t payload[1] = {'1'};
  int err = 0;
  int rc = send_datagram(4, payload, sizeof(payload), &err);
  if (rc == -2) {
    RUK_LOGE("open sock2supl fail%s\r\n", std::strerror(err));
    return -1;
  }
  if (rc != 0) {
    RUK_LOGE("send message supl fail:%s\r\n", std::strerror(err));
    return -1;
  }
  return 0;
}

int ksn_gps_sys_agps_disaptcher_callback(int kind, size_t length, const uint8_t* payload) {
  if (kind > 1) return 0;
  if (g_ruk_config.SUPL_enabled == 0) {
    RUK_LOGD_RAW("ksn_sys_agps_disaptcher_callback: SUPL disable\r\n");
    return -1;
  }
  uint16_t type = 2;
  if (kind == 1) {
    // No session runs on this build's link, so the notice is always type 0.
    type = 0;
    length = 0;
  }
  int err = 0;
  int rc = send_datagram(type, payload, length, &err);
  if (rc == -2) {
    RUK_LOGD_RAW("@#$^ [AGNT] SendMsg:open sock2supl fails\r\n");
    return -1;
  }
  if (rc != 0) {
    RUK_LOGD_RAW("send message fail:%s\r\n", std::strerror(err));
    return -1;
  }
  return 0;
}

int supl_send_sentence(const char* sentence) {
  const size_t n = std::strlen(sentence);
  std::vector<uint8_t> scrambled(n);
  supl_text_scramble(reinterpret_cast<const uint8_t*>(sentence), scrambled.data(), n);
  return ksn_gps_sys_agps_disaptcher_callback(0, n, scrambled.data());
}
