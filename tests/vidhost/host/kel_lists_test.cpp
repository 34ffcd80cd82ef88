// Property lists, the client's reading of notifications and events, and the
// replay buffer that keeps them, over a memory transport.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/kel_protocol.h"
#include "host/kel_replay_buffer.h"
#include "host/kel_tables.h"
#include "memory_transport.h"

using Kel::Protocol;

namespace {

// A record {tag 1 'i'} to read an event's record into.
const Kel::FieldDescriptor kOneInt[] = {{1, Kel::FieldDescriptor::kFirst, 'i', 1, 0, 0}};
const Kel::DescriptorTable kOneIntTable{kOneInt, 1};

// Fails every write after `budget` bytes.
struct FailingTransport : MemoryTransport {
  size_t budget;
  explicit FailingTransport(size_t b) : budget(b) {}
  int bl_write_bytes(int count, const uint8_t* bytes) override {
    // A write that does not fit is refused whole and leaves the budget alone, so a smaller write
    // after it could still succeed. The protocol therefore has to remember the failure itself.
    if (static_cast<size_t>(count) > budget) return 2;
    budget -= static_cast<size_t>(count);
    return MemoryTransport::bl_write_bytes(count, bytes);
  }
  bool flushed = false;
  int end_encoding(int, bool flush) override {
    flushed = flush;
    return 0;
  }
};

std::vector<uint8_t> Cat(std::initializer_list<std::vector<uint8_t>> parts) {
  std::vector<uint8_t> r;
  for (auto& p : parts) r.insert(r.end(), p.begin(), p.end());
  return r;
}

}  // namespace

TEST(KelReplayBuffer, WrapsGrowsAndShrinksWhenEmptied) {
  Kel::ReplayBuffer rb;
  std::vector<uint8_t> in(1500), out(1500);
  for (size_t i = 0; i < in.size(); ++i) in[i] = static_cast<uint8_t>(i * 7);
  ASSERT_TRUE(rb.Push(in.data(), 300));
  ASSERT_EQ(rb.Pop(out.data(), 200), 200u);
  // 100 bytes are held from position 200 on. The new 400 start at 300, fill the 212 bytes up to
  // the end and continue with 188 at the front; 500 in total still fit in 512.
  ASSERT_TRUE(rb.Push(in.data() + 300, 400));  // wraps around the 512-byte ring
  EXPECT_EQ(rb.Capacity(), 512u);
  // 500 + 800 = 1300 exceeds 1024 as well, hence the second doubling. Growing must put the wrapped
  // part back in order, which the comparison with `in` below checks.
  ASSERT_TRUE(rb.Push(in.data() + 700, 800));  // 1300 held: doubled twice
  EXPECT_EQ(rb.Capacity(), 2048u);
  EXPECT_EQ(rb.Size(), 1300u);
  // Asking for more than is held returns what there is. Emptying the buffer this way also brings
  // it back to 512 bytes.
  ASSERT_EQ(rb.Pop(out.data() + 200, 2000), 1300u);
  EXPECT_EQ(out, in);
  EXPECT_EQ(rb.Capacity(), 512u);
  EXPECT_EQ(rb.Pop(out.data(), 10), 0u);

  // Beyond the limit nothing is taken, not even part.
  EXPECT_FALSE(rb.Push(in.data(), Kel::ReplayBuffer::kMaxSize + 1));
  ASSERT_TRUE(rb.Push(in.data(), 10));
  rb.Truncate(4);
  EXPECT_EQ(rb.Pop(out.data(), 10), 4u);
}

