// qbio: stream life rules, memory streams, the collecting receiver and the
// data: URL opener.
#include "base/platform/stream.h"

#include <cstring>
#include <limits>
#include <string>

#include "base/platform/coding.h"
#include "base/value/buffer.h"
#include "base/value/string.h"

namespace qbio {

void StreamBase::release() {
    released_ = true;
    receiver_ = nullptr;
    if (busy_ == 0) destroy();
}

// ---- MemoryStream ----

MemoryStream* MemoryStream::create(const qb::String& contentType, const qb::Data& data,
                                   StreamReceiver* receiver, StreamListener* listener) {
    return new MemoryStream(contentType, data, receiver, listener);
}

MemoryStream::MemoryStream(const qb::String& contentType, const qb::Data& data,
                           StreamReceiver* receiver, StreamListener* listener)
    : listener_(listener), contentType_(contentType), data_(data) {
    receiver_ = receiver;
}

void MemoryStream::requestInfo() {
    Busy busy(this);
    if (receiver_) receiver_->totalLengthReady(data_.length());
    if (receiver_) receiver_->propertyReady(qb::String("Content-Type"), contentType_);
    if (receiver_) receiver_->propertiesReady();
}

void MemoryStream::requestBytes(uint32_t offset, uint32_t length) {
    Busy busy(this);
    if (!receiver_) return;
    uint32_t total = data_.length();
    const unsigned char* bytes = data_.data();
    if (offset == 0 && length >= total) {
        receiver_->bytesReady(0, data_, true);
        return;
    }
    if (offset > total) {
        qb::TransientData empty(bytes ? bytes + total : nullptr, 0);
        receiver_->bytesReady(total, empty, true);
        return;
    }
    bool end = false;
    if (length > total - offset) {  // also covers offset + length overflowing
        length = total - offset;
        end = true;
    }
    qb::TransientData view(bytes ? bytes + offset : nullptr, length);
    receiver_->bytesReady(offset, view, end);
}

void MemoryStream::reportError(const qb::String& text) {
    Busy busy(this);
    if (listener_) listener_->reportError(text);
}

void MemoryStream::destroy() {
    if (listener_) listener_->done(nullptr);
    delete this;
}

// ---- CollectingReceiver ----

CollectingReceiver::CollectingReceiver()
    : contentType_(ovl::String("", 0)), errorText_(ovl::String("", 0)) {}

void CollectingReceiver::propertyReady(const qb::String& name, const qb::String& value) {
    if (name.equals("Content-Type")) contentType_ = value.toOvl();
}

void CollectingReceiver::totalLengthReady(uint32_t length) {
    if (buffer_.isNull()) buffer_ = ovl::Buffer::create(length, 5);
}

void CollectingReceiver::bytesReady(uint32_t, const qb::Data& data, bool end) {
    uint32_t n = data.length();
    if (buffer_.isNull()) buffer_ = ovl::Buffer::create(n, 5);
    if (n) ovl::Buffer::append(buffer_, data.data(), n);
    if (end) finished_ = true;
}

void CollectingReceiver::reportError(const qb::String& text) {
    errorText_ = text.toOvl();
    if (errorText_.isNull()) errorText_ = ovl::String("", 0);
}

ovl::Value CollectingReceiver::result() const {
    if (!finished_) return ovl::Value();
    const ovl::String& e = static_cast<const ovl::String&>(errorText_);
    if (e.startsWith("E_") || e.startsWith("F_")) return ovl::Value();
    return buffer_;
}

// ---- data: URLs ----

namespace {

void tell(StreamReceiver* r, const char* text) {
    if (r) r->reportError(qb::String(text));
}

}  // namespace

Stream* openDataURL(const qb::String& url, StreamReceiver* receiver, StreamListener* listener) {
    ovl::String text = url.toOvl();
    if (text.isNull() || !text.startsWith("data:")) {
        tell(receiver, "E_IO_NOT_DATA_URL");
        return nullptr;
    }
    uint32_t comma = text.indexOf(',', 5);
    if (comma == ovl::String::kNpos || text.length() > static_cast<uint32_t>(std::numeric_limits<int>::max())) {
        tell(receiver, "E_IO_DATA_URL_SYNTAX");
        return nullptr;
    }
    std::string type(text.data() + 5, comma - 5);
    static const char kBase64[] = ";base64";
    const size_t kBase64Len = sizeof kBase64 - 1;
    bool base64 = type.size() >= kBase64Len &&
                  type.compare(type.size() - kBase64Len, kBase64Len, kBase64) == 0;
    if (base64) type.resize(type.size() - kBase64Len);
    if (type.empty() || type[0] == ';') type = "text/plain;charset=US-ASCII";

    const char* payload = text.data() + comma + 1;  // NUL-terminated
    int n = base64 ? qb::base64Decode(payload, nullptr, 0) : qb::percentDecode(payload, nullptr, 0);
    if (n < 0) {
        tell(receiver, "E_IO_DATA_URL_SYNTAX");
        return nullptr;
    }
    uint32_t length = static_cast<uint32_t>(n);
    ovl::Value buffer = ovl::Buffer::create(length, 5);
    ovl::Buffer::payloadOf(buffer).length = length;
    ovl::Buffer::pin(buffer);
    unsigned char* out = ovl::Buffer::data(buffer);
    if (base64)
        qb::base64Decode(payload, out, length);
    else
        qb::percentDecode(payload, out, length);
    qb::Data data(buffer);
    ovl::Buffer::unpin(buffer);
    return MemoryStream::create(qb::String(type.data(), type.size()), data, receiver, listener);
}

qb::Data readAll(Stream* stream) {
    if (!stream) return qb::Data();
    struct Done {  // releases the stream even when a request throws
        Stream* s;
        ~Done() { s->release(); }
    } done{stream};
    CollectingReceiver collector;
    stream->setReceiver(&collector);
    stream->requestInfo();
    stream->requestBytes(0, 0x7FFFFFFF);
    ovl::Value result = collector.result();
    return result.isNull() ? qb::Data() : qb::Data(result);
}

}  // namespace qbio
