// Opening documents by URL: the callback sequence hostdrive prints for
// files made by qpdf (plain, linearized, every standard handler revision,
// non-ASCII passwords), a foreign handler, an empty and a non-PDF file; and
// the same document in-process (password nesting, release, streams).
#include <map>

#include "base/platform/stream.h"
#include "docview/engine/store/store_fixture.h"
#include "host/stream_receiver.h"
#include "host_fixture.h"

namespace {

using hosttest::quote;
using hosttest::RecordingClient;
using hosttest::run;

// Builds the PDF files once per test process and keeps them in one temporary directory. Tests
// share them and must not modify them.
class Fixtures {
public:
    // The function-local static is constructed on the first call and destroyed at process exit,
    // which keeps the directory available to every test in between.
    static Fixtures& get() {
        static Fixtures f;
        return f;
    }
    // Stays false on each early return of the constructor, so a partly built set of files is never
    // used.
    bool ready = false;
    hosttest::TempDir dir;
    std::string at(const std::string& name) const { return dir.at(name); }

private:
    Fixtures() {
        if (!hosttest::haveTool("qpdf --version")) return;
        storetest::PdfBuilder b;
        // Objects are numbered by their place in this list, starting at 1: the catalog is 1, the
        // page tree 2 and the pages 3 to 5. The references in the strings depend on that order.
        b.objects = {"<< /Type /Catalog /Pages 2 0 R >>",
                     "<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R] /Count 3 >>",
                     "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>",
                     "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>",
                     "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>"};
        hosttest::writeFile(at("base.pdf"), b.build());
        const std::string base = quote(at("base.pdf"));
        // Key length and cipher select the handler revision: 40 bits gives 2, 128 bits without AES
        // 3, 128 bits with AES 4, and 256 bits 6 unless --force-R5 asks for 5. The files using RC4
        // need --allow-weak-crypto.
        std::vector<std::string> commands = {
            "qpdf " + base + " " + quote(at("plain.pdf")),
            "qpdf --linearize " + base + " " + quote(at("lin.pdf")),
            "qpdf --allow-weak-crypto --encrypt user owner 40 -- " + base + " " + quote(at("r2.pdf")),
            "qpdf --allow-weak-crypto --encrypt user owner 128 --use-aes=n -- " + base + " " + quote(at("r3.pdf")),
            "qpdf --encrypt user owner 128 --use-aes=y -- " + base + " " + quote(at("r4.pdf")),
            "qpdf --encrypt user owner 256 --force-R5 -- " + base + " " + quote(at("r5.pdf")),
            "qpdf --encrypt user owner 256 -- " + base + " " + quote(at("r6.pdf")),
            "qpdf --allow-weak-crypto --encrypt '' owner 128 -- " + base + " " + quote(at("emptyuser.pdf")),
            "qpdf --allow-weak-crypto --encrypt 'é' owner 40 -- " + base + " " + quote(at("acute.pdf")),
            "qpdf --encrypt '€x' owner 128 --use-aes=y -- " + base + " " + quote(at("euro.pdf")),
            "qpdf --encrypt '€x' owner 256 -- " + base + " " + quote(at("euro6.pdf")),
        };
        for (const std::string& c : commands) {
            hosttest::CommandResult r = run(c);
            // qpdf exits with 3 when it wrote the file but had warnings, so that status counts as
            // success.
            if (r.status != 0 && r.status != 3) {
                ADD_FAILURE() << c << ": " << r.out;
                return;
            }
        }
        std::string foreign = hosttest::readFile(at("r4.pdf"));
        size_t p = foreign.find("/Filter /Standard");
        if (p == std::string::npos) return;
        // Both names take 17 bytes, so no later object moves and the offsets in the
        // cross-reference table stay right. The encryption dictionary itself is not encrypted,
        // which is why the text can be found in the file.
        foreign.replace(p, 17, "/Filter /Foreign1");
        hosttest::writeFile(at("foreign.pdf"), foreign);
        hosttest::writeFile(at("zero.pdf"), "");
        hosttest::writeFile(at("text.pdf"), "this is not a PDF file\n");
        // Set last, once every file has been written.
        ready = true;
    }
};

class OpenByURL : public ::testing::Test {
protected:
    // GTEST_SKIP in SetUp keeps the test body from running, so the bodies may rely on every
    // fixture file being there. The first test to get here pays for building them.
    void SetUp() override {
        if (!Fixtures::get().ready) GTEST_SKIP() << "qpdf fixtures unavailable";
    }
    static std::string at(const std::string& n) { return Fixtures::get().at(n); }
    // Runs hostdrive as a separate process and returns what it printed. The exit status is
    // dropped, so the tests judge the transcript alone.
    static std::string drive(const std::string& args) {
        return run(hosttest::hostdrive() + " " + args).out;
    }
};

// Builds the expected transcript of an open command: the stream request, the given steps, the
// closing setURL report and the page count. The report is expected after successful and failed
// opens alike, so a step list must hold only what comes between.
std::string openedLines(const std::string& url, const std::vector<std::string>& steps, int pages) {
    std::string out = "openStream 3\n";
    for (const std::string& s : steps) out += s + "\n";
    out += "error E_PDF_INTERNAL_ERROR  " + url + " PDFDocument::setURL\n";
    out += "pages " + std::to_string(pages) + "\n";
    return out;
}

// Three passwords are offered in turn. Each refusal must print an error and then ask again, and
// the third answer must lead to status 2 without a further request.
TEST_F(OpenByURL, EveryRevisionOpensWithTheRightPassword) {
    const std::string wrong = "W_PDF_STD_SECURITY_PASSWORD ";
    for (const char* name : {"r2", "r3", "r4", "r5", "r6"}) {
        std::string file = at(std::string(name) + ".pdf");
        std::string url = "file://" + file;
        // The second character of the name is the revision digit. Revisions 5 and 6 take passwords
        // as UTF-8, so the omega is merely wrong there; for 2 to 4 it has no PDFDocEncoding code
        // and is reported as an illegal character.
        bool unicode = name[1] == '5' || name[1] == '6';
        std::string out = drive("--password bad --password 'Ω' --password user open " + quote(file));
        EXPECT_EQ(out, openedLines(url,
                                   {"password", "error " + wrong + url + " incorrect password",
                                    "password",
                                    "error " + wrong + url +
                                        (unicode ? " incorrect password" : " illegal character in password"),
                                    "password", "status 2 1"},
                                   3))
            << name;
        // Cross-check with qpdf that the password really opens the file and that it has three
        // pages.
        EXPECT_EQ(run("qpdf --show-npages --password=user " + quote(file)).out, "3\n");
    }
}

// No password step is expected for emptyuser either, although it is encrypted: the empty user
// password has to work without the client being asked.
TEST_F(OpenByURL, PlainLinearizedAndEmptyUserPasswordNeedNoPassword) {
    for (const char* name : {"plain", "lin", "emptyuser"}) {
        std::string file = at(std::string(name) + ".pdf");
        EXPECT_EQ(drive("open " + quote(file)), openedLines("file://" + file, {"status 2 1"}, 3)) << name;
        EXPECT_EQ(run("qpdf --show-npages " + quote(file)).out, "3\n");
    }
}

TEST_F(OpenByURL, NonASCIIPasswords) {
    // é on revision 2, the euro sign (PDFDocEncoding 0xA0) on revision 4 and
    // as UTF-8 on revision 6.
    struct Case {
        const char* file;
        const char* password;
    } cases[] = {{"acute.pdf", "é"}, {"euro.pdf", "€x"}, {"euro6.pdf", "€x"}};
    for (const Case& c : cases) {
        std::string file = at(c.file);
        // One request and no error means the first answer was accepted. For the same typed text
        // the bytes differ by revision: the euro sign and x become A0 78 on revision 4, but E2 82
        // AC 78 on revision 6.
        EXPECT_EQ(drive("--password " + quote(c.password) + " open " + quote(file)),
                  openedLines("file://" + file, {"password", "status 2 1"}, 3))
            << c.file;
    }
}

TEST_F(OpenByURL, CancelUnknownHandlerEmptyAndNonPDF) {
    std::string r4 = at("r4.pdf"), foreign = at("foreign.pdf"), zero = at("zero.pdf"),
                text = at("text.pdf");
    // With no --password option the request is answered by a cancel. Neither an error nor a status
    // line follows, and the page count is 0.
    EXPECT_EQ(drive("open " + quote(r4)), openedLines("file://" + r4, {"password", "cancel"}, 0));
    // The unknown handler is expected as a listed entry, not as a plain error line, and it carries
    // the filter name that was patched into the file. Status 3 marks the failed open, where a good
    // one gives 2.
    EXPECT_EQ(drive("open " + quote(foreign)),
              openedLines("file://" + foreign,
                          {"listed E_PDF_UNKNOWN_SECURITY_HANDLER file://" + foreign + " Foreign1",
                           "status 3 1"},
                          0));
    // An empty file fails as soon as its total length is known, under a different code from the
    // file below that has bytes but no PDF structure.
    EXPECT_EQ(drive("open " + quote(zero)),
              openedLines("file://" + zero,
                          {"error E_EMBED_EMPTY_STREAM file://" + zero +
                               " pdfhost::PDFStreamReceiver::totalLengthReady",
                           "status 3 1"},
                          0));
    EXPECT_EQ(drive("open " + quote(text)),
              openedLines("file://" + text,
                          {"error F_PDF_L3_INTERNAL_EXCEPTION file://" + text +
                               " PDFStreamReceiver::totalLengthReady lumora_runtime 7",
                           "status 3 1"},
                          0));
    std::string missing = at("missing.pdf");
    // Even for a file that does not exist the transcript begins with openStream, since the failure
    // shows up only after the stream was asked for.
    EXPECT_EQ(drive("open " + quote(missing)),
              openedLines("file://" + missing,
                          {"error E_EMBED_CANNOT_OPEN file://" + missing + " pdfhost::PDFDocument::setURL",
                           "status 3 1"},
                          0));
}

TEST_F(OpenByURL, LongURLIsCutInTheReport) {
    std::string path = at("plain.pdf");
    // Each added "/." names the same directory again, so the path grows past 600 characters and
    // still leads to plain.pdf.
    std::string longPath = path.substr(0, path.rfind('/'));
    while (longPath.size() < 600) longPath += "/.";
    longPath += "/plain.pdf";
    std::string out = drive("open " + quote(longPath));
    std::string cut = ("E_PDF_INTERNAL_ERROR  file://" + longPath).substr(0, 511);
    EXPECT_EQ(out, "openStream 3\nstatus 2 1\nerror " + cut + "\npages 3\n");
}

TEST_F(OpenByURL, PageBookmarksRoundTrip) {
    std::string file = at("plain.pdf");
    // The fingerprint is the low 16 bits of the file size in hex without leading zeros: a file of
    // 1000 bytes gives 3e8. Four digits and the terminator fit easily in 8 bytes.
    char fingerprint[8];
    std::snprintf(fingerprint, sizeof fingerprint, "%x",
                  static_cast<unsigned>(hosttest::readFile(file).size() & 0xFFFF));
    for (int page = 0; page < 3; ++page) {
        // The bookmark goes in with ffff as its fingerprint and is still resolved by page; the one
        // that comes back carries the value computed from the file.
        std::string out = drive("bookmark " + quote(file) + " '#pdfloc(ffff," + std::to_string(page) + ")'");
        EXPECT_EQ(out, "openStream 3\nstatus 2 1\npage " + std::to_string(page) + "\nbookmark #pdfloc(" +
                           fingerprint + "," + std::to_string(page) + ")\n");
    }
    // The form with eight numbers is refused for this file: a warning quotes the bookmark with its
    // # escaped as %23, and no location results.
    std::string out = drive("bookmark " + quote(file) + " '#pdfloc(1,2,3,4,5,6,2,7)'");
    EXPECT_EQ(out, "openStream 3\nstatus 2 1\nerror W_PDF_BKMK_INVALID file://" + file +
                       " %23pdfloc(1,2,3,4,5,6,2,7)\nnull\n");
}

// Runs the document code inside the test process. The engine scope is a fixture member, so it is
// set up before the body and outlives the documents and clients declared there. Deriving from
// OpenByURL also brings the skip when the files are missing.
class InProcess : public OpenByURL {
protected:
    hosttest::EngineScope engine_;
};

TEST_F(InProcess, AClientThatAlwaysAnswersWronglyIsCutOff) {
    RecordingClient client;
    client.alwaysWrong = true;
    hosttest::OpenedDocument doc(&client);
    doc.open(at("r2.pdf"));
    // Each wrong answer leads to the next request, so without a limit this client would never let
    // open return. The count must equal the limit exactly.
    EXPECT_EQ(client.passwordRequests, pdfhost::kDefaultPasswordRequestDepth);
    EXPECT_FALSE(doc->isReady());
    EXPECT_TRUE(doc->securityAbandoned());
    // The client now stays quiet and its log is emptied, so the check below sees only what the
    // late password causes.
    client.alwaysWrong = false;
    client.lines.clear();
    // Giving up does not close the document for good: a right password supplied from outside still
    // opens it, with a single status line and no new request.
    doc->setDocumentPassword(qb::String("user"));
    EXPECT_TRUE(doc->isReady());
    EXPECT_EQ(client.joined(), "status 2 1\n");
    EXPECT_EQ(doc->getIntPageCount(), 3);
}

TEST_F(InProcess, PasswordWithoutEngineDocument) {
    RecordingClient client;
    hosttest::OpenedDocument doc(&client);
    // Nothing has been opened, so there is no engine document to unlock. The report has two blanks
    // in a row because the URL between them is empty.
    doc->setDocumentPassword(qb::String("x"));
    EXPECT_EQ(client.joined(),
              "error E_EMBED_CANNOT_OPEN  pdfhost::PDFDocument::setDocumentPassword\n");
}

TEST_F(InProcess, ProviderTakesOnlyTheExactType) {
    pdfhost::PDFDocumentProvider provider;
    RecordingClient client;
    // The match is case-sensitive and covers the whole string: neither other capitals nor a longer
    // type beginning with the right one creates a document.
    for (const char* type : {"application/PDF", "APPLICATION/PDF", "", "application/pdfx"})
        EXPECT_EQ(provider.createDocument(&client, qb::String(type)), nullptr) << type;
    qb::Document* doc = provider.createDocument(&client, qb::String("application/pdf"));
    ASSERT_NE(doc, nullptr);
    pdfhost::PDFDocument* pdf = static_cast<pdfhost::PDFDocument*>(doc);
    // Two ints supply distinct addresses to act as comment clients.
    int a = 1, b = 2;
    // There is room for one client: null is refused, a second one is refused while the first is
    // attached, and only the attached one can be detached.
    EXPECT_FALSE(pdf->attachCommentClient(nullptr));
    EXPECT_TRUE(pdf->attachCommentClient(&a));
    EXPECT_FALSE(pdf->attachCommentClient(&b));
    EXPECT_FALSE(pdf->detachCommentClient(&b));
    EXPECT_TRUE(pdf->detachCommentClient(&a));
    // No file was opened, so there is nothing to copy and the result is null.
    EXPECT_EQ(doc->createDocumentStream(), nullptr);
    doc->release();
}

TEST_F(InProcess, ReleaseWaitsForTheLastRenderer) {
    RecordingClient client;
    pdfhost::PDFDocument* doc = pdfhost::PDFDocument::create(&client);
    lumora::Heap& heap = lumora::AppContext::instance().heap;
    doc->rendererCreated();
    doc->rendererCreated();
    // Measured after both renderers are registered, so that their registration does not disturb
    // the comparisons.
    uint32_t before = heap.inUse;
    // The owner lets go while two renderers remain, so nothing may be freed yet. The second
    // rendererDestroyed frees the document, and doc must not be used after it.
    doc->release();
    EXPECT_EQ(heap.inUse, before);
    doc->rendererDestroyed();
    EXPECT_EQ(heap.inUse, before);
    doc->rendererDestroyed();
    EXPECT_LT(heap.inUse, before);
}

TEST_F(InProcess, CopyStreamGivesTheFileBack) {
    RecordingClient client;
    hosttest::OpenedDocument doc(&client);
    doc.open(at("plain.pdf"));
    ASSERT_TRUE(doc->isReady());
    qbio::Stream* copy = doc->createDocumentStream();
    ASSERT_NE(copy, nullptr);
    qbio::CollectingReceiver collect;
    // The receiver has to be in place before the requests, since it collects what they deliver.
    // The result is read right after requestBytes, so delivery must be complete when that call
    // returns.
    copy->setReceiver(&collect);
    copy->requestInfo();
    std::string file = hosttest::readFile(at("plain.pdf"));
    copy->requestBytes(0, static_cast<uint32_t>(file.size()));
    ovl::Value result = collect.result();
    qb::Data data(result);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(data.data()), data.length()), file);
    copy->release();
}

