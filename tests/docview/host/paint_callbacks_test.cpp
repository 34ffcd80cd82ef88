// hostdrive paint end to end: page mode 3 across two pages (frames,
// shadows, the gap), cancellation and progress as the client hears them.
#include "docview/engine/store/store_fixture.h"
#include "host_fixture.h"

#include <chrono>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Returns the lines in the order they were printed, without their newlines. A line shorter than
// the prefix never matches, and an empty prefix would match every line.
std::vector<std::string> linesStarting(const std::string& text, const std::string& prefix) {
    std::vector<std::string> out;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line))
        if (line.compare(0, prefix.size(), prefix) == 0) out.push_back(line);
    return out;
}

// One page of the given content on a 200 x 200 MediaBox.
std::string onePage(const std::string& content) {
    // The objects refer to each other by position in the list: the first is object 1, so the page
    // is 3 0 R and its content 4 0 R. Adding one in the middle means renumbering the references.
    storetest::PdfBuilder b;
    b.objects = {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                 "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R /Resources << >> >>",
                 "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream"};
    return b.build();
}

TEST(HostdrivePaint, ScrollableRectangleShowsBothPagesFramesAndTheGap) {
    if (!hosttest::haveTool("command -v ps2pdf") || !hosttest::haveTool("command -v pdftoppm") ||
        !hosttest::haveTool(std::string(hosttest::kPython) + " -c 'import numpy'"))
        GTEST_SKIP() << "ghostscript, poppler-utils or numpy missing";
    hosttest::TempDir dir;
    // The pages differ in size, 200 x 150 and 180 x 120, and each has a filled rectangle and a
    // slanted line, so a swapped, shifted or flipped page can be told from the right one.
    hosttest::writeFile(dir.at("two.ps"),
                        "%!PS\n<< /PageSize [200 150] >> setpagedevice\n"
                        "0.9 0.2 0.1 setrgbcolor 20 20 100 80 rectfill\n"
                        "0 0 0.8 setrgbcolor 4 setlinewidth 120 20 moveto 190 140 lineto stroke\nshowpage\n"
                        "<< /PageSize [180 120] >> setpagedevice\n"
                        "0.1 0.7 0.2 setrgbcolor 40 30 120 80 rectfill\n"
                        "0 setgray 2 setlinewidth 10 110 moveto 170 10 lineto stroke\nshowpage\n");
    // An ASSERT, because the script below has nothing to read if the conversion failed.
    ASSERT_EQ(hosttest::run("ps2pdf " + hosttest::quote(dir.at("two.ps")) + " " + hosttest::quote(dir.at("two.pdf")))
                  .status,
              0);
    hosttest::CommandResult r = hosttest::run(std::string(hosttest::kPython) + " " + HN_SOURCE_DIR +
                                              "/tests/docview/host/scroll_check.py " + hosttest::hostdrive() + " " +
                                              hosttest::quote(dir.at("two.pdf")) + " " + hosttest::quote(dir.path()));
    std::printf("%s", r.out.c_str());
    EXPECT_EQ(r.status, 0) << r.out;
    // The script has to print ok as a line of its own after other output. An exit status of 0
    // without that line still fails the test.
    EXPECT_NE(r.out.find("\nok\n"), std::string::npos);
}

TEST(HostdrivePaint, CancelAfterGivesOneCancelNoticeAndNoErrorText) {
    hosttest::TempDir dir;
    std::string content;
    // Twenty bars 10 units wide start at x = 0, 10, ... 190 and so cover the page without overlap.
    // No colour is set, so they take PDF's initial fill colour, black.
    for (int i = 0; i < 20; ++i) content += std::to_string(i * 10) + " 0 10 200 re f\n";
    hosttest::writeFile(dir.at("in.pdf"), onePage(content));
    for (const char* layout : {"RGB", "BGRA"}) {
        hosttest::CommandResult r = hosttest::run(hosttest::hostdrive() + " paint " +
                                                  hosttest::quote(dir.at("in.pdf")) + " 1 72 " +
                                                  hosttest::quote(dir.at("out.ppm")) + " --layout " + layout +
                                                  " --cancel-after 5");
        // A cancelled paint still ends with status 0 and still writes the picture, which is read
        // below.
        EXPECT_EQ(r.status, 0) << r.out;
        EXPECT_EQ(linesStarting(r.out, "paintCancelled").size(), 1u) << r.out;
        EXPECT_TRUE(linesStarting(r.out, "error").empty()) << r.out;
        EXPECT_TRUE(linesStarting(r.out, "warning").empty()) << r.out;
        // Six bars drawn (the sixth answer stops the drawing), the rest white.
        const std::string ppm = hosttest::readFile(dir.at("out.ppm"));
        // At 72 dpi a unit is one pixel, so the pixel data is the last 200 * 200 * 3 bytes and
        // what precedes it is the header. Counting from the end avoids parsing the header.
        const size_t header = ppm.size() - 200 * 200 * 3;
        // x = 55 lies in the sixth bar (50 to 60) and x = 65 in the seventh. The bars have full
        // height, so the first row is enough.
        EXPECT_EQ(static_cast<unsigned char>(ppm[header + 55 * 3]), 0);
        EXPECT_EQ(static_cast<unsigned char>(ppm[header + 65 * 3]), 255);
    }
}

TEST(HostdrivePaint, LongPageGetsProgressAtLeast500MillisecondsApart) {
    // 50,000 operators: 16,666 coloured squares of three operators each
    // and a final one.
    std::string content;
    for (int i = 0; i < 16666; ++i) {
        // The colour parts stay within 0 to 1 (at most 0.9 and 0.8) and the corners within 0 to
        // 159, so a square of side 40 stays inside the 200 unit page.
        content += std::to_string(i % 7 * 0.15) + " 0.5 " + std::to_string(i % 5 * 0.2) + " rg " +
                   std::to_string(i % 160) + " " + std::to_string(i / 160 % 160) + " 40 40 re f\n";
    }
    // Ends the path without painting, so it adds an operator but no marks.
    content += "n\n";
    hosttest::TempDir dir;
    hosttest::writeFile(dir.at("in.pdf"), onePage(content));
    const auto start = std::chrono::steady_clock::now();
    hosttest::CommandResult r = hosttest::run(hosttest::hostdrive() + " paint " + hosttest::quote(dir.at("in.pdf")) +
                                              " 1 150 " + hosttest::quote(dir.at("out.ppm")));
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ASSERT_EQ(r.status, 0) << r.out;
    std::vector<std::string> progress = linesStarting(r.out, "paintProgress ");
    // Progress comes only once a paint has run longer than 500 ms.
    if (seconds > 1.5) {
        // The measured time also covers starting the process, parsing and writing the picture. The
        // 1.5 s bound leaves room for that before a notice is demanded, and a faster run may have
        // none.
        EXPECT_FALSE(progress.empty()) << seconds << " s\n" << r.out;
    }
    // A negative value means no notice has been seen yet, so the first one is compared with
    // nothing.
    double last = -1;
    for (const std::string& line : progress) {
        // 14 is the length of "paintProgress " with its space, and the time in milliseconds
        // follows it.
        const double at = std::stod(line.substr(14));
        if (last >= 0) {
            EXPECT_GE(at - last, 500.0) << r.out;
        }
        last = at;
    }
    std::printf("%.2f s, %zu progress notices\n", seconds, progress.size());
}

}  // namespace
