/*
 * Creates, clones and frees the reference-counted blocks behind values, and implements number
 * storage, text conversion and queries on top of them. A value is one tagged word: small integers
 * and floats live in the word itself, while other data sits in a block. New blocks start with a
 * count of zero, so whoever stores one must retain it. For struct blocks, cleanup, copying,
 * printing and queries go through the type's descriptor. Interned strings take a separate release
 * path under the runtime's atom lock.
 */
#include "base/value/value.h"

#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>

#include "base/value/atoms.h"
#include "base/value/runtime.h"
#include "base/value/string.h"
#include "base/value/string_buffer.h"
#include "base/value/types.h"

namespace ovl {

Block* newBlock(BlockType type, size_t payloadSize) {
    // Without this check the sum could wrap and a tiny allocation would pass for a huge block.
    if (payloadSize > SIZE_MAX - sizeof(Block)) throw std::bad_alloc();
    Block* b = static_cast<Block*>(valueAlloc(payloadSize + sizeof(Block)));
    // The type sits in the top four bits and the reference count below it starts at zero.
    b->header = uint32_t(type) << 28;
    b->size = payloadSize;
    return b;
}

Block* newStructBlock(const TypeDescriptor* d) {
    size_t n = d->payloadSize + sizeof(Block);
    // A descriptor with a cacheHook gets tracked storage, which must later go back through
    // freeTrackedBlock. Mixing the two kinds would hand memory to the wrong release function.
    void* storage = d->cacheHook ? Runtime::instance->allocTracked(n, d->name, 0) : valueAlloc(n);
    Block* b = static_cast<Block*>(storage);
    b->header = uint32_t(BlockType::Struct) << 28;
    // For structs the size word holds the descriptor address instead of a byte count; the payload
    // size is read from the descriptor.
    b->size = reinterpret_cast<uintptr_t>(d);
    return b;
}

// A non-zero first payload word marks an interned string. Other blocks are decremented without the
// lock and freed when the count reaches zero.
void dropLastReference(Block* b) {
    BlockType t = b->type();
    if ((t == BlockType::Utf8 || t == BlockType::Ascii) &&
        *static_cast<uint32_t*>(b->payload()) != 0 && Runtime::instance) {
        // An atom: the last drop and the removal from the table happen under
        // the atom lock, so a concurrent intern cannot pick the dying block.
        Runtime* rt = Runtime::instance;
        std::unique_lock<std::mutex> lock(rt->atomLock());
        uint32_t h = __atomic_sub_fetch(&b->header, 1, __ATOMIC_ACQ_REL);
        // Another thread may have taken a reference before the lock was acquired, in which case
        // the block stays alive and in the table.
        if ((h & Block::kCountMask) != 0) return;
        rt->uninternLocked(b);
        // The block has left the table by now, so its storage can be freed without holding up
        // other users of the lock.
        lock.unlock();
        rt->freeBlockStorage(b);
        return;
    }
    uint32_t h = __atomic_sub_fetch(&b->header, 1, __ATOMIC_ACQ_REL);
    if ((h & Block::kCountMask) == 0) Value::freeBlock(b);
}

void Value::freeBlock(Block* b) {
    switch (b->type()) {
    case BlockType::Utf8:
    case BlockType::Ascii:
        if (*static_cast<uint32_t*>(b->payload()) != 0 && Runtime::instance)
            Runtime::instance->unintern(b);
        Runtime::instance->freeBlockStorage(b);
        return;
    case BlockType::Bytes:
    case BlockType::Utf16:
        Runtime::instance->freeBlockStorage(b);
        return;
    case BlockType::Tuple: {
        uintptr_t* w = static_cast<uintptr_t*>(b->payload());
        size_t n = b->size / sizeof(uintptr_t);
        for (size_t i = 0; i < n; ++i) {
            uintptr_t e = w[i];
            // The slot is cleared before its element is released, so the tuple no longer refers to
            // something that may be going away.
            w[i] = kNull;
            if (isBlockWord(e)) releaseBlock(blockOf(e));
        }
        Runtime::instance->freeBlockStorage(b);
        return;
    }
    case BlockType::Struct: {
        const TypeDescriptor* d = b->descriptor();
        // The payload must be torn down while its storage still exists, so destroy runs before
        // either kind of free.
        if (d->destroy) d->destroy(d, b->payload());
        if (d->cacheHook)
            Runtime::instance->freeTrackedBlock(b);
        else
            Runtime::instance->freeBlockStorage(b);
        return;
    }
    default:
        return;  // reserved types are never made
    }
}

// Returns a block with count zero, which the caller must retain or free. The copy is shallow:
// tuple elements are shared with the source, not cloned.
Block* Value::cloneBlock(Block* b) {
    BlockType t = b->type();
    if (t == BlockType::Struct) {
        const TypeDescriptor* d = b->descriptor();
        Block* c = newStructBlock(d);
        if (d->copy) {
            try {
                d->copy(d, c->payload(), b->payload());
            } catch (...) {
                // The payload was not completely built, so only the storage is released and the
                // type's destroy function is not called.
                if (d->cacheHook)
                    Runtime::instance->freeTrackedBlock(c);
                else
                    Runtime::instance->freeBlockStorage(c);
                throw;
            }
        } else {
            std::memcpy(c->payload(), b->payload(), d->payloadSize);
        }
        return c;
    }
    Block* c = newBlock(t, b->size);
    std::memcpy(c->payload(), b->payload(), b->size);
    // The byte copy duplicated the element words, so each block among them needs a reference of
    // its own.
    if (t == BlockType::Tuple) {
        uintptr_t* w = static_cast<uintptr_t*>(c->payload());
        for (size_t i = 0; i < b->size / sizeof(uintptr_t); ++i)
            if (isBlockWord(w[i])) retainBlock(blockOf(w[i]));
    } else if (t == BlockType::Utf8 || t == BlockType::Ascii || t == BlockType::Bytes) {
        *static_cast<uint32_t*>(c->payload()) = 0;  // a clone is never interned
    }
    return c;
}

void Value::makeUnique() {
    // Immediate values have no block to share, and a count of one means this value is already the
    // sole owner.
    if (!isBlock() || block()->count() == 1) return;
    Block* c = cloneBlock(block());
    *this = adoptBlock(c);
    retainBlock(c);  // adoptBlock took a count-0 block: the slot's reference
}

// While src keeps its reference, the assignment makes the block shared, which is what forces
// makeUnique to clone it.
void Value::uniqueCopy(Value& dst, const Value& src) {
    dst = src;
    dst.makeUnique();
}

// Returns uninitialised payload memory that the value already owns. The caller has to fill it
// before the value is dropped, because dropping runs the type's destroy function on it. The word
// is the block address plus one, which marks it as a block.
void* Value::initStruct(const TypeDescriptor* d) {
    reset();
    Block* b = newStructBlock(d);
    retainBlock(b);
    w_ = reinterpret_cast<uintptr_t>(b) + 1;
    return b->payload();
}

void Value::newToken() { initStruct(&types::Token); }

// ---- numbers ----

Value Value::fromInt(int32_t n) {
    // The number is shifted left by two and tagged with 3, so 5 becomes 23 and 0 becomes 3.
    // Integers outside the immediate range go on to fromDouble.
    if (n >= kMinInt && n <= kMaxInt) return adopt((static_cast<uintptr_t>(static_cast<intptr_t>(n)) << 2) | 3);
    return fromDouble(n);
}

float Value::asFloat() const {
    uint32_t bits = static_cast<uint32_t>(w_);
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

// Picks the first form that fits: 3.0 becomes an integer, 0.5 a float in the word, and 0.1 a boxed
// double because it does not survive the trip through float. NaN fails both comparisons and is
// boxed, and negative zero turns into integer 0.
Value Value::fromDouble(double x) {
    // The range is tested first because converting an out-of-range double to int32_t is undefined.
    if (x >= -2147483648.0 && x < 2147483648.0) {
        int32_t i = static_cast<int32_t>(x);
        if (static_cast<double>(i) == x && i >= kMinInt && i <= kMaxInt)
            return adopt((static_cast<uintptr_t>(static_cast<intptr_t>(i)) << 2) | 3);
    }
    float f = static_cast<float>(x);
    if (static_cast<double>(f) == x) {
        uint32_t bits;
        std::memcpy(&bits, &f, sizeof bits);
        // The low bit is cleared because integer and block words are odd, so an even word can be
        // told apart as a float.
        return adopt(bits & ~uint32_t(1));
    }
    return boxDouble(x);
}

Value Value::boxDouble(double x) {
    Value v;
    std::memcpy(v.initStruct(&types::Double), &x, sizeof x);
    return v;
}

Value Value::fromInt64Boxed(int64_t n) {
    Value v;
    std::memcpy(v.initStruct(&types::Int64), &n, sizeof n);
    return v;
}

// Anything that is not a number gives 0, so callers who care must ask isNumber first. An int64
// beyond 2^53 may be rounded.
double Value::toDouble() const {
    if (isInt()) return asInt();
    if (isFloat()) return asFloat();
    if (isStruct(&types::Double)) {
        double d;
        std::memcpy(&d, payload(), sizeof d);
        return d;
    }
    if (isStruct(&types::Int64)) {
        int64_t n;
        std::memcpy(&n, payload(), sizeof n);
        return static_cast<double>(n);
    }
    return 0;
}

bool Value::isNumber() const {
    return isInt() || isFloat() || isStruct(&types::Double) || isStruct(&types::Int64);
}

Value Value::fromBool(bool f) { return atom(f ? Atom::True : Atom::False); }

bool Value::isTrue() const {
    // Compares whole words: 3 is the tagged integer 0, and the false atom can be tested by its
    // word because interning keeps one block per text.
    return !(w_ == kNull || w_ == 3 || w_ == 0 || w_ == atom(Atom::False).word());
}

bool Value::isFalse() const {
    return w_ == 3 || w_ == kNull || w_ == atom(Atom::False).word();
}

// ---- text forms ----

Value Value::toString() const {
    if (isNull()) return String("null");
    if (isInt()) return String::fromInt(asInt());
    if (isFloat()) return String::fromDouble(static_cast<double>(asFloat()));
    return blockToString(block());
}

// Keeps null as null, where toString would give the text "null".
Value Value::toStringOrNull() const {
    if (isNull()) return Value();
    return toString();
}

Value Value::blockToString(Block* b) {
    switch (b->type()) {
    case BlockType::Utf8:
    case BlockType::Ascii:
        // A string is its own text, so this adds a reference and copies nothing.
        return fromBlock(b);
    case BlockType::Bytes: {
        // Bytes are taken as Latin-1 and widened to UTF-8.
        const unsigned char* p = static_cast<const unsigned char*>(b->payload()) + 4;
        // The data follows a four-byte word and is itself followed by one byte that is not data,
        // hence the 5.
        size_t n = b->size - 5;
        StringBuffer sb(static_cast<uint32_t>(n + n / 2 + 1));
        for (size_t i = 0; i < n; ++i) {
            if (p[i] < 0x80) {
                sb.appendChar(static_cast<char>(p[i]));
            } else {
                // Bytes from 0x80 up need two UTF-8 bytes; 0xE9 becomes 0xC3 0xA9.
                sb.appendChar(static_cast<char>(0xC0 | (p[i] >> 6)));
                sb.appendChar(static_cast<char>(0x80 | (p[i] & 0x3F)));
            }
        }
        return sb.toString();
    }
    case BlockType::Utf16:
        return String::fromUtf16(fromBlock(b));
    case BlockType::Tuple: {
        StringBuffer sb(64);
        const uintptr_t* w = static_cast<const uintptr_t*>(b->payload());
        size_t n = b->size / sizeof(uintptr_t);
        for (size_t i = 0; i < n; ++i) {
            if (i) sb.appendChar(' ');
            sb.appendValue(retain(w[i]));
        }
        return sb.toString();
    }
    case BlockType::Struct: {
        const TypeDescriptor* d = b->descriptor();
        // A type with no toString function leaves this value null instead of producing a
        // placeholder text.
        Value out;
        if (d->toString) d->toString(out, d, b->payload());
        return out;
    }
    default:
        return String("unknown");
    }
}

// ---- queries ----

int Value::query(const Value& name, Value* out) const {
    if (isBlock()) {
        Block* b = block();
        BlockType t = b->type();
        if (t == BlockType::Struct) {
            const TypeDescriptor* d = b->descriptor();
            return d->query ? d->query(d, b->payload(), name, out) : 0;
        }
        if (t == BlockType::Bytes || t == BlockType::Utf16 || t == BlockType::Tuple) return 0;
    }
    if (name == atom(Atom::XPathExpressionOrSimpleType)) {
        if (out) *out = *this;
        return 1;
    }
    return 0;
}

// A value that does not answer the query is returned unchanged, so callers need not check first
// whether it is a wrapper.
Value Value::unwrap() const {
    Value out;
    if (query(atom(Atom::Value), &out)) return out;
    return *this;
}

}  // namespace ovl
