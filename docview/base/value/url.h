// ovl: parsed URLs with interned components, percent escaping and relative
// resolution. Every text parses into some URL; malformed escapes become '?'.
// URL values are immutable once made.
#pragma once

#include <cstdint>

#include "base/value/runtime.h"
#include "base/value/string.h"
#include "base/value/value.h"

namespace ovl {

class StringBuffer;

// Payload of "URL" blocks: ten words; every string is an atom (a missing
// component is the empty atom; only the scheme may be null).
struct URLStruct {
    Value scheme;
    Value user;
    Value password;
    Value host;
    intptr_t port;
    Value path;
    Value params;
    Value query;
    Value fragment;
    Value text;  // canonical text without the fragment
};

class URL : public Value {
public:
    URL() = default;
    URL(const Value& v) : Value(v) {}  // v must be null or a "URL" value
    // Parses a (non-null) string.
    explicit URL(const String& s);
    // Parses zero-terminated text into out; returns the end of the text.
    static const char* parseText(const char* z, URL& out);
    static URL make(const Value& scheme, const Value& user, const Value& password,
                    const Value& host, int32_t port, const Value& path, const Value& params,
                    const Value& query, const Value& fragment);
    static void init(URLStruct& u, const Value& scheme, const Value& user, const Value& password,
                     const Value& host, int32_t port, const Value& path, const Value& params,
                     const Value& query, const Value& fragment);

    const URLStruct& fields() const { return *static_cast<const URLStruct*>(payload()); }
    String scheme() const { return String(fields().scheme); }
    String user() const { return String(fields().user); }
    String password() const { return String(fields().password); }
    String host() const { return String(fields().host); }
    int32_t port() const { return static_cast<int32_t>(fields().port); }
    String path() const { return String(fields().path); }
    String params() const { return String(fields().params); }
    String query() const { return String(fields().query); }
    using Value::query;
    String fragment() const { return String(fields().fragment); }
    String text() const { return String(fields().text); }
    bool isEmpty() const;
    bool hasScheme() const { return !fields().scheme.isNull(); }

    static String composeText(const URLStruct& u);
    static String fullText(const URLStruct& u);
    static String authority(const URL& u);
    // Mode 0 keeps '/' and ':'; mode 1 escapes them too.
    static String escape(const StringBuffer& b, int mode);
    static String unescape(const StringBuffer& b);
    static URL resolve(const URL& base, const URL& reference);
    static int queryInterface(const TypeDescriptor*, void* payload, const Value& name, Value* out);

    // The class factory: create(count, args) parses the first argument's text.
    struct Factory {
        Value (*create)(uint32_t count, const Value* args);
        uintptr_t (*second)(const Factory*);
        uintptr_t word;
    };
    static const Factory& factory();

    static void destroyPayload(const TypeDescriptor*, void* payload);
    static void copyPayload(const TypeDescriptor*, void* dst, const void* src);
    static void toStringPayload(Value& out, const TypeDescriptor*, const void* payload);
};

}  // namespace ovl
