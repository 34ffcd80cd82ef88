// Library callbacks fired from the stand-in's own thread, and the inform
// command: the indication records and texts the client receives.
#include "daemon_harness.h"

#include <gtest/gtest.h>

#include <sys/socket.h>

#include <string>
#include <vector>

using namespace assistd_test;

namespace {

LogLine D(const std::string& t) { return {3, t}; }

std::vector<LogLine> indication_logs(int fd, const std::vector<int32_t>& rec) {
  return {D("=> assistd ksn_agps_indication g_conn_fd[" + std::to_string(fd) + "]"),
          D("=> assistd ksn_agps_indication: (" + std::to_string(rec[0]) + ") [" + std::to_string(rec[1]) + "] [" +
            std::to_string(rec[2]) + "] [" + std::to_string(rec[3]) + "] [" + std::to_string(rec[4]) + "]\r\n")};
}

std::vector<LogLine> requestor_logs(const std::string& req, const std::string& client) {
  return {D("[ASSISTD] ========================"),
          D("[ASSISTD] requestor_id_len: " + std::to_string(req.size())),
          D("[ASSISTD] Requestor: " + req),
          D("\r\n"),
          D("[ASSISTD] client_name_len: " + std::to_string(client.size())),
          D("[ASSISTD] Client Name: " + client),
          D("[ASSISTD] ========================")};
}

bool contains_line(const std::vector<LogLine>& logs, const LogLine& line) {
  for (const LogLine& l : logs) {
    if (l == line) return true;
  }
  return false;
}

std::vector<LogLine> concat(std::vector<LogLine> a, const std::vector<LogLine>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

struct Fired {
  std::vector<int32_t> record;
  std::string texts;
  std::vector<LogLine> logs;
};

// Sends a control command and collects what reaches the client: one record
// and `text_bytes` bytes after it.
Fired fire(Daemon& d, Client& c, const std::string& command, size_t text_bytes) {
  size_t before = d.logs().size();
  EXPECT_EQ(d.control(command), "ok\n") << command;
  Fired f;
  f.record = words(c.read(20));
  f.texts = c.read(text_bytes);
  std::vector<LogLine> l = d.logs();
  f.logs.assign(l.begin() + static_cast<long>(before), l.end());
  return f;
}

}  // namespace

TEST(AssistdIndications, CallbacksReachTheClient) {
  Daemon d;
  d.start();
  Client c = d.connect();
  const int fd = c.daemon_fd;
  const std::string full(256, 'R');
  struct Case {
    std::string command;
    std::vector<int32_t> record;
    std::string texts;
    std::vector<LogLine> extra_logs;  // before the indication lines
  } cases[] = {
      {"cb1\n7", {1111, 7, -1, -1, -1}, "", {}},
      {"cb2\n-2", {2222, -2, -1, -1, -1}, "", {}},
      {"cb4\n123456", {4444, 123456, -1, -1, -1}, "", {}},
      {"cb3\n9\nAlice\nBob", {3333, 9, 5, 3, -1}, "AliceBob", requestor_logs("Alice", "Bob")},
      {"cb3\n9\n\n", {3333, 9, -1, -1, -1}, "", requestor_logs("", "")},
      {"cb3\n9\n\nCarl", {3333, 9, -1, 4, -1}, "Carl", requestor_logs("", "Carl")},
      {"cb3\n9\nDora\n", {3333, 9, 4, -1, -1}, "Dora", requestor_logs("Dora", "")},
      {"cb3\n4", {3333, 4, -1, -1, -1}, "", {}},
      {"cb3\n1\n" + full + "\nBob", {3333, 1, 256, 3, -1}, full + "Bob", requestor_logs(full, "Bob")},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.command.substr(0, 20));
    Fired f = fire(d, c, k.command, k.texts.size());
    EXPECT_EQ(f.record, k.record);
    EXPECT_EQ(f.texts, k.texts);
    EXPECT_EQ(f.logs, concat(k.extra_logs, indication_logs(fd, k.record)));
  }
  // Nothing more was written than the records and texts above.
  EXPECT_EQ(c.read(1, 200), "");
}

