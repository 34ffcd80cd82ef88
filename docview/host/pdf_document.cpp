/*
 * Manages the life of a document, from the provider that creates it to the teardown of its engine.
 * Release by the host and the end of the last renderer can come in either order: release() records
 * the request, the renderer list keeps a count, and whichever comes second deletes the object. The
 * remaining methods pass status to the client and hand out streams and locations once the document
 * is ready.
 */
#include "host/pdf_document.h"

#include <cstring>
#include <new>

#include "engine/content/content_cache.h"

#include "host/comment_manager.h"
#include "host/error_list.h"
#include "host/error_report.h"
#include "host/host_start.h"
#include "host/location.h"
#include "host/pdf_renderer.h"
#include "host/stream_receiver.h"

namespace pdfhost {

namespace {

lumora::Heap& engineHeap() { return lumora::AppContext::instance().heap; }

PDFDocumentProvider gProvider;

}  // namespace

PDFDocument* PDFDocument::create(qb::DocumentClient* client) {
    try {
        return engineHeap().create<PDFDocument>(client);
    } catch (...) {
        return nullptr;
    }
}

PDFDocument::PDFDocument(qb::DocumentClient* client) : client_(client) {
    errorList_ = new ErrorList();
    // This reference belongs to the document and is dropped in the destructor, or below if
    // construction fails.
    errorList_->addRef();
    try {
        errorSink_ = new DocumentErrorSink(this);
        commentManager_ = engineHeap().create<PDFCommentManager>(this);
        fieldManager_ = engineHeap().create<PDFFieldManager>(this);
    } catch (...) {
        // The destructor does not run for an object whose constructor throws, so what was built is
        // undone here. The field manager is missing because it is created last: if that throws,
        // there is none to delete.
        engineHeap().deleteObject(commentManager_);
        delete errorSink_;
        errorList_->release();
        throw;
    }
}

PDFDocument::~PDFDocument() {
    delete errorSink_;
    engineHeap().deleteObject(receiver_);
    receiver_ = nullptr;
    delete[] url_;
    engineHeap().deleteObject(commentManager_);
    engineHeap().deleteObject(fieldManager_);
    engineHeap().deleteObject(linkTarget_);
    errorList_->release();
    // Comes last, so the managers and the receiver are gone before the engine and the byte source
    // are.
    destroyEngine();
}

// Also returns the cached state to its starting values, with a page count of -1 and no scrollable
// layout. The render context goes first, then the engine, then the byte source; keep that order.
void PDFDocument::destroyEngine() noexcept {
    authorised_ = 0;
    pageCount_ = -1;
    destroyRenderContext(renderContext_);
    renderContext_ = nullptr;
    scrollableInfo_ = false;
    pageBottoms_.clear();
    maxPageWidth_ = 0;
    if (engine_ != nullptr) {
        lumora::pdf::DocumentCacheSet::destroy(engine_->heap, engine_);
        engine_ = nullptr;
    }
    if (source_ != nullptr) {
        source_->release(&engineHeap());
        source_ = nullptr;
    }
}

void PDFDocument::release() {
    hostRun(this, kNoPage, "PDFDocument::release", kWarning, [&] {
        releaseRequested_ = 1;
        // With renderers left, deletion is put off until rendererDestroyed() sees the count reach
        // zero.
        if (liveRenderers_ > 0) return;
        engineHeap().deleteObject(this);
    });
}

void PDFDocument::rendererDestroyed() {
    // May delete this object, so nothing may follow it here or touch the document in a caller.
    if (--liveRenderers_ <= 0 && releaseRequested_ != 0) engineHeap().deleteObject(this);
}

void PDFDocument::linkRenderer(PDFRenderer* renderer) {
    renderer->setNextRenderer(renderers_);
    renderers_ = renderer;
    rendererCreated();
}

// Call this once for each linkRenderer(): the count drops even when the renderer is not found in
// the list.
void PDFDocument::unlinkRenderer(PDFRenderer* renderer) {
    if (renderers_ == renderer) {
        renderers_ = renderer->nextRenderer();
    } else {
        for (PDFRenderer* r = renderers_; r != nullptr; r = r->nextRenderer()) {
            if (r->nextRenderer() == renderer) {
                r->setNextRenderer(renderer->nextRenderer());
                break;
            }
        }
    }
    renderer->setNextRenderer(nullptr);
    // Must stay last, since it can destroy the document.
    rendererDestroyed();
}

qb::ErrorList* PDFDocument::getErrorList() {
    // The caller receives its own reference and has to release it.
    errorList_->addRef();
    return errorList_;
}

bool PDFDocument::attachCommentClient(void* client) { return commentManager_->attachClient(client); }

bool PDFDocument::detachCommentClient(void* client) { return commentManager_->detachClient(client); }

void PDFDocument::notifyReady() {
    // Set before the notice goes out, so a client that calls back from it already finds the
    // document ready.
    ready_ = 1;
    notifyStatus(2, 1);
}

void PDFDocument::notifyOpenFailed() {
    openFailed_ = 1;
    notifyStatus(3, 1);
}

void PDFDocument::notifyStatus(int status, int flag) {
    if (client_ != nullptr) client_->documentStatusChanged(status, flag);
}

lumora::pdf::Document* PDFDocument::engineDocument() const {
    // An engine that exists but is not yet unlocked is hidden, so callers have one null test for
    // both cases.
    return (authorised_ != 0 && engine_ != nullptr) ? engine_->document : nullptr;
}

uint32_t PDFDocument::fingerprint() const {
    // A length of 0x12345 gives 0x2345, so files of different lengths can share a value.
    return receiver_ != nullptr ? (receiver_->totalLength() & 0xFFFFu) : 0;
}

qbio::Stream* PDFDocument::createDocumentStream() {
    if (!isReady()) return nullptr;
    return new (std::nothrow) DocumentCopyStream(this);
}

qb::Location* PDFDocument::getBeginning() {
    return hostCall<qb::Location*>(this, kNoPage, "PDFDocument::getBeginning", kWarning, nullptr,
                                   [&]() -> qb::Location* {
        if (!isReady()) return nullptr;
        return PDFLocation::create(this, kPageStart, 0);
    });
}

qb::Location* PDFDocument::getLocationFromBookmark(const qb::String& bookmark) {
    return hostCall<qb::Location*>(this, kNoPage, "PDFDocument::getLocationFromBookmark",
                                   kWarning, nullptr, [&]() -> qb::Location* {
        if (!isReady()) return nullptr;
        // The copy guarantees a terminating NUL for the C string passed on.
        std::string text(bookmark.bytes() != nullptr ? bookmark.bytes() : "", bookmark.length());
        return locationFromBookmark(this, text.c_str());
    });
}

qb::Document* PDFDocumentProvider::createDocument(qb::DocumentClient* client,
                                                  const qb::String& mimeType) {
    // 15 is the length of "application/pdf", so the type must match in length as well.
    if (!mimeType.equals("application/pdf") || mimeType.length() != 15) return nullptr;
    return PDFDocument::create(client);
}

void registerPDFDocumentProvider() {
    static bool registered = false;
    if (registered) return;
    registered = true;
    qb::DocumentProviders::registerProvider(&gProvider);
}

}  // namespace pdfhost
