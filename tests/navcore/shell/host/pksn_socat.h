// A command-port client for the navcore tests: socat relays between the
// test's pipes and the program's TCP command port, and the replies are read
// back line by line.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

extern char** environ;

namespace nctest {

// "$" + body + "*hh\r\n", the checksum computed here.
inline std::string pksn_wrap(const std::string& body) {
  unsigned x = 0;
  for (char c : body) x ^= static_cast<unsigned char>(c);
  char sum[8];
  std::snprintf(sum, sizeof(sum), "*%02X\r\n", x);
  return "$" + body + sum;
}

// True when the line ("$...*hh\r\n") carries the XOR of its characters
// between "$" and "*", in upper-case digits.
inline bool pksn_sum_right(const std::string& line) {
  const size_t star = line.find('*');
  if (line.empty() || line[0] != '$' || star == std::string::npos || line.size() != star + 5) return false;
  unsigned x = 0;
  for (size_t i = 1; i < star; ++i) x ^= static_cast<unsigned char>(line[i]);
  char sum[8];
  std::snprintf(sum, sizeof(sum), "%02X\r\n", x);
  return line.compare(star + 1, 4, sum) == 0;
}

class SocatClient {
 public:
  // Connects to 127.0.0.1:port, retrying while the program starts.
  explicit SocatClient(int port) {
    int in[2], out[2];
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, in[0], 0);
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    const std::string target = "TCP:127.0.0.1:" + std::to_string(port) + ",retry=600,interval=0.05";
    const char* argv[] = {"socat", "-T", "600", "-", target.c_str(), nullptr};
    if (posix_spawnp(&pid_, "socat", &fa, nullptr, const_cast<char**>(argv), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&fa);
    close(in[0]);
    close(out[1]);
    to_ = in[1];
    from_ = out[0];
  }
  ~SocatClient() {
    if (to_ >= 0) close(to_);
    if (from_ >= 0) close(from_);
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }
  bool ok() const { return pid_ > 0; }

  void send(const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
      ssize_t n = write(to_, bytes.data() + done, bytes.size() - done);
      if (n <= 0) return;
      done += static_cast<size_t>(n);
    }
  }

  // The next whole line (CR LF kept) that starts with `prefix`, within ms;
  // "" when none came.
  std::string next_line(const std::string& prefix, int ms) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
      size_t nl;
      while ((nl = buf_.find('\n')) != std::string::npos) {
        std::string line = buf_.substr(0, nl + 1);
        buf_.erase(0, nl + 1);

        if (line.compare(0, prefix.size(), prefix) == 0 && keep_(line)) return line;
      }
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
      if (left.count() <= 0) return "";
      pollfd p = {from_, POLLIN, 0};
      if (poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
      char chunk[4096];
      ssize_t n = read(from_, chunk, sizeof(chunk));
      if (n <= 0) return "";
      buf_.append(chunk, static_cast<size_t>(n));
    }
  }

  // Lines that next_line skips besides those of another prefix.
  void skip_if(bool (*skip)(const std::string&)) { skip_ = skip; }

 private:
  bool keep_(const std::string& line) const { return skip_ == nullptr || !skip_(line); }
  pid_t pid_ = -1;
  int to_ = -1, from_ = -1;
  std::string buf_;
  bool (*skip_)(const std::string&) = nullptr;
};

}  // namespace nctest
