// The RTP packetiser and depacketiser against ffmpeg over UDP on 127.0.0.1:
// ffmpeg decodes our packets to the frames it decodes from the Annex B
// stream, and ffmpeg's own RTP packets rebuild the stream's access units.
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
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "host/rtp2anxb.h"
#include "host/rtp_packetizer.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The tests rely on this stream holding six access units, one decoded frame each.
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
        // Zeros before a start code are not part of the NAL unit, which can't end in a zero byte.
        // For 00 00 00 01 67 AA 00 00 00 01 the second match is at index 7, and trimming moves the
        // end to 6, leaving 67 AA.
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
  // The last unit has no start code after it, so it runs to the end of the data untrimmed.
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
    // The low five bits of the first byte are the NAL type: 1 is a slice of a non-IDR picture, 5 a
    // slice of an IDR picture.
    int type = n[0] & 0x1F;
    if (type == 1 || type == 5) {
      // first_mb_in_slice is Exp-Golomb coded right after the one-byte header, and 0 is the single
      // bit 1, so the top bit of the second byte answers the question.
      bool first = n.size() > 1 && (n[1] & 0x80);
      if (first && curHasSlice) {
        aus.push_back(cur);
        cur.clear();
      }
      // Must follow the push above, so that waiting parameter sets and SEI open the new unit
      // instead of ending the previous one.
      cur.insert(cur.end(), pending.begin(), pending.end());
      pending.clear();
      put(cur, n);
      curHasSlice = true;
    } else {
      put(pending, n);
    }
  }
  // Non-slice units after the last slice stay in pending and are dropped.
  if (curHasSlice) aus.push_back(cur);
  return aus;
}

struct Collect : MediaSink {
  std::vector<Bytes> items;
  bool Write(MediaBuffer* m) override {
    items.emplace_back(m->Data(), m->Data() + m->Size());
    return true;
  }
};

// Returns standard output only. The exit status is not passed on, so a failed command shows up as
// missing text in the caller's comparison.
std::string Shell(const std::string& cmd) {
  FILE* p = popen(cmd.c_str(), "r");
  std::string out;
  char buf[512];
  while (p && fgets(buf, sizeof buf, p)) out += buf;
  if (p) pclose(p);
  return out;
}

// The MD5 column of framemd5 output.
std::vector<std::string> Md5s(const std::string& text) {
  std::vector<std::string> r;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    // Only the hash after the last comma is kept. The timestamps in the other columns differ
    // between a file and a live stream, so they must not take part in the comparison.
    r.push_back(line.substr(line.rfind(',') + 1));
  }
  return r;
}

// Tests the port by binding it and closing it again, so the answer holds only for that moment.
// Errors other than EADDRINUSE count as not busy.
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
    // Gives even ports from 20000 to 39998; RTP takes the even port and RTCP the next one, so both
    // must be free.
    int port = 20000 + 2 * static_cast<int>(rng() % 10000);
    if (!PortBusy(port) && !PortBusy(port + 1)) return port;
  }
}

// The commands passed in start with "exec", so ffmpeg replaces the shell and the returned pid is
// ffmpeg's own: signals and waitpid reach it directly. If the shell can't be run, _exit ends the
// child without running the parent's exit handlers.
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
  // Polls every 20 ms, so ms must be a multiple of 20 for the SIGINT test to match. With 1000,
  // SIGINT goes out at about 1 s and SIGKILL about 3 s later.
  for (int waited = 0; waited < ms + 3000; waited += 20) {
    int st;
    if (waitpid(pid, &st, WNOHANG) == pid) return true;
    if (waited == ms) kill(pid, SIGINT);
    usleep(20000);
  }
  kill(pid, SIGKILL);
  // Collects the killed child so that no zombie remains.
  waitpid(pid, nullptr, 0);
  return false;
}

}  // namespace

