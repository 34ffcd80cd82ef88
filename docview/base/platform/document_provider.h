// qb: the document-provider registry. Providers are process-wide objects,
// registered at start-up and never deleted; asking for a document by MIME
// type goes to them from the last registered to the first. No locks:
// registration happens on the start-up thread before documents are opened.
#pragma once

#include "base/platform/pointer_list.h"
#include "base/platform/ref.h"

namespace qb {

class Document;        // the host's document interface
class DocumentClient;  // through which a document calls back

// Creates a document for a client and MIME type, or declines with null.
class DocumentProvider {
public:
    virtual Document* createDocument(DocumentClient* client, const String& mimeType) = 0;

protected:
    ~DocumentProvider() = default;
};

class DocumentProviders {
public:
    // Appends a provider (no duplicate check, no removal).
    static void registerProvider(DocumentProvider* provider);
    // The first non-null answer, last registered first; null when none.
    // The caller owns the document. Exceptions from a provider pass through.
    static Document* createDocument(DocumentClient* client, const String& mimeType);
};

}  // namespace qb
