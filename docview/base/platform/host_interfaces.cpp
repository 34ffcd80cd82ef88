// qb: default bodies of the optional operations of the viewer-host interfaces.
#include "base/platform/host_interfaces.h"

namespace qb {

// These destructors need bodies even in classes whose other operations are all pure, because the
// destructor of each derived class calls its base's.
Location::~Location() = default;
ErrorList::~ErrorList() = default;
TextRangeInfo::~TextRangeInfo() = default;
TOCItem::~TOCItem() = default;
Document::~Document() = default;
// Together these defaults describe a document without embedded files or a portfolio. An
// implementation that has them should override the group as a whole, so that its answers agree
// with each other.
bool Document::hasEmbeddedFiles() { return false; }
int Document::getPortfolioFolderIndex(const char*) { return 0; }
bool Document::portfolioFolderExists(const char*) { return false; }
bool Document::portfolioFileExists(const char*, const char*) { return false; }
// The names argument is left unwritten here and in the file count below, so a caller must not read
// it after a count of 0.
int Document::getPortfolioChildrenFolderCount(const char*, char**) { return 0; }
int Document::getPortfolioChildrenFileCount(const char*, char**) { return 0; }
// Null means there is no list, so callers must test for it before walking the names.
char** Document::getPortfolioChildrenFileNames(const char*) { return nullptr; }
char** Document::getPortfolioChildrenFolderNames(const char*) { return nullptr; }
bool Document::getPortfolioFileData(const char*, const char*) { return false; }
// Nothing is handed out by the defaults, so nothing is freed. An implementation that returns
// allocated names must override this too, or they leak.
void Document::releasePortfolioNames(char**) {}
bool Document::isPortfolio() { return false; }
void Document::portfolioNotice() {}
Comment* Document::createComment(PropertyDictionary*) { return nullptr; }
void Document::deleteComment(Comment*) {}
bool Document::setActiveComment(Comment*) { return false; }
bool Document::clearActiveComment(Comment*) { return false; }
void Document::updatePDF() {}
int Document::getPermission(int, int) { return 0; }
int Document::getSecurityHandlerType() { return 0; }

Renderer::~Renderer() = default;
void Renderer::navigateToStart() {}
void Renderer::paintPageAndAnnotations(const double*, const int*, Bitmap*, int) {}
bool Renderer::paintPage(const double*, const int*, Bitmap*, int, int) { return false; }
bool Renderer::hasOverlayContent(const double*, const int*, int, int) { return false; }
bool Renderer::hitTestForPDFLinks(double, double, int, PropertyDictionary*) { return false; }
Comment* Renderer::hitTestForComments(double, double, int, PropertyDictionary*) { return nullptr; }
Field* Renderer::hitTest(int, double, double, String*) { return nullptr; }
// None of the four outputs is written and no result says so; a caller has to set them beforehand.
void Renderer::getAnnotationBounds(Field*, double*, double*, double*, double*) {}
// False means that the output coordinates were not written. The same holds for the three
// conversions that follow.
bool Renderer::convertPointFromDeviceSpaceToDocumentSpace(double, double, double*, double*, int) {
    return false;
}
bool Renderer::convertPointFromDocumentSpaceToDeviceSpace(double, double, double*, double*, int) {
    return false;
}
bool Renderer::convertPointFromDocumentSpaceToDeviceSpaceWithMatrix(const double*, double, double,
                                                                    double*, double*) {
    return false;
}
bool Renderer::convertPointFromDeviceSpaceToDocumentSpaceWithMatrix(const double*, double, double,
                                                                    double*, double*) {
    return false;
}
// Start and end stay unset on false, so there is no location to release.
bool Renderer::getWordBoundary(double, double, int, int*, Location**, Location**, int, bool) {
    return false;
}
// The answer is -1 because 0 would be a valid highlight index. The box and grabber arrays are not
// filled in.
int Renderer::updateTextSelection(double, double, bool, int, Location*, Location*, bool, bool, int*,
                                  double*) {
    return -1;
}

DocumentClient::~DocumentClient() = default;
void DocumentClient::reservedDocumentNotice() {}
// By default an extracted file is dropped without a trace. A client that wants the contents must
// override the begin, write and end operations together.
void DocumentClient::beginOutputFile(const String&) {}
void DocumentClient::writeOutputData(const uint8_t*, int) {}
int DocumentClient::endOutputFile() { return 0; }

RendererClient::~RendererClient() = default;
Bitmap::~Bitmap() = default;
void Bitmap::reservedBitmapOperation() {}
// 0 is none of the depths 1 to 3, so a bitmap that answers a null channel layout has to override
// this.
int Bitmap::getOutputDepth(int) { return 0; }
int Bitmap::getLayerOption(int) { return 0; }
const uint8_t* Bitmap::getDitherOption(int) { return nullptr; }
void RendererClient::paintProgress(Bitmap*) {}
void RendererClient::paintCancelled() {}

}  // namespace qb
