// An entry of the document outline as the viewer sees it: its title, the
// outline item it stands for and, when one was read, a dictionary that
// came with it. Allocated on the engine heap; the receiver gives it back
// with release().
#pragma once

#include "base/platform/host_interfaces.h"
#include "engine/store/pdf/handle.h"

namespace pdfhost {

class PDFDocument;

class PDFTOCItem final : public qb::TOCItem {
public:
    // title is UTF-8 and copied to the engine heap.
    static PDFTOCItem* create(PDFDocument* doc, const char* title, const lumora::pdf::ObjectHandle& item,
                              const lumora::pdf::Optional<lumora::pdf::DictionaryHandle>& extra);
    PDFTOCItem(PDFDocument* doc, char* title, const lumora::pdf::ObjectHandle& item,
               const lumora::pdf::Optional<lumora::pdf::DictionaryHandle>& extra);
    // Frees the title, then drops the dictionary and the item.
    ~PDFTOCItem() override;
    PDFTOCItem(const PDFTOCItem&) = delete;
    PDFTOCItem& operator=(const PDFTOCItem&) = delete;

    void release() override;
    qb::String getTitle() override;
    // Outline navigation (targets and children) is not read yet: no
    // location and no children.
    qb::Location* getLocation() override { return nullptr; }
    int getChildCount() override { return 0; }
    qb::TOCItem* getChild(int) override { return nullptr; }

    const lumora::pdf::ObjectHandle& item() const { return item_; }

private:
    PDFDocument* doc_;
    char* title_;
    lumora::pdf::ObjectHandle item_;
    lumora::pdf::Optional<lumora::pdf::DictionaryHandle> extra_;
};

}  // namespace pdfhost
