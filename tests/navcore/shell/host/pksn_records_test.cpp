// The command table's records and the SUPL road in-process: what lands in
// the engine queue for a command, the engine's result for it, and the
// scrambled answer to the SUPL peer.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "navcore/shell/host/pksn_socat.h"
#include "navcore/shell/test_util.h"
#include "shell/engine/pksn_engine.h"
#include "shell/host/pksn_input.h"
#include "shell/host/pksn_table.h"
#include "shell/host/prop.h"
#include "shell/host/supl_text.h"
#include "shell/os/queue.h"

namespace {

using nctest::pksn_wrap;

struct Posted {
  uint16_t id = 0;
  std::vector<uint8_t> payload;
};

// Every message the commands left in the engine queue, in order.
std::vector<Posted> take_queue() {
  std::vector<Posted> out;
  while (ruk_queue_count() > 0) {
    ruk_msg* m = nullptr;
    if (ruk_msg_recv(&m) != 0) break;
    const uint8_t* p = ruk_msg_payload(m);
    out.push_back({m->id, std::vector<uint8_t>(p, p + m->len)});
    ruk_msg_free(m);
  }
  return out;
}

std::vector<Posted> dispatch(const std::vector<double>& f, int source = 0) {
  double fields[PKSN_FIELDS] = {};
  for (size_t i = 0; i < f.size() && i < PKSN_FIELDS; ++i) fields[i] = f[i];
  pksn_dispatch(fields, source);
  return take_queue();
}

uint16_t le16(const std::vector<uint8_t>& p, size_t at) { return static_cast<uint16_t>(p[at] | (p[at + 1] << 8)); }

class PksnRecords : public ::testing::Test {
 protected:
  void SetUp() override {
    ruk_queue_init();
    take_queue();
  }
};

TEST_F(PksnRecords, CommandRecordsCarryTheirFieldsAtTheirPositions) {
  // 720 with a count of 15 and sixty fields: 11 entries, every field past
  // the 48th read as 0 (entry 9 takes fields 49..53 of the sentence).
  std::vector<double> f = {720, 70000, 3, 15};
  for (int i = 4; i < 64; ++i) f.push_back(i);
  std::vector<Posted> q = dispatch(f);
  ASSERT_EQ(q.size(), 1u);
  EXPECT_EQ(q[0].id, 303);
  ASSERT_EQ(q[0].payload.size(), 104u);
  const std::vector<uint8_t>& r = q[0].payload;
  EXPECT_EQ(le16(r, 0), 720);
  EXPECT_EQ(r[4] | r[5] << 8 | r[6] << 16, 70000);
  EXPECT_EQ(r[8], 3);
  EXPECT_EQ(r[9], 11);
  EXPECT_EQ(r[10], 4);                   // entry 0: fields 4..8
  EXPECT_EQ(le16(r, 14), 7);
  EXPECT_EQ(r[10 + 8 * 8], 44);          // entry 8: fields 44..48
  EXPECT_EQ(r[10 + 8 * 8 + 4], 47);
  for (int k = 9; k < 11; ++k)
    for (int b = 0; b < 8; ++b) EXPECT_EQ(r[10 + 8 * k + b], 0) << k;
  // From the SUPL peer the same record goes as message 304.
  q = dispatch({725, 9, 5, 2, 7, 1000}, PKSN_SRC_SUPL);
  ASSERT_EQ(q.size(), 1u);
  EXPECT_EQ(q[0].id, 304);
  EXPECT_EQ(q[0].payload[12], 2);
  EXPECT_EQ(q[0].payload[14], 7);
  EXPECT_EQ(le16(q[0].payload, 16), 1000);
}

TEST_F(PksnRecords, SvMaskAndSettingFourGoThroughTheEngineQueue) {
  std::vector<Posted> q = dispatch({304, 3, 5, 40, 0});
  ASSERT_GE(q.size(), 1u);
  EXPECT_EQ(q[0].id, RUK_MSG_SV_MASK);
  ASSERT_EQ(q[0].payload.size(), 32u);
  for (int i = 0; i < 32; ++i) EXPECT_EQ(q[0].payload[i], i == 4 ? 1 : 0) << i;
  q = dispatch({304, 33});
  EXPECT_TRUE(q.empty());  // refused: nothing posted (its flag-2 reply goes straight out)
  q = dispatch({316, 1});
  ASSERT_EQ(q.size(), 2u);  // the value, then the acknowledgement
  EXPECT_EQ(q[0].id, RUK_MSG_NAV_SETTING4);
  EXPECT_EQ(q[0].payload[0], 1);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(q[1].payload.data())), pksn_wrap("PKSN001,316,3"));
  q = dispatch({316, 2});
  ASSERT_EQ(q.size(), 1u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(q[0].payload.data())), pksn_wrap("PKSN001,316,2"));
}

