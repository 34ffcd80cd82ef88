// Statistics registry (GlobalStats) and its debug values: counters, sampled
// statistics and tracked texts, printed as an aligned table to the log and to
// files. Values are updated without locks; the registry guards its structure.
#pragma once

#include <atomic>
#include <cstdarg>
#include <cstdint>
#include <memory>

#include "runtime/byte_string.h"
#include "runtime/mutex.h"
#include "runtime/ordered_map.h"
#include "runtime/stream.h"
#include "runtime/thread.h"

namespace TlxTl {

class File;
class StatsFileWriter;
class DebugValue;

// Stopwatch over the library's microsecond clock.
class Stopwatch {
 public:
  Stopwatch() { restart(); }
  void restart();
  uint32_t elapsedMs() const;
  // False while at most periodMs elapsed; otherwise restarts and returns true.
  bool checkAndRestart(int32_t periodMs);
  int64_t startUs() const { return start_.load(std::memory_order_relaxed); }

 private:
  std::atomic<int64_t> start_{0};
};

// Cell formatting of the statistics table (row buffers of at least 128 bytes).
void formatInt64Cell(char* out, int64_t value, int width);
void formatNumberCell(char* out, double x);
void formatTextCell(char* out, const char* text);

// DebugValue: abstract base of every value. Constructing one registers it in
// GlobalStats; destroying it unregisters it.
class DebugValue {
 public:
  static constexpr uint32_t kMagic = 0xBEBAFECAu;
  virtual ~DebugValue();
  DebugValue(const DebugValue&) = delete;
  DebugValue& operator=(const DebugValue&) = delete;

  // Writes the value's cells at row (the table puts them at column 62) and
  // returns the cell length including the terminator.
  virtual int formatRow(char* row, bool roll) = 0;
  virtual double getAverage() { return -1.0; }
  virtual double getLast() { return -1.0; }
  virtual double get60sAverage() { return -1.0; }
  virtual void reset() = 0;

  const ByteString& name() const { return name_; }
  const ByteString& lowerName() const { return lowerName_; }
  // The pointer variable that holds this lazily created value.
  void setSlot(std::atomic<DebugValue*>* slot) { slot_ = slot; }
  std::atomic<DebugValue*>* slot() const { return slot_; }
  bool isRegistered() const { return registered_; }
  // Opens the value's own file when a (pattern, path) pair matches its name.
  void ensureValueFile();
  StatsFileWriter* writer() const { return writer_.load(std::memory_order_acquire); }

 protected:
  DebugValue() = default;
  // Names the value (printf-style, at most 62 characters) and registers it.
  void init(const char* format, va_list args);
  void unregister();
  // Queues one line for the value's file, when it has one.
  void submitLine(double x, bool asDouble, int64_t total);

 private:
  friend class GlobalStats;
  [[maybe_unused]] uint32_t magic_ = kMagic;  // part of the record layout; nothing reads it
  ByteString name_;
  ByteString lowerName_;
  File* valueFile_ = nullptr;
  std::atomic<StatsFileWriter*> writer_{nullptr};
  std::atomic<DebugValue*>* slot_ = nullptr;
  bool registered_ = false;
};

// Sampled statistic of doubles: last, overall average, 60 s average.
class DebugStatistic : public DebugValue {
 public:
  explicit DebugStatistic(const char* format, ...) __attribute__((format(printf, 2, 3)));
  ~DebugStatistic() override { unregister(); }
  void add(double x);
  int formatRow(char* row, bool roll) override;
  double getAverage() override;
  double getLast() override { return last_.load(std::memory_order_relaxed); }
  double get60sAverage() override;
  void reset() override;

