// qb: the abstract interfaces between the viewer and the document host.
//
// The viewer reaches an open document only through qb::Document and
// qb::Renderer, and the host calls back through qb::DocumentClient and
// qb::RendererClient. Operations are listed in slot order. Pure operations
// are supplied by every implementation; the optional ones carry their default
// bodies here (do nothing, or answer 0 / false / null, and -1 for
// updateTextSelection), so an implementation overrides only what it serves.
//
// The objects passed through these interfaces (locations, outline items,
// comments, fields, bitmaps and the rest) belong to the host and the viewer;
// here they are opaque. Threads: every operation runs on the viewer's
// background thread.
#pragma once

#include <cstdint>

#include "base/platform/ref.h"

namespace qbio {
class Stream;
}

namespace ovl {
class Vector;
}

namespace qb {

class Location;         // a counted position in the document text
class ContentIterator;  // walks the document's content
class ErrorList;        // the document's counted error list
class Comment;          // a counted annotation of the comment tools
class Field;            // a counted form field
class PropertyDictionary;  // property ids and values of comments and links
class Bitmap;           // a paint target
class InputEvent;       // a pointer or key event
class Renderer;
class RendererClient;

// A position in a document, owned by whoever received it and given back
// with release(). compare() answers -1, 0 or 1 and sets *ok (when given) to
// false for two positions that cannot be ordered.
class Location {
public:
    virtual ~Location();
    virtual void release() = 0;
    virtual String getBookmark() = 0;
    virtual int compare(Location* other, bool* ok) = 0;
    virtual double getPagePosition() = 0;
};

// The document's problems as a counted set of texts (first letter: the
// severity F, E, W or M).
class ErrorList {
public:
    virtual ~ErrorList();
    virtual void addRef() = 0;
    virtual void release() = 0;
    virtual uint32_t getCount() = 0;
    virtual String getError(uint32_t index) = 0;
    virtual bool hasFatalErrors() = 0;
    virtual bool hasErrors() = 0;
    virtual bool hasWarnings() = 0;
    virtual void clear() = 0;
};

// The boxes of a range of the document on a renderer's pages (a text range,
// or a link's single box), owned by whoever received it and given back with
// release(). The screen tests compare the range with the renderer's current
// page (or screen, in reflow); boxes come as left, top, right, bottom with,
// when asked, the matrix that maps their space to device space (six
// doubles); the "current page" forms use the renderer's current page.
class TextRangeInfo {
public:
    virtual ~TextRangeInfo();
    virtual void release() = 0;
    virtual bool startsBeforeThisScreen() = 0;
    virtual bool endsBeforeThisScreen() = 0;
    virtual bool startsAfterThisScreen() = 0;
    virtual bool endsAfterThisScreen() = 0;
    virtual int getCurrentPageBoxCount() = 0;
    virtual int getBoxCount(int page) = 0;
    virtual void getCurrentPageBox(int index, double* x0, double* y0, double* x1, double* y1,
                                   double matrix[6]) = 0;
    virtual void getBox(int page, int index, double* x0, double* y0, double* x1, double* y1,
                        double matrix[6]) = 0;
    virtual void getCurrentPageQuadPoints(int index, ovl::Vector* out) = 0;
    virtual void getBoxQuadPoints(int page, int index, ovl::Vector* out) = 0;
    virtual Location* getBeginning() = 0;
    virtual Location* getEnd() = 0;
    virtual int getFirstPage() = 0;
    virtual int getLastPage() = 0;
    // The page form for a view: viewPage and navigation (six 16.16 words)
    // stand for the renderer's current page and navigation matrix.
    virtual void getBoxForView(int page, int index, double* x0, double* y0, double* x1,
                               double* y1, int viewPage, const int32_t navigation[6],
                               double matrix[6]) = 0;
};

// A link's range: the same interface, one box.
class LinkRangeInfo : public TextRangeInfo {};

// An entry of the document outline, owned by whoever received it and given
// back with release(); getLocation and getChild hand out counted objects.
class TOCItem {
public:
    virtual ~TOCItem();
    virtual void release() = 0;
    virtual String getTitle() = 0;
    virtual Location* getLocation() = 0;
    virtual int getChildCount() = 0;
    virtual TOCItem* getChild(int index) = 0;
};

// Page gap, frame widths and colours of the page decoration.
struct PageDecoration {
    double pageGap = 0;
    double frameWidth[3] = {0, 0, 0};
    uint32_t backgroundColour = 0;
    uint32_t frameColour[2] = {0, 0};
    uint32_t extra = 0;
};

// A paint target: the caller's pixels. getChannelLayout answers the channel
// order ("BGRA", "XRGB", "RGB", "L" and the others of the raster layer) or
// null for a low-depth target that gets a dithered gray copy of the rows.
// lockPixels answers the address of pixel (x0, y0) and the distance
// between rows, or null; unlockPixels ends that access.
class Bitmap {
public:
    virtual ~Bitmap();
    virtual void reservedBitmapOperation();
    virtual const char* getChannelLayout() = 0;
    // For a null layout: the dither depth (1, 2 or 3 bits a pixel).
    virtual int getOutputDepth(int which);
    virtual int getLayerOption(int which);
    // For a null layout: a 256-byte transfer table applied before
    // dithering, or null.
    virtual const uint8_t* getDitherOption(int which);
    virtual uint8_t* lockPixels(int x0, int y0, int x1, int y1, int* rowBytes) = 0;
    virtual void unlockPixels(uint8_t* pixels) = 0;
};

// One open document. Created by a DocumentProvider, released with release().
class Document {
public:
    virtual ~Document();
    virtual int constantQuery0() = 0;
    virtual void release() = 0;
    virtual int constantQuery1() = 0;
    virtual void setURL(const String& url) = 0;
    virtual String getMetadata(const String& key, int index, String* second) = 0;
    virtual TOCItem* getTOCRoot() = 0;
    virtual Location* getBeginning() = 0;
    virtual Location* getEnd() = 0;
    virtual Location* getLocationFromBookmark(const String& bookmark) = 0;
    virtual bool findText(Location* start, Location* from, int flags, const String& text,
                          Location** foundStart, Location** foundEnd) = 0;
    virtual String getText(Location* start, Location* end) = 0;
    virtual double getPageCount() = 0;
    virtual Location* getLocationFromPagePosition(double position) = 0;
    virtual String getPageName(double position) = 0;
    virtual double getPagePosition(const String& label) = 0;
    virtual void documentQuery(int a, int b, String* out) = 0;
    virtual void reservedOperation() = 0;
    virtual ContentIterator* getContentIterator(int direction, Location* from) = 0;
    virtual Renderer* createRenderer(RendererClient* client) = 0;
    virtual ErrorList* getErrorList() = 0;
    virtual void setDocumentPassword(const String& password) = 0;
    virtual void resetPasswordRequestedFlag() = 0;
    virtual qbio::Stream* createDocumentStream() = 0;
    virtual void getEmptyHandle(Ref* out) = 0;
    virtual void setObserver(void* observer) = 0;

