// The document's registry of comment objects by page, the attached comment
// client, and the field manager (which holds no fields until forms are
// read).
#pragma once

#include <cstdint>
#include <map>
#include <utility>
#include <vector>

#include "base/platform/host_interfaces.h"
#include "engine/store/pdf/handle.h"

namespace pdfhost {

class PDFDocument;

class PDFCommentManager {
public:
    explicit PDFCommentManager(PDFDocument* doc) : doc_(doc) {}
    PDFCommentManager(const PDFCommentManager&) = delete;
    PDFCommentManager& operator=(const PDFCommentManager&) = delete;

    PDFDocument* document() const { return doc_; }
    bool attachClient(void* client);
    bool detachClient(void* client);
    void* client() const { return client_; }

    // Records a comment with its annotation object on a page.
    void addComment(int32_t page, qb::Comment* comment, const lumora::pdf::ObjectHandle& annot);
    // The comment of an annotation object on a page (the same object of the
    // same document), or null.
    qb::Comment* getPDFComment(const lumora::pdf::ObjectHandle& annot, int32_t page);

private:
    std::map<int32_t, std::vector<qb::Comment*>> comments_;
    std::map<int32_t, std::vector<lumora::pdf::ObjectHandle>> annotations_;
    PDFDocument* doc_;
    void* client_ = nullptr;
};

class PDFFieldManager {
public:
    explicit PDFFieldManager(PDFDocument* doc) : doc_(doc) {}
    PDFDocument* document() const { return doc_; }

private:
    PDFDocument* doc_;
};

// Where value-library components report errors into one document.
class DocumentErrorSink {
public:
    explicit DocumentErrorSink(PDFDocument* doc) : doc_(doc) {}
    virtual ~DocumentErrorSink() = default;
    // To the error list, and the client's notice when new.
    virtual void reportDocumentError(const qb::String& text);
    // To the client's error report.
    virtual void reportInternalError(const qb::String& text);
    virtual qb::String name() const { return qb::String("%3F"); }
    virtual DocumentErrorSink* copy() const { return new DocumentErrorSink(doc_); }

private:
    PDFDocument* doc_;
};

}  // namespace pdfhost
