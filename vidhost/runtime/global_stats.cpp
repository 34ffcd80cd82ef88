/*
 * Keeps named counters, statistics and texts in a registry and prints them as a table to the log,
 * a file or a buffer. Values register from their constructors and are updated through atomics or,
 * for texts, a small mutex of their own. A background thread polls stopwatches and formats the
 * rows while holding the registry mutex; formatting also opens a value's own file and rolls the
 * averaging windows. The registry is created on first use and destroyed at exit, after which
 * instance() returns null and callers have to cope with that.
 */
#include "runtime/global_stats.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "runtime/clock.h"
#include "runtime/file.h"
#include "runtime/lock.h"
#include "runtime/logging.h"
#include "runtime/stats_file_writer.h"

namespace TlxTl {

// ---- Stopwatch ------------------------------------------------------------

void Stopwatch::restart() {
  start_.store(LinuxTimerPolicy::GetCurrentTimeInOwnUnits(), std::memory_order_relaxed);
}

uint32_t Stopwatch::elapsedMs() const {
  int64_t now = LinuxTimerPolicy::GetCurrentTimeInOwnUnits();
  // Microseconds become whole milliseconds; the 32-bit result wraps after about 49.7 days.
  return static_cast<uint32_t>(static_cast<uint64_t>(now - startUs()) / 1000u);
}

bool Stopwatch::checkAndRestart(int32_t periodMs) {
  // The period must be exceeded, not just reached: with 30000, an elapsed 30000 ms gives false and
  // 30001 gives true. A negative period passes on every call, so run() tests for -1 before calling
  // this.
  if (static_cast<int64_t>(elapsedMs()) <= periodMs) return false;
  restart();
  return true;
}

// ---- cells ----------------------------------------------------------------

void formatInt64Cell(char* out, int64_t value, int width) {
  char tmp[40];
  int n = 0;
  // Negating in unsigned arithmetic keeps the most negative int64 value defined, which has no
  // positive counterpart in int64_t.
  uint64_t mag = value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
  int digits = 0;
  do {
    // Digits come out lowest first, so a comma goes in before the 4th, 7th and so on: 1234567 is
    // stored as "765,432,1".
    if (digits > 0 && digits % 3 == 0) tmp[n++] = ',';
    tmp[n++] = char('0' + mag % 10);
    mag /= 10;
    ++digits;
  } while (mag);
  if (value < 0) tmp[n++] = '-';
  // tmp holds the text reversed; keep the rightmost `width` characters.
  int shown = n < width ? n : width;
  // For -1234 and width 8 the text is 6 characters, so 2 spaces precede "-1,234". The buffer needs
  // width + 1 bytes.
  int pad = width - shown;
  for (int i = 0; i < pad; ++i) out[i] = ' ';
  for (int i = 0; i < shown; ++i) out[pad + i] = tmp[shown - 1 - i];
  out[width] = 0;
}

void formatNumberCell(char* out, double x) {
  // The int64_t cast below is undefined for NaN, infinities and values beyond about 9.22e18, so
  // those are printed by printf instead.
  if (!std::isfinite(x) || std::fabs(x) > 9.0e18) {
    std::snprintf(out, 16, "%15.3g", x);
    return;
  }
  int64_t i = static_cast<int64_t>(x);
  double f = x - static_cast<double>(i);
  // A fraction below a millionth of the value is dropped to give the integer the full width:
  // 5000000.25 prints as 5,000,000, while 2.5 keeps its decimals.
  if ((x != 0 && std::fabs(f / x) < 0.000001) || f == 0) {
    formatInt64Cell(out, i, 15);
    return;
  }
  formatInt64Cell(out, i, 11);
  out[11] = '.';
  // Decimals are cut off, not rounded: 1234.5678 becomes 1234567 thousandths, and modulo 1000
  // leaves 567. With 11 integer characters and the point this fills 15 columns.
  int frac = static_cast<int>(static_cast<int64_t>(std::fabs(x) * 1000) % 1000);
  std::snprintf(out + 12, 4, "%03d", frac);
}

void formatTextCell(char* out, const char* text) {
  size_t n = std::strlen(text);
  if (n > 15) n = 15;
  size_t pad = 15 - n;
  std::memset(out, ' ', pad);
  std::memcpy(out + pad, text, n);
  out[15] = 0;
}

// ---- LogScope -------------------------------------------------------------

static void scopeRecord(const char* name, const char* brace) {
  if (!Logging::isEnabled()) return;
  LogRecord* r = Logging::beginRecord();
  if (!r) return;
  r->text.append("I ");
  r->text.append(name);
  r->text.append(brace);
  r->text.append("\n");
  Logging::submitRecord(r);
}

LogScope::LogScope(const char* name) : name_(name) { scopeRecord(name_, "{"); }
LogScope::~LogScope() { scopeRecord(name_, "}"); }

// ---- DebugValue -----------------------------------------------------------

static ByteString formatName(const char* format, va_list args) {
  // Room for 62 characters and the terminator, which matches the width of the name column in
  // formatTable.
  char buf[63];
  vsnprintf(buf, sizeof buf, format, args);
  return ByteString(buf);
}

// Runs in the body of the derived constructor, when that class's members and virtual functions are
// ready, because the registry thread may format the value as soon as add() returns. The name has
// to be set first, since it is the registry key.
void DebugValue::init(const char* format, va_list args) {
  name_ = formatName(format, args);
  lowerName_ = name_.toLower();
  GlobalStats* g = GlobalStats::instance();
  if (g) g->add(this);
}

DebugValue::~DebugValue() {
  unregister();
  // The writer drains into valueFile_, so it is deleted before the file.
  delete writer_.exchange(nullptr);
  delete valueFile_;
  valueFile_ = nullptr;
}

void DebugValue::unregister() {
  // Derived destructors call this first and the base destructor calls it again; the flag makes the
  // second call do nothing. ~GlobalStats clears it too, so values deleted there do not go back to
  // the registry.
  if (!registered_) return;
  GlobalStats* g = GlobalStats::instance();
  if (g) g->remove(this);
  registered_ = false;
}

void DebugValue::ensureValueFile() {
  if (valueFile_) return;
  GlobalStats* g = GlobalStats::instance();
  if (!g) return;
  // This shared pointer keeps the pair list alive even if setValueFiles replaces it during the
  // loop.
  std::shared_ptr<ValueFilePairs> pairs = g->valueFiles();
  if (!pairs) return;
  for (int32_t i = 0; i < pairs->patterns.size() && i < pairs->paths.size(); ++i) {
    const ByteString& pattern = pairs->patterns[i];
    // The pattern is tried against the name as written and in lower case, so a lower-case pattern
    // matches whatever the name's case. If several pairs match, the last file that opens is the
    // one kept.
    if (name_.find(pattern) < 0 && lowerName_.find(pattern) < 0) continue;
    const char* path = pairs->paths[i].c_str();
    File* file = File::create(path, false, false, false);
    if (!file) {
      TLX_LOG_ERROR("GlobalStats - unable to create file %s", path);
      continue;
    }
    // The old writer drains into the old file, so it goes first.
    delete writer_.exchange(nullptr);
    delete valueFile_;
    valueFile_ = file;
    StatsFileWriter* w = new StatsFileWriter(name_.c_str(), file);
    w->start(15, false);
    // The release store pairs with the acquire load in writer(), so a thread that sees the pointer
    // also sees the writer fully built.
    writer_.store(w, std::memory_order_release);
  }
}

void DebugValue::submitLine(double x, bool asDouble, int64_t total) {
  StatsFileWriter* w = writer();
  if (!w) return;
  StatsRecord* r = w->getRecord();
  if (!r) return;
  if (asDouble) r->text.appendDouble(x);
  else r->text.appendInt64(total);
  r->text.append("\n");
  w->submit(r);
}

// ---- DebugStatistic -------------------------------------------------------

DebugStatistic::DebugStatistic(const char* format, ...) {
  va_list a;
  va_start(a, format);
  init(format, a);
  va_end(a);
}

static void atomicAddDouble(std::atomic<double>& d, double x) {
  d.store(d.load(std::memory_order_relaxed) + x, std::memory_order_relaxed);
}

void DebugStatistic::add(double x) {
  last_.store(x, std::memory_order_relaxed);
  totalCount_.fetch_add(1, std::memory_order_relaxed);
  windowCount_.fetch_add(1, std::memory_order_relaxed);
  atomicAddDouble(totalSum_, x);
  atomicAddDouble(windowSum_, x);
  submitLine(x, true, 0);
}

double DebugStatistic::windowAverage() const {
  uint32_t c = windowCount_.load(std::memory_order_relaxed);
  // -1.0 means the window has no samples, and also avoids a division by zero.
  return c ? windowSum_.load(std::memory_order_relaxed) / c : -1.0;
}

double DebugStatistic::getAverage() {
  uint32_t c = totalCount_.load(std::memory_order_relaxed);
  return c ? totalSum_.load(std::memory_order_relaxed) / c : -1.0;
}

double DebugStatistic::get60sAverage() {
  double prev = previousWindowAverage_.load(std::memory_order_relaxed);
  // Before the first roll the field still holds its initial -123456.0, so the current window
  // stands alone. Later the two are averaged: 10 and 20 give 15.
  if (prev == -123456.0) return windowAverage();
  return (prev + windowAverage()) * 0.5;
}

int DebugStatistic::formatRow(char* row, bool roll) {
  ensureValueFile();
  formatNumberCell(row, getLast());
  // The cell formatter left its terminator at index 15; the space replaces it so that the next
  // cell joins the same string. The same happens at 31, and the final terminator sits at 47, hence
  // 48.
  row[15] = ' ';
  formatNumberCell(row + 16, getAverage());
  row[31] = ' ';
  formatNumberCell(row + 32, get60sAverage());
  // Rolling comes after the cells are written, so the row still shows the window that is now
  // ending.
  if (roll) {
    previousWindowAverage_.store(windowAverage(), std::memory_order_relaxed);
    windowCount_.store(0, std::memory_order_relaxed);
    windowSum_.store(0, std::memory_order_relaxed);
  }
  return 48;
}

void DebugStatistic::reset() {
  Lock l(GlobalStats::instance() ? GlobalStats::instance()->mutex() : nullptr, 0, "GlobalStats");
  if (GlobalStats::instance()) l.acquire();
  windowCount_.store(0);
  windowSum_.store(0);
  last_.store(0);
  previousWindowAverage_.store(0.0);
}

// ---- DebugCounter ---------------------------------------------------------

DebugCounter::DebugCounter(const char* format, ...) {
  va_list a;
  va_start(a, format);
  init(format, a);
  va_end(a);
}

void DebugCounter::add(int32_t n) {
  isDouble_.store(false, std::memory_order_relaxed);
  total_.fetch_add(n, std::memory_order_relaxed);
  windowCount_.fetch_add(n, std::memory_order_relaxed);
  // Once set, this makes formatRow print the rate and 60 s columns; values changed only through
  // the setters leave them blank.
  hasIncrements_.store(true, std::memory_order_relaxed);
}

void DebugCounter::setDouble(double x) {
  doubleValue_.store(x, std::memory_order_relaxed);
  isDouble_.store(true, std::memory_order_relaxed);
}

void DebugCounter::setInt64(int64_t v) {
  total_.store(v, std::memory_order_relaxed);
  isDouble_.store(false, std::memory_order_relaxed);
}

void DebugCounter::rollWindow() {
  // exchange reads and zeroes the window in one step, so an increment from another thread lands in
  // either the old or the new window and is not lost.
  previousWindow_.store(windowCount_.exchange(0, std::memory_order_relaxed),
                        std::memory_order_relaxed);
}

double DebugCounter::getLast() {
  return isDouble_.load(std::memory_order_relaxed)
             ? doubleValue_.load(std::memory_order_relaxed)
             : static_cast<double>(total_.load(std::memory_order_relaxed));
}

double DebugCounter::get60sAverage() {
  int32_t prev = previousWindow_.load(std::memory_order_relaxed);
  int32_t cur = windowCount_.load(std::memory_order_relaxed);
  if (prev == -123456) return cur;
  // The sum is widened to 64 bits so that two large windows cannot overflow. The division is an
  // integer one: 5 and 8 give 6.
  return static_cast<double>((int64_t(prev) + cur) / 2);
}

int DebugCounter::formatRow(char* row, bool roll) {
  ensureValueFile();
  bool isDouble = isDouble_.load(std::memory_order_relaxed);
  // A counter writes a line to its own file whenever a table is formatted, unlike DebugStatistic,
  // which writes one for each sample.
  submitLine(doubleValue_.load(std::memory_order_relaxed), isDouble, total());
  if (isDouble) formatNumberCell(row, doubleValue_.load(std::memory_order_relaxed));
  else formatInt64Cell(row, total(), 15);
  row[15] = ' ';
  int length;
  if (hasIncrements_.load(std::memory_order_relaxed)) {
    // Events per second since construction or the last reset: 500 events in 2000 ms give 250. The
    // tiny addend prevents a division by zero within the first millisecond.
    double rate = static_cast<double>(total()) * 1000.0 / (rateStopwatch_.elapsedMs() + 0.000001);
    formatNumberCell(row + 16, rate);
    row[31] = ' ';
    formatNumberCell(row + 32, get60sAverage());
    length = 48;
  } else {
    std::memset(row + 16, ' ', 15);
    row[31] = 0;
    length = 33;
  }
  if (roll) rollWindow();
  return length;
}

void DebugCounter::reset() {
  GlobalStats* g = GlobalStats::instance();
  Lock l(g ? g->mutex() : nullptr, 0, "GlobalStats");
  if (g) l.acquire();
  windowCount_.store(0);
  doubleValue_.store(0);
  // Restores the initial marker, so get60sAverage uses the current window alone until the next
  // roll.
  previousWindow_.store(-123456);
  total_.store(0);
  rateStopwatch_.restart();
}

// ---- StringTracker --------------------------------------------------------

StringTracker::StringTracker(const char* format, ...) {
  va_list a;
  va_start(a, format);
  init(format, a);
  va_end(a);
}

// Unregisters here and not just in the base destructor: by then textMutex_ and the formatRow
// override would be gone while the table could still reach the value.
StringTracker::~StringTracker() { unregister(); }

void StringTracker::set(const char* text) {
  MutexGuard g(&textMutex_);
  std::snprintf(text_, sizeof text_, "%s", text ? text : "");
}

int StringTracker::outputFormattedString(char* row) {
  char text[256];
  {
    // Copying under the mutex keeps it held briefly; formatting and logging work on the copy, so
    // set() does not wait for them.
    MutexGuard g(&textMutex_);
    std::memcpy(text, text_, sizeof text);
  }
  text[255] = 0;
  size_t n = std::strlen(text);
  if (n > 254) {
    LogScope scope("StringTracker::outputFormattedString");
    TLX_LOG_WARN("Buf too long: %s\n", text);
  }
  // With the leading space at most 48 characters are shown, and the terminator still fits in the
  // row buffer.
  if (n > 47) n = 47;
  row[0] = ' ';
  std::memcpy(row + 1, text, n);
  row[1 + n] = 0;
  return static_cast<int>(n + 1);
}

void StringTracker::reset() {
  GlobalStats* g = GlobalStats::instance();
  Lock l(g ? g->mutex() : nullptr, 0, "GlobalStats");
  if (g) l.acquire();
  // The registry mutex is taken before the text mutex, the same order as when the table formats
  // this value; reversing it could deadlock.
  MutexGuard guard(&textMutex_);
  text_[0] = 0;
}

// ---- LazyCounter ----------------------------------------------------------

DebugCounter* LazyCounter::get() {
  // The plain load keeps later calls cheap, and the exchange lets a single thread create the
  // counter. Other threads get null from the slot until the pointer is stored.
  if (created_.load(std::memory_order_acquire) == 0 &&
      created_.exchange(1, std::memory_order_acq_rel) == 0) {
    DebugCounter* c = new DebugCounter("%s", name_);
    // A value with a slot belongs to the registry: ~GlobalStats clears the slot and deletes the
    // counter, so later add() calls are dropped.
    c->setSlot(&slot_);
    if (c->isRegistered()) {
      slot_.store(c, std::memory_order_seq_cst);
    } else {
      delete c;  // no registry any more (process exit): nobody would free it
    }
  }
  return static_cast<DebugCounter*>(slot_.load(std::memory_order_acquire));
}

void LazyCounter::add(int32_t n) {
  DebugCounter* c = get();
  if (c) c->add(n);
}

// ---- GlobalStats ----------------------------------------------------------

static std::atomic<GlobalStats*> g_stats{nullptr};
static std::atomic<bool> g_statsDestroyed{false};

GlobalStats* GlobalStats::instance() {
  if (g_statsDestroyed.load(std::memory_order_acquire)) return nullptr;
  // The function-local static makes creation happen once even when threads race, and registers the
  // exit handler along with it.
  static GlobalStats* created = [] {
    GlobalStats* s = new GlobalStats();
    g_stats.store(s, std::memory_order_release);
    std::atexit(&GlobalStats::destroy);
    return s;
  }();
  (void)created;
  return g_stats.load(std::memory_order_acquire);
}

void GlobalStats::destroy() {
  GlobalStats* s = g_stats.load();
  // The flag goes up before the delete, so anything calling instance() during destruction gets
  // null and not a half-destroyed registry.
  g_statsDestroyed.store(true, std::memory_order_release);
  delete s;
  g_stats.store(nullptr);
}

GlobalStats::GlobalStats() : Thread("GlobalStats") {}

GlobalStats::~GlobalStats() {
  TLX_LOG_INFO("GlobalStats::~GlobalStats()");
  // The thread has to finish before the mutex is taken, because its closing dumps need that same
  // mutex.
  waitForStop(30000);
  MutexGuard g(&mutex_);
  for (auto* n = values_.first(); n; n = values_.next(n)) {
    DebugValue* v = n->value;
    v->registered_ = false;
    // Only values with a slot are owned here. The others belong to whoever created them and may be
    // destroyed later without a registry.
    if (v->slot_) {
      v->slot_->store(nullptr, std::memory_order_release);
      delete v;
    }
  }
  values_.clear();
}

void GlobalStats::add(DebugValue* v) {
  MutexGuard g(&mutex_);
  // A second value with the same name takes over the entry, so the table shows the newer one.
  values_.insertOrFind(v->name_) = v;
  v->registered_ = true;
}

void GlobalStats::remove(DebugValue* v) {
  Lock l(&mutex_, 1, "GlobalStats");
  auto* n = values_.find(v->name_);
  // Only this value's own entry: a later value of the same name replaced it.
  if (n && n->value == v) values_.erase(n);
}

DebugValue* GlobalStats::find(const char* name) {
  MutexGuard g(&mutex_);
  auto* n = values_.find(ByteString(name));
  // The mutex is released on return, so the value's owner must keep it alive while the pointer is
  // in use.
  return n ? n->value : nullptr;
}

void GlobalStats::setStatsFile(const char* path, int32_t periodMs, bool start) {
  {
    MutexGuard g(&mutex_);
    statsFilePath_ = ByteString(path);
  }
  filePeriodMs_.store(periodMs);
  // Restarting the stopwatch puts the first write one full period from now.
  fileStopwatch_.restart();
  if (start) startIfNotStarted();
}

void GlobalStats::setLogDumpPeriod(int32_t periodMs, bool start) {
  logPeriodMs_.store(periodMs);
  logStopwatch_.restart();
  if (start) startIfNotStarted();
}

void GlobalStats::stopIfIdle() {
  bool idle;
  {
    MutexGuard g(&mutex_);
    idle = statsFilePath_.empty() && logPeriodMs_.load() == -1;
  }
  // Waits outside the locked block, since the thread may need the mutex to finish a dump before it
  // can stop.
  if (idle) waitForStop(30000);
}

void GlobalStats::stopStatsFile() {
  {
    MutexGuard g(&mutex_);
    statsFilePath_ = ByteString();
  }
  // Set before the wait, so run() skips its closing write for an output that was just turned off.
  filePeriodMs_.store(-1);
  stopIfIdle();
}

void GlobalStats::stopLogDump() {
  logPeriodMs_.store(-1);
  stopIfIdle();
}

void GlobalStats::stop() {
  // Reads the pointer directly because instance() would create a registry just to stop it.
  GlobalStats* g = g_stats.load();
  if (g) g->waitForStop(30000);
}

void GlobalStats::setValueFiles(std::shared_ptr<ValueFilePairs> pairs) {
  MutexGuard g(&mutex_);
  valueFiles_ = std::move(pairs);
}

std::shared_ptr<ValueFilePairs> GlobalStats::valueFiles() {
  MutexGuard g(&mutex_);
  return valueFiles_;
}

// Callers hold the registry mutex, which keeps the map and its values in place during the walk.
// Getting the value files locks it again, which the recursive mutex allows.
void GlobalStats::formatTable(bool roll, void (*emit)(void*, const char*), void* ctx) {
  char row[160];
  std::snprintf(row, sizeof row, ".%-*s   Last/Total        Average     60s Average", 62, "");
  emit(ctx, row);
  for (auto* n = values_.first(); n; n = values_.next(n)) {
    std::snprintf(row, sizeof row, "%-*s ", 62, n->key.c_str());
    // Cells start at column 62, overwriting the space after the padded name. A 48-byte cell block
    // ends at 110, within the 160-byte row.
    n->value->formatRow(row + 62, roll);
    emit(ctx, row);
  }
}

void GlobalStats::dumpToLog() {
  Lock l(&mutex_, 1, "GlobalStats");
  // The log and the file share this stopwatch, so whichever dump comes first after 30 seconds
  // rolls the windows, and the other does not roll them again.
  bool roll = windowStopwatch_.checkAndRestart(30000);
  LogScope scope("GlobalStats::dumpToLog");
  TLX_LOG_INFO("Dumping debug values");
  formatTable(roll, [](void*, const char* row) { TLX_LOG_INFO("%s", row); }, nullptr);
  TLX_LOG_INFO("Done dumping debug values");
}

void GlobalStats::writeStatsFile() {
  Lock l(&mutex_, 1, "GlobalStats");
  // The path may have been cleared between the period check in run() and taking the lock.
  if (statsFilePath_.empty()) return;
  bool roll = windowStopwatch_.checkAndRestart(30000);
  // Opened in mode "w", so the file holds just the latest table.
  File* f = File::create(statsFilePath_.c_str(), false, false, false);
  if (!f) {
    TLX_LOG_ERROR("GlobalStats - unable to create file %s", statsFilePath_.c_str());
    return;
  }
  formatTable(roll,
              [](void* ctx, const char* row) {
                File* file = static_cast<File*>(ctx);
                file->write(row, static_cast<uint32_t>(std::strlen(row)));
                file->write("\n", 1);
              },
              f);
  delete f;
}

uint32_t GlobalStats::dumpToBuffer(TextBuffer& out) {
  Lock l(&mutex_, 1, "GlobalStats");
  // Passing false leaves the averaging windows alone, so reading the table on demand does not
  // shift the 60 s figures.
  formatTable(false,
              [](void* ctx, const char* row) {
                TextBuffer* t = static_cast<TextBuffer*>(ctx);
                t->append(row);
                t->appendChar('\n');
              },
              &out);
  out.c_str();
  return out.length();
}

void GlobalStats::checkThreshold(ThresholdListener* listener, int32_t id, const char* name,
                                 float thresholdA, float thresholdB, int type,
                                 const char* divisorName) {
  DebugValue* value = find(name);
  if (!value || !listener) return;
  // Types 1 to 3 compare the latest value, other types the overall average. Types 2 and 3 divide
  // by a second value, type 3 as a percentage: 30 against 120 gives 0.25 or 25.
  float v = static_cast<float>(type >= 1 && type <= 3 ? value->getLast() : value->getAverage());
  float a = static_cast<float>(value->get60sAverage());
  if (type == 2 || type == 3) {
    DebugValue* d = divisorName ? find(divisorName) : nullptr;
    if (!d) return;
    v = v / static_cast<float>(d->getLast());
    a = a / static_cast<float>(d->get60sAverage());
    if (type == 3) {
      v *= 100;
      a *= 100;
    }
  }
  bool hitA, hitB;
  // Type 4 hits at or below the threshold, the rest at or above, and either figure is enough. With
  // threshold 20, value 25 and average 18, both directions hit.
  if (type == 4) {
    hitA = thresholdA >= v || thresholdA >= a;
    hitB = thresholdB >= v || thresholdB >= a;
  } else {
    hitA = thresholdA <= v || thresholdA <= a;
    hitB = thresholdB <= v || thresholdB <= a;
  }
  // The listener is called whether or not a threshold was hit, and this method holds no lock at
  // that point.
  listener->onThreshold(id, v, a, hitA, hitB);
}

void GlobalStats::run() {
  while (!isStopPending()) {
    int32_t fp = filePeriodMs_.load(), lp = logPeriodMs_.load();
    // -1 means the output is off. The 30 ms sleep below sets how finely periods are kept and how
    // soon a stop request is noticed.
    if (fp != -1 && fileStopwatch_.checkAndRestart(fp)) writeStatsFile();
    if (lp != -1 && logStopwatch_.checkAndRestart(lp)) dumpToLog();
    sleepMs(30);
  }
  // After a stop request, outputs that are still on get one last table, so the final values are
  // not lost.
  if (filePeriodMs_.load() != -1) writeStatsFile();
  if (logPeriodMs_.load() != -1) dumpToLog();
}

}  // namespace TlxTl
