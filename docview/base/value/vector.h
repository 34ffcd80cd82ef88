// ovl: vectors (growable), tuples (immutable) and sorted sets of values.
//
// Elements compare by word (identity): strings to be found must be atoms.
// Indexes are not checked: callers keep them below the length. Growth
// follows fixed formulas (see vector.cpp). Allocation failure throws
// std::bad_alloc. A container belongs to one thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/value/runtime.h"
#include "base/value/value.h"

namespace ovl {

// Payload of "Vector" and "Set" blocks. Elements [0, length) hold one
// reference each; slots beyond hold none.
struct VectorStruct {
    Value* elements;
    uint32_t length;
    uint32_t capacity;

    static void init(VectorStruct& v, uint32_t length, uint32_t capacity);
    static void copy(const TypeDescriptor*, void* dst, const void* src);
    static void destroy(const TypeDescriptor*, void* payload);
};

class Vector : public Value {
public:
    Vector() = default;
    Vector(const Value& v) : Value(v) {}  // v must be a "Vector" value
    // New vector; capacity 0 becomes 1; the first `length` elements are null.
    Vector(uint32_t length, uint32_t capacity);

    VectorStruct& payloadRef() const { return *static_cast<VectorStruct*>(payload()); }
    uint32_t length() const { return payloadRef().length; }
    uint32_t capacity() const { return payloadRef().capacity; }
    Value* at(uint32_t i) const { return payloadRef().elements + i; }

    void append(const Value& v);
    void insertAt(uint32_t index, const Value& v);
    void appendRange(const Vector& src, uint32_t start, uint32_t count);
    void appendAll(const Vector& src);
    void appendTupleRange(const Value& tuple, uint32_t start, uint32_t count);
    void appendTuple(const Value& tuple);
    void setLength(uint32_t n);
    void reserve(uint32_t n);
    void removeAt(uint32_t index);
    Value pop();   // the vector must not be empty
    Value last() const;  // the vector must not be empty
    int32_t indexOf(const Value& v) const;
    // Writes the address of element `index` and returns index + 1; 0 at the end.
    uint32_t next(uint32_t index, Value** element) const;

    static Vector fromArray(const Value* values, uint32_t n);
    static Vector of(const Value& a);
    static Vector of(const Value& a, const Value& b);
    static Vector of(const Value& a, const Value& b, const Value& c);
    static Vector of(const Value& a, const Value& b, const Value& c, const Value& d);
    static Vector slice(const Vector& src, uint32_t start, uint32_t end);
    // The shared empty vector (do not modify).
    static const Vector& empty();

    static void toString(Value& out, const TypeDescriptor*, const void* payload);
    // Longest common subsequence by word.
    static Vector commonSubsequence(const Vector& a, const Vector& b);
};

// A block of type 4: n element words, each holding one reference.
class Tuple : public Value {
public:
    Tuple() = default;
    Tuple(const Value& v) : Value(v) {}  // v must be a tuple
    uint32_t length() const { return static_cast<uint32_t>(block()->size / sizeof(Value)); }
    const Value* at(uint32_t i) const { return static_cast<const Value*>(payload()) + i; }

    static Tuple fromArray(const Value* values, uint32_t n);
    static Tuple of(const Value& a);
    static Tuple of(const Value& a, const Value& b);
    static Tuple of(const Value& a, const Value& b, const Value& c);
    static Tuple of(const Value& a, const Value& b, const Value& c, const Value& d);
    static Tuple fromVector(const Vector& v);
    static Tuple fromVectorRange(const Vector& v, uint32_t start, uint32_t end);
    static Tuple slice(const Tuple& t, uint32_t start, uint32_t count);
    static Tuple insertAt(const Tuple& t, uint32_t index, const Value& v);
    static Tuple append(const Tuple& t, const Value& v);
    static Tuple removeAt(const Tuple& t, uint32_t index);
    static bool contains(const Tuple& t, const Value& v);
    static const Tuple& empty();
};

// A vector payload kept in ascending word order, searched by bisection.
class Set : public Value {
public:
    enum Mode { kFind = 0, kInsert = 1, kRemove = 2 };
    Set() = default;
    Set(const Value& v) : Value(v) {}  // v must be a "Set" value
    VectorStruct& payloadRef() const { return *static_cast<VectorStruct*>(payload()); }
    uint32_t length() const { return payloadRef().length; }
    const Value* at(uint32_t i) const { return payloadRef().elements + i; }

    // Duplicates in the input stay.
    static Set fromArray(const Value* values, uint32_t n, uint32_t capacity);
    static Set of(const Value& a);
    static Set of(const Value& a, const Value& b);
    static Set of(const Value& a, const Value& b, const Value& c);
    static Set of(const Value& a, const Value& b, const Value& c, const Value& d);
    static Set of(const Value& a, const Value& b, const Value& c, const Value& d, const Value& e);
    static const Set& empty();
    // Find (1 when present), insert (1; adds when absent), remove (always 0).
    static int lookup(Set& set, const Value& v, int mode);
};

// Sorts value words ascending (signed word order) in place.
void sortWords(Value* words, uint32_t n);
// The order sets and sorted dictionaries keep: a before b.
inline bool wordBefore(uintptr_t a, uintptr_t b) {
    return static_cast<intptr_t>(a) < static_cast<intptr_t>(b);
}

}  // namespace ovl
