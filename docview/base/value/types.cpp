/*
 * Defines the constant descriptors that tell the value core how to size, destroy, copy, print and
 * query each built-in struct payload, plus a lookup from name to descriptor. The core reaches
 * these functions through the descriptor address kept in a struct block, so that address
 * identifies the type. A null destroy means there is nothing to release, and a null copy makes
 * cloning fall back to a plain byte copy. Small adapters at the top fit the number, token and
 * buffer payloads to the callback signatures. Registration only flips an atomic flag, which the
 * lookup does not consult.
 */
#include "base/value/types.h"

#include <atomic>
#include <cstdio>
#include <cstring>

#include "base/value/atoms.h"
#include "base/value/buffer.h"
#include "base/value/date.h"
#include "base/value/dict.h"
#include "base/value/ref.h"
#include "base/value/url.h"
#include "base/value/vector.h"
#include "base/value/runtime.h"
#include "base/value/string.h"
#include "base/value/string_buffer.h"

namespace ovl {

namespace {

std::atomic<bool> g_registered{false};

// Fits payloads that hold plain bits and no references, because a byte copy would duplicate a
// counted word without raising its count. The length comes from the descriptor, so one function
// serves Int64, Double and Date.
void copyBytes(const TypeDescriptor* d, void* dst, const void* src) {
    std::memcpy(dst, src, d->payloadSize);
}

// A token has no content, so its text is built from the payload address. Distinct live tokens
// therefore print differently, and the text is not stable from one run to the next. The 48 bytes
// hold "token", the longest 64-bit decimal with its sign, and the terminator.
void tokenText(Value& out, const TypeDescriptor*, const void* payload) {
    char buf[48];
    long long id = static_cast<long long>(reinterpret_cast<intptr_t>(payload));
    int k = std::snprintf(buf, sizeof buf, "token%lld", id);
    out = String(buf, static_cast<size_t>(k));
}

void int64Text(Value& out, const TypeDescriptor*, const void* payload) {
    int64_t n;
    std::memcpy(&n, payload, sizeof n);
    out = String::fromInt64(n);
}

void doubleText(Value& out, const TypeDescriptor*, const void* payload) {
    double d;
    std::memcpy(&d, payload, sizeof d);
    out = String::fromDouble(d);
}

// Releases only what the payload refers to; the block around it is freed afterwards by
// Value::freeBlock.
void bufferDestroy(const TypeDescriptor*, void* p) {
    Buffer::releaseStorage(*static_cast<BufferStruct*>(p));
}
void bufferCopy(const TypeDescriptor*, void* dst, const void* src) {
    Buffer::copyPayload(*static_cast<BufferStruct*>(dst),
                        *static_cast<BufferStruct*>(const_cast<void*>(src)));
}
// The text names the buffer's manager rather than showing its bytes; a payload with no manager
// gets a fixed marker text.
void bufferText(Value& out, const TypeDescriptor*, const void* p) {
    const BufferStruct* b = static_cast<const BufferStruct*>(p);
    if (b->manager)
        out = b->manager->name();
    else
        out = String("ovl::BufferStruct[BLANK]");
}

}  // namespace

namespace types {

// With a payload size of zero, the block's identity is all a token has. Cloning one copies no
// bytes and yields a different token with a different text.
const TypeDescriptor Token = {0, "Token", nullptr, nullptr, tokenText, nullptr, nullptr, nullptr, 0};
const TypeDescriptor Int64 = {8, "int64", nullptr, copyBytes, int64Text, nullptr, nullptr, nullptr, 0};
const TypeDescriptor Double = {8, "double", nullptr, copyBytes, doubleText, nullptr, nullptr, nullptr, 0};
const TypeDescriptor StringBuffer = {sizeof(ovl::StringBuffer), "StringBuffer", sbtype::destroy,
                                     sbtype::copy, sbtype::toString, nullptr, nullptr, nullptr, 0};
const TypeDescriptor BufferStruct = {sizeof(ovl::BufferStruct), "BufferStruct", bufferDestroy,
                                     bufferCopy, bufferText, nullptr, nullptr, nullptr, 0};
const TypeDescriptor Dict = {sizeof(DictStruct), "Dict", DictStruct::destroy, DictStruct::copy,
                             ovl::Dict::toString, nullptr, nullptr, nullptr, 0};
const TypeDescriptor Vector = {sizeof(VectorStruct), "Vector", VectorStruct::destroy,
                               VectorStruct::copy, ovl::Vector::toString, nullptr, nullptr, nullptr, 0};
// Shares payload layout and functions with Vector; only the descriptor address and the name tell
// the two apart.
const TypeDescriptor Set = {sizeof(VectorStruct), "Set", VectorStruct::destroy, VectorStruct::copy,
                            ovl::Vector::toString, nullptr, nullptr, nullptr, 0};
const TypeDescriptor URL = {sizeof(URLStruct), "URL", ovl::URL::destroyPayload, ovl::URL::copyPayload,
                            ovl::URL::toStringPayload, ovl::URL::queryInterface, nullptr, nullptr, 0};
const TypeDescriptor QName = {sizeof(QNameStruct), "QName", ovl::QName::destroy, ovl::QName::copy,
                              ovl::QName::toString, nullptr, nullptr, nullptr, 0};
const TypeDescriptor Date = {8, "Date", nullptr, copyBytes, ovl::Date::typeToString, nullptr, nullptr,
                             nullptr, 0};
// The four descriptors from here to MutableCacheRef share one payload and the same destroy, copy
// and text functions. The mutable ones differ in their query function, and the cache ones add a
// cacheHook, which also switches their blocks to tracked allocation and tracked freeing.
const TypeDescriptor ValueRef = {sizeof(RefStruct), "ValueRef", Ref::destroy, Ref::copy, Ref::toString,
                                 Ref::query, nullptr, nullptr, 0};
const TypeDescriptor MutableRef = {sizeof(RefStruct), "MutableRef", Ref::destroy, Ref::copy,
                                   Ref::toString, Ref::queryMutable, nullptr, nullptr, 0};
const TypeDescriptor CacheRef = {sizeof(RefStruct), "CacheRef", Ref::destroy, Ref::copy, Ref::toString,
                                 Ref::query, nullptr, Ref::cacheHook, 0};
const TypeDescriptor MutableCacheRef = {sizeof(RefStruct), "MutableCacheRef", Ref::destroy, Ref::copy,
                                        Ref::toString, Ref::queryMutable, nullptr, Ref::cacheHook, 0};
const TypeDescriptor WeakRef = {sizeof(uintptr_t), "WeakRef", ovl::WeakRef::destroy, ovl::WeakRef::copy,
                                ovl::WeakRef::toString, ovl::WeakRef::query, nullptr, nullptr, 0};
const TypeDescriptor LazyRef = {sizeof(LazyRefStruct), "LazyRef", ovl::LazyRef::destroy, ovl::LazyRef::copy,
                                ovl::LazyRef::toString, ovl::LazyRef::query, nullptr, nullptr, 0};
// Has the payload handling of LazyRef with its own query function, and its cacheHook makes the
// block a tracked one.
const TypeDescriptor LazyCacheRef = {sizeof(LazyRefStruct), "LazyCacheRef", ovl::LazyRef::destroy,
                                     ovl::LazyRef::copy, ovl::LazyRef::toString, ovl::LazyCacheRef::query, nullptr,
                                     ovl::LazyCacheRef::cacheHook, 0};

}  // namespace types

int registerTypes() {
    bool expected = false;
    // The compare-and-swap lets exactly one caller see the change from false to true, so
    // concurrent first calls still produce a single 1.
    return g_registered.compare_exchange_strong(expected, true) ? 1 : 0;
}

// Scans the table in order and returns null for a value that is not a string as well as for an
// unlisted name. The result points at a constant with process lifetime, so the caller must not
// free it.
const TypeDescriptor* Runtime::typeByName(const Value& name) {
    struct Entry {
        Atom atom;
        const TypeDescriptor* type;
    };
    // The atom and the descriptor need not share an identifier: Buffer leads to BufferStruct and
    // Long to Int64. A new built-in type needs a row here to be found by name.
    static const Entry kTable[] = {
        {Atom::Buffer, &types::BufferStruct},
        {Atom::CacheRef, &types::CacheRef},
        {Atom::Date, &types::Date},
        {Atom::Dict, &types::Dict},
        {Atom::Double, &types::Double},
        {Atom::LazyCacheRef, &types::LazyCacheRef},
        {Atom::LazyRef, &types::LazyRef},
        {Atom::Long, &types::Int64},
        {Atom::MutableCacheRef, &types::MutableCacheRef},
        {Atom::MutableRef, &types::MutableRef},
        {Atom::QName, &types::QName},
        {Atom::Set, &types::Set},
        {Atom::StringBuffer, &types::StringBuffer},
        {Atom::Token, &types::Token},
        {Atom::URL, &types::URL},
        {Atom::ValueRef, &types::ValueRef},
        {Atom::Vector, &types::Vector},
        {Atom::WeakRef, &types::WeakRef},
    };
    if (!name.isString()) return nullptr;
    for (const Entry& e : kTable)
        if (atom(e.atom) == name) return e.type;
    return nullptr;
}

}  // namespace ovl
