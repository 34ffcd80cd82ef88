#include "base/value/vector.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "base/value/string_buffer.h"
#include "base/value/types.h"

namespace ovl {

namespace {

size_t elemBytes(uint32_t cap) { return static_cast<size_t>(cap) * sizeof(Value); }

uint32_t checkedCap(uint64_t c) {
    if (c > UINT32_MAX || c > SIZE_MAX / sizeof(Value)) throw std::bad_alloc();
    return static_cast<uint32_t>(c);
}

Value* allocElems(uint32_t cap) { return static_cast<Value*>(valueAlloc(elemBytes(cap))); }

void setCapacity(VectorStruct& v, uint32_t cap) {
    if (cap == v.capacity) return;
    Value* e = allocElems(cap);
    if (v.length) std::memcpy(static_cast<void*>(e), static_cast<const void*>(v.elements), elemBytes(v.length));
    valueFree(elemBytes(v.capacity), v.elements);
    v.elements = e;
    v.capacity = cap;
}

void growForOne(VectorStruct& v) {
    if (v.length >= v.capacity) setCapacity(v, checkedCap((uint64_t(v.capacity) + 1) * 2));
}

void growFor(VectorStruct& v, uint32_t k) {
    if (uint64_t(v.capacity) < uint64_t(v.length) + k)
        setCapacity(v, checkedCap(uint64_t(k) + 2 * uint64_t(v.capacity)));
}

Value makeVectorValue(const TypeDescriptor* d, uint32_t length, uint32_t capacity) {
    registerTypes();
    Value v;
    VectorStruct* p = static_cast<VectorStruct*>(v.initStruct(d));
    p->elements = nullptr;
    p->length = 0;
    p->capacity = 0;
    VectorStruct::init(*p, length, capacity);
    return v;
}

Tuple makeTuple(uint32_t n) {
    Block* b = newBlock(BlockType::Tuple, static_cast<size_t>(n) * sizeof(Value));
    Value* e = static_cast<Value*>(b->payload());
    for (uint32_t i = 0; i < n; ++i) new (&e[i]) Value();
    retainBlock(b);
    return Tuple(Value::adoptBlock(b));
}

Value* tupleElems(Tuple& t) { return static_cast<Value*>(t.payload()); }

}  // namespace

// ---- payload ----

void VectorStruct::init(VectorStruct& v, uint32_t length, uint32_t capacity) {
    if (capacity == 0) capacity = 1;
    if (length > capacity) length = capacity;
    v.elements = allocElems(checkedCap(capacity));
    v.capacity = capacity;
    for (uint32_t i = 0; i < length; ++i) new (&v.elements[i]) Value();
    v.length = length;
}

void VectorStruct::copy(const TypeDescriptor*, void* dst, const void* src) {
    const VectorStruct& s = *static_cast<const VectorStruct*>(src);
    VectorStruct& d = *static_cast<VectorStruct*>(dst);
    uint32_t cap = s.length ? s.length : 1;
    d.elements = allocElems(cap);
    d.capacity = cap;
    for (uint32_t i = 0; i < s.length; ++i) new (&d.elements[i]) Value(s.elements[i]);
    d.length = s.length;
}

void VectorStruct::destroy(const TypeDescriptor*, void* payload) {
    VectorStruct& v = *static_cast<VectorStruct*>(payload);
    for (uint32_t i = 0; i < v.length; ++i) v.elements[i].~Value();
    v.length = 0;
    valueFree(elemBytes(v.capacity), v.elements);
    v.elements = nullptr;
    v.capacity = 0;
}

// ---- Vector ----

Vector::Vector(uint32_t length, uint32_t capacity)
    : Value(makeVectorValue(&types::Vector, length, capacity)) {}

void Vector::append(const Value& x) {
    Value keep = x;  // x may live inside this vector
    VectorStruct& v = payloadRef();
    growForOne(v);
    new (&v.elements[v.length]) Value(static_cast<Value&&>(keep));
    ++v.length;
}

void Vector::insertAt(uint32_t index, const Value& x) {
    Value keep = x;
    VectorStruct& v = payloadRef();
    growForOne(v);
    std::memmove(static_cast<void*>(v.elements + index + 1), static_cast<const void*>(v.elements + index),
                 elemBytes(v.length - index));
    new (&v.elements[index]) Value(static_cast<Value&&>(keep));
    ++v.length;
}

void Vector::appendRange(const Vector& src, uint32_t start, uint32_t count) {
    Vector keep = src;  // src may be this vector
    growFor(payloadRef(), count);
    VectorStruct& v = payloadRef();
    for (uint32_t i = 0; i < count; ++i) {
        Value e = *keep.at(start + i);
        new (&v.elements[v.length]) Value(static_cast<Value&&>(e));
        ++v.length;
    }
}

void Vector::appendAll(const Vector& src) { appendRange(src, 0, src.length()); }

void Vector::appendTupleRange(const Value& tuple, uint32_t start, uint32_t count) {
    Tuple t = tuple;
    growFor(payloadRef(), count);
    VectorStruct& v = payloadRef();
    for (uint32_t i = 0; i < count; ++i) {
        new (&v.elements[v.length]) Value(*t.at(start + i));
        ++v.length;
    }
}

void Vector::appendTuple(const Value& tuple) { appendTupleRange(tuple, 0, Tuple(tuple).length()); }

void Vector::setLength(uint32_t n) {
    VectorStruct& v = payloadRef();
    if (n > v.length) {
        if (n > v.capacity) {
            uint64_t twice = 2 * uint64_t(v.capacity);
            setCapacity(v, checkedCap(n > twice ? n : twice));
        }
        for (uint32_t i = v.length; i < n; ++i) new (&v.elements[i]) Value();
        v.length = n;
    } else {
        while (v.length > n) v.elements[--v.length].~Value();
    }
}

void Vector::reserve(uint32_t n) {
    VectorStruct& v = payloadRef();
    if (n < v.length) n = v.length;
    if (n == 0) n = 1;
    setCapacity(v, n);
}

void Vector::removeAt(uint32_t index) {
    VectorStruct& v = payloadRef();
    v.elements[index].~Value();
    --v.length;
    std::memmove(static_cast<void*>(v.elements + index), static_cast<const void*>(v.elements + index + 1),
                 elemBytes(v.length - index));
}

Value Vector::pop() {
    VectorStruct& v = payloadRef();
    --v.length;
    Value out = static_cast<Value&&>(v.elements[v.length]);
    v.elements[v.length].~Value();
    return out;
}

Value Vector::last() const { return *at(length() - 1); }

int32_t Vector::indexOf(const Value& x) const {
    const VectorStruct& v = payloadRef();
    for (uint32_t i = 0; i < v.length; ++i)
        if (v.elements[i] == x) return static_cast<int32_t>(i);
    return -1;
}

uint32_t Vector::next(uint32_t index, Value** element) const {
    const VectorStruct& v = payloadRef();
    if (index >= v.length) return 0;
    *element = v.elements + index;
    return index + 1;
}

Vector Vector::fromArray(const Value* values, uint32_t n) {
    Vector out(0, n);
    VectorStruct& v = out.payloadRef();
    for (uint32_t i = 0; i < n; ++i) new (&v.elements[i]) Value(values[i]);
    v.length = n;
    return out;
}

Vector Vector::of(const Value& a) { return fromArray(&a, 1); }
Vector Vector::of(const Value& a, const Value& b) {
    Value t[] = {a, b};
    return fromArray(t, 2);
}
Vector Vector::of(const Value& a, const Value& b, const Value& c) {
    Value t[] = {a, b, c};
    return fromArray(t, 3);
}
Vector Vector::of(const Value& a, const Value& b, const Value& c, const Value& d) {
    Value t[] = {a, b, c, d};
    return fromArray(t, 4);
}

Vector Vector::slice(const Vector& src, uint32_t start, uint32_t end) {
    uint32_t stop = end < src.length() ? end : src.length();
    if (start > stop) start = stop;
    return fromArray(src.at(start), stop - start);
}

const Vector& Vector::empty() {
    static const Vector e(0, 1);
    return e;
}

void Vector::toString(Value& out, const TypeDescriptor*, const void* payload) {
    const VectorStruct& v = *static_cast<const VectorStruct*>(payload);
    StringBuffer sb(64);
    sb.appendChar('[');
    for (uint32_t i = 0; i < v.length; ++i) {
        if (i) sb.appendChar(',');
        sb.appendValue(v.elements[i]);
    }
    sb.appendChar(']');
    out = sb.toString();
}

Vector Vector::commonSubsequence(const Vector& a, const Vector& b) {
    uint32_t m = a.length(), n = b.length();
    if (m == 0 || n == 0) return empty();
    uint64_t cells = (uint64_t(m) + 1) * (uint64_t(n) + 1);
    if (cells > SIZE_MAX / sizeof(uint32_t)) throw std::bad_alloc();
    size_t bytes = static_cast<size_t>(cells) * sizeof(uint32_t);
    uint32_t* L = static_cast<uint32_t*>(valueAlloc(bytes));
    std::memset(L, 0, bytes);
    auto cell = [&](uint32_t i, uint32_t j) -> uint32_t& { return L[size_t(i) * (n + 1) + j]; };
    for (uint32_t i = m; i-- > 0;)
        for (uint32_t j = n; j-- > 0;)
            cell(i, j) = *a.at(i) == *b.at(j) ? cell(i + 1, j + 1) + 1
                                              : std::max(cell(i + 1, j), cell(i, j + 1));
    Vector out;
    try {
        out = Vector(0, cell(0, 0));
        uint32_t i = 0, j = 0;
        while (i < m && j < n) {
            if (*a.at(i) == *b.at(j)) {
                out.append(*a.at(i));
                ++i;
                ++j;
            } else if (cell(i, j + 1) > cell(i + 1, j)) {
                ++j;
            } else {
                ++i;
            }
        }
    } catch (...) {
        valueFree(bytes, L);
        throw;
    }
    valueFree(bytes, L);
    return out;
}

// ---- Tuple ----

Tuple Tuple::fromArray(const Value* values, uint32_t n) {
    Tuple t = makeTuple(n);
    Value* e = tupleElems(t);
    for (uint32_t i = 0; i < n; ++i) e[i] = values[i];
    return t;
}

Tuple Tuple::of(const Value& a) { return fromArray(&a, 1); }
Tuple Tuple::of(const Value& a, const Value& b) {
    Value t[] = {a, b};
    return fromArray(t, 2);
}
Tuple Tuple::of(const Value& a, const Value& b, const Value& c) {
    Value t[] = {a, b, c};
    return fromArray(t, 3);
}
Tuple Tuple::of(const Value& a, const Value& b, const Value& c, const Value& d) {
    Value t[] = {a, b, c, d};
    return fromArray(t, 4);
}

Tuple Tuple::fromVector(const Vector& v) { return fromArray(v.at(0), v.length()); }

Tuple Tuple::fromVectorRange(const Vector& v, uint32_t start, uint32_t end) {
    uint32_t stop = end < v.length() ? end : v.length();
    if (start > stop) start = stop;
    return fromArray(v.at(start), stop - start);
}

Tuple Tuple::slice(const Tuple& t, uint32_t start, uint32_t count) {
    return fromArray(t.at(start), count);
}

Tuple Tuple::insertAt(const Tuple& t, uint32_t index, const Value& v) {
    uint32_t n = t.length();
    Tuple out = makeTuple(n + 1);
    Value* e = tupleElems(out);
    for (uint32_t i = 0; i < index; ++i) e[i] = *t.at(i);
    e[index] = v;
    for (uint32_t i = index; i < n; ++i) e[i + 1] = *t.at(i);
    return out;
}

Tuple Tuple::append(const Tuple& t, const Value& v) { return insertAt(t, t.length(), v); }

Tuple Tuple::removeAt(const Tuple& t, uint32_t index) {
    uint32_t n = t.length();
    Tuple out = makeTuple(n - 1);
    Value* e = tupleElems(out);
    for (uint32_t i = 0, k = 0; i < n; ++i)
        if (i != index) e[k++] = *t.at(i);
    return out;
}

bool Tuple::contains(const Tuple& t, const Value& v) {
    for (uint32_t i = 0; i < t.length(); ++i)
        if (*t.at(i) == v) return true;
    return false;
}

const Tuple& Tuple::empty() {
    static const Tuple e = makeTuple(0);
    return e;
}

// ---- Set ----

void sortWords(Value* words, uint32_t n) {
    uintptr_t* w = reinterpret_cast<uintptr_t*>(words);
    std::sort(w, w + n, wordBefore);
}

Set Set::fromArray(const Value* values, uint32_t n, uint32_t capacity) {
    if (capacity < n) capacity = n;
    Set s(makeVectorValue(&types::Set, 0, capacity));
    VectorStruct& v = s.payloadRef();
    for (uint32_t i = 0; i < n; ++i) new (&v.elements[i]) Value(values[i]);
    v.length = n;
    sortWords(v.elements, n);
    return s;
}

Set Set::of(const Value& a) { return fromArray(&a, 1, 1); }
Set Set::of(const Value& a, const Value& b) {
    Value t[] = {a, b};
    return fromArray(t, 2, 2);
}
Set Set::of(const Value& a, const Value& b, const Value& c) {
    Value t[] = {a, b, c};
    return fromArray(t, 3, 3);
}
Set Set::of(const Value& a, const Value& b, const Value& c, const Value& d) {
    Value t[] = {a, b, c, d};
    return fromArray(t, 4, 4);
}
Set Set::of(const Value& a, const Value& b, const Value& c, const Value& d, const Value& e) {
    Value t[] = {a, b, c, d, e};
    return fromArray(t, 5, 5);
}

const Set& Set::empty() {
    static const Set e = fromArray(nullptr, 0, 1);
    return e;
}

int Set::lookup(Set& set, const Value& x, int mode) {
    Value keep = x;
    VectorStruct& v = set.payloadRef();
    uint32_t lo = 0, hi = v.length;
    while (lo < hi) {
        uint32_t mid = (lo + hi) / 2;
        uintptr_t w = v.elements[mid].word();
        if (w == keep.word()) {
            if (mode == kRemove) {
                v.elements[mid].~Value();
                --v.length;
                std::memmove(static_cast<void*>(v.elements + mid), static_cast<const void*>(v.elements + mid + 1),
                             elemBytes(v.length - mid));
                return 0;
            }
            return 1;
        }
        if (wordBefore(w, keep.word()))
            lo = mid + 1;
        else
            hi = mid;
    }
    if (mode != kInsert) return 0;
    if (v.length >= v.capacity) setCapacity(v, checkedCap(v.capacity ? 2 * uint64_t(v.capacity) : 2));
    std::memmove(static_cast<void*>(v.elements + lo + 1), static_cast<const void*>(v.elements + lo),
                 elemBytes(v.length - lo));
    new (&v.elements[lo]) Value(static_cast<Value&&>(keep));
    ++v.length;
    return 1;
}

}  // namespace ovl
