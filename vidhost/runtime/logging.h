// Process-wide logging: records are formatted on the calling thread into
// pooled buffers, queued lock-free and written to the installed stream by
// the "LogWriter" thread, or inline while that thread is not running.
#pragma once

#include <atomic>
#include <cstdarg>
#include <cstdint>

#include "runtime/record_writer.h"
#include "runtime/stream.h"
#include "runtime/thread.h"
#include "runtime/wait_objects.h"

namespace TlxTl {

enum : uint32_t { LogLevelError = 1, LogLevelWarning = 2, LogLevelInfo = 4 };

using LogRecord = PooledTextRecord<1024>;

// LogWriter: the "LogWriter" thread over the log's record pool.
class LogWriter : public RecordWriter<LogRecord> {
 public:
  LogWriter() : RecordWriter<LogRecord>("LogWriter") {}
  ~LogWriter() override { stop(); }
};

// Logging: static interface of the process-wide facility. Callers test
// enabled and their level bit before formatting (the TLX_LOG macros do).
class Logging {
 public:
  static std::atomic<bool> enabled;
  static std::atomic<uint32_t> levelMask;

  static bool isEnabled() { return enabled.load(std::memory_order_relaxed); }
  static bool wants(uint32_t bit) {
    return isEnabled() && (levelMask.load(std::memory_order_relaxed) & bit) != 0;
  }
  // Appends one text record "T#id dd/mm/yy hh:mm:ss.mmm: <level> <message>\n"
  // of at most 1020 characters before the newline.
  static void log(const char* level, const char* format, ...)
      __attribute__((format(printf, 2, 3)));
  static void logV(const char* level, const char* format, va_list args);
  // Appends "T#<thread> dd/mm/yy hh:mm:ss.mmm: " to out.
  static void writeRecordPrefix(TextBuffer& out);
  // A pooled record holding the text prefix; null without a writer. Pass it
  // to submitRecord after appending the text (ending with "\n").
  static LogRecord* beginRecord();
  static void submitRecord(LogRecord* record);
  // A record holding the binary prefix (thread id ULEB128, microseconds SLEB128).
  static LogRecord* beginBinaryRecord();
  // Installs stream (ownership passes); pending records go to the previous
  // stream, which is then deleted. False without a writer.
  static bool setLogStream(OutputStream* stream, bool startThread, uint32_t levelMask);
  static void ensureBgLoggingThreadStarted();
  static void ensureBgLoggingThreadStopped();
  static void shutdown();
  // The writer (null before load or after exit).
  static LogWriter* writer();
};

}  // namespace TlxTl

#define TLX_LOG_AT(bit, level, ...)                               \
  do {                                                            \
    if (::TlxTl::Logging::wants(bit)) ::TlxTl::Logging::log(level, __VA_ARGS__); \
  } while (0)
#define TLX_LOG_INFO(...) TLX_LOG_AT(::TlxTl::LogLevelInfo, "I", __VA_ARGS__)
#define TLX_LOG_WARN(...) TLX_LOG_AT(::TlxTl::LogLevelWarning, "W", __VA_ARGS__)
#define TLX_LOG_ERROR(...) TLX_LOG_AT(::TlxTl::LogLevelError, "E", __VA_ARGS__)
// A failed internal check: logged, never stops the program.
#define TLX_ASSERT_LOG(...) TLX_LOG_AT(::TlxTl::LogLevelError, "E Assert failed - ", __VA_ARGS__)
