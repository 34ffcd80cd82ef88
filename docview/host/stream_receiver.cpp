/*
 * Turns a client stream that pushes bytes into the block reads the engine asks for. getBlockAt
 * calls readSync, which publishes the caller's buffer in the pending fields, asks the stream for
 * the range and returns the count that bytesReady copied before requestBytes came back. Receiver
 * and byte source point at each other without owning, and each clears the other's pointer when
 * destroyed. DocumentCopyStream serves the other direction: document bytes through readSync, then
 * the bytes appended in memory.
 */
#include "host/stream_receiver.h"

#include <algorithm>
#include <cstring>

#include "engine/runtime/error.h"
#include "engine/store/dataio/block.h"
#include "host/error_report.h"
#include "host/pdf_document.h"

namespace pdfhost {

using lumora::dataio::BlockRef;
using lumora::dataio::FilterBlock;

PDFStreamReceiver::PDFStreamReceiver(PDFDocument* doc, qbio::Stream* stream)
    : stream_(stream), doc_(doc) {
    if (stream_ != nullptr) stream_->setReceiver(this);
}

PDFStreamReceiver::~PDFStreamReceiver() {
    // Lets a source that outlives the receiver raise an error instead of following a dead pointer.
    if (source_ != nullptr) source_->unlinkReceiver();
    if (stream_ != nullptr) {
        stream_->setReceiver(nullptr);
        stream_->release();
    }
}

void PDFStreamReceiver::totalLengthReady(uint32_t length) {
    hostRun(doc_, kNoPage, "PDFStreamReceiver::totalLengthReady", kFatal,
            [&] { doc_->streamLengthKnown(length); });
}

void PDFStreamReceiver::bytesReady(uint32_t offset, const qb::Data& data, bool) {
    // Data must continue the pending read exactly: with pendingOffset_ 4096 and 1000 bytes
    // received, a chunk at 5096 is taken and one at 5000 or 6000 is dropped.
    if (pending_ == nullptr || offset != pendingOffset_ + received_) return;
    uint32_t n = std::min(data.length(), pendingSize_ - received_);
    if (n != 0) std::memcpy(pending_ + received_, data.data(), n);
    received_ += n;
}

void PDFStreamReceiver::refreshLength() {
    if (stream_ != nullptr) totalLength_ = stream_->getLength();
}

uint32_t PDFStreamReceiver::readSync(uint32_t offset, uint32_t size, uint8_t* buffer) {
    pending_ = buffer;
    pendingSize_ = size;
    pendingOffset_ = offset;
    received_ = 0;
    if (stream_ != nullptr && size != 0) {
        try {
            stream_->requestBytes(offset, size);
        } catch (...) {
            // The buffer belongs to the caller, so it is forgotten on failure too; a later
            // bytesReady would otherwise write into it.
            pending_ = nullptr;
            throw;
        }
    }
    pending_ = nullptr;
    return received_;
}

DocumentByteSource::DocumentByteSource(lumora::Heap* heap, PDFStreamReceiver* receiver)
    : RandomAccessSource(heap), receiver_(receiver) {
    if (receiver_ != nullptr) receiver_->linkSource(this);
}

DocumentByteSource::~DocumentByteSource() {
    if (receiver_ != nullptr) receiver_->linkSource(nullptr);
}

BlockRef DocumentByteSource::getBlockAt(int32_t offset) {
    if (receiver_ == nullptr) lumora::throwRuntimeError(lumora::kErrEnvironment);
    FilterBlock* block = heap()->create<FilterBlock>();
    BlockRef ref(block, heap());
    if (offset < 0) lumora::throwRuntimeError(lumora::kErrOverflow);
    block->length = receiver_->readSync(static_cast<uint32_t>(offset), FilterBlock::kCapacity,
                                        block->storage);
    return ref;
}

int32_t DocumentByteSource::length() {
    if (receiver_ == nullptr) lumora::throwRuntimeError(lumora::kErrEnvironment);
    // Without the cap a length above INT32_MAX would turn negative in the cast; 3000000000 is
    // reported as 2147483647.
    return static_cast<int32_t>(std::min<uint32_t>(receiver_->totalLength(), INT32_MAX));
}

DocumentCopyStream::DocumentCopyStream(PDFDocument* doc) : doc_(doc), source_(doc->receiver()) {
    kept_.reserve(2048);
}

void DocumentCopyStream::requestInfo() {
    if (receiver_ == nullptr) return;
    uint32_t docLength = source_ != nullptr ? source_->totalLength() : 0;
    receiver_->totalLengthReady(docLength + static_cast<uint32_t>(kept_.size()));
    receiver_->propertyReady(qb::String("Content-Type"), qb::String("application/pdf"));
}

// With 10000 document bytes and 500 kept, a request for 2500 at 8000 sends 2000 bytes from the
// document, then the 500 kept ones with the end flag set.
void DocumentCopyStream::requestBytes(uint32_t offset, uint32_t length) {
    if (receiver_ == nullptr) return;
    uint32_t docLength = source_ != nullptr ? source_->totalLength() : 0;
    uint64_t total = docLength + kept_.size();
    uint64_t end = static_cast<uint64_t>(offset) + length;
    uint8_t chunk[4096];
    uint64_t at = offset;
    while (at < end && at < docLength) {
        uint32_t want = static_cast<uint32_t>(std::min<uint64_t>({end - at, sizeof chunk, docLength - at}));
        uint32_t got = source_->readSync(static_cast<uint32_t>(at), want, chunk);
        // Nothing delivered means no progress; stopping here avoids an endless loop, and the kept
        // bytes are not sent either.
        if (got == 0) return;
        receiver_->bytesReady(static_cast<uint32_t>(at), qb::Data(chunk, got), at + got >= total);
        at += got;
    }
    if (at < end && at < total) {
        uint32_t from = static_cast<uint32_t>(at - docLength);
        uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(end, total) - at);
        receiver_->bytesReady(static_cast<uint32_t>(at), qb::Data(kept_.data() + from, n),
                              at + n >= total);
    }
}

}  // namespace pdfhost
