// The outline entry object: creation, release and its title.
#include "host/toc_item.h"

#include <cstring>

#include "engine/runtime/app_context.h"
#include "host/error_report.h"

namespace pdfhost {

namespace {

lumora::Heap& engineHeap() { return lumora::AppContext::instance().heap; }

}  // namespace

PDFTOCItem* PDFTOCItem::create(PDFDocument* doc, const char* title, const lumora::pdf::ObjectHandle& item,
                               const lumora::pdf::Optional<lumora::pdf::DictionaryHandle>& extra) {
    // A null title becomes an empty one; the copy has room for the NUL.
    const size_t n = title != nullptr ? std::strlen(title) : 0;
    char* copy = static_cast<char*>(engineHeap().allocate(n + 1));
    if (n > 0) std::memcpy(copy, title, n);
    copy[n] = 0;
    try {
        return engineHeap().create<PDFTOCItem>(doc, copy, item, extra);
    } catch (...) {
        // Until construction succeeds no object owns the copy, so it has to be freed here before
        // the exception goes on.
        engineHeap().free(copy);
        throw;
    }
}

// Takes over title without copying; it must come from engineHeap(), where the destructor frees it.
PDFTOCItem::PDFTOCItem(PDFDocument* doc, char* title, const lumora::pdf::ObjectHandle& item,
                       const lumora::pdf::Optional<lumora::pdf::DictionaryHandle>& extra)
    : doc_(doc), title_(title), item_(item), extra_(extra) {}

PDFTOCItem::~PDFTOCItem() {
    engineHeap().free(title_);
    title_ = nullptr;
    extra_ = lumora::pdf::Optional<lumora::pdf::DictionaryHandle>();
    item_ = lumora::pdf::ObjectHandle();
}

void PDFTOCItem::release() {
    PDFDocument* doc = doc_;
    // deleteObject destroys this object while hostRun is still at work, so the document pointer is
    // handed over from a local instead of from doc_.
    hostRun(doc, kNoPage, "PDFTOCItem::release", kWarning, [&] { engineHeap().deleteObject(this); });
}

qb::String PDFTOCItem::getTitle() {
    return hostCall(doc_, kNoPage, "PDFTOCItem::getTitle", kWarning, qb::String(),
                    [&] { return qb::String(title_); });
}

}  // namespace pdfhost
