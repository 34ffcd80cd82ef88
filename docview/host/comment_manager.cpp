/*
 * Keeps a document's comments findable by annotation object and page, and passes errors to the
 * document's list and client. Comments and annotations sit in two per-page lists matched by index,
 * filled together and searched together.
 */
#include "host/comment_manager.h"

#include "host/error_list.h"
#include "host/error_report.h"
#include "host/pdf_document.h"

namespace pdfhost {

bool PDFCommentManager::attachClient(void* client) {
    // One client at a time: a second attach fails, even with the same pointer, until that client
    // detaches.
    if (client == nullptr || client_ != nullptr) return false;
    client_ = client;
    return true;
}

bool PDFCommentManager::detachClient(void* client) {
    if (client == nullptr || client != client_) return false;
    client_ = nullptr;
    return true;
}

void PDFCommentManager::addComment(int32_t page, qb::Comment* comment,
                                   const lumora::pdf::ObjectHandle& annot) {
    // Both lists must grow in step, as a comment is found by its annotation's index. The comment
    // pointer is stored without taking ownership.
    comments_[page].push_back(comment);
    annotations_[page].push_back(annot);
}

qb::Comment* PDFCommentManager::getPDFComment(const lumora::pdf::ObjectHandle& annot,
                                              int32_t page) {
    return hostCall<qb::Comment*>(doc_, kNoPage, "PDFCommentManager::getPDFComment", kWarning,
                                  nullptr, [&]() -> qb::Comment* {
        if (annot.value == nullptr) return nullptr;
        // find, unlike operator[], adds no empty page entry during a lookup.
        auto c = comments_.find(page);
        auto a = annotations_.find(page);
        if (c == comments_.end() || a == annotations_.end()) return nullptr;
        for (size_t i = 0; i < a->second.size() && i < c->second.size(); ++i) {
            const lumora::pdf::ObjectHandle& h = a->second[i];
            if (h.body == annot.body && h.value == annot.value && h.document == annot.document)
                return c->second[i];
        }
        return nullptr;
    });
}

void DocumentErrorSink::reportDocumentError(const qb::String& text) {
    // addError runs first, so the text is listed even without a client.
    if (doc_->errorList()->addError(text) && doc_->client() != nullptr)
        doc_->client()->documentErrorListChanged();
}

void DocumentErrorSink::reportInternalError(const qb::String& text) {
    if (doc_->client() != nullptr) doc_->client()->reportError(text);
}

}  // namespace pdfhost
