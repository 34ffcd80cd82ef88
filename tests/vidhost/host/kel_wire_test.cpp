/*
 * Checks the record encoding byte by byte without a socket: a Protocol reads from or writes to a
 * MemoryTransport, and a Record built on a descriptor table says which tags and types to expect.
 * Most tests use the small local table; the last one uses the server's table. Status 0 is success,
 * 1 is malformed input and 3 is the 'N' marker.
 */
#include <gtest/gtest.h>

#include "host/kel_protocol.h"
#include "host/kel_tables.h"
#include "memory_transport.h"

using Kel::FieldDescriptor;
using Kel::Protocol;
using Kel::Record;

namespace {

// {1 i, 2 b, 3 S, 4 B}, {1 i, 2 [b]}, and a nested {1 i, 2 {1 i}}.
const FieldDescriptor kEntries[] = {
    {1, FieldDescriptor::kFirst, 'i', 4, 0, 0}, {2, 0, 'b', 0, 0, 0}, {3, 0, 'S', 0, 0, 0},
    {4, 0, 'B', 0, 0, 0},
    {1, FieldDescriptor::kFirst, 'i', 6, 0, 0}, {2, FieldDescriptor::kList, '[', 0, 0, 'b'},
    {1, FieldDescriptor::kFirst, 'i', 7, 0, 0},
    {1, FieldDescriptor::kFirst, 'i', 9, 0, 0}, {2, 0, '{', 0, 6, 0},
};
// A record is named by the row it starts at: 0, 4, 6 or 7. Its first row also holds the row after
// its last one (4, 6, 7, 9), and the '{' field points at row 6. Inserting a row shifts all these
// numbers, the count 9 and the indexes used in the tests.
const Kel::DescriptorTable kTable{kEntries, 9};

// The bytes start at the first field, without the 'Z' header, and need the closing 'z' to decode.
// What rec held before is replaced.
int Decode(std::vector<uint8_t> bytes, Record& rec) {
  MemoryTransport t(std::move(bytes));
  Protocol p(t, kTable);
  return p.ReadRecord(rec);
}

}  // namespace

// Each byte carries seven bits, lowest group first: AC 02 is 44 + 2 * 128 = 300. A fifth byte has
// room for only four more bits, so 0x0F passes and 0x10 overflows. A sixth byte is refused even if
// it adds nothing, and so is input that ends while the high bit promises more.
TEST(KelWire, VarintsAndZigZag) {
  struct Case {
    std::vector<uint8_t> bytes;
    int status;
    uint32_t value;
  } cases[] = {
      {Bytes({0x00}), 0, 0},
      {Bytes({0xAC, 0x02}), 0, 300},
      {Bytes({0xFF, 0xFF, 0xFF, 0xFF, 0x0F}), 0, 0xFFFFFFFFu},
      {Bytes({0xFF, 0xFF, 0xFF, 0xFF, 0x10}), 1, 0},
      {Bytes({0x80, 0x80, 0x80, 0x80, 0x80, 0x00}), 1, 0},
      {Bytes({0x80}), 1, 0},
  };
  for (auto& c : cases) {
    MemoryTransport t(c.bytes);
    Protocol p(t, kTable);
    uint32_t v = 0;
    EXPECT_EQ(p.ReadVarint(&v), c.status);
    if (c.status == 0) {
      EXPECT_EQ(v, c.value);
    }
  }
  const int32_t in[] = {0, -1, 1, -2, 32, INT32_MIN, INT32_MAX};
  // Zigzag doubles the value and folds the sign into bit 0, so 32 gives 0x40 and -2 gives 3.
  const uint32_t zz[] = {0, 1, 2, 3, 0x40, 0xFFFFFFFFu, 0xFFFFFFFEu};
  for (int i = 0; i < 7; ++i) {
    EXPECT_EQ(Protocol::ZigZag(in[i]), zz[i]);
    EXPECT_EQ(Protocol::UnZigZag(zz[i]), in[i]);
  }
  // Nine bytes of seven set bits fill bits 0 to 62, and the final 0x01 is bit 63.
  MemoryTransport t(Bytes({0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01}));
  Protocol p(t, kTable);
  uint64_t v64 = 0;
  EXPECT_EQ(p.ReadVarint64(&v64), 0);
  EXPECT_EQ(v64, ~uint64_t{0});
}

