// Locations and "#pdfloc" bookmarks on a ready document.
#include "docview/engine/store/store_fixture.h"
#include "host/location.h"
#include "host_fixture.h"

namespace {

using hosttest::RecordingClient;
using pdfhost::PDFLocation;

// A ready document of `pages` pages whose file is `size` bytes long.
std::string paddedPdf(int pages, size_t size) {
    auto build = [&](size_t pad) {
        storetest::PdfBuilder b;
        std::string kids;
        // Objects 1 to 3 are the catalog, the page tree and the padding string, so page i is
        // object 4 + i.
        for (int i = 0; i < pages; ++i) kids += std::to_string(4 + i) + " 0 R ";
        b.objects = {"<< /Type /Catalog /Pages 2 0 R >>",
                     "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages) + " >>",
                     "(" + std::string(pad, 'p') + ")"};
        for (int i = 0; i < pages; ++i)
            b.objects.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>");
        return b.build();
    };
    size_t pad = 0;
    std::string out = build(pad);
    // One round may not be enough, because a longer padding can add digits to offsets in the file.
    // If the file came out too long, the unsigned difference wraps and the addition makes pad
    // smaller. The size is not guaranteed after four rounds, so the caller checks it.
    for (int i = 0; i < 4 && out.size() != size; ++i) {
        pad += size - out.size();
        out = build(pad);
    }
    return out;
}

class Locations : public ::testing::Test {
protected:
    void SetUp() override {
        // 74565 is 0x12345. Bookmarks of this document start with 2345, the low 16 bits of the
        // file size in hexadecimal, so changing the size changes the expected bookmarks.
        std::string bytes = paddedPdf(10, 74565);
        ASSERT_EQ(bytes.size(), 74565u);
        hosttest::writeFile(dir_.at("doc.pdf"), bytes);
        doc_.open(dir_.at("doc.pdf"));
        ASSERT_TRUE(doc_->isReady()) << client_.joined();
        client_.lines.clear();
    }
    // Gives null for a refused bookmark. Otherwise the caller has to release the location.
    PDFLocation* fromBookmark(const std::string& text) {
        return static_cast<PDFLocation*>(doc_->getLocationFromBookmark(qb::String(text.c_str())));
    }
    hosttest::EngineScope engine_;
    hosttest::TempDir dir_;
    RecordingClient client_;
    hosttest::OpenedDocument doc_{&client_};
};

TEST_F(Locations, PageStartBookmarkCarriesTheFingerprint) {
    PDFLocation* l = PDFLocation::create(doc_.get(), pdfhost::kPageStart, 4);
    EXPECT_EQ(hosttest::str(l->getBookmark()), "#pdfloc(2345,4)");
    // Asking a second time must give the same text.
    EXPECT_EQ(hosttest::str(l->getBookmark()), "#pdfloc(2345,4)");
    EXPECT_EQ(l->getPagePosition(), 4.0);
    l->release();
    qb::Location* begin = doc_->getBeginning();
    EXPECT_EQ(hosttest::str(begin->getBookmark()), "#pdfloc(2345,0)");
    begin->release();
}

TEST_F(Locations, BookmarkTextsAcceptedAndRefused) {
    // The document's own fingerprint is 2345, yet rows with ffff, 0 or 1 are accepted, so a
    // mismatch does not refuse a bookmark. A page start may also name a page far beyond the ten
    // that exist, but 100000000 is refused in the eight-number form. In that form the last three
    // fields stop at 255, 1 and 31: the rows with 256, 2 and 32 fail. Text after the closing
    // bracket is ignored, but the bracket itself is required.
    struct Case {
        const char* text;
        int kind;  // -1 invalid
        int page;
    } cases[] = {
        {"#pdfloc(ffff,7)", pdfhost::kPageStart, 7},
        {"#pdfloc(ffff,100000000)", pdfhost::kPageStart, 100000000},
        {"#pdfloc(0, +3)trailing", pdfhost::kPageStart, 3},
        {"#pdfloc(1,2,3,4,5,255,1,31)", pdfhost::kContentPosition, 2},
        {"#pdfloc(ffff,7", -1, 0},
        {"#pdfloc(ffff)", -1, 0},
        {"#pdfloc(ffff,-1)", -1, 0},
        {"#pdfloc(ffff,2147483647)", -1, 0},
        {"#pdfloc(ffff,99999999999)", -1, 0},
        {"#pdfloc(1,2,3,4,5,6,2,7)", -1, 0},
        {"#pdfloc(1,2,3,4,5,256,1,7)", -1, 0},
        {"#pdfloc(1,2,3,4,5,6,1,32)", -1, 0},
        {"#pdfloc(1,100000000,3,4,5,6,1,7)", -1, 0},
        {"#pdfloc(1,2,3,4,5,6,1,7", -1, 0},
        {"#pdfloc(1,2,3,-4,5,6,1,7)", -1, 0},
        {"pdfloc(1,2)", -1, 0},
        {"", -1, 0},
    };
    for (const Case& c : cases) {
        client_.lines.clear();
        PDFLocation* l = fromBookmark(c.text);
        if (c.kind < 0) {
            EXPECT_EQ(l, nullptr) << c.text;
            // A refusal produces one line for the client and no listChanged, so it does not enter
            // the document's error list.
            ASSERT_EQ(client_.lines.size(), 1u) << c.text;
            EXPECT_EQ(client_.lines[0].find("error W_PDF_BKMK_INVALID file://"), 0u);
            continue;
        }
        ASSERT_NE(l, nullptr) << c.text;
        EXPECT_EQ(l->kind(), c.kind) << c.text;
        EXPECT_EQ(l->page(), c.page) << c.text;
        EXPECT_TRUE(client_.lines.empty());
        l->release();
    }
}

TEST_F(Locations, InvalidBookmarksAreReportedEscaped) {
    EXPECT_EQ(fromBookmark("#pdfloc(a b)"), nullptr);
    EXPECT_EQ(fromBookmark(std::string(200, 'q')), nullptr);
    // Escaping turns 60 spaces into 180 characters. This bookmark is refused like the others, but
    // the log expected below has no line for it.
    std::string escapes(60, ' ');
    EXPECT_EQ(fromBookmark(escapes), nullptr);
    std::string url = "file://" + dir_.at("doc.pdf");
    // The quoted bookmark is limited to 127 characters, so 127 of the 200 letters remain.
    EXPECT_EQ(client_.joined(), "error W_PDF_BKMK_INVALID " + url + " %23pdfloc(a%20b)\n"
                                "error W_PDF_BKMK_INVALID " + url + " " + std::string(127, 'q') + "\n");
}

TEST_F(Locations, ContentPositionsRoundTripThroughTheirBookmark) {
    pdfhost::ContentPosition at;
    at.words[0] = 6;
    // One below 2147483647, the value that the bookmark table above shows being refused as a page.
    at.words[1] = 2147483646u;
    at.words[2] = 0;
    at.words[3] = 77;
    at.bytes[0] = 200;
    at.bytes[1] = 1;
    at.bytes[2] = 31;
    PDFLocation* a = PDFLocation::createContent(doc_.get(), at);
    std::string text = hosttest::str(a->getBookmark());
    // After the fingerprint come the four words and then the three bytes, in index order. words[0]
    // is the page.
    EXPECT_EQ(text, "#pdfloc(2345,6,2147483646,0,77,200,1,31)");
    PDFLocation* b = fromBookmark(text);
    ASSERT_NE(b, nullptr);
    bool ok = false;
    EXPECT_EQ(a->compare(b, &ok), 0);
    EXPECT_TRUE(ok);
    a->release();
    b->release();
}

TEST_F(Locations, Ordering) {
    PDFLocation* start3 = PDFLocation::create(doc_.get(), pdfhost::kPageStart, 3);
    // The last argument is the link's index on the page. Links are ordered by index, and for the
    // same index the start comes before the end.
    PDFLocation* link3a = PDFLocation::create(doc_.get(), pdfhost::kLinkStart, 3, 1);
    PDFLocation* link3b = PDFLocation::create(doc_.get(), pdfhost::kLinkEnd, 3, 1);
    PDFLocation* link3c = PDFLocation::create(doc_.get(), pdfhost::kLinkStart, 3, 2);
    pdfhost::ContentPosition at;
    at.words[0] = 3;
    PDFLocation* content3 = PDFLocation::createContent(doc_.get(), at);
    // The same variable is changed and used again, so createContent has to take over the values
    // during the call. Otherwise the three content locations would end up equal.
    at.words[0] = 2;
    // The largest inner index on page 2 still has to sort before the start of page 3, because the
    // page is compared first.
    at.words[1] = 0xFFFFFFFFu;
    PDFLocation* content2 = PDFLocation::createContent(doc_.get(), at);
    at.words[0] = 3;
    at.words[1] = 0x80000000u;  // inner indices compare unsigned
    PDFLocation* content3late = PDFLocation::createContent(doc_.get(), at);
    // ok tells whether the two can be ordered. A link and a content position on the same page
    // cannot, which gives 0 with ok false, so a result of 0 means equal only when ok is true.
    struct Case {
        PDFLocation* a;
        PDFLocation* b;
        int result;
        bool ok;
    } cases[] = {
        {start3, link3a, -1, true},     {link3a, start3, 1, true},
        {start3, content3, -1, true},   {content3, start3, 1, true},
        {start3, start3, 0, true},      {link3a, link3b, -1, true},
        {link3b, link3a, 1, true},      {link3a, link3c, -1, true},
        {link3a, link3a, 0, true},      {content2, start3, -1, true},
        {start3, content2, 1, true},    {content3, content3late, -1, true},
        {link3a, content3, 0, false},   {content3, link3a, 0, false},
    };
    for (const Case& c : cases) {
        // Starts as the opposite of the expected value, so the check fails if compare leaves ok
        // unwritten.
        bool ok = !c.ok;
        EXPECT_EQ(c.a->compare(c.b, &ok), c.result);
        EXPECT_EQ(ok, c.ok);
    }
    for (PDFLocation* l : {start3, link3a, link3b, link3c, content3, content2, content3late}) l->release();
    // Pairs without an order are not reported as errors.
    EXPECT_TRUE(client_.lines.empty());
}

TEST_F(Locations, NotReadyDocumentsGiveNoLocations) {
    RecordingClient other;
    hosttest::OpenedDocument fresh(&other);
    EXPECT_EQ(fresh->getBeginning(), nullptr);
    // The bookmark is well formed, so the null comes from the document having no URL yet. Unlike a
    // refused bookmark, this reports nothing.
    EXPECT_EQ(fresh->getLocationFromBookmark(qb::String("#pdfloc(0,1)")), nullptr);
    EXPECT_TRUE(other.lines.empty());
}

TEST(BookmarkNumber, ReadsOneField) {
    const char* s = ",42)";
    int32_t v = 0;
    EXPECT_TRUE(pdfhost::parseBookmarkNumber(&s, &v));
    EXPECT_EQ(v, 42);
    // On success the pointer stops right behind the digits, ready for the next field or the
    // bracket.
    EXPECT_EQ(*s, ')');
    s = ",-1";
    EXPECT_FALSE(pdfhost::parseBookmarkNumber(&s, &v));
    s = "42";
    EXPECT_FALSE(pdfhost::parseBookmarkNumber(&s, &v));
    // A missing comma fails, but the pointer has still moved on by one character, so a caller
    // cannot retry from the same place.
    EXPECT_EQ(*s, '2');
    s = ",4294967296";  // clamped to the 32-bit overflow value on every host
    EXPECT_FALSE(pdfhost::parseBookmarkNumber(&s, &v));
}

}  // namespace
