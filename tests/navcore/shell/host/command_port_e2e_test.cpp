// The command port of the real navcore program against the chip simulator:
// a client that stops reading, a peer of another uid and an idle client.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <net/if.h>
#include <poll.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <string>
#include <vector>

#include "navcore/shell/chip_harness.h"
#include "navcore/shell/test_util.h"

using nctest::ChipEndToEnd;
using nctest::SimLine;

namespace {

long elapsed_ms(std::chrono::steady_clock::time_point since) {
  return static_cast<long>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - since).count());
}

// Reads fd until its end within ms; true when the end came (the peer closed
// or reset the connection).
bool reaches_end(int fd, int ms) {
  const auto start = std::chrono::steady_clock::now();
  char buf[4096];
  while (elapsed_ms(start) < ms) {
    pollfd p = {fd, POLLIN, 0};
    if (poll(&p, 1, 100) <= 0) continue;
    ssize_t n = read(fd, buf, sizeof(buf));
    if (n == 0 || (n < 0 && errno == ECONNRESET)) return true;
  }
  return false;
}

// A network namespace of its own for the calling thread (and the programs it
// starts), with loopback up and the smallest TCP buffers, so a client that
// does not read fills them at once. Left again on destruction.
class SmallBufferNet {
 public:
  SmallBufferNet() {
    saved_ = open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
    if (saved_ < 0 || unshare(CLONE_NEWNET) != 0) return;
    entered_ = true;
    int s = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ifreq ifr{};
    std::snprintf(ifr.ifr_name, sizeof(ifr.ifr_name), "lo");
    bool up = s >= 0 && ioctl(s, SIOCGIFFLAGS, &ifr) == 0;
    ifr.ifr_flags = static_cast<short>(ifr.ifr_flags | IFF_UP);
    up = up && ioctl(s, SIOCSIFFLAGS, &ifr) == 0;
    if (s >= 0) close(s);
    ready_ = up;
    for (const char* knob : {"/proc/sys/net/ipv4/tcp_wmem", "/proc/sys/net/ipv4/tcp_rmem"}) {
      const std::string v = "4096 4096 4096";
      int f = open(knob, O_WRONLY | O_CLOEXEC);
      ready_ = ready_ && f >= 0 && write(f, v.data(), v.size()) == static_cast<ssize_t>(v.size());
      if (f >= 0) close(f);
    }
  }
  ~SmallBufferNet() {
    if (entered_) setns(saved_, CLONE_NEWNET);
    if (saved_ >= 0) close(saved_);
  }
  bool ready() const { return ready_; }

 private:
  int saved_ = -1;
  bool entered_ = false;
  bool ready_ = false;
};

class CommandPort : public ChipEndToEnd {
 protected:
  void SetUp() override {
    ChipEndToEnd::SetUp();
    port_ = nctest::free_tcp_port();
    extra_props_ = "pksn.conn=socket\npksn.serial.port=" + std::to_string(port_) + "\n";
  }
  int connect(int rcvbuf = 0) { return nctest::connect_tcp("127.0.0.1", port_, 1000, rcvbuf); }
  int port_ = 0;
};

TEST_F(CommandPort, ClientThatNeverReadsIsDroppedAndTheEngineRunsOn) {
  SmallBufferNet net;
  if (!net.ready()) GTEST_SKIP() << "no network namespace of our own here";
  // Some 25 KB of debug lines to the command port over 600 fast epochs.
  start("--pace-ms 10 --epochs 600",
        "waitlog " + dir_.file("sim.done") + " DONE 60000\nterm\nwait 2000\n");
  int stalled = connect(1);
  ASSERT_GE(stalled, 0);
  std::vector<SimLine> lines = finish();
  close(stalled);
  // SIGTERM ended the process with exit 0 within the 2 s.
  EXPECT_EQ(harness_out_, "found\ntermed\nexit 0\n") << log();
  const size_t epochs = nctest::values_of(lines, "EPOCH").size();
  const size_t next = nctest::values_of(lines, "NEXT").size();
  // A stalled engine stops asking for ticks after about a third of the
  // epochs (when the client's buffers are full); one that runs on asks for
  // nearly all of them.
  EXPECT_GE(next * 2, epochs) << "the engine's ticks stopped: " << next << " of " << epochs;
  EXPECT_NE(log().find("dropped: its output backlog is full"), std::string::npos) << log();
}

TEST_F(CommandPort, PeerOfAnotherUidIsRefusedWhileTheClientStays) {
  if (getuid() != 0) GTEST_SKIP() << "needs root to connect as another uid";
  start("--pace-ms 100 --epochs 100");  // runs well past the checks below
  int client = connect();
  ASSERT_GE(client, 0);
  EXPECT_FALSE(nctest::drain(client, 1500).empty()) << "the served client receives the output";
  // A peer running as nobody: closed at once, not left waiting.
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    if (setresgid(65534, 65534, 65534) != 0 || setresuid(65534, 65534, 65534) != 0) _exit(3);
    int s = nctest::connect_tcp("127.0.0.1", port_, 100);
    if (s < 0) _exit(4);
    _exit(reaches_end(s, 3000) ? 0 : 2);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "peer of uid 65534 not closed: " << status;
  EXPECT_NE(log().find("refused connection ["), std::string::npos) << log();
  EXPECT_NE(log().find(" of uid 65534"), std::string::npos) << log();
  // The client served before is still served.
  EXPECT_FALSE(nctest::drain(client, 1500).empty());
  finish();
  close(client);
}

TEST_F(CommandPort, ClientWithoutABytePastTheTimeOutIsDropped) {
  extra_props_ += "pksn.socket.idle=1\n";
  start("--pace-ms 100 --epochs 120");  // runs well past the checks below
  int client = connect();
  ASSERT_GE(client, 0);
  // A byte every 300 ms keeps it for 2.5 s; then silence ends it.
  const auto start_at = std::chrono::steady_clock::now();
  bool ended = false;
  while (!ended && elapsed_ms(start_at) < 2500) {
    ASSERT_EQ(write(client, "\n", 1), 1);
    ended = reaches_end(client, 300);
  }
  EXPECT_FALSE(ended) << "dropped although it wrote";
  const auto quiet = std::chrono::steady_clock::now();
  EXPECT_TRUE(reaches_end(client, 5000)) << "not dropped";
  EXPECT_GE(elapsed_ms(quiet), 500);  // the last byte went some 300 ms before `quiet`
  EXPECT_NE(log().find("dropped: no byte for 1 s"), std::string::npos) << log();
  finish();
  close(client);
}

}  // namespace
