// Opening a document: URL, stream, engine document, the standard security
// handler and the user's password.
#include <cstring>
#include <string>

#include "engine/store/pdf/access.h"
#include "engine/store/pdf/value.h"
#include "host/comment_manager.h"
#include "host/error_report.h"
#include "host/password.h"
#include "host/pdf_document.h"
#include "host/stream_receiver.h"

namespace pdfhost {

namespace {

lumora::Heap& engineHeap() { return lumora::AppContext::instance().heap; }

// The bytes of a name value as text.
std::string nameText(const lumora::pdf::ObjectHandle& name) {
    // The text ends at the first zero byte or at the recorded length, whichever comes first.
    // strlen runs before the length is compared, so the bytes must be zero-terminated.
    const lumora::pdf::ByteRecord* b = name.value != nullptr ? name.value->bytes : nullptr;
    if (b == nullptr) return std::string();
    return std::string(reinterpret_cast<const char*>(b->bytes),
                       std::strlen(reinterpret_cast<const char*>(b->bytes)) <
                               static_cast<size_t>(b->length)
                           ? std::strlen(reinterpret_cast<const char*>(b->bytes))
                           : static_cast<size_t>(b->length));
}

}  // namespace

void PDFDocument::setURL(const qb::String& url) {
    hostRun(this, kNoPage, "PDFDocument::setURL", kFatal, [&] {
        // A document takes one URL in its life. url_ is set before the stream is opened, so a
        // failed open also uses up the chance and a later call ends here.
        if (url_ != nullptr) {
            reportInternalError(this, "PDFDocument::setURL", kError);
            return;
        }
        uint32_t n = url.length();
        char* copy = new char[n + 1];
        if (n != 0) std::memcpy(copy, url.data(), n);
        copy[n] = 0;
        url_ = copy;
        qbio::Stream* stream = client_ != nullptr ? client_->openStream(url, 3) : nullptr;
        if (stream == nullptr) {
            reportHostError(this, kNoPage, "E_EMBED_CANNOT_OPEN", "pdfhost::PDFDocument::setURL");
            notifyStatus(3, 1);
            return;
        }
        // receiver_ must be in place before requestInfo, because streamLengthKnown uses it and may
        // run while that call is still in progress.
        receiver_ = engineHeap().create<PDFStreamReceiver>(this, stream);
        stream->requestInfo();
        // Applies only if the engine document already exists when requestInfo returns; if the
        // length arrives later, engine_ is still null and the flags are not read here.
        if (openFailed_ == 0 && securityAbandoned_ == 0 && engine_ != nullptr) readCatalogFlags();
    });
}

void PDFDocument::readCatalogFlags() {
    lumora::pdf::ObjectHandle trailer = engine_->document->getTrailer();
    lumora::pdf::DictionaryHandle root =
        lumora::pdf::Dictionary::getRequiredDictionary(trailer, "Root");
    // Only the presence of Collection matters; its contents are not looked at.
    if (lumora::pdf::Dictionary::getOptionalDictionary(root, "Collection").engaged())
        portfolio_ = 1;
}

void PDFDocument::streamLengthKnown(uint32_t length) {
    if (length == 0) {
        reportHostError(this, kNoPage, "E_EMBED_EMPTY_STREAM",
                        "pdfhost::PDFStreamReceiver::totalLengthReady");
        notifyOpenFailed();
        return;
    }
    // The length is set first, since the engine document reads its bytes through this receiver.
    receiver_->setLength(length);
    try {
        createEngineDocument();
    } catch (...) {
        openFailed_ = 1;
        try {
            // Rethrown inside the handler to sort engine errors from unknown ones. Both kinds are
            // reported here and then share the status notice below.
            throw;
        } catch (const lumora::error& e) {
            reportEngineError(this, kNoPage, "PDFStreamReceiver::totalLengthReady", e, kFatal);
        } catch (...) {
            reportUnknownError(this, kNoPage, "PDFStreamReceiver::totalLengthReady", kFatal);
        }
        notifyStatus(3, 1);
    }
}

void PDFDocument::createEngineDocument() {
    // Any earlier engine document goes first, before source_ and engine_ are overwritten.
    destroyEngine();
    lumora::Heap* heap = &engineHeap();
    source_ = heap->create<DocumentByteSource>(heap, receiver_);
    // The member takes a count of its own, apart from the local ref, which ends with this
    // function.
    source_->retain();
    lumora::dataio::RandomAccessSourceRef ref(source_, heap);
    engine_ = lumora::pdf::DocumentCacheSet::create(ref);
    try {
        setupSecurity();
    } catch (...) {
        // Marks the failure as one of security setup before streamLengthKnown catches the
        // exception and sets openFailed_ too.
        securityAbandoned_ = 1;
        throw;
    }
}

void PDFDocument::setupSecurity() {
    lumora::pdf::Document* doc = engine_->document;
    // This attempt needs nothing from the user. A nonzero result finishes loading at once, so the
    // client is asked only if it returns 0 and the filter is "Standard".
    if (doc->initSecurityHandler("Standard", reinterpret_cast<const uint8_t*>(""), 0) != 0) {
        finishLoading();
        return;
    }
    std::string filter;
    // Without a security filter the name stays empty and the case ends in the unknown-handler
    // report below.
    if (doc->securityFilter.engaged()) filter = nameText(*doc->securityFilter);
    if (filter == "Standard") {
        askPassword();
        return;
    }
    reportDocumentError(this, kNoPage, "E_PDF_UNKNOWN_SECURITY_HANDLER", filter.c_str());
    notifyStatus(3, 1);
}

void PDFDocument::finishLoading() {
    authorised_ = 1;
    pageCount_ = -1;
    lumora::pdf::Document* doc = engine_->document;
    if (doc->linearization.engaged()) {
        // P is read for its type; the byte ranges it selects would only go to
        // a source that takes range requests, which this host's does not.
        (void)lumora::pdf::Dictionary::getIntegerOr(*doc->linearization, "P", 0);
    }
    // Comes last, so a client that calls back from the notice finds the document already
    // authorised.
    notifyReady();
}

void PDFDocument::askPassword() {
    // A client may answer from inside requestPassword, and a wrong answer then asks again one
    // level deeper. With a limit of 3, three nested requests are made and the fourth call gives
    // up. Answers given after requestPassword has returned do not add depth.
    if (passwordDepth_ >= passwordDepthLimit_) {
        securityAbandoned_ = 1;
        return;
    }
    // The destructor restores the count even when requestPassword throws.
    struct Depth {
        int& d;
        explicit Depth(int& v) : d(v) { ++d; }
        ~Depth() { --d; }
    } depth(passwordDepth_);
    if (client_ != nullptr) client_->requestPassword();
}

void PDFDocument::setDocumentPassword(const qb::String& password) {
    hostRun(this, kNoPage, "PDFDocument::setDocumentPassword", kWarning, [&] {
        if (engine_ == nullptr) {
            reportHostError(this, kNoPage, "E_EMBED_CANNOT_OPEN",
                            "pdfhost::PDFDocument::setDocumentPassword");
            return;
        }
        // An empty password counts as giving up: no attempt, no report and no new request.
        if (password.isEmpty()) {
            securityAbandoned_ = 1;
            return;
        }
        trySecurityPassword(password);
    });
}

void PDFDocument::trySecurityPassword(const qb::String& password) {
    lumora::pdf::Document* doc = engine_->document;
    lumora::pdf::ObjectHandle trailer = doc->getTrailer();
    lumora::pdf::DictionaryHandle encrypt =
        lumora::pdf::Dictionary::getRequiredDictionary(trailer, "Encrypt");
    // V is handed to buildPasswordBuffer along with the text; a dictionary without it counts as 0.
    int32_t v = lumora::pdf::Dictionary::getIntegerOr(encrypt, "V", 0);
    char buffer[kPasswordBufferSize];
    int32_t length = 0;
    const char* text = password.bytes() != nullptr ? password.bytes() : "";
    if (!buildPasswordBuffer(text, password.length(), v, buffer, &length)) {
        reportHostError(this, kNoPage, "W_PDF_STD_SECURITY_PASSWORD",
                        "illegal character in password");
        // A password that cannot be put into the buffer never reaches the security handler; the
        // user is simply asked again.
        askPassword();
        return;
    }
    int ok;
    try {
        ok = doc->initSecurityHandler("Standard", reinterpret_cast<const uint8_t*>(buffer), length);
    } catch (...) {
        // The buffer is wiped on the throwing path as well, before the exception leaves this
        // frame.
        wipePassword(buffer, sizeof buffer);
        throw;
    }
    wipePassword(buffer, sizeof buffer);
    if (ok == 0) {
        // Reported before asking, because askPassword can run a whole further attempt before it
        // returns.
        reportHostError(this, kNoPage, "W_PDF_STD_SECURITY_PASSWORD", "incorrect password");
        askPassword();
        return;
    }
    finishLoading();
}

}  // namespace pdfhost
