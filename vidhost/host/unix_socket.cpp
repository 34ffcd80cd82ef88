/*
 * Sets up one local stream connection, by listening for a single peer or by retrying a connect,
 * then moves bytes over a non-blocking descriptor. Connect picks the side, and both sides check
 * the peer's user before they store fd_. Send and Receive do not wait; that is left to
 * WaitWritable and WaitReadable. Each of these calls holds a Use, counted in busy_, and Close goes
 * by that count when it either closes the descriptors itself or leaves them to Release.
 * stateMutex_ covers the count, the pending flag and the stored descriptors, and is not held
 * during a poll.
 */
#include "host/unix_socket.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include "host/kel_log.h"

namespace Kel {

namespace {

// One value for the whole process, shared by all sockets. It is read at each handshake, so a
// change does not affect connections already made.
int g_allowedPeerUid = -1;

bool MakeAddress(const char* key, sockaddr_un* addr) {
  size_t n = strlen(key);
  // sun_path has 108 bytes: the leading zero takes one and a key of 106 fills bytes 1 to 106,
  // leaving a final zero. bind and connect both pass the full structure size, so the zero padding
  // is part of the abstract name and both sides must keep to that length.
  if (n > static_cast<size_t>(UnixSocket::kMaxKeyLength)) {
    errno = ENAMETOOLONG;
    return false;
  }
  memset(addr, 0, sizeof *addr);
  addr->sun_family = AF_UNIX;
  memcpy(addr->sun_path + 1, key, n);  // sun_path[0] = 0: abstract namespace
  return true;
}

void SetNonBlocking(int fd) {
  int fl = fcntl(fd, F_GETFL);
  if (fl >= 0) fcntl(fd, F_SETFL, fl | O_NONBLOCK);
}

int CloseRetry(int fd) {
  int rc;
  do {
    rc = close(fd);
  } while (rc != 0 && errno == EINTR);
  return rc;
}

uint64_t NowUs() {
  timeval tv;
  gettimeofday(&tv, nullptr);
  return static_cast<uint64_t>(tv.tv_sec) * 1000000u + static_cast<uint64_t>(tv.tv_usec);
}

}  // namespace

void UnixSocket::SetAllowedPeerUid(int uid) { g_allowedPeerUid = uid; }

// Marks a descriptor as in use for the length of one blocking call.
// Marks the socket busy for one call, so Close defers closing the
// descriptors, and takes the descriptor the call may use (-1 once a close is
// pending) under the state lock.
class UnixSocket::Use {
 public:
  // Count and descriptor are taken under one lock, so Close either sees this user and defers, or
  // has finished and fd() is -1.
  explicit Use(UnixSocket& s) : s_(s) {
    MutexLock l(s_.stateMutex_);
    ++s_.busy_;
    fd_ = s_.closePending_ ? -1 : s_.fd_;
  }
  ~Use() { s_.Release(); }
  int fd() const { return fd_; }

 private:
  UnixSocket& s_;
  int fd_;
};

void UnixSocket::Release() {
  MutexLock l(stateMutex_);
  // The last user out does the deferred close. With a reader and a writer inside, busy_ is 2; the
  // first to return leaves 1 and closes nothing. Closing earlier could let the system reuse the
  // number while the other call still works on it.
  if (--busy_ == 0 && closePending_) {
    closePending_ = false;
    if (listenFd_ >= 0) CloseRetry(listenFd_);
    if (fd_ >= 0) CloseRetry(fd_);
    listenFd_ = -1;
    fd_ = -1;
  }
}

bool UnixSocket::Connect(const char* key, bool server, int timeout) {
  key_ = key ? key : "";
  server_ = server;
  KEL_LOG("Connect: %s, server: %d, timeout: %d\n", key_, server ? 1 : 0, timeout);
  if (connected_) {
    KEL_LOG_AT("Connect: %s - already connected\n", key_);
    return false;
  }
  bool ok;
  if (server) {
    ok = ServerConnect(timeout);
    KEL_LOG("Connect: %s server connect %s\n", key_, ok ? "suceeded" : "failed");
  } else {
    // Elapsed time is counted in sleeps of 100 ms, not measured. A timeout of 500 gives five
    // attempts, each followed by a sleep; 0 gives one attempt, and a negative value retries until
    // it succeeds.
    int elapsed = 0;
    for (;;) {
      ok = ClientConnect();
      if (ok) break;
      elapsed += 100;
      SleepMs(100);
      if (timeout >= 0 && elapsed >= timeout) break;
    }
    KEL_LOG("Connect: %s client connect %s\n", key_, ok ? "suceeded" : "failed");
  }
  MutexLock l(stateMutex_);
  connected_ = ok;
  return ok;
}

// Used by the client as well as the server: an abstract name has no file permissions, so another
// user's process could be the one listening on it.
bool UnixSocket::PeerAllowed(int fd) {
  ucred cred{};
  socklen_t len = sizeof cred;
  if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0) {
    KEL_LOG_AT("%s: cannot read peer credentials: %s\n", key_, strerror(errno));
    return false;
  }
  // The test for >= 0 keeps -1 from being cast to the largest uid and compared as a real one.
  if (cred.uid == getuid() || (g_allowedPeerUid >= 0 && cred.uid == static_cast<uid_t>(g_allowedPeerUid)))
    return true;
  KEL_LOG_AT("%s: peer refused, uid %u pid %d\n", key_, static_cast<unsigned>(cred.uid),
             static_cast<int>(cred.pid));
  return false;
}

