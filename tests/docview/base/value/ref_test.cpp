/*
 * Tests references, which are values wrapping another value in plain, mutable, cached, lazy or
 * weak form, along with qualified names and type lookup. Unwrapping yields the inner value, and a
 * lazy reference first runs its producer if it holds nothing. Cached kinds can lose their content
 * through the type's cache hook, and the runtime keeps them in a list that can be walked. That
 * walk has one shared position, so it has to be rewound first.
 */
#include "base/value/ref.h"

#include <gtest/gtest.h>

#include <vector>

#include "base/value/atoms.h"
#include "base/value/string.h"
#include "base/value/types.h"

using namespace ovl;

namespace {

std::string str(const Value& v) {
    String s(v.toString());
    return std::string(s.data(), s.length());
}

// Counts producer runs across the whole process, so a test that reads it must reset it first.
int g_runs = 0;
void producer(Value& out, Value* state) {
    ++g_runs;
    out = String("made");
    (void)state;
}

TEST(RefTypes, KindsAndQueries) {
    EXPECT_TRUE(Ref::make(Value::fromInt(1), 6).isStruct(&types::CacheRef));
    EXPECT_TRUE(Ref::make(Value::fromInt(1), 1).isStruct(&types::MutableRef));
    Value r = Ref::make(Value::fromInt(5), 0);
    EXPECT_EQ(str(r), "5");
    Value out = String("untouched");
    EXPECT_EQ(r.query(atom(Atom::ValueRef), &out), 1);
    // A query for the reference's own type answers 1 without writing to the output.
    EXPECT_EQ(str(out), "untouched");
    EXPECT_EQ(r.query(atom(Atom::MutableRefAccessor), &out), 0);
    // Names are matched as atoms, so equal text that was not interned finds nothing.
    EXPECT_EQ(r.query(String("Value"), &out), 0);  // not interned
    EXPECT_EQ(r.unwrap(), Value::fromInt(5));

    Value m = Ref::make(String("old"), 1);
    // Changes the wrapped value in place; m remains the same reference.
    Ref::set(m, String("new"));
    EXPECT_EQ(str(m.unwrap()), "new");
}

TEST(RefTypes, LazyEvaluation) {
    g_runs = 0;
    // A null start value means nothing has been produced yet. The first unwrap runs the producer,
    // and the second reuses the stored result.
    Value lazy = Ref::makeLazy(Value(), producer, false);
    EXPECT_EQ(str(lazy.unwrap()), "made");
    EXPECT_EQ(str(lazy.unwrap()), "made");
    EXPECT_EQ(g_runs, 1);

    // A start value that is already present is returned as it is, so the count stays at 1.
    Value known = Ref::makeLazy(String("given"), producer, false);
    EXPECT_EQ(str(known.unwrap()), "given");
    EXPECT_EQ(g_runs, 1);

    Value cached = Ref::makeLazy(Value(), producer, true);
    EXPECT_EQ(str(cached.unwrap()), "made");
    EXPECT_EQ(g_runs, 2);
    auto* d = cached.block()->descriptor();
    // The hook empties the cached reference, and the next unwrap has to run the producer again,
    // the third run in all.
    d->cacheHook(d, cached.payload());
    EXPECT_EQ(str(cached.unwrap()), "made");
    EXPECT_EQ(g_runs, 3);
}

TEST(RefTypes, CacheHookAndTrackedWalk) {
    String target("shared");
    // A second owner besides c1. The hook keeps a value that someone else still holds and drops it
    // once c1 is the last holder.
    Value held = target;
    Value c1 = Ref::make(target, 2);
    Value c2 = Ref::make(Value::fromInt(1), 2);
    target = String();
    auto* d = c1.block()->descriptor();
    d->cacheHook(d, c1.payload());
    EXPECT_EQ(str(c1.unwrap()), "shared");  // still held elsewhere
    held.reset();
    d->cacheHook(d, c1.payload());
    EXPECT_TRUE(c1.unwrap().isNull());

    // Walk the tracked cache blocks: both appear in insertion order, then
    // the pass ends and the flag returns to 0.
    Runtime::instance->rewindTracked();
    int flag = 0;
    std::vector<Value> seen;
    for (;;) {
        // Declared inside the loop so that each block's reference is released before the next
        // step.
        Value out;
        Runtime::instance->nextTracked(flag, out);
        if (out.isNull()) break;
        EXPECT_EQ(flag, 1);
        // Other cache references may be alive in the process, so only these two are collected.
        if (out == c1 || out == c2) seen.push_back(out);
    }
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0], c1);
    EXPECT_EQ(seen[1], c2);
    EXPECT_EQ(flag, 0);
}

TEST(RefTypes, TrackedPassOverNoCacheBlocks) {
    Runtime::instance->rewindTracked();
    int flag = 0;
    Value out;
    // The comma operator makes the call before its result is tested; the bound stops a walk that
    // never ends.
    for (int i = 0; i < 100000 && (Runtime::instance->nextTracked(flag, out), !out.isNull()); ++i) out.reset();
    // Ends with nothing and the flag back at 0, whether the list was empty or not.
    EXPECT_TRUE(out.isNull());
    EXPECT_EQ(flag, 0);
}

TEST(RefTypes, WeakQNameAndTypeNames) {
    Value token;
    token.newToken();
    EXPECT_TRUE(Ref::makeWeak(token).isNull());  // no built-in type offers a weak slot
    // An empty or null prefix also drops the colon.
    EXPECT_EQ(str(QName::make(String(""), String("p"))), "p");
    EXPECT_EQ(str(QName::make(String("x"), String("p"))), "x:p");
    EXPECT_EQ(str(QName::make(Value(), String("p"))), "p");

    // The atom's name need not match the type's: Long finds Int64 and Buffer finds BufferStruct.
    struct Case {
        Atom name;
        const TypeDescriptor* type;
    } cases[] = {{Atom::Buffer, &types::BufferStruct}, {Atom::Double, &types::Double},
                 {Atom::Long, &types::Int64},          {Atom::Dict, &types::Dict},
                 {Atom::URL, &types::URL},             {Atom::WeakRef, &types::WeakRef},
                 {Atom::LazyCacheRef, &types::LazyCacheRef}};
    for (const Case& c : cases) EXPECT_EQ(Runtime::instance->typeByName(atom(c.name)), c.type);
    EXPECT_EQ(Runtime::instance->typeByName(String("Dict")), nullptr);
    // An atom that names no type gives null, just like a string that is not an atom.
    EXPECT_EQ(Runtime::instance->typeByName(atom(Atom::True)), nullptr);
    // The types are already registered, as the lookups above show, and a repeated call still
    // returns 0.
    EXPECT_EQ(registerTypes(), 0);
}

}  // namespace
