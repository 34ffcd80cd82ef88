/*
 * Wraps C file streams, the heap, UTC time and POSIX mutexes behind small index-checked calls.
 * Both lock families share one table: a helper turns an index into a mutex pointer or null, and a
 * common function applies the requested operation to it. File and origin codes are likewise
 * translated through tables after a range test.
 */
#include "port.h"

#include <pthread.h>

#include <cstdlib>
#include <ctime>

namespace {

// Agent set first, then the generator set. Statically initialised so that a
// lock taken before hrz_port_gen_mutex_init still works.
pthread_mutex_t g_locks[HRZ_AGENT_LOCKS + HRZ_GEN_LOCKS] = {
    PTHREAD_MUTEX_INITIALIZER, PTHREAD_MUTEX_INITIALIZER, PTHREAD_MUTEX_INITIALIZER,
    PTHREAD_MUTEX_INITIALIZER, PTHREAD_MUTEX_INITIALIZER, PTHREAD_MUTEX_INITIALIZER,
    PTHREAD_MUTEX_INITIALIZER, PTHREAD_MUTEX_INITIALIZER, PTHREAD_MUTEX_INITIALIZER,
    PTHREAD_MUTEX_INITIALIZER, PTHREAD_MUTEX_INITIALIZER, PTHREAD_MUTEX_INITIALIZER,
    PTHREAD_MUTEX_INITIALIZER, PTHREAD_MUTEX_INITIALIZER};

const char* const kModes[] = {"rb", "wb", "ab", "r+b", "w+b", "a+b"};

pthread_mutex_t* agent_lock(unsigned idx) {
  return idx < HRZ_AGENT_LOCKS ? &g_locks[idx] : nullptr;
}
pthread_mutex_t* gen_lock(unsigned idx) {
  // Generator indices are shifted past the two agent locks, so generator lock 9 is g_locks[11].
  return idx < HRZ_GEN_LOCKS ? &g_locks[HRZ_AGENT_LOCKS + idx] : nullptr;
}
int init_default(pthread_mutex_t* m) { return pthread_mutex_init(m, nullptr); }

// The POSIX result of op, or the index itself when it names no lock.
int on(pthread_mutex_t* m, unsigned idx, int (*op)(pthread_mutex_t*)) {
  // A null m means idx was at or above its set's size, so the returned index cannot be 0 and be
  // mistaken for success.
  return m ? op(m) : static_cast<int>(idx);
}

}  // namespace

FILE* hrz_port_fopen(const char* path, unsigned mode) {
  // mode is unsigned, so a negative argument arrives as a huge value and is refused by the same
  // test that bounds kModes.
  if (mode > 5 || path == nullptr) return nullptr;
  return std::fopen(path, kModes[mode]);
}

// There is no null test here, unlike in the read and write calls: f must be an open stream, and it
// is unusable afterwards.
int hrz_port_fclose(FILE* f) { return std::fclose(f); }

int hrz_port_fseek(FILE* f, long offset, int origin) {
  static const int kOrigins[] = {SEEK_SET, SEEK_CUR, SEEK_END};
  if (origin < 0 || origin > 2) return -1;
  return std::fseek(f, offset, kOrigins[origin]);
}

size_t hrz_port_fread(FILE* f, void* buf, size_t n) {
  // With an element size of 1 the result counts bytes, so a short read at the end of the file
  // returns what was actually read.
  return f == nullptr ? 0 : std::fread(buf, 1, n, f);
}

size_t hrz_port_fwrite(FILE* f, const void* buf, size_t n) {
  return f == nullptr ? 0 : std::fwrite(buf, 1, n, f);
}

void* hrz_port_malloc(size_t n) { return std::malloc(n); }
void hrz_port_free(void* p) { std::free(p); }

int hrz_port_utc_date_of(int64_t unix_seconds, hrz_date* d) {
  if (d == nullptr) return 0;
  const time_t t = static_cast<time_t>(unix_seconds);
  struct tm tm {};
  // gmtime_r fills the caller's own tm, not a shared static one, so threads do not disturb each
  // other; on failure *d is still untouched.
  if (gmtime_r(&t, &tm) == nullptr) return 0;
  // tm counts years from 1900 and months from 0: 126 and 0 become 2026 and 1.
  d->year = static_cast<int16_t>(tm.tm_year + 1900);
  d->month = static_cast<int16_t>(tm.tm_mon + 1);
  d->day = static_cast<int16_t>(tm.tm_mday);
  d->hour = static_cast<int16_t>(tm.tm_hour);
  d->minute = static_cast<int16_t>(tm.tm_min);
  d->second = static_cast<int16_t>(tm.tm_sec);
  d->zero = 0;
  return 1;
}

int hrz_port_get_utc_date(hrz_date* d) {
  if (d == nullptr) return 0;
  return hrz_port_utc_date_of(static_cast<int64_t>(std::time(nullptr)), d);
}

int hrz_port_mutex_init(unsigned idx) { return on(agent_lock(idx), idx, init_default); }
int hrz_port_mutex_destroy(unsigned idx) { return on(agent_lock(idx), idx, pthread_mutex_destroy); }
int hrz_port_mutex_lock(unsigned idx) { return on(agent_lock(idx), idx, pthread_mutex_lock); }
int hrz_port_mutex_unlock(unsigned idx) { return on(agent_lock(idx), idx, pthread_mutex_unlock); }
int hrz_port_gen_mutex_init(unsigned idx) { return on(gen_lock(idx), idx, init_default); }
int hrz_port_gen_mutex_lock(unsigned idx) { return on(gen_lock(idx), idx, pthread_mutex_lock); }
int hrz_port_gen_mutex_unlock(unsigned idx) { return on(gen_lock(idx), idx, pthread_mutex_unlock); }
