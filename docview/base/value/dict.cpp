#include "base/value/dict.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "base/value/string_buffer.h"
#include "base/value/types.h"
#include "base/value/vector.h"

namespace ovl {

namespace {

constexpr uint32_t kNoSlot = 0xFFFFFFFFu;

size_t pairBytes(uint32_t n) { return static_cast<size_t>(n) * sizeof(DictPair); }

DictPair* allocPairs(uint32_t n) {
    size_t bytes = 0;
    if (__builtin_mul_overflow(static_cast<size_t>(n), sizeof(DictPair), &bytes)) throw std::bad_alloc();
    return static_cast<DictPair*>(valueAlloc(bytes));
}

void setRaw(DictPair& p, uintptr_t key, uintptr_t value) {
    p.key.setWordRaw(key);
    p.value.setWordRaw(value);
}

bool liveHashKey(uintptr_t w) { return w != DictStruct::kEmptyKey && w != DictStruct::kDeletedKey; }

void storeNewKey(DictPair& p, const Value& key) {
    if (key.isBlock()) retainBlock(key.block());
    setRaw(p, key.word(), Value::kNull);
}

// Hash-mode lookup. *inserted tells whether a new pair was made.
Value* lookupHash(DictStruct& d, const Value& key, int mode, bool* inserted) {
    if (inserted) *inserted = false;
    uint32_t h = hashWord(key.word());
    uint32_t mask = d.capacity - 1;
    uint32_t idx = h & mask;
    uint32_t step = (h >> 29) | 1;
    uint32_t firstDeleted = kNoSlot;
    uintptr_t kw = key.word();
    for (;;) {
        uintptr_t w = d.pairs[idx].key.word();
        if (w == kw) break;
        if (w == DictStruct::kEmptyKey) {
            if (mode != DictStruct::kInsert) return nullptr;
            uint32_t slot;
            if (firstDeleted != kNoSlot) {
                slot = firstDeleted;
            } else if (d.hashState > 3 * d.capacity / 4) {
                DictStruct::resize(d, d.count < d.capacity / 4 ? d.capacity : 2 * d.capacity, true);
                return lookupHash(d, key, mode, inserted);
            } else {
                ++d.hashState;
                slot = idx;
            }
            storeNewKey(d.pairs[slot], key);
            ++d.count;
            if (inserted) *inserted = true;
            return &d.pairs[slot].value;
        }
        if (w == DictStruct::kDeletedKey && firstDeleted == kNoSlot && mode == DictStruct::kInsert)
            firstDeleted = idx;
        idx = (idx + step) & mask;
    }
    if (mode != DictStruct::kRemove) return &d.pairs[idx].value;
    DictPair taken;
    taken.key.setWordRaw(d.pairs[idx].key.word());
    taken.value.setWordRaw(d.pairs[idx].value.word());
    setRaw(d.pairs[idx], DictStruct::kDeletedKey, Value::kNull);
    --d.count;
    DictStruct::releasePair(taken);
    return nullptr;
}

Value* lookupSorted(DictStruct& d, const Value& key, int mode, bool* inserted) {
    if (inserted) *inserted = false;
    uint32_t lo = 0, hi = d.count;
    uintptr_t kw = key.word();
    while (lo < hi) {
        uint32_t mid = (lo + hi) / 2;
        uintptr_t w = d.pairs[mid].key.word();
        if (w == kw) {
            if (mode != DictStruct::kRemove) return &d.pairs[mid].value;
            DictPair taken;
            taken.key.setWordRaw(w);
            taken.value.setWordRaw(d.pairs[mid].value.word());
            --d.count;
            std::memmove(static_cast<void*>(d.pairs + mid), static_cast<const void*>(d.pairs + mid + 1),
                         pairBytes(d.count - mid));
            setRaw(d.pairs[d.count], Value::kNull, Value::kNull);
            DictStruct::releasePair(taken);
            return nullptr;
        }
        if (wordBefore(w, kw))
            lo = mid + 1;
        else
            hi = mid;
    }
    if (mode != DictStruct::kInsert) return nullptr;
    if (d.count >= d.capacity) {
        DictStruct::resize(d, d.capacity ? 2 * d.capacity : 2, false);
        if (d.hashState) return lookupHash(d, key, mode, inserted);
    }
    std::memmove(static_cast<void*>(d.pairs + lo + 1), static_cast<const void*>(d.pairs + lo),
                 pairBytes(d.count - lo));
    storeNewKey(d.pairs[lo], key);
    ++d.count;
    if (inserted) *inserted = true;
    return &d.pairs[lo].value;
}

Value* lookupAny(DictStruct& d, const Value& key, int mode, bool* inserted) {
    return d.hashState ? lookupHash(d, key, mode, inserted) : lookupSorted(d, key, mode, inserted);
}

bool pairBefore(const DictPair& a, const DictPair& b) { return wordBefore(a.key.word(), b.key.word()); }

}  // namespace

void DictStruct::init(DictStruct& d, uint32_t capacity) {
    if (capacity == 0) capacity = 1;
    d.pairs = allocPairs(capacity);
    std::memset(static_cast<void*>(d.pairs), 0, pairBytes(capacity));
    d.count = 0;
    d.capacity = capacity;
    d.hashState = 0;
}

Value* DictStruct::lookup(DictStruct& d, const Value& key, int mode) {
    return lookupAny(d, key, mode, nullptr);
}

void DictStruct::resize(DictStruct& d, uint32_t n, bool forceHash) {
    if (d.hashState == 0 && n <= kSortedMax && !forceHash) {
        if (n < d.count) n = d.count;
        if (n == d.capacity) return;
        DictPair* p = allocPairs(n);
        std::memset(static_cast<void*>(p), 0, pairBytes(n));
        if (d.count) std::memcpy(static_cast<void*>(p), static_cast<const void*>(d.pairs), pairBytes(d.count));
        valueFree(pairBytes(d.capacity), d.pairs);
        d.pairs = p;
        d.capacity = n;
        return;
    }
    uint64_t need = std::max<uint64_t>(n, 2 * uint64_t(d.count));
    uint64_t size = 16;
    while (size < need) size *= 2;
    if (size > 0x80000000u) throw std::bad_alloc();
    DictPair* p = allocPairs(static_cast<uint32_t>(size));
    for (uint32_t i = 0; i < size; ++i) setRaw(p[i], kEmptyKey, Value::kNull);
    DictPair* old = d.pairs;
    uint32_t oldCap = d.capacity, oldCount = d.count, oldState = d.hashState;
    d.pairs = p;
    d.capacity = static_cast<uint32_t>(size);
    d.hashState = 1;
    d.count = 0;
    uint32_t scan = oldState ? oldCap : oldCount;
    for (uint32_t i = 0; i < scan; ++i) {
        DictPair& o = old[i];
        if (oldState && !liveHashKey(o.key.word())) continue;
        bool inserted = false;
        Value* slot = lookupHash(d, o.key, kInsert, &inserted);
        if (inserted) {
            slot->setWordRaw(o.value.release());
        } else {
            o.value.reset();  // a duplicate key of an unmerged array
        }
        o.key.reset();
    }
    valueFree(pairBytes(oldCap), old);
}

void DictStruct::clear(DictStruct& d) {
    if (d.hashState == 0) {
        for (uint32_t i = 0; i < d.count; ++i) {
            d.pairs[i].key.reset();
            d.pairs[i].value.reset();
        }
    } else {
        for (uint32_t i = 0; i < d.capacity; ++i) {
            uintptr_t w = d.pairs[i].key.word();
            if (liveHashKey(w)) {
                d.pairs[i].key.reset();
                d.pairs[i].value.reset();
            }
            setRaw(d.pairs[i], kEmptyKey, Value::kNull);
        }
        d.hashState = 1;
    }
    d.count = 0;
}

void DictStruct::destroy(const TypeDescriptor*, void* payload) {
    DictStruct& d = *static_cast<DictStruct*>(payload);
    if (d.hashState == 0) {
        for (uint32_t i = 0; i < d.count; ++i) releasePair(d.pairs[i]);
    } else {
        for (uint32_t i = 0; i < d.capacity; ++i)
            if (liveHashKey(d.pairs[i].key.word())) releasePair(d.pairs[i]);
    }
    valueFree(pairBytes(d.capacity), d.pairs);
    d.pairs = nullptr;
    d.capacity = d.count = 0;
}

void DictStruct::copy(const TypeDescriptor*, void* dst, const void* src) {
    DictStruct& d = *static_cast<DictStruct*>(dst);
    const DictStruct& s = *static_cast<const DictStruct*>(src);
    d.pairs = nullptr;
    d.count = d.capacity = d.hashState = 0;
    try {
        if (s.hashState)
            resize(d, s.capacity, true);
        else
            resize(d, s.count, false);
        const Value* k;
        Value* v;
        for (uint32_t i = nextEntry(s, 0, &k, &v); i; i = nextEntry(s, i, &k, &v))
            *lookup(d, *k, kInsert) = *v;
    } catch (...) {
        destroy(nullptr, &d);
        throw;
    }
}

void DictStruct::merge(DictStruct& dst, const DictStruct& src, bool overwrite) {
    const Value* k;
    Value* v;
    for (uint32_t i = nextEntry(src, 0, &k, &v); i; i = nextEntry(src, i, &k, &v)) {
        Value key = *k, value = *v;  // src may be dst
        Value* slot = lookup(dst, key, kInsert);
        if (overwrite || slot->isNull()) *slot = value;
    }
}

uint32_t DictStruct::nextEntry(const DictStruct& d, uint32_t index, const Value** key, Value** value) {
    if (d.hashState == 0) {
        if (index >= d.count) return 0;
    } else {
        while (index < d.capacity && !liveHashKey(d.pairs[index].key.word())) ++index;
        if (index >= d.capacity) return 0;
    }
    if (key) *key = &d.pairs[index].key;
    if (value) *value = &d.pairs[index].value;
    return index + 1;
}

void DictStruct::fromArrays(DictStruct& d, const Value* keys, const Value* values, uint32_t n) {
    init(d, n);
    for (uint32_t i = 0; i < n; ++i) {
        new (&d.pairs[i].key) Value(keys[i]);
        new (&d.pairs[i].value) Value(values[i]);
    }
    d.count = n;
    sortPairs(d.pairs, n);
}

void DictStruct::fromPairs(DictStruct& d, const Value* kv, uint32_t n) {
    init(d, n);
    for (uint32_t i = 0; i < n; ++i) {
        new (&d.pairs[i].key) Value(kv[2 * i]);
        new (&d.pairs[i].value) Value(kv[2 * i + 1]);
    }
    d.count = n;
    sortPairs(d.pairs, n);
}

void DictStruct::sortPairs(DictPair* pairs, uint32_t n) { std::sort(pairs, pairs + n, pairBefore); }

void DictStruct::releasePair(DictPair& p) {
    p.value.reset();
    p.key.reset();
}

// ---- Dict ----

Dict::Dict(uint32_t capacity) {
    DictStruct* d = static_cast<DictStruct*>(initStruct(&types::Dict));
    d->pairs = nullptr;
    d->count = d->capacity = d->hashState = 0;
    DictStruct::init(*d, capacity);
}

Value Dict::get(const Value& key) const {
    Value* v = DictStruct::lookup(payloadRef(), key, DictStruct::kFind);
    return v ? *v : Value();
}

void Dict::set(const Value& key, const Value& value) {
    Value k = key, keep = value;  // either may live in this dictionary
    *DictStruct::lookup(payloadRef(), k, DictStruct::kInsert) = keep;
}

void Dict::remove(const Value& key) {
    Value keep = key;
    DictStruct::lookup(payloadRef(), keep, DictStruct::kRemove);
}

void Dict::toString(Value& out, const TypeDescriptor*, const void* payload) {
    const DictStruct& d = *static_cast<const DictStruct*>(payload);
    StringBuffer sb(64);
    const Value* k;
    Value* v;
    bool first = true;
    for (uint32_t i = DictStruct::nextEntry(d, 0, &k, &v); i; i = DictStruct::nextEntry(d, i, &k, &v)) {
        if (!first) sb.appendChar(';');
        first = false;
        sb.appendValue(*k);
        sb.appendChar(':');
        sb.appendValue(*v);
    }
    out = sb.toString();
}

const Dict& Dict::empty() {
    static const Dict e(1);
    return e;
}

}  // namespace ovl
