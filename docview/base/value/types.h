// ovl: the built-in struct type descriptors and their registration.
#pragma once

#include "base/value/value.h"

namespace ovl {
namespace types {

// One descriptor per built-in struct type; they live for the process.
extern const TypeDescriptor Token;
extern const TypeDescriptor Int64;
extern const TypeDescriptor Double;
extern const TypeDescriptor Dict;
extern const TypeDescriptor StringBuffer;
extern const TypeDescriptor Vector;
extern const TypeDescriptor Set;
extern const TypeDescriptor URL;
extern const TypeDescriptor BufferStruct;
extern const TypeDescriptor QName;
extern const TypeDescriptor Date;
extern const TypeDescriptor ValueRef;
extern const TypeDescriptor MutableRef;
extern const TypeDescriptor CacheRef;
extern const TypeDescriptor MutableCacheRef;
extern const TypeDescriptor WeakRef;
extern const TypeDescriptor LazyRef;
extern const TypeDescriptor LazyCacheRef;

}  // namespace types

// Marks the built-in types registered: 1 on the first call, 0 afterwards.
// Thread-safe.
int registerTypes();

}  // namespace ovl
