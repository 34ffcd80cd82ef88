// The server and client over real abstract sockets, with kelpeer as the
// calling runtime in its own process.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "host/av_server.h"
#include "host/kel_protocol.h"
#include "host/kel_tables.h"
#include "host/transport.h"
#include "host/video_host.h"
#include "host/video_rtp_client.h"

namespace {

std::string Prefix() {
  static std::atomic<int> n{0};
  return "hntest_" + std::to_string(getpid()) + "_" + std::to_string(n++) + "_";
}

// Answers like a plain video host; remembers what arrived.
struct StubTarget : VideoRTPInterface {
  std::vector<Kel::ByteString> packets;
  int32_t lastFps = -1;
  int32_t Reserved2() override { return 0; }
  bool Reserved3() override { return true; }
  bool Reserved4() override { return true; }
  bool GetCodecCount(int32_t* c) override {
    *c = 1;
    return true;
  }
  bool GetCodec(int32_t index, KelCodecRecord* c) override {
    if (index != 0) return false;
    *c = {0x34363248, 1, 1};
    return true;
  }
  bool GetMaxSendingResolution(int32_t* r) override {
    *r = 2;
    return true;
  }
  bool GetSizeByIndex(int32_t, KelSizeRecord*) override { return false; }
  bool GetMaxReceivingResolution(int32_t* r) override {
    *r = 3;
    return true;
  }
  bool GetSizePairByIndex(int32_t, KelSizePairRecord*) override { return false; }
  bool GetIntProperty(int32_t, int32_t, int32_t*) override { return false; }
  bool SetIntProperty(int32_t, int32_t, int32_t) override { return false; }
  bool GetStringProperty(int32_t p, int32_t, Kel::String* v) override {
    if (p == -1) *v = "_vidhost_";
    return false;
  }
  bool SetStringProperty(int32_t, int32_t, const Kel::String&) override { return false; }
  bool GetBinaryProperty(int32_t, int32_t, Kel::ByteString*) override { return false; }
  bool SetBinaryProperty(int32_t, int32_t, const Kel::ByteString&) override { return false; }
  bool RequestKeyFrame() override { return true; }
  bool RequestRecoveryFrame(int32_t) override { return true; }
  bool SetBitrate(int32_t) override { return true; }
  bool SetFramerate(int32_t fps) override {
    lastFps = fps;
    return true;
  }
  bool SetMaxPacketSize(int32_t) override { return true; }
  bool StartReceiving(int32_t, int32_t, int32_t) override { return true; }
  void ReceiveRtpPacket(const Kel::ByteString& p) override { packets.push_back(p); }
  void ReceiveFrame(const Kel::ByteString&, int32_t) override {}
  bool StopReceiving() override { return true; }
  bool StartSending(int32_t, int32_t, int32_t, int32_t, int32_t, int32_t) override { return true; }
  bool StopSending() override { return true; }
  bool TextRequest(const Kel::String&, Kel::String* a) override {
    *a = "";
    return true;
  }
  bool Reserved24() override { return true; }
  bool Reserved25() override { return true; }
};

// The video host's server side, served on a thread until a command fails;
// calls go to the stub unless another target is given.
struct Host {
  std::string prefix = Prefix();
  StubTarget target;
  Kel::VideoRTPServer server;
  int lastStatus = -1;
  int served = 0;
  std::thread thread;

  explicit Host(VideoRTPInterface* other = nullptr) {
    server.SetTarget(other ? other : &target);
    thread = std::thread([this] {
      std::string key = prefix + "vidrtp_from_tallixkit_key";
      if (!server.ServerConnect(key.c_str(), 0)) return;
      int st;
      while ((st = server.ProcessCommands()) == 0) ++served;
      lastStatus = st;
      server.Disconnect();
    });
  }
  ~Host() {
    server.Disconnect();
    Finish();
  }
  // Waits for the serving thread (it ends when the peer goes); its results
  // are read only after this.
  void Finish() {
    if (thread.joinable()) thread.join();
  }
};

// Runs kelpeer with the script; returns its output lines.
std::vector<std::string> RunPeer(const std::string& prefix, const std::string& script) {
  char path[] = "/tmp/kelpeer_XXXXXX";
  int fd = mkstemp(path);
  EXPECT_GE(fd, 0);
  EXPECT_EQ(write(fd, script.data(), script.size()), static_cast<ssize_t>(script.size()));
  close(fd);
  std::string cmd = std::string(HN_BIN_DIR) + "/kelpeer " + prefix + " < " + path + " 2>/dev/null";
  FILE* p = popen(cmd.c_str(), "r");
  std::vector<std::string> lines;
  char* buf = nullptr;
  size_t cap = 0;
  while (p && getline(&buf, &cap, p) > 0) {
    std::string l(buf);
    if (!l.empty() && l.back() == '\n') l.pop_back();
    lines.push_back(l);
  }
  free(buf);
  if (p) pclose(p);
  unlink(path);
  return lines;
}

}  // namespace

