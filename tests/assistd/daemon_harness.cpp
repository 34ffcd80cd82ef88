#include "daemon_harness.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <sstream>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace assistd_test {

namespace {

constexpr const char* kSentinel = "assistd socket_msg_read error!! out of bound (1000)\r\n";

std::string unescape(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '\\' || i + 1 >= s.size()) {
      out += s[i];
      continue;
    }
    char c = s[++i];
    switch (c) {
      case 'r': out += '\r'; break;
      case 'n': out += '\n'; break;
      case 'x':
        if (i + 2 < s.size()) {
          out += static_cast<char>(std::stoi(s.substr(i + 1, 2), nullptr, 16));
          i += 2;
        }
        break;
      default: out += c; break;
    }
  }
  return out;
}

std::vector<std::string> read_lines(const std::string& path) {
  std::vector<std::string> lines;
  std::ifstream in(path, std::ios::binary);
  std::string line;
  while (std::getline(in, line)) lines.push_back(line);
  return lines;
}

bool is_poll_line(const LogLine& l) {
  return l.text == "assistd socket_msg_read() 18:07:29\r\n" ||
         l.text.rfind("assistd socket_msg_read: g_conn_fd(", 0) == 0;
}

sockaddr_un abstract_addr(const std::string& name, socklen_t* len) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::memcpy(addr.sun_path + 1, name.data(), name.size());
  *len = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
  return addr;
}

template <typename F>
bool wait_until(int timeout_ms, F done) {
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    if (done()) return true;
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

}  // namespace

std::ostream& operator<<(std::ostream& os, const LogLine& l) {
  std::string t;
  for (char c : l.text) {
    if (c == '\r') t += "\\r";
    else if (c == '\n') t += "\\n";
    else t += c;
  }
  return os << l.level << "|" << t;
}

Fd& Fd::operator=(Fd&& o) noexcept {
  if (this != &o) {
    reset();
    fd_ = o.release();
  }
  return *this;
}
Fd::~Fd() { reset(); }
int Fd::release() {
  int fd = fd_;
  fd_ = -1;
  return fd;
}
void Fd::reset() {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
}

std::string le32(int32_t v) {
  uint32_t u = static_cast<uint32_t>(v);
  std::string s(4, '\0');
  for (int i = 0; i < 4; ++i) s[i] = static_cast<char>((u >> (8 * i)) & 0xff);
  return s;
}

std::string le16(int16_t v) {
  uint16_t u = static_cast<uint16_t>(v);
  return std::string{static_cast<char>(u & 0xff), static_cast<char>(u >> 8)};
}

std::string record(int32_t code, int32_t w1, int32_t w2, int32_t w3, int32_t w4) {
  return le32(code) + le32(w1) + le32(w2) + le32(w3) + le32(w4);
}

std::vector<int32_t> words(const std::string& rec) {
  std::vector<int32_t> w;
  for (size_t i = 0; i + 4 <= rec.size(); i += 4) {
    uint32_t u = 0;
    for (int b = 0; b < 4; ++b) u |= static_cast<uint32_t>(static_cast<uint8_t>(rec[i + b])) << (8 * b);
    w.push_back(static_cast<int32_t>(u));
  }
  return w;
}

bool Client::send(const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::send(fd.get(), bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

std::string Client::read(size_t n, int timeout_ms) {
  std::string out;
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (out.size() < n) {
    int left = static_cast<int>(
        std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count());
    if (left <= 0) break;
    pollfd p{fd.get(), POLLIN, 0};
    if (poll(&p, 1, left) <= 0) continue;
    char buf[4096];
    ssize_t r = ::recv(fd.get(), buf, std::min(sizeof buf, n - out.size()), 0);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) break;
    out.append(buf, static_cast<size_t>(r));
  }
  return out;
}

bool Client::closed_within(int timeout_ms) {
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    int left = static_cast<int>(
        std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count());
    if (left <= 0) return false;
    pollfd p{fd.get(), POLLIN, 0};
    if (poll(&p, 1, left) <= 0) continue;
    char buf[256];
    ssize_t r = ::recv(fd.get(), buf, sizeof buf, 0);
    if (r == 0 || (r < 0 && errno == ECONNRESET)) return true;
  }
}

