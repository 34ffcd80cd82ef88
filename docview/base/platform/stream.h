// qbio: push streams. A consumer attaches a receiver and asks; the stream
// answers by calling the receiver before the request returns. Failures reach
// the receiver as error texts whose first letter is the severity ("E_IO_...").
// Streams, receivers and listeners are used by one thread at a time.
#pragma once

#include <cstdint>

#include "base/platform/ref.h"
#include "base/value/value.h"

namespace qbio {

class StreamReceiver;

// A byte source. release() ends the consumer's use: the stream forgets its
// receiver and destroys itself once none of its own calls is in progress, so
// a receiver may release it from inside a callback.
class Stream {
public:
    virtual ~Stream() = default;
    virtual void release() = 0;
    virtual void setReceiver(StreamReceiver* receiver) = 0;  // may be null
    virtual uint32_t getCapabilities() = 0;
    // Total length, then "Content-Type", then the end of properties.
    virtual void requestInfo() = 0;
    // One or more bytesReady calls for [offset, offset + length).
    virtual void requestBytes(uint32_t offset, uint32_t length) = 0;
    // A consumer passes an error back to the stream.
    virtual void reportError(const qb::String& text) = 0;
    virtual uint32_t getLength() { return 0; }
};

// What a stream delivers to. `data` in bytesReady may be a view valid only
// during the call; copy it to keep it.
class StreamReceiver {
public:
    virtual ~StreamReceiver() = default;
    virtual void propertyReady(const qb::String& name, const qb::String& value) = 0;
    virtual void totalLengthReady(uint32_t length) = 0;
    virtual void propertiesReady() = 0;
    virtual void bytesReady(uint32_t offset, const qb::Data& data, bool end) = 0;
    virtual void reportError(const qb::String& text) = 0;
};

// Hears the end of a stream or of a partition file operation; `token` says
// what ended (0 for a memory stream).
class StreamListener {
public:
    virtual ~StreamListener() = default;
    virtual void reportError(const qb::String& text) = 0;
    virtual void done(void* token) = 0;
};

// Shared life rules of the library's streams: busy counting and release.
class StreamBase : public Stream {
public:
    void release() override;

protected:
    // Held by every operation that calls out; the outermost one destroys a
    // released stream on its way out.
    class Busy {
    public:
        explicit Busy(StreamBase* s) : s_(s) { ++s_->busy_; }
        ~Busy() {
            if (--s_->busy_ == 0 && s_->released_) s_->destroy();
        }
        Busy(const Busy&) = delete;
        Busy& operator=(const Busy&) = delete;

    private:
        StreamBase* s_;
    };

    virtual void destroy() = 0;

    uint32_t busy_ = 0;
    bool released_ = false;
    StreamReceiver* receiver_ = nullptr;
};

// A stream over bytes held in memory. Owns its content type and data; its
// listener (may be null) hears done(0) once, when the stream is destroyed.
class MemoryStream final : public StreamBase {
public:
    static MemoryStream* create(const qb::String& contentType, const qb::Data& data,
                                StreamReceiver* receiver, StreamListener* listener);
    void setReceiver(StreamReceiver* receiver) override { receiver_ = receiver; }
    uint32_t getCapabilities() override { return 3; }
    void requestInfo() override;
    void requestBytes(uint32_t offset, uint32_t length) override;
    void reportError(const qb::String& text) override;

private:
    MemoryStream(const qb::String& contentType, const qb::Data& data, StreamReceiver* receiver,
                 StreamListener* listener);
    ~MemoryStream() override = default;
    void destroy() override;

    StreamListener* listener_;
    qb::String contentType_;
    qb::Data data_;
};

// Gathers a whole stream. result() is the bytes as an ovl buffer, or null
// when the end never came or an error ("E_"/"F_") was reported.
class CollectingReceiver final : public StreamReceiver {
public:
    CollectingReceiver();
    void propertyReady(const qb::String& name, const qb::String& value) override;
    void totalLengthReady(uint32_t length) override;
    void propertiesReady() override {}
    void bytesReady(uint32_t offset, const qb::Data& data, bool end) override;
    void reportError(const qb::String& text) override;
    ovl::Value result() const;
    const ovl::Value& contentType() const { return contentType_; }

private:
    ovl::Value contentType_;
    ovl::Value buffer_;
    bool finished_ = false;
    ovl::Value errorText_;
};

// Opens "data:[type][;base64],payload" as a memory stream; null (after
// "E_IO_NOT_DATA_URL" or "E_IO_DATA_URL_SYNTAX" to the receiver, if any) on
// failure. Caller releases the stream.
Stream* openDataURL(const qb::String& url, StreamReceiver* receiver, StreamListener* listener);

// The whole content of a stream that delivers during its requests, or the
// empty reference on failure. Releases the stream.
qb::Data readAll(Stream* stream);

}  // namespace qbio
