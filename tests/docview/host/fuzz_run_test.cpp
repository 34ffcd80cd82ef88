// Short libFuzzer runs of the host targets (built by the suite with clang
// in build-fuzz/), each on a copy of its seed corpus.
#include "host_fixture.h"

#include <unistd.h>

#include <string>

namespace {

void shortRun(const std::string& target, const std::string& seed) {
#if defined(__arm__)
    GTEST_SKIP() << "the libFuzzer build is the host's";
#else
    const std::string fuzzer = std::string(HN_SOURCE_DIR) + "/build-fuzz/bin/fuzz_" + target;
    if (access(fuzzer.c_str(), X_OK) != 0) GTEST_SKIP() << "no " << fuzzer << " (scripts/test builds it)";
    hosttest::TempDir dir;
    const std::string corpus = dir.at("corpus");
    hosttest::run("mkdir -p " + hosttest::quote(corpus) + " && cp " + std::string(HN_SOURCE_DIR) +
                  "/fuzz/corpus/" + target + "/* " + hosttest::quote(corpus));
    hosttest::CommandResult r = hosttest::run(hosttest::quote(fuzzer) + " -runs=400 -max_len=8192 -seed=" + seed +
                                              " -artifact_prefix=" + hosttest::quote(dir.at("crash-")) + " " +
                                              hosttest::quote(corpus));
    EXPECT_EQ(r.status, 0) << r.out.substr(r.out.size() > 4000 ? r.out.size() - 4000 : 0);
    EXPECT_NE(r.out.find("Done 400 runs"), std::string::npos) << r.out.substr(0, 2000);
#endif
}

TEST(HostRenderFuzz, ShortRunFindsNothing) { shortRun("host_render", "35"); }

// Opening, passwords, the count, labels and bookmarks.
TEST(HostDocumentFuzz, ShortRunFindsNothing) { shortRun("host_document", "34"); }

}  // namespace
