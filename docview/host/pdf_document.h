// The host's document: one per opened PDF file, created by the PDF document
// provider for a client, opened by setURL(), unlocked by
// setDocumentPassword(), and destroyed once it is released and no renderer
// of it is left. Every operation runs in the host frame (error_report.h).
// Used on the viewer's background thread inside an engine thread context.
#pragma once

#include <cstdint>
#include <vector>

#include "base/platform/document_provider.h"
#include "base/platform/host_interfaces.h"
#include "engine/runtime/app_context.h"
#include "engine/runtime/geometry.h"
#include "engine/store/pdf/document.h"

namespace lumora {
namespace content {
struct DocumentRenderContext;
}
}  // namespace lumora

namespace pdfhost {

class ErrorList;
class PDFStreamReceiver;
class DocumentByteSource;
class PDFCommentManager;
class PDFFieldManager;
class PDFLocation;
class DocumentErrorSink;
class PDFRenderer;

// Frees a document's render context with its caches (null: nothing).
void destroyRenderContext(lumora::content::DocumentRenderContext* render) noexcept;

// How many password requests may be open inside one another before the
// next one counts as cancelled (a client that answers every request with a
// wrong password would otherwise recurse without end).
constexpr int kDefaultPasswordRequestDepth = 16;

class PDFDocument final : public qb::Document {
public:
    // Allocates a document on the engine heap; null when anything fails.
    static PDFDocument* create(qb::DocumentClient* client);
    explicit PDFDocument(qb::DocumentClient* client);
    ~PDFDocument() override;
    PDFDocument(const PDFDocument&) = delete;
    PDFDocument& operator=(const PDFDocument&) = delete;

    int constantQuery0() override { return 0; }
    void release() override;
    int constantQuery1() override { return 1; }
    void setURL(const qb::String& url) override;
    qb::String getMetadata(const qb::String&, int, qb::String*) override { return qb::String(); }
    qb::TOCItem* getTOCRoot() override { return nullptr; }
    qb::Location* getBeginning() override;
    qb::Location* getEnd() override;
    qb::Location* getLocationFromBookmark(const qb::String& bookmark) override;
    bool findText(qb::Location*, qb::Location*, int, const qb::String&, qb::Location**,
                  qb::Location**) override {
        return false;
    }
    qb::String getText(qb::Location*, qb::Location*) override { return qb::String(); }
    double getPageCount() override { return static_cast<double>(getIntPageCount()); }
    qb::Location* getLocationFromPagePosition(double position) override;
    qb::String getPageName(double position) override;
    double getPagePosition(const qb::String& label) override;
    void documentQuery(int, int, qb::String*) override {}
    void reservedOperation() override {}
    qb::ContentIterator* getContentIterator(int, qb::Location*) override { return nullptr; }
    // A new renderer for client, or null while the document is not ready.
    qb::Renderer* createRenderer(qb::RendererClient* client) override;
    qb::ErrorList* getErrorList() override;
    void setDocumentPassword(const qb::String& password) override;
    void resetPasswordRequestedFlag() override {}
    qbio::Stream* createDocumentStream() override;
    void getEmptyHandle(qb::Ref* out) override {
        if (out != nullptr) *out = qb::Ref();
    }
    void setObserver(void* data) override {
        if (data != nullptr && hostData_ == nullptr) hostData_ = data;
    }
    bool isPortfolio() override { return portfolio_ != 0; }
    void* getEngineContext() override { return &lumora::AppContext::instance(); }
    int constantQuery2() override { return 1; }
    qb::Location* getPageEnd(int) override { return nullptr; }

    // The page count; 0 while not ready or after a failure.
    int getIntPageCount();

    // Comment client attachment (one at a time).
    bool attachCommentClient(void* client);
    bool detachCommentClient(void* client);

    // Status notices to the client.
    void notifyReady();
    void notifyOpenFailed();
    void notifyStatus(int status, int flag);

    // Opening steps, run from the stream receiver.
    void streamLengthKnown(uint32_t length);

