// Collects what a child process writes to a pipe, on a thread, for the
// in-process tests that run the engine against the chip simulator.
#pragma once

#include <unistd.h>

#include <mutex>
#include <string>
#include <thread>

#include "shell/os/osal.h"

namespace nctest {

// Collects the output of a child's stdout on a thread.
class Collector {
 public:
  void start(int fd) {
    fd_ = fd;
    th_ = std::thread([this] {
      char buf[4096];
      for (;;) {
        ssize_t n = ::read(fd_, buf, sizeof(buf));
        if (n <= 0) break;
        std::lock_guard<std::mutex> l(mu_);
        text_.append(buf, static_cast<size_t>(n));
      }
    });
  }
  void stop() {
    if (th_.joinable()) th_.join();
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  std::string text() {
    std::lock_guard<std::mutex> l(mu_);
    return text_;
  }
  // Waits until the text holds `what` after position `from`; its position or npos.
  size_t wait_for(const std::string& what, int ms, size_t from = 0) {
    for (int i = 0; i < ms / 5; ++i) {
      std::string t = text();
      size_t at = from < t.size() ? t.find(what, from) : std::string::npos;
      if (at != std::string::npos) return at;
      ruk_sleep_ms(5);
    }
    return std::string::npos;
  }
  size_t size() { return text().size(); }

 private:
  int fd_ = -1;
  std::thread th_;
  std::mutex mu_;
  std::string text_;
};

}  // namespace nctest
