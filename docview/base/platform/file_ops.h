// qbio: local files behind "file://" URLs: URL to path, MIME types by
// extension, folder listings, the file stream and the partition file
// operations' helpers. Used by one thread at a time; the MIME table's
// one-time construction is thread-safe.
#pragma once

#include <cstdint>
#include <cstdio>

#include "base/platform/partition.h"
#include "base/platform/ref.h"
#include "base/platform/stream.h"
#include "base/value/string.h"

namespace qbio {

// The URL-decoded rest of a "file://" URL, or the empty reference.
qb::String urlToPath(const qb::String& url);
// True when the URL has a path naming an existing folder.
bool isFolder(const qb::String& url);
// The MIME type for the text after the last '.', lower-cased;
// "application/octet-stream" when unknown.
ovl::String mimeTypeForPath(const char* path);
// One line "name type\n" per entry (type "application/x-folder" for
// folders); the empty text when the folder cannot be read, the empty
// reference when the URL has no path.
qb::String listFolder(const qb::String& url);
// Creates the missing folders above the path's last '/'.
void ensureFolderFor(const char* path);

// Reads a local file for a receiver in blocks of at most 4096 bytes, each a
// view valid during the call. Owns its file handle. Capabilities 3.
class FileStream final : public StreamBase {
public:
    // Opens the file at an already checked path; null (after the receiver
    // heard why) when it cannot be read.
    static FileStream* open(const char* path, StreamReceiver* receiver);
    void setReceiver(StreamReceiver* receiver) override;
    uint32_t getCapabilities() override { return 3; }
    void requestInfo() override;
    void requestBytes(uint32_t offset, uint32_t length) override;
    void reportError(const qb::String&) override {}
    uint32_t getLength() override;

private:
    FileStream(const char* path, StreamReceiver* receiver);
    ~FileStream() override;
    void destroy() override { delete this; }
    void close();
    void tell(const char* text);
    void finalEmpty(uint32_t offset);

    std::FILE* file_ = nullptr;
    uint32_t size_ = 0;
    qb::String contentType_;
};

// The result of a unique-file creation, alive only during listener->done():
// query("URL") gives the new file's URL text (null when none was created).
class NewFileRecord {
public:
    virtual ~NewFileRecord() = default;
    virtual const char* query(const char* name);
    qb::String url;
};

}  // namespace qbio
