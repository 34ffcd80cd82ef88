// Test harness that plays init for assistd: creates its control socket,
// starts the real binary with the stand-in library's call log, debug log and
// control socket in a temporary folder, and talks to it as a client.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace assistd_test {

struct LogLine {
  int level;
  std::string text;  // unescaped
  bool operator==(const LogLine& o) const { return level == o.level && text == o.text; }
};
std::ostream& operator<<(std::ostream& os, const LogLine& l);

// Owns a descriptor.
class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  Fd(Fd&& o) noexcept : fd_(o.release()) {}
  Fd& operator=(Fd&& o) noexcept;
  ~Fd();
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  int release();
  void reset();

 private:
  int fd_ = -1;
};

// Little-endian record builders.
std::string le32(int32_t v);
std::string le16(int16_t v);
std::string record(int32_t code, int32_t w1 = 0, int32_t w2 = 0, int32_t w3 = 0, int32_t w4 = 0);

// One client connection.
struct Client {
  Fd fd;
  int daemon_fd = -1;  // the daemon's descriptor for this client
  // Sends everything (no SIGPIPE); false when the daemon has closed.
  bool send(const std::string& bytes);
  // Reads exactly n bytes within timeout_ms; returns fewer on end or time-out.
  std::string read(size_t n, int timeout_ms = 5000);
  // True when the daemon closes the connection within timeout_ms.
  bool closed_within(int timeout_ms);
};

// Decoded 20-byte indication record.
std::vector<int32_t> words(const std::string& rec);

// Extra environment variables for the daemon; the value "<unset>" removes one.
using Env = std::vector<std::pair<std::string, std::string>>;

class Daemon {
 public:
  explicit Daemon(Env env = Env());
  ~Daemon();
  Daemon(const Daemon&) = delete;
  Daemon& operator=(const Daemon&) = delete;

  // Starts the binary; with `wait_ready` waits for its listen line.
  void start(bool wait_ready = true);
  bool alive();
  // Waits for the process to end; returns its exit status, or -1 on time-out.
  int wait_exit(int timeout_ms = 10000);

  std::vector<LogLine> logs() const;
  std::vector<std::string> calls() const;
  // Waits until at least n library calls are recorded.
  bool wait_call_count(size_t n, int timeout_ms = 10000) const;
  // Waits until `text` has been logged at least `count` times; returns the
  // index of that occurrence, or -1 on time-out.
  int wait_log(const std::string& text, int count = 1, int timeout_ms = 10000) const;
  // Same for lines that start with `prefix`.
  int wait_log_prefix(const std::string& prefix, int count = 1, int timeout_ms = 10000) const;
  size_t count_log_prefix(const std::string& prefix) const;

  // Sends one command to the stand-in library; returns its reply.
  std::string control(const std::string& command) const;

  // Connects without waiting for the daemon to accept.
  Fd connect_raw() const;
  // Connects and waits until the daemon has registered the client.
  Client connect();

  // What one command did: its log lines (without the poll loop's per-record
  // lines) and the library calls it made. Sends bytes, then a sentinel
  // record, and waits for the sentinel to be handled.
  struct Effect {
    std::vector<LogLine> logs;
    std::vector<std::string> calls;
  };
  Effect run(Client& client, const std::string& bytes);

  const std::string& dir() const { return dir_; }

 private:
  Env env_;
  std::string dir_;
  std::string socket_name_;  // abstract, without the leading NUL
  Fd listen_fd_;
  pid_t pid_ = -1;
};

}  // namespace assistd_test
