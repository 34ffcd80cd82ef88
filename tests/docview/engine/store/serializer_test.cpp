// The text form of values (checked against exact output and by parsing it
// back with the store's parser) and the buffered file sink.
#include <unistd.h>

#include <cstdio>
#include <string>

#include "engine/store/dataio/data_stream.h"
#include "engine/store/pdf/output_stream.h"
#include "engine/store/pdf/parser.h"
#include "engine/store/pdf/real_number.h"
#include "engine/store/pdf/writer.h"
#include "store_fixture.h"

namespace {

using namespace lumora;
using namespace lumora::pdf;
using storetest::Engine;
using storetest::errorCode;

// Keeps everything in memory, so position is simply the number of bytes written so far.
class StringSink : public OutputStream {
 public:
  void write(const uint8_t* b, uint32_t n) override { out.append(reinterpret_cast<const char*>(b), n); }
  int32_t position() override { return static_cast<int32_t>(out.size()); }
  void flush() override {}
  std::string out;
};

// Values parsed into one arena for the test's life.
struct Values {
  // The list allocates from the arena and the arena from the engine's context, so arena has to be
  // declared before list, and the Engine must outlive this object.
  explicit Values(Engine& e) : engine(e), arena(&e.context, 4096, 1024), list(&arena, 4) {}
  // The parser pushes its result on list, and the returned pointer is that top entry.
  Value* parse(const std::string& text) {
    dataio::RandomAccessDataStream s(engine.memory(text));
    Parser::parseValue(&engine.context, &s, &list, 0, nullptr);
    return list.top();
  }
  // Builds a name or string without the parser, so a test can choose the bytes and the hex flag
  // freely, including zero bytes and an empty name.
  Value* bytes(int32_t type, const std::string& b, uint8_t hex) {
    ByteRecord* r = ByteRecord::allocate(&arena, static_cast<uint32_t>(b.size()));
    std::copy(b.begin(), b.end(), r->bytes);
    r->length = static_cast<int32_t>(b.size());
    r->hexFlag = hex;
    Value v;
    v.type = type;
    v.bytes = r;
    return list.push(v);
  }
  Engine& engine;
  MemoryContext arena;
  ValueList list;
};

std::string text(const Value* v) {
  StringSink s;
  Value::serialize(v, nullptr, &s);
  return s.out;
}

// Compares structure, not text. A type without a case here counts as different even from itself,
// so a new type fails until it is added.
bool sameValue(Value* a, Value* b) {
  if (a->type != b->type) return false;
  switch (a->type) {
    case kNull: return true;
    case kBoolean: case kInteger: case kReal: return a->i == b->i;
    case kClampedInteger: return a->clamped[0] == b->clamped[0] && a->clamped[1] == b->clamped[1];
    case kTextReal:
      return a->real->fixed == b->real->fixed &&
             std::string(a->real->text, a->real->length) == std::string(b->real->text, b->real->length);
    // The hex flag takes part: (A) and <41> hold the same byte but are not the same value.
    case kName: case kString:
      return a->bytes->length == b->bytes->length && a->bytes->hexFlag == b->bytes->hexFlag &&
             std::equal(a->bytes->bytes, a->bytes->bytes + a->bytes->length, b->bytes->bytes);
    case kReference: return a->ref->number == b->ref->number && a->ref->generation == b->ref->generation;
    // A dictionary keeps keys and values in one flat list, so the same entries in another order
    // compare as different.
    case kArray: case kDictionary: {
      ValueList& x = a->container->elements;
      ValueList& y = b->container->elements;
      if (x.size() != y.size()) return false;
      for (uint32_t i = 0; i < x.size(); ++i)
        if (!sameValue(x.at(i), y.at(i))) return false;
      return true;
    }
  }
  return false;
}

TEST(Serializer, WritesEachTypeAsTheParserReadsIt) {
  Engine e;
  Values v(e);
  // Numbers, keywords and references bring their own leading space, while names, strings and
  // containers begin with a delimiter. That is why [12 0 R] gains a space after the bracket and
  // [<<...>>] does not.
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"<< /Type /Page /Count 3 >>", "<</Type/Page/Count 3>>"},
      {"/A#20B", "/A#20B"},
      {"/a#23b", "/a#23b"},
      {"/x#2Fy#28#5B#25", "/x#2Fy#28#5B#25"},
      {"(a\rb)", "(a\\nb)"},  // a raw CR reads as LF
      {"(a\\rb)", "(a\\rb)"},
      {"(p\\(q\\)\\\\)", "(p\\(q\\)\\\\)"},
      {"<0aFf>", "<0AFF>"},
      {"<>", "<>"},
      {"[]", "[]"},
      {"<<>>", "<<>>"},
      {"[12 0 R]", "[ 12 0 R]"},
      {"[null true false -7 99999999999 -99999999999]",
       "[ null true false -7 2147483647 -2147483648]"},
      {"<< /K [ << /A 1 >> [ (s) ] ] /N null >>", "<</K[<</A 1>>[(s)]]/N null>>"},
  };
  for (const Case& c : cases) EXPECT_EQ(text(v.parse(c.in)), c.out) << c.in;

  Value real;
  real.type = kReal;
  // v is 16.16 fixed point: 40124416 / 65536 = 612.25. The text is the shortest that reads back:
  // -66 / 65536 is -0.001007, and -0.001 * 65536 = -65.5 rounds to -66 again, so three decimals
  // are enough.
  struct Fixed {
    int32_t v;
    const char* out;
  } reals[] = {{0x8000, " 0.5"},     {-0x10000, " -1.0"}, {0x7FFFFFFF, " 32767.99998"},
               {0, " 0.0"},          {1, " 0.00002"},     {0x13FFF, " 1.24998"},
               {INT32_MIN, " -32768.0"}, {-66, " -0.001"},  {40124416, " 612.25"}};
  for (const Fixed& f : reals) {
    real.i = f.v;
    EXPECT_EQ(text(&real), f.out);
  }
  EXPECT_EQ(text(v.bytes(kName, "", 0)), "/");
  EXPECT_EQ(text(v.bytes(kString, std::string("\x00\x80", 2), 1)), "<0080>");
  // A type number without a text form writes nothing and raises no error.
  Value odd;
  odd.type = 11;
  odd.u = 0;
  EXPECT_EQ(text(&odd), "");
}

