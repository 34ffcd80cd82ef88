/*
 * Formats the message in full first, then takes the lock to choose the output and write the line,
 * so lines from different threads do not mix and slow formatting holds up nobody.
 */
#include "android/log.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>

namespace {

std::mutex g_log_mutex;

char priority_letter(int prio) {
  // Indexed by the priority value: 4 (INFO) gives 'I'; 0, 1 and values out of range give '?'.
  static const char kLetters[] = "??VDIWEFS";
  return (prio >= 0 && prio <= ANDROID_LOG_SILENT) ? kLetters[prio] : '?';
}

}  // namespace

extern "C" int __android_log_print(int prio, const char* tag, const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  va_list copy;
  // The measuring pass uses up its argument list, so the second pass needs its own.
  va_copy(copy, ap);
  int n = std::vsnprintf(nullptr, 0, fmt, copy);
  va_end(copy);
  if (n < 0) {
    va_end(ap);
    return -1;
  }
  // One byte more for the terminator, cut off again after formatting.
  std::string text(static_cast<size_t>(n) + 1, '\0');
  std::vsnprintf(&text[0], text.size(), fmt, ap);
  va_end(ap);
  text.resize(static_cast<size_t>(n));

  std::lock_guard<std::mutex> lock(g_log_mutex);
  const char* path = std::getenv("HN_ANDROID_LOG_FILE");
  FILE* out = stderr;
  if (path != nullptr && *path != '\0') {
    out = std::fopen(path, "a");
    if (out == nullptr) return -1;
  }
  int written = std::fprintf(out, "%c/%s: %s\n", priority_letter(prio), tag ? tag : "", text.c_str());
  if (out != stderr) std::fclose(out);
  else std::fflush(out);
  return written;
}
