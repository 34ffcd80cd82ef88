#include "base/value/buffer.h"

#include <cstring>
#include <new>

#include "base/value/string.h"
#include "base/value/types.h"

namespace ovl {

namespace {

// The shared default manager lives for the whole process (buffers may be
// released by other files' exit-time destructors).
StdBufferManager& defaultStd() {
    alignas(StdBufferManager) static unsigned char storage[sizeof(StdBufferManager)];
    static StdBufferManager* m = new (storage) StdBufferManager();
    return *m;
}

uint32_t checkedSum(uint32_t a, uint32_t b) {
    if (b > UINT32_MAX - a) throw std::bad_alloc();
    return a + b;
}

BufferStruct& newPayload(Value& v) {
    BufferStruct* p = static_cast<BufferStruct*>(v.initStruct(&types::BufferStruct));
    Buffer::clearPayload(*p);
    return *p;
}

}  // namespace

// ---- StdBufferManager ----

void StdBufferManager::init(BufferStruct& b, uint32_t capacity, uint32_t flags) {
    b.manager = this;
    b.data = static_cast<unsigned char*>(valueAlloc(capacity));
    b.length = 0;
    b.capacity = capacity;
    b.flags = flags;
    b.pins = 0;
}

void StdBufferManager::resize(BufferStruct& b, uint32_t c) {
    if (c == 0) c = 1;
    unsigned char* p = static_cast<unsigned char*>(valueAlloc(c));
    if (c < b.length) b.length = c;
    if (b.length) std::memcpy(p, b.data, b.length);
    valueFree(b.capacity, b.data);
    b.capacity = c;
    b.data = p;
}

void StdBufferManager::copyInto(BufferStruct& src, BufferStruct& dst, uint32_t flags) {
    uint32_t cap = src.length ? src.length : 1;
    unsigned char* p = static_cast<unsigned char*>(valueAlloc(cap));
    src.manager->pin(src);
    if (src.length) std::memcpy(p, src.data, src.length);
    src.manager->unpin(src);
    dst.manager = this;
    dst.data = p;
    dst.capacity = cap;
    dst.length = src.length;
    dst.pins = 0;
    dst.flags = flags;
}

void StdBufferManager::release(BufferStruct& b) {
    valueFree(b.capacity, b.data);
    b.data = nullptr;
    b.capacity = 0;
    b.length = 0;
}

Value StdBufferManager::name() { return String("ovl::StdBufferManager"); }

// ---- SubBufferManager ----

void SubBufferManager::pin(BufferStruct& b) {
    if (b.pins++ == 0) {
        Buffer::pin(parent_);
        b.data = Buffer::data(parent_) + offset_;
    }
}

void SubBufferManager::unpin(BufferStruct& b) {
    if (b.pins == 0) return;
    if (--b.pins == 0) {
        Buffer::unpin(parent_);
        b.data = nullptr;
    }
}

void SubBufferManager::copyInto(BufferStruct& src, BufferStruct& dst, uint32_t flags) {
    bool window = !(flags & BufferStruct::kGrowable) &&
                  (!(flags & BufferStruct::kWritable) || (src.flags & BufferStruct::kWritable)) &&
                  (!(flags & BufferStruct::kPlatform) || (src.flags & BufferStruct::kPlatform));
    if (window)
        Buffer::makeWindow(dst, parent_, offset_, offset_ + src.length, flags);
    else
        defaultStd().copyInto(src, dst, flags);
}

void SubBufferManager::release(BufferStruct& b) {
    while (b.pins) unpin(b);
    b.manager = nullptr;
    delete this;
}

Value SubBufferManager::name() { return String("ovl::SubBufferManager"); }

// ---- Buffer ----

BufferManager* Buffer::defaultManager() { return &defaultStd(); }

Value Buffer::create(uint32_t capacity, uint32_t flags) {
    return createWithManager(capacity, &defaultStd(), flags);
}

Value Buffer::createWithManager(uint32_t capacity, BufferManager* m, uint32_t flags) {
    Value v;
    initPayload(newPayload(v), m, capacity ? capacity : 1, flags);
    return v;
}

void Buffer::initPayload(BufferStruct& b, BufferManager* m, uint32_t capacity, uint32_t flags) {
    clearPayload(b);
    b.manager = m;
    m->init(b, capacity ? capacity : 1, flags);
}

void Buffer::clearPayload(BufferStruct& b) { std::memset(&b, 0, sizeof b); }

void Buffer::releaseStorage(BufferStruct& b) {
    if (b.manager) b.manager->release(b);
}

void Buffer::copyPayload(BufferStruct& dst, BufferStruct& src) {
    clearPayload(dst);
    if (src.manager) src.manager->copyInto(src, dst, src.flags);
}

void Buffer::makeWindow(BufferStruct& dst, const Value& parent, uint32_t start, uint32_t end,
                        uint32_t flags) {
    BufferStruct& pp = payloadOf(parent);
    Value root = parent;
    if (pp.flags & BufferStruct::kWindow) {
        SubBufferManager* m = static_cast<SubBufferManager*>(pp.manager);
        start += m->offset();
        end += m->offset();
        root = m->parent();
    }
    dst.manager = new SubBufferManager(root, start);
    dst.length = dst.capacity = end - start;
    dst.data = nullptr;
    dst.pins = 0;
    dst.flags = flags | BufferStruct::kWindow;
}

void Buffer::setLength(Value& v, uint32_t n) {
    BufferStruct& b = payloadOf(v);
    if (b.capacity < n) {
        if (b.flags & BufferStruct::kGrowable) {
            uint32_t twice = b.capacity > UINT32_MAX / 2 ? UINT32_MAX : b.capacity * 2;
            b.manager->resize(b, n > twice ? n : twice);
            b.length = n;
            return;
        }
        Value nv = create(n, BufferStruct::kWritable | BufferStruct::kGrowable);
        BufferStruct& d = payloadOf(nv);
        pin(v);
        if (b.length) std::memcpy(d.data, b.data, b.length);
        d.length = b.length;
        unpin(v);
        v = static_cast<Value&&>(nv);
        payloadOf(v).length = n;
        return;
    }
    if (!(b.flags & BufferStruct::kWritable)) {
        Value nv;
        BufferStruct& d = newPayload(nv);
        b.manager->copyInto(b, d, BufferStruct::kWritable);
        if (d.capacity < n) d.manager->resize(d, n);
        v = static_cast<Value&&>(nv);
        payloadOf(v).length = n;
        return;
    }
    b.length = n;
}

void Buffer::append(Value& v, const void* bytes, uint32_t k) {
    uint32_t m = length(v);
    setLength(v, checkedSum(m, k));
    pin(v);
    if (k) std::memcpy(data(v) + m, bytes, k);
    unpin(v);
}

void Buffer::insert(Value& v, uint32_t p, const void* bytes, uint32_t k) {
    uint32_t m = length(v);
    setLength(v, checkedSum(m, k));
    pin(v);
    unsigned char* d = data(v);
    std::memmove(d + p + k, d + p, m - p);
    if (k) std::memcpy(d + p, bytes, k);
    unpin(v);
}

void Buffer::replace(Value& v, uint32_t s, uint32_t e, const void* bytes, uint32_t k) {
    uint32_t m = length(v);
    uint32_t n = checkedSum(m - (e - s), k);
    if (n > m) setLength(v, n);
    else setLength(v, m);  // make writable first; shrink after the move
    pin(v);
    unsigned char* d = data(v);
    std::memmove(d + s + k, d + e, m - e);
    if (k) std::memcpy(d + s, bytes, k);
    unpin(v);
    payloadOf(v).length = n;
}

void Buffer::appendBuffer(Value& v, const Value& other) {
    Value keep = other;  // other may be v itself
    pin(keep);
    try {
        String copy(reinterpret_cast<const char*>(data(keep)), length(keep));
        unpin(keep);
        append(v, copy.data(), copy.length());
    } catch (...) {
        unpin(keep);
        throw;
    }
}

void Buffer::insertBuffer(Value& v, uint32_t pos, const Value& other) {
    Value keep = other;
    pin(keep);
    String copy(reinterpret_cast<const char*>(data(keep)), length(keep));
    unpin(keep);
    insert(v, pos, copy.data(), copy.length());
}

void Buffer::replaceWithBuffer(Value& v, uint32_t s, uint32_t e, const Value& other) {
    Value keep = other;
    pin(keep);
    String copy(reinterpret_cast<const char*>(data(keep)), length(keep));
    unpin(keep);
    replace(v, s, e, copy.data(), copy.length());
}

Value Buffer::fromBytes(const void* bytes, uint32_t n) {
    Value v = create(n ? n : 1, BufferStruct::kWritable | BufferStruct::kGrowable);
    if (n) std::memcpy(data(v), bytes, n);
    payloadOf(v).length = n;
    return v;
}

Value Buffer::fromString(const String& s) { return fromBytes(s.data(), s.length()); }

Value Buffer::fromStringRange(const String& s, uint32_t start, uint32_t end) {
    return fromBytes(s.data() + start, end - start);
}

Value Buffer::subBuffer(const Value& v, uint32_t start, uint32_t end) {
    const BufferStruct& b = payloadOf(v);
    if (start == 0 && end == b.length) return v;
    Value w;
    BufferStruct& d = newPayload(w);
    makeWindow(d, v, start, end, b.flags & ~BufferStruct::kGrowable & ~BufferStruct::kWindow);
    return w;
}

Value Buffer::subBufferFrom(const Value& v, uint32_t start) {
    return subBuffer(v, start, length(v));
}

Value Buffer::readOnly(const Value& v) {
    const BufferStruct& b = payloadOf(v);
    if (!(b.flags & BufferStruct::kWritable)) return v;
    Value w;
    BufferStruct& d = newPayload(w);
    makeWindow(d, v, 0, b.length,
               b.flags & ~(BufferStruct::kWritable | BufferStruct::kGrowable | BufferStruct::kWindow));
    return w;
}

void Buffer::ensureFlags(Value& v, uint32_t flags) {
    BufferStruct& b = payloadOf(v);
    if ((b.flags & flags) == flags) return;
    Value nv;
    BufferStruct& d = newPayload(nv);
    b.manager->copyInto(b, d, flags);
    v = static_cast<Value&&>(nv);
}

Value Buffer::uniqueCopy(const Value& v) {
    Value out;
    Value::uniqueCopy(out, v);
    return out;
}

}  // namespace ovl
