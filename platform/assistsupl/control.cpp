// Test control socket: fires the registered callbacks from the library's own
// thread, as the real library does, and sets the AGPS-enabled word.
#include "stand_in.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace assistsupl {

namespace {

constexpr size_t kMaxCommand = 4096;

std::vector<std::string> split_fields(const std::string& text) {
  std::vector<std::string> fields;
  size_t start = 0;
  for (;;) {
    size_t nl = text.find('\n', start);
    if (nl == std::string::npos) {
      fields.push_back(text.substr(start));
      return fields;
    }
    fields.push_back(text.substr(start, nl - start));
    start = nl + 1;
  }
}

bool parse_int(const std::string& s, int32_t* out) {
  if (s.empty()) return false;
  char* end = nullptr;
  errno = 0;
  long v = std::strtol(s.c_str(), &end, 10);
  if (errno != 0 || *end != '\0' || v < INT32_MIN || v > INT32_MAX) return false;
  *out = static_cast<int32_t>(v);
  return true;
}

// Runs one command; returns the reply.
std::string run_command(const std::string& text) {
  std::vector<std::string> f = split_fields(text);
  int32_t value = 0;
  if (f.size() < 2 || !parse_int(f[1], &value)) return "error: bad command\n";
  const Callbacks cbs = current_callbacks();
  const std::string& what = f[0];
  if (what == "enabled") {
    __atomic_store_n(&cm_g_up_cp_ctx.agps_enabled, value, __ATOMIC_SEQ_CST);
    return "ok\n";
  }
  if (what == "cb1" || what == "cb2" || what == "cb4") {
    agps_indication_cb_t cb = what == "cb1" ? cbs.cb_1111 : what == "cb2" ? cbs.cb_2222 : cbs.cb_4444;
    if (cb == nullptr) return "error: no callback\n";
    cb(value);
    return "ok\n";
  }
  if (what == "cb3") {
    if (cbs.requestor_cb == nullptr) return "error: no callback\n";
    if (f.size() == 2) {
      cbs.requestor_cb(value, nullptr);
      return "ok\n";
    }
    if (f.size() != 4) return "error: cb3 takes no names or two\n";
    std::vector<char> names(2 * AGPS_NAME_SLOT_SIZE, '\0');
    std::memcpy(names.data(), f[2].data(), std::min<size_t>(f[2].size(), AGPS_NAME_SLOT_SIZE));
    std::memcpy(names.data() + AGPS_NAME_SLOT_SIZE, f[3].data(),
                std::min<size_t>(f[3].size(), AGPS_NAME_SLOT_SIZE));
    cbs.requestor_cb(value, names.data());
    return "ok\n";
  }
  if (what == "cb5") {
    if (cbs.open_gps_cb == nullptr) return "error: no callback\n";
    cbs.open_gps_cb(value);
    return "ok\n";
  }
  return "error: unknown command\n";
}

void serve(int listen_fd) {
  for (;;) {
    int fd = accept(listen_fd, nullptr, nullptr);
    if (fd < 0) {
      if (errno == EINTR || errno == ECONNABORTED) continue;
      return;
    }
    std::string text;
    char buf[512];
    for (;;) {
      ssize_t n = read(fd, buf, sizeof buf);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      text.append(buf, static_cast<size_t>(n));
      if (text.size() > kMaxCommand) break;
    }
    std::string reply = text.size() > kMaxCommand ? "error: too long\n" : run_command(text);
    ssize_t w = write(fd, reply.data(), reply.size());
    (void)w;
    close(fd);
  }
}

}  // namespace

void start_control() {
  static std::once_flag once;
  std::call_once(once, [] {
    const char* path = std::getenv("ASSISTSUPL_CONTROL");
    if (path == nullptr || *path == '\0') return;
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    if (std::strlen(path) >= sizeof addr.sun_path) return;
    std::strcpy(addr.sun_path, path);
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return;
    unlink(path);
    if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(fd, 8) != 0) {
      close(fd);
      return;
    }
    std::thread(serve, fd).detach();
  });
}

}  // namespace assistsupl
