/*
 * Exercises a dictionary that keeps few pairs in a sorted array and turns into a hash table when a
 * full array needs another slot. The first tests look straight into the payload to pin capacities,
 * cleared slots and the hash bookkeeping. The later ones use set, get and remove against a
 * std::map model, then check that all memory comes back. Payload references taken early stay in
 * use while the dictionary changes, so they show each new state.
 */
#include "base/value/dict.h"

#include <gtest/gtest.h>

#include <map>
#include <random>

#include "base/value/string.h"

using namespace ovl;

namespace {

std::string text(const Value& v) {
    String s(v.toString());
    return std::string(s.data(), s.length());
}

TEST(DictSorted, OrderRemovalAndSwitchToHash) {
    Dict d(1);
    for (int k : {7, 3, 5}) d.set(Value::fromInt(k), Value::fromInt(k * 10));
    DictStruct& p = d.payloadRef();
    EXPECT_EQ(p.pairs[0].key, Value::fromInt(3));
    EXPECT_EQ(p.pairs[2].key, Value::fromInt(7));
    d.remove(Value::fromInt(5));
    EXPECT_EQ(p.count, 2u);
    // Removing 5 from 3, 5, 7 leaves two pairs, and the vacated last slot is nulled so it holds no
    // stale reference.
    EXPECT_TRUE(p.pairs[2].key.isNull());
    EXPECT_TRUE(p.pairs[2].value.isNull());

    Dict g(1);
    for (int k = 0; k < 16; ++k) g.set(Value::fromInt(k), Value::fromInt(k));
    EXPECT_FALSE(g.isHashed());
    EXPECT_EQ(g.payloadRef().capacity, 16u);
    // Sixteen pairs fill the array exactly; the seventeenth key forces the switch.
    g.set(Value::fromInt(16), Value::fromInt(16));
    EXPECT_TRUE(g.isHashed());
    EXPECT_EQ(g.payloadRef().capacity, 32u);
    EXPECT_EQ(g.count(), 17u);

    Dict ten(10);
    // A start size of 10 doubles to 20 and stays sorted. The 21st key moves to 64 slots, a power
    // of two, not to 40.
    for (int k = 0; k < 20; ++k) ten.set(Value::fromInt(k), Value::fromInt(k));
    EXPECT_FALSE(ten.isHashed());
    EXPECT_EQ(ten.payloadRef().capacity, 20u);
    ten.set(Value::fromInt(20), Value::fromInt(20));
    EXPECT_TRUE(ten.isHashed());
    EXPECT_EQ(ten.payloadRef().capacity, 64u);
}

TEST(DictHash, RebuildDeletedReuseAndClear) {
    Dict d(1);
    DictStruct& p = d.payloadRef();
    // Forces the hash form while empty, so the counts below start from a known 32-slot table.
    DictStruct::resize(p, 32, true);
    for (int k = 0; k < 24; ++k) d.set(Value::fromInt(k), Value::fromInt(k));
    // hashState reads one more than the number of used slots: 24 keys give 25, and a cleared table
    // gives 1.
    EXPECT_EQ(p.hashState, 25u);
    d.set(Value::fromInt(100), Value::fromInt(1));
    EXPECT_EQ(p.capacity, 64u);  // 24 live pairs: grow

    Dict few(1);
    DictStruct& q = few.payloadRef();
    DictStruct::resize(q, 32, true);
    for (int k = 0; k < 24; ++k) few.set(Value::fromInt(k), Value::fromInt(k));
    for (int k = 0; k < 20; ++k) few.remove(Value::fromInt(k));
    EXPECT_EQ(q.hashState, 25u);  // deleted slots still count
    // A new key takes the first deleted slot on its path when there is one;
    // otherwise, with few live pairs, the table is rebuilt at the same size.
    few.set(Value::fromInt(1000), Value::fromInt(1));
    // Holds on either path, so the check does not depend on where key 1000 lands.
    EXPECT_EQ(q.capacity, 32u);
    EXPECT_EQ(few.get(Value::fromInt(1000)), Value::fromInt(1));

    uint32_t size = p.capacity;
    // Clearing drops the pairs but keeps the 64 slots for reuse.
    DictStruct::clear(p);
    EXPECT_EQ(p.hashState, 1u);
    EXPECT_EQ(p.capacity, size);
    EXPECT_TRUE(d.get(Value::fromInt(3)).isNull());
}

TEST(DictOps, TextMergeCopyAndDuplicates) {
    Value a = String::intern("a"), b = String::intern("b");
    Dict d(2);
    d.set(a, Value::fromInt(1));
    d.set(b, String("x"));
    std::string t = text(d);
    // Either order passes, so the test does not rely on how string keys are arranged.
    EXPECT_TRUE(t == "a:1;b:x" || t == "b:x;a:1");
    EXPECT_EQ(text(Dict(1)), "");

    Dict dst(1);
    dst.set(a, Value::fromInt(5));
    // A key with a null value counts as unfilled: with false as the last argument, merge keeps the
    // existing 5 for a but takes "x" for b.
    dst.set(b, Value());
    DictStruct::merge(dst.payloadRef(), d.payloadRef(), false);
    EXPECT_EQ(dst.get(a), Value::fromInt(5));
    EXPECT_EQ(text(dst.get(b)), "x");

    Value copy = d;
    // Values compare by identity here, so the separate copy differs from d although its contents
    // match.
    copy.makeUnique();
    EXPECT_NE(copy, d);
    EXPECT_EQ(Dict(copy).get(a), Value::fromInt(1));

    Value keys[] = {a, a}, values[] = {Value::fromInt(1), Value::fromInt(2)};
    Value dup;
    DictStruct* p = static_cast<DictStruct*>(dup.initStruct(d.block()->descriptor()));
    DictStruct::fromArrays(*p, keys, values, 2);
    // fromArrays stores pairs as given; the repeated key is counted twice.
    EXPECT_EQ(p->count, 2u);
}

// Random inserts and removals against std::map, through every growth and
// the sorted-to-hash switch.
TEST(DictModel, AgreesWithStdMap) {
    std::mt19937 rng(11);
    for (uint32_t initial : {1u, 10u, 20u}) {
        Dict d(initial);
        std::map<int, int> ref;
        for (int i = 0; i < 100000; ++i) {
            int k = static_cast<int>(rng() % 3000) - 1500;
            if (rng() % 3 == 0) {
                d.remove(Value::fromInt(k));
                ref.erase(k);
            } else {
                int v = static_cast<int>(rng() % 1000);
                d.set(Value::fromInt(k), Value::fromInt(v));
                ref[k] = v;
            }
            // A full comparison is slow, so it runs at intervals and whenever 21 keys are live,
            // the size at which a dictionary started at 10 became hashed above.
            if (i % 9973 == 0 || ref.size() == 21) {
                ASSERT_EQ(d.count(), ref.size());
                for (auto& kv : ref) ASSERT_EQ(d.get(Value::fromInt(kv.first)), Value::fromInt(kv.second));
            }
        }
        ASSERT_EQ(d.count(), ref.size());
        size_t seen = 0;
        const Value* k;
        Value* v;
        // The cursor starts at 0, each call returns the position to continue from, and 0 again
        // means the end.
        for (uint32_t i = DictStruct::nextEntry(d.payloadRef(), 0, &k, &v); i;
             i = DictStruct::nextEntry(d.payloadRef(), i, &k, &v)) {
            ASSERT_EQ(ref.at(k->asInt()), v->asInt());
            ++seen;
        }
        // With the lookups above, equal counts show that no pair was skipped.
        EXPECT_EQ(seen, ref.size());
    }
}

TEST(DictModel, StringKeysHoldReferences) {
    // Taken before the inner scope, so the final check covers the table, the values and the
    // interned keys together.
    uint64_t base = Runtime::instance->bytesInUse();
    {
        Dict d(1);
        for (int i = 0; i < 200; ++i) {
            String k = String::intern(("key" + std::to_string(i)).c_str());
            d.set(k, String(("value" + std::to_string(i)).c_str()));
        }
        EXPECT_EQ(text(d.get(String::intern("key42"))), "value42");
        for (int i = 0; i < 200; i += 2) d.remove(String::intern(("key" + std::to_string(i)).c_str()));
        EXPECT_EQ(d.count(), 100u);
    }
    EXPECT_EQ(Runtime::instance->bytesInUse(), base);
}

}  // namespace