TEST(KelWire, RecordRoundTrip) {
  Record r(kTable, 0);
  r.Field(0).SetInt(-2);
  r.Field(1).SetBool(true);
  r.Field(2).text = "hi";
  const uint8_t b[] = {9, 8};
  r.Field(3).bytes.Assign(b, 2);
  MemoryTransport t;
  Protocol p(t, kTable);
  ASSERT_EQ(p.wr_response(5, r), 0);
  // -2 travels as zigzag 3. A boolean has no value byte: its letter, 'T' or 'F', is the value.
  EXPECT_EQ(t.out, Bytes({'Z', 'r', 5, 'i', 1, 3, 'T', 2, 'S', 3, 2, 'h', 'i', 'B', 4, 2, 9, 8, 'z'}));
  Record back(kTable, 0);
  // Drops 'Z', 'r' and the call id, which ReadRecord does not expect.
  std::vector<uint8_t> body(t.out.begin() + 3, t.out.end());
  ASSERT_EQ(Decode(body, back), 0);
  EXPECT_EQ(back.Field(0).Int(), -2);
  EXPECT_TRUE(back.Field(1).Bool());
  EXPECT_STREQ(back.Field(2).text.c_str(), "hi");
  EXPECT_TRUE(back.Field(3).bytes == r.Field(3).bytes);
}

TEST(KelWire, BooleanListAndNestedRecord) {
  Record r(kTable, 4);
  for (bool v : {true, false, true}) {
    r.Field(1).items.emplace_back();
    r.Field(1).items.back().SetBool(v);
  }
  MemoryTransport t;
  Protocol p(t, kTable);
  ASSERT_EQ(p.wr_call(9, r), 0);
  // List elements carry no tag, and ']' ends the list. The 9 is the method and the 0 after it the
  // call id.
  EXPECT_EQ(t.out, Bytes({'Z', 'R', 0, 9, 0, 'i', 1, 0, '[', 2, 'T', 'F', 'T', ']', 'z'}));
  Record back(kTable, 4);
  ASSERT_EQ(Decode(std::vector<uint8_t>(t.out.begin() + 5, t.out.end()), back), 0);
  ASSERT_EQ(back.Field(1).items.size(), 3u);
  EXPECT_FALSE(back.Field(1).items[1].Bool());
  // The call above took id 0.
  EXPECT_EQ(p.NextCallId(), 1u);

  Record n(kTable, 7);
  // Zigzag 2 and 6 decode to 1 and 3; the first 'z' closes the inner record, the second the outer
  // one.
  ASSERT_EQ(Decode(Bytes({'i', 1, 2, '{', 2, 'i', 1, 6, 'z', 'z'}), n), 0);
  EXPECT_EQ(n.Field(0).Int(), 1);
  EXPECT_EQ(n.Field(1).record->Field(0).Int(), 3);
}