TEST(KelServer, AnswersCallsAndErrorsByteForByte) {
  Host host;
  auto out = RunPeer(host.prefix,
                     "raw 5A520001077A\nresponse\n"
                     "raw 5A52001AAC027A\nresponse\n"
                     "call 27 4\nresponse\n"
                     "call 6 8 i:1:0\nresponse\n"
                     "call 6 9 i:1:1\nresponse\n"
                     "call 9 10 i:1:-1 i:2:0\nresponse\n"
                     "call 5 11 S:0:extra\nresponse\n"
                     "call 16 12 i:1:15 u:9:1\nresponse\n");
  std::vector<std::string> want = {
      "response 5A720754026903407A",
      "response 5A72AC024E7A",
      "response 5A72044E7A",
      // 'T' tag 3, then '{' tag 4: {1 i 0x34363248, 2 i 1, 3 e 1}; index 1: false
      "response 5A72085403" "7B04" "6901" "90C9B1C306" "690202" "650301" "7A7A",
      "response 5A72094603" "7B04" "690100" "690200" "650300" "7A7A",
      "response 5A720A4601" "5302095F766964686F73745F" "7A",
      "response 5A720B690102540" "27A",
      "response 5A720C54017A",
  };
  EXPECT_EQ(out, want);
  host.Finish();
  EXPECT_EQ(host.target.lastFps, 15);
}

// The video host's own answers on the wire, through kelpeer: the codec
// record, the 40-byte receiving record (eighth word 600), a property it does
// not have, the constraint record at 40 and at 39 bytes, and the string
// property -1.
TEST(KelServer, VideoHostAnswersByteForByte) {
  Kel::VideoRTPClient client;  // never connected: the host's own calls are dropped
  VideoHost live(&client);
  Host host(&live);
  const std::string zeros40(80, '0');
  auto out = RunPeer(host.prefix,
                     "call 6 1 i:1:0\nresponse\n"
                     "call 11 2 i:1:3 i:2:0\nresponse\n"
                     "call 11 3 i:1:2 i:2:0\nresponse\n"
                     "call 12 4 i:1:4 i:2:0 B:3:" + zeros40 + "\nresponse\n"
                     "call 12 5 i:1:4 i:2:0 B:3:" + zeros40.substr(2) + "\nresponse\n"
                     "call 9 6 i:1:-1 i:2:0\nresponse\n");
  const std::vector<std::string> want = {
      // 'T' tag 3, then '{' tag 4: {1 i 0x34363248, 2 i 1, 3 e 1}
      "response 5A720154037B04690190C9B1C306690202650301" "7A7A",
      // 'B' tag 1 of 40 bytes: 66, 224, 30, 0, 0, 0, 0, 600, 0, 0; 'T' tag 2
      "response 5A72024201" "28" "42000000" "E0000000" "1E000000" "00000000" "00000000" "00000000" "00000000"
      "58020000" "00000000" "00000000" "5402" "7A",
      // no such property: 'F' (the value field's content is not meaningful then)
      "",
      "response 5A720454017A",
      "response 5A720546017A",
      "response 5A72064601" "5302095F766964686F73745F" "7A",
  };
  ASSERT_EQ(out.size(), want.size());
  const std::string unknown = out[2];
  out[2].clear();
  EXPECT_EQ(out, want);
  EXPECT_EQ(unknown.substr(0, 19), "response 5A72034201");
  EXPECT_EQ(unknown.substr(unknown.size() - 6), "46027A");
  host.Finish();
}

TEST(KelServer, BadInputEndsTheConnection) {
  struct Case {
    const char* script;
    int status;
  } cases[] = {
      {"raw 5A47\nclosed\n", 1},                 // property request 'ZG'
      {"call 7 1 i:1:0 N\nclosed\n", 1},         // 'N' inside the arguments
      {"raw 41\nclosed\n", 1},                   // not 'Z'
      {"raw 5A520013014201FFFFFFFF0F\nclosed\n", 1},  // byte count beyond the limit
      {"call 1 1 i:2:0 i:1:0\nclosed\n", 1},     // descending tags
  };
  for (auto& c : cases) {
    Host host;
    auto out = RunPeer(host.prefix, c.script);
    EXPECT_EQ(out, std::vector<std::string>{"closed"}) << c.script;
    host.Finish();
    EXPECT_EQ(host.lastStatus, c.status) << c.script;
  }
}

TEST(KelServer, OneWayPacketsHaveNoResponse) {
  Host host;
  auto out = RunPeer(host.prefix, "call 19 1 B:1:80E00001\ncall 19 2 B:1:\ncall 1 3\nresponse\n");
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0], "response 5A720354026903407A");
  host.Finish();
  ASSERT_EQ(host.target.packets.size(), 2u);
  EXPECT_EQ(host.target.packets[0].Size(), 4);
  EXPECT_EQ(host.target.packets[1].Size(), 0);
}

