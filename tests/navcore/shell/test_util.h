// Helpers of the navcore shell tests: temporary folders, files, and a capture
// of the NMEA sink's command-port output.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include "shell/os/engine_cfg.h"
#include "shell/host/port.h"

namespace nctest {

class TempDir {
 public:
  TempDir() {
    char tmpl[] = "/tmp/ncXXXXXX";
    char* p = mkdtemp(tmpl);
    path_ = p ? p : "/tmp";
  }
  ~TempDir() { std::system(("rm -rf '" + path_ + "'").c_str()); }
  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

inline std::string read_file(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

inline void write_file(const std::string& path, const std::string& data) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f << data;
}

// Reads what arrives on fd within ms milliseconds (stops at a quiet gap).
inline std::string drain(int fd, int ms = 200) {
  std::string out;
  char buf[4096];
  for (;;) {
    struct pollfd p = {fd, POLLIN, 0};
    if (poll(&p, 1, ms) <= 0) break;
    ssize_t n = ::read(fd, buf, sizeof(buf));
    if (n <= 0) break;
    out.append(buf, static_cast<size_t>(n));
    ms = 50;
  }
  return out;
}

// A loopback TCP port that was free a moment ago.
inline int free_tcp_port() {
  int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(s, reinterpret_cast<sockaddr*>(&a), sizeof(a));
  socklen_t len = sizeof(a);
  getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
  close(s);
  return ntohs(a.sin_port);
}

// Connects to ip:port, trying `attempts` times 10 ms apart; a `rcvbuf` above
// 0 sets the receive buffer first. The socket (close-on-exec, so programs
// the test starts do not hold it) or -1.
inline int connect_tcp(const char* ip, int port, int attempts = 200, int rcvbuf = 0) {
  for (int i = 0; i < attempts; ++i) {
    int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (rcvbuf > 0) setsockopt(s, SOL_SOCKET, SO_RCVBUF, &rcvbuf, sizeof(rcvbuf));
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    inet_pton(AF_INET, ip, &a.sin_addr);
    if (connect(s, reinterpret_cast<sockaddr*>(&a), sizeof(a)) == 0) return s;
    close(s);
    usleep(10000);
  }
  return -1;
}

// Makes a socket pair the command port (command input kind 1) so that the
// sink's output can be read from reader().
class SinkCapture {
 public:
  explicit SinkCapture(uint8_t dbg_mode = 0) {
    socketpair(AF_UNIX, SOCK_STREAM, 0, sv_);
    ruk_port_cfg ports{};
    ports.pksn_conn = 1;
    ports.dbg_mode = dbg_mode;
    ruk_port_configure(nullptr, &ports);
    ruk_cmd_port_replace(sv_[0]);
  }
  ~SinkCapture() {
    ruk_cmd_port_replace(-1);
    ::close(sv_[1]);
  }
  int reader() const { return sv_[1]; }
  std::string take(int ms = 100) { return drain(sv_[1], ms); }

 private:
  int sv_[2] = {-1, -1};
};

// Sets an environment variable for the life of the object.
class EnvVar {
 public:
  EnvVar(const char* name, const std::string& value) : name_(name) {
    const char* old = std::getenv(name);
    had_ = old != nullptr;
    if (had_) old_ = old;
    setenv(name, value.c_str(), 1);
  }
  EnvVar(const EnvVar&) = delete;
  EnvVar& operator=(const EnvVar&) = delete;
  ~EnvVar() {
    if (had_) setenv(name_, old_.c_str(), 1);
    else unsetenv(name_);
  }

 private:
  const char* name_;
  bool had_ = false;
  std::string old_;
};

}  // namespace nctest