bool UnixSocket::ServerConnect(int timeout) {
  int lfd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (lfd < 0) {
    KEL_LOG_AT("%s: failed to create socket: %s\n", key_, strerror(errno));
    return false;
  }
  {
    MutexLock l(stateMutex_);
    listenFd_ = lfd;
  }
  // With a non-blocking listener, accept4 returns EAGAIN when no connection is queued after all,
  // and the loop goes back to Poll, where Close can wake it.
  SetNonBlocking(lfd);
  // The name is abstract: there is no file-system entry to remove.
  bool ok = false;
  sockaddr_un addr;
  // No connection exists yet, so the descriptor in this Use is not needed; it is held for its
  // count, which makes a concurrent Close leave the listener open until this function returns.
  Use use(*this);
  if (!MakeAddress(key_, &addr)) {
    KEL_LOG_AT("Cannot make socket address %s: %s\n", key_, strerror(errno));
  } else if (bind(lfd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    KEL_LOG_AT("%s: socket binding error: %s\n", key_, strerror(errno));
  } else {
    KEL_LOG("ServerConnect: listen\n");
    if (listen(lfd, 1) != 0) {
      KEL_LOG_AT("%s: socket listen error: %s\n", key_, strerror(errno));
    } else {
      // Peers of other users are refused and the wait goes on.
      for (;;) {
        KEL_LOG("ServerConnect: Poll\n");
        // The timeout applies to each wait, so a refused peer starts it anew.
        bool ready = Poll(lfd, POLLIN, timeout);
        if (ready) {
          // Poll can return true for input reported together with a hang-up, so its result alone
          // does not rule out that Close has shut the listener down.
          MutexLock l(stateMutex_);
          if (closePending_) ready = false;  // closed while waiting
        }
        if (!ready) {
          KEL_LOG_AT("%s: poll m_ListenSocket failed: %s\n", key_, strerror(errno));
          break;
        }
        KEL_LOG("ServerConnect: accept\n");
        int afd;
        do {
          afd = accept4(lfd, nullptr, nullptr, SOCK_CLOEXEC);
        } while (afd < 0 && errno == EINTR);
        if (afd < 0) {
          if (errno == EAGAIN || errno == EWOULDBLOCK) continue;
          KEL_LOG_AT("%s: accept error: %d, %s\n", key_, errno, strerror(errno));
          break;
        }
        if (!PeerAllowed(afd)) {
          CloseRetry(afd);
          continue;
        }
        // An accepted socket does not inherit the listener's non-blocking mode on Linux.
        SetNonBlocking(afd);
        MutexLock l(stateMutex_);
        fd_ = afd;
        ok = true;
        break;
      }
    }
  }
  {
    // The listener serves one peer and goes away on success and failure alike. If a Close is
    // pending, the descriptor is left to Release, which runs when the Use above ends; closing it
    // here too would close it twice.
    MutexLock l(stateMutex_);
    if (listenFd_ >= 0) {
      if (shutdown(listenFd_, SHUT_RDWR) != 0 && errno != ENOTCONN)
        KEL_LOG_AT("%s: m_ListenSocket shutdown error errno: %d, %s\n", key_, errno, strerror(errno));
      if (!closePending_) {
        if (CloseRetry(listenFd_) != 0)
          KEL_LOG_AT("%s: m_ListenSocket close error errno: %d, %s\n", key_, errno, strerror(errno));
        listenFd_ = -1;
      }
    }
  }
  KEL_LOG("ServerConnect: %s\n", ok ? "OK" : "FAILED");
  return ok;
}

// Makes one attempt with a fresh socket. A refused connect is not logged here, since Connect
// repeats the attempt while the server is not yet listening.
bool UnixSocket::ClientConnect() {
  sockaddr_un addr;
  if (!MakeAddress(key_, &addr)) {
    KEL_LOG_AT("Cannot make socket address %s: %s\n", key_, strerror(errno));
    return false;
  }
  int cfd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (cfd < 0) {
    KEL_LOG_AT("%s: failed to create socket: %s\n", key_, strerror(errno));
    return false;
  }
  KEL_LOG("ClientConnect: connect\n");
  int rc;
  do {
    rc = connect(cfd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  } while (rc != 0 && errno == EINTR);
  if (rc != 0 || !PeerAllowed(cfd)) {
    CloseRetry(cfd);
    return false;
  }
  KEL_LOG("ClientConnect: connect OK\n");
  // Set after connect, which therefore ran in blocking mode and needed no separate wait for
  // completion.
  SetNonBlocking(cfd);
  MutexLock l(stateMutex_);
  fd_ = cfd;
  return true;
}

// Waits for one event on one descriptor. A timeout, an error and a hang-up without readable data
// all return false; a signal restarts the wait with the full timeout.
bool UnixSocket::Poll(int fd, short events, int timeout) {
  for (;;) {
    pollfd p{fd, events, 0};
    int rc = poll(&p, 1, timeout < 0 ? -1 : timeout);
    if (rc < 0) {
      if (errno == EINTR) continue;
      KEL_LOG_AT("Poll write failed on %s: errno: %d\n", key_, errno);
      return false;
    }
    if (p.revents & (POLLERR | POLLHUP | POLLNVAL)) {
      // Data still queued before the hang-up is delivered first.
      if ((events & POLLIN) && (p.revents & POLLIN) && !(p.revents & POLLNVAL)) return true;
      KEL_LOG_AT("poll error: m_Key: %s, revents: 0x%x, errno: %d, time: %llu\n", key_, p.revents, errno,
                 static_cast<unsigned long long>(NowUs()));
      return false;
    }
    if (rc == 0 || p.revents == 0) {
      KEL_LOG_AT("poll timeout, m_Key: %s\n", key_);
      return false;
    }
    if (p.revents & events) return true;
  }
}

bool UnixSocket::IsConnected() const {
  MutexLock l(stateMutex_);
  return connected_;
}

int UnixSocket::Send(const uint8_t* bytes, int count) {
  Use use(*this);
  if (use.fd() < 0) {
    errno = EBADF;
    return -1;
  }
  // MSG_NOSIGNAL turns a write to a closed peer into EPIPE instead of a SIGPIPE that would end the
  // process. The count sent can be less than asked, and a full buffer gives -1 with EAGAIN.
  return static_cast<int>(send(use.fd(), bytes, static_cast<size_t>(count), MSG_NOSIGNAL));
}

int UnixSocket::Receive(uint8_t* buffer, int count) {
  Use use(*this);
  if (use.fd() < 0) {
    errno = EBADF;
    return -1;
  }
  // 0 means the peer has ended the stream, -1 with EAGAIN that nothing has arrived yet.
  return static_cast<int>(recv(use.fd(), buffer, static_cast<size_t>(count), 0));
}

bool UnixSocket::WaitReadable() {
  Use use(*this);
  if (use.fd() < 0) {
    errno = EBADF;
    return false;
  }
  return Poll(use.fd(), POLLIN, -1);
}

bool UnixSocket::WaitWritable() {
  Use use(*this);
  if (use.fd() < 0) {
    errno = EBADF;
    return false;
  }
  return Poll(use.fd(), POLLOUT, -1);
}

void UnixSocket::Close() {
  MutexLock l(stateMutex_);
  connected_ = false;
  KEL_LOG("UnixSocket: closing socket %s\n", key_);
  // Shut down first: that wakes a blocked poll on another thread. The
  // descriptors are closed once no call is using them any more.
  if (listenFd_ >= 0) KEL_LOG("m_ListenSocket shutdown ret: %d\n", shutdown(listenFd_, SHUT_RDWR));
  if (fd_ >= 0) KEL_LOG("shutdown ret: %d\n", shutdown(fd_, SHUT_RDWR));
  // From here new calls get descriptor -1 and fail with EBADF, while those already inside keep a
  // valid number until they return.
  if (busy_ > 0) {
    closePending_ = true;
    return;
  }
  if (listenFd_ >= 0) {
    KEL_LOG("m_ListenSocket close ret: %d\n", CloseRetry(listenFd_));
    listenFd_ = -1;
  }
  if (fd_ >= 0) {
    KEL_LOG("m_Socket close ret: %d\n", CloseRetry(fd_));
    fd_ = -1;
  }
}

UnixSocket::~UnixSocket() {
  // In a destructor the virtual call runs this class's Close, even for a derived object.
  if (connected_ || fd_ >= 0 || listenFd_ >= 0) Close();
}

}  // namespace Kel
