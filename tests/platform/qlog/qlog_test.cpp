/*
 * Logs through two records into a file in a private temporary directory, then checks the text and
 * the file's permissions.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "qlog/qlog.h"

namespace {

TEST(Qlog, WritesLevelTagAndTextToTheNamedFile) {
  char tmpl[] = "/tmp/qlogXXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  std::string path = std::string(tmpl) + "/log";
  setenv("HN_QLOG_FILE", path.c_str(), 1);
  static const qlog_record rec = {"ruk_linux", "%s: value %d\r\n", QLOG_LEVEL_ERROR};
  EXPECT_GT(__qlog_buf_printf(&rec, "func", 42), 0);
  static const qlog_record rec2 = {"NVRAM", "%s", QLOG_LEVEL_DEBUG};
  // The percent signs arrive as an argument, not as the format, so they must come out unexpanded.
  __qlog_buf_printf(&rec2, "100% outside text %s %n");
  EXPECT_EQ(__qlog_buf_printf(nullptr), -1);
  unsetenv("HN_QLOG_FILE");
  std::ifstream f(path);
  std::string all((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  // Each message ends in one newline, whether its format ended in "\r\n" or in nothing.
  EXPECT_EQ(all, "6 ruk_linux: func: value 42\n3 NVRAM: 100% outside text %s %n\n");
  struct stat st;
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  // No permission bits for other users.
  EXPECT_EQ(st.st_mode & 0007, 0u);
  std::system(("rm -rf " + std::string(tmpl)).c_str());
}

}  // namespace