    // Embedded files and portfolios. Paths and names are NUL-terminated UTF-8.
    virtual bool hasEmbeddedFiles();
    virtual int getPortfolioFolderIndex(const char* folder);
    virtual bool portfolioFolderExists(const char* folder);
    virtual bool portfolioFileExists(const char* folder, const char* name);
    virtual int getPortfolioChildrenFolderCount(const char* folder, char** names);
    virtual int getPortfolioChildrenFileCount(const char* folder, char** names);
    virtual char** getPortfolioChildrenFileNames(const char* folder);
    virtual char** getPortfolioChildrenFolderNames(const char* folder);
    virtual bool getPortfolioFileData(const char* folder, const char* name);
    virtual void releasePortfolioNames(char** names);
    virtual bool isPortfolio();
    virtual void portfolioNotice();

    // Comments.
    virtual Comment* createComment(PropertyDictionary* properties);
    virtual void deleteComment(Comment* comment);
    virtual bool setActiveComment(Comment* comment);
    virtual bool clearActiveComment(Comment* comment);

    virtual void updatePDF();
    virtual int getPermission(int category, int action);
    virtual int getSecurityHandlerType();

    virtual void* getEngineContext() = 0;
    virtual int constantQuery2() = 0;
    virtual Location* getPageEnd(int page) = 0;
};

// One view of a document. Matrices are six doubles a b c d e f; device
// rectangles are four ints left top right bottom.
class Renderer {
public:
    virtual ~Renderer();
    virtual int constantQuery0() = 0;
    virtual void release() = 0;
    virtual int constantQuery1() = 0;
    virtual int constantQuery11() = 0;
    virtual void navigateToStart();
    virtual void navigateToLocation(Location* location, int flag) = 0;
    virtual Location* getCurrentLocation() = 0;
    virtual bool isKnownLocationKind(int kind) = 0;
    virtual Location* getScreenBeginning() = 0;
    virtual Location* getScreenEnd() = 0;
    virtual void getCurrentPageRange(int* first, int* last) = 0;
    virtual void getContentSize(double* width, double* height, bool* flag) = 0;
    virtual void getMarkedArea(double area[4]) = 0;
    virtual void setScreenSize(double width, double height) = 0;
    virtual void setDeviceMatrix(const double matrix[6]) = 0;
    virtual void setViewMatrix(const double matrix[6]) = 0;
    virtual void getNavigationMatrix(double matrix[6]) = 0;
    virtual bool paintCurrentPage(const int rect[4], Bitmap* target, int flags) = 0;
    virtual void paintPageAndAnnotations(const double matrix[6], const int rect[4], Bitmap* target,
                                         int page);
    virtual bool paintPage(const double matrix[6], const int rect[4], Bitmap* target, int page,
                           int flags);
    virtual bool hasOverlayContent(const double matrix[6], const int rect[4], int page, int flags);
    virtual bool handleEvent(const InputEvent* event) = 0;
    virtual Location* hitTestForText(double x, double y, int page) = 0;
    virtual bool hitTestForPDFLinks(double x, double y, int page, PropertyDictionary* link);
    virtual Comment* hitTestForComments(double x, double y, int page, PropertyDictionary* out);
    virtual Field* hitTest(int page, double x, double y, String* fieldType);
    virtual void getAnnotationBounds(Field* field, double* x, double* y, double* width,
                                     double* height);
    virtual int constantQuery1b() = 0;
    virtual int getPageMode() = 0;
    virtual void setPageMode(int mode) = 0;
    virtual int setDecoration(const PageDecoration& decoration) = 0;
    virtual bool nextPage() = 0;
    virtual bool previousPage() = 0;
    virtual bool isFirstPage() = 0;
    virtual bool isLastPage() = 0;
    virtual double constantQuery12() = 0;
    virtual void reservedOperation0() = 0;
    virtual int addHighlight(int kind, Location* start, Location* end, int box[4],
                             double grabbers[4]) = 0;
    virtual void setHighlightColor(int kind, int index, uint32_t colour) = 0;
    virtual int getHighlightId(int kind, int index) = 0;
    virtual void navigateToHighlight(int kind, int index) = 0;
    virtual int getHighlightCount(int kind) = 0;
    virtual bool getHighlight(int kind, int index, Location** start, Location** end) = 0;
    virtual TextRangeInfo* getHighlightRangeInfo(int kind, int index) = 0;
    virtual void removeHighlight(int kind, int index) = 0;
    virtual void removeAllHighlights(int kind) = 0;
    virtual int getLinkCount() = 0;
    virtual LinkRangeInfo* getLinkInfo(int index) = 0;
    virtual TextRangeInfo* getRangeInfo(Location* start, Location* end) = 0;
    virtual void reservedOperation1() = 0;
    virtual void reservedOperation2() = 0;
    virtual void setExternalAnnotationMode(int mode) = 0;
    virtual int getExternalAnnotationMode() = 0;
    virtual void reservedOperation3() = 0;
    virtual void setEventOption(bool on) = 0;
    virtual int constantQuery1c() = 0;
    virtual void reservedOperation4() = 0;
    virtual void handleNamedEvent(const String& name) = 0;
    virtual bool convertPointFromDeviceSpaceToDocumentSpace(double x, double y, double* outX,
                                                            double* outY, int page);
    virtual bool convertPointFromDocumentSpaceToDeviceSpace(double x, double y, double* outX,
                                                            double* outY, int page);
    virtual bool convertPointFromDocumentSpaceToDeviceSpaceWithMatrix(const double matrix[6],
                                                                      double x, double y,
                                                                      double* outX, double* outY);
    virtual bool convertPointFromDeviceSpaceToDocumentSpaceWithMatrix(const double matrix[6],
                                                                      double x, double y,
                                                                      double* outX, double* outY);
    virtual bool getWordBoundary(double x, double y, int mode, int* ignored, Location** start,
                                 Location** end, int page, bool firstTouch);
    // The new selection highlight's index, or -1 when nothing changed.
    virtual int updateTextSelection(double x, double y, bool clear, int page, Location* start,
                                    Location* end, bool startHandle, bool handleMode, int box[4],
                                    double grabbers[4]);
    virtual void getNavigationMatrixFixed(int32_t matrix[6]) = 0;
};

// Through which a document calls back to its owner.
class DocumentClient {
public:
    virtual ~DocumentClient();
    virtual int clientQueryA() = 0;
    virtual int clientQueryB() = 0;
    virtual qbio::Stream* openStream(const String& url, int mode) = 0;
    virtual bool shouldContinuePainting(Bitmap* target) = 0;
    virtual bool shouldContinue(int kind) = 0;
    virtual void documentStatusChanged(int status, int flag) = 0;
    virtual void reportError(const String& text) = 0;
    virtual void documentErrorListChanged() = 0;
    virtual void forwardDocumentQuery(int a, int b) = 0;
    virtual int requestPassword() = 0;
    virtual void reservedDocumentNotice();
    // Delivery of an extracted file: begin, data in chunks, end.
    virtual void beginOutputFile(const String& name);
    virtual void writeOutputData(const uint8_t* bytes, int length);
    virtual int endOutputFile();
};

// Through which a renderer calls back to its owner.
class RendererClient {
public:
    virtual ~RendererClient();
    virtual int clientQueryA() = 0;
    virtual int clientQueryB() = 0;
    virtual double getResolution() = 0;
    virtual void invalidateDeviceRect(int left, int top, int right, int bottom) = 0;
    virtual void handleURL(const String& url, const String& target, int flag) = 0;
    virtual void eventProcessed(const InputEvent* event) = 0;
    virtual void screenChanged(int page) = 0;
    virtual void viewChanged() = 0;
    virtual void selectionChanged() = 0;
    virtual void reportError(const String& text) = 0;
    virtual void reservedRendererNotice() = 0;
    virtual void paintProgress(Bitmap* target);
    virtual void paintCancelled();
};

}  // namespace qb