 private:
  double windowAverage() const;
  std::atomic<uint32_t> windowCount_{0};
  std::atomic<double> windowSum_{0};
  std::atomic<double> previousWindowAverage_{-123456.0};
  std::atomic<double> last_{0};
  std::atomic<uint32_t> totalCount_{0};
  std::atomic<double> totalSum_{0};
};

// Event counter (or a set value) with its rate and 60 s average.
class DebugCounter : public DebugValue {
 public:
  explicit DebugCounter(const char* format, ...) __attribute__((format(printf, 2, 3)));
  ~DebugCounter() override { unregister(); }
  void add(int32_t n);
  void setDouble(double x);
  void setInt64(int64_t v);
  void setInt(int32_t v) { setInt64(v); }
  void rollWindow();
  int formatRow(char* row, bool roll) override;
  double getLast() override;
  double get60sAverage() override;
  void reset() override;
  int64_t total() const { return total_.load(std::memory_order_relaxed); }

 private:
  std::atomic<int64_t> total_{0};
  std::atomic<double> doubleValue_{0};
  std::atomic<bool> isDouble_{false};
  std::atomic<bool> hasIncrements_{false};
  std::atomic<int32_t> windowCount_{0};
  std::atomic<int32_t> previousWindow_{-123456};
  Stopwatch rateStopwatch_;
};

// Tracked text of at most 255 characters.
class StringTracker : public DebugValue {
 public:
  explicit StringTracker(const char* format, ...) __attribute__((format(printf, 2, 3)));
  ~StringTracker() override;
  void set(const char* text);
  int formatRow(char* row, bool roll) override { return outputFormattedString(row); }
  int outputFormattedString(char* row);
  void reset() override;

 private:
  RecursiveMutex textMutex_;
  char text_[256] = {0};
};

// Receives threshold checks.
class ThresholdListener {
 public:
  virtual ~ThresholdListener() = default;
  virtual void onThreshold(int32_t id, float value, float average, bool hitA, bool hitB) = 0;
};

// (pattern, path) pairs that give matching values a file of their own.
struct ValueFilePairs {
  ByteStringArray patterns;
  ByteStringArray paths;
};

// GlobalStats: the registry, and the thread that writes the periodic table.
class GlobalStats : public Thread {
 public:
  // The registry (created on first call); null after it was destroyed at exit.
  static GlobalStats* instance();
  ~GlobalStats() override;

  DebugValue* find(const char* name);
  void setStatsFile(const char* path, int32_t periodMs, bool start);
  void setLogDumpPeriod(int32_t periodMs, bool start);
  void stopStatsFile();
  void stopLogDump();
  static void stop();
  void setValueFiles(std::shared_ptr<ValueFilePairs> pairs);
  std::shared_ptr<ValueFilePairs> valueFiles();
  void dumpToLog();
  void writeStatsFile();
  // Header and rows, one per line, then a terminator; returns length + 1.
  uint32_t dumpToBuffer(TextBuffer& out);
  void checkThreshold(ThresholdListener* listener, int32_t id, const char* name, float thresholdA,
                      float thresholdB, int type, const char* divisorName);

  RecursiveMutex* mutex() { return &mutex_; }
  // Registry plumbing for DebugValue.
  void add(DebugValue* v);
  void remove(DebugValue* v);

 protected:
  void run() override;

 private:
  GlobalStats();
  static void destroy();
  void formatTable(bool roll, void (*emit)(void*, const char*), void* ctx);
  void stopIfIdle();

  RecursiveMutex mutex_;
  std::shared_ptr<ValueFilePairs> valueFiles_;
  ByteString statsFilePath_;
  Stopwatch windowStopwatch_, fileStopwatch_, logStopwatch_;
  std::atomic<int32_t> filePeriodMs_{-1}, logPeriodMs_{-1};
  OrderedMap<ByteString, DebugValue*> values_;
};

// LazyCounter: a process-wide DebugCounter created on first use, race-free,
// and updated without a lock; updates are dropped while it does not exist.
class LazyCounter {
 public:
  explicit constexpr LazyCounter(const char* name) : name_(name) {}
  void add(int32_t n);
  DebugCounter* get();

 private:
  const char* name_;
  std::atomic<DebugValue*> slot_{nullptr};
  std::atomic<uint32_t> created_{0};
};

// LogScope: "I name{" on entry and "I name}" on exit while logging is on.
class LogScope {
 public:
  explicit LogScope(const char* name);
  ~LogScope();

 private:
  const char* name_;
};

}  // namespace TlxTl
