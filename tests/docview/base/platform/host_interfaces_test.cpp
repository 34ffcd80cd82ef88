// The viewer-host interfaces' default bodies, and documents by MIME type.
#include <gtest/gtest.h>

#include "base/platform/document_provider.h"
#include "base/platform/host_interfaces.h"

namespace qb {
namespace {

// Implementations supplying only the pure operations, so every optional
// operation runs its default body.
struct BareDocument : Document {
    explicit BareDocument(int m = 0) : mark(m) {}
    int mark;
    int constantQuery0() override { return 0; }
    void release() override {}
    int constantQuery1() override { return 0; }
    void setURL(const String& url) override {}
    String getMetadata(const String& key, int index, String* second) override { return String(); }
    TOCItem* getTOCRoot() override { return nullptr; }
    Location* getBeginning() override { return nullptr; }
    Location* getEnd() override { return nullptr; }
    Location* getLocationFromBookmark(const String& bookmark) override { return nullptr; }
    bool findText(Location* start, Location* from, int flags, const String& text, Location** foundStart, Location** foundEnd) override { return 0; }
    String getText(Location* start, Location* end) override { return String(); }
    double getPageCount() override { return 0; }
    Location* getLocationFromPagePosition(double position) override { return nullptr; }
    String getPageName(double position) override { return String(); }
    double getPagePosition(const String& label) override { return 0; }
    void documentQuery(int a, int b, String* out) override {}
    void reservedOperation() override {}
    ContentIterator* getContentIterator(int direction, Location* from) override { return nullptr; }
    Renderer* createRenderer(RendererClient* client) override { return nullptr; }
    ErrorList* getErrorList() override { return nullptr; }
    void setDocumentPassword(const String& password) override {}
    void resetPasswordRequestedFlag() override {}
    qbio::Stream* createDocumentStream() override { return nullptr; }
    void getEmptyHandle(Ref* out) override {}
    void setObserver(void* observer) override {}
    void* getEngineContext() override { return nullptr; }
    int constantQuery2() override { return 0; }
    Location* getPageEnd(int page) override { return nullptr; }
};

struct BareRenderer : Renderer {
    int constantQuery0() override { return 0; }
    void release() override {}
    int constantQuery1() override { return 0; }
    int constantQuery11() override { return 0; }
    void navigateToLocation(Location* location, int flag) override {}
    Location* getCurrentLocation() override { return nullptr; }
    bool isKnownLocationKind(int kind) override { return 0; }
    Location* getScreenBeginning() override { return nullptr; }
    Location* getScreenEnd() override { return nullptr; }
    void getCurrentPageRange(int* first, int* last) override {}
    void getContentSize(double* width, double* height, bool* flag) override {}
    void getMarkedArea(double area[4]) override {}
    void setScreenSize(double width, double height) override {}
    void setDeviceMatrix(const double matrix[6]) override {}
    void setViewMatrix(const double matrix[6]) override {}
    void getNavigationMatrix(double matrix[6]) override {}
    bool paintCurrentPage(const int rect[4], Bitmap* target, int flags) override { return 0; }
    bool handleEvent(const InputEvent* event) override { return 0; }
    Location* hitTestForText(double x, double y, int page) override { return nullptr; }
    int constantQuery1b() override { return 0; }
    int getPageMode() override { return 0; }
    void setPageMode(int mode) override {}
    int setDecoration(const PageDecoration& decoration) override { return 0; }
    bool nextPage() override { return 0; }
    bool previousPage() override { return 0; }
    bool isFirstPage() override { return 0; }
    bool isLastPage() override { return 0; }
    double constantQuery12() override { return 0; }
    void reservedOperation0() override {}
    int addHighlight(int kind, Location* start, Location* end, int box[4], double grabbers[4]) override { return 0; }
    void setHighlightColor(int kind, int index, uint32_t colour) override {}
    int getHighlightId(int kind, int index) override { return 0; }
    void navigateToHighlight(int kind, int index) override {}
    int getHighlightCount(int kind) override { return 0; }
    bool getHighlight(int kind, int index, Location** start, Location** end) override { return 0; }
    TextRangeInfo* getHighlightRangeInfo(int kind, int index) override { return nullptr; }
    void removeHighlight(int kind, int index) override {}
    void removeAllHighlights(int kind) override {}
    int getLinkCount() override { return 0; }
    LinkRangeInfo* getLinkInfo(int index) override { return nullptr; }
    TextRangeInfo* getRangeInfo(Location* start, Location* end) override { return nullptr; }
    void reservedOperation1() override {}
    void reservedOperation2() override {}
    void setExternalAnnotationMode(int mode) override {}
    int getExternalAnnotationMode() override { return 0; }
    void reservedOperation3() override {}
    void setEventOption(bool on) override {}
    int constantQuery1c() override { return 0; }
    void reservedOperation4() override {}
    void handleNamedEvent(const String& name) override {}
    void getNavigationMatrixFixed(int32_t matrix[6]) override {}
};

struct BareDocumentClient : DocumentClient {
    int clientQueryA() override { return 0; }
    int clientQueryB() override { return 0; }
    qbio::Stream* openStream(const String& url, int mode) override { return nullptr; }
    bool shouldContinuePainting(Bitmap* target) override { return 0; }
    bool shouldContinue(int kind) override { return 0; }
    void documentStatusChanged(int status, int flag) override {}
    void reportError(const String& text) override {}
    void documentErrorListChanged() override {}
    void forwardDocumentQuery(int a, int b) override {}
    int requestPassword() override { return 0; }
};

struct BareRendererClient : RendererClient {
    int clientQueryA() override { return 0; }
    int clientQueryB() override { return 0; }
    double getResolution() override { return 0; }
    void invalidateDeviceRect(int left, int top, int right, int bottom) override {}
    void handleURL(const String& url, const String& target, int flag) override {}
    void eventProcessed(const InputEvent* event) override {}
    void screenChanged(int page) override {}
    void viewChanged() override {}
    void selectionChanged() override {}
    void reportError(const String& text) override {}
    void reservedRendererNotice() override {}
};

// Stands in for the host's PDF provider.
struct TypeProvider : DocumentProvider {
    TypeProvider(const char* t, int m) : type(t), mark(m) {}
    Document* createDocument(DocumentClient*, const String& mime) override {
        return mime.equals(type) ? new BareDocument(mark) : nullptr;
    }
    const char* type;
    int mark;
};

int markOf(Document* d) { return static_cast<BareDocument*>(d)->mark; }

}  // namespace

TEST(QbDocumentProviders, AnswersByTypeLastRegisteredFirst) {
    EXPECT_EQ(DocumentProviders::createDocument(nullptr, String("application/pdf")), nullptr);
    static TypeProvider pdf("application/pdf", 1);
    static TypeProvider later("application/pdf", 2);
    DocumentProviders::registerProvider(&pdf);
    Document* d = DocumentProviders::createDocument(nullptr, String("application/pdf"));
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(markOf(d), 1);
    delete d;
    EXPECT_EQ(DocumentProviders::createDocument(nullptr, String("image/svg+xml")), nullptr);
    EXPECT_EQ(DocumentProviders::createDocument(nullptr, String("application/epub+zip")), nullptr);
    DocumentProviders::registerProvider(&later);
    d = DocumentProviders::createDocument(nullptr, String("application/pdf"));
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(markOf(d), 2);
    delete d;
}

TEST(QbHostInterfaces, DocumentDefaultsAnswerNothing) {
    BareDocument bare;
    Document& d = bare;
    char* names[2] = {nullptr, nullptr};
    EXPECT_FALSE(d.hasEmbeddedFiles());
    EXPECT_EQ(d.getPortfolioFolderIndex("/"), 0);
    EXPECT_FALSE(d.portfolioFolderExists("/"));
    EXPECT_FALSE(d.portfolioFileExists("/", "a.txt"));
    EXPECT_EQ(d.getPortfolioChildrenFolderCount("/", names), 0);
    EXPECT_EQ(d.getPortfolioChildrenFileCount("/", names), 0);
    EXPECT_EQ(d.getPortfolioChildrenFileNames("/"), nullptr);
    EXPECT_EQ(d.getPortfolioChildrenFolderNames("/"), nullptr);
    EXPECT_FALSE(d.getPortfolioFileData("/", "a.txt"));
    d.releasePortfolioNames(names);
    EXPECT_FALSE(d.isPortfolio());
    d.portfolioNotice();
    EXPECT_EQ(d.createComment(nullptr), nullptr);
    d.deleteComment(nullptr);
    EXPECT_FALSE(d.setActiveComment(nullptr));
    EXPECT_FALSE(d.clearActiveComment(nullptr));
    d.updatePDF();
    EXPECT_EQ(d.getPermission(0, 0), 0);
    EXPECT_EQ(d.getSecurityHandlerType(), 0);
    EXPECT_EQ(names[0], nullptr);  // the defaults touch no output
}

TEST(QbHostInterfaces, RendererDefaultsAnswerNothingAndSelectionMinusOne) {
    BareRenderer bare;
    Renderer& r = bare;
    const double m[6] = {1, 0, 0, 1, 0, 0};
    const int rect[4] = {0, 0, 10, 10};
    double x = 7, y = 7, w = 7, h = 7;
    int box[4] = {5, 5, 5, 5};
    double grabbers[4] = {5, 5, 5, 5};
    Location* s = nullptr;
    Location* e = nullptr;
    r.navigateToStart();
    r.paintPageAndAnnotations(m, rect, nullptr, 0);
    EXPECT_FALSE(r.paintPage(m, rect, nullptr, 0, 1));
    EXPECT_FALSE(r.hasOverlayContent(m, rect, 0, 6));
    EXPECT_FALSE(r.hitTestForPDFLinks(1, 1, 0, nullptr));
    EXPECT_EQ(r.hitTestForComments(1, 1, 0, nullptr), nullptr);
    String type;
    EXPECT_EQ(r.hitTest(0, 1, 1, &type), nullptr);
    r.getAnnotationBounds(nullptr, &x, &y, &w, &h);
    EXPECT_FALSE(r.convertPointFromDeviceSpaceToDocumentSpace(1, 1, &x, &y, 0));
    EXPECT_FALSE(r.convertPointFromDocumentSpaceToDeviceSpace(1, 1, &x, &y, 0));
    EXPECT_FALSE(r.convertPointFromDocumentSpaceToDeviceSpaceWithMatrix(m, 1, 1, &x, &y));
    EXPECT_FALSE(r.convertPointFromDeviceSpaceToDocumentSpaceWithMatrix(m, 1, 1, &x, &y));
    int ignored = 3;
    EXPECT_FALSE(r.getWordBoundary(1, 1, 2, &ignored, &s, &e, 0, true));
    EXPECT_EQ(r.updateTextSelection(1, 1, false, 0, nullptr, nullptr, false, false, box, grabbers), -1);
    EXPECT_EQ(x, 7);
    EXPECT_EQ(w, 7);
    EXPECT_EQ(box[0], 5);
    EXPECT_EQ(s, nullptr);
}

TEST(QbHostInterfaces, ClientDefaultsDoNothing) {
    BareDocumentClient bareDoc;
    DocumentClient& dc = bareDoc;
    const uint8_t bytes[3] = {1, 2, 3};
    dc.reservedDocumentNotice();
    dc.beginOutputFile(String("a.txt"));
    dc.writeOutputData(bytes, 3);
    EXPECT_EQ(dc.endOutputFile(), 0);
    BareRendererClient bareRen;
    RendererClient& rc = bareRen;
    rc.paintProgress(nullptr);
    rc.paintCancelled();
}

}  // namespace qb