TEST_F(PksnRecords, SuplTextsAreUnscrambledAndTheirResultsGoBackScrambled) {
  nctest::TempDir dir;
  const std::string path = dir.file("ruk2supl");
  nctest::EnvVar peer("NAVCORE_SUPL_PEER", path);
  int s = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::snprintf(addr.sun_path, sizeof(addr.sun_path), "%s", path.c_str());
  ASSERT_EQ(bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0);
  const int saved = g_ruk_config.SUPL_enabled;
  g_ruk_config.SUPL_enabled = 1;
  nctest::SinkCapture sink;

  auto scrambled = [](const std::string& text) {
    std::vector<uint8_t> b(text.begin(), text.end());
    supl_text_scramble(b.data(), b.data(), b.size());
    return b;
  };
  std::vector<uint8_t> t = scrambled(pksn_wrap("PKSN711,5,3FC,1,2,3,4,5,6,7,8"));
  EXPECT_EQ(pksn_supl_input(t.data(), t.size()), 0);
  std::vector<Posted> q = take_queue();
  ASSERT_EQ(q.size(), 1u);
  ASSERT_EQ(q[0].id, 304);
  EXPECT_EQ(le16(q[0].payload, 0), 711);
  EXPECT_EQ(q[0].payload[4], 5);
  EXPECT_EQ(le16(q[0].payload, 6), 0x3FC);
  // The engine takes it: the result goes to the command port and,
  // scrambled, to the SUPL peer.
  pksn_engine_command(q[0].payload.data(), q[0].payload.size(), PKSN_SRC_SUPL);
  const std::string want = pksn_wrap("PKSN001,711,3");
  EXPECT_EQ(sink.take(), want);
  uint8_t dgram[300];
  ssize_t n = recv(s, dgram, sizeof(dgram), MSG_DONTWAIT);
  ASSERT_EQ(n, static_cast<ssize_t>(6 + want.size() + 1));
  EXPECT_EQ(dgram[2], 2);  // type 2, a sentence
  EXPECT_EQ(static_cast<size_t>(dgram[4] | dgram[5] << 8), want.size());
  supl_text_unscramble(dgram + 6, dgram + 6, want.size());
  EXPECT_EQ(std::string(reinterpret_cast<char*>(dgram + 6), want.size()), want);
  // A record input after it answers the same way (the last record's source).
  uint8_t rec[28] = {243 & 0xFF, 243 >> 8};
  pksn_engine_message(305, rec, sizeof(rec));
  EXPECT_EQ(sink.take(), pksn_wrap("PKSN001,243,3"));
  EXPECT_GT(recv(s, dgram, sizeof(dgram), MSG_DONTWAIT), 0);

  // Refused texts: a wrong checksum, a bad field, 256 bytes.
  for (const std::string& bad : {pksn_wrap("PKSN000").replace(9, 1, "0"), pksn_wrap("PKSN299,1,XYZ,1"),
                                 "$" + std::string(253, 'A') + "\r\n"}) {
    t = scrambled(bad);
    EXPECT_EQ(pksn_supl_input(t.data(), t.size()), -1) << bad;
  }
  EXPECT_TRUE(take_queue().empty());
  g_ruk_config.SUPL_enabled = saved;
  close(s);
}

}  // namespace