TEST_F(InProcess, OpenReleaseCyclesKeepEngineHeapAtBaseline) {
    lumora::Heap& heap = lumora::AppContext::instance().heap;
    // One full open, count, bookmark and release. The document and the client go away when the
    // lambda returns, but the location has to be released by hand. The password is simply not
    // asked for with plain.pdf.
    auto cycle = [&](const char* name) {
        RecordingClient client;
        client.passwords = {"user"};
        hosttest::OpenedDocument doc(&client);
        doc.open(at(name));
        EXPECT_EQ(doc->getIntPageCount(), 3);
        qb::Location* l = doc->getBeginning();
        hosttest::str(l->getBookmark());
        l->release();
    };
    // One round of each kind first, so that anything allocated once and kept is already part of
    // the baseline.
    cycle("plain.pdf");
    cycle("r4.pdf");
    uint32_t baseline = heap.inUse;
    for (int i = 0; i < 500; ++i) {
        cycle("plain.pdf");
        cycle("r4.pdf");
    }
    // Exact equality after 1000 further opens: even a small block kept per cycle would show.
    EXPECT_EQ(heap.inUse, baseline);
}

// The receiver copies only what the stream delivers for the pending read;
// the engine's byte source refuses a negative offset (runtime error 6) and
// every read once its receiver is gone (runtime error 1).
TEST(StreamReceiver, ReadsWhatTheStreamDeliversAndTheSourceOutlivesNothing) {
    hosttest::EngineScope scope;
    const char text[] = "0123456789";
    qbio::MemoryStream* stream = qbio::MemoryStream::create(
        qb::String("application/pdf"), qb::Data(reinterpret_cast<const uint8_t*>(text), 10), nullptr, nullptr);
    // Allocated with new because it has to be destroyed halfway through, while the byte source
    // below still exists.
    auto* receiver = new pdfhost::PDFStreamReceiver(nullptr, stream);
    uint8_t buffer[4] = {'x', 'x', 'x', 'x'};
    EXPECT_EQ(receiver->readSync(2, 4, buffer), 4u);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), 4), "2345");
    // Refilled so that the next check can tell an untouched buffer from leftovers of the first
    // read. Offset 50 lies past the 10 bytes, so the read gives 0 and must write nothing.
    std::memset(buffer, 'x', sizeof buffer);
    EXPECT_EQ(receiver->readSync(50, 4, buffer), 0u);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), 4), "xxxx");
    lumora::Heap& heap = lumora::AppContext::instance().heap;
    pdfhost::DocumentByteSource source(&heap, receiver);
    EXPECT_EQ(source.getBlockAt(0)->length, 10u);
    // Turns the outcome into a number: the code of the engine error, or -1 when the block was
    // delivered.
    auto codeOf = [&](int32_t offset) {
        try {
            source.getBlockAt(offset);
        } catch (const lumora::error& e) {
            return e.code;
        }
        return -1;
    };
    EXPECT_EQ(codeOf(-1), lumora::kErrOverflow);
    // Offset 0 worked a moment ago; with the receiver gone the same request must raise an error
    // instead of returning a block.
    delete receiver;
    EXPECT_EQ(codeOf(0), lumora::kErrEnvironment);
}

}  // namespace
