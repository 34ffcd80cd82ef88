// Port layer: open modes, null handles, the UTC date and the lock table.
#include "ephext/port.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

namespace {

// Exercises the port layer against the real file system, clock and threads. The file test takes
// one file in a fresh temporary directory through the open modes, each step relying on the bytes
// the previous one left. The lock tests first probe indices beyond the tables, then initialise
// both lock sets and let expect_excludes run a second thread against a held lock. Locks must be
// initialised before they are taken.
std::string temp_dir() {
  char tmpl[] = "/tmp/hrzportXXXXXX";
  const char* d = mkdtemp(tmpl);
  return d ? std::string(d) : std::string();
}

TEST(HrzPort, ModeIndexSelectsTheOpenMode) {
  const std::string dir = temp_dir();
  ASSERT_FALSE(dir.empty());
  const std::string path = dir + "/f.bin";
  // Index 6 is refused before anything is created.
  EXPECT_EQ(hrz_port_fopen(path.c_str(), 6), nullptr);
  EXPECT_NE(access(path.c_str(), F_OK), 0);
  EXPECT_EQ(hrz_port_fopen(path.c_str(), HRZ_MODE_READ), nullptr);  // missing file

  FILE* f = hrz_port_fopen(path.c_str(), HRZ_MODE_WRITE);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(hrz_port_fwrite(f, "abcdef", 6), 6u);
  EXPECT_EQ(hrz_port_fclose(f), 0);

  f = hrz_port_fopen(path.c_str(), HRZ_MODE_APPEND);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(hrz_port_fwrite(f, "gh", 2), 2u);
  hrz_port_fclose(f);

  f = hrz_port_fopen(path.c_str(), HRZ_MODE_UPDATE);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(hrz_port_fseek(f, 2, HRZ_SEEK_SET), 0);
  EXPECT_EQ(hrz_port_fwrite(f, "XY", 2), 2u);
  // The seek is also what allows a read after a write on an update stream. The file holds the 8
  // bytes abXYefgh, so 3 back from the end is offset 5.
  EXPECT_EQ(hrz_port_fseek(f, -3, HRZ_SEEK_END), 0);
  char buf[16] = {};
  EXPECT_EQ(hrz_port_fread(f, buf, sizeof buf), 3u);  // short read: the bytes there are
  // The buffer started zeroed and only 3 bytes were read, which leaves the string terminated.
  EXPECT_STREQ(buf, "fgh");
  EXPECT_EQ(hrz_port_fseek(f, 0, HRZ_SEEK_SET), 0);
  EXPECT_EQ(hrz_port_fread(f, buf, 8), 8u);
  EXPECT_EQ(std::string(buf, 8), "abXYefgh");
  hrz_port_fclose(f);

  f = hrz_port_fopen(path.c_str(), HRZ_MODE_CREATE_UPDATE);  // truncates
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(hrz_port_fread(f, buf, 8), 0u);
  hrz_port_fclose(f);

  EXPECT_EQ(hrz_port_fread(nullptr, buf, 8), 0u);
  EXPECT_EQ(hrz_port_fwrite(nullptr, buf, 8), 0u);
  // rmdir removes only an empty directory, so the file goes first.
  unlink(path.c_str());
  rmdir(dir.c_str());
}

TEST(HrzPort, UtcDateFields) {
  // The last field starts at 9 so that the check for 0 shows the call wrote it.
  hrz_date d{1, 1, 1, 1, 1, 1, 9};
  ASSERT_EQ(hrz_port_utc_date_of(1330837567, &d), 1);  // 2012-03-04 05:06:07 UTC
  EXPECT_EQ(d.year, 2012);
  EXPECT_EQ(d.month, 3);
  EXPECT_EQ(d.day, 4);
  EXPECT_EQ(d.hour, 5);
  EXPECT_EQ(d.minute, 6);
  EXPECT_EQ(d.second, 7);
  EXPECT_EQ(d.zero, 0);
  EXPECT_EQ(hrz_port_get_utc_date(nullptr), 0);
  ASSERT_EQ(hrz_port_get_utc_date(&d), 1);
  EXPECT_GE(d.year, 2012);
}

TEST(HrzPort, OutOfRangeLockIndicesReturnThemselves) {
  // A refused index comes back as the result, which differs from the 0 of success because the
  // indices used here are nonzero. For the general locks 11 is still valid and 12 is not.
  EXPECT_EQ(hrz_port_gen_mutex_lock(12), 12);
  EXPECT_EQ(hrz_port_gen_mutex_unlock(12), 12);
  EXPECT_EQ(hrz_port_gen_mutex_init(40), 40);
  EXPECT_EQ(hrz_port_mutex_lock(2), 2);
  EXPECT_EQ(hrz_port_mutex_init(2), 2);
  EXPECT_EQ(hrz_port_mutex_destroy(7), 7);
  EXPECT_EQ(hrz_port_mutex_unlock(2), 2);
}

// A second thread blocks on a held lock and goes on once it is released.
void expect_excludes(int (*lock)(unsigned), int (*unlock)(unsigned), unsigned idx,
                     int (*other_lock)(unsigned), int (*other_unlock)(unsigned),
                     unsigned other) {
  ASSERT_EQ(lock(idx), 0);
  std::atomic<bool> got{false}, other_free{false};
  std::thread t([&] {
    // A lock of the other set (or another index) is a different mutex.
    if (other_lock(other) == 0) {
      other_free = true;
      other_unlock(other);
    }
    // Blocks here until the main thread unlocks, so got can turn true only after that.
    lock(idx);
    got = true;
    unlock(idx);
  });
  // Gives the thread time to reach the held lock. A slow start cannot fail the next check, since
  // got is then still false.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(got.load());
  EXPECT_EQ(unlock(idx), 0);
  t.join();
  EXPECT_TRUE(got.load());
  EXPECT_TRUE(other_free.load());
}

TEST(HrzPort, LocksAreDistinctAndExclude) {
  // An ASSERT here ends the test before any thread could wait on a lock that was not set up.
  for (unsigned k = 0; k < HRZ_GEN_LOCKS; ++k) ASSERT_EQ(hrz_port_gen_mutex_init(k), 0);
  ASSERT_EQ(hrz_port_mutex_init(0), 0);
  ASSERT_EQ(hrz_port_mutex_init(1), 0);
  expect_excludes(hrz_port_gen_mutex_lock, hrz_port_gen_mutex_unlock, 11, hrz_port_gen_mutex_lock,
                  hrz_port_gen_mutex_unlock, 10);
  expect_excludes(hrz_port_gen_mutex_lock, hrz_port_gen_mutex_unlock, 0, hrz_port_mutex_lock,
                  hrz_port_mutex_unlock, 0);
  expect_excludes(hrz_port_mutex_lock, hrz_port_mutex_unlock, 1, hrz_port_gen_mutex_lock,
                  hrz_port_gen_mutex_unlock, 1);
  // expect_excludes has joined its thread and released the locks by now; a mutex must not be
  // destroyed while held.
  EXPECT_EQ(hrz_port_mutex_destroy(0), 0);
  EXPECT_EQ(hrz_port_mutex_destroy(1), 0);
  // The agent re-creates its locks on its next start.
  EXPECT_EQ(hrz_port_mutex_init(0), 0);
  EXPECT_EQ(hrz_port_mutex_init(1), 0);
}

}  // namespace
