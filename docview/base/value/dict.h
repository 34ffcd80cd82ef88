// ovl: dictionaries of values keyed by word identity.
//
// Up to 20 pairs a dictionary is a sorted array searched by bisection; when
// an insertion needs more room it becomes an open-addressing hash table
// (size a power of two, at least 16, at most three quarters non-empty).
// Keys are compared by word: string keys must be atoms. Allocation failure
// throws std::bad_alloc. A dictionary belongs to one thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/value/runtime.h"
#include "base/value/value.h"

namespace ovl {

struct DictPair {
    Value key;
    Value value;
};

// Payload of "Dict" blocks.
struct DictStruct {
    enum Mode { kFind = 0, kInsert = 1, kRemove = 2 };
    static constexpr uintptr_t kEmptyKey = 5;
    static constexpr uintptr_t kDeletedKey = 9;
    static constexpr uint32_t kSortedMax = 20;

    DictPair* pairs;
    uint32_t count;
    uint32_t capacity;
    uint32_t hashState;  // 0 sorted; else 1 + non-empty slots

    // capacity >= 1.
    static void init(DictStruct& d, uint32_t capacity);
    // Address of the value slot, or null. kInsert adds a null value for a new
    // key (the caller assigns through the address); kRemove returns null.
    static Value* lookup(DictStruct& d, const Value& key, int mode);
    static void resize(DictStruct& d, uint32_t capacity, bool forceHash);
    static void clear(DictStruct& d);
    static void destroy(const TypeDescriptor*, void* payload);
    static void copy(const TypeDescriptor*, void* dst, const void* src);
    static void merge(DictStruct& dst, const DictStruct& src, bool overwrite);
    // Next live entry from `index`: writes key/value addresses (either may be
    // null) and returns the position after it; 0 at the end.
    static uint32_t nextEntry(const DictStruct& d, uint32_t index, const Value** key, Value** value);
    static void fromArrays(DictStruct& d, const Value* keys, const Value* values, uint32_t n);
    static void fromPairs(DictStruct& d, const Value* interleaved, uint32_t n);
    static void releasePair(DictPair& p);
    // Sorts pairs by key (signed word order); equal keys stay side by side.
    static void sortPairs(DictPair* pairs, uint32_t n);
};

// A dictionary value with convenience access.
class Dict : public Value {
public:
    Dict() = default;
    Dict(const Value& v) : Value(v) {}  // v must be a "Dict" value
    explicit Dict(uint32_t capacity);

    DictStruct& payloadRef() const { return *static_cast<DictStruct*>(payload()); }
    uint32_t count() const { return payloadRef().count; }
    bool isHashed() const { return payloadRef().hashState != 0; }
    Value get(const Value& key) const;  // null when absent
    void set(const Value& key, const Value& value);
    void remove(const Value& key);

    static void toString(Value& out, const TypeDescriptor*, const void* payload);
    static const Dict& empty();
};

}  // namespace ovl
