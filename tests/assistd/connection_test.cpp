// Start-up from init's socket, the one-client rule, peer credentials, and
// headers that arrive slowly, in pieces or not at all.
#include "daemon_harness.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <random>
#include <string>
#include <thread>
#include <vector>

using namespace assistd_test;

namespace {

LogLine D(const std::string& t) { return {3, t}; }

bool contains(const std::vector<LogLine>& logs, const LogLine& line) {
  for (const LogLine& l : logs) {
    if (l == line) return true;
  }
  return false;
}

}  // namespace

TEST(AssistdStartup, LogsAndLibraryCallsInOrder) {
  Daemon d;
  d.start();
  std::vector<LogLine> l = d.logs();
  ASSERT_GE(l.size(), 7u);
  EXPECT_EQ(l[0], D("CM: set ksn_assistd system group attribute OK !"));
  EXPECT_EQ(l[1], D("\r\n"));
  EXPECT_EQ(l[2].level, 4);
  EXPECT_EQ(l[2].text.rfind("assistd start.. ", 0), 0u) << l[2];
  EXPECT_EQ(l[2].text.size(), std::string("assistd start.. May 31 2012 18:07:29\r\n").size()) << l[2];
  // The listening descriptor is the one the test handed over.
  const std::string fd = std::to_string(std::stoi(l[3].text.substr(l[3].text.find('(') + 1)));
  EXPECT_EQ(std::vector<LogLine>(l.begin() + 3, l.begin() + 7),
            (std::vector<LogLine>{{4, "assistd socket_local_server(" + fd + ")\r\n"},
                                  {4, "assistd reg_poll: assistd(" + fd + ") max client: 4"},
                                  D("reg_poll registering fd:" + fd + " for polling idx:0\n"),
                                  {4, "assistd socket_local_server listen (ret:0)\r\n"}}));
  EXPECT_EQ(d.calls(), (std::vector<std::string>{"cm_ksn_agps_init_permanent", "cm_agps_set_cb 1 1 1 1 1"}));
}

TEST(AssistdStartup, BadControlSocketEndsTheProcess) {
  struct Case {
    std::string value;
    LogLine line;
  } cases[] = {
      {"<unset>", {6, "failed to get socket 'assistd'"}},
      {"99999999999999999999", {6, "failed to get socket 'assistd'"}},
      {"12abc", {6, "failed to get socket 'assistd'"}},
      {"", {6, "failed to get socket 'assistd'"}},
      {"999", {6, "assistd failed to listen on control socket '999': Bad file descriptor"}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.value);
    Daemon d(Env{{"ANDROID_SOCKET_assistd", k.value}});
    d.start(false);
    EXPECT_EQ(d.wait_exit(), 255);
    EXPECT_TRUE(contains(d.logs(), k.line));
    // The library was started before the socket was looked for.
    EXPECT_EQ(d.calls(), (std::vector<std::string>{"cm_ksn_agps_init_permanent", "cm_agps_set_cb 1 1 1 1 1"}));
  }
}

TEST(AssistdConnection, NewClientReplacesTheOld) {
  Daemon d;
  d.start();
  Client a = d.connect();
  EXPECT_EQ(d.run(a, record(27, 1)).calls, (std::vector<std::string>{"cm_Sim_Status_Update 1 1"}));
  Client b = d.connect();
  EXPECT_TRUE(a.closed_within(5000));
  EXPECT_TRUE(contains(d.logs(), D("un-register fd(" + std::to_string(a.daemon_fd) + ") idx(1)")));
  EXPECT_TRUE(contains(d.logs(), D("registered fd_cnt(1)")));
  EXPECT_EQ(d.run(b, record(27, 2)).calls, (std::vector<std::string>{"cm_Sim_Status_Update 1 2"}));
  // Indications go to the new client.
  ASSERT_EQ(d.control("cb1\n3"), "ok\n");
  EXPECT_EQ(words(b.read(20)), (std::vector<int32_t>{1111, 3, -1, -1, -1}));
}