TEST(KelClient, CallsReachTheRuntimeWhole) {
  std::string prefix = Prefix();
  // The peer needs the host's server socket to start; a bare listener does.
  Kel::AVTransportWrapper server;
  std::thread accept([&] { server.Connect((prefix + "vidrtp_from_tallixkit_key").c_str(), true, 0); });
  std::vector<std::string> out;
  std::thread peer([&] { out = RunPeer(prefix, "listen\nrecv\nrecv\nrecv\n"); });
  Kel::VideoRTPClient client;
  ASSERT_EQ(client.Transport().Connect((prefix + "vidrtp_to_tallixkit_key").c_str(), false, 10000), 1);
  const uint8_t p[3] = {0xA1, 0xA2, 0xA3};
  client.Call1(p, 3);
  std::vector<uint8_t> big(70000, 0x55);
  std::thread t1([&] { client.Call2(big.data(), static_cast<int32_t>(big.size()), -1); });
  std::thread t2([&] { client.Call2(big.data(), static_cast<int32_t>(big.size()), 32); });
  t1.join();
  t2.join();
  peer.join();
  client.Transport().Disconnect();
  server.Disconnect();
  accept.join();
  ASSERT_EQ(out.size(), 3u);
  EXPECT_EQ(out[0], "call 5A52000100420103A1A2A37A");
  // Two 70000-byte frames, each whole, with call ids 1 and 2 in some order.
  std::string body = "42" "01" "F0A204" + std::string(140000, '5');
  for (int i = 1; i < 3; ++i) {
    ASSERT_GT(out[static_cast<size_t>(i)].size(), 20u);
    EXPECT_EQ(out[static_cast<size_t>(i)].substr(0, 13), "call 5A520002");
    EXPECT_NE(out[static_cast<size_t>(i)].find(body), std::string::npos);
  }
  EXPECT_NE(out[1].substr(13, 2), out[2].substr(13, 2));
}

TEST(KelClient, KeepsNotificationsThatArriveBeforeAResponse) {
  std::string prefix = Prefix();
  Kel::AVTransportWrapper server;
  std::thread accept([&] { server.Connect((prefix + "vidrtp_from_tallixkit_key").c_str(), true, 0); });
  std::vector<std::string> out;
  // An event, a change notification, then the response; the peer then waits
  // for the client's next call.
  std::thread peer([&] {
    out = RunPeer(prefix, "listen\nreply 5A450304" "690104" "7A" "5A4302" "5D5D7A" "5A72" "05" "7A\nrecv\n");
  });
  Kel::AVTransportWrapper toRuntime;
  ASSERT_EQ(toRuntime.Connect((prefix + "vidrtp_to_tallixkit_key").c_str(), false, 10000), 1);
  Kel::Protocol coder(toRuntime, Kel::ClientTable());
  char letter = 0;
  ASSERT_EQ(coder.rd_reply_command(&letter), 0);
  EXPECT_EQ(letter, 'r');
  uint32_t callId = 0;
  ASSERT_EQ(coder.ReadVarint(&callId), 0);
  EXPECT_EQ(callId, 5u);
  EXPECT_EQ(coder.skip_parms(), 0);

  ASSERT_EQ(coder.rd_notification_command(&letter), 0);
  EXPECT_EQ(letter, 'E');
  uint32_t cls = 0, ev = 0;
  EXPECT_EQ(coder.rd_event(&cls, &ev, nullptr), 0);
  EXPECT_EQ(cls, 3u);
  EXPECT_EQ(ev, 4u);
  ASSERT_EQ(coder.rd_notification_command(&letter), 0);
  EXPECT_EQ(letter, 'C');
  std::vector<uint32_t> list;
  EXPECT_EQ(coder.rd_change_list(&list), 0);
  EXPECT_EQ(list, std::vector<uint32_t>{2});
  EXPECT_EQ(coder.rd_change_list(&list), Kel::Protocol::END_OF_LIST);
  EXPECT_EQ(coder.KeptBytes(), 0u);

  Kel::Record call(Kel::ClientTable(), Kel::kCall1Args);
  EXPECT_EQ(coder.wr_call(1, call), 0);
  peer.join();
  toRuntime.Disconnect();
  server.Disconnect();
  accept.join();
  EXPECT_EQ(out, std::vector<std::string>{"call 5A520001004201007A"});
}

