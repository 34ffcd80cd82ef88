// ovl: the tagged value word and counted blocks.
//
// A Value is one pointer-sized word:
//   word == 1            null
//   low bits 01          counted block at (word - 1)
//   low bits 11          small integer (word >> 2, arithmetic), -2^29 .. 2^29-1
//   low bits 00 or 10    IEEE single-precision pattern with bit 0 cleared
// Blocks carry a header {type:4 | count:28} and a size word, then a payload.
// Reference counts are atomic; a count that reaches the 28-bit maximum sticks
// there (the block is then never freed) instead of wrapping.
#pragma once

#include <cstddef>
#include <cstdint>

namespace ovl {

class Value;
struct TypeDescriptor;

enum class BlockType : uint32_t {
    Utf8 = 0,     // UTF-8 string: atom word, bytes, NUL
    Ascii = 1,    // string whose bytes are all below 0x80
    Bytes = 2,    // flagged byte string, never interned
    Utf16 = 3,    // 16-bit units, then a zero unit
    Tuple = 4,    // element value words
    Struct = 15,  // payload described by a TypeDescriptor
};

// Block header. `size` is the payload size in bytes for types 0-4 and the
// descriptor address for structs.
struct Block {
    uint32_t header;
    uintptr_t size;

    static constexpr uint32_t kCountMask = 0x0FFFFFFFu;
    BlockType type() const { return static_cast<BlockType>(header >> 28); }
    uint32_t count() const { return __atomic_load_n(&header, __ATOMIC_RELAXED) & kCountMask; }
    void* payload() { return this + 1; }
    const void* payload() const { return this + 1; }
    const TypeDescriptor* descriptor() const {
        return reinterpret_cast<const TypeDescriptor*>(size);
    }
    static Block* ofPayload(void* p) { return static_cast<Block*>(p) - 1; }
    static const Block* ofPayload(const void* p) { return static_cast<const Block*>(p) - 1; }
};

// One static record per struct type. Callbacks may be null where a type does
// nothing. `query` answers non-zero when the payload presents the named
// (interned) type or interface, storing the view in `out` when it is given.
struct TypeDescriptor {
    uint32_t payloadSize;
    const char* name;
    void (*destroy)(const TypeDescriptor*, void* payload);
    void (*copy)(const TypeDescriptor*, void* dst, const void* src);
    void (*toString)(Value& out, const TypeDescriptor*, const void* payload);
    int (*query)(const TypeDescriptor*, void* payload, const Value& name, Value* out);
    uintptr_t* (*weakSlot)(const TypeDescriptor*, void* payload);
    void (*cacheHook)(const TypeDescriptor*, void* payload);
    uint32_t reserved;
};

// Raw block life: a new block has count 0; the maker adds the first reference.
// Allocation failure throws std::bad_alloc.
Block* newBlock(BlockType type, size_t payloadSize);
Block* newStructBlock(const TypeDescriptor* d);

// Counting primitives (block must be non-null).
inline void retainBlock(Block* b, uint32_t n = 1) {
    uint32_t h = __atomic_load_n(&b->header, __ATOMIC_RELAXED);
    for (;;) {
        uint32_t c = h & Block::kCountMask;
        uint32_t nc = (Block::kCountMask - c < n) ? Block::kCountMask : c + n;
        if (c == Block::kCountMask) return;
        if (__atomic_compare_exchange_n(&b->header, &h, (h & ~Block::kCountMask) | nc, true,
                                        __ATOMIC_RELAXED, __ATOMIC_RELAXED))
            return;
    }
}
void dropLastReference(Block* b);  // out of line: count is 1, may free
inline void releaseBlock(Block* b) {
    uint32_t h = __atomic_load_n(&b->header, __ATOMIC_RELAXED);
    for (;;) {
        uint32_t c = h & Block::kCountMask;
        if (c == Block::kCountMask || c == 0) return;  // stuck or unmanaged
        if (c == 1) {
            dropLastReference(b);
            return;
        }
        if (__atomic_compare_exchange_n(&b->header, &h, h - 1, true, __ATOMIC_ACQ_REL,
                                        __ATOMIC_RELAXED))
            return;
    }
}

// The value word. Copying takes a reference, destruction drops one.
// A Value belongs to one thread at a time.
class Value {
public:
    static constexpr uintptr_t kNull = 1;
    static constexpr int32_t kMinInt = -536870912;
    static constexpr int32_t kMaxInt = 536870911;

    Value() : w_(kNull) {}
    Value(const Value& o) : w_(o.w_) {
        if (isBlock()) retainBlock(block());
    }
    Value(Value&& o) noexcept : w_(o.w_) { o.w_ = kNull; }
    ~Value() { reset(); }

    // Take a reference to the source first, then drop the old one: self
    // assignment is safe.
    Value& operator=(const Value& o) {
        if (o.isBlock()) retainBlock(o.block());
        uintptr_t old = w_;
        w_ = o.w_;
        if (isBlockWord(old)) releaseBlock(blockOf(old));
        return *this;
    }
    Value& operator=(Value&& o) noexcept {
        if (this != &o) {
            uintptr_t old = w_;
            w_ = o.w_;
            o.w_ = kNull;
            if (isBlockWord(old)) releaseBlock(blockOf(old));
        }
        return *this;
    }

