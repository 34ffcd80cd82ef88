// The page sequence: count, positions, labels and their numerals.
#include "docview/engine/store/store_fixture.h"
#include "host/label_numerals.h"
#include "host/location.h"
#include "host_fixture.h"

#include <memory>
#include <set>

namespace {

using hosttest::quote;
using hosttest::run;
using hosttest::RecordingClient;
using hosttest::str;

TEST(Numerals, LettersAndRomanBothWays) {
    char b[pdfhost::kNumeralBufferSize];
    // The letter is (n - 1) mod 26 and is repeated (n - 1) / 26 + 1 times: 53 gives the first
    // letter three times, 390 gives z fifteen times. 391 would need sixteen letters and becomes a
    // question mark; zero and negative numbers give an empty string.
    std::pair<int, std::string> letters[] = {{1, "a"},   {26, "z"},  {27, "aa"},
                                             {52, "zz"}, {53, "aaa"}, {390, std::string(15, 'z')},
                                             {391, "?"}, {0, ""},    {-30, ""}};
    for (auto& c : letters) {
        pdfhost::formatLetterNumeral(b, c.first);
        EXPECT_EQ(b, c.second) << c.first;
    }
    // Some subtractive pairs are unusual: 45 is vl, so 49 is vl plus iv, and 450 is ld. 3888
    // yields 15 letters, and 3889 gives a question mark although its usual spelling has only 13.
    std::pair<int, std::string> romans[] = {
        {1, "i"},      {4, "iv"},      {14, "xiv"},   {44, "xliv"}, {45, "vl"},
        {49, "vliv"},  {99, "xcix"},   {450, "ld"},   {1999, "mcmxcix"}, {2024, "mmxxiv"},
        {3888, "mmmdccclxxxviii"},     {3889, "?"},   {0, ""},      {-5, ""}};
    for (auto& c : romans) {
        pdfhost::formatRomanNumeral(b, c.first);
        EXPECT_EQ(b, c.second) << c.first;
    }
    // The parser adds up values and subtracts a smaller one standing before a larger, without
    // asking for the normal spelling: iiii is 4 and im is 1000 - 1. Empty text counts as 0, while
    // a capital or a foreign letter gives -1.
    std::pair<const char*, int> parsed[] = {{"xliv", 44}, {"mcmxcix", 1999}, {"vl", 45},
                                            {"xiv", 14},  {"xvi", 16},       {"iiii", 4},
                                            {"im", 999},  {"", 0},           {"X", -1},
                                            {"xa", -1}};
    for (auto& c : parsed) EXPECT_EQ(pdfhost::parseRomanNumeral(c.first), c.second) << c.first;
    // Only one letter repeated is valid: zzz is 2 * 26 + 26 = 78, and ab is refused. Unlike with
    // roman numerals, empty text gives -1.
    std::pair<const char*, int> lettersBack[] = {{"a", 1}, {"z", 26},  {"aa", 27}, {"bb", 28},
                                                 {"zzz", 78}, {"ab", -1}, {"", -1}, {"A", -1}};
    for (auto& c : lettersBack) EXPECT_EQ(pdfhost::parseLetterNumeral(c.first), c.second) << c.first;
}

// A document of `pages` pages with the given catalog entries, opened.
class PageDocs : public ::testing::Test {
protected:
    // Writes and opens a document with the given number of pages. The extra objects are numbered
    // from 3, so catalogExtra can refer to them as 3 0 R and onwards.
    void open(int pages, const std::string& catalogExtra, std::vector<std::string> extra = {}) {
        storetest::PdfBuilder b;
        std::string kids;
        // The pages come after the extra objects: with four extras the first page is object 7. The
        // push_back order below has to match this.
        int first = 3 + static_cast<int>(extra.size());
        for (int i = 0; i < pages; ++i) kids += std::to_string(first + i) + " 0 R ";
        b.objects = {"<< /Type /Catalog /Pages 2 0 R " + catalogExtra + " >>",
                     "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages) + " >>"};
        for (const std::string& e : extra) b.objects.push_back(e);
        for (int i = 0; i < pages; ++i) b.objects.push_back("<< /Type /Page /Parent 2 0 R >>");
        hosttest::writeFile(dir_.at("doc.pdf"), b.build());
        doc_.reset(new hosttest::OpenedDocument(&client_));
        (*doc_).open(dir_.at("doc.pdf"));
        // A failed ASSERT leaves only this helper, not the test that called it.
        ASSERT_TRUE((*doc_)->isReady()) << client_.joined();
        // Drops the lines logged while opening, so that tests see only what their own calls
        // report.
        client_.lines.clear();
    }
    pdfhost::PDFDocument* doc() { return doc_->get(); }
    std::string label(int page) { return str(doc()->getPageName(page)); }
    double position(const char* label) { return doc()->getPagePosition(qb::String(label)); }
    std::string url() { return "file://" + dir_.at("doc.pdf"); }

    // Members are destroyed in reverse order: the document goes first, while its client, its
    // directory and the engine still exist. Keep doc_ last and engine_ first.
    hosttest::EngineScope engine_;
    hosttest::TempDir dir_;
    RecordingClient client_;
    std::unique_ptr<hosttest::OpenedDocument> doc_;
};

TEST_F(PageDocs, WithoutLabelsPagesAreNumbered) {
    open(12, "");
    EXPECT_EQ(doc()->getIntPageCount(), 12);
    EXPECT_EQ(doc()->getPageCount(), 12.0);
    EXPECT_EQ(label(0), "1");
    EXPECT_EQ(label(11), "12");
    // The helper takes an int, so 11.7 is already cut to 11 before getPageName sees it.
    EXPECT_EQ(label(11.7), "12");
    // Without labels a position is looked up as a page number from 1 to 12. Blanks on either side
    // spoil it, yet a leading plus sign is accepted.
    for (const char* bad : {"0", "-3", "abc", "", "13", " 5", "5 "}) EXPECT_EQ(position(bad), -1) << bad;
    EXPECT_EQ(position("+5"), 4);
    EXPECT_EQ(position("12"), 11);
}

TEST_F(PageDocs, LabelRangesBothWays) {
    // Page 12 lies in the range that starts at page 10 with number 5, so it gets 12 - 10 + 5 = 7
    // and the prefix A-. The hex string is UTF-16 with a byte order mark and holds a sharp s and a
    // hyphen. Style Q does not exist, hence the question marks.
    open(20, "/PageLabels << /Nums [0 << /S /r >> 4 << /S /D >> 10 << /P (A-) /S /D /St 5 >> "
             "14 << /P <FEFF00DF002D> /S /a >> 16 << /P (x) >> 17 << /S /Q >> ] >>");
    std::pair<int, std::string> labels[] = {{0, "i"},    {3, "iv"},  {4, "1"},   {9, "6"},
                                            {12, "A-7"}, {14, "\xc3\x9f-a"}, {15, "\xc3\x9f-b"},
                                            {16, "x"},   {17, "?"},  {19, "?"}};
    for (auto& c : labels) EXPECT_EQ(label(c.first), c.second) << c.first;
    // A number counts only inside its own range: v would be page 4 and 7 would be page 10, but
    // both pages belong to the next range. A-4 lies below the start value 5. A bare prefix and the
    // question mark are not found at all.
    std::pair<const char*, int> positions[] = {
        {"iv", 3}, {"i", 0}, {"1", 4}, {"v", -1}, {"A-7", 12}, {"B-7", -1}, {"A-4", -1},
        {"\xc3\x9f-b", 15}, {"x", -1}, {"?", -1}, {"7", -1}};
    for (auto& c : positions) EXPECT_EQ(position(c.first), c.second) << c.first;
    EXPECT_TRUE(client_.lines.empty()) << client_.joined();
}

TEST_F(PageDocs, UpperCaseStylesAndTheirLimits) {
    // The start values sit on the edges of both numeral styles, so one page per range is enough:
    // 390 and 3888 still fit, 391 and 3889 do not.
    open(8, "/PageLabels << /Nums [0 << /S /A /St 26 >> 1 << /S /A /St 27 >> "
            "2 << /S /A /St 390 >> 3 << /S /A /St 391 >> 4 << /S /R /St 3888 >> "
            "5 << /S /R /St 3889 >> 6 << /S /R /St 14 >> 7 << /S /A /St 28 >> ] >>");
    std::pair<int, std::string> labels[] = {{0, "Z"}, {1, "AA"}, {2, std::string(15, 'Z')},
                                            {3, "?"}, {4, "MMMDCCCLXXXVIII"}, {5, "?"},
                                            {6, "XIV"}, {7, "BB"}};
    for (auto& c : labels) EXPECT_EQ(label(c.first), c.second) << c.first;
    EXPECT_EQ(position("XIV"), 6);
    EXPECT_EQ(position("BB"), 7);
    EXPECT_EQ(position("Z"), 0);
    // Case matters when looking up a label: only the capital form matches style R.
    EXPECT_EQ(position("xiv"), -1);
}

TEST_F(PageDocs, KidsTreesWithGapsLoopsAndSharedNodes) {
    // Root kids: [0..3] and [6..9]; pages 4 and 5 fall between the Limits.
    // Object 5 lists itself among its Kids; object 4 appears twice.
    open(12, "/PageLabels 3 0 R",
         {"<< /Kids [4 0 R 5 0 R 4 0 R] >>",
          "<< /Limits [0 3] /Nums [0 << /S /r >>] >>",
          "<< /Limits [6 9] /Kids [6 0 R 5 0 R] >>",
          "<< /Limits [6 9] /Nums [6 << /P (p) /S /D >>] >>"});
    // Pages outside every range fall back to their plain number, as 4 and 10 do. Page 9 is the
    // fourth in the range starting at 6, so it becomes p4.
    std::pair<int, std::string> labels[] = {{0, "i"}, {3, "iv"}, {4, "5"}, {5, "6"},
                                            {6, "p1"}, {9, "p4"}, {10, "11"}};
    for (auto& c : labels) EXPECT_EQ(label(c.first), c.second) << c.first;
    EXPECT_EQ(position("p4"), 9);
    EXPECT_EQ(position("iii"), 2);
    EXPECT_EQ(position("p9"), -1);
    // Page 4 displays 5, but only as a fallback; when the document has labels, such a number
    // cannot be looked up.
    EXPECT_EQ(position("5"), -1);
}

TEST_F(PageDocs, MalformedLabelsGiveQuestionMarkAndMinusOne) {
    // The key of the range is a string where a number tree needs an integer.
    open(3, "/PageLabels << /Nums [(zero) << /S /D >>] >>");
    EXPECT_EQ(label(0), "?");
    EXPECT_EQ(position("1"), -1);
    ASSERT_EQ(client_.lines.size(), 2u);
    EXPECT_EQ(client_.lines[0], "listChanged");
    // The problem is filed in the error list and announced by listChanged. The first entry names
    // getPageName because label(0) ran before the lookup.
    qb::ErrorList* list = doc()->getErrorList();
    EXPECT_EQ(str(list->getError(0)),
              "W_PDF_L3_DOC_EXCEPTION " + url() + " PDFDocument::getPageName lumora_runtime 2");
    list->release();
}

TEST_F(PageDocs, PagePositionsAndTheEnd) {
    open(10, "");
    // The fraction is dropped toward zero: 2.9 means page 2, and -0.5 means page 0 without a
    // report. 10 equals the page count, so it is reported and moved to a content position on the
    // last page, 9; -1 is reported and moved to the first page.
    struct Case {
        double position;
        int kind;
        int page;
        const char* report;
    } cases[] = {
        {2.9, pdfhost::kPageStart, 2, nullptr},
        {-0.5, pdfhost::kPageStart, 0, nullptr},
        {10, pdfhost::kContentPosition, 9, "Position beyond end of document, 10, document length 10"},
        {-1, pdfhost::kPageStart, 0, "Negative position, -1"},
    };
    for (const Case& c : cases) {
        client_.lines.clear();
        pdfhost::PDFLocation* l =
            static_cast<pdfhost::PDFLocation*>(doc()->getLocationFromPagePosition(c.position));
        ASSERT_NE(l, nullptr);
        EXPECT_EQ(l->kind(), c.kind);
        EXPECT_EQ(l->page(), c.page);
        EXPECT_EQ(client_.joined(),
                  c.report ? "error W_PDF_POSITION_INVALID " + url() + " " + c.report + "\n" : "");
        l->release();
    }
    pdfhost::PDFLocation* end = static_cast<pdfhost::PDFLocation*>(doc()->getEnd());
    EXPECT_EQ(end->content().words[1], 0xFFFFFFFFu);
    EXPECT_EQ(end->content().bytes[1], 1);
    // Position 9.5 is on the last page too, yet the end must still compare as later than it.
    qb::Location* last = doc()->getLocationFromPagePosition(9.5);
    bool ok = false;
    EXPECT_EQ(end->compare(last, &ok), 1);
    EXPECT_TRUE(ok);
    end->release();
    last->release();
}

// The page tree claims a thousand million pages in a file of three objects. The document still
// opens, but the count is refused: it reads as 0 and there is no end location.
TEST_F(PageDocs, CountBeyondTheObjectsInUseIsRefused) {
    storetest::PdfBuilder b;
    b.objects = {"<< /Type /Catalog /Pages 2 0 R >>",
                 "<< /Type /Pages /Kids [3 0 R] /Count 1000000000 >>", "<< /Type /Page /Parent 2 0 R >>"};
    hosttest::writeFile(dir_.at("doc.pdf"), b.build());
    // This local hides the fixture's doc() method. The fixture's open() is not used here because
    // it builds a page tree with a matching count.
    hosttest::OpenedDocument doc(&client_);
    doc.open(dir_.at("doc.pdf"));
    ASSERT_TRUE(doc->isReady());
    client_.lines.clear();
    EXPECT_EQ(doc->getIntPageCount(), 0);
    EXPECT_EQ(doc->getEnd(), nullptr);
    qb::ErrorList* list = doc->getErrorList();
    ASSERT_GE(list->getCount(), 1u);
    EXPECT_EQ(str(list->getError(0)),
              "E_PDF_L3_DOC_EXCEPTION " + url() + " PDFDocument::getIntPageCount lumora_runtime 2");
    list->release();
}

// Labels against python3-pypdf. The pypdf of Debian 12 reads flat Nums
// only, so pikepdf writes the same ranges twice: flat for pypdf, as a Kids
// tree for the host. Letter ranges stay within one letter: past Z pypdf
// counts AA, AB where page labels repeat the letter (AA, BB).
TEST(PageLabelsOracle, HostdriveMatchesPypdf) {
    if (!hosttest::haveTool(std::string(hosttest::kPython) + " -c 'import pikepdf, pypdf'"))
        GTEST_SKIP() << "pikepdf or pypdf missing";
    hosttest::TempDir dir;
    std::string tree = dir.at("tree.pdf"), flat = dir.at("flat.pdf");
    std::string script =
        "import pikepdf, sys\n"
        "from pikepdf import Dictionary, Array, Name, String\n"
        "def make(path, kids):\n"
        "    p = pikepdf.new()\n"
        "    for i in range(40): p.add_blank_page()\n"
        "    def lab(**kw): return p.make_indirect(Dictionary(**kw))\n"
        "    low = [0, lab(S=Name.r), 5, lab(S=Name.R, St=3)]\n"
        "    high = [10, lab(S=Name.D, P=String('B-'), St=7), 20, lab(S=Name.a),\n"
        "            30, lab(S=Name.A, St=20), 35, lab(P=String('end'))]\n"
        "    if kids:\n"
        "        a = p.make_indirect(Dictionary(Limits=Array([0, 9]), Nums=Array(low)))\n"
        "        b = p.make_indirect(Dictionary(Limits=Array([10, 39]), Nums=Array(high)))\n"
        "        p.Root.PageLabels = Dictionary(Kids=Array([a, b]))\n"
        "    else:\n"
        "        p.Root.PageLabels = Dictionary(Nums=Array(low + high))\n"
        "    p.save(path)\n"
        "make(sys.argv[1], True)\n"
        "make(sys.argv[2], False)\n";
    hosttest::writeFile(dir.at("make.py"), script);
    ASSERT_EQ(run(std::string(hosttest::kPython) + " " + quote(dir.at("make.py")) + " " + quote(tree) +
                  " " + quote(flat)).status, 0);
    hosttest::writeFile(dir.at("read.py"),
                        "import logging, pypdf, sys\n"
                        "logging.disable(logging.CRITICAL)\n"
                        "for l in pypdf.PdfReader(sys.argv[1]).page_labels: print(l)\n");
    std::vector<std::string> expected;
    {
        std::stringstream s(run(std::string(hosttest::kPython) + " " + quote(dir.at("read.py")) + " " +
                                quote(flat)).out);
        std::string line;
        while (std::getline(s, line)) expected.push_back(line);
    }
    ASSERT_EQ(expected.size(), 40u);
    for (const std::string& file : {tree, flat}) {
        std::stringstream out(run(hosttest::hostdrive() + " pages " + quote(file)).out);
        std::string line;
        std::getline(out, line);
        EXPECT_EQ(line, "count 40");
        for (int i = 0; i < 40; ++i) {
            ASSERT_TRUE(static_cast<bool>(std::getline(out, line)));
            // The first page with the label; bare prefixes are never found.
            int first = 0;
            while (expected[first] != expected[i]) ++first;
            EXPECT_EQ(line, std::to_string(i) + "\t" + expected[i] + "\t" +
                                (i < 35 ? std::to_string(first) : "-1"));
        }
    }
}

}  // namespace