TEST(RtpFfmpeg, OurPacketsDecodeToTheSameFrames) {
  if (!HaveFfmpeg()) GTEST_SKIP() << "ffmpeg not installed";
  Bytes stream = ReadFile(kFixture);
  auto aus = AccessUnits(stream);
  ASSERT_EQ(aus.size(), 6u);
  std::vector<std::string> once = Md5s(Shell("ffmpeg -hide_banner -loglevel error -i " + kFixture + " -f framemd5 -"));
  ASSERT_EQ(once.size(), 6u);

  Collect packets;
  RtpPacketizer pk(&packets);
  for (size_t i = 0; i < aus.size(); ++i)
    pk.Packetize(aus[i].data(), static_cast<int32_t>(aus[i].size()), static_cast<int32_t>(i * 100), true);
  bool sawStap = false, sawFu = false;
  for (auto& p : packets.items) {
    // Byte 12 is the first after the fixed RTP header. Its low five bits are 24 for several NAL
    // units in one packet (STAP-A) and 28 for a fragment of one (FU-A); the stream must exercise
    // both.
    sawStap |= (p[12] & 0x1F) == 24;
    sawFu |= (p[12] & 0x1F) == 28;
    ASSERT_LE(p.size(), 400u);
  }
  EXPECT_TRUE(sawStap);
  EXPECT_TRUE(sawFu);

  char dir[] = "/tmp/rtpff_XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  std::string sdp = std::string(dir) + "/in.sdp", md5 = std::string(dir) + "/out.md5";
  // ffmpeg reads a live stream: it probes first and then decodes what keeps
  // arriving, so the stream is sent in a loop (sequence numbers and
  // timestamps running on) until ffmpeg has written two rounds of frames.
  // Its RTP and RTCP ports are chosen free but can be taken before ffmpeg
  // binds them (other suites run at the same time): then another pair is
  // tried.
  int port = 0;
  pid_t ff = -1;
  for (int attempt = 0; attempt < 5 && ff < 0; ++attempt) {
    port = FreeEvenPort();
    {
      std::ofstream f(sdp);
      f << "v=0\r\no=- 0 0 IN IP4 127.0.0.1\r\ns=test\r\nc=IN IP4 127.0.0.1\r\nt=0 0\r\n"
        << "m=video " << port << " RTP/AVP 96\r\na=rtpmap:96 H264/90000\r\na=fmtp:96 packetization-mode=1\r\n";
    }
    ff = Spawn("exec ffmpeg -hide_banner -loglevel error -protocol_whitelist file,udp,rtp -i " + sdp +
               " -fps_mode passthrough -frames:v 12 -f framemd5 " + md5 + " </dev/null");
    bool gone = false;
    // Waits up to 5 s (250 times 20 ms) for the port to become busy, the sign that ffmpeg is
    // listening.
    for (int i = 0; i < 250 && !PortBusy(port) && !gone; ++i) {
      int st;
      gone = waitpid(ff, &st, WNOHANG) == ff;
      if (!gone) usleep(20000);
    }
    // A busy port counts only while ffmpeg still runs; if it has exited, some other process holds
    // the port. In that case waitpid has already collected the child, so it must not be killed
    // below.
    if (!gone && PortBusy(port)) break;
    if (!gone) {
      kill(ff, SIGKILL);
      waitpid(ff, nullptr, 0);
    }
    ff = -1;
  }
  ASSERT_GE(ff, 0) << "ffmpeg did not open its port";
  int fd = socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(static_cast<uint16_t>(port));
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bool exited = false;
  for (int round = 0; round < 40 && !exited; ++round) {
    for (auto& p : packets.items) {
      Bytes q = p;
      // Each round continues the numbering where the last one ended, or the receiver would take
      // the repeats for old packets. The cast wraps at 65536 as RTP sequence numbers do.
      uint16_t seq = static_cast<uint16_t>(((q[2] << 8) | q[3]) + round * static_cast<int>(packets.items.size()));
      q[2] = static_cast<uint8_t>(seq >> 8);
      q[3] = static_cast<uint8_t>(seq);
      // Six access units 100 ms apart last 600 ms, which is 54000 ticks of the 90000 Hz clock, so
      // round 2 starts 108000 ticks after round 0.
      uint32_t ts = (uint32_t(q[4]) << 24 | uint32_t(q[5]) << 16 | uint32_t(q[6]) << 8 | q[7]) +
                    54000u * static_cast<uint32_t>(round);
      for (int k = 0; k < 4; ++k) q[4 + k] = static_cast<uint8_t>(ts >> (24 - 8 * k));
      sendto(fd, q.data(), q.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
      // Spreads the packets out so that they don't overrun the receiver's socket buffer.
      usleep(1000);
    }
    usleep(50000);
    int st;
    exited = waitpid(ff, &st, WNOHANG) == ff;
  }
  close(fd);
  // Skipped once waitpid has collected the child, since its pid is no longer ours to signal.
  if (!exited) exited = WaitChild(ff, 1000);
  EXPECT_TRUE(exited) << "ffmpeg did not finish";
  // ffmpeg stops after 12 frames, which must be the six frames of the file twice over, in order.
  std::vector<std::string> want = once;
  want.insert(want.end(), once.begin(), once.end());
  EXPECT_EQ(Md5s(Shell("cat " + md5)), want);
  Shell(std::string("rm -rf ") + dir);
}

TEST(RtpFfmpeg, FfmpegPacketsRebuildTheAccessUnits) {
  if (!HaveFfmpeg()) GTEST_SKIP() << "ffmpeg not installed";
  Bytes stream = ReadFile(kFixture);
  auto aus = AccessUnits(stream);
  int rx = socket(AF_INET, SOCK_DGRAM, 0);
  // Asks for a 4 MiB buffer, as ffmpeg sends the file without pacing and packets could be lost
  // before the loop reads them.
  int big = 4 << 20;
  setsockopt(rx, SOL_SOCKET, SO_RCVBUF, &big, sizeof big);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  int port = 0;
  // Binds before ffmpeg is started, so its first packets have a receiver. If the port is taken
  // between the check and the bind, another is drawn.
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
  // The deadline ends the loop if a lost packet keeps a unit from completing; the 200 ms poll
  // makes sure it is checked even when nothing arrives.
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
  // Without fragments the test wouldn't cover putting split NAL units together again.
  EXPECT_GT(fragments, 0);
  ASSERT_EQ(units.items.size(), aus.size()) << packets << " packets";
  // ffmpeg copies the stream without encoding it again, so the units must match byte for byte,
  // including the 4-byte start codes.
  for (size_t i = 0; i < aus.size(); ++i) EXPECT_EQ(units.items[i], aus[i]) << "access unit " << i;
}
