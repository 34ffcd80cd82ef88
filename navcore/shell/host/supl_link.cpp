// SUPL datagram link: datagrams {0, 1, type (LE16), length (LE16), payload}
// between navcore's own socket path and the SUPL peer's. Incoming datagrams
// are taken only from the configured peer user (credentials passed with
// each datagram) and only with a right header; their payload is cut to what
// arrived and to the agent's 256-byte text.
#include "shell/host/supl_link.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <vector>

#include "shell/host/agent.h"
#include "shell/host/prop.h"
#include "shell/host/shell.h"
#include "shell/host/shell_log.h"
#include "shell/host/supl_text.h"
#include "shell/os/paths.h"

namespace {

// 2 no session, 1 a session runs, 0 a session-end notice was sent.
std::atomic<int> g_session{2};

// Bytes before the payload: two marker bytes, the type and the length.
constexpr size_t kHeader = 6;
constexpr size_t kReceive = 263;  // header, 256 bytes of text and the spare byte
// The agent's text with its terminating 0, so at most 255 payload bytes are kept.
constexpr size_t kText = 256;

// A path that does not fit with its terminating 0 is refused, since a cut path would name a
// different socket.
bool fill_addr(const char* path, sockaddr_un* addr) {
  std::memset(addr, 0, sizeof *addr);
  addr->sun_family = AF_UNIX;
  const size_t n = std::strlen(path);
  if (n >= sizeof addr->sun_path) return false;
  std::memcpy(addr->sun_path, path, n + 1);
  return true;
}

// Sends {0, 1, type, length, payload} and, unless `bare`, one spare byte 0
// to the peer's socket without blocking. 0; -2 when no socket could be made;
// -1 when the send failed (*err holds the error).
int send_datagram(uint16_t type, const uint8_t* payload, size_t length, int* err, bool bare = false) {
  *err = 0;
  sockaddr_un addr;
  // The length field has 16 bits, so a longer payload is refused; it reports the same error as a
  // path that does not fit.
  if (!fill_addr(ruk_path(RUK_PATH_SUPL_PEER), &addr) || length > 0xFFFF) {
    *err = ENAMETOOLONG;
    return -2;
  }
  // The zeroed buffer supplies header byte 0 and the spare byte. The length field counts the
  // payload alone: 3 bytes of text make a datagram of 10 bytes that announces 3.
  std::vector<uint8_t> datagram(kHeader + length + (bare ? 0 : 1), 0);
  datagram[1] = 1;
  datagram[2] = static_cast<uint8_t>(type);
  datagram[3] = static_cast<uint8_t>(type >> 8);
  datagram[4] = static_cast<uint8_t>(length);
  datagram[5] = static_cast<uint8_t>(length >> 8);
  // Datagrams without payload pass a null pointer, which memcpy must not be given even for 0
  // bytes.
  if (length > 0) std::memcpy(datagram.data() + kHeader, payload, length);
  // Each call opens and closes its own socket, so senders on different threads share no
  // descriptor.
  int s = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (s < 0) {
    *err = errno;
    return -2;
  }
  // A peer whose queue is full loses the datagram rather than stall the sender.
  ssize_t n = ::sendto(s, datagram.data(), datagram.size(), MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&addr),
                       sizeof(addr));
  *err = errno;
  ::close(s);
  // After a success *err can hold an old errno; the callers read it only when the result is not 0.
  return n == static_cast<ssize_t>(datagram.size()) ? 0 : -1;
}

void post(int key, const void* data) { ksn_agps_set_param(key, data, MOD_DISPATCHER, MOD_AGENT); }

// A negative setting selects navcore's own real user. The setting is read again for each datagram.
uid_t peer_uid() {
  const int32_t u = g_ruk_config.supl_peer_uid;
  return u < 0 ? ::getuid() : static_cast<uid_t>(u);
}

}  // namespace

// The user is checked before the bytes are looked at, and the size before the header, as d may
// hold fewer than 6 bytes.
void supl_dispatch_datagram(const uint8_t* d, size_t n, uid_t uid) {
  if (uid != peer_uid()) {
    RUK_LOGD_RAW("thread_assistdispatch_func: datagram from uid %u dropped\r\n", static_cast<unsigned>(uid));
    return;
  }
  if (n < kHeader || d[0] != 0 || d[1] != 1) {
    RUK_LOGD_RAW("thread_assistdispatch_func: msg header invalid\r\n");
    return;
  }
  const uint16_t type = static_cast<uint16_t>(d[2] | d[3] << 8);
  size_t len = static_cast<size_t>(d[4] | d[5] << 8);
  // The length field is only the sender's claim: if it says 300 and 20 bytes arrived, 14 are
  // taken. The header check above keeps n - kHeader from wrapping below 0.
  if (len > n - kHeader) len = n - kHeader;
  if (len > kText - 1) len = kText - 1;
  switch (type) {
    case 1:
      // A start datagram sets state 1 from whatever state was there, also after a session-end
      // notice.
      g_session = 1;
      post(AGT_KEY_END_LIST, nullptr);
      post(AGT_KEY_NI, nullptr);
      break;
    case 2: {
      int expected = 2;
      // A text that finds no session (state 2) opens one as type 1 does. Test and change are one
      // atomic step because senders write the state too. In state 0 the exchange fails, so a text
      // that comes after the end notice is still posted but opens nothing.
      if (g_session.compare_exchange_strong(expected, 1)) {
        post(AGT_KEY_END_LIST, nullptr);
        post(AGT_KEY_NI, nullptr);
      }
      // The zeroed buffer ends the text, as len is at most 255. The bytes are passed on as
      // received, without unscrambling.
      uint8_t text[kText] = {};
      std::memcpy(text, d + kHeader, len);
      post(AGT_KEY_SUPL_TEXT, text);
      break;
    }
    case 3:
      post(AGT_KEY_SUPL_END, nullptr);
      // Back to 2, so that the next text can open a session again.
      g_session = 2;
      break;
    default:
      RUK_LOGD_RAW("thread_assistdispatch_func: msg type invalid\r\n");
      break;
  }
}