TEST(AssistdConnection, ClosedOrUnknownClientIsDropped) {
  Daemon d;
  d.start();
  {
    Client a = d.connect();
    d.run(a, record(13));
  }  // closed here
  ASSERT_GE(d.wait_log("assistd socket_msg_read: --> AGPS_CMD_UNKNOWN\r\n"), 0);
  EXPECT_TRUE(contains(d.logs(), {5, "safe_read(): n(0) len(20) errno(0)"}));
  EXPECT_TRUE(contains(d.logs(), {5, "safe_read(): ret(-1)"}));

  Client b = d.connect();
  EXPECT_EQ(d.run(b, record(23)).calls, (std::vector<std::string>{"cm_GPS_State 1"}));
  ASSERT_TRUE(b.send(record(0)));
  EXPECT_TRUE(b.closed_within(5000));
  ASSERT_GE(d.wait_log("assistd socket_msg_read: --> AGPS_CMD_UNKNOWN\r\n", 2), 0);

  Client c = d.connect();
  EXPECT_EQ(d.run(c, record(24)).calls, (std::vector<std::string>{"cm_GPS_State 0"}));
}

TEST(AssistdConnection, HeaderInPiecesIsRead) {
  Daemon d;
  d.start();
  Client c = d.connect();
  const std::string rec = record(28, 77);
  size_t calls = d.calls().size();
  ASSERT_TRUE(c.send(rec.substr(0, 6)));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  ASSERT_TRUE(c.send(rec.substr(6, 4)));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  ASSERT_TRUE(c.send(rec.substr(10)));
  ASSERT_TRUE(d.wait_call_count(calls + 1));
  EXPECT_EQ(d.calls()[calls], "cm_Sim_Status_Update 2 77");
  EXPECT_EQ(d.run(c, record(2)).calls, (std::vector<std::string>{"cm_ksn_agps_deinit"}));
}

TEST(AssistdConnection, StalledHeaderTimesOut) {
  Daemon d;
  d.start();
  Client c = d.connect();
  size_t before = d.logs().size();
  ASSERT_TRUE(c.send(record(28, 77).substr(0, 10)));
  EXPECT_TRUE(c.closed_within(10000));
  ASSERT_GE(d.wait_log("registered fd_cnt(1)"), 0);
  std::vector<LogLine> l = d.logs();
  std::vector<LogLine> tail(l.begin() + static_cast<long>(before), l.end());
  const std::vector<LogLine> expected = {
      D("assistd socket_msg_read: g_conn_fd(" + std::to_string(c.daemon_fd) + ")"),
      D("assistd socket_msg_read() 18:07:29\r\n"),
      {5, "safe_read: timed out reading (10/20)\n"},
      {6, "read failure!? 4294967295, Resource temporarily unavailable\n"},
      {5, "safe_read(): ret(-1)"},
      D("assistd socket_msg_read: --> AGPS_CMD_UNKNOWN\r\n"),
  };
  ASSERT_GE(tail.size(), expected.size());
  EXPECT_EQ(std::vector<LogLine>(tail.begin(), tail.begin() + static_cast<long>(expected.size())), expected);
  EXPECT_EQ(d.calls().size(), 2u);  // only the start-up calls
  EXPECT_TRUE(d.alive());
}

TEST(AssistdPeer, RefusedUserIsClosed) {
  Daemon d(Env{{"ASSISTD_ALLOWED_UIDS", std::to_string(getuid() + 1)}});
  d.start();
  Fd fd = d.connect_raw();
  const std::string prefix = "assistd refused client pid(" + std::to_string(getpid()) + ") uid(" +
                             std::to_string(getuid()) + "): user not allowed";
  int idx = d.wait_log(prefix);
  ASSERT_GE(idx, 0);
  EXPECT_EQ(d.logs()[static_cast<size_t>(idx)].level, 5);
  Client c;
  c.fd = std::move(fd);
  EXPECT_TRUE(c.closed_within(5000));
  EXPECT_EQ(d.count_log_prefix("assistd reg_poll: g_conn_fd("), 0u);
}

