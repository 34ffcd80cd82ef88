// Object syntax: numbers, names, strings, containers, keywords and damage.
#include <cstring>
#include <string>

#include "engine/store/dataio/data_stream.h"
#include "engine/store/pdf/access.h"
#include "engine/store/pdf/parser.h"
#include "engine/store/pdf/real_number.h"
#include "store_fixture.h"

using namespace lumora;
using namespace lumora::pdf;
using storetest::Engine;
using storetest::errorCode;

namespace {

// Parses text as one top-level value into a body it owns.
struct Parsed {
  // The body's count is raised by hand, and that reference is given back in the destructor. If
  // parsing throws, the constructor has not finished and the destructor will not run, so the
  // handler releases the body before passing the error on.
  Parsed(Engine& e, const std::string& text) : store(e.heap()) {
    body = store.createBody(&e.context);
    ++body->refCount;
    dataio::RandomAccessDataStream s(e.memory(text));
    try {
      Parser::parseObject(body, &e.context, &s, nullptr, nullptr, 0, false, false, false);
    } catch (...) {
      store.releaseRef(body);
      throw;
    }
    end = s.position();
  }
  ~Parsed() { store.releaseRef(body); }
  Value* value() { return body->stack.top(); }
  ObjectHandle handle() { return ObjectHandle(value(), body, &store, nullptr); }
  std::string bytes() { return std::string(reinterpret_cast<char*>(value()->bytes->bytes), value()->bytes->length); }

