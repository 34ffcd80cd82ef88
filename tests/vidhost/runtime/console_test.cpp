#include "runtime/console.h"

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "test_support.h"

using namespace TlxTl;

namespace {

// Collects what the console writers write while installed.
class Capture : public OutputStream {
 public:
  Capture() : prevOut_(consoleOut().output()), prevErr_(consoleErr().output()) {
    consoleOut().setOutput(&out_);
    consoleErr().setOutput(&err_);
  }
  ~Capture() override {
    consoleOut().setOutput(prevOut_);
    consoleErr().setOutput(prevErr_);
  }
  uint32_t write(const void*, uint32_t n) override { return n; }
  std::string out() const { return out_.text; }
  std::string err() const { return err_.text; }

 private:
  struct Sink : OutputStream {
    std::string text;
    uint32_t write(const void* d, uint32_t n) override {
      text.append(static_cast<const char*>(d), n);
      return n;
    }
  } out_, err_;
  OutputStream* prevOut_;
  OutputStream* prevErr_;
};

// Keyboard fed from a byte list; end of input after the last byte.
class FakeKeys : public ConsoleKeySource {
 public:
  explicit FakeKeys(std::vector<int> bytes) : ConsoleKeySource(false), bytes_(bytes.begin(), bytes.end()) {}
  int getChar(uint8_t* out) override {
    if (bytes_.empty()) return -1;
    *out = static_cast<uint8_t>(bytes_.front());
    bytes_.pop_front();
    return 1;
  }

 private:
  std::deque<int> bytes_;
};

ByteStringList listOf(std::initializer_list<const char*> lines) {
  ByteStringList l(4);
  for (const char* s : lines) l.push(ByteString(s));
  return l;
}

std::vector<std::string> args(const Command& c) {
  std::vector<std::string> r;
  for (int32_t i = 0; i < c.argCount(); ++i) r.push_back(c.arg(i));
  return r;
}

}  // namespace

TEST(Console, ReadKeyFoldsSequences) {
  struct Case {
    std::vector<int> bytes;
    int32_t key;
  } cases[] = {{{27, 91, 65}, kKeyUp}, {{27, 91, 66}, kKeyDown}, {{224, 72}, 0xE048},
               {{27, 27}, 0x1B1B},     {{'a'}, 'a'},            {{}, kKeyEnd}};
  for (const auto& c : cases) {
    FakeKeys k(c.bytes);
    EXPECT_EQ(readKey(k), c.key);
  }
}

TEST(Console, ArgumentsQuotesAndOptions) {
  Capture cap;
  Console con(listOf({"cmd file=\"two words\" x=1", "a \"\" b", "c #comment d", "bad =v", "q"}));
  Command c1 = con.getNextCommand();
  EXPECT_EQ(args(c1), (std::vector<std::string>{"cmd"}));
  ASSERT_NE(c1.option("FILE"), nullptr);
  EXPECT_STREQ(c1.option("file")->c_str(), "two words");
  EXPECT_STREQ(c1.option("x")->c_str(), "1");
  Command c2 = con.getNextCommand();
  EXPECT_EQ(args(c2), (std::vector<std::string>{"a", "", "b"}));
  EXPECT_EQ(args(con.getNextCommand()), (std::vector<std::string>{"c"}));
  EXPECT_EQ(args(con.getNextCommand()), (std::vector<std::string>{"bad"}));
  EXPECT_NE(cap.err().find("Invalid parameter '=v'"), std::string::npos);
  Command q = con.getNextCommand();
  EXPECT_TRUE(q.is("Q"));
}

TEST(Console, IntArgsAndUsage) {
  Capture cap;
  Console con(listOf({"go 12 -7 x 1234567890", "q"}));
  Command c = con.getNextCommand();
  EXPECT_TRUE(c.is("go", 1));
  EXPECT_TRUE(c.hasIntArg());
  EXPECT_EQ(c.nextIntArg(), 12);
  EXPECT_EQ(c.nextIntArg(), -7);
  EXPECT_FALSE(c.hasIntArg());  // "x"
  ++c.cursor;
  EXPECT_FALSE(c.hasIntArg());  // ten digits
  EXPECT_FALSE(c.is("go", 5));
  EXPECT_NE(cap.err().find("Not enough parameters"), std::string::npos);
}

TEST(Console, RepeatBlock) {
  Capture cap;
  Console con(listOf({"repeat 2", "a", "b", "endrepeat", "q"}));
  std::vector<std::string> seen;
  for (int i = 0; i < 5; ++i) seen.push_back(con.getNextCommand().line.c_str());
  EXPECT_EQ(seen, (std::vector<std::string>{"a", "b", "a", "b", "q"}));
  std::string o = cap.out();
  size_t r2 = o.find("repeats remaining: 2"), r1 = o.find("repeats remaining: 1");
  size_t done = o.find("finished all repeats");
  EXPECT_NE(r2, std::string::npos);
  EXPECT_NE(r1, std::string::npos);
  EXPECT_NE(done, std::string::npos);
  EXPECT_LT(r2, r1);
  EXPECT_LT(r1, done);

  Console zero(listOf({"repeat 0", "a", "endrepeat", "q"}));
  EXPECT_STREQ(zero.getNextCommand().line.c_str(), "q");
}

