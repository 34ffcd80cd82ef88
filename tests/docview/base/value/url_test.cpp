/*
 * Checks how URL text is split into components, written back in canonical form, escaped, unescaped
 * and resolved against a base. Parsing stores decoded components for hierarchical URLs, and text()
 * rebuilds the canonical form from them without the fragment, which only toString() adds.
 * Resolution is tested on parsed URLs, so it depends on the parsing rules checked first.
 */
#include "base/value/url.h"

#include <gtest/gtest.h>

#include "base/value/atoms.h"
#include "base/value/string_buffer.h"

using namespace ovl;

namespace {

std::string str(const Value& v) {
    // A null component gets its own marker, so that a missing scheme can be told from an empty
    // string.
    if (v.isNull()) return "<null>";
    String s(v);
    return std::string(s.data(), s.length());
}

URL parse(const char* t) { return URL(String(t)); }

TEST(URLParse, ComponentTable) {
    struct Case {
        const char* text;
        const char *scheme, *user, *password, *host;
        int port;
        const char *path, *params, *query, *fragment, *canonical;
    } cases[] = {
        {"ab://us%20r:pw@host.x:8080/d1/f.ext;p=1?q=a+b#frag", "ab", "us r", "pw", "host.x", 8080,
         "/d1/f.ext", "p=1", "q=a+b", "frag", "ab://us%20r:pw@host.x:8080/d1/f.ext;p=1?q=a+b"},
        {"ab://host?x", "ab", "", "", "host?x", 0, "", "", "", "", "ab://host%3Fx"},
        {"urn:a%41:b#f", "urn", "", "", "", 0, "a%41:b", "", "", "f", "urn:a%41:b"},
        {"c:/dir/f", "<null>", "", "", "", 0, "/c:/dir/f", "", "", "", "/c:/dir/f"},
        {"file:///sdcard/x%20y", "file", "", "", "", 0, "/sdcard/x y", "", "", "", "file:///sdcard/x%20y"},
        {"file:/x", "file", "", "", "", 0, "/x", "", "", "", "file:///x"},
        {"file://host/x", "file", "", "", "", 0, "//host/x", "", "", "", "file:////host/x"},
        {"FILE:///x", "FILE", "", "", "", 0, "/x", "", "", "", "FILE:///x"},
        {"ab://h:notnum/x", "ab", "", "", "h", 0, "/x", "", "", "", "ab://h/x"},
        {"rel/p;q?r#s", "<null>", "", "", "", 0, "rel/p", "q", "r", "s", "rel/p;q?r"},
        {"", "<null>", "", "", "", 0, "", "", "", "", ""},
        {"ab:", "ab", "", "", "", 0, "", "", "", "", "ab:"},
    };
    for (const Case& c : cases) {
        URL u = parse(c.text);
        EXPECT_EQ(str(u.fields().scheme), c.scheme) << c.text;
        EXPECT_EQ(str(u.user()), c.user) << c.text;
        EXPECT_EQ(str(u.password()), c.password) << c.text;
        EXPECT_EQ(str(u.host()), c.host) << c.text;
        EXPECT_EQ(u.port(), c.port) << c.text;
        EXPECT_EQ(str(u.path()), c.path) << c.text;
        EXPECT_EQ(str(u.params()), c.params) << c.text;
        EXPECT_EQ(str(u.query()), c.query) << c.text;
        EXPECT_EQ(str(u.fragment()), c.fragment) << c.text;
        EXPECT_EQ(str(u.text()), c.canonical) << c.text;
        // A nonzero atom index shows that the path is interned, the empty path included.
        EXPECT_NE(u.path().atomIndex(), 0u) << c.text;
    }
    URL full = parse("ab://h/p#f g");
    EXPECT_EQ(str(full.toString()), "ab://h/p#f%20g");
}

TEST(URLEscape, Modes) {
    // Mode 0 keeps '/' and ':' so that a whole path survives; mode 1 escapes them too. Both escape
    // '@', '?', the space and the non-ASCII byte.
    StringBuffer b{String("a/b:c@d?e\xC3 f")};
    EXPECT_EQ(str(URL::escape(b, 0)), "a/b:c%40d%3Fe%C3%20f");
    EXPECT_EQ(str(URL::escape(b, 1)), "a%2Fb%3Ac%40d%3Fe%C3%20f");
    String plain("plain");
    EXPECT_EQ(URL::escape(StringBuffer(plain), 0), plain);
}

TEST(URLEscape, UnescapeTable) {
    // A malformed escape becomes one question mark, whether it is cut short ("%4", "x%") or has
    // bad digits ("%zz").
    struct Case {
        const char *in, *out;
    } cases[] = {{"a+b%41", "a bA"}, {"%4", "?"}, {"%zz", "?"}, {"x%", "x?"}, {"none", "none"},
                 {"%41%42", "AB"},   {"+", " "}};
    for (const Case& c : cases) EXPECT_EQ(str(URL::unescape(StringBuffer(String(c.in)))), c.out) << c.in;
}

TEST(URLResolve, Table) {
    // The base loses its last segment, then each "../" removes one directory, but never the first
    // one. From /aa/b/ the reference "../../x" drops b, and the second "../" stays in the text:
    // /aa/../x. From /aa/bb/cc/ both can be applied, giving /aa/x. A bare "#f" keeps the base
    // document and changes only the fragment.
    struct Case {
        const char *base, *ref, *text, *fragment;
    } cases[] = {
        {"ab://h/dir/doc.html", "img.png", "ab://h/dir/img.png", ""},
        {"ab://h/aa/bb/c", "../x", "ab://h/aa/x", ""},
        {"ab://h/aa/c", "../x", "ab://h/aa/../x", ""},
        {"ab://h/dir/doc", "#f", "ab://h/dir/doc", "f"},
        {"ab://h/", "a", "ab://h/a", ""},
        {"ab://h/a/b", "/x", "ab://h/x", ""},
        {"ab://h/a/b", "zz://other/y", "zz://other/y", ""},
        {"ab://h/aa/b/c", "../../x", "ab://h/aa/../x", ""},
        {"ab://h/aa/bb/cc/d", "../../x?q", "ab://h/aa/x?q", ""},
    };
    for (const Case& c : cases) {
        URL r = URL::resolve(parse(c.base), parse(c.ref));
        EXPECT_EQ(str(r.text()), c.text) << c.base << " + " << c.ref;
        EXPECT_EQ(str(r.fragment()), c.fragment) << c.base << " + " << c.ref;
    }
}

TEST(URLValue, QueryFactoryAndAuthority) {
    URL u = parse("ab://us:pw@h:81/x");
    Value out;
    // A type name the URL answers to gives 1 and stores the URL itself; another gives 0.
    EXPECT_EQ(u.query(atom(Atom::XPathExpression), &out), 1);
    EXPECT_EQ(out, u);
    EXPECT_EQ(u.query(atom(Atom::Value), &out), 0);
    EXPECT_EQ(str(URL::authority(u)), "us:pw@h:81");
    EXPECT_EQ(str(URL::authority(parse("rel"))), "");
    Value arg = String("ab://f/y");
    URL made(URL::factory().create(1, &arg));
    EXPECT_EQ(str(made.path()), "/y");
    Value copy = u;
    // The copy shares its block with u, so this has to clone it, and the clone must still give the
    // full text.
    copy.makeUnique();
    EXPECT_EQ(str(URL(copy).text()), "ab://us:pw@h:81/x");
}

}  // namespace
