#include "runtime/global_stats.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "runtime/stats_file_writer.h"
#include "test_support.h"

using namespace TlxTl;

TEST(StatsCells, IntAndNumberCells) {
  char c[64];
  formatInt64Cell(c, 1234567, 15);
  EXPECT_STREQ(c, "      1,234,567");
  formatInt64Cell(c, -1234, 15);
  EXPECT_STREQ(c, "         -1,234");
  formatInt64Cell(c, 0, 15);
  EXPECT_STREQ(c, "              0");
  formatInt64Cell(c, 1234567, 5);  // dropped from the left
  EXPECT_STREQ(c, "4,567");
  formatNumberCell(c, 2.5);
  EXPECT_STREQ(c, "          2.500");
  formatNumberCell(c, 3.0000001);
  EXPECT_STREQ(c, "              3");
  formatNumberCell(c, -0.5);
  EXPECT_STREQ(c, "          0.500");
  formatTextCell(c, "abc");
  EXPECT_STREQ(c, "            abc");
}

TEST(DebugStatistic, WindowsAndAverages) {
  DebugStatistic s("test.stat.%d", 1);
  EXPECT_EQ(GlobalStats::instance()->find("test.stat.1"), &s);
  for (double x : {1.0, 2.0, 3.0}) s.add(x);
  EXPECT_EQ(s.getLast(), 3);
  EXPECT_EQ(s.getAverage(), 2);
  EXPECT_EQ(s.get60sAverage(), 2);
  char row[128];
  EXPECT_EQ(s.formatRow(row, true), 48);
  EXPECT_EQ(std::string(row), "              3               2               2");
  s.add(5);
  s.add(7);
  EXPECT_EQ(s.get60sAverage(), 4);  // (2 + 6) / 2
  s.formatRow(row, true);
  s.formatRow(row, true);  // empty window rolls to -1
  s.add(3);
  EXPECT_EQ(s.get60sAverage(), 1);  // (-1 + 3) / 2
}

TEST(DebugCounter, RowsAndAverages) {
  DebugCounter idle("test.counter.idle");
  char row[128];
  EXPECT_EQ(idle.formatRow(row, false), 33);
  EXPECT_EQ(std::string(row).size(), 31u);
  DebugCounter c("test.counter.busy");
  c.add(3);
  c.add(4);
  EXPECT_EQ(c.getLast(), 7);
  EXPECT_EQ(c.get60sAverage(), 7);
  EXPECT_EQ(c.formatRow(row, true), 48);
  c.add(2);
  EXPECT_EQ(c.get60sAverage(), 4);  // (7 + 2) / 2 truncated
  c.setDouble(1.25);
  EXPECT_EQ(c.getLast(), 1.25);
  c.reset();
  EXPECT_EQ(c.total(), 0);
}

TEST(GlobalStats, SameNameKeepsLaterAndUnregisterKeepsIt) {
  auto* a = new DebugCounter("test.dup");
  DebugCounter b("test.dup");
  EXPECT_EQ(GlobalStats::instance()->find("test.dup"), &b);
  delete a;  // must not remove b's entry
  EXPECT_EQ(GlobalStats::instance()->find("test.dup"), &b);
}

TEST(GlobalStats, TableBufferAndFile) {
  DebugCounter c("test.table.counter");
  c.add(1234567);
  StringTracker t("test.table.text");
  t.set(std::string(100, 'q').c_str());
  TextBuffer out(4096);
  GlobalStats::instance()->dumpToBuffer(out);
  std::string text = out.contents();
  EXPECT_EQ(text.rfind(".", 0), 0u);
  size_t p = text.find("test.table.counter");
  ASSERT_NE(p, std::string::npos);
  EXPECT_EQ(text.substr(p + 62, 15), "      1,234,567");
  size_t q = text.find("test.table.text");
  ASSERT_NE(q, std::string::npos);
  EXPECT_EQ(text.substr(q + 62, 49), " " + std::string(47, 'q') + "\n");

  TlxTlTest::TempDir dir;
  std::string path = dir.file("stats.txt");
  GlobalStats::instance()->setStatsFile(path.c_str(), 100000, false);
  GlobalStats::instance()->writeStatsFile();
  GlobalStats::instance()->stopStatsFile();
  std::string file = TlxTlTest::readFileText(path);
  EXPECT_NE(file.find("Last/Total"), std::string::npos);
  EXPECT_NE(file.find("test.table.counter"), std::string::npos);
}

TEST(ValueFiles, PatternsAndLines) {
  TlxTlTest::TempDir dir;
  auto pairs = std::make_shared<ValueFilePairs>();
  pairs->patterns.append(ByteString("vfile"));
  pairs->paths.append(ByteString(dir.file("first.txt").c_str()));
  pairs->patterns.append(ByteString("VFile.B"));
  pairs->paths.append(ByteString(dir.file("second.txt").c_str()));
  GlobalStats::instance()->setValueFiles(pairs);
  {
    DebugStatistic a("Test.VFile.A");  // lower-case pattern matches any case
    DebugStatistic b("Test.VFile.B");  // both patterns: the later pair wins
    DebugStatistic none("test.other");
    char row[128];
    a.formatRow(row, false);
    b.formatRow(row, false);
    none.formatRow(row, false);
    ASSERT_NE(a.writer(), nullptr);
    ASSERT_NE(b.writer(), nullptr);
    EXPECT_EQ(none.writer(), nullptr);
    a.writer()->stop();  // lines are now written on the submitting thread
    a.add(1.5);
    a.add(2);
    a.add(3);
    b.add(4);
  }
  GlobalStats::instance()->setValueFiles(nullptr);
  EXPECT_EQ(TlxTlTest::readFileText(dir.file("first.txt")), "1.500000\n2.000000\n3.000000\n");
  EXPECT_EQ(TlxTlTest::readFileText(dir.file("second.txt")), "4.000000\n");
}
