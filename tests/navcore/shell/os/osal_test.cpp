#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>

#include "shell/log/dbglog.h"
#include "shell/os/events.h"
#include "shell/nv/nvfile.h"
#include "shell/os/osal.h"
#include "shell/host/port.h"
#include "navcore/shell/test_util.h"

using nctest::EnvVar;
using nctest::TempDir;

namespace {

TEST(EngineServices, LocksAndEventsCheckTheirIndex) {
  EXPECT_EQ(ruk_lock_create(7), -1);
  EXPECT_EQ(ruk_lock_create(-1), -1);
  EXPECT_EQ(ruk_lock_create(6), 0);
  EXPECT_EQ(ruk_lock_take(3), 0);
  EXPECT_EQ(ruk_lock_release(3), 0);
  EXPECT_EQ(ruk_lock_destroy(3), 0);
  EXPECT_EQ(ruk_lock_take(3), 0);  // still usable after the engine's destroy
  EXPECT_EQ(ruk_lock_release(3), 0);
  EXPECT_EQ(ruk_event_create(3), -1);
  EXPECT_EQ(ruk_event_signal(1), 0);  // nobody waits: lost
  EXPECT_EQ(ruk_malloc(0), nullptr);
  ruk_free(nullptr);
  EXPECT_EQ(ruk_port_stub(), -1);
}

TEST(EngineServices, UptimeInMilliseconds) {
  TempDir dir;
  nctest::write_file(dir.file("uptime"), "12.34 56.78\n");
  EnvVar up("NAVCORE_UPTIME", dir.file("uptime"));
  EXPECT_EQ(ruk_uptime_ms(), 12340u);
  // Twenty-three days up: still to the hundredth of a second.
  nctest::write_file(dir.file("uptime"), "2000000.45 56.78\n");
  EXPECT_EQ(ruk_uptime_ms(), 2000000450u);
  // Past 2^32 ms (49.7 days) the count wraps: it does not stop at 0.
  nctest::write_file(dir.file("uptime"), "4294968.000 1.0\n");
  EXPECT_EQ(ruk_uptime_ms(), 704u);
  nctest::write_file(dir.file("uptime"), "garbage\n");
  EXPECT_EQ(ruk_uptime_ms(), 0u);
  // The source is kept open, and opened anew when its path changes.
  nctest::write_file(dir.file("uptime2"), "7.5 1.0\n");
  {
    EnvVar other("NAVCORE_UPTIME", dir.file("uptime2"));
    EXPECT_EQ(ruk_uptime_ms(), 7500u);
  }
  nctest::write_file(dir.file("uptime"), "3.001\n");
  EXPECT_EQ(ruk_uptime_ms(), 3001u);
  {
    EnvVar missing("NAVCORE_UPTIME", dir.file("none"));
    EXPECT_EQ(ruk_uptime_ms(), 0u);
  }
}

TEST(EngineServices, UptimeOfTheSystemIsItsBootTimeClock) {
  // Without a source of its own the uptime is the system's, to the
  // millisecond (the text source holds hundredths).
  const uint32_t a = ruk_uptime_ms();
  double proc = 0;
  FILE* f = std::fopen("/proc/uptime", "r");
  ASSERT_NE(f, nullptr);
  ASSERT_EQ(std::fscanf(f, "%lf", &proc), 1);
  std::fclose(f);
  const uint32_t b = ruk_uptime_ms();
  EXPECT_LE(a, b);
  const double ms = proc * 1000.0;
  EXPECT_GE(ms, static_cast<double>(a) - 20.0);
  EXPECT_LE(ms, static_cast<double>(b) + 20.0);
}

// The instant the uptime reaches a tick: on its millisecond for a tick ahead
// (across the 32-bit wrap), now for one reached; none for a source of its
// own.
TEST(EngineServices, UptimeDeadlineIsTheInstantOfItsTick) {
  for (const uint32_t ahead : {0u, 1u, 250u, 0x7FFFFFFFu}) {
    const uint32_t now = ruk_uptime_ms();
    timespec at{};
    ASSERT_TRUE(ruk_uptime_deadline(now + ahead, &at)) << ahead;
    timespec boot;
    clock_gettime(CLOCK_BOOTTIME, &boot);
    const int64_t at_ms = static_cast<int64_t>(at.tv_sec) * 1000 + at.tv_nsec / 1000000;
    const int64_t boot_ms = static_cast<int64_t>(boot.tv_sec) * 1000 + boot.tv_nsec / 1000000;
    if (ahead == 0) {
      EXPECT_LE(at_ms, boot_ms);
      continue;
    }
    EXPECT_EQ(at.tv_nsec % 1000000, 0) << ahead;
    EXPECT_EQ(static_cast<uint32_t>(at_ms), now + ahead) << ahead;
    EXPECT_GE(at_ms - boot_ms, static_cast<int64_t>(ahead) - 50) << ahead;
  }
  timespec at{};
  const uint32_t now = ruk_uptime_ms();
  // The uptime it was reckoned from lies between readings taken around it.
  uint32_t reckoned = 0;
  ASSERT_TRUE(ruk_uptime_deadline(now + 1000, &at, &reckoned));
  EXPECT_GE(static_cast<int32_t>(reckoned - now), 0);
  EXPECT_LE(static_cast<int32_t>(reckoned - ruk_uptime_ms()), 0);
  EXPECT_EQ(static_cast<uint32_t>(static_cast<int64_t>(at.tv_sec) * 1000 + at.tv_nsec / 1000000), now + 1000);
  ASSERT_TRUE(ruk_uptime_deadline(now - 5000, &at));
  timespec boot;
  clock_gettime(CLOCK_BOOTTIME, &boot);
  EXPECT_LE(static_cast<int64_t>(at.tv_sec) * 1000 + at.tv_nsec / 1000000,
            static_cast<int64_t>(boot.tv_sec) * 1000 + boot.tv_nsec / 1000000)
      << "a tick reached is now";
  TempDir dir;
  nctest::write_file(dir.file("uptime"), "12.34 56.78\n");
  EnvVar up("NAVCORE_UPTIME", dir.file("uptime"));
  EXPECT_FALSE(ruk_uptime_deadline(13000, &at));
}

TEST(EngineServices, FdReadAndWrite) {
  int p[2];
  ASSERT_EQ(pipe(p), 0);
  size_t n = 0;
  EXPECT_EQ(ruk_fd_write(p[1], "abc", 3, &n), 0);
  EXPECT_EQ(n, 3u);
  char buf[8];
  EXPECT_EQ(ruk_fd_read(p[0], buf, sizeof(buf), &n), 0);
  EXPECT_EQ(n, 3u);
  close(p[1]);
  EXPECT_EQ(ruk_fd_read(p[0], buf, sizeof(buf), &n), -1);  // end of data
  close(p[0]);
  EXPECT_EQ(ruk_fd_write(-1, "a", 1, &n), -1);
}

// Each access lands at its own offset, whether it is the first after the
// open or follows another (a read after a write from the same start).
TEST(NvFile, AccessesFromTheStartAfterOpenAndAfterAnother) {
  TempDir dir;
  nctest::SinkCapture sink;
  EnvVar nv("NAVCORE_NV_FILE", dir.file("nv.dat"));
  nctest::write_file(dir.file("nv.dat"), "abcdefgh");
  char buf[8];
  size_t n = 0;
  ASSERT_EQ(nvfile_open(), 0);
  ASSERT_EQ(nvfile_write("XY", 0, 2, &n), 0);
  ASSERT_EQ(nvfile_read(buf, 0, 4, &n), 0);
  EXPECT_EQ(std::string(buf, 4), "XYcd");
  ASSERT_EQ(nvfile_write("Z", 0, 1, &n), 0);
  nvfile_close();
  ASSERT_EQ(nvfile_open(), 0);
  ASSERT_EQ(nvfile_read(buf, 0, 8, &n), 0);
  EXPECT_EQ(std::string(buf, 8), "ZYcdefgh");
  ASSERT_EQ(nvfile_read(buf, 0, 3, &n), 0);
  EXPECT_EQ(std::string(buf, 3), "ZYc");
  nvfile_close();
}

// A write the file refuses (a full device) is an error at the write, even
// when it fits the stream's buffer.
TEST(NvFile, ARefusedWriteIsAnError) {
  nctest::SinkCapture sink;
  EnvVar nv("NAVCORE_NV_FILE", "/dev/full");
  dbg_filter_set(DBG_GPS, 3);
  size_t n = 5;
  ASSERT_EQ(nvfile_open(), 0);
  EXPECT_EQ(nvfile_write("12345678", 0, 8, &n), -1);
  EXPECT_EQ(n, 0u);
  nvfile_close();
  EXPECT_NE(sink.take().find(",RIR,ERR,GPS,NVFile,WriteErr"), std::string::npos);
  dbg_filter_clear();
}

TEST(NvFile, CreateReadWriteDelete) {
  TempDir dir;
  nctest::SinkCapture sink;  // resets the engine's port record (no NV name)
  EnvVar nv("NAVCORE_NV_FILE", dir.file("nv.dat"));
  dbg_filter_set(DBG_GPS, 3);
  char buf[16];
  size_t n = 0;
  EXPECT_EQ(nvfile_read(buf, 0, 4, &n), -1);  // never opened
  ASSERT_EQ(nvfile_open(), 0);
  EXPECT_EQ(nvfile_read(buf, 0, 4, &n), -1);  // empty new file
  EXPECT_EQ(nvfile_write("12345678", 4, 8, &n), 0);
  EXPECT_EQ(nvfile_read(buf, 6, 4, &n), 0);
  EXPECT_EQ(std::string(buf, 4), "3456");
  nvfile_close();
  struct stat st;
  ASSERT_EQ(stat(dir.file("nv.dat").c_str(), &st), 0);
  EXPECT_EQ(st.st_size, 12);
  EXPECT_EQ(st.st_mode & 0007, 0u);
  ASSERT_EQ(nvfile_open(), 0);  // opened for update, contents kept
  EXPECT_EQ(nvfile_read(buf, 4, 2, &n), 0);
  EXPECT_EQ(std::string(buf, 2), "12");
  nvfile_delete();
  EXPECT_NE(stat(dir.file("nv.dat").c_str(), &st), 0);
  std::string out = sink.take();
  for (const char* want : {",RIR,ERR,GPS,NVFile,NotExisted", ",RIR,IF1,GPS,NVFile,",
                           ",Create", ",RIR,ERR,GPS,NVFile,ReadErr", ",RIR,IF1,GPS,NVFile,Opened",
                           ",RIR,IF1,GPS,NVFile,Delete,"}) {
    EXPECT_NE(out.find(want), std::string::npos) << want;
  }
  dbg_filter_clear();
}

}  // namespace
