// Fuzz target over the host document: the first byte picks the passwords
// the client answers with, the rest is the file, served through a memory
// stream. The document is opened, asked for its count, the labels and
// positions of its first pages, their bookmarks and a few bookmark texts,
// and released.
#include <cstddef>
#include <cstdint>
#include <string>

#include "base/platform/document_provider.h"
#include "base/platform/host_interfaces.h"
#include "base/platform/stream.h"
#include "engine/runtime/app_context.h"
#include "engine/runtime/thread.h"
#include "host/pdf_document.h"

namespace {

// Plays the host's side of the document interface: the entry point drives the document, which
// calls back into this client for its bytes and passwords. The client only borrows the input and
// is shared with the document through doc, so it has to outlive the document. The entry point
// therefore releases the document before the client goes out of scope.
class Client final : public qb::DocumentClient {
public:
    Client(const uint8_t* data, size_t size, uint8_t choice)
        : data_(data), size_(size), choice_(choice) {}
    // Set once createDocument has returned; the error list and password callbacks use it without a
    // null test.
    qb::Document* doc = nullptr;

    int clientQueryA() override { return 0; }
    int clientQueryB() override { return 0; }
    qbio::Stream* openStream(const qb::String&, int) override {
        return qbio::MemoryStream::create(qb::String("application/pdf"),
                                          qb::Data(data_, static_cast<uint32_t>(size_)), nullptr,
                                          nullptr);
    }
    bool shouldContinuePainting(qb::Bitmap*) override { return true; }
    bool shouldContinue(int) override { return true; }
    void documentStatusChanged(int, int) override {}
    void reportError(const qb::String&) override {}
    void documentErrorListChanged() override {
        qb::ErrorList* list = doc->getErrorList();
        // Reads the last entry; the count test keeps an empty list from being asked for index -1.
        if (list->getCount() != 0) list->getError(list->getCount() - 1);
        list->release();
    }
    void forwardDocumentQuery(int, int) override {}
    int requestPassword() override {
        // Successive requests step through the table and wrap: choice 7 starts at 7 % 6 = 1,
        // "owner", and the next request takes entry 2. With bit 7 set, asked_ stays as it is.
        static const char* const kAnswers[] = {"user", "owner", "\xc3\xa9", "\xe2\x82\xac", "wrong", ""};
        // Bit 7 of the choice: keep answering wrongly (the depth bound ends it).
        const char* answer = (choice_ & 0x80) != 0 ? "wrong" : kAnswers[(choice_ + asked_++) % 6];
        doc->setDocumentPassword(answer[0] != 0 ? qb::String(answer) : qb::String());
        return 0;
    }

private:
    const uint8_t* data_;
    size_t size_;
    uint8_t choice_;
    int asked_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > (4u << 20)) return 0;
    // Declared before the client and the document, so the lock is still held when both are gone.
    lumora::EngineLockScope scope(&lumora::AppContext::instance(), 0, 16384, 4096);
    if (!scope.entered()) return 0;
    pdfhost::registerPDFDocumentProvider();
    Client client(data + 1, size - 1, data[0]);
    qb::Document* doc = qb::DocumentProviders::createDocument(&client, qb::String("application/pdf"));
    if (doc == nullptr) return 0;
    client.doc = doc;
    doc->setURL(qb::String("file:///fuzz.pdf"));
    int count = static_cast<int>(doc->getPageCount());
    // Starts one before the first page and runs one past the last to try both bounds: 3 pages give
    // -1 to 3, while 100 pages stop at 63.
    for (int p = -1; p <= count && p < 64; ++p) {
        qb::String label = doc->getPageName(p);
        doc->getPagePosition(label);
        qb::Location* l = doc->getLocationFromPagePosition(p);
        if (l == nullptr) continue;
        qb::String mark = l->getBookmark();
        // Takes the bookmark back to a second location and compares the two. The result is not
        // checked, and each location has its own release.
        qb::Location* back = doc->getLocationFromBookmark(mark);
        if (back != nullptr) {
            bool ok = false;
            l->compare(back, &ok);
            back->release();
        }
        l->release();
    }
    // Each text goes to both the bookmark and the label lookup, whichever form it has.
    for (const char* text : {"#pdfloc(0,1)", "#pdfloc(ffff,3,4,5,6,7,1,8)", "#pdfloc(0,-1)", "1", "i", "A-1"}) {
        qb::Location* l = doc->getLocationFromBookmark(qb::String(text));
        if (l != nullptr) l->release();
        doc->getPagePosition(qb::String(text));
    }
    qb::Location* end = doc->getEnd();
    if (end != nullptr) end->release();
    doc->release();
    return 0;
}
