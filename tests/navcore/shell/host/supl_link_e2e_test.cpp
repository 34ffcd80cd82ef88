// The SUPL datagram link of the real navcore program against a peer written
// in Python on both socket paths: the start-up status datagram, a scrambled
// type-2 sentence answered by a scrambled type-2 result, and a datagram from
// another user dropped.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "navcore/shell/chip_harness.h"
#include "shell/os/build_constants.h"

namespace {

// The peer: binds its path, prints each datagram it gets as "D <hex>" (the
// unscrambled text after "T "), and sends the scrambled sentence first as
// user 65534 (when run as root), then as itself.
constexpr const char* kPeer = R"PY(
import os, socket, sys, time
peer, own, done, rot, xor = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4]), int(sys.argv[5])
def scr(b): return bytes((((x >> rot) | (x << (8 - rot))) & 0xFF) ^ xor for x in b)
def uns(b): return bytes(((((x ^ xor) << rot) | ((x ^ xor) >> (8 - rot))) & 0xFF) for x in b)
s = socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM)
s.bind(peer)
os.chmod(peer, 0o777)
s.settimeout(60)
def show(d):
    print('D ' + d.hex(), flush=True)
    if len(d) >= 6 and d[2] == 2:
        n = d[4] | d[5] << 8
        print('T ' + uns(d[6:6 + n]).decode('latin-1').strip(), flush=True)
show(s.recv(512))
for i in range(600):
    if os.path.exists(own): break
    time.sleep(0.1)
time.sleep(0.5)
os.chmod(own, 0o777)
body = b'PKSN000'
x = 0
for c in body: x ^= c
text = scr(b'$' + body + b'*%02X\r\n' % x)
dgram = bytes([0, 1, 2, 0, len(text), 0]) + text
if os.getuid() == 0:
    pid = os.fork()
    if pid == 0:
        os.setgid(65534); os.setuid(65534)
        c = socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM)
        c.sendto(dgram, own)
        os._exit(0)
    os.waitpid(pid, 0)
    print('OTHER sent', flush=True)
    s.settimeout(5)
    try:
        while True: show(s.recv(512))
    except socket.timeout: pass
    print('OTHER done', flush=True)
c = socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM)
c.sendto(dgram, own)
s.settimeout(20)
try:
    while True:
        d = s.recv(512)
        show(d)
        if len(d) > 2 and d[2] == 2: break
except socket.timeout: pass
open(done, 'w').write('DONE\n')
)PY";

class SuplPeer : public nctest::ChipEndToEnd {
 protected:
  void SetUp() override {
    ChipEndToEnd::SetUp();
    if (access("/usr/bin/python3", X_OK) != 0) GTEST_SKIP() << "python3 absent";
    chmod(dir_.path().c_str(), 0755);
    env_.emplace_back("NAVCORE_SUPL_PEER", dir_.file("peer"));
    env_.emplace_back("NAVCORE_SUPL_OWN", dir_.file("own"));
    env_.emplace_back("NAVCORE_NV_FILE", dir_.file("nv.dat"));
    env_.emplace_back("NAVCORE_HRZ_DIR", dir_.path() + "/");
    // The status datagram goes out when SUPL runs without set-initiated
    // sessions.
    extra_props_ = "SUPL_enabled=1\nSUPLSI_enabled=0\n";
  }
};

TEST_F(SuplPeer, StatusSentenceAndForeignUser) {
  nctest::write_file(dir_.file("peer.py"), kPeer);
  const std::string cmd = "/usr/bin/python3 " + dir_.file("peer.py") + " " + dir_.file("peer") + " " +
                          dir_.file("own") + " " + dir_.file("peer.done") + " " + std::to_string(SUPL_TEXT_ROTATE) +
                          " " + std::to_string(SUPL_TEXT_XOR) + " 2>&1";
  FILE* py = popen(cmd.c_str(), "r");
  ASSERT_NE(py, nullptr);
  // The peer binds before navcore starts.
  for (int i = 0; i < 100 && access(dir_.file("peer").c_str(), F_OK) != 0; ++i) usleep(50000);
  // 30 s of epochs: the peer is done well before; the simulator ends before
  // navcore, whose chip output it reads.
  run("--pace-ms 100 --epochs 300", "waitlog " + dir_.file("peer.done") + " DONE 120000\nwaitlog " +
                                        dir_.file("sim.done") + " DONE 120000\nterm\nwait 10000\n");
  std::string out;
  char buf[1024];
  while (std::fgets(buf, sizeof buf, py)) out += buf;
  pclose(py);
  std::istringstream in(out);
  std::string line;
  std::vector<std::string> lines;
  while (std::getline(in, line)) lines.push_back(line);
  ASSERT_FALSE(lines.empty()) << out;
  EXPECT_EQ(lines[0], "D 00010400010031") << out;
  int answers = 0;
  bool other_phase = false, other_answered = false;
  for (const std::string& l : lines) {
    if (l == "OTHER sent") other_phase = true;
    if (l == "OTHER done") other_phase = false;
    if (l.rfind("T $PKSN001,000,3*", 0) == 0) {
      ++answers;
      if (other_phase) other_answered = true;
    }
  }
  EXPECT_EQ(answers, 1) << out << log();
  EXPECT_FALSE(other_answered) << out;
}

}  // namespace
