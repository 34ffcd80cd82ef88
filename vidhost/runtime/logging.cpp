/*
 * Builds log records on the calling thread and hands them to one LogWriter held in a process-wide
 * state object. A record is taken from the writer, given its prefix and text, and submitted; when
 * the state is absent, the calls do nothing or return null or false. setLogStream() installs the
 * output and turns logging on, while shutdown() turns it off and stops the writer.
 */
#include "runtime/logging.h"

#include <sys/time.h>
#include <time.h>

#include <cstdio>
#include <memory>

namespace TlxTl {

std::atomic<bool> Logging::enabled{false};
std::atomic<uint32_t> Logging::levelMask{0};


namespace {

// The process-wide state, built by the static initialiser below.
struct LoggingState {
  std::atomic<OutputStream*> stream{nullptr};
  LogWriter* writer = new LogWriter();
  ~LoggingState();
};

std::atomic<LoggingState*> g_state{nullptr};

struct LoggingInit {
  LoggingInit() { g_state.store(new LoggingState()); }
  ~LoggingInit() {
    LoggingState* s = g_state.load();
    if (s) {
      delete s;
      g_state.store(nullptr);
    }
  }
} g_loggingInit;

LoggingState::~LoggingState() {
  // shutdown() reaches the writer through g_state, so the pointer may be cleared only afterwards;
  // clearing it before the deletes makes later calls see no writer.
  Logging::shutdown();
  g_state.store(nullptr);
  delete writer;
  delete stream.exchange(nullptr);
}

}  // namespace

LogWriter* Logging::writer() {
  LoggingState* s = g_state.load(std::memory_order_acquire);
  return s ? s->writer : nullptr;
}

void Logging::writeRecordPrefix(TextBuffer& out) {
  struct timeval tv;
  gettimeofday(&tv, nullptr);
  time_t secs = tv.tv_sec;
  struct tm t;
  localtime_r(&secs, &t);
  out.append("T#");
  out.appendUInt64(currentThreadId());
  out.append(" ");
  // tm_mon counts from 0 and tm_year from 1900: March 2024 is stored as 2 and 124 and printed as
  // 03 and 24.
  out.appendIntPadded(2, t.tm_mday).append("/").appendIntPadded(2, t.tm_mon + 1).append("/");
  out.appendIntPadded(2, t.tm_year % 100).append(" ");
  out.appendIntPadded(2, t.tm_hour).append(":").appendIntPadded(2, t.tm_min).append(":");
  out.appendIntPadded(2, t.tm_sec).append(".").appendIntPadded(3, tv.tv_usec / 1000);
  out.append(": ");
}

LogRecord* Logging::beginRecord() {
  LogWriter* w = writer();
  if (!w) return nullptr;
  LogRecord* r = w->take();
  if (r) writeRecordPrefix(r->text);
  return r;
}

LogRecord* Logging::beginBinaryRecord() {
  LogWriter* w = writer();
  if (!w) return nullptr;
  LogRecord* r = w->take();
  if (!r) return nullptr;
  struct timeval tv;
  gettimeofday(&tv, nullptr);
  writeUleb64(*r->text.output(), currentThreadId());
  // Only the microseconds within the current second are written, not the second itself.
  writeSleb64(*r->text.output(), tv.tv_usec);
  return r;
}

void Logging::submitRecord(LogRecord* record) {
  LogWriter* w = writer();
  if (w && record) w->submit(record);
}

void Logging::logV(const char* level, const char* format, va_list args) {
  LogRecord* r = beginRecord();
  if (!r) return;
  r->text.append(level);
  r->text.append(" ");
  uint32_t n = r->text.length();
  if (n < 1020) {
    // With a 40-character prefix room is 981, so vsnprintf writes at most 980 characters and its
    // terminator, and the text ends at 1020.
    uint32_t room = 1021 - n;
    char* p = r->text.writePointer(room);
    if (p) {
      int len = vsnprintf(p, room, format, args);
      p[room - 1] = 0;
      // vsnprintf returns the untruncated length. If 2000 comes back for a room of 981, the length
      // advances by 980, the characters really written; a negative result adds nothing.
      if (len > 0) r->text.advance(static_cast<uint32_t>(len) < room ? len : int32_t(1020 - n));
    }
  }
  r->text.append("\n");
  submitRecord(r);
}

void Logging::log(const char* level, const char* format, ...) {
  va_list args;
  va_start(args, format);
  logV(level, format, args);
  va_end(args);
}

bool Logging::setLogStream(OutputStream* stream, bool startThread, uint32_t mask) {
  if (wants(LogLevelInfo)) log("I", "Logging::setLogStream");
  LoggingState* s = g_state.load(std::memory_order_acquire);
  if (!s) {
    delete stream;
    return false;
  }
  // The old stream must outlive the flush below, which still writes to it; it is deleted when this
  // function returns.
  std::unique_ptr<OutputStream> previous(s->stream.exchange(stream));
  s->writer->flush();
  s->writer->setStream(stream);
  if (startThread && !s->writer->isRunning()) s->writer->start(15, false);
  if (stream) {
    levelMask.store(mask);
    enabled.store(true);
  }
  return true;
}

void Logging::ensureBgLoggingThreadStarted() {
  if (isEnabled()) {
    LogRecord* r = beginRecord();
    if (r) {
      r->text.append("I Logging::ensureBgLoggingThreadStarted");
      r->text.append("\n");
      submitRecord(r);
    }
  }
  LogWriter* w = writer();
  if (w && !w->isRunning()) w->start(15, false);
}

void Logging::ensureBgLoggingThreadStopped() {
  TLX_LOG_INFO("Logging::ensureBgLoggingThreadStopped");
  LogWriter* w = writer();
  if (!w) return;
  w->stop();
  TLX_LOG_INFO("Logging::ensureBgLoggingThreadStopped, poolSize=%d",
               static_cast<int>(w->maxBatch()));
}

void Logging::shutdown() {
  TLX_LOG_INFO("Logging::shutdown");
  // Callers that test the flag stop producing records before the writer is stopped.
  enabled.store(false);
  LogWriter* w = writer();
  if (w) w->stop();
}

}  // namespace TlxTl