Daemon::Daemon(Env env) : env_(std::move(env)) {
  char tmpl[] = "/tmp/assistd-test-XXXXXX";
  if (mkdtemp(tmpl) == nullptr) throw std::runtime_error("mkdtemp failed");
  dir_ = tmpl;
  static std::atomic<int> counter{0};
  socket_name_ = "assistd-test-" + std::to_string(getpid()) + "-" + std::to_string(counter++);
  listen_fd_ = Fd(socket(AF_UNIX, SOCK_STREAM, 0));
  socklen_t len = 0;
  sockaddr_un addr = abstract_addr(socket_name_, &len);
  if (listen_fd_.get() < 0 || bind(listen_fd_.get(), reinterpret_cast<sockaddr*>(&addr), len) != 0) {
    throw std::runtime_error("cannot create the init socket");
  }
}

Daemon::~Daemon() {
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    int status = 0;
    waitpid(pid_, &status, 0);
  }
  std::error_code ec;
  std::filesystem::remove_all(dir_, ec);
}

void Daemon::start(bool wait_ready) {
  std::vector<std::string> env_strings;
  bool socket_overridden = false;
  for (char** e = environ; *e != nullptr; ++e) env_strings.emplace_back(*e);
  for (const auto& kv : env_) {
    if (kv.first == "ANDROID_SOCKET_assistd") socket_overridden = true;
  }
  std::vector<std::pair<std::string, std::string>> vars = {
      {"ASSISTSUPL_CALL_LOG", dir_ + "/calls"},
      {"ASSISTSUPL_LOG_FILE", dir_ + "/log"},
      {"ASSISTSUPL_CONTROL", dir_ + "/ctl"},
  };
  if (!socket_overridden) vars.emplace_back("ANDROID_SOCKET_assistd", std::to_string(listen_fd_.get()));
  for (const auto& kv : env_) vars.push_back(kv);
  for (const auto& kv : vars) {
    const std::string key = kv.first + "=";
    for (auto it = env_strings.begin(); it != env_strings.end();) {
      if (it->rfind(key, 0) == 0) it = env_strings.erase(it);
      else ++it;
    }
    if (kv.second != "<unset>") env_strings.push_back(key + kv.second);
  }
  std::vector<char*> envp;
  for (auto& s : env_strings) envp.push_back(&s[0]);
  envp.push_back(nullptr);
  const std::string path = std::string(HN_BIN_DIR) + "/assistd";
  char* argv[] = {const_cast<char*>(path.c_str()), nullptr};

  pid_ = fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ == 0) {
    execve(path.c_str(), argv, envp.data());
    _exit(127);
  }
  if (wait_ready && wait_log("assistd socket_local_server listen (ret:0)\r\n") < 0) {
    throw std::runtime_error("assistd did not start listening");
  }
}

bool Daemon::alive() {
  if (pid_ <= 0) return false;
  int status = 0;
  pid_t r = waitpid(pid_, &status, WNOHANG);
  if (r == pid_) {
    pid_ = -1;
    return false;
  }
  return true;
}