TEST(Console, RunScriptFileAndStartArguments) {
  Capture cap;
  TlxTlTest::TempDir dir;
  std::string script = dir.file("s.txt");
  TlxTlTest::writeFileText(script, "# comment\n  first  \n\nsecond\nthird\n");
  std::string line = "run " + script + " ignoreLastLine=true";
  Console con(listOf({line.c_str(), "run " , "q"}));
  EXPECT_STREQ(con.getNextCommand().line.c_str(), "first");
  EXPECT_STREQ(con.getNextCommand().line.c_str(), "second");
  EXPECT_STREQ(con.getNextCommand().line.c_str(), "q");  // third dropped
  EXPECT_NE(cap.out().find("Running script: " + script), std::string::npos);

  const char* argv[] = {"prog", "-dothenquit", "echo", "hi"};
  Console single(4, argv);
  EXPECT_STREQ(single.getNextCommand().line.c_str(), "echo hi");
  EXPECT_STREQ(single.getNextCommand().line.c_str(), "q");
  EXPECT_NE(cap.out().find("Executing single command 'echo hi ' then quitting"), std::string::npos);

  const char* argv2[] = {"prog", "-list", "all"};
  Console word(3, argv2);
  EXPECT_STREQ(word.getNextCommand().line.c_str(), "list all");

  const char* argv3[] = {"prog", script.c_str()};
  Console fromFile(2, argv3);
  EXPECT_STREQ(fromFile.getNextCommand().line.c_str(), "first");

  Console missing(listOf({("run " + dir.file("none.txt")).c_str(), "q"}));
  EXPECT_STREQ(missing.getNextCommand().line.c_str(), "q");
  EXPECT_NE(cap.err().find("Error opening " + dir.file("none.txt")), std::string::npos);
}

TEST(Console, KeyboardHistory) {
  Capture cap;
  TlxTlTest::TempDir dir;
  std::string hist = dir.file("history.txt");
  const std::string five = "e1\ne2\ne3\ne4\ne5\n";
  const int Up[] = {27, 91, 65}, Down[] = {27, 91, 66};
  auto keys = [&](std::initializer_list<std::vector<int>> parts) {
    std::vector<int> all;
    for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
    all.push_back('\n');
    return all;
  };
  std::vector<int> up(Up, Up + 3), down(Down, Down + 3);
  struct Case {
    std::vector<int> keys;
    const char* line;
  } cases[] = {
      {keys({up}), "e5"},
      {keys({up, up}), "e4"},
      {keys({up, up, down}), "e5"},
      {keys({up, up, down, down, {'z', 'y'}}), "zy"},
      {keys({{'a', 'b', 8, 'c'}}), "ac"},
      {keys({{'a', 'b', 27, 27, 'c', 'd'}}), "cd"},
      {keys({{'0'}}), "e5"},
      {keys({{'1'}}), "e4"},
  };
  for (const auto& c : cases) {
    TlxTlTest::writeFileText(hist, five);
    Console con(ByteStringList(1));
    con.setHistoryFile(hist.c_str());
    con.setKeySource(new FakeKeys(c.keys));
    EXPECT_STREQ(con.readCommand().c_str(), c.line);
  }
  EXPECT_NE(cap.out().find("Running command from history: e4"), std::string::npos);
  // The last run moved e4 to the newest place.
  EXPECT_EQ(TlxTlTest::readFileText(hist), "e1\ne2\ne3\ne5\ne4\n");

  Console con(listOf({"history 2", "q"}));
  con.setHistoryFile(hist.c_str());
  EXPECT_STREQ(con.getNextCommand().line.c_str(), "q");
  EXPECT_NE(cap.out().find("Command History:\n0. e4\n1. e5\n"), std::string::npos);
}

TEST(Console, LinesFromInputStream) {
  Capture cap;
  TlxTlTest::TempDir dir;
  TlxTlTest::VectorInput in({'h', 'e', 'l', 'l', 'o', '\r', 'w', '\n'});
  Console con(ByteStringList(1));
  con.setHistoryFile(dir.file("h.txt").c_str());
  con.setInput(&in);
  EXPECT_STREQ(con.readCommand().c_str(), "hello");
  EXPECT_STREQ(con.readCommand().c_str(), "w");
  EXPECT_EQ(TlxTlTest::readFileText(dir.file("h.txt")), "hello\n");  // "w" is too short
}