TEST(KelPropertyLists, ReachTheRuntimeOverBothSockets) {
  std::string prefix = Prefix();
  Kel::AVTransportWrapper server;
  std::thread accept([&] { server.Connect((prefix + "vidrtp_from_tallixkit_key").c_str(), true, 0); });
  std::vector<std::string> out;
  std::thread peer([&] { out = RunPeer(prefix, "listen\ndrain-calls\ndrain\n"); });
  Kel::AVTransportWrapper toRuntime;
  ASSERT_EQ(toRuntime.Connect((prefix + "vidrtp_to_tallixkit_key").c_str(), false, 10000), 1);
  Kel::Protocol client(toRuntime, Kel::ClientTable());
  EXPECT_EQ(client.wr_property_request({{{1, 2}, 3, {4}}}), 0);
  toRuntime.Disconnect();

  accept.join();
  Kel::Protocol coder(server, Kel::ServerTable());
  Kel::FieldValue fps;
  fps.SetInt(-1);
  EXPECT_EQ(coder.wr_property_list_start('C'), 0);
  EXPECT_EQ(coder.wr_property(7, 8, 1, 'i', &fps), 0);
  EXPECT_EQ(coder.wr_property_list_end(), 0);
  EXPECT_EQ(coder.wr_property_list_start('g'), 0);
  EXPECT_EQ(coder.wr_property(9, 10, 2, 'S', nullptr), 0);
  EXPECT_EQ(coder.wr_property_list_end(), 0);
  server.Disconnect();
  peer.join();
  EXPECT_EQ(out, (std::vector<std::string>{"bytes 5A47012C025D03045D5D7A",
                                           "bytes 5A4307086901015D5D5D7A" "5A67090A4E025D5D5D7A"}));
}

TEST(KelTransport, KeysConnectTimeoutsAndRefusals) {
  // The longest key a socket name holds, unique to this process.
  std::string k106(106, 'k'), k107(107, 'k');
  const std::string prefix = Prefix();
  k106.replace(0, prefix.size(), prefix);
  Kel::AVTransportWrapper s;
  std::thread t([&] { EXPECT_EQ(s.Connect(k106.c_str(), true, 0), 1); });
  Kel::AVTransportWrapper c;
  // Generous: the connect returns as soon as the server listens, which can
  // take long on a loaded emulator.
  EXPECT_EQ(c.Connect(k106.c_str(), false, 10000), 1);
  t.join();
  EXPECT_EQ(c.Connect(k106.c_str(), false, 500), 0);  // already connected
  // A peer closing its end makes the next read fail.
  s.Disconnect();
  uint8_t b;
  EXPECT_EQ(c.bl_read_bytes(1, &b), 1);
  c.Disconnect();
  EXPECT_EQ(c.bl_start_encoding(0), 2);

  Kel::AVTransportWrapper tooLong;
  EXPECT_EQ(tooLong.Connect(k107.c_str(), false, 100), 0);
  auto start = std::chrono::steady_clock::now();
  Kel::AVTransportWrapper nobody;
  EXPECT_EQ(nobody.Connect((Prefix() + "nobody").c_str(), false, 500), 0);
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
  EXPECT_GE(ms, 450);
  EXPECT_LT(ms, 20000);  // bounded, with room for a loaded machine

  // A peer of another user is refused (only checkable as root).
  if (getuid() == 0) {
    std::string key = Prefix() + "uid";
    Kel::AVTransportWrapper srv;
    std::atomic<int> got{-1};
    std::thread acc([&] { got = srv.Connect(key.c_str(), true, 1500); });
    usleep(100000);
    pid_t pid = fork();
    if (pid == 0) {
      if (setuid(65534) != 0) _exit(3);
      int fd = socket(AF_UNIX, SOCK_STREAM, 0);
      sockaddr_un a{};
      a.sun_family = AF_UNIX;
      memcpy(a.sun_path + 1, key.data(), key.size());
      _exit(connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 ? 0 : 4);
    }
    int wst = 0;
    waitpid(pid, &wst, 0);
    acc.join();
    EXPECT_EQ(got, 0);
  }
}

TEST(KelTransport, CloseFromAnotherThreadWakesTheReader) {
  std::string key = Prefix() + "close";
  Kel::AVTransportWrapper s, c;
  std::thread t([&] { s.Connect(key.c_str(), true, 0); });
  ASSERT_EQ(c.Connect(key.c_str(), false, 10000), 1);
  t.join();
  std::atomic<int> st{-1};
  std::thread reader([&] {
    uint8_t b;
    st = s.bl_read_bytes(1, &b);
  });
  usleep(50000);
  s.Disconnect();
  reader.join();
  EXPECT_EQ(st, 1);
  // A server waiting for a peer is woken the same way.
  Kel::AVTransportWrapper w;
  std::atomic<int> r{-1};
  std::thread waiter([&] { r = w.Connect((Prefix() + "wait").c_str(), true, 0); });
  usleep(100000);
  w.Disconnect();
  waiter.join();
  EXPECT_EQ(r, 0);
}