TEST(AssistdPeer, RefusalKeepsTheCurrentClient) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to connect as another user";
  // Invalid entries are skipped; root stays allowed, nobody is not.
  Daemon d(Env{{"ASSISTD_ALLOWED_UIDS", "abc,0"}});
  d.start();
  EXPECT_TRUE(contains(d.logs(), {6, "assistd ASSISTD_ALLOWED_UIDS: invalid user id 'abc' ignored"}));
  Client a = d.connect();
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (setgid(65534) != 0 || setuid(65534) != 0) _exit(2);
    Client other;
    other.fd = d.connect_raw();
    other.send(record(2));
    _exit(other.closed_within(5000) ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_GE(d.wait_log_prefix("assistd refused client pid("), 0);
  // The current client is still connected and served; nobody's DISABLE was
  // never handled.
  EXPECT_EQ(d.run(a, record(23)).calls, (std::vector<std::string>{"cm_GPS_State 1"}));
  for (const std::string& call : d.calls()) EXPECT_NE(call, "cm_ksn_agps_deinit");
}

TEST(AssistdPrivacy, PersonalDataOnlyAtDebugLevel) {
  Daemon d;
  d.start();
  Client c = d.connect();
  d.run(c, record(1, 1, 7275, 13, 9) + "supl.secret.x" + "10.9.8.7x");
  d.run(c, record(14, 1, 2, 15, 6) + "001019999999999" + "999888");
  d.run(c, record(34, 10) + "172.16.5.4");
  ASSERT_EQ(d.control("cb3\n1\nReqSecret\nClientSecret"), "ok\n");
  c.read(20 + 21);
  for (const LogLine& l : d.logs()) {
    for (const char* secret : {"supl.secret", "10.9.8.7", "0010199999", "999888", "172.16.5.4", "Secret"}) {
      if (l.text.find(secret) != std::string::npos) {
        EXPECT_EQ(l.level, 3) << l;
      }
    }
  }
}

// Random record streams from clients that come and go, close mid-record and
// flood; the daemon must stay alive and serve the next client.
// HN_ASSISTD_STRESS_SECONDS sets the duration (default 3).
TEST(AssistdStress, RandomStreamsLeaveTheDaemonServing) {
  const char* env = std::getenv("HN_ASSISTD_STRESS_SECONDS");
  const int seconds = env ? std::atoi(env) : 3;
  Daemon d;
  d.start();
  std::mt19937 rng(20261221);
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  int rounds = 0;
  while (std::chrono::steady_clock::now() < end) {
    Client c;
    c.fd = d.connect_raw();
    std::string stream;
    const int records = pick(1, 8);
    for (int r = 0; r < records; ++r) {
      int32_t code = pick(0, 9) == 0 ? static_cast<int32_t>(rng()) : pick(-2, 45);
      if (code == 0) code = 18;  // keep the client for the rest of the stream
      int32_t w[4];
      for (int32_t& x : w) {
        int kind = pick(0, 3);
        x = kind == 0 ? static_cast<int32_t>(rng()) : kind == 1 ? pick(-1, 300) : pick(0, 40);
      }
      stream += record(code, w[0], w[1], w[2], w[3]);
      const int tail = pick(0, 3) == 0 ? pick(0, 400) : pick(0, 70);
      for (int i = 0; i < tail; ++i) stream += static_cast<char>(rng());
    }
    switch (pick(0, 4)) {
      case 0: stream.resize(stream.size() - static_cast<size_t>(pick(1, 19)) % stream.size()); break;  // mid-record
      case 1: stream += std::string(static_cast<size_t>(pick(20000, 60000)), '\x12'); break;        // flood
      default: break;
    }
    fcntl(c.fd.get(), F_SETFL, O_NONBLOCK);
    send(c.fd.get(), stream.data(), stream.size(), MSG_NOSIGNAL);
    if (pick(0, 3) == 0) d.control("cb3\n" + std::to_string(rounds) + "\nreq\nclient");
    std::this_thread::sleep_for(std::chrono::milliseconds(pick(0, 250)));
    char buf[4096];
    while (recv(c.fd.get(), buf, sizeof buf, MSG_DONTWAIT) > 0) {
    }
    ++rounds;
  }
  ASSERT_TRUE(d.alive());
  Client last = d.connect();
  // Records of earlier clients can still be queued in the daemon; round trips
  // until one adds no library call leave only the final command's effect.
  for (size_t before = static_cast<size_t>(-1); before != d.calls().size();) {
    before = d.calls().size();
    d.run(last, "");
  }
  EXPECT_EQ(d.run(last, record(2)).calls, (std::vector<std::string>{"cm_ksn_agps_deinit"}));
  EXPECT_TRUE(d.alive());
  std::printf("%d client rounds\n", rounds);
}
