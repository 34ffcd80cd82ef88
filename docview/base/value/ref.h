// ovl: reference values (strong, mutable, cache, weak and lazy) and the
// qualified-name struct. A reference's target is read with a query for the
// atom "Value" (Value::query / Value::unwrap).
#pragma once

#include <cstdint>

#include "base/value/runtime.h"
#include "base/value/value.h"

namespace ovl {

// Producer of a lazy reference: stores the computed value in out; state is
// the reference's producer state value.
using LazyProducer = void (*)(Value& out, Value* state);

struct RefStruct {
    Value target;
};

struct LazyRefStruct {
    Value current;
    Value state;
    LazyProducer producer;
};

// The interface answered by mutable references for "MutableRef::accessor".
class MutableRefAccessor {
public:
    virtual ~MutableRefAccessor() = default;
    // Assigns the new value to the reference's target.
    virtual void set(Value& reference, const Value& newValue) const;
    static const MutableRefAccessor& instance();
};

class Ref {
public:
    // kind & 3: 0 "ValueRef", 1 "MutableRef", 2 "CacheRef", 3 "MutableCacheRef".
    static Value make(const Value& target, int kind);
    static Value makeLazy(const Value& initial, LazyProducer producer, bool cache);
    // Null unless the target's type offers a weak slot (no built-in type does).
    static Value makeWeak(const Value& target);
    // Requires a mutable reference.
    static void set(Value& reference, const Value& newValue);
    static Value lazyValue(LazyRefStruct& payload, bool drop);

    // Descriptor callbacks.
    static void destroy(const TypeDescriptor*, void* payload);
    static void copy(const TypeDescriptor*, void* dst, const void* src);
    static void toString(Value& out, const TypeDescriptor*, const void* payload);
    static int query(const TypeDescriptor*, void* payload, const Value& name, Value* out);
    static int queryMutable(const TypeDescriptor*, void* payload, const Value& name, Value* out);
    static void cacheHook(const TypeDescriptor*, void* payload);
};

// Weak references: the payload is the target's word without a reference.
class WeakRef {
public:
    static void destroy(const TypeDescriptor*, void* payload);
    static void copy(const TypeDescriptor*, void* dst, const void* src);
    static void toString(Value& out, const TypeDescriptor*, const void* payload);
    static int query(const TypeDescriptor*, void* payload, const Value& name, Value* out);
};

// Lazy references compute their value on the first "Value" query; a LazyRef
// then drops its producer, a LazyCacheRef keeps it and can compute again
// after its cache hook dropped the value.
class LazyRef {
public:
    static void destroy(const TypeDescriptor*, void* payload);
    static void copy(const TypeDescriptor*, void* dst, const void* src);
    static void toString(Value& out, const TypeDescriptor*, const void* payload);
    static int query(const TypeDescriptor*, void* payload, const Value& name, Value* out);
};

class LazyCacheRef {
public:
    static int query(const TypeDescriptor*, void* payload, const Value& name, Value* out);
    static void cacheHook(const TypeDescriptor*, void* payload);
};

// Qualified name: prefix, local part and two further values.
struct QNameStruct {
    Value prefix;
    Value local;
    Value extra1;
    Value extra2;
};

class QName {
public:
    static Value make(const Value& prefix, const Value& local, const Value& extra1 = Value(),
                      const Value& extra2 = Value());
    static void destroy(const TypeDescriptor*, void* payload);
    static void copy(const TypeDescriptor*, void* dst, const void* src);
    static void toString(Value& out, const TypeDescriptor*, const void* payload);
};

}  // namespace ovl
