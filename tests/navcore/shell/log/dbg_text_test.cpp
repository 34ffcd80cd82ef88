// Debug sentence and record framing, the record field scramble and the
// per-epoch debug dump.
#include <gtest/gtest.h>

#include <string>

#include "shell/link/chip_cmds.h"
#include "shell/link/chip_link.h"
#include "shell/log/dbg_text.h"
#include "shell/log/dbglog.h"
#include "shell/engine/debug_dump.h"
#include "shell/link/dtt_records.h"
#include "shell/os/nmea_checksum.h"
#include "solution/engine_ctx.h"
#include "navcore/shell/test_util.h"

namespace {

std::string take(ruk_ring* r) {
  std::string s;
  while (!ring_is_empty(r)) s.push_back(static_cast<char>(ring_get(r)));
  return s;
}

std::string scrambled(const std::string& text) {
  uint8_t a[512], b[512];
  ruk_ring src, dst;
  ring_init(&src, a, sizeof(a));
  ring_init(&dst, b, sizeof(b));
  ring_put_text(&src, text.c_str());
  dbg_ring_scramble_copy(&src, &dst);
  return take(&dst);
}

// The field of a record as dbg_ring_scramble_copy writes it.
std::string field(const std::string& plain) {
  std::string out;
  for (size_t i = 0; i < plain.size(); ++i) out.push_back(static_cast<char>(plain[i] + DBG_FIELD_BASE + i));
  return out;
}

std::string sentence(const std::string& body) {
  char cs[8];
  std::snprintf(cs, sizeof(cs), "*%02X\r\n", nmea_xor(body.data(), body.size()));
  return "$" + body + cs;
}

TEST(DebugText, ScrambleCollapsesSpacesAndShiftsFields) {
  struct Case {
    std::string in, out;
  };
  const Case cases[] = {
      {"a  b", "a b"},
      {"x#abc&yz", "x#" + field("abc") + "&yz"},
      {"#a#b&", "#" + std::string(1, static_cast<char>('a' + DBG_FIELD_BASE)) + "#" +
                    std::string(1, static_cast<char>('b' + DBG_FIELD_BASE + 2)) + "&"},
      {"$PKSN,1*00\r\n", "$PKSN,1*00\r\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(scrambled(c.in), c.out) << c.in;
}

TEST(DebugText, SentenceAndRecordFraming) {
  uint8_t buf[256];
  ruk_ring r;
  ring_init(&r, buf, sizeof(buf));
  uint8_t* s = dbg_sentence_begin(&r);
  ring_put_text(&r, "PKSNX, 12,  3");
  dbg_sentence_end(&r, s);
  // Padding spaces become "0" and the checksum covers the "0".
  EXPECT_EQ(take(&r), sentence("PKSNX,012,003"));

  ring_init(&r, buf, sizeof(buf));
  uint8_t* h = dbg_record_begin(&r, "AB");
  ring_put_text(&r, "  1");
  dbg_record_end(&r, h);
  // "AB 1 " with the run of two spaces counted once.
  unsigned sum = 'A' + 'B' + ' ' + '1' + ' ';
  char tail[16];
  std::snprintf(tail, sizeof(tail), "&%02X\r\n", sum & 0xFF);
  EXPECT_EQ(take(&r), std::string("\r\n#AB  1 ") + tail);
}

int drop(ruk_port* p) {
  ring_discard(&p->tx);
  p->tx.read = p->tx.write;
  return 0;
}

class DebugDump : public ::testing::Test {
 protected:
  void SetUp() override {
    ports_init();
    ports_set_ops(1, drop, nullptr, 0);
    ctx_ = Core_Context_Bind();
    dtt_reset();
    debug_dump_reset();
    chip_clear_last_sv_flag_mask();
  }
  ruk_engine_ctx* ctx_ = nullptr;
};

TEST_F(DebugDump, SolutionSentences) {
  nctest::SinkCapture sink;
  dbg_filter_set(DBG_ALL, 3);
  ctx_->fix->slot_sv[0] = 5;
  ctx_->fix->slot_used[0] = 1;
  ctx_->fix->slot_sv[3] = 9;
  ctx_->fix->slot_used[3] = 1;
  ctx_->fix->slot_sv[4] = 11;  // not used
  ctx_->sv_table->eph_state[2] = 1;
  ctx_->sv_table->eph_state[6] = 2;
  ctx_->sv_table->alm_flag[30] = 1;
  debug_records_dump(1);
  std::string out = sink.take();
  dbg_filter_clear();
  EXPECT_NE(out.find(sentence("PKSNDGP,2,5,9")), std::string::npos) << out;
  EXPECT_NE(out.find(sentence("PKSNEPH,2,3,-7.0")), std::string::npos) << out;
  EXPECT_NE(out.find(sentence("PKSNALM,1,31")), std::string::npos) << out;
  EXPECT_NE(out.find("$PKSNDBG,0,"), std::string::npos) << out;
}

TEST_F(DebugDump, ChipRecordsWalkOncePerSetUp) {
  nctest::SinkCapture sink;
  dbg_filter_set(DBG_ALL, 3);
  auto count = [](const std::string& s, const std::string& what) {
    int n = 0;
    for (size_t at = s.find(what); at != std::string::npos; at = s.find(what, at + 1)) ++n;
    return n;
  };
  // "DEPH" covers 4 SVs per epoch, "DALM" 6: both stop after SV 32.
  int deph = 0, dalm = 0;
  for (int epoch = 0; epoch < 10; ++epoch) {
    debug_records_dump(2);
    std::string out = sink.take();
    deph += count(out, "#" + field("DEPH"));
    dalm += count(out, "#" + field("DALM"));
    EXPECT_EQ(count(out, "#" + field("DBTT")), 1);
  }
  EXPECT_EQ(deph, 32);
  EXPECT_EQ(dalm, 32);
  debug_dump_reset();
  debug_records_dump(2);
  EXPECT_EQ(count(sink.take(), "#" + field("DEPH")), 4);

  // "DBCR " only after an SV-flag command that flagged SVs, once.
  ruk_filter_input rec{};
  chip_send_sv_flags(&rec, 1, 0);
  debug_records_dump(2);
  EXPECT_EQ(sink.take().find("#" + field("DBCR")), std::string::npos);
  rec.sv_count = 3;
  rec.sv_flags[0] = rec.sv_flags[2] = 1;
  chip_send_sv_flags(&rec, 1, 0);
  debug_records_dump(2);
  std::string out = sink.take();
  EXPECT_NE(out.find("#" + field("DBCR 00000005 ") + "&"), std::string::npos) << out;
  debug_records_dump(2);
  EXPECT_EQ(sink.take().find("#" + field("DBCR")), std::string::npos);
  dbg_filter_clear();
}

TEST_F(DebugDump, ChipTestValueGoesOutUnfiltered) {
  nctest::SinkCapture sink;
  dbg_filter_clear();
  // Sub-record 19: test value 300, ratio -1500 / (3000000 / 1000).
  const uint8_t p[10] = {19, 0x2C, 0x01, 0x24, 0xFA, 0xC0, 0xC6, 0x2D, 0x00, 0};
  ASSERT_EQ(dt_decode_record(0x2F, sizeof(p), 0, p), 1);
  debug_records_dump(3);
  EXPECT_EQ(sink.take(), sentence("PKSN817,2,300,-0.500"));
  debug_records_dump(3);
  EXPECT_EQ(sink.take(), "") << "once per arrival";
}

}  // namespace
