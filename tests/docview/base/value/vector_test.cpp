/*
 * Tests vectors, tuples and sorted sets, mostly through their text form. Vectors and sets change
 * in place, while tuple operations build new tuples and leave their input alone. Capacities are
 * compared exactly, so a change to the growth rule must be matched here.
 */
#include "base/value/vector.h"

#include <gtest/gtest.h>

#include "base/value/string.h"

using namespace ovl;

namespace {

std::string text(const Value& v) {
    String s(v.toString());
    return std::string(s.data(), s.length());
}

TEST(VectorGrowth, ExactCapacities) {
    Vector v(0, 0);
    // A requested capacity of 0 is raised to 1, so the second append is the first to grow, and it
    // goes to 4.
    EXPECT_EQ(v.capacity(), 1u);
    v.append(Value::fromInt(1));
    v.append(Value::fromInt(2));
    EXPECT_EQ(v.capacity(), 4u);
    v.append(Value::fromInt(3));
    EXPECT_EQ(v.capacity(), 4u);

    v.setLength(10);
    // setLength grows to exactly the length asked for, and the added slots read as null.
    EXPECT_EQ(v.capacity(), 10u);
    for (uint32_t i = 3; i < 10; ++i) EXPECT_TRUE(v.at(i)->isNull());
    String s("held");
    *v.at(5) = s;
    // Shrinking must release the dropped elements, or s would keep a count of 2.
    v.setLength(2);
    EXPECT_EQ(s.block()->count(), 1u);

    Vector a(3, 4), b(5, 5);
    a.appendAll(b);
    // The 8 elements do not fit in a capacity of 4, and growth leaves spare room.
    EXPECT_EQ(a.capacity(), 13u);
    EXPECT_EQ(a.length(), 8u);
}

TEST(VectorOps, IndexPopInsertRemoveText) {
    Value x = String::intern("vx"), y = String::intern("vy");
    Vector v = Vector::of(x, y, x);
    EXPECT_EQ(v.indexOf(x), 0);
    EXPECT_EQ(v.indexOf(Value::fromInt(9)), -1);
    v.insertAt(1, Value::fromInt(7));
    // Insertion gives [vx,7,vy,vx], and removing the first leaves [7,vy,vx].
    v.removeAt(0);
    EXPECT_EQ(text(v), "[7,vy,vx]");
    EXPECT_EQ(v.pop(), x);
    EXPECT_EQ(v.last(), y);
    EXPECT_EQ(text(Vector::of(Value::fromInt(1), String("a"), Value())), "[1,a,null]");
    EXPECT_EQ(text(Vector(0, 0)), "[]");
    // The argument points into the vector's own storage, so it must survive any growth during the
    // append.
    v.append(*v.at(0));  // element of the vector itself
    EXPECT_EQ(text(v), "[7,vy,7]");
    Value* e = nullptr;
    // next() returns the cursor for the following call; 0 both starts the walk and marks its end.
    uint32_t n = 0, i = 0;
    while ((i = v.next(i, &e)) != 0) ++n;
    EXPECT_EQ(n, 3u);
    // An end beyond the length is cut to it.
    EXPECT_EQ(text(Vector::slice(v, 1, 99)), "[vy,7]");
}

TEST(VectorOps, CommonSubsequence) {
    Value a = String::intern("a"), b = String::intern("b"), c = String::intern("c");
    // Order counts: a comes first in one vector and last in the other, so it cannot join b and c.
    Vector lcs = Vector::commonSubsequence(Vector::of(a, b, c, b), Vector::of(b, c, a));
    EXPECT_EQ(text(lcs), "[b,c]");
    EXPECT_EQ(Vector::commonSubsequence(Vector::of(a), Vector(0, 0)), Vector::empty());
}

TEST(TupleOps, NewTuplesEachTime) {
    Tuple t = Tuple::of(Value::fromInt(1), Value::fromInt(2));
    Tuple u = Tuple::insertAt(t, 1, Value::fromInt(9));
    EXPECT_EQ(text(u), "1 9 2");
    EXPECT_EQ(text(t), "1 2");
    // Removing the only element leaves a block with an empty payload.
    EXPECT_EQ(Tuple::removeAt(Tuple::of(Value::fromInt(1)), 0).block()->size, 0u);
    EXPECT_TRUE(Tuple::contains(u, Value::fromInt(9)));
    EXPECT_FALSE(Tuple::contains(Tuple::empty(), Value::fromInt(9)));
    EXPECT_EQ(text(Tuple::append(t, String("x"))), "1 2 x");
    EXPECT_EQ(text(Tuple::slice(u, 1, 2)), "9 2");
    Vector v(0, 1);
    v.appendTuple(u);
    EXPECT_EQ(text(Tuple::fromVectorRange(v, 1, 3)), "9 2");
}

TEST(SetOps, SortedLookupModes) {
    Value w1 = Value::fromInt(1), w2 = Value::fromInt(2), w3 = Value::fromInt(3);
    Set s = Set::of(w3, w1, w2);
    EXPECT_EQ(*s.at(0), w1);
    EXPECT_EQ(*s.at(2), w3);
    // kRemove returns 0 although the element was there, whereas kInsert returns 1 even for an
    // element already present, without adding it again.
    EXPECT_EQ(Set::lookup(s, w2, Set::kRemove), 0);
    EXPECT_EQ(s.length(), 2u);
    EXPECT_EQ(Set::lookup(s, w1, Set::kInsert), 1);
    EXPECT_EQ(s.length(), 2u);
    EXPECT_EQ(Set::lookup(s, w2, Set::kFind), 0);
    // Words of very different magnitude (negative integers, blocks, floats)
    // keep one consistent order.
    Value items[] = {Value::fromInt(-5), String::intern("set-a"), Value::fromDouble(1.5),
                     Value::fromInt(Value::kMaxInt), Value::fromDouble(-2.5)};
    Set big = Set::fromArray(nullptr, 0, 0);
    for (const Value& v : items) EXPECT_EQ(Set::lookup(big, v, Set::kInsert), 1);
    for (const Value& v : items) EXPECT_EQ(Set::lookup(big, v, Set::kFind), 1);
    // Strict order between neighbours also proves that there are no duplicates.
    for (uint32_t i = 1; i < big.length(); ++i) EXPECT_TRUE(wordBefore(big.at(i - 1)->word(), big.at(i)->word()));
}

}  // namespace
