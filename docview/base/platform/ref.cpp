// qb: the four reference managers and the text and byte value types.
#include "base/platform/ref.h"

#include <cstring>
#include <memory>

#include "base/value/runtime.h"
#include "base/value/value.h"

namespace qb {

namespace {

ovl::Block* blockOfHandle(uintptr_t h) { return ovl::Value::blockOf(h); }

ovl::BufferStruct& bufferOfHandle(uintptr_t h) {
    return *static_cast<ovl::BufferStruct*>(blockOfHandle(h)->payload());
}

char rawTag, bufferTag, stringTag, utf16Tag;

}  // namespace

Ref& Ref::operator=(const Ref& o) {
    // Read the source first: it may be this reference.
    const RefManager* oldManager = manager_;
    uintptr_t oldHandle = handle_;
    const RefManager* sourceManager = o.manager_;
    uintptr_t sourceHandle = o.handle_;
    manager_ = nullptr;
    handle_ = 0;
    if (sourceManager) {
        Ref source(sourceManager, sourceHandle);  // borrowed: never releases
        try {
            sourceManager->copy(source, *this);
        } catch (...) {
            source.setRaw(nullptr, 0);
            manager_ = oldManager;
            handle_ = oldHandle;
            throw;
        }
        source.setRaw(nullptr, 0);
    }
    if (oldManager) oldManager->release(oldHandle);
    return *this;
}

// ---- RawDataManager ----

const RawDataManager& RawDataManager::instance() {
    static const RawDataManager* m = new RawDataManager;
    return *m;
}

const void* RawDataManager::kind() const { return &rawTag; }

const unsigned char* RawDataManager::data(uintptr_t handle, uint32_t* length) const {
    const Pair* p = reinterpret_cast<const Pair*>(handle);
    if (length) *length = p->length;
    return p->bytes;
}

void RawDataManager::copy(const Ref& source, Ref& target) const {
    const Pair* p = reinterpret_cast<const Pair*>(source.handle());
    ovl::Value buffer = ovl::Buffer::fromBytes(p->bytes, p->length);
    ovl::Buffer::pin(buffer);
    target.setRaw(&BufferDataManager::instance(), buffer.release());
}

// ---- BufferDataManager ----

const BufferDataManager& BufferDataManager::instance() {
    static const BufferDataManager* m = new BufferDataManager;
    return *m;
}

const void* BufferDataManager::kind() const { return &bufferTag; }

const unsigned char* BufferDataManager::data(uintptr_t handle, uint32_t* length) const {
    const ovl::BufferStruct& b = bufferOfHandle(handle);
    if (length) *length = b.length;
    return b.data;
}

void BufferDataManager::copy(const Ref& source, Ref& target) const {
    ovl::BufferStruct& b = bufferOfHandle(source.handle());
    b.manager->pin(b);
    ovl::retainBlock(blockOfHandle(source.handle()));
    target.setRaw(this, source.handle());
}

void BufferDataManager::release(uintptr_t handle) const {
    ovl::Value v = ovl::Value::adopt(handle);
    ovl::Buffer::unpin(v);
}

// ---- string managers ----

void StringManagerBase::copy(const Ref& source, Ref& target) const {
    ovl::retainBlock(blockOfHandle(source.handle()));
    target.setRaw(source.manager(), source.handle());
}

void StringManagerBase::release(uintptr_t handle) const { ovl::releaseBlock(blockOfHandle(handle)); }

const StringManager& StringManager::instance() {
    static const StringManager* m = new StringManager;
    return *m;
}

const void* StringManager::kind() const { return &stringTag; }

const unsigned char* StringManager::data(uintptr_t handle, uint32_t* length) const {
    // String block payload: atom word, bytes, NUL; size counts all three.
    const ovl::Block* b = blockOfHandle(handle);
    if (length) *length = static_cast<uint32_t>(b->size - 5);
    return static_cast<const unsigned char*>(b->payload()) + 4;
}

const UTF16StringManager& UTF16StringManager::instance() {
    static const UTF16StringManager* m = new UTF16StringManager;
    return *m;
}

const void* UTF16StringManager::kind() const { return &utf16Tag; }

const unsigned char* UTF16StringManager::data(uintptr_t handle, uint32_t* length) const {
    // UTF-16 block payload: units, then a zero unit.
    const ovl::Block* b = blockOfHandle(handle);
    if (length) *length = static_cast<uint32_t>(b->size - 2);
    return static_cast<const unsigned char*>(b->payload());
}

// ---- String ----

namespace {

template <class M>
void adoptValue(Ref& r, ovl::Value v) {
    if (!v.isNull()) r.setRaw(&M::instance(), v.release());
}

}  // namespace

String::String(const ovl::Value& s) {
    if (!s.isNull()) adoptValue<StringManager>(*this, s);
}

String::String(const char* z) {
    if (z) adoptValue<StringManager>(*this, ovl::String(z, std::strlen(z)));
}

String::String(const char* bytes, size_t length) {
    if (bytes) adoptValue<StringManager>(*this, ovl::String(bytes, length));
}

String::String(const uint16_t* units, size_t count) {
    if (units) adoptValue<StringManager>(*this, ovl::String::fromUtf16(units, count));
}

String::String(const uint16_t* unitsZ) {
    if (unitsZ) adoptValue<StringManager>(*this, ovl::String::fromUtf16(unitsZ));
}

ovl::String String::toOvl() const {
    if (!manager_) return ovl::String();
    if (manager_ == &StringManager::instance())
        return ovl::String(ovl::Value::retain(handle_));
    uint32_t n = 0;
    const unsigned char* p = manager_->data(handle_, &n);
    return ovl::String(reinterpret_cast<const char*>(p), n);
}

bool String::equals(const char* z) const {
    size_t n = z ? std::strlen(z) : 0;
    return length() == n && (n == 0 || std::memcmp(data(), z, n) == 0);
}

// ---- UTF16String ----

UTF16String::UTF16String(const ovl::Value& s) {
    if (!s.isNull()) adoptValue<UTF16StringManager>(*this, s);
}

UTF16String::UTF16String(const uint16_t* unitsZ) {
    if (unitsZ) adoptValue<UTF16StringManager>(*this, ovl::UTF16String::fromUnitsZ(unitsZ));
}

UTF16String::UTF16String(const String& s) {
    if (!s.isEmpty())
        adoptValue<UTF16StringManager>(
            *this, ovl::UTF16String::fromUtf8(s.bytes(), s.length()));
}

UTF16String::UTF16String(const char* z) {
    if (z) adoptValue<UTF16StringManager>(*this, ovl::UTF16String::fromUtf8(z, std::strlen(z)));
}

// ---- Data ----

Data::Data(const ovl::Value& buffer) {
    if (buffer.isNull()) return;
    ovl::Value v = buffer;
    ovl::Buffer::pin(v);
    setRaw(&BufferDataManager::instance(), v.release());
}

Data::Data(const void* bytes, uint32_t length) {
    if (!bytes) return;
    ovl::Value v = ovl::Buffer::fromBytes(bytes, length);
    ovl::Buffer::pin(v);
    setRaw(&BufferDataManager::instance(), v.release());
}

ovl::Value Data::toBuffer() const {
    if (!manager_) return ovl::Value();
    if (manager_->kind() == BufferDataManager::instance().kind())
        return ovl::Value::retain(handle_);
    std::unique_ptr<QBBufferManager> m(new QBBufferManager(*this));
    uint32_t n = length();
    ovl::Value v = ovl::Buffer::createWithManager(n ? n : 1, m.get(), ovl::BufferStruct::kPlatform);
    m.release();  // now owned by the buffer's storage
    return v;
}

// ---- TransientData ----

TransientData::TransientData(const void* bytes, uint32_t length) {
    pair_.bytes = static_cast<const unsigned char*>(bytes);
    pair_.length = length;
    if (bytes) setRaw(&RawDataManager::instance(), reinterpret_cast<uintptr_t>(&pair_));
}

// ---- QBBufferManager ----

void QBBufferManager::init(ovl::BufferStruct& b, uint32_t capacity, uint32_t) {
    uint32_t n = 0;
    const unsigned char* p = ref_.isEmpty() ? nullptr : ref_.manager()->data(ref_.handle(), &n);
    b.manager = this;
    b.data = const_cast<unsigned char*>(p);
    b.length = n;
    b.capacity = capacity;
}

void QBBufferManager::copyInto(ovl::BufferStruct& src, ovl::BufferStruct& dst, uint32_t flags) {
    ovl::Buffer::defaultManager()->copyInto(src, dst, flags);
}

void QBBufferManager::release(ovl::BufferStruct& b) {
    b.data = nullptr;
    b.length = 0;
    b.capacity = 0;
    delete this;
}

ovl::Value QBBufferManager::name() { return ovl::String("qb::QBBufferManager"); }

}  // namespace qb
