// qb: the document-provider registry.
#include "base/platform/document_provider.h"

namespace qb {

namespace {

// The list is built on first use, so a registration made during static initialisation still finds
// it ready.
PointerList& providers() {
    static PointerList list;
    return list;
}

}  // namespace

void DocumentProviders::registerProvider(DocumentProvider* provider) { providers().append(provider); }

Document* DocumentProviders::createDocument(DocumentClient* client, const String& mimeType) {
    PointerList& list = providers();
    // The test reads the index before lowering it, so it runs from count - 1 to 0 without
    // wrapping, and an empty list skips the loop.
    for (uint32_t i = list.count(); i-- > 0;) {
        if (Document* d = static_cast<DocumentProvider*>(list.at(i))->createDocument(client, mimeType))
            return d;
    }
    return nullptr;
}

}  // namespace qb
