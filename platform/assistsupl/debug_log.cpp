// The library's logging call and the line writer shared with the call log.
#include "stand_in.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace assistsupl {

namespace {
std::mutex g_write_mutex;
}

std::string escape_bytes(const char* data, size_t size) {
  std::string out;
  out.reserve(size);
  for (size_t i = 0; i < size; ++i) {
    unsigned char c = static_cast<unsigned char>(data[i]);
    switch (c) {
      case '\r': out += "\\r"; break;
      case '\n': out += "\\n"; break;
      case '\\': out += "\\\\"; break;
      case '"': out += "\\\""; break;
      default:
        if (c < 0x20 || c > 0x7e) {
          char hex[8];
          std::snprintf(hex, sizeof hex, "\\x%02x", c);
          out += hex;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  return out;
}

void append_line(const char* env_name, bool to_stderr, const std::string& line) {
  std::lock_guard<std::mutex> lock(g_write_mutex);
  const char* path = std::getenv(env_name);
  if (path == nullptr || *path == '\0') {
    if (to_stderr) {
      std::fprintf(stderr, "%s\n", line.c_str());
      std::fflush(stderr);
    }
    return;
  }
  FILE* out = std::fopen(path, "a");
  if (out == nullptr) return;
  std::fprintf(out, "%s\n", line.c_str());
  std::fclose(out);
}

}  // namespace assistsupl

extern "C" void ksn_agps_debug_printf(int level, const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  va_list copy;
  va_copy(copy, ap);
  int n = std::vsnprintf(nullptr, 0, fmt, copy);
  va_end(copy);
  if (n < 0) {
    va_end(ap);
    return;
  }
  std::string text(static_cast<size_t>(n) + 1, '\0');
  std::vsnprintf(&text[0], text.size(), fmt, ap);
  va_end(ap);
  text.resize(static_cast<size_t>(n));
  assistsupl::append_line("ASSISTSUPL_LOG_FILE", true,
                          std::to_string(level) + "|" + assistsupl::escape_bytes(text.data(), text.size()));
}
