// Short libFuzzer runs (the suite builds the targets with clang in
// build-fuzz/) of the command input and of the chip input, each on a copy of
// its seed corpus.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "navcore/shell/test_util.h"

namespace {

// The output of the command line, with its exit status.
[[maybe_unused]] std::string run(const std::string& cmd, int* status) {
  std::string out;
  FILE* p = popen((cmd + " 2>&1").c_str(), "r");
  if (p == nullptr) {
    *status = -1;
    return out;
  }
  char buf[4096];
  for (size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
  *status = pclose(p);
  return out;
}

class ShortFuzzRun : public ::testing::TestWithParam<const char*> {};

TEST_P(ShortFuzzRun, FindsNothing) {
#if defined(__arm__)
  GTEST_SKIP() << "the libFuzzer build is the host's";
#else
  const std::string target = GetParam();
  const std::string fuzzer = std::string(HN_SOURCE_DIR) + "/build-fuzz/bin/fuzz_" + target;
  if (access(fuzzer.c_str(), X_OK) != 0) GTEST_SKIP() << "no " << fuzzer << " (scripts/test builds it)";
  nctest::TempDir dir;
  int status = 0;
  run("mkdir -p " + dir.file("corpus") + " && cp " + std::string(HN_SOURCE_DIR) + "/fuzz/corpus/" + target + "/* " +
          dir.file("corpus"),
      &status);
  ASSERT_EQ(status, 0);
  const std::string out = run(fuzzer + " -runs=3000 -max_len=4096 -seed=39 -artifact_prefix=" + dir.file("crash-") +
                                  " " + dir.file("corpus"),
                              &status);
  EXPECT_EQ(status, 0) << out.substr(out.size() > 4000 ? out.size() - 4000 : 0);
  EXPECT_NE(out.find("Done 3000 runs"), std::string::npos) << out.substr(0, 2000);
#endif
}

INSTANTIATE_TEST_SUITE_P(CommandAndChipInput, ShortFuzzRun, ::testing::Values("pksn_input_fuzz", "chip_link_fuzz"));

}  // namespace