    // Sets the slot to null, then drops its reference.
    void reset() {
        uintptr_t old = w_;
        w_ = kNull;
        if (isBlockWord(old)) releaseBlock(blockOf(old));
    }

    // Word access. adopt() takes over a reference already counted; retain()
    // adds one.
    uintptr_t word() const { return w_; }
    static Value adopt(uintptr_t w) {
        Value v;
        v.w_ = w;
        return v;
    }
    static Value retain(uintptr_t w) {
        Value v;
        v.w_ = w;
        if (v.isBlock()) retainBlock(v.block());
        return v;
    }
    static Value adoptBlock(Block* b) { return adopt(reinterpret_cast<uintptr_t>(b) + 1); }
    static Value fromBlock(Block* b) { return retain(reinterpret_cast<uintptr_t>(b) + 1); }
    // Overwrites the word without counting (for container marker words).
    void setWordRaw(uintptr_t w) { w_ = w; }
    uintptr_t release() {
        uintptr_t w = w_;
        w_ = kNull;
        return w;
    }

    static bool isBlockWord(uintptr_t w) { return (w & 3) == 1 && w != kNull; }
    static Block* blockOf(uintptr_t w) { return reinterpret_cast<Block*>(w - 1); }

    bool isNull() const { return w_ == kNull; }
    bool isBlock() const { return isBlockWord(w_); }
    bool isInt() const { return (w_ & 3) == 3; }
    bool isFloat() const { return (w_ & 1) == 0; }
    Block* block() const { return blockOf(w_); }
    bool isStruct() const { return isBlock() && block()->type() == BlockType::Struct; }
    bool isStruct(const TypeDescriptor* d) const { return isStruct() && block()->descriptor() == d; }
    bool isString() const {
        if (!isBlock()) return false;
        BlockType t = block()->type();
        return t == BlockType::Utf8 || t == BlockType::Ascii || t == BlockType::Bytes;
    }
    void* payload() const { return block()->payload(); }
    bool operator==(const Value& o) const { return w_ == o.w_; }
    bool operator!=(const Value& o) const { return w_ != o.w_; }

    // Immediates.
    static Value fromInt(int32_t n);  // small integer when in range, else as fromDouble
    int32_t asInt() const { return static_cast<int32_t>(static_cast<intptr_t>(w_) >> 2); }
    float asFloat() const;

    // Numbers: small integer, else exact float, else a boxed "double".
    static Value fromDouble(double x);
    static Value boxDouble(double x);
    static Value fromInt64Boxed(int64_t n);
    double toDouble() const;
    bool isNumber() const;
    static Value fromBool(bool f);  // the atoms "true" / "false"
    bool isTrue() const;
    bool isFalse() const;

    // Text forms. toStringOrNull keeps null as null.
    Value toString() const;
    Value toStringOrNull() const;
    static Value blockToString(Block* b);

    // Typed query by interned name; unwrap asks for "Value".
    int query(const Value& name, Value* out) const;
    Value unwrap() const;

    // Struct construction: drops the old value, makes a struct block held with
    // count 1 by this slot and returns its payload for the caller to fill.
    void* initStruct(const TypeDescriptor* d);
    void newToken();

    // Blocks: free at count zero, clone (count 0), copy-on-write.
    static void freeBlock(Block* b);
    static Block* cloneBlock(Block* b);
    void makeUnique();
    static void uniqueCopy(Value& dst, const Value& src);

    // Payload-address forms used by struct code.
    static Value fromPayload(void* payload) { return fromBlock(Block::ofPayload(payload)); }
    static void addRef(void* payload, uint32_t n = 1) { retainBlock(Block::ofPayload(payload), n); }
    static void releasePayload(void* payload) { releaseBlock(Block::ofPayload(payload)); }
    // Raw -1 that never frees (the caller knows another reference remains).
    static void subRef(void* payload) {
        Block* b = Block::ofPayload(payload);
        uint32_t h = __atomic_load_n(&b->header, __ATOMIC_RELAXED);
        while ((h & Block::kCountMask) > 1 && (h & Block::kCountMask) != Block::kCountMask &&
               !__atomic_compare_exchange_n(&b->header, &h, h - 1, true, __ATOMIC_ACQ_REL,
                                            __ATOMIC_RELAXED)) {
        }
    }

private:
    uintptr_t w_;
};

static_assert(sizeof(Value) == sizeof(uintptr_t), "a value is one word");

// Registration with the runtime's initialisation counter; the first one
// builds the runtime (see runtime.h).
struct InitRegistration {
    InitRegistration();
    ~InitRegistration();
};

}  // namespace ovl

// Every translation unit that uses values registers before its other static
// objects are made.
static ovl::InitRegistration ovl_runtime_registration_;
