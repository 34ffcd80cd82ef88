// hostdrive: opens a PDF file through the host document the way the viewer
// does and prints what the document tells its client, one line per
// callback.
//
//   hostdrive [--password PW]... open FILE   passwords in order, then cancel
//   hostdrive pages FILE                     count, then index, label and
//                                            the position of the label
//   hostdrive bookmark FILE TEXT             the location of a bookmark
#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "base/platform/document_provider.h"
#include "base/platform/file_ops.h"
#include "base/platform/host_interfaces.h"
#include "engine/runtime/app_context.h"
#include "engine/runtime/thread.h"
#include "host/pdf_document.h"

namespace {

int usage() {
    std::fprintf(stderr,
                 "usage: hostdrive [--password PW]... open FILE\n"
                 "       hostdrive pages FILE\n"
                 "       hostdrive bookmark FILE TEXT\n");
    return 2;
}

std::string text(const qb::String& s) { return std::string(s.bytes() != nullptr ? s.bytes() : "", s.length()); }

class Client final : public qb::DocumentClient {
public:
    Client(std::vector<std::string> passwords, bool quiet)
        : passwords_(std::move(passwords)), quiet_(quiet) {}
    void attach(qb::Document* doc) { doc_ = doc; }

    int clientQueryA() override { return 0; }
    int clientQueryB() override { return 0; }
    qbio::Stream* openStream(const qb::String& url, int mode) override {
        say("openStream " + std::to_string(mode));
        std::string u = text(url);
        if (u.compare(0, 7, "file://") != 0) return nullptr;
        return qbio::FileStream::open(u.c_str() + 7, nullptr);
    }
    bool shouldContinuePainting(qb::Bitmap*) override { return true; }
    bool shouldContinue(int) override { return true; }
    void documentStatusChanged(int status, int flag) override {
        say("status " + std::to_string(status) + " " + std::to_string(flag));
    }
    void reportError(const qb::String& t) override { say("error " + text(t)); }
    void documentErrorListChanged() override {
        qb::ErrorList* list = doc_->getErrorList();
        for (uint32_t i = 0; i < list->getCount(); ++i) {
            std::string entry = text(list->getError(i));
            if (listed_.insert(entry).second) say("listed " + entry);
        }
        list->release();
    }
    void forwardDocumentQuery(int, int) override {}
    int requestPassword() override {
        say("password");
        if (next_ < passwords_.size()) {
            doc_->setDocumentPassword(qb::String(passwords_[next_++].c_str()));
        } else {
            say("cancel");
            doc_->setDocumentPassword(qb::String());
        }
        return 0;
    }

private:
    void say(const std::string& line) {
        if (!quiet_) std::printf("%s\n", line.c_str());
    }

    qb::Document* doc_ = nullptr;
    std::vector<std::string> passwords_;
    size_t next_ = 0;
    bool quiet_;
    std::set<std::string> listed_;
};

std::string fileURL(const char* path) { return std::string("file://") + path; }

std::string formatPosition(double v) {
    char b[32];
    std::snprintf(b, sizeof b, "%.0f", v);
    return b;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> passwords;
    int i = 1;
    while (i + 1 < argc && std::strcmp(argv[i], "--password") == 0) {
        passwords.push_back(argv[i + 1]);
        i += 2;
    }
    if (i >= argc) return usage();
    std::string command = argv[i++];
    if (command == "open" ? argc - i != 1
        : command == "pages" ? argc - i != 1 || !passwords.empty()
        : command == "bookmark" ? argc - i != 2 || !passwords.empty()
                                : true)
        return usage();
    const char* path = argv[i];

    lumora::EngineLockScope scope(&lumora::AppContext::instance(), 0, 16384, 4096);
    if (!scope.entered()) {
        std::fprintf(stderr, "hostdrive: cannot enter the engine\n");
        return 1;
    }
    pdfhost::registerPDFDocumentProvider();
    Client client(passwords, command == "pages");
    qb::Document* doc = qb::DocumentProviders::createDocument(&client, qb::String("application/pdf"));
    if (doc == nullptr) {
        std::fprintf(stderr, "hostdrive: no document provider\n");
        return 1;
    }
    client.attach(doc);
    std::string url = fileURL(path);
    doc->setURL(qb::String(url.c_str()));
    int rc = 0;
    if (command == "open") {
        doc->setURL(qb::String(url.c_str()));
        std::printf("pages %.0f\n", doc->getPageCount());
    } else if (command == "pages") {
        int count = static_cast<int>(doc->getPageCount());
        std::printf("count %d\n", count);
        for (int p = 0; p < count; ++p) {
            std::string label = text(doc->getPageName(p));
            double back = doc->getPagePosition(qb::String(label.data(), label.size()));
            std::printf("%d\t%s\t%s\n", p, label.c_str(), formatPosition(back).c_str());
        }
        if (count == 0) rc = 1;
    } else {
        qb::Location* loc = doc->getLocationFromBookmark(qb::String(argv[i + 1]));
        if (loc == nullptr) {
            std::printf("null\n");
            rc = 1;
        } else {
            std::printf("page %s\n", formatPosition(loc->getPagePosition()).c_str());
            std::printf("bookmark %s\n", text(loc->getBookmark()).c_str());
            loc->release();
        }
    }
    doc->release();
    std::fflush(stdout);
    return rc;
}
