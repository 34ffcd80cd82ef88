#include "qlog/qlog.h"

#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

pthread_mutex_t g_mutex = PTHREAD_MUTEX_INITIALIZER;

bool write_all(int fd, const char* p, size_t n) {
  while (n > 0) {
    ssize_t w = ::write(fd, p, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    p += w;
    n -= static_cast<size_t>(w);
  }
  return true;
}

}  // namespace

extern "C" int __qlog_buf_printf(const qlog_record* record, ...) {
  if (record == nullptr || record->format == nullptr) return -1;
  va_list ap;
  va_start(ap, record);
  va_list copy;
  va_copy(copy, ap);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
  int n = std::vsnprintf(nullptr, 0, record->format, copy);
  va_end(copy);
  if (n < 0) {
    va_end(ap);
    return -1;
  }
  std::string text(static_cast<size_t>(n) + 1, '\0');
  std::vsnprintf(&text[0], text.size(), record->format, ap);
#pragma GCC diagnostic pop
  va_end(ap);
  text.resize(static_cast<size_t>(n));
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();

  std::string line = std::to_string(record->level) + " " + (record->tag ? record->tag : "") +
                     ": " + text + "\n";
  pthread_mutex_lock(&g_mutex);
  int fd = STDERR_FILENO;
  const char* path = std::getenv("HN_QLOG_FILE");
  if (path != nullptr && *path != '\0') {
    fd = ::open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0660);
  }
  bool ok = fd >= 0 && write_all(fd, line.data(), line.size());
  if (fd >= 0 && fd != STDERR_FILENO) ::close(fd);
  pthread_mutex_unlock(&g_mutex);
  return ok ? static_cast<int>(line.size()) : -1;
}
