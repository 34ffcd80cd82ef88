// The engine start in one process: ports opened from the records, threads
// started, the NMEA sink writing to the TCP client and the NMEA device.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pty.h>
#include <sys/socket.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include "shell/os/osal.h"
#include "shell/host/port.h"
#include "shell/os/queue.h"
#include "shell/host/shell.h"
#include "navcore/shell/test_util.h"

using nctest::connect_tcp;
using nctest::free_tcp_port;

namespace {

// Collects what arrives on fd until it goes quiet: up to ms for the first bytes, then 50 ms after
// each read. A timeout, the end of the stream and a read error all end it the same way, so an
// empty result does not tell them apart.
std::string drain(int fd, int ms = 300) {
  std::string out;
  char buf[4096];
  for (;;) {
    pollfd p = {fd, POLLIN, 0};
    if (poll(&p, 1, ms) <= 0) break;
    ssize_t n = read(fd, buf, sizeof(buf));
    if (n <= 0) break;
    out.append(buf, static_cast<size_t>(n));
    ms = 50;
  }
  return out;
}

// The copy includes the terminating NUL, so the longest name that fits is one byte shorter than
// the field. A fatal assertion here leaves only this helper; the calling test runs on with the
// field unchanged.
void set_name(char (&field)[RUK_PORT_NAME_LEN], const std::string& v) {
  ASSERT_LT(v.size(), sizeof(field));
  std::memcpy(field, v.c_str(), v.size() + 1);
}

// Sends sig to every thread of this process.
void interrupt_all_threads(int sig) {
  std::string cmd = "ls /proc/" + std::to_string(getpid()) + "/task";
  FILE* p = popen(cmd.c_str(), "r");
  char line[32];
  while (p && std::fgets(line, sizeof(line), p)) {
    long tid = std::strtol(line, nullptr, 10);
    // tgkill aims at one thread, where kill would let the kernel pick any thread of the process.
    // The calling thread gets the signal too.
    if (tid > 0) syscall(SYS_tgkill, getpid(), tid, sig);
  }
  if (p) pclose(p);
}

// Polls every 10 ms for about 3 s until the command descriptor is open (set) or closed (not set).
bool wait_cmd_port(bool set) {
  for (int i = 0; i < 300; ++i) {
    if ((ruk_cmd_fd() != -1) == set) return true;
    ruk_sleep_ms(10);
  }
  return false;
}

std::string local_ip() {
  // A non-loopback address of this host, when there is one.
  FILE* p = popen("hostname -I 2>/dev/null", "r");
  char buf[256] = "";
  if (p) {
    if (!fgets(buf, sizeof(buf), p)) buf[0] = '\0';
    pclose(p);
  }
  std::string s(buf);
  // Only the first address counts. Without a separator sp is npos and substr returns the whole
  // string, which is empty when the command printed nothing.
  size_t sp = s.find_first_of(" \n");
  return s.substr(0, sp);
}

TEST(EngineStart, PortsThreadsAndSinkRouting) {
  char dir_tmpl[] = "/tmp/ncpXXXXXX";
  ASSERT_NE(mkdtemp(dir_tmpl), nullptr);
  const std::string dir = dir_tmpl;
  const std::string fifo = dir + "/gps";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // The read end is opened before the engine starts, because opening a FIFO for writing blocks, or
  // fails with ENXIO when non-blocking, while it has no reader. O_NONBLOCK lets this open return
  // without a writer.
  int nmea_reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(nmea_reader, 0);
  // The master end plays the chip. The slave end stays open here so that the line speed set by the
  // engine can be read back with tcgetattr.
  int chip_master = -1, chip_slave = -1;
  char chip_name[64];
  ASSERT_EQ(openpty(&chip_master, &chip_slave, chip_name, nullptr, nullptr), 0);

  ruk_init_cfg init{};
  init.fix_interval = 1000;
  ruk_port_cfg ports{};
  ports.hrz_enabled = 0;
  ports.dbg_mode = RUK_DBG_HEXDUMP;
  ports.pksn_conn = 1;
  ports.socket_port = static_cast<uint32_t>(free_tcp_port());
  set_name(ports.dev_dsp, chip_name);
  set_name(ports.dev_gps, fifo);
  std::snprintf(ports.socket_addr, sizeof(ports.socket_addr), "127.0.0.1");
  ports.socket_uid_count = 1;  // this test's clients
  ports.socket_uids[0] = static_cast<uint32_t>(getuid());
  const std::string log = dir + "/log";
  setenv("HN_QLOG_FILE", log.c_str(), 1);
  g_debug_nmea = 1;
  ASSERT_EQ(ruk_engine_start(&init, &ports), RUK_START_OK);
  EXPECT_NE(ruk_transport_fd(), -1);
  EXPECT_NE(ruk_nmea_fd(), -1);

  // The server listens on loopback only.
  std::string other = local_ip();
  // A loopback address is left out, since the server does listen there and the connection would
  // succeed.
  if (!other.empty() && other.rfind("127.", 0) != 0) {
    EXPECT_EQ(connect_tcp(other.c_str(), static_cast<int>(ports.socket_port), 1), -1)
        << "reachable on " << other;
  }
  int client = connect_tcp("127.0.0.1", static_cast<int>(ports.socket_port));
  ASSERT_GE(client, 0);
  // The kernel completes a connection before the server accepts it, so connect_tcp returning is
  // not enough: lines written before the command descriptor is set could miss the client.
  ASSERT_TRUE(wait_cmd_port(true));

  const std::string gsv = "$GPGSV,1,1,00*79\r\n";
  const std::string pksn = "$PKSN001,101,3*2A\r\n";
  const std::string accuracy = "$GPACCURACY,5.0*00\r\n";
  ruk_nmea_out(gsv.data(), gsv.size());
  ruk_nmea_out(pksn.data(), pksn.size());
  ruk_nmea_out(accuracy.data(), accuracy.size());
  EXPECT_EQ(drain(client), gsv + pksn + accuracy);
  // The TCP client got all three lines; the NMEA device gets the two $GP lines but not the $PKSN
  // one.
  EXPECT_EQ(drain(nmea_reader), gsv + accuracy);

  // A second client waits until the first has gone.
  int second = connect_tcp("127.0.0.1", static_cast<int>(ports.socket_port));
  ASSERT_GE(second, 0);
  close(client);
  // A line is sent anew in each round, as the moment the second client is taken over is not known.
  // Several lines may arrive together, so only the first is compared.
  for (int i = 0; i < 300; ++i) {
    ruk_nmea_out(pksn.data(), pksn.size());
    std::string got = drain(second, 20);
    if (!got.empty()) {
      EXPECT_EQ(got.substr(0, pksn.size()), pksn);
      break;
    }
    ASSERT_LT(i, 299) << "second client never served";
  }

  // Chip link writes reach the device; line speeds outside the table leave
  // the speed unchanged.
  ASSERT_EQ(ruk_chip_write("abc", 3), 0);
  EXPECT_EQ(drain(chip_master), "abc");
  termios tio;
  ASSERT_EQ(ruk_port_set_baud(115200), 0);
  tcgetattr(chip_slave, &tio);
  EXPECT_EQ(cfgetospeed(&tio), static_cast<speed_t>(B115200));
  ASSERT_EQ(ruk_port_set_baud(57600), 0);
  tcgetattr(chip_slave, &tio);
  EXPECT_EQ(cfgetospeed(&tio), static_cast<speed_t>(B115200));

  // A signal interrupting the chip input thread's read does not end it: the
  // bytes written afterwards still arrive (hex dump mode logs them).
  struct sigaction sa {};
  // An empty handler is needed: the default action of SIGUSR1 ends the process, and an ignored
  // signal would not interrupt a read.
  sa.sa_handler = [](int) {};
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = 0;  // no restart: blocked reads see EINTR
  sigaction(SIGUSR1, &sa, nullptr);
  interrupt_all_threads(SIGUSR1);
  ruk_sleep_ms(50);
  // The second round, 50 ms later, also reaches a thread that has gone back into its read after
  // the first.
  interrupt_all_threads(SIGUSR1);
  ASSERT_EQ(write(chip_master, "\x5A\xA5", 2), 2);
  bool dumped = false;
  for (int i = 0; i < 300 && !dumped; ++i) {
    std::ifstream f(log);
    std::string all((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    dumped = all.find(".000,5AA5") != std::string::npos;
    if (!dumped) ruk_sleep_ms(10);
  }
  EXPECT_TRUE(dumped);

  // The engine thread serves its queue: the stop message is taken.
  ruk_msg* stop = ruk_msg_alloc(RUK_MSG_EXTRA);
  stop->id = 1001;
  stop->len = 0;
  ASSERT_EQ(ruk_msg_send(stop), 0);
  // An empty queue shows that the message was taken, not that its handling has finished.
  for (int i = 0; i < 200 && ruk_queue_count() != 0; ++i) ruk_sleep_ms(10);
  EXPECT_EQ(ruk_queue_count(), 0);

  ruk_engine_shutdown();
  unsetenv("HN_QLOG_FILE");
  g_debug_nmea = 0;
  EXPECT_EQ(ruk_transport_fd(), -1);
  EXPECT_EQ(ruk_nmea_fd(), -1);
  EXPECT_EQ(ruk_cmd_fd(), -1);
  EXPECT_EQ(ruk_stop_flag(RUK_STOP_DSP), 1);
  close(second);
  close(nmea_reader);
  close(chip_master);
  close(chip_slave);
  std::system(("rm -rf " + dir).c_str());
}

// Each start gets one port further than the last: with /dev/null as the chip device the NMEA
// device is the one that fails, and with both replaced the command port does. The three starts
// share one configuration, and shutdown runs once, after the last.
TEST(EngineStart, MissingDevicesGiveTheirStatus) {
  ruk_init_cfg init{};
  init.fix_interval = 1000;
  ruk_port_cfg ports{};
  std::snprintf(ports.dev_dsp, sizeof(ports.dev_dsp), "/nonexistent/dsp");
  EXPECT_EQ(ruk_engine_start(&init, &ports), RUK_START_DSP_PORT);
  std::snprintf(ports.dev_dsp, sizeof(ports.dev_dsp), "/dev/null");
  std::snprintf(ports.dev_gps, sizeof(ports.dev_gps), "/nonexistent/gps");
  EXPECT_EQ(ruk_engine_start(&init, &ports), RUK_START_NMEA_PORT);
  std::snprintf(ports.dev_gps, sizeof(ports.dev_gps), "/dev/null");
  ports.pksn_conn = 2;
  std::snprintf(ports.dev_dbg, sizeof(ports.dev_dbg), "relative/tty");
  EXPECT_EQ(ruk_engine_start(&init, &ports), RUK_START_CMD_PORT);
  ruk_engine_shutdown();
}

}  // namespace
