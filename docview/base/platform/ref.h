// qb: texts and bytes passed across the library's layers as manager-and-handle
// pairs. A Ref is {manager, handle}; the manager is a process-wide singleton
// that knows one storage kind. Every non-empty Ref holds one claim on its
// handle, dropped when the Ref is destroyed or overwritten. Refs, like the
// values behind them, belong to one thread at a time; the managers' one-time
// construction is thread-safe. Allocation failure throws std::bad_alloc.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/value/buffer.h"
#include "base/value/encoding.h"
#include "base/value/string.h"
#include "base/value/value.h"

namespace qb {

class Ref;

// One storage kind. kind() is a tag unique to the kind (no RTTI needed);
// data() gives the first byte and, when `length` is non-null, the byte count;
// copy() gives `target` its own claim on the source's contents (the target's
// manager need not be the source's); release() drops one claim.
class RefManager {
public:
    virtual ~RefManager() = default;
    virtual const void* kind() const = 0;
    virtual const unsigned char* data(uintptr_t handle, uint32_t* length) const = 0;
    virtual void copy(const Ref& source, Ref& target) const = 0;
    virtual void release(uintptr_t handle) const = 0;
};

// The counted pair. Copying takes a claim through the source's manager;
// assignment copies before it releases, so self-assignment is safe.
class Ref {
public:
    Ref() : manager_(nullptr), handle_(0) {}
    Ref(const RefManager* m, uintptr_t handle) : manager_(m), handle_(handle) {}  // adopts a claim
    Ref(const Ref& o) : manager_(nullptr), handle_(0) {
        if (o.manager_) o.manager_->copy(o, *this);
    }
    Ref& operator=(const Ref& o);
    ~Ref() {
        if (manager_) manager_->release(handle_);
    }

    const RefManager* manager() const { return manager_; }
    uintptr_t handle() const { return handle_; }
    bool isEmpty() const { return manager_ == nullptr; }
    const unsigned char* data() const { return manager_ ? manager_->data(handle_, nullptr) : nullptr; }
    uint32_t length() const {
        uint32_t n = 0;
        if (manager_) manager_->data(handle_, &n);
        return n;
    }
    // Stores a pair whose claim the caller has already taken (managers' copy).
    void setRaw(const RefManager* m, uintptr_t handle) {
        manager_ = m;
        handle_ = handle;
    }

protected:
    const RefManager* manager_;
    uintptr_t handle_;
};

// Handle: address of a {bytes, length} pair owned elsewhere. Copying makes an
// owning buffer-backed reference. Releasing does nothing.
class RawDataManager final : public RefManager {
public:
    struct Pair {
        const unsigned char* bytes;
        uint32_t length;
    };
    static const RawDataManager& instance();
    const void* kind() const override;
    const unsigned char* data(uintptr_t handle, uint32_t* length) const override;
    void copy(const Ref& source, Ref& target) const override;
    void release(uintptr_t) const override {}
};

// Handle: an ovl buffer block word, pinned once and counted once per claim.
class BufferDataManager final : public RefManager {
public:
    static const BufferDataManager& instance();
    const void* kind() const override;
    const unsigned char* data(uintptr_t handle, uint32_t* length) const override;
    void copy(const Ref& source, Ref& target) const override;
    void release(uintptr_t handle) const override;
};

// Shared copy and release of the two string managers: one count per claim.
class StringManagerBase : public RefManager {
public:
    void copy(const Ref& source, Ref& target) const override;
    void release(uintptr_t handle) const override;
};

// Handle: an ovl UTF-8 string block word; data is its bytes (NUL follows).
class StringManager final : public StringManagerBase {
public:
    static const StringManager& instance();
    const void* kind() const override;
    const unsigned char* data(uintptr_t handle, uint32_t* length) const override;
};

// Handle: an ovl UTF-16 string block word; length is 2 x units.
class UTF16StringManager final : public StringManagerBase {
public:
    static const UTF16StringManager& instance();
    const void* kind() const override;
    const unsigned char* data(uintptr_t handle, uint32_t* length) const override;
};

// UTF-8 text. Every null source gives the empty reference.
class String : public Ref {
public:
    String() = default;
    explicit String(const ovl::Value& s);  // an ovl string value (shared, one more count)
    String(const char* z);
    String(const char* bytes, size_t length);
    String(const uint16_t* units, size_t count);
    explicit String(const uint16_t* unitsZ);
    String(const Ref& r) : Ref(r) {}

    // The text as an ovl string: the same value when string-backed, a new
    // string otherwise, the null value when empty.
    ovl::String toOvl() const;
    ovl::String asOvl() const { return toOvl(); }
    const char* bytes() const { return reinterpret_cast<const char*>(data()); }
    // Byte equality with a NUL-terminated text (empty and null equal "").
    bool equals(const char* z) const;
};

// UTF-16 code units; the length is in bytes.
class UTF16String : public Ref {
public:
    UTF16String() = default;
    explicit UTF16String(const ovl::Value& s);  // an ovl UTF-16 string value
    explicit UTF16String(const uint16_t* unitsZ);
    explicit UTF16String(const String& s);
    explicit UTF16String(const char* z);
};

// Bytes.
class Data : public Ref {
public:
    Data() = default;
    explicit Data(const ovl::Value& buffer);  // pinned once, one more count
    Data(const void* bytes, uint32_t length);  // owning copy; null bytes give empty
    Data(const Ref& r) : Ref(r) {}

    // An ovl buffer over these bytes: the same buffer when buffer-backed,
    // otherwise a read-only buffer that reads the bytes in place.
    ovl::Value toBuffer() const;
    String toBase64() const;
    static Data fromBase64(const String& text);
};

// A non-owning view over bytes that live elsewhere; copy it (as a Ref) to
// keep the bytes. Must not outlive its bytes nor move while a derived
// reference is in use: its handle points into itself.
class TransientData : public Ref {
public:
    TransientData(const void* bytes, uint32_t length);
    TransientData(const TransientData&) = delete;
    TransientData& operator=(const TransientData&) = delete;

private:
    RawDataManager::Pair pair_;
};

// Adapts one Data to the value library's buffer-manager interface; deleted
// when the buffer it serves releases its storage.
class QBBufferManager final : public ovl::BufferManager {
public:
    explicit QBBufferManager(const Ref& r) : ref_(r) {}
    void init(ovl::BufferStruct& b, uint32_t capacity, uint32_t flags) override;
    void resize(ovl::BufferStruct&, uint32_t) override {}
    void copyInto(ovl::BufferStruct& src, ovl::BufferStruct& dst, uint32_t flags) override;
    void pin(ovl::BufferStruct& b) override { ++b.pins; }
    void unpin(ovl::BufferStruct& b) override { --b.pins; }
    void release(ovl::BufferStruct& b) override;
    ovl::Value name() override;

private:
    Ref ref_;
};

}  // namespace qb