TEST(Serializer, EveryByteRoundTripsThroughTheParser) {
  Engine e;
  Values v(e);
  std::string all;
  for (int b = 0; b < 256; ++b) all.push_back(static_cast<char>(b));
  // CR in a literal string is escaped: written raw it would read as LF.
  for (uint8_t hex : {0, 1}) {
    Value* s = v.bytes(kString, all, hex);
    Value* back = v.parse(text(s));
    EXPECT_TRUE(sameValue(s, back)) << "hex " << int(hex);
  }
  Value* name = v.bytes(kName, all, 0);
  std::string written = text(name);
  // Blanks, control bytes and bytes from 0x7F up must all be escaped. The test holds whether char
  // is signed or not, since a high byte fails one of the two bounds.
  for (char c : written) EXPECT_TRUE(c > 0x20 && c < 0x7F) << written;
  Value* back = v.parse(written);
  EXPECT_TRUE(sameValue(name, back));

  const char* nested =
      "<< /Kids [ 3 0 R 4 1 R ] /D << /E [ [ ] << >> (x) <00ff> ] /F -2147483648 >> "
      "/B true /Z null /Q /Name#20With#23 >>";
  Value* a = v.parse(nested);
  EXPECT_TRUE(sameValue(a, v.parse(text(a))));
}