void* thread_assistdispatch_func(void* arg) {
  (void)arg;
  const int s = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (s < 0) {
    RUK_LOGD_RAW("thread_assistdispatch_func: socket open failed");
    // Every way through the set-up, failed or not, bumps the start counter exactly once.
    ruk_start_counter_bump();
    return nullptr;
  }
  const char* own = ruk_path(RUK_PATH_SUPL_OWN);
  sockaddr_un addr;
  const int on = 1;
  const bool named = fill_addr(own, &addr);
  // A socket file left by an earlier run would make bind fail with EADDRINUSE.
  if (named) ::unlink(own);
  // Credentials are switched on before the path is bound, so even the first datagram to arrive
  // carries them.
  if (!named || ::setsockopt(s, SOL_SOCKET, SO_PASSCRED, &on, sizeof on) != 0 ||
      ::bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    RUK_LOGD_RAW("thread_assistdispatch_func: socket bind failed");
    ::close(s);
    ruk_start_counter_bump();
    return nullptr;
  }
  // From here on datagrams queue at the bound path, even before the first recvmsg.
  ruk_start_counter_bump();
  for (;;) {
    uint8_t buf[kReceive];
    iovec iov = {buf, sizeof buf};
    // The buffer is read through cmsghdr pointers and therefore needs their alignment.
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(ucred))];
    // Built anew for each datagram, because recvmsg overwrites the control length with what it
    // received.
    msghdr msg{};
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    msg.msg_control = control;
    msg.msg_controllen = sizeof control;
    const ssize_t n = ::recvmsg(s, &msg, 0);
    // An empty datagram gives 0, which is no end of input; the dispatch step drops it. Errors
    // other than an interrupting signal end the thread.
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno != EAGAIN) RUK_LOGD_RAW("thread_assistdispatch_func: recvfrom error\r\n");
      break;
    }
    // A datagram without credentials counts as from nobody.
    uid_t uid = static_cast<uid_t>(-1);
    for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c != nullptr; c = CMSG_NXTHDR(&msg, c))
      if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_CREDENTIALS && c->cmsg_len >= CMSG_LEN(sizeof(ucred))) {
        ucred cr;
        // Copied out, as the control data need not be aligned for a ucred.
        std::memcpy(&cr, CMSG_DATA(c), sizeof cr);
        uid = cr.uid;
      }
    supl_dispatch_datagram(buf, static_cast<size_t>(n), uid);
  }
  RUK_LOGD_RAW("thread agps dispatch return");
  ::close(s);
  return nullptr;
}

// The thread is detached and must not be joined. has_thread is set only when the thread was really
// created.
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

// Unlike the other datagrams, this one goes out whatever SUPL_enabled says and carries no spare
// byte.
int supl_send_status() {
  const uint8_t payload[1] = {'1'};
  int err = 0;
  int rc = send_datagram(4, payload, sizeof(payload), &err, true);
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
    // The session-end notice (also while a session runs: it ends it).
    type = 0;
    length = 0;
    // The state changes before the send and stays 0 if that fails; only a type 1 or type 3
    // datagram from the peer moves it on.
    g_session = 0;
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

// Leaves the session state alone: it becomes 1 when the peer's type 1 datagram arrives or, from
// state 2, its text.
int supl_send_session_start() {
  if (g_ruk_config.SUPL_enabled == 0) return -1;
  int err = 0;
  if (send_datagram(1, nullptr, 0, &err) != 0) {
    RUK_LOGD_RAW("send message fail:%s\r\n", std::strerror(err));
    return -1;
  }
  return 0;
}

int supl_session_state() { return g_session; }

// Scrambles into a copy, so the caller's sentence stays as it was. The terminating 0 is not
// counted in the length, and an empty sentence goes out as a datagram with no payload.
int supl_send_sentence(const char* sentence) {
  const size_t n = strnlen(sentence, 255);
  std::vector<uint8_t> scrambled(n);
  supl_text_scramble(reinterpret_cast<const uint8_t*>(sentence), scrambled.data(), n);
  return ksn_gps_sys_agps_disaptcher_callback(0, n, scrambled.data());
}