int Daemon::wait_exit(int timeout_ms) {
  int status = 0;
  bool ended = wait_until(timeout_ms, [&] { return waitpid(pid_, &status, WNOHANG) == pid_; });
  if (!ended) return -1;
  pid_ = -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

std::vector<LogLine> Daemon::logs() const {
  std::vector<LogLine> out;
  for (const std::string& raw : read_lines(dir_ + "/log")) {
    size_t bar = raw.find('|');
    if (bar == std::string::npos) continue;
    out.push_back(LogLine{std::atoi(raw.substr(0, bar).c_str()), unescape(raw.substr(bar + 1))});
  }
  return out;
}

std::vector<std::string> Daemon::calls() const { return read_lines(dir_ + "/calls"); }

bool Daemon::wait_call_count(size_t n, int timeout_ms) const {
  return wait_until(timeout_ms, [&] { return calls().size() >= n; });
}

int Daemon::wait_log(const std::string& text, int count, int timeout_ms) const {
  int found = -1;
  wait_until(timeout_ms, [&] {
    std::vector<LogLine> l = logs();
    int seen = 0;
    for (size_t i = 0; i < l.size(); ++i) {
      if (l[i].text == text && ++seen == count) {
        found = static_cast<int>(i);
        return true;
      }
    }
    return false;
  });
  return found;
}

int Daemon::wait_log_prefix(const std::string& prefix, int count, int timeout_ms) const {
  int found = -1;
  wait_until(timeout_ms, [&] {
    std::vector<LogLine> l = logs();
    int seen = 0;
    for (size_t i = 0; i < l.size(); ++i) {
      if (l[i].text.rfind(prefix, 0) == 0 && ++seen == count) {
        found = static_cast<int>(i);
        return true;
      }
    }
    return false;
  });
  return found;
}

size_t Daemon::count_log_prefix(const std::string& prefix) const {
  size_t n = 0;
  for (const LogLine& l : logs()) n += l.text.rfind(prefix, 0) == 0;
  return n;
}

std::string Daemon::control(const std::string& command) const {
  Fd fd(socket(AF_UNIX, SOCK_STREAM, 0));
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::string path = dir_ + "/ctl";
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  if (::connect(fd.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) return "error: connect";
  if (::send(fd.get(), command.data(), command.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(command.size())) {
    return "error: send";
  }
  shutdown(fd.get(), SHUT_WR);
  std::string reply;
  char buf[256];
  ssize_t n;
  while ((n = ::recv(fd.get(), buf, sizeof buf, 0)) > 0) reply.append(buf, static_cast<size_t>(n));
  return reply;
}

Fd Daemon::connect_raw() const {
  Fd fd(socket(AF_UNIX, SOCK_STREAM, 0));
  socklen_t len = 0;
  sockaddr_un addr = abstract_addr(socket_name_, &len);
  if (::connect(fd.get(), reinterpret_cast<sockaddr*>(&addr), len) != 0) {
    throw std::runtime_error(std::string("connect failed: ") + std::strerror(errno));
  }
  return fd;
}

Client Daemon::connect() {
  const std::string prefix = "assistd reg_poll: g_conn_fd(";
  size_t before = count_log_prefix(prefix);
  Client c;
  c.fd = connect_raw();
  int idx = wait_log_prefix(prefix, static_cast<int>(before) + 1);
  if (idx < 0) throw std::runtime_error("assistd did not accept the client");
  c.daemon_fd = std::atoi(logs()[static_cast<size_t>(idx)].text.c_str() + prefix.size());
  return c;
}

Daemon::Effect Daemon::run(Client& client, const std::string& bytes) {
  std::vector<LogLine> l0 = logs();
  size_t c0 = calls().size();
  int sentinels = 0;
  for (const LogLine& l : l0) sentinels += l.text == kSentinel;
  if (!client.send(bytes + record(1000))) throw std::runtime_error("send failed");
  int idx = wait_log(kSentinel, sentinels + 1);
  if (idx < 0) throw std::runtime_error("the command was not handled");
  Effect e;
  std::vector<LogLine> l = logs();
  for (size_t i = l0.size(); i < static_cast<size_t>(idx); ++i) {
    if (!is_poll_line(l[i])) e.logs.push_back(l[i]);
  }
  std::vector<std::string> c = calls();
  e.calls.assign(c.begin() + static_cast<long>(c0), c.end());
  return e;
}

}  // namespace assistd_test