TEST(KelWire, DecodingRules) {
  Record r(kTable, 0);
  r.Field(0).SetInt(77);
  r.Field(2).text = "old";
  // Everything absent resets every field.
  ASSERT_EQ(Decode(Bytes({'z'}), r), 0);
  EXPECT_EQ(r.Field(0).Int(), 0);
  EXPECT_STREQ(r.Field(2).text.c_str(), "");
  // An extra field below a described tag is skipped; fields after it still decode.
  Record s(kTable, 4);
  ASSERT_EQ(Decode(Bytes({'S', 0, 1, 'x', 'i', 1, 4, 'z'}), s), 0);
  EXPECT_EQ(s.Field(0).Int(), 2);
  // Unknown trailing fields are skipped too.
  ASSERT_EQ(Decode(Bytes({'i', 1, 4, 'U', 9, 1, '{', 10, 'i', 1, 0, 'z', 'z'}), s), 0);
  // Empty byte string.
  ASSERT_EQ(Decode(Bytes({'B', 4, 0, 'z'}), r), 0);
  EXPECT_EQ(r.Field(3).bytes.Size(), 0);

  struct Bad {
    std::vector<uint8_t> bytes;
    int status;
  } bad[] = {
      {Bytes({'i', 2, 0, 'i', 1, 0, 'z'}), 1},       // descending tags
      {Bytes({'i', 2, 0, 'z'}), 1},                  // boolean field sent as 'i'
      {Bytes({'i', 1, 0, 'N', 'z'}), 3},             // error marker
      {Bytes({'Q', 1, 0, 'z'}), 1},                  // unknown letter
      {Bytes({'S', 3, 0xFF, 0xFF, 0xFF, 0xFF, 0x0F}), 1},  // count far beyond the limit
      {Bytes({'B', 4, 0x80, 0x80, 0x80, 0x01, 1, 2}), 1},  // 2 MiB promised, 2 bytes sent
      {Bytes({'i', 1}), 1},                          // truncated
  };
  for (auto& c : bad) {
    Record x(kTable, 0);
    EXPECT_EQ(Decode(c.bytes, x), c.status);
  }
}

TEST(KelWire, LimitsOnSkippedFieldsAndNesting) {
  std::vector<uint8_t> many;
  // Tags 10 to 40 are unknown to record 0, so all 31 fields have to be skipped, one more than is
  // allowed. Erasing three bytes below removes one whole field and leaves 30, which passes.
  for (int i = 0; i < 31; ++i) many.insert(many.end(), {'i', static_cast<uint8_t>(10 + i), 0});
  many.push_back('z');
  Record r(kTable, 0);
  EXPECT_EQ(Decode(many, r), 1);
  many.erase(many.begin(), many.begin() + 3);
  EXPECT_EQ(Decode(many, r), 0);

  auto nested = [](int levels) {
    std::vector<uint8_t> v;
    for (int i = 0; i < levels; ++i) v.insert(v.end(), {'{', 9});
    // One 'z' more than there are levels, because the outer record needs its own.
    for (int i = 0; i <= levels; ++i) v.push_back('z');
    return v;
  };
  EXPECT_EQ(Decode(nested(10), r), 0);
  EXPECT_EQ(Decode(nested(11), r), 1);
  std::vector<uint8_t> lists(5000, '[');
  EXPECT_EQ(Decode(lists, r), 1);  // "[" then tag 91 ... never deeper than the limit
}

TEST(KelWire, ServerTableRecords) {
  uint16_t a, resp;
  ASSERT_TRUE(Kel::ServerRecords(1, &a, &resp));
  EXPECT_EQ(a, Kel::kNoRecord);
  Record version(Kel::ServerTable(), resp);
  version.ByTag(2).SetBool(true);
  version.ByTag(3).SetInt(32);
  MemoryTransport t;
  Protocol p(t, Kel::ServerTable());
  ASSERT_EQ(p.wr_response(7, version), 0);
  // 32 is sent as zigzag 0x40.
  EXPECT_EQ(t.out, Bytes({0x5A, 0x72, 0x07, 0x54, 0x02, 0x69, 0x03, 0x40, 0x7A}));
  for (uint32_t m : {0u, 26u, 29u, 35u, 200u}) EXPECT_FALSE(Kel::ServerRecords(m, &a, &resp));
  // Method 19 is one-way: it has arguments but no response record.
  ASSERT_TRUE(Kel::ServerRecords(19, &a, &resp));
  EXPECT_EQ(resp, Kel::kNoRecord);
}
