// The RTP depacketiser against ffmpeg over UDP on 127.0.0.1: ffmpeg's own
// RTP packets of a small H.264 stream rebuild the stream's access units.
#include <arpa/inet.h>
#include <errno.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "host/rtp2anxb.h"
#include "host/rtp_packetizer.h"

namespace {

using Bytes = std::vector<uint8_t>;

const std::string kFixture = std::string(HN_SOURCE_DIR) + "/tests/vidhost/host/data/testsrc6.h264";

bool HaveFfmpeg() { return system("ffmpeg -hide_banner -version >/dev/null 2>&1") == 0; }

Bytes ReadFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return Bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

// NAL units of an Annex B stream (without start codes).
std::vector<Bytes> Nals(const Bytes& d) {
  std::vector<Bytes> out;
  size_t i = 0, start = 0;
  bool in = false;
  while (i + 2 < d.size()) {
    if (d[i] == 0 && d[i + 1] == 0 && d[i + 2] == 1) {
      if (in) {
        size_t end = i;
        while (end > start && d[end - 1] == 0) --end;
        out.emplace_back(d.begin() + static_cast<long>(start), d.begin() + static_cast<long>(end));
      }
      i += 3;
      start = i;
      in = true;
    } else {
      ++i;
    }
  }
  if (in) out.emplace_back(d.begin() + static_cast<long>(start), d.end());
  return out;
}

// Access units with 4-byte start codes: a slice with first_mb_in_slice 0
// starts a new unit, together with the parameter sets and SEI before it.
std::vector<Bytes> AccessUnits(const Bytes& stream) {
  std::vector<Bytes> aus;
  Bytes cur, pending;
  bool curHasSlice = false;
  auto put = [](Bytes& to, const Bytes& nal) {
    to.insert(to.end(), {0, 0, 0, 1});
    to.insert(to.end(), nal.begin(), nal.end());
  };
  for (const Bytes& n : Nals(stream)) {
    int type = n[0] & 0x1F;
    if (type == 1 || type == 5) {
      bool first = n.size() > 1 && (n[1] & 0x80);
      if (first && curHasSlice) {
        aus.push_back(cur);
        cur.clear();
      }
      cur.insert(cur.end(), pending.begin(), pending.end());
      pending.clear();
      put(cur, n);
      curHasSlice = true;
    } else {
      put(pending, n);
    }
  }
  if (curHasSlice) aus.push_back(cur);
  return aus;
}

struct Collect : RtpSink {
  std::vector<Bytes> items;
  void Write(const uint8_t* b, int32_t n, int64_t) override { items.emplace_back(b, b + n); }
};

bool PortBusy(int port) {
  int fd = socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bool busy = bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 && errno == EADDRINUSE;
  close(fd);
  return busy;
}

int FreeEvenPort() {
  std::mt19937 rng(static_cast<unsigned>(getpid()) ^ static_cast<unsigned>(time(nullptr)));
  for (;;) {
    int port = 20000 + 2 * static_cast<int>(rng() % 10000);
    if (!PortBusy(port) && !PortBusy(port + 1)) return port;
  }
}

pid_t Spawn(const std::string& cmd) {
  pid_t pid = fork();
  if (pid == 0) {
    execl("/bin/sh", "sh", "-c", cmd.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  return pid;
}

// Waits up to ms for the child, then asks it to finish (SIGINT: ffmpeg
// flushes its output), then kills it. True when it exited before the kill.
bool WaitChild(pid_t pid, int ms) {
  for (int waited = 0; waited < ms + 3000; waited += 20) {
    int st;
    if (waitpid(pid, &st, WNOHANG) == pid) return true;
    if (waited == ms) kill(pid, SIGINT);
    usleep(20000);
  }
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  return false;
}

}  // namespace

TEST(RtpFfmpeg, FfmpegPacketsRebuildTheAccessUnits) {
  if (!HaveFfmpeg()) GTEST_SKIP() << "ffmpeg not installed";
  Bytes stream = ReadFile(kFixture);
  auto aus = AccessUnits(stream);
  int rx = socket(AF_INET, SOCK_DGRAM, 0);
  int big = 4 << 20;
  setsockopt(rx, SOL_SOCKET, SO_RCVBUF, &big, sizeof big);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  int port = 0;
  for (;;) {
    port = FreeEvenPort();
    a.sin_port = htons(static_cast<uint16_t>(port));
    if (bind(rx, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) break;
  }
  pid_t ff = Spawn("exec ffmpeg -hide_banner -loglevel error -i " + kFixture +
                   " -c copy -f rtp -pkt_size 400 rtp://127.0.0.1:" + std::to_string(port) +
                   " >/dev/null </dev/null");
  Collect units;
  Rtp2Anxb dp(&units);
  int packets = 0, fragments = 0;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (units.items.size() < aus.size() && std::chrono::steady_clock::now() < deadline) {
    pollfd p{rx, POLLIN, 0};
    if (poll(&p, 1, 200) <= 0) continue;
    uint8_t buf[2048];
    ssize_t n = recv(rx, buf, sizeof buf, 0);
    if (n <= 0) continue;
    ++packets;
    if (n > 12 && (buf[12] & 0x1F) == 28) ++fragments;
    dp.ProcessPacket(buf, static_cast<int32_t>(n));
  }
  close(rx);
  WaitChild(ff, 3000);
  EXPECT_GT(fragments, 0);
  ASSERT_EQ(units.items.size(), aus.size()) << packets << " packets";
  for (size_t i = 0; i < aus.size(); ++i) EXPECT_EQ(units.items[i], aus[i]) << "access unit " << i;
}