  ObjectStore store;
  ObjectBody* body;
  // Stream position after parsing, which shows how much input the value used up.
  int32_t end = 0;
};

// Real payloads are 16.16 fixed point: 0.5 is 0x8000, and -0.001 times 65536 is -65.536, which
// rounds to -66. Values outside the range are held at its limits.
TEST(Parser, Numbers) {
  struct Case {
    const char* text;
    int32_t type;
    int32_t payload;
  } cases[] = {
      {"2147483647", kInteger, 2147483647},
      {"00000000002147483647", kInteger, 2147483647},
      {"2147483648", kClampedInteger, 2147483647},
      {"-2147483648", kClampedInteger, INT32_MIN},
      {"0.5", kReal, 0x8000},
      {"1.25", kReal, 0x14000},
      {"-0.001", kReal, -66},  // nearest, not truncated (-65)
      {"0.99999999", kTextReal, 0x10000},
      {"5.", kReal, 5 << 16},
      {".", kReal, 0},
      {"-", kInteger, 0},
      {"32767.99998", kReal, 0x7FFFFFFF},
      {"-32768.0", kReal, INT32_MIN},
      {"40000.5", kTextReal, 0x7FFFFFFF},
      {"-40000.5", kTextReal, -0x7FFFFFFF},
      {"99999999999.5", kTextReal, 0x7FFFFFFF},
      {"12abc", kInteger, 12},
      {"3.14159265", kTextReal, 205887},
      {"0.000001", kTextReal, 0},
      {"+7", kInteger, 7},
  };
  Engine e;
  for (const Case& c : cases) {
    Parsed p(e, c.text);
    // Fatal, because the type decides which member of the value may be read below.
    ASSERT_EQ(p.value()->type, c.type) << c.text;
    int32_t got = c.type == kClampedInteger ? *p.value()->clamped
                  : c.type == kTextReal     ? p.value()->real->fixed
                                            : p.value()->i;
    EXPECT_EQ(got, c.payload) << c.text;
  }
  Parsed junk(e, "12abc ");
  // The letters after the digits are consumed with the number, up to the space at index 5.
  EXPECT_EQ(junk.end, 5);
  Parsed comment(e, "  % a comment\n 7");
  EXPECT_EQ(comment.value()->i, 7);
}

// Lengths are given explicitly since a name may contain a zero byte. An octal escape takes at most
// three digits, so \0053 is byte 5 followed by the character 3.
TEST(Parser, NamesAndStrings) {
  struct Case {
    const char* text;
    size_t length;
    const char* bytes;
    int32_t type;
  } cases[] = {
      {"/A#42", 2, "AB", kName},
      {"/A#4", 2, "A\x04", kName},
      {"/A#G", 3, "A\0G", kName},
      {"/A#00B", 3, "A\0B", kName},
      {"(a(b)c)", 5, "a(b)c", kString},
      {"(a\\)b)", 3, "a)b", kString},
      {"(\\101)", 1, "A", kString},
      {"(\\0053)", 2, "\x05" "3", kString},
      {"(x\\\r\ny)", 2, "xy", kString},
      {"(a\r\nb\rc)", 5, "a\nb\nc", kString},
      {"(\\n\\q)", 2, "\nq", kString},
      {"<48 65 6C6C 6F>", 5, "Hello", kString},
      {"<4>", 1, "\x40", kString},
      {"<>", 0, "", kString},
  };
  Engine e;
  for (const Case& c : cases) {
    Parsed p(e, c.text);
    ASSERT_EQ(p.value()->type, c.type) << c.text;
    EXPECT_EQ(p.bytes(), std::string(c.bytes, c.length)) << c.text;
  }
  Parsed hex(e, "<41>");
  EXPECT_EQ(hex.value()->bytes->hexFlag, 1);
  Parsed name(e, "/A#00B");
  // The name is three bytes, A, zero and B, yet it equals "A": the comparison ends at the zero
  // byte.
  EXPECT_TRUE(name.handle().nameEquals("A"));
}

TEST(Parser, ContainersAndStreams) {
  Engine e;
  Parsed a(e, "[1 2 R /X [ ] << /K true >> null false]");
  ASSERT_EQ(a.value()->type, kArray);
  ObjectHandle h = a.handle();
  // "1 2 R" collapses into one reference, which leaves six elements.
  ASSERT_EQ(Array::count(h), 6u);
  Value* ref = Array::elementAt(h, 0);
  ASSERT_EQ(ref->type, kReference);
  EXPECT_EQ(ref->ref->number, 1);
  EXPECT_EQ(ref->ref->generation, 2);
  EXPECT_EQ(Array::elementAt(h, 4)->type, kNull);
  EXPECT_EQ(Array::elementAt(a.handle(), 3)->container->identityTag, 0);

  std::string text = "<< /Length 3 >>stream\r\nabc\nendstream";
  Parsed s(e, text);
  // Both bytes of the CR LF after "stream" are skipped before the data starts.
  EXPECT_EQ(s.value()->container->streamDataOffset, static_cast<int32_t>(text.find("abc")));
  Parsed tolerant(e, "[1 >> 2 endobj 3 4 obj 5]");
  // Stray tokens inside an array are tolerated without an error, and three elements remain.
  EXPECT_EQ(Array::count(tolerant.handle()), 3u);
}

TEST(Parser, SyntaxErrors) {
  const char* bad[] = {"(abc",       "[1 R]",   "<< /A 1 > >>", ")",       "{",    "]",
                       "<< /A (x) ", "<zz>",    "ID",           "[1 2",   "",     "tru",
                       "<< >>stream x", "/",    "nul"};
  Engine e;
  // Each text must fail with code 2, whether it is cut short, has a stray delimiter or contains an
  // unknown word.
  for (const char* t : bad) EXPECT_EQ(errorCode([&] { Parsed p(e, t); }), 2) << t;
}

TEST(Parser, DeepNestingStopsWithStackError) {
  Engine e;
  std::string deep(100000, '[');
  // The brackets are never closed, but the depth limit is reached before the end of the input, so
  // the code is 4 and not the 2 of an unterminated array.
  EXPECT_EQ(errorCode([&] { Parsed p(e, deep); }), 4);
  std::string dicts;
  for (int i = 0; i < 50000; ++i) dicts += "<</A ";
  EXPECT_EQ(errorCode([&] { Parsed p(e, dicts); }), 4);
}

}  // namespace
