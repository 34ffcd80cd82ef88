// A short libFuzzer run (the suite builds the targets with clang in
// build-fuzz/) of remote calls through the server's dispatch into a live
// video host, on a copy of the target's seed corpus. Each input is one
// connection to the host's socket, so a run is mostly waiting: 200 inputs.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "picture_support.h"

namespace {

TEST(VideoHostCallsFuzz, ShortRunFindsNothing) {
#if defined(__arm__)
  GTEST_SKIP() << "the libFuzzer build is the host's";
#else
  const std::string fuzzer = std::string(HN_SOURCE_DIR) + "/build-fuzz/bin/fuzz_video_host_calls";
  if (access(fuzzer.c_str(), X_OK) != 0) GTEST_SKIP() << "no " << fuzzer << " (scripts/test builds it)";
  picture_test::TempDir dir;
  const std::string corpus = dir.File("corpus");
  ASSERT_TRUE(picture_test::Run("mkdir -p '" + corpus + "' && cp '" + std::string(HN_SOURCE_DIR) +
                                "/fuzz/corpus/video_host_calls/'* '" + corpus + "'"));
  const std::string log = dir.File("log");
  const bool ok = picture_test::Run("'" + fuzzer + "' -runs=200 -max_len=4096 -seed=48 -artifact_prefix='" +
                                    dir.File("crash-") + "' '" + corpus + "' >'" + log + "' 2>&1");
  const picture_test::Bytes bytes = picture_test::ReadFile(log);
  const std::string out(bytes.begin(), bytes.end());
  EXPECT_TRUE(ok) << out.substr(out.size() > 4000 ? out.size() - 4000 : 0);
  EXPECT_NE(out.find("Done 200 runs"), std::string::npos) << out.substr(0, 2000);
#endif
}

}  // namespace
