// ovl: byte buffers held in values, their managers and windows.
//
// A buffer value is a "BufferStruct" struct block whose manager owns or
// borrows the bytes. Data is valid only between pin and unpin (windows).
// Buffers belong to one thread; allocation failure throws std::bad_alloc.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/value/runtime.h"
#include "base/value/value.h"

namespace ovl {

class String;

struct BufferStruct {
    static constexpr uint32_t kWritable = 1;
    static constexpr uint32_t kPlatform = 2;  // only offered by windows whose parent has it
    static constexpr uint32_t kGrowable = 4;
    static constexpr uint32_t kWindow = 0x100;

    BufferManager* manager;
    unsigned char* data;
    uint32_t length;
    uint32_t capacity;
    uint32_t flags;
    uint32_t pins;
};

// Storage owner of buffers. Implementations must be safe to share between the
// buffers they serve.
class BufferManager {
public:
    virtual ~BufferManager() = default;
    virtual void init(BufferStruct& b, uint32_t capacity, uint32_t flags) = 0;
    virtual void resize(BufferStruct& b, uint32_t capacity) = 0;
    virtual void copyInto(BufferStruct& src, BufferStruct& dst, uint32_t flags) = 0;
    virtual void pin(BufferStruct& b) = 0;
    virtual void unpin(BufferStruct& b) = 0;
    virtual void release(BufferStruct& b) = 0;
    virtual Value name() = 0;
};

// Bytes in pooled runtime storage; one shared instance is the default.
class StdBufferManager final : public BufferManager {
public:
    void init(BufferStruct& b, uint32_t capacity, uint32_t flags) override;
    void resize(BufferStruct& b, uint32_t capacity) override;
    void copyInto(BufferStruct& src, BufferStruct& dst, uint32_t flags) override;
    void pin(BufferStruct& b) override { ++b.pins; }
    void unpin(BufferStruct& b) override { --b.pins; }
    void release(BufferStruct& b) override;
    Value name() override;
};

// A window [offset, offset + length) on a root parent buffer; one instance per
// window, deleted when the window's storage is released.
class SubBufferManager final : public BufferManager {
public:
    SubBufferManager(const Value& parent, uint32_t offset) : parent_(parent), offset_(offset) {}
    void init(BufferStruct&, uint32_t, uint32_t) override {}
    void resize(BufferStruct&, uint32_t) override {}
    void copyInto(BufferStruct& src, BufferStruct& dst, uint32_t flags) override;
    void pin(BufferStruct& b) override;
    void unpin(BufferStruct& b) override;
    void release(BufferStruct& b) override;
    Value name() override;
    const Value& parent() const { return parent_; }
    uint32_t offset() const { return offset_; }

private:
    Value parent_;
    uint32_t offset_;
};

// Operations on a slot holding a buffer value.
class Buffer {
public:
    static Value create(uint32_t capacity, uint32_t flags);
    static Value createWithManager(uint32_t capacity, BufferManager* m, uint32_t flags);
    static BufferManager* defaultManager();

    static BufferStruct& payloadOf(const Value& v) {
        return *static_cast<BufferStruct*>(v.payload());
    }
    static void pin(const Value& v) { payloadOf(v).manager->pin(payloadOf(v)); }
    static void unpin(const Value& v) { payloadOf(v).manager->unpin(payloadOf(v)); }
    static void unpinAndRelease(Value& v) {
        unpin(v);
        v.reset();
    }
    static uint32_t length(const Value& v) { return payloadOf(v).length; }
    static unsigned char* data(const Value& v) { return payloadOf(v).data; }
    static bool isWritable(const Value& v) { return payloadOf(v).flags & BufferStruct::kWritable; }
    static bool isGrowable(const Value& v) { return payloadOf(v).flags & BufferStruct::kGrowable; }
    static bool isPlatform(const Value& v) { return payloadOf(v).flags & BufferStruct::kPlatform; }

    // Edits; each first makes the buffer writable and long enough.
    static void setLength(Value& v, uint32_t n);
    static void append(Value& v, const void* bytes, uint32_t n);
    static void appendBuffer(Value& v, const Value& other);
    static void insert(Value& v, uint32_t pos, const void* bytes, uint32_t n);
    static void insertBuffer(Value& v, uint32_t pos, const Value& other);
    static void replace(Value& v, uint32_t start, uint32_t end, const void* bytes, uint32_t n);
    static void replaceWithBuffer(Value& v, uint32_t start, uint32_t end, const Value& other);

    static Value fromBytes(const void* bytes, uint32_t n);
    static Value fromString(const String& s);
    static Value fromStringRange(const String& s, uint32_t start, uint32_t end);

    // Windows and copies.
    static Value subBuffer(const Value& v, uint32_t start, uint32_t end);
    static Value subBufferFrom(const Value& v, uint32_t start);
    static Value readOnly(const Value& v);
    static void ensureFlags(Value& v, uint32_t flags);
    static Value uniqueCopy(const Value& v);

    // Payload level (descriptor callbacks and managers).
    static void copyPayload(BufferStruct& dst, BufferStruct& src);
    static void clearPayload(BufferStruct& b);
    // Zeroes the payload, sets the manager and calls its init.
    static void initPayload(BufferStruct& b, BufferManager* m, uint32_t capacity, uint32_t flags);
    static void releaseStorage(BufferStruct& b);
    static void makeWindow(BufferStruct& dst, const Value& parent, uint32_t start, uint32_t end,
                           uint32_t flags);
};

}  // namespace ovl