TEST(Serializer, RealsReadBackExactly) {
  // Every fixed value writes as a decimal that reads back as that value, and
  // a real read from text the engine cannot hold exactly writes back that text.
  Engine e;
  Values v(e);
  Value real;
  real.type = kReal;
  for (int32_t whole : {0, 1, 612, -3, 32767, -32768}) {
    for (int32_t f = 0; f < 0x10000; ++f) {
      // The shift is done unsigned because whole can be negative. Adding f walks upward from the
      // whole number, so -3 covers -3.0 to just under -2.0, and 32767 ends exactly at INT32_MAX.
      real.i = static_cast<int32_t>(static_cast<uint32_t>(whole) << 16) + f;
      Value back = *v.parse(text(&real));
      // Takes the value off again, or the list would grow through 6 * 65536 parses.
      v.list.pop(&back);
      ASSERT_EQ(back.type, kReal) << real.i;
      ASSERT_EQ(back.i, real.i) << text(&real);
    }
  }
  // Either beyond the fixed range, like 32768.0, or finer than 1/65536 can hold, like 0.000001.
  // Leading zeros survive because the text itself is kept.
  for (const char* kept : {"100000.125", "-100000.125", "0.000001", "3.14159265", "1.123456",
                           "007.000001", "32768.0", "99999999999.5"}) {
    Value* a = v.parse(kept);
    ASSERT_EQ(a->type, kTextReal) << kept;
    EXPECT_EQ(text(a), std::string(" ") + kept);
  }
  // Texts equal in value to the shortest form are kept as plain reals.
  for (const char* plain : {"612.250", "00.5", "-0.0010", "+2.5"}) EXPECT_EQ(v.parse(plain)->type, kReal) << plain;
}

// A file that cannot be opened reads as empty, which still fails a comparison with expected
// content.
std::string readAll(const std::string& path) {
  std::string out;
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return out;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
  std::fclose(f);
  return out;
}

TEST(FileOutputStream, BuffersGrowsFlushesAndReportsFailures) {
  Engine e;
  MemoryContext arena(&e.context, 8192, 1024);
  // The process id keeps test processes running side by side from sharing a file.
  std::string path = ::testing::TempDir() + "/sink_" + std::to_string(getpid());
  {
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    // Written before the sink exists: its position must start from the file's position, so 4 +
    // 10000 = 10004. The large write also far exceeds the 16 bytes asked for as buffer.
    std::fputs("head", f);
    FileOutputStream sink(f, &arena, 16);
    std::string big(10000, 'x');
    big[9999] = 'y';
    sink.write(reinterpret_cast<const uint8_t*>(big.data()), static_cast<uint32_t>(big.size()));
    EXPECT_EQ(sink.position(), 10004);
    sink.flush();
    OutputStream::writeSpace(&sink);
    Writer::writeInteger(nullptr, &sink, -2147483647 - 1);
    // One space and the eleven characters of -2147483648 on top of 10004. writeInteger adds no
    // space of its own.
    EXPECT_EQ(sink.position(), 10016);
    sink.close();
    // After close each operation throws code 1 and does not touch the closed file.
    EXPECT_EQ(errorCode([&] { sink.write(reinterpret_cast<const uint8_t*>("z"), 1); }), 1);
    EXPECT_EQ(errorCode([&] { sink.position(); }), 1);
    EXPECT_EQ(errorCode([&] { sink.flush(); }), 1);
  }
  EXPECT_EQ(readAll(path), "head" + std::string(9999, 'x') + "y -2147483648");
  std::remove(path.c_str());

  // On Linux, writes to this device fail as if the disk were full. Three bytes fit the buffer, so
  // write succeeds and the failure only appears at flush. Without the device this part is skipped.
  FILE* full = std::fopen("/dev/full", "wb");
  if (full != nullptr) {
    FileOutputStream sink(full, &arena, 16);
    sink.write(reinterpret_cast<const uint8_t*>("abc"), 3);
    EXPECT_EQ(errorCode([&] { sink.flush(); }), 1);
  }
}

}  // namespace
