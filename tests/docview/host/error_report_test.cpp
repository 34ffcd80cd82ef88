// The host frame's error texts and where they go.
#include <cstring>

#include "host/error_list.h"
#include "host/error_report.h"
#include "host_fixture.h"

namespace {

using hosttest::RecordingClient;

class ErrorReport : public ::testing::Test {
protected:
    void SetUp() override {
        doc_.open("");  // sets the URL; the client cannot open it
        client_.lines.clear();
        doc_->setURL(qb::String("ignored"));
        client_.lines.clear();
    }
    std::string url() const { return "file://"; }
    // Members are destroyed in reverse order, so the document goes first, while its client and the
    // engine scope still exist. Keep the engine first and the document last.
    hosttest::EngineScope engine_;
    RecordingClient client_;
    hosttest::OpenedDocument doc_{&client_};
};

TEST_F(ErrorReport, DocumentErrorsGoToTheListAndOthersToTheClient) {
    // In the runtime domain the codes 1, 2, 5 and 6 belong to the document, while 0, 3, 4 and 7
    // are internal. The last row shows that a domain which merely begins with the runtime name is
    // treated like it. No two rows share both domain and code, which matters because a repeated
    // text would raise no listChanged.
    struct Case {
        const char* domain;
        int32_t code;
        bool document;
    } cases[] = {
        {lumora::kRuntimeDomain, 1, true},  {lumora::kRuntimeDomain, 2, true},
        {lumora::kRuntimeDomain, 5, true},  {lumora::kRuntimeDomain, 6, true},
        {lumora::kRuntimeDomain, 0, false}, {lumora::kRuntimeDomain, 3, false},
        {lumora::kRuntimeDomain, 4, false}, {lumora::kRuntimeDomain, 7, false},
        {lumora::kDataIODomain, 2, false},  {"lumora_runtimeX", 2, true},
    };
    for (const Case& c : cases) {
        client_.lines.clear();
        pdfhost::reportEngineError(doc_.get(), 3, "PDFRenderer::getLinkInfo",
                                   lumora::error(c.domain, c.code), pdfhost::kWarning);
        std::string tail = url() + " Page 3 PDFRenderer::getLinkInfo " + c.domain + " " +
                           std::to_string(c.code);
        if (c.document) {
            EXPECT_EQ(client_.joined(), "listChanged\n") << c.domain << c.code;
            // The list keeps the entries of earlier rows, so the text is searched for instead of
            // being expected at a fixed index. getErrorList hands out a reference that has to be
            // released.
            qb::ErrorList* list = doc_->getErrorList();
            bool found = false;
            for (uint32_t i = 0; i < list->getCount(); ++i)
                found |= hosttest::str(list->getError(i)) == "W_PDF_L3_DOC_EXCEPTION " + tail;
            list->release();
            EXPECT_TRUE(found) << tail;
        } else {
            EXPECT_EQ(client_.joined(), "error W_PDF_L3_INTERNAL_EXCEPTION " + tail + "\n");
        }
    }
}

TEST_F(ErrorReport, QuietAndRepeatedErrorsAreNotReportedAgain) {
    // The extra argument 1 makes the error quiet. It must not enter the list silently either,
    // since the same text would then count as a duplicate below and listChanged would be missing.
    pdfhost::reportEngineError(doc_.get(), pdfhost::kNoPage, "PDFDocument::getEnd",
                               lumora::error(lumora::kRuntimeDomain, 2, 1), pdfhost::kWarning);
    EXPECT_TRUE(client_.lines.empty());
    for (int i = 0; i < 2; ++i)
        pdfhost::reportEngineError(doc_.get(), pdfhost::kNoPage, "PDFDocument::getEnd",
                                   lumora::error(lumora::kRuntimeDomain, 2), pdfhost::kWarning);
    EXPECT_EQ(client_.joined(), "listChanged\n");
    qb::ErrorList* list = doc_->getErrorList();
    EXPECT_EQ(list->getCount(), 1u);
    EXPECT_TRUE(list->hasWarnings());
    list->release();
}

TEST_F(ErrorReport, UnknownFailuresAndPagePartsAndDetail) {
    // The callable throws an int instead of a lumora::error, so there is no domain or code to
    // print and the text ends in "%2F 0".
    pdfhost::hostCall<int>(doc_.get(), pdfhost::kNoPage, "PDFDocument::getBeginning",
                           pdfhost::kWarning, 7, []() -> int { throw 42; });
    pdfhost::reportEngineError(doc_.get(), 12, "PDFRenderer::paint",
                               lumora::error(lumora::kRuntimeDomain, 0, 0, "why"), pdfhost::kError);
    // Page numbers -1 and 10000000 drop the "Page" part from the text, whereas 12 above is
    // printed. The four severities show up as the first letter: W, E, F or M.
    pdfhost::reportEngineError(doc_.get(), -1, "PDFRenderer::paint",
                               lumora::error(lumora::kRuntimeDomain, 0), pdfhost::kFatal);
    pdfhost::reportEngineError(doc_.get(), 10000000, "PDFRenderer::paint",
                               lumora::error(lumora::kRuntimeDomain, 0), pdfhost::kMessage);
    pdfhost::reportInternalError(doc_.get(), "PDFLocation::compare", pdfhost::kWarning);
    // The internal error text has two spaces before the URL, and the comparison is exact.
    EXPECT_EQ(client_.joined(),
              "error W_PDF_L3_INTERNAL_EXCEPTION " + url() + " PDFDocument::getBeginning %2F 0\n"
              "error E_PDF_L3_INTERNAL_EXCEPTION " + url() + " Page 12 PDFRenderer::paint lumora_runtime 0 why\n"
              "error F_PDF_L3_INTERNAL_EXCEPTION " + url() + " PDFRenderer::paint lumora_runtime 0\n"
              "error M_PDF_L3_INTERNAL_EXCEPTION " + url() + " PDFRenderer::paint lumora_runtime 0\n"
              "error W_PDF_INTERNAL_ERROR  " + url() + " PDFLocation::compare\n");
}

TEST(ErrorText, LongURLIsCutAt511Characters) {
    hosttest::EngineScope engine;
    RecordingClient client;
    hosttest::OpenedDocument doc(&client);
    // The URL is 600 characters long. With the 20 characters of "E_EMBED_CANNOT_OPEN " the text
    // would reach 620, so the cut leaves 491 characters of the URL.
    std::string url = "x://" + std::string(596, 'u');
    doc->setURL(qb::String(url.c_str()));
    ASSERT_EQ(client.lines.size(), 3u);
    // The leading "error " is added by the recording client and does not count towards the 511
    // characters.
    EXPECT_EQ(client.lines[1], "error " + ("E_EMBED_CANNOT_OPEN " + url).substr(0, 511));
    client.lines.clear();
    pdfhost::reportEngineError(doc.get(), 1, "PDFRenderer::paint",
                               lumora::error(lumora::kRuntimeDomain, 2), pdfhost::kError);
    qb::ErrorList* list = doc->getErrorList();
    // The 23-character prefix leaves room for 488 characters of the URL, so the page, the
    // operation and the code do not appear at all.
    EXPECT_EQ(hosttest::str(list->getError(0)), ("E_PDF_L3_DOC_EXCEPTION " + url).substr(0, 511));
    list->release();
}

TEST(ErrorText, CodesThatDoNotFitBecomeAStar) {
    char b[16];
    EXPECT_EQ(pdfhost::formatErrorCode(b, 16, -123), 4u);
    EXPECT_STREQ(b, "-123");
    // "1234" needs five bytes with its terminator and the buffer size given is four, so the star
    // is written instead.
    EXPECT_EQ(pdfhost::formatErrorCode(b, 4, 1234), 1u);
    EXPECT_STREQ(b, "*");
    std::strcpy(b, "keep");
    // One byte cannot hold even the star and its terminator. The result is 0 and the buffer stays
    // untouched, so callers must not count on a terminator being written.
    EXPECT_EQ(pdfhost::formatErrorCode(b, 1, 5), 0u);
    EXPECT_STREQ(b, "keep");
}

TEST(ErrorText, WithoutClientDocumentErrorsStillEnterTheList) {
    hosttest::EngineScope engine;
    pdfhost::PDFDocument* doc = pdfhost::PDFDocument::create(nullptr);
    ASSERT_NE(doc, nullptr);
    pdfhost::reportDocumentError(doc, pdfhost::kNoPage, "E_PDF_UNKNOWN_SECURITY_HANDLER", "X");
    // Host errors go to the client and not to the list, so without a client this one disappears
    // and the count below stays at 1.
    pdfhost::reportHostError(doc, pdfhost::kNoPage, "W_PDF_BKMK_INVALID", "dropped");
    EXPECT_EQ(doc->errorList()->getCount(), 1u);
    doc->release();
}

TEST(ErrorListSet, CountsSeveritiesOnceAndReadsInOrder) {
    hosttest::EngineScope engine;
    pdfhost::PDFDocument* doc = pdfhost::PDFDocument::create(nullptr);
    qb::ErrorList* list = doc->getErrorList();
    // Both pointers lead to the same list: entries added through l are read through list. Only the
    // pointer from getErrorList carries a reference to release.
    pdfhost::ErrorList* l = doc->errorList();
    EXPECT_TRUE(l->addError(qb::String("W b Page 1")));
    EXPECT_FALSE(l->addError(qb::String("W b Page 1")));
    EXPECT_TRUE(l->addError(qb::String("W b Page 2")));
    EXPECT_TRUE(l->addError(qb::String("M a")));
    EXPECT_EQ(list->getCount(), 3u);
    EXPECT_TRUE(list->hasWarnings());
    EXPECT_FALSE(list->hasErrors());
    EXPECT_FALSE(list->hasFatalErrors());
    // Entries are ordered by their text and not by arrival: "M a" came last but has index 0.
    // Reading index 2 first shows that access does not depend on going through the list in
    // sequence.
    EXPECT_EQ(hosttest::str(list->getError(2)), "W b Page 2");
    EXPECT_EQ(hosttest::str(list->getError(0)), "M a");
    EXPECT_EQ(hosttest::str(list->getError(1)), "W b Page 1");
    // An index past the end gives an empty string.
    EXPECT_TRUE(list->getError(3).isEmpty());
    EXPECT_TRUE(l->addError(qb::String("F x")));
    EXPECT_TRUE(l->addError(qb::String("E y")));
    EXPECT_TRUE(list->hasFatalErrors() && list->hasErrors());
    list->clear();
    EXPECT_EQ(list->getCount(), 0u);
    EXPECT_FALSE(list->hasWarnings() || list->hasErrors() || list->hasFatalErrors());
    // clear also forgets which texts were seen, so an earlier duplicate is accepted again.
    EXPECT_TRUE(l->addError(qb::String("W b Page 1")));
    doc->release();  // the list outlives the document while referenced
    EXPECT_EQ(list->getCount(), 1u);
    list->release();
}

}  // namespace
