// A short libFuzzer run of the shading and pattern page target (built by
// the suite with clang in build-fuzz/) on a copy of its seed corpus.
#include <gtest/gtest.h>

#include <unistd.h>

#include <string>

#include "render_support.h"

namespace {

TEST(ShadingPagesFuzz, ShortRunFindsNothing) {
#if defined(__arm__)
  GTEST_SKIP() << "the libFuzzer build is the host's";
#else
  const std::string fuzzer = std::string(HN_SOURCE_DIR) + "/build-fuzz/bin/fuzz_shading_pages";
  if (access(fuzzer.c_str(), X_OK) != 0) GTEST_SKIP() << "no " << fuzzer << " (scripts/test builds it)";
  rastertest::ScratchDir dir;
  const std::string corpus = dir.file("corpus");
  rendertest::run("mkdir -p '" + corpus + "' && cp " + std::string(HN_SOURCE_DIR) +
                  "/fuzz/corpus/shading_pages/* '" + corpus + "'");
  const rendertest::Outcome r = rendertest::run("'" + fuzzer + "' -runs=400 -max_len=8192 -seed=33 -artifact_prefix='" +
                                                dir.file("crash-") + "' '" + corpus + "'");
  EXPECT_EQ(r.status, 0) << r.out.substr(r.out.size() > 4000 ? r.out.size() - 4000 : 0);
  EXPECT_NE(r.out.find("Done 400 runs"), std::string::npos) << r.out.substr(0, 2000);
#endif
}

}  // namespace
