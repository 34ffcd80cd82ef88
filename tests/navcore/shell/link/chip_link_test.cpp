// Chip link and data-transfer records in process: frames go in through the
// chip input path and out through the chip port's flush.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shell/link/chip_link.h"
#include "shell/link/chip_time.h"
#include "shell/link/chip_wire.h"
#include "shell/log/dbglog.h"
#include "shell/link/dtt_records.h"
#include "shell/engine/engine_run.h"
#include "shell/os/queue.h"
#include "solution/engine_ctx.h"
#include "navcore/shell/test_util.h"

namespace cw = chip_wire;

namespace {

// Bytes that the installed flush took from port 1, in send order and across several flushes. SetUp
// clears it, so a test can compare the whole vector with the frame it expects.
std::vector<uint8_t> g_sent;
// Stands in for the device write. On a held port it returns 0 and leaves the ring alone, so the
// bytes wait for a later flush, which is what the hold test depends on.
int capture_flush(ruk_port* p) {
  if (p->hold) return 0;
  while (!ring_is_empty(&p->tx)) g_sent.push_back(ring_get(&p->tx));
  return 0;
}

// Builds a record's wire bytes as the chip would send them. The payload comes by value because it
// is scrambled in place before framing, so the caller's copy stays plain.
std::vector<uint8_t> chip_frame(uint8_t record, std::vector<uint8_t> payload) {
  for (uint8_t& b : payload) b = cw::scramble(b);
  std::vector<uint8_t> out(cw::max_frame_size(payload.size()));
  // encode_frame runs first, as the argument, and writes into the worst-case buffer. The resize
  // then just trims the unused tail.
  out.resize(cw::encode_frame(static_cast<uint16_t>(cw::DT_BASE + record), payload.data(),
                              payload.size(), 0, out.data(), out.size()));
  return out;
}

// A zeroed end-of-epoch payload with the tick in bytes 0 to 3, high half first and each half low
// byte first: tick 1000 (0x03E8) becomes 00 00 E8 03.
std::vector<uint8_t> eoe(uint32_t tick) {
  std::vector<uint8_t> p(cw::DT_END_OF_EPOCH_LEN, 0);
  cw::put2w(p.data(), tick);
  return p;
}

class ChipLink : public ::testing::Test {
 protected:
  // Queue, ports, scanner, record store and engine context are shared by the whole process, so
  // they are set up anew here. Without this a half-scanned frame or an earlier tick would leak
  // into the next test.
  void SetUp() override {
    ruk_queue_init();
    ports_init();
    ports_set_ops(1, capture_flush, nullptr, 16928);
    link_rx_reset();
    dtt_reset();
    Core_Context_Bind();
    chip_link_set_state(CHIP_LINK_RUNNING);
    dbg_filter_set(DBG_ALL, 3);
    g_sent.clear();
  }
  void TearDown() override {
    // Frames that end an epoch post messages which most tests never read. A received message
    // belongs to the receiver, so it is freed here, and the count is checked before each receive.
    ruk_msg* m;
    while (ruk_queue_count() > 0 && ruk_msg_recv(&m) == 0) ruk_msg_free(m);
    dbg_filter_clear();
  }
  // Passes the bytes through the chip input path in one call. All of them must be reported as
  // used, also for frames that the scanner then drops.
  void feed(const std::vector<uint8_t>& bytes) {
    size_t used = 0;
    ruk_chip_input(bytes.data(), bytes.size(), &used);
    EXPECT_EQ(used, bytes.size());
  }
  int queued() { return frame_queue_count(chip_frame_queue()); }
  nctest::SinkCapture sink_;
};

TEST_F(ChipLink, PayloadWithMarkerBytesGoesOutStuffedWithItsSum) {
  const uint8_t payload[] = {0xAA, 0xDE, 0x01};
  // The length 7 counts its own two bytes, the two of the record word and the three of payload. AA
  // goes out as DE DF and DE as DE E0, while the sum is taken over the bytes before stuffing and
  // sent low byte first.
  ASSERT_EQ(link_send_dt(3, sizeof(payload), payload), 0);
  // sum = 07 + 00 + 03 + FE + AA + DE + 01 = 0x291
  const std::vector<uint8_t> want = {0xAA, 0xF0, 0x07, 0x00, 0x03, 0xFE, 0xDE, 0xDF,
                                     0xDE, 0xE0, 0x01, 0x91, 0x02, 0xAA, 0x0F};
  EXPECT_EQ(g_sent, want);
}

TEST_F(ChipLink, HeldPortSendsOnRelease) {
  ruk_port* p = ruk_port_get(1);
  ruk_port_hold(p);
  // The second argument is the number of 16-bit words that follow. Three words give the length 4 +
  // 2 x 3 = 0x0A, and each goes out low byte first.
  ASSERT_EQ(chip_send_words(8, 3, 15u, 0x5005u, 0x1234u), 0);
  EXPECT_TRUE(g_sent.empty());
  ruk_port_release(p);
  // Drains what the ring still holds after the release. Comparing all of g_sent then shows that
  // the frame left once, not twice.
  p->flush(p);
  const std::vector<uint8_t> want = {0xAA, 0xF0, 0x0A, 0x00, 0x08, 0xFE, 0x0F, 0x00, 0x05,
                                     0x50, 0x34, 0x12, 0xBA, 0x01, 0xAA, 0x0F};
  EXPECT_EQ(g_sent, want);
  // Seventeen words are refused, and nothing of the refused frame may reach the port.
  EXPECT_EQ(chip_send_words(8, 17, 0u, 0u, 0u, 0u, 0u, 0u, 0u, 0u, 0u, 0u, 0u, 0u, 0u, 0u, 0u, 0u, 0u), -1);
  EXPECT_EQ(g_sent.size(), want.size());
  EXPECT_NE(link_send_dt(3, 2, nullptr), 0);
}

TEST_F(ChipLink, EpochOfRecordsFillsTheEpochBuffer) {
  std::vector<uint8_t> ch(cw::DT_CHANNEL_LEN, 0);
  ch[0] = 5;
  ch[1] = 17;     // SV
  ch[19] = 0xFE;  // signed 16-bit at 19
  ch[20] = 0xFF;
  cw::put2w(ch.data() + 21, 0x12345678);
  std::vector<uint8_t> bytes = chip_frame(cw::DT_CHANNEL, ch);
  std::vector<uint8_t> e = chip_frame(cw::DT_END_OF_EPOCH, eoe(0xAADE00AA));
  bytes.insert(bytes.end(), e.begin(), e.end());
  feed(bytes);
  EXPECT_EQ(queued(), 2);
  // Both frames wait in the frame queue, but the channel record posts no message of its own.
  EXPECT_EQ(ruk_queue_count(), 1);  // one epoch message for the end of epoch
  link_dispatch();
  EXPECT_EQ(queued(), 0);
  // The dispatcher decodes the queued frames into the record store, and this step turns the store
  // into the epoch buffer. Checking the buffer before it would miss the new records.
  dt_build_epoch();
  dtt_epoch_buffer* b = dtt_epoch();
  EXPECT_EQ(b->complete, 1);
  EXPECT_EQ(b->tick, 0xAADE00AAu);
  EXPECT_EQ(b->channel_count, 1);
  EXPECT_EQ(b->status[5][2], 17);
  // The signed 16-bit -2 is widened to 32 bits and stored as FE FF FF FF. get2w takes the high
  // half first, so it reads 0xFFFEFFFF, which is -2 with its halves swapped.
  EXPECT_EQ(cw::get2w(b->meas[5] + 12) , 0xFFFFFFFEu >> 16 | 0xFFFFFFFEu << 16);  // -2 little-endian
  EXPECT_EQ(b->meas[5][16] | b->meas[5][17] << 8 | b->meas[5][18] << 16 | static_cast<uint32_t>(b->meas[5][19]) << 24,
            0x12345678u);
}

TEST_F(ChipLink, BadFramesGiveTheirLines) {
  // Declared length one short of what arrives.
  std::vector<uint8_t> f = chip_frame(cw::DT_END_OF_EPOCH, eoe(1000));
  // Byte 2 is the low byte of the length, right after the mark AA F0. The line reports 52 received
  // against 51 declared.
  f[2] = static_cast<uint8_t>(f[2] - 1);
  feed(f);
  EXPECT_NE(sink_.take().find("RIR,ERR,PS,BIN,RX,LEN,52,PKT,LEN,51"), std::string::npos);
  EXPECT_EQ(queued(), 0);
  // Corrupted sum: queued by the scanner, refused by the dispatcher.
  f = chip_frame(cw::DT_END_OF_EPOCH, eoe(1000));
  // A frame ends with sum low, sum high, AA, 0F, so size() - 4 is the sum's low byte.
  f[f.size() - 4] = static_cast<uint8_t>(f[f.size() - 4] + 1);
  feed(f);
  EXPECT_EQ(queued(), 1);
  link_dispatch();
  EXPECT_NE(sink_.take().find("ChkSumX"), std::string::npos);
  dt_build_epoch();
  EXPECT_EQ(dtt_epoch()->complete, 0);
  // End mark after fewer than 8 bytes: dropped without a line.
  feed({0xAA, 0xF0, 0x01, 0x02, 0xAA, 0x0F});
  EXPECT_EQ(queued(), 0);
  EXPECT_EQ(sink_.take().find("RIR,ERR"), std::string::npos);
}

TEST_F(ChipLink, DoubledMarkStartsAtTheSecond) {
  std::vector<uint8_t> f = chip_frame(cw::DT_END_OF_EPOCH, eoe(1000));
  // The input now begins 11 AA AA F0. The scanner has to take the second AA as a possible start;
  // if it fell back to idle there, the F0 would find no mark and the frame would be lost.
  f.insert(f.begin(), {0x11, 0xAA});
  feed(f);
  EXPECT_EQ(queued(), 1);
  link_dispatch();
  dt_build_epoch();
  EXPECT_EQ(dtt_epoch()->tick, 1000u);
}

TEST_F(ChipLink, LongFramesAreQueuedWhole) {
  // The longest payload this record accepts. It is stored from place 53 on, so its last byte sits
  // at 53 + 391 = 444.
  std::vector<uint8_t> info(392, 0x5A);
  info[0] = 13;
  info[391] = 0x77;
  feed(chip_frame(cw::DT_CHIP_INFO, info));
  EXPECT_EQ(queued(), 1);
  link_dispatch();
  EXPECT_EQ(dtt_info_record()[53], 13);
  EXPECT_EQ(dtt_info_record()[53 + 391], 0x77);
  EXPECT_EQ(dtt_info_mask() & 0x1000u, 0x1000u);
  EXPECT_EQ(sink_.take().find("DataSize"), std::string::npos);
  // Eight bytes of 0x66 too many. If they were copied as well, the first would show up at place
  // 445.
  info.resize(400, 0x66);
  feed(chip_frame(cw::DT_CHIP_INFO, info));
  link_dispatch();
  EXPECT_NE(sink_.take().find("RIR,ERR,DataSize,400,MaxSize,392"), std::string::npos);
  EXPECT_EQ(dtt_info_record()[53 + 392], 0);  // the next place is untouched
  // Length high nibble 2: abandoned by the scanner.
  std::vector<uint8_t> f = {0xAA, 0xF0, 0x08, 0x02, 0x2C, 0xFE, 0, 0, 0, 0, 0, 0, 0xAA, 0x0F};
  // This length is 0x0208. The 400-byte record above declared 404 = 0x0194 and passed the scanner,
  // so a high byte of 1 is still accepted.
  for (uint8_t b : f) port_scan_byte(ruk_port_get(1), b);
  EXPECT_EQ(queued(), 0);
}

TEST_F(ChipLink, RecordDecoderEdges) {
  std::vector<uint8_t> ch(cw::DT_CHANNEL_LEN, 0);
  ch[0] = 32;
  // The decoder is called directly from here on, without frame or queue, so the payloads stay
  // unscrambled.
  EXPECT_EQ(dt_decode_record(cw::DT_CHANNEL, ch.size(), 0, ch.data()), 0);
  EXPECT_NE(sink_.take().find("OutOfCh,41,32"), std::string::npos);

  std::vector<uint8_t> clk(cw::DT_CLOCK_LEN, 0), nav(cw::DT_NAV_WORDS_LEN, 0);
  EXPECT_EQ(dt_decode_record(cw::DT_CLOCK, clk.size(), 0, clk.data()), 1);
  // Navigation words take slots by arrival, not by a number in the record: three records fill
  // slots 0 to 2 and set mask bits 0 to 2, which is 7.
  for (int i = 0; i < 3; ++i) {
    nav[0] = static_cast<uint8_t>(i);
    EXPECT_EQ(dt_decode_record(cw::DT_NAV_WORDS, nav.size(), 0, nav.data()), 1);
  }
  EXPECT_EQ(dtt_store()->nav_mask, 7u);
  EXPECT_EQ(dtt_store()->nav[2][0], 2);
  // Returns 0 although it takes effect: the next navigation record goes to slot 0 again.
  EXPECT_EQ(dt_decode_record(cw::DT_NAV_RESET, 0, 0, nav.data()), 0);
  nav[0] = 9;
  dt_decode_record(cw::DT_NAV_WORDS, nav.size(), 0, nav.data());
  EXPECT_EQ(dtt_store()->nav[0][0], 9);
  // Slot 0 is already taken by the 9 above, so the loop starts at 1 and fills the rest. One record
  // more finds no slot and gives 0.
  for (int i = 1; i < DTT_NAV_SLOTS; ++i) EXPECT_EQ(dt_decode_record(cw::DT_NAV_WORDS, nav.size(), 0, nav.data()), 1);
  EXPECT_EQ(dt_decode_record(cw::DT_NAV_WORDS, nav.size(), 0, nav.data()), 0);  // 28th

  std::vector<uint8_t> sbas(cw::DT_SBAS_LEN, 0), keep(32, 0x3C);
  EXPECT_EQ(dt_decode_record(cw::DT_KEEP, keep.size(), 0, keep.data()), 1);
  // No end of epoch arrives between these builds, so they add to the same epoch. It has two
  // message slots, and the third message is not counted.
  for (int i = 0; i < 3; ++i) {
    dt_decode_record(cw::DT_SBAS, sbas.size(), 0, sbas.data());
    dt_build_epoch();
  }
  EXPECT_EQ(dtt_epoch()->sbas_count, 2);
  std::vector<uint8_t> e = eoe(1000);
  dt_decode_record(cw::DT_END_OF_EPOCH, e.size(), 0, e.data());
  // Completing the epoch empties the navigation mask, while the kept record survives.
  dt_build_epoch();
  EXPECT_EQ(dtt_epoch()->complete, 1);
  EXPECT_EQ(dtt_store()->keep[31], 0x3C);
  EXPECT_EQ(dtt_store()->nav_mask, 0u);
  EXPECT_EQ(dt_decode_record(0x99, 0, 0, e.data()), 0);
  EXPECT_NE(sink_.take().find("UdefCmd"), std::string::npos);
}

// Two SBAS messages sent in one epoch arrive before the epoch is built:
// both reach its message slots, in order.
TEST_F(ChipLink, TwoSbasRecordsOfOneEpochBothReachIt) {
  std::vector<uint8_t> a(cw::DT_SBAS_LEN, 0), b(cw::DT_SBAS_LEN, 0);
  // Payload bytes 4 and 6 come out at places 2 and 8 of the message slot. The differing values 2
  // and 25 show that the second record does not overwrite the first.
  a[4] = 122;
  a[6] = 2;
  b[4] = 122;
  b[6] = 25;
  ASSERT_EQ(dt_decode_record(cw::DT_SBAS, a.size(), 0, a.data()), 1);
  ASSERT_EQ(dt_decode_record(cw::DT_SBAS, b.size(), 0, b.data()), 1);
  dt_build_epoch();
  ASSERT_EQ(dtt_epoch()->sbas_count, 2);
  EXPECT_EQ(dtt_epoch()->sbas[0].bytes[8], 2);
  EXPECT_EQ(dtt_epoch()->sbas[1].bytes[8], 25);
  EXPECT_EQ(dtt_epoch()->sbas[1].bytes[2], 122);
}

// A tracking record written with the shared layout reaches the engine's
// measurement block field by field, and a navigation-word record lands in
// the channel slot that its arrival order gives it.
TEST_F(ChipLink, TrackingAndNavWordRecordsReachTheMeasurementBlock) {
  // Many values sit near a type's limit or have the top bit set, such as 61000, 0xFFFF and
  // -2000000000, so a wrong width or sign on the way changes the result.
  cw::track_fields f{};
  f.channel = 3;
  f.sv = 21;
  f.cn0 = 44;
  f.lock_grade = 64;
  f.meas_ok = 1;
  f.track_state = 0xB88;
  f.track_flags = 0x2010;
  f.lock_ms_a = 61000;
  f.lock_ms_b = 1234;
  f.cont_ms = 999;
  f.track_mode = 5;
  f.code_blocks = 403199;
  f.code_chips = 1534499;
  f.code_frac = 0xFFFF;
  f.doppler_q16 = -123456789;
  f.carrier_cycles = -2000000000;
  f.carrier_frac = 0x8001;
  std::vector<uint8_t> ch(cw::DT_CHANNEL_LEN);
  cw::encode_track_record(f, ch.data());
  ASSERT_EQ(dt_decode_record(cw::DT_CHANNEL, ch.size(), 0, ch.data()), 1);
  std::vector<uint8_t> nav(cw::DT_NAV_WORDS_LEN, 0);
  cw::put16(nav.data() + cw::navw::PARITY, 0x0004);
  nav[cw::navw::SV] = 21;
  nav[cw::navw::SUBFRAME] = 2;
  for (int k = 0; k < 10; ++k) cw::put2w(nav.data() + cw::navw::WORDS + 4 * k, 0xFF000000u | (0x111111u * k));
  ASSERT_EQ(dt_decode_record(cw::DT_CLOCK, cw::DT_CLOCK_LEN, 0, std::vector<uint8_t>(cw::DT_CLOCK_LEN).data()), 1);
  // Each skip record uses up one slot without words. Three of them move the next navigation record
  // to slot 3, the channel used above, and leave nav[0] without a new subframe.
  for (int k = 0; k < 3; ++k) dt_decode_record(cw::DT_NAV_SKIP, 0, 0, nav.data());
  ASSERT_EQ(dt_decode_record(cw::DT_NAV_WORDS, nav.size(), 0, nav.data()), 1);
  std::vector<uint8_t> e = eoe(7000);
  dt_decode_record(cw::DT_END_OF_EPOCH, e.size(), 0, e.data());
  dt_build_epoch();
  // Hands the built epoch to the context's measurement block, so the block is read after it.
  ASSERT_EQ(dtt_take_epoch(), 1);
  const ruk_meas_block* b = Core_Get_Context()->meas_block;
  EXPECT_EQ(b->tick, 7000u);
  EXPECT_EQ(b->channel_count, 1u);
  const chan_status_rec& r = b->status[3];
  EXPECT_EQ(r.sv, 21);
  EXPECT_EQ(r.cn0, 44);
  EXPECT_EQ(r.lock_grade, 64);
  EXPECT_EQ(r.meas_ok, 1);
  EXPECT_EQ(r.track_state, 0xB88);
  EXPECT_EQ(r.track_flags, 0x2010);
  EXPECT_EQ(r.lock_ms_a, 61000);
  EXPECT_EQ(r.lock_ms_b, 1234);
  EXPECT_EQ(r.cont_ms, 999);
  EXPECT_EQ(r.track_mode, 5);
  EXPECT_EQ(meas_channel_class(r), 17u);
  const chan_meas_rec& m = b->meas[3];
  EXPECT_EQ(m.code_blocks, 403199);
  EXPECT_EQ(m.code_chips, 1534499);
  EXPECT_EQ(m.code_frac, 0xFFFF);
  EXPECT_EQ(m.doppler_q16, -123456789);
  EXPECT_EQ(m.carrier_cycles, -2000000000);
  EXPECT_EQ(m.carrier_frac, 0x8001);
  EXPECT_EQ(b->status[2].sv, 0);
  const navmsg_chan_words& w = b->nav[3];
  EXPECT_EQ(w.new_subframe, 1);
  EXPECT_EQ(w.sv, 21);
  EXPECT_EQ(w.subframe, 2);
  EXPECT_EQ(w.parity, 0x0004);
  EXPECT_EQ(w.words[9], 0x999999u);  // bits 31..24 dropped
  EXPECT_EQ(b->nav[0].new_subframe, 0);
}

// The time step and the time start-up read the chip's clock after the epoch
// is taken: the report of bytes 10..29 stays with the tick record.
TEST_F(ChipLink, ClockReportOfTheEpochOutlivesTheTake) {
  std::vector<uint8_t> e = eoe(9000);
  e[10] = 26;
  // Six 16-bit fields fill bytes 12 to 23: month, day, hour, minute, second and a fraction, where
  // 16384 reads as 500 ms. The tick 8990 follows at 24, and 8184 at 28 adds half a tick, giving
  // 8990.5.
  const uint16_t f[6] = {12, 27, 18, 5, 59, 16384};
  for (int i = 0; i < 6; ++i) cw::put16(e.data() + 12 + 2 * i, f[i]);
  cw::put2w(e.data() + 24, 8990);
  cw::put16(e.data() + 28, 8184);
  dt_decode_record(cw::DT_END_OF_EPOCH, e.size(), 0, e.data());
  dt_build_epoch();
  ASSERT_EQ(dtt_take_epoch(), 1);
  chip_hal_time t{};
  ASSERT_EQ(chip_get_hal_time(&t), 0);
  EXPECT_EQ(t.year, 26);
  EXPECT_EQ(t.month, 12);
  EXPECT_EQ(t.day, 27);
  EXPECT_EQ(t.hour, 18);
  EXPECT_EQ(t.minute, 5);
  EXPECT_EQ(t.second, 59);
  EXPECT_DOUBLE_EQ(t.ms, 500.0);
  EXPECT_DOUBLE_EQ(t.tick, 8990.5);
  // An epoch whose report carries the invalid flag leaves no clock.
  e[11] = 0x80;
  dt_decode_record(cw::DT_END_OF_EPOCH, e.size(), 0, e.data());
  dt_build_epoch();
  // The tick is 9000 again, and the epoch is still taken: an equal tick does not count as going
  // back.
  ASSERT_EQ(dtt_take_epoch(), 1);
  EXPECT_EQ(chip_get_hal_time(&t), 2);
}

TEST_F(ChipLink, TickGoingBackAsksForAKernelReset) {
  struct Case { uint32_t first, second; bool complete; };
  // The second case crosses the 32-bit wrap: 100 - 0xFFFFFF00 is 356 modulo 2^32, a step forward,
  // so a plain less-than would reject it wrongly.
  const Case cases[] = {{1000, 900, false}, {0xFFFFFF00u, 100, true}, {1000, 2000, true}};
  for (const Case& c : cases) {
    // Forgets the last case's tick. Otherwise 0xFFFFFF00 would be judged against about 1000 and
    // look like a step back.
    dtt_reset();
    std::vector<uint8_t> e = eoe(c.first);
    dt_decode_record(cw::DT_END_OF_EPOCH, e.size(), 0, e.data());
    dt_build_epoch();
    dtt_take_epoch();
    e = eoe(c.second);
    dt_decode_record(cw::DT_END_OF_EPOCH, e.size(), 0, e.data());
    dt_build_epoch();
    EXPECT_EQ(dtt_epoch()->complete, c.complete ? 1 : 0) << c.first << " " << c.second;
  }
  std::string out = sink_.take();
  EXPECT_NE(out.find("TkGoBak,1000,900"), std::string::npos) << out;
  EXPECT_NE(out.find("RstKrlO"), std::string::npos);
  ruk_msg* m = nullptr;
  // These epochs went straight to the decoder and so posted no epoch message, which makes the
  // reset request the first one in the queue.
  ASSERT_EQ(ruk_msg_recv(&m), 0);
  EXPECT_EQ(m->id, 1003);
  ruk_msg_free(m);
}

}  // namespace