TEST(KelPropertyLists, WrittenByteForByte) {
  {
    MemoryTransport t;
    Protocol p(t, Kel::ServerTable());
    Kel::FieldValue n, b, s;
    n.SetInt(32);
    b.SetBool(true);
    s.text = "ab";
    EXPECT_EQ(p.wr_property_list_start('g'), 0);
    EXPECT_EQ(p.wr_property(1, 2, 3, 'i', &n), 0);
    EXPECT_EQ(p.wr_property(300, 1, 1, 'b', &b), 0);
    EXPECT_EQ(p.wr_property(5, 6, 2, 'S', nullptr), 0);
    EXPECT_EQ(p.wr_property(7, 8, 4, 'S', &s), 0);
    EXPECT_EQ(p.wr_property_list_end(), 0);
    // A comma precedes every property but the first. Integers are zigzag coded, so 32 becomes
    // 0x40. A bool carries its value in the type letter (T), and a null value becomes N with
    // nothing after the following number. The string has its length, 2, before its bytes.
    EXPECT_EQ(t.out, Bytes({'Z', 'g', 0x01, 0x02, 'i', 0x03, 0x40, ']', ']',       //
                            ',', 0xAC, 0x02, 0x01, 'T', 0x01, ']', ']',           //
                            ',', 0x05, 0x06, 'N', 0x02, ']', ']',                 //
                            ',', 0x07, 0x08, 'S', 0x04, 0x02, 'a', 'b', ']', ']', //
                            ']', 'z'}));
    t.out.clear();
    EXPECT_EQ(p.wr_property_list_start('C'), 0);
    EXPECT_EQ(p.wr_property_list_end(), 0);
    EXPECT_EQ(t.out, Bytes({'Z', 'C', ']', 'z'}));
  }
  {
    MemoryTransport t;
    Protocol p(t, Kel::ClientTable());
    // A request is two id lists around a number, with commas inside a list and a closing bracket
    // after it. 300 is again the varint 0xAC, 0x02.
    EXPECT_EQ(p.wr_property_request({{{1}, 7, {2}}, {{3, 4}, 8, {5, 300}}}), 0);
    EXPECT_EQ(t.out, Bytes({'Z', 'G', 0x01, ']', 0x07, 0x02, ']',                     //
                            ',', 0x03, ',', 0x04, ']', 0x08, 0x05, ',', 0xAC, 0x02, ']',  //
                            ']', 'z'}));
    t.out.clear();
    // A request with an empty list on either side must be refused before the first byte goes out,
    // as the empty `t.out` shows.
    EXPECT_EQ(p.wr_property_request({{{1}, 7, {}}}), Protocol::ERR_WRITE);
    EXPECT_EQ(p.wr_property_request({{{}, 7, {1}}}), Protocol::ERR_WRITE);
    EXPECT_TRUE(t.out.empty());
  }
}

TEST(KelPropertyLists, FailedWriteIsReportedAndNotFlushed) {
  // The opening Z and g use two of the five bytes, and the property needs more than the three that
  // remain.
  FailingTransport t(5);
  Protocol p(t, Kel::ServerTable());
  Kel::FieldValue v;
  EXPECT_EQ(p.wr_property_list_start('g'), 0);
  EXPECT_EQ(p.wr_property(1, 2, 3, 'i', &v), Protocol::ERR_WRITE);
  // The error sticks: later calls on the same list report it too, and the end neither succeeds nor
  // flushes half a message.
  EXPECT_EQ(p.wr_property(1, 2, 3, 'i', &v), Protocol::ERR_WRITE);
  EXPECT_EQ(p.wr_property_list_end(), Protocol::ERR_WRITE);
  EXPECT_FALSE(t.flushed);
  // The next list starts afresh.
  t.budget = 100;
  t.out.clear();
  EXPECT_EQ(p.wr_property_list_start('g'), 0);
  EXPECT_EQ(p.wr_property_list_end(), 0);
  EXPECT_TRUE(t.flushed);
  EXPECT_EQ(t.out, Bytes({'Z', 'g', ']', 'z'}));
}

