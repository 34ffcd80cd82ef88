// The document's bytes: the receiver listening to the client's stream, the
// engine's random-access source reading through it, and the stream that
// offers the document's bytes again.
#pragma once

#include <cstdint>
#include <string>

#include "base/platform/stream.h"
#include "engine/store/dataio/source.h"

namespace pdfhost {

class PDFDocument;
class DocumentByteSource;

class PDFStreamReceiver final : public qbio::StreamReceiver {
public:
    // Registers itself as the stream's receiver.
    PDFStreamReceiver(PDFDocument* doc, qbio::Stream* stream);
    // Unlinks the byte source and releases the stream.
    ~PDFStreamReceiver() override;
    PDFStreamReceiver(const PDFStreamReceiver&) = delete;
    PDFStreamReceiver& operator=(const PDFStreamReceiver&) = delete;

    void propertyReady(const qb::String&, const qb::String&) override {}
    void totalLengthReady(uint32_t length) override;
    void propertiesReady() override {}
    // Copies into the pending read what arrives for its offset.
    void bytesReady(uint32_t offset, const qb::Data& data, bool end) override;
    void reportError(const qb::String&) override {}
    // Asks the stream for its length again.
    void refreshLength();

    // Bytes [offset, offset + size) into buffer; the count delivered.
    uint32_t readSync(uint32_t offset, uint32_t size, uint8_t* buffer);

    uint32_t totalLength() const { return totalLength_; }
    void setLength(uint32_t length) { totalLength_ = length; }
    void linkSource(DocumentByteSource* source) { source_ = source; }
    PDFDocument* document() const { return doc_; }

private:
    uint32_t totalLength_ = 0;
    qbio::Stream* stream_;
    PDFDocument* doc_;
    DocumentByteSource* source_ = nullptr;
    uint8_t* pending_ = nullptr;
    uint32_t pendingSize_ = 0;
    uint32_t pendingOffset_ = 0;
    uint32_t received_ = 0;
};

// The engine's view of the received bytes: 4096-byte blocks read through
// the receiver. Runtime error 1 once the receiver is gone.
class DocumentByteSource final : public lumora::dataio::RandomAccessSource {
public:
    DocumentByteSource(lumora::Heap* heap, PDFStreamReceiver* receiver);
    ~DocumentByteSource() override;
    lumora::dataio::BlockRef getBlockAt(int32_t offset) override;
    int32_t length() override;
    uint32_t memoryUsed() const override { return 20; }
    void unlinkReceiver() { receiver_ = nullptr; }

private:
    PDFStreamReceiver* receiver_;
};

// The document's bytes followed by bytes kept in memory, as a stream.
class DocumentCopyStream final : public qbio::Stream {
public:
    explicit DocumentCopyStream(PDFDocument* doc);
    void release() override { delete this; }
    void setReceiver(qbio::StreamReceiver* receiver) override { receiver_ = receiver; }
    uint32_t getCapabilities() override { return 0; }
    // Total length (document plus kept bytes), then the content type.
    void requestInfo() override;
    void requestBytes(uint32_t offset, uint32_t length) override;
    void reportError(const qb::String&) override {}
    uint32_t getLength() override { return 0; }
    PDFDocument* document() const { return doc_; }
    void append(const uint8_t* bytes, size_t n) { kept_.append(reinterpret_cast<const char*>(bytes), n); }

private:
    ~DocumentCopyStream() override = default;

    PDFDocument* doc_;
    PDFStreamReceiver* source_;
    std::string kept_;
    qbio::StreamReceiver* receiver_ = nullptr;
};

}  // namespace pdfhost
