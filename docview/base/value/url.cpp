/*
 * Splits text into URL components, stores them as interned strings in a struct payload, and
 * rebuilds canonical text from them. Components other than the query are percent-decoded on
 * parsing and escaped again on composing; the query stays raw in both directions, and so does the
 * body of an opaque URL. Parsing and relative resolution both end in make, which fills a temporary
 * payload, composes its text without the fragment and moves the result into a new block. The
 * payload callbacks at the end are what the URL descriptor uses to destroy, copy and print such a
 * block.
 */
#include "base/value/url.h"

#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "base/value/atoms.h"
#include "base/value/number.h"
#include "base/value/string_buffer.h"
#include "base/value/types.h"

namespace ovl {

namespace {

const Value& emptyAtom() { return atom(Atom::Empty); }

// First position of c in [from, to), or `to`.
uint32_t find(const String& s, char c, uint32_t from, uint32_t to) {
    // An empty or reversed range must be caught first, because to - from is unsigned and would
    // wrap to a huge length. Returning the bound on a miss lets callers test "result < to" and
    // pass the result on as the next bound.
    if (from >= to) return to;
    const void* hit = std::memchr(s.data() + from, c, to - from);
    return hit ? static_cast<uint32_t>(static_cast<const char*>(hit) - s.data()) : to;
}

// Interns a slice without decoding it. A reversed range collapses to an empty slice at x.
String raw(const String& s, uint32_t x, uint32_t y) {
    if (y < x) y = x;
    return String::intern(s.data() + x, y - x);
}

String unesc(const String& s, uint32_t x, uint32_t y) {
    if (y < x) y = x;
    return String::intern(URL::unescape(StringBuffer(s, x, y)));
}

String internOrEmpty(const Value& v) {
    if (v.isNull()) return String(emptyAtom());
    return String::intern(String(v));
}

// Treats null and zero-length alike, so a component can be tested without knowing which of the two
// it holds.
bool isEmptyText(const Value& v) { return v.isNull() || String(v).length() == 0; }

void appendEscaped(StringBuffer& sb, const Value& v, int mode) {
    if (isEmptyText(v)) return;
    sb.append(URL::escape(StringBuffer(String(v)), mode));
}

// Keeps printable ASCII from 0x21 to 0x7E except characters that have a meaning in URL text. '%'
// and '+' must be escaped because unescape interprets both. The range test also keeps a zero byte
// away from strchr, which would match it against the terminator.
bool keptByEscape(unsigned char c, int mode) {
    if (c < 0x21 || c > 0x7E) return false;
    if (std::strchr("#%&+;?@^", c)) return false;
    if (mode == 1 && (c == '/' || c == ':')) return false;
    return true;
}

URL makeParsed(const Value& scheme, const Value& user, const Value& password, const Value& host,
               int32_t port, const Value& path, const Value& params, const Value& query,
               const Value& fragment) {
    return URL::make(scheme, user, password, host, port, path, params, query, fragment);
}

// Removes "segment/.." pairs from a merged path, never taking a separator of
// the protected leading part and first segment.
String removeDotDots(String merged) {
    std::string m(merged.data(), merged.length());
    // Moves past a drive or scheme prefix and the slashes after it, so that removal cannot reach
    // into the root of the path.
    size_t lead = 0;
    size_t colon = m.find(':');
    if (colon != std::string::npos) lead = colon + 1;
    while (lead < m.size() && m[lead] == '/') ++lead;
    size_t F = lead + 1;
    size_t pos = F;
    while (pos < m.size()) {
        size_t p = m.find("..", pos);
        if (p == std::string::npos) break;
        bool slashBefore = p >= 1 && m[p - 1] == '/';
        bool endAfter = p + 2 == m.size() || m[p + 2] == '/';
        if (!slashBefore || !endAfter) {
            // These dots are part of a longer name such as "a..b", so the search goes on one
            // character further.
            pos = p + 1;
            continue;
        }
        if (p < 3) break;
        size_t sep = std::string::npos;
        // The decrement in the condition makes p - 3 the first index tested. The slash right
        // before the dots is thus not mistaken for the one that opens the segment.
        for (size_t i = p - 2; i-- > 0;) {
            if (m[i] == '/' || m[i] == '\\') {
                sep = i;
                break;
            }
        }
        // With no separator beyond the protected part there is nothing to remove, so "/a/../x"
        // stays as it is.
        if (sep == std::string::npos || sep <= F) break;
        // Erases from the separator through the two dots and leaves the slash after them as the
        // joint. In "/a/b/c/../d", sep is 4 and p is 7, so five characters go and "/a/b/d"
        // remains. Scanning restarts at F because a later ".." may now follow an earlier segment;
        // each removal shortens the string, so the loop ends.
        m.erase(sep, p + 2 - sep);
        pos = F;
    }
    return String::intern(m.data(), m.size());
}

// Without arguments the result is a null value. A null first argument is still parsed, because its
// text form is "null".
Value factoryCreate(uint32_t count, const Value* args) {
    if (count == 0 || !args) return Value();
    String text(args[0].toString());
    StringBuffer sb(text);
    URL out;
    URL::parseText(sb.c_str(), out);
    return out;
}

uintptr_t factorySecond(const URL::Factory* f) { return f->word; }

}  // namespace

// Distinguishes four shapes in turn: no scheme, the file scheme, scheme plus "//" authority, and
// opaque. The first three go through make, while the opaque one fills its block directly. The
// string must not be null.
URL::URL(const String& s) {
    uint32_t len = s.length();
    uint32_t colon = find(s, ':', 0, len);
    uint32_t slash = find(s, '/', 0, len);
    // A colon counts as a scheme delimiter only from index 2 on and before the first slash. "C:/x"
    // and "a/b:c" are therefore paths.
    bool hasScheme = colon < len && colon >= 2 && colon < slash;
    const Value& E = emptyAtom();
    if (!hasScheme) {
        // Delimiters are located from the back, each search bounded by the previous hit, so a ';'
        // inside the query or a '?' inside the fragment does not split anything. For "a;b?c#d", h
        // is 5, q is 3 and p is 1, giving path a, params b, query c and fragment d.
        uint32_t h = find(s, '#', 0, len);
        uint32_t q = find(s, '?', 0, h);
        uint32_t p = find(s, ';', 0, q);
        String path = unesc(s, 0, p);
        const char* d = s.data();
        // A drive path gets a leading slash, so "C:/x" is stored as "/C:/x" and resolve treats it
        // as absolute. The test p > 2 comes first because it guarantees that the three characters
        // read exist.
        if (p > 2 && ((d[0] >= 'a' && d[0] <= 'z') || (d[0] >= 'A' && d[0] <= 'Z')) && d[1] == ':' &&
            d[2] == '/') {
            StringBuffer sb(64);
            sb.appendChar('/');
            sb.append(path);
            path = String::intern(sb.toString());
        }
        Value::operator=(makeParsed(Value(), E, E, E, 0, path, p < q ? unesc(s, p + 1, q) : String(E),
                                    q < h ? raw(s, q + 1, h) : String(E),
                                    h < len ? unesc(s, h + 1, len) : String(E)));
        return;
    }
    String scheme = raw(s, 0, colon);
    const char* d = s.data();
    if (scheme == atom(Atom::File)) {
        uint32_t start = (len >= 8 && d[5] == '/' && d[6] == '/' && d[7] == '/') ? 7 : 5;
        uint32_t h = find(s, '#', 0, len);
        if (start > h) start = h;
        Value::operator=(makeParsed(scheme, E, E, E, 0, unesc(s, start, h), E, E,
                                    h < len ? unesc(s, h + 1, len) : String(E)));
        return;
    }
    if (colon + 2 < len && d[colon + 1] == '/' && d[colon + 2] == '/') {
        uint32_t a = colon + 3;
        uint32_t e = find(s, '/', a, len);
        String path(E), params(E), query(E), fragment(E);
        if (e < len) {
            uint32_t f = find(s, '#', e + 1, len);
            uint32_t sq = find(s, '?', e + 1, f);
            uint32_t p = find(s, ';', e + 1, sq);
            path = unesc(s, e, p);
            if (p < sq) params = unesc(s, p + 1, sq);
            if (sq < f) query = raw(s, sq + 1, f);
            if (f < len) fragment = unesc(s, f + 1, len);
        }
        String user(E), password(E);
        uint32_t h0 = a;
        uint32_t at = find(s, '@', a, e);
        // Host parsing must begin after the '@'; otherwise the colon between user and password
        // would be taken for the port delimiter.
        if (at < e) {
            uint32_t u = find(s, ':', a, at);
            user = unesc(s, a, u);
            if (u < at) password = unesc(s, u + 1, at);
            h0 = at + 1;
        }
        uint32_t c = find(s, ':', h0, e);
        String host = unesc(s, h0, c);
        // Zero stands for no port, and composeText leaves such a port out.
        int32_t port = 0;
        if (c < e) {
            String portText = unesc(s, c + 1, e);
            parseInt(portText.data(), port, portText.data() + portText.length());
        }
        Value::operator=(makeParsed(scheme, user, password, host, port, path, params, query, fragment));
        return;
    }
    // Opaque: scheme:rest, kept raw.
    uint32_t h = find(s, '#', 0, len);
    // Bypasses make because composeText would put "://" after the scheme. The text is instead the
    // source up to '#', unchanged.
    Value u;
    URLStruct* p = static_cast<URLStruct*>(u.initStruct(&types::URL));
    new (p) URLStruct{scheme, E, E, E, 0, raw(s, colon + 1, h), E, E,
                      h < len ? unesc(s, h + 1, len) : String(E),
                      h < len ? raw(s, 0, h) : String::intern(s)};
    Value::operator=(static_cast<Value&&>(u));
}

// Null input is parsed as empty text, and the returned end pointer is then null too.
const char* URL::parseText(const char* z, URL& out) {
    String s(z ? z : "");
    out = URL(s);
    return z ? z + std::strlen(z) : z;
}

void URL::init(URLStruct& u, const Value& scheme, const Value& user, const Value& password,
               const Value& host, int32_t port, const Value& path, const Value& params,
               const Value& query, const Value& fragment) {
    // Constructs into raw memory, so u must not already hold a live payload. The text starts as
    // the empty atom and is composed only afterwards, since composeText reads the other fields. A
    // null scheme stays null because hasScheme depends on it.
    new (&u) URLStruct{scheme.isNull() ? Value() : Value(String::intern(String(scheme))),
                       internOrEmpty(user),
                       internOrEmpty(password),
                       internOrEmpty(host),
                       port,
                       internOrEmpty(path),
                       internOrEmpty(params),
                       internOrEmpty(query),
                       internOrEmpty(fragment),
                       emptyAtom()};
    u.text = composeText(u);
}

// If the payload were built inside the block and a step threw, dropping the block would run the
// destructor on fields that were not constructed. The temporary keeps such a block from existing.
URL URL::make(const Value& scheme, const Value& user, const Value& password, const Value& host,
              int32_t port, const Value& path, const Value& params, const Value& query,
              const Value& fragment) {
    // Build the payload before it is published in a block.
    alignas(URLStruct) unsigned char tmp[sizeof(URLStruct)];
    URLStruct* t = reinterpret_cast<URLStruct*>(tmp);
    init(*t, scheme, user, password, host, port, path, params, query, fragment);
    Value v;
    void* p;
    try {
        p = v.initStruct(&types::URL);
    } catch (...) {
        // No value owns the temporary yet, so its references must be dropped by hand before the
        // exception travels on.
        t->~URLStruct();
        throw;
    }
    new (p) URLStruct(static_cast<URLStruct&&>(*t));
    t->~URLStruct();
    return URL(v);
}

// Looks only at the text without the fragment, so a URL parsed from "#x" counts as empty.
bool URL::isEmpty() const { return isEmptyText(fields().text); }

// User and password are escaped in mode 1, because a plain ':' or '/' inside them would be read as
// a delimiter when the text is parsed again. They are written only if there is a host. The query
// goes in as stored, since escaping it would double the escapes it already contains.
String URL::composeText(const URLStruct& u) {
    StringBuffer sb(64);
    if (!u.scheme.isNull()) {
        sb.append(String(u.scheme));
        sb.append("://");
        if (!isEmptyText(u.host)) {
            if (!isEmptyText(u.user)) {
                appendEscaped(sb, u.user, 1);
                if (!isEmptyText(u.password)) {
                    sb.appendChar(':');
                    appendEscaped(sb, u.password, 1);
                }
                sb.appendChar('@');
            }
            appendEscaped(sb, u.host, 0);
            if (u.port != 0) {
                sb.appendChar(':');
                sb.appendInt(static_cast<int32_t>(u.port));
            }
        }
    }
    appendEscaped(sb, u.path, 0);
    if (!isEmptyText(u.params)) {
        sb.appendChar(';');
        appendEscaped(sb, u.params, 0);
    }
    if (!isEmptyText(u.query)) {
        sb.appendChar('?');
        sb.append(String(u.query));
    }
    return String::intern(sb.toString());
}

// Joins the fragment that the stored text leaves out; without a fragment the stored text itself is
// returned.
String URL::fullText(const URLStruct& u) {
    if (isEmptyText(u.fragment)) return String(u.text);
    StringBuffer sb(64);
    if (!u.text.isNull()) sb.append(String(u.text));
    sb.appendChar('#');
    appendEscaped(sb, u.fragment, 0);
    return sb.toString();
}

// Gives an empty string for a null URL or one without a scheme. An opaque URL also yields an empty
// string, because its user, host and port are blank.
String URL::authority(const URL& url) {
    if (url.isNull() || !url.hasScheme()) return String(emptyAtom());
    const URLStruct& u = url.fields();
    StringBuffer sb(64);
    if (!isEmptyText(u.user)) {
        appendEscaped(sb, u.user, 0);
        if (!isEmptyText(u.password)) {
            sb.appendChar(':');
            appendEscaped(sb, u.password, 0);
        }
        sb.appendChar('@');
    }
    appendEscaped(sb, u.host, 0);
    if (u.port != 0) {
        sb.appendChar(':');
        sb.appendInt(static_cast<int32_t>(u.port));
    }
    return sb.toString();
}

String URL::escape(const StringBuffer& b, int mode) {
    const unsigned char* d = reinterpret_cast<const unsigned char*>(b.data());
    uint32_t n = b.length();
    uint32_t i = 0;
    while (i < n && keptByEscape(d[i], mode)) ++i;
    // Text that needs no escaping is returned without building a second buffer.
    if (i == n) return b.toString();
    StringBuffer out(64);
    uint32_t kept = 0;
    for (; i < n; ++i) {
        if (keptByEscape(d[i], mode)) continue;
        // Copies the run of kept bytes since the last escape, then writes the escape itself. "a
        // b#" becomes "a%20b%23"; the append after the loop adds whatever follows the last escape.
        out.appendBytes(b.data() + kept, i - kept);
        char hex[4];
        std::snprintf(hex, sizeof hex, "%%%02X", d[i]);
        out.appendBytes(hex, 3);
        kept = i + 1;
    }
    out.appendBytes(b.data() + kept, n - kept);
    return out.toString();
}

String URL::unescape(const StringBuffer& b) {
    uint32_t n = b.length();
    uint32_t x = b.findFirstOf("%+", 2, 0, StringBuffer::kNpos);
    if (x == StringBuffer::kNpos) return b.toString();
    StringBuffer out(64);
    uint32_t start = 0;
    // Each pass appends the plain run before the hit, handles the hit and moves start beyond it.
    // '+' decodes to a space.
    while (x != StringBuffer::kNpos) {
        out.append(b.substring(start, x));
        if (b.data()[x] == '+') {
            out.appendChar(' ');
            start = x + 1;
        } else if (n - x < 3) {
            // An escape cut off by the end of the text becomes one '?', and its remaining
            // characters are dropped: "a%4" gives "a?".
            out.appendChar('?');
            start = n;
            break;
        } else {
            char two[3] = {b.data()[x + 1], b.data()[x + 2], 0};
            // 63 is the code of '?', which remains in v if sscanf finds no hex digit.
            unsigned int v = 63;
            std::sscanf(two, "%x", &v);
            out.appendChar(static_cast<char>(v & 0xFF));
            start = x + 3;
        }
        x = start < n ? b.findFirstOf("%+", 2, start, StringBuffer::kNpos) : StringBuffer::kNpos;
    }
    if (start < n) out.append(b.substringFrom(start));
    return out.toString();
}

// A reference with its own scheme wins outright; otherwise scheme, user, host and port come from
// the base. Both arguments must be non-null, as their payloads are read directly.
URL URL::resolve(const URL& base, const URL& ref) {
    if (ref.hasScheme()) return ref;
    const URLStruct& b = base.fields();
    const URLStruct& r = ref.fields();
    int32_t port = static_cast<int32_t>(b.port);
    // The reference consists of at most a fragment, so path, params and query of the base are
    // kept.
    if (isEmptyText(r.text))
        return make(b.scheme, b.user, b.password, b.host, port, b.path, b.params, b.query, r.fragment);
    String rpath(r.path);
    if (rpath.length() > 0 && rpath.data()[0] == '/')
        return make(b.scheme, b.user, b.password, b.host, port, r.path, r.params, r.query, r.fragment);
    // Replaces what follows the last slash of the base path: "/a/b" with reference "c" keeps "/a/"
    // and gives "/a/c". A base path without a slash contributes nothing.
    StringBuffer merged(64);
    if (!isEmptyText(b.path)) {
        String bpath(b.path);
        uint32_t last = bpath.lastIndexOf('/');
        if (last != String::kNpos) merged.appendBytes(bpath.data(), last + 1);
    }
    merged.append(rpath);
    String path = removeDotDots(merged.toString());
    return make(b.scheme, b.user, b.password, b.host, port, path, r.params, r.query, r.fragment);
}

// Answers two names with the URL itself. A null out turns the call into a plain test.
int URL::queryInterface(const TypeDescriptor*, void* payload, const Value& name, Value* out) {
    if (name == atom(Atom::XPathExpression) || name == atom(Atom::XPathExpressionOrSimpleType)) {
        if (out) *out = Value::fromPayload(payload);
        return 1;
    }
    return 0;
}

const URL::Factory& URL::factory() {
    static const Factory f = {factoryCreate, factorySecond, 0};
    return f;
}

// Drops the references held by the fields but leaves the memory alone, because Value::freeBlock
// releases the storage next.
void URL::destroyPayload(const TypeDescriptor*, void* payload) {
    static_cast<URLStruct*>(payload)->~URLStruct();
}

// dst is raw storage in a fresh clone, hence construction instead of assignment.
void URL::copyPayload(const TypeDescriptor*, void* dst, const void* src) {
    new (dst) URLStruct(*static_cast<const URLStruct*>(src));
}

// The printed form includes the fragment, unlike text().
void URL::toStringPayload(Value& out, const TypeDescriptor*, const void* payload) {
    out = fullText(*static_cast<const URLStruct*>(payload));
}

}  // namespace ovl