TEST(AssistdIndications, GpsControlRecords) {
  Daemon d;
  d.start();
  Client c = d.connect();
  struct Case {
    int type;
    int32_t code;
    std::string line;
  } cases[] = {
      {1, 9000, "CM: -->assistd open open gps OK!"},
      {0, 9001, "CM: -->assistd close close gps OK!"},
      {2, 9002, "CM: -->assistd reset gps OK!"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.type);
    Fired f = fire(d, c, "cb5\n" + std::to_string(k.type), 0);
    EXPECT_EQ(f.record, (std::vector<int32_t>{k.code, -1, -1, -1, -1}));
    EXPECT_EQ(f.logs, (std::vector<LogLine>{D(k.line)}));
  }
  size_t before = d.logs().size();
  ASSERT_EQ(d.control("cb5\n7"), "ok\n");
  std::vector<LogLine> l = d.logs();
  const std::string bar = "=================== Error! Error! Error!========================";
  EXPECT_EQ(std::vector<LogLine>(l.begin() + static_cast<long>(before), l.end()),
            (std::vector<LogLine>{{6, bar}, {6, "====== CM: ksn_agps_open_gps()--> error opengps command !======="}, {6, bar}}));
  EXPECT_EQ(c.read(1, 200), "");
}

TEST(AssistdIndications, InformSendsIndications) {
  Daemon d;
  d.start();
  Client c = d.connect();
  for (int type : {2, 3, 4}) {
    SCOPED_TRACE(type);
    const std::vector<int32_t> rec = {type == 4 ? 4444 : 3333, -1, -1, -1, -1};
    Daemon::Effect e = d.run(c, record(10, type));
    EXPECT_EQ(words(c.read(20)), rec);
    EXPECT_EQ(e.logs, concat({D("assistd msg_read: (10) --> AGPS_CMD_INFORM\r\n"), D("inform: " + std::to_string(type))},
                             indication_logs(c.daemon_fd, rec)));
    EXPECT_TRUE(e.calls.empty());
  }
}

TEST(AssistdIndications, CallbackWithoutClientIsDropped) {
  Daemon d;
  d.start();
  size_t before = d.logs().size();
  ASSERT_EQ(d.control("cb1\n5"), "ok\n");
  std::vector<LogLine> l = d.logs();
  EXPECT_EQ(std::vector<LogLine>(l.begin() + static_cast<long>(before), l.end()),
            (std::vector<LogLine>{D("=> assistd ksn_agps_indication g_conn_fd[-1]"),
                                  {5, "safe_write(): n(-1) len(20) errno(9)"},
                                  {6, "write failure!? Bad file descriptor\n"},
                                  D("=> assistd ksn_agps_indication: (1111) [5] [-1] [-1] [-1]\r\n")}));
  EXPECT_TRUE(d.alive());
  // The next client is served and receives later indications.
  Client c = d.connect();
  ASSERT_EQ(d.control("cb2\n6"), "ok\n");
  EXPECT_EQ(words(c.read(20)), (std::vector<int32_t>{2222, 6, -1, -1, -1}));
}

TEST(AssistdIndications, CallbacksRegisteredAgainFireInOrder) {
  Daemon d;
  d.start();
  Client c = d.connect();
  d.run(c, record(1, 0, 0, 0, 0));
  d.run(c, record(41));
  int32_t expected[] = {1111, 2222, 3333, 4444};
  const char* commands[] = {"cb1\n1", "cb2\n1", "cb3\n1", "cb4\n1"};
  for (int i = 0; i < 4; ++i) {
    ASSERT_EQ(d.control(commands[i]), "ok\n");
    EXPECT_EQ(words(c.read(20))[0], expected[i]);
  }
  int sets = 0;
  for (const std::string& call : d.calls()) sets += call == "cm_agps_set_cb 1 1 1 1 1";
  EXPECT_EQ(sets, 3);  // start-up, ENABLE, ENABLE_NILR
}

TEST(AssistdIndications, ClientThatStoppedReadingDoesNotEndTheDaemon) {
  Daemon d;
  d.start();
  Client c = d.connect();
  // The client's read side is shut: writes to it fail with EPIPE, which must
  // not raise SIGPIPE in the daemon.
  ASSERT_EQ(shutdown(c.fd.get(), SHUT_RD), 0);
  ASSERT_EQ(d.control("cb1\n1"), "ok\n");
  EXPECT_TRUE(contains_line(d.logs(), {5, "safe_write(): n(-1) len(20) errno(32)"}));
  EXPECT_TRUE(contains_line(d.logs(), {6, "write failure!? Broken pipe\n"}));
  ASSERT_TRUE(d.alive());
  EXPECT_EQ(d.run(c, record(23)).calls, (std::vector<std::string>{"cm_GPS_State 1"}));
}