    // Renderers of this document (the last one destroys a released
    // document).
    void rendererCreated() { ++liveRenderers_; }
    void rendererDestroyed();
    // The renderer list, newest first (linking counts the renderer).
    void linkRenderer(PDFRenderer* renderer);
    void unlinkRenderer(PDFRenderer* renderer);
    PDFRenderer* firstRenderer() const { return renderers_; }

    // Page geometry. The page box is the inherited MediaBox (612 x 792
    // without one) cut by the inherited CropBox; the rotation the inherited
    // Rotate modulo 360. Engine errors (runtime error 2 for a malformed
    // box or Rotate) reach the caller.
    lumora::FixedRect getPageCropBox(int page);
    int getPageRotation(int page);
    // User space to page space (origin at the top left of the displayed
    // page, y down); in reflow without fallback the rotation counts as 0.
    lumora::Matrix getPageBoxAndRotation(int page, int pageMode, bool reflowFallback,
                                         int32_t* rotation);
    // User space to the upright displayed page (origin bottom left, y up).
    lumora::Matrix getUprightPageMatrix(int page);

    // The scrollable layout, computed once: the widest page and the running
    // sums of the page heights (a page that fails counts as 612 x 792).
    void calculateScrollablePageModeInfo();
    double maxPageWidth() const { return maxPageWidth_; }
    const std::vector<double>& pageBottoms() const { return pageBottoms_; }
    bool hasScrollableInfo() const { return scrollableInfo_; }

    // What the page paints and marked-area requests share, kept across
    // them: the parsed page contents and the document's fonts (null before
    // the engine document exists).
    lumora::content::DocumentRenderContext* renderContext();

    void setPasswordRequestDepth(int depth) { passwordDepthLimit_ = depth; }

    const char* url() const { return url_ != nullptr ? url_ : ""; }
    qb::DocumentClient* client() const { return client_; }
    ErrorList* errorList() const { return errorList_; }
    PDFStreamReceiver* receiver() const { return receiver_; }
    PDFCommentManager* commentManager() const { return commentManager_; }
    DocumentErrorSink* errorSink() const { return errorSink_; }
    bool isReady() const { return ready_ != 0; }
    bool openFailed() const { return openFailed_ != 0; }
    bool securityAbandoned() const { return securityAbandoned_ != 0; }
    // The engine document once authorised, else null.
    lumora::pdf::Document* engineDocument() const;
    // Low 16 bits of the stream's reported length (0 without a stream).
    uint32_t fingerprint() const;

private:
    void createEngineDocument();
    void setupSecurity();
    void finishLoading();
    void askPassword();
    void trySecurityPassword(const qb::String& password);
    void readCatalogFlags();
    void destroyEngine() noexcept;

    uint8_t releaseRequested_ = 0;
    uint8_t ready_ = 0;
    uint8_t securityAbandoned_ = 0;
    uint8_t openFailed_ = 0;
    uint8_t portfolio_ = 0;
    uint8_t authorised_ = 0;
    int32_t liveRenderers_ = 0;
    PDFRenderer* renderers_ = nullptr;
    lumora::content::DocumentRenderContext* renderContext_ = nullptr;
    bool scrollableInfo_ = false;
    double maxPageWidth_ = 0;
    std::vector<double> pageBottoms_;
    qb::DocumentClient* client_;
    void* hostData_ = nullptr;
    PDFStreamReceiver* receiver_ = nullptr;
    DocumentByteSource* source_ = nullptr;
    lumora::pdf::DocumentCacheSet* engine_ = nullptr;
    ErrorList* errorList_ = nullptr;
    DocumentErrorSink* errorSink_ = nullptr;
    char* url_ = nullptr;
    PDFCommentManager* commentManager_ = nullptr;
    PDFFieldManager* fieldManager_ = nullptr;
    PDFLocation* linkTarget_ = nullptr;
    int32_t pageCount_ = -1;
    int passwordDepth_ = 0;
    int passwordDepthLimit_ = kDefaultPasswordRequestDepth;
};

// The provider of "application/pdf" documents.
class PDFDocumentProvider final : public qb::DocumentProvider {
public:
    qb::Document* createDocument(qb::DocumentClient* client, const qb::String& mimeType) override;
};

// Registers the provider with the platform registry (once per process).
void registerPDFDocumentProvider();

}  // namespace pdfhost
