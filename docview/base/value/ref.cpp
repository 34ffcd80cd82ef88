/*
 * Implements reference values, which hold a target directly, lazily or weakly, and a prefixed-name
 * value. The make functions build a struct block under a type descriptor, and the functions taking
 * a descriptor and a raw payload do that type's work. Access goes through query with an atom:
 * Value yields the target, ValueRef only confirms the kind, and MutableRefAccessor hands out the
 * object through which Ref::set writes.
 */
#include "base/value/ref.h"

#include <new>

#include "base/value/atoms.h"
#include "base/value/string.h"
#include "base/value/string_buffer.h"
#include "base/value/types.h"

namespace ovl {

namespace {

// Indexed by kind & 3: bit 0 selects a mutable kind and bit 1 a cache kind, so 3 is
// MutableCacheRef.
const TypeDescriptor* const kRefKinds[4] = {&types::ValueRef, &types::MutableRef, &types::CacheRef,
                                            &types::MutableCacheRef};

// Queries compare names with atoms by word, so a string that was not interned matches nothing,
// even with the same text.
bool isInternedName(const Value& name) {
    return name.isString() && name.block()->type() != BlockType::Bytes && String(name).atomIndex() != 0;
}

void dropIfUnshared(Value& v) {
    // A count of 1 means this reference is the sole holder, so the reset frees the block. One that
    // others hold too is kept, as letting go would free nothing.
    if (!v.isBlock() || v.block()->count() == 1) v.reset();
}

}  // namespace

void MutableRefAccessor::set(Value& reference, const Value& newValue) const {
    // Writes in place, so every value sharing this reference block sees the new target. The
    // payload must be a RefStruct.
    static_cast<RefStruct*>(reference.payload())->target = newValue;
}

const MutableRefAccessor& MutableRefAccessor::instance() {
    // Placement into static storage registers no destructor, so the accessor stays usable while
    // the program shuts down.
    alignas(MutableRefAccessor) static unsigned char storage[sizeof(MutableRefAccessor)];
    static const MutableRefAccessor* a = new (storage) MutableRefAccessor();
    return *a;
}

Value Ref::make(const Value& target, int kind) {
    Value keep = target;
    Value v;
    new (v.initStruct(kRefKinds[kind & 3])) RefStruct{static_cast<Value&&>(keep)};
    return v;
}

Value Ref::makeLazy(const Value& initial, LazyProducer producer, bool cache) {
    Value keep = initial;
    Value v;
    new (v.initStruct(cache ? &types::LazyCacheRef : &types::LazyRef))
        LazyRefStruct{static_cast<Value&&>(keep), Value(), producer};
    return v;
}

Value Ref::makeWeak(const Value& target) {
    if (!target.isStruct()) return Value();
    if (target.isStruct(&types::WeakRef)) return target;
    const TypeDescriptor* d = target.block()->descriptor();
    uintptr_t* slot = d->weakSlot ? d->weakSlot(d, target.payload()) : nullptr;
    if (!slot) return Value();
    // The slot inside the target holds the payload address of its WeakRef, so later calls share
    // the existing one.
    if (*slot) return Value::fromPayload(reinterpret_cast<void*>(*slot));
    // Neither side counts the other: the stored word does not keep the target alive, nor the slot
    // the WeakRef. Each must be cleared when the other goes.
    Value w;
    uintptr_t* p = static_cast<uintptr_t*>(w.initStruct(&types::WeakRef));
    *p = target.word();
    *slot = reinterpret_cast<uintptr_t>(p);
    return w;
}

void Ref::set(Value& reference, const Value& newValue) {
    Value acc;
    if (reference.query(atom(Atom::MutableRefAccessor), &acc)) {
        const MutableRefAccessor* a = reinterpret_cast<const MutableRefAccessor*>(acc.word());
        // The word is a plain object address, not a counted block. It must be nulled before acc is
        // destroyed, or the destructor would take it for a value to release.
        acc.setWordRaw(Value::kNull);
        a->set(reference, newValue);
    }
}

Value Ref::lazyValue(LazyRefStruct& p, bool drop) {
    if (!p.current.isNull()) return p.current;
    if (!p.producer) return Value();
    Value tmp;
    p.producer(tmp, &p.state);
    p.current = tmp;
    if (drop) {
        // Once the value is stored the producer is not needed again, and clearing state releases
        // what it held. LazyCacheRef passes drop as false so that it can produce the value anew.
        p.producer = nullptr;
        p.state = Value();
    }
    return p.current;
}

void Ref::destroy(const TypeDescriptor*, void* payload) { static_cast<RefStruct*>(payload)->~RefStruct(); }

void Ref::copy(const TypeDescriptor*, void* dst, const void* src) {
    new (dst) RefStruct(*static_cast<const RefStruct*>(src));
}

void Ref::toString(Value& out, const TypeDescriptor*, const void* payload) {
    out = static_cast<const RefStruct*>(payload)->target.toString();
}

int Ref::query(const TypeDescriptor*, void* payload, const Value& name, Value* out) {
    if (!isInternedName(name)) return 0;
    if (name == atom(Atom::Value)) {
        if (out) *out = static_cast<RefStruct*>(payload)->target;
        return 1;
    }
    return name == atom(Atom::ValueRef) ? 1 : 0;
}

int Ref::queryMutable(const TypeDescriptor* d, void* payload, const Value& name, Value* out) {
    if (isInternedName(name) && name == atom(Atom::MutableRefAccessor)) {
        if (out) {
            // reset releases the old value before the raw word overwrites it. The receiver must
            // null that word again, as Ref::set does.
            out->reset();
            out->setWordRaw(reinterpret_cast<uintptr_t>(&MutableRefAccessor::instance()));
        }
        return 1;
    }
    return query(d, payload, name, out);
}

void Ref::cacheHook(const TypeDescriptor*, void* payload) {
    dropIfUnshared(static_cast<RefStruct*>(payload)->target);
}

void WeakRef::destroy(const TypeDescriptor*, void* payload) {
    uintptr_t* p = static_cast<uintptr_t*>(payload);
    if (Value::isBlockWord(*p)) {
        Block* b = Value::blockOf(*p);
        if (b->type() == BlockType::Struct) {
            const TypeDescriptor* d = b->descriptor();
            uintptr_t* slot = d->weakSlot ? d->weakSlot(d, b->payload()) : nullptr;
            // Otherwise makeWeak would later hand out the payload of a destroyed WeakRef.
            if (slot) *slot = 0;
        }
    }
    *p = Value::kNull;
}

void WeakRef::copy(const TypeDescriptor*, void* dst, const void* src) {
    // The target's weak slot names only the original, which would never clear
    // a copy: a copy starts out cleared.
    *static_cast<uintptr_t*>(dst) = Value::kNull;
}

void WeakRef::toString(Value& out, const TypeDescriptor*, const void* payload) {
    out = Value::retain(*static_cast<const uintptr_t*>(payload)).toString();
}

int WeakRef::query(const TypeDescriptor*, void* payload, const Value& name, Value* out) {
    if (!isInternedName(name)) return 0;
    if (name == atom(Atom::Value)) {
        // The answer is counted, so it keeps the target alive for the caller although the WeakRef
        // does not.
        if (out) *out = Value::retain(*static_cast<uintptr_t*>(payload));
        return 1;
    }
    return name == atom(Atom::ValueRef) ? 1 : 0;
}

void LazyRef::destroy(const TypeDescriptor*, void* payload) {
    static_cast<LazyRefStruct*>(payload)->~LazyRefStruct();
}

void LazyRef::copy(const TypeDescriptor*, void* dst, const void* src) {
    new (dst) LazyRefStruct(*static_cast<const LazyRefStruct*>(src));
}

void LazyRef::toString(Value& out, const TypeDescriptor* d, const void* payload) {
    Value v;
    // Going through d->query lets the descriptor decide whether the producer is dropped. The call
    // may run the producer and store its result, hence the const_cast.
    d->query(d, const_cast<void*>(payload), atom(Atom::Value), &v);
    out = v.toString();
}

int LazyRef::query(const TypeDescriptor*, void* payload, const Value& name, Value* out) {
    if (!isInternedName(name)) return 0;
    if (name == atom(Atom::Value)) {
        // The producer runs even when out is null.
        Value v = Ref::lazyValue(*static_cast<LazyRefStruct*>(payload), true);
        if (out) *out = v;
        return 1;
    }
    return name == atom(Atom::ValueRef) ? 1 : 0;
}

int LazyCacheRef::query(const TypeDescriptor*, void* payload, const Value& name, Value* out) {
    if (!isInternedName(name)) return 0;
    if (name == atom(Atom::Value)) {
        Value v = Ref::lazyValue(*static_cast<LazyRefStruct*>(payload), false);
        if (out) *out = v;
        return 1;
    }
    return name == atom(Atom::ValueRef) ? 1 : 0;
}

void LazyCacheRef::cacheHook(const TypeDescriptor*, void* payload) {
    // Only current is emptied; producer and state stay, so the next Value query computes it again.
    dropIfUnshared(static_cast<LazyRefStruct*>(payload)->current);
}

// ---- QName ----

Value QName::make(const Value& prefix, const Value& local, const Value& extra1, const Value& extra2) {
    QNameStruct tmp{prefix, local, extra1, extra2};
    Value v;
    new (v.initStruct(&types::QName)) QNameStruct(static_cast<QNameStruct&&>(tmp));
    return v;
}

void QName::destroy(const TypeDescriptor*, void* payload) {
    static_cast<QNameStruct*>(payload)->~QNameStruct();
}

void QName::copy(const TypeDescriptor*, void* dst, const void* src) {
    new (dst) QNameStruct(*static_cast<const QNameStruct*>(src));
}

void QName::toString(Value& out, const TypeDescriptor*, const void* payload) {
    const QNameStruct& q = *static_cast<const QNameStruct*>(payload);
    // An empty prefix counts as none: prefix "a" with local "b" gives "a:b", without a prefix just
    // "b". The two extra values do not show in the text.
    bool noPrefix = q.prefix.isNull() || (q.prefix.isString() && String(q.prefix).length() == 0);
    if (noPrefix) {
        out = q.local.toString();
        return;
    }
    StringBuffer sb(64);
    sb.appendValue(q.prefix);
    sb.appendChar(':');
    sb.appendValue(q.local);
    out = sb.toString();
}

}  // namespace ovl