TEST(KelClientReader, KeepsNotificationsThatArriveBeforeTheResponse) {
  auto change = Bytes({'Z', 'C', 0x01, ',', 0xAC, 0x02, ']', 0x03, ']', ']', 'z'});
  auto event = Bytes({'Z', 'E', 0x04, 0x05, 'i', 0x01, 0x03, 'z'});
  auto response = Bytes({'Z', 'r', 0x07, 'T', 0x02, 'z'});
  auto late = Bytes({'Z', 'C', 0x09, ']', ']', 'z'});
  MemoryTransport t(Cat({change, event, response, late}));
  Protocol p(t, Kel::ClientTable());

  char letter = 0;
  // To reach the response, the reader has to pass over the two notifications and store them. It
  // stops at the response, so `late` stays unread in the transport.
  ASSERT_EQ(p.rd_reply_command(&letter), 0);
  EXPECT_EQ(letter, 'r');
  // The messages are kept whole, framing included: 11 + 8 = 19 bytes.
  EXPECT_EQ(p.KeptBytes(), change.size() + event.size());
  uint32_t callId;
  ASSERT_EQ(p.ReadVarint(&callId), 0);
  EXPECT_EQ(callId, 7u);
  // The rest of the response must be consumed before the transport is read again, or the later
  // read would start in the middle of a message.
  ASSERT_EQ(p.skip_parms(), 0);

  std::vector<uint32_t> list;
  // Kept messages are served first, in the order they arrived, before the transport is read.
  ASSERT_EQ(p.rd_notification_command(&letter), 0);
  EXPECT_EQ(letter, 'C');
  // One call returns one inner list; END_OF_LIST follows when the outer list closes. The result
  // replaces the old contents of `list`.
  ASSERT_EQ(p.rd_change_list(&list), 0);
  EXPECT_EQ(list, (std::vector<uint32_t>{1, 300}));
  ASSERT_EQ(p.rd_change_list(&list), 0);
  EXPECT_EQ(list, (std::vector<uint32_t>{3}));
  EXPECT_EQ(p.rd_change_list(&list), Protocol::END_OF_LIST);

  ASSERT_EQ(p.rd_notification_command(&letter), 0);
  EXPECT_EQ(letter, 'E');
  Kel::Record rec(kOneIntTable, 0);
  uint32_t cls = 0, ev = 0;
  ASSERT_EQ(p.rd_event(&cls, &ev, &rec), 0);
  EXPECT_EQ(cls, 4u);
  EXPECT_EQ(ev, 5u);
  // The byte 0x03 is zigzag coding for -2.
  EXPECT_EQ(rec.Field(0).Int(), -2);
  EXPECT_EQ(p.KeptBytes(), 0u);

  // Nothing kept: the next notification comes from the transport.
  ASSERT_EQ(p.rd_notification_command(&letter), 0);
  EXPECT_EQ(letter, 'C');
  ASSERT_EQ(p.rd_change_list(&list), 0);
  EXPECT_EQ(list, (std::vector<uint32_t>{9}));
  EXPECT_EQ(p.rd_change_list(&list), Protocol::END_OF_LIST);
  EXPECT_EQ(p.rd_notification_command(&letter), Protocol::ERR_READ);
}

TEST(KelClientReader, MalformedNotificationsFailAndKeepWhatWasHeld) {
  auto kept = Bytes({'Z', 'E', 0x01, 0x02, 'z'});
  std::vector<uint8_t> longList = {'Z', 'C'};
  // The `<=` gives one item more than the limit allows.
  for (uint32_t i = 0; i <= Protocol::kMaxListItems; ++i) {
    if (i) longList.push_back(',');
    longList.push_back(0x01);
  }
  longList.insert(longList.end(), {']', ']', 'z'});
  // Two 8 MiB byte strings in one event: more than the replay buffer holds.
  std::vector<uint8_t> huge = {'Z', 'E', 0x01, 0x02};
  for (int f = 1; f <= 2; ++f) {
    // Type letter, tag and length: the varint 0x80, 0x80, 0x80, 0x04 is 4 << 21 = 8388608, exactly
    // the bytes appended next.
    huge.insert(huge.end(), {'B', static_cast<uint8_t>(f), 0x80, 0x80, 0x80, 0x04});
    huge.resize(huge.size() + (8u << 20), 0x55);
  }
  huge.push_back('z');
  // Each case breaks one rule of the reader. In the overlong varint the fifth byte, 0x10, would
  // set bit 32, one past the range of a 32-bit number.
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
  } cases[] = {
      {"bad separator", Bytes({'Z', 'C', 0x01, ';', 0x02, ']', ']', 'z'})},
      {"no closing z", Bytes({'Z', 'C', 0x01, ']', ']', 'x'})},
      {"cut short", Bytes({'Z', 'C', 0x01, ','})},
      {"overlong varint", Bytes({'Z', 'C', 0xFF, 0xFF, 0xFF, 0xFF, 0x10, ']', ']', 'z'})},
      {"too many list items", longList},
      {"event record with descending tags", Bytes({'Z', 'E', 0x01, 0x02, 'i', 0x02, 0x00, 'i', 0x01, 0x00, 'z'})},
      {"kept bytes past the limit", huge},
  };
  for (auto& c : cases) {
    MemoryTransport t(Cat({kept, c.bytes}));
    Protocol p(t, Kel::ClientTable());
    char letter;
    EXPECT_EQ(p.rd_reply_command(&letter), Protocol::ERR_READ) << c.what;
    // Bytes already stored from the broken message must be taken back, leaving the 5 bytes of the
    // good event. Otherwise the next read from the buffer would run into half a message.
    EXPECT_EQ(p.KeptBytes(), kept.size()) << c.what;
    // What was kept before is still read whole.
    ASSERT_EQ(p.rd_notification_command(&letter), 0) << c.what;
    EXPECT_EQ(letter, 'E');
    uint32_t cls, ev;
    // With a null record the event's own record is skipped, while the class and event numbers are
    // still returned.
    EXPECT_EQ(p.rd_event(&cls, &ev, nullptr), 0) << c.what;
    EXPECT_EQ(ev, 2u);
  }
}
