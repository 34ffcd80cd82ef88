// hostdrive against the outside tools: geometry against pdfinfo, painting
// in every layout against pdftoppm and mutool.
#include "host_fixture.h"

#include <string>

namespace {

// Installs the package only when the tool is not found. The result of the install is ignored, so
// callers have to look for the tool again, as the test below does for pdftoppm and mutool.
void ensureTool(const char* tool, const char* package) {
    if (!hosttest::haveTool(std::string("command -v ") + tool)) {
        hosttest::run(std::string("DEBIAN_FRONTEND=noninteractive apt-get install -y ") + package +
                      " >/dev/null 2>&1");
    }
}

std::string script(const char* name) { return std::string(HN_SOURCE_DIR) + "/tests/docview/host/" + name; }

TEST(HostRenderOracle, CorpusMatchesPdfinfoPdftoppmAndMutool) {
    ensureTool("pdftoppm", "poppler-utils");
    ensureTool("mutool", "mupdf-tools");
    ensureTool("qpdf", "qpdf");
    ensureTool("ps2pdf", "ghostscript");
    // The Python modules are not installed here, so a machine without them skips the test.
    if (!hosttest::haveTool(std::string(hosttest::kPython) + " -c 'import numpy, pikepdf, cairo'"))
        GTEST_SKIP() << "python3 numpy, pikepdf or cairo missing";
    if (!hosttest::haveTool("command -v pdftoppm") || !hosttest::haveTool("command -v mutool"))
        GTEST_SKIP() << "pdftoppm or mutool missing";
    hosttest::TempDir dir;
    hosttest::CommandResult corpus =
        hosttest::run(std::string(hosttest::kPython) + " " + script("host_corpus.py") + " " + dir.at("corpus"));
    ASSERT_EQ(corpus.status, 0) << corpus.out;
    // The corpus script can succeed and still print "missing:", which counts as a failure here. An
    // incomplete corpus therefore does not pass unnoticed.
    EXPECT_EQ(corpus.out.find("missing:"), std::string::npos) << corpus.out;
    // The work directory is made before the comparison script, which is given its path, starts.
    hosttest::run("mkdir -p " + hosttest::quote(dir.at("work")));
    hosttest::CommandResult r = hosttest::run(std::string(hosttest::kPython) + " " + script("host_oracle.py") + " " +
                                              hosttest::hostdrive() + " " + dir.at("corpus") + " " +
                                              dir.at("work") + " 72 150");
    std::printf("%s", r.out.c_str());
    EXPECT_EQ(r.status, 0) << r.out;
    // Both the exit status and an ok line of its own are required, so a script that stops early
    // with status 0 fails.
    EXPECT_NE(r.out.find("\nok\n"), std::string::npos);
}

}  // namespace
