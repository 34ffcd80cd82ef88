/*
 * Tests the shared runtime beneath all values: its start-up counter, the table of interned strings
 * (atoms), the pooled allocator, the hash function and reference counting. Many checks record a
 * baseline of bytes or atoms, do some work and expect the same figure afterwards, so a leaked
 * reference shows up as a difference. The stress test does this with two threads on the same
 * runtime. The baselines are process-wide, so nothing else may create or free values while such a
 * test runs.
 */
#include "base/value/runtime.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <thread>
#include <vector>

#include "base/value/atoms.h"
#include "base/value/buffer.h"
#include "base/value/date.h"
#include "base/value/dict.h"
#include "base/value/string.h"
#include "base/value/string_buffer.h"
#include "base/value/url.h"
#include "base/value/vector.h"

using namespace ovl;

namespace {

TEST(RuntimeInit, CounterCountsRegistrations) {
    // Every translation unit holding a registration has counted by now.
    uint32_t before = Runtime::initCount();
    EXPECT_GE(before, 1u);
    {
        // The count rises with the object's construction and falls at the end of the scope. It
        // never reaches zero here, so the runtime instance stays alive.
        Runtime::Registration extra;
        EXPECT_EQ(Runtime::initCount(), before + 1);
    }
    EXPECT_EQ(Runtime::initCount(), before);
    ASSERT_NE(Runtime::instance, nullptr);
}

TEST(RuntimeAtoms, BuiltinTable) {
    EXPECT_EQ(Runtime::builtinAtomCount(), 1499u);
    EXPECT_EQ(Runtime::instance->atomTableSize(), 4096u);
    // Index 0 means "not an atom", so built-in atoms are numbered from 1 and an Atom constant's
    // index is its value plus one.
    EXPECT_TRUE(Runtime::instance->atomByIndex(0).isNull());
    EXPECT_EQ(Runtime::instance->atomByIndex(1), atom(Atom::Empty));
    const Value& t = atom(Atom::True);
    // Built-in atoms start with a large count. Reading exactly 1000 also shows that atom() adds no
    // owner, as t is only a reference.
    EXPECT_EQ(t.block()->count(), 1000u);
    EXPECT_EQ(t.block()->type(), BlockType::Ascii);
    EXPECT_EQ(String(t).atomIndex(), uint32_t(Atom::True) + 1);
}

TEST(RuntimeAtoms, InternFindsBuiltinAndKeepsCopyPlain) {
    String fresh("true");
    String a = String::intern(fresh);
    EXPECT_EQ(a, atom(Atom::True));
    // The existing atom is returned and the string passed in stays an ordinary one.
    EXPECT_EQ(fresh.atomIndex(), 0u);
    EXPECT_EQ(String::intern(a), a);
}

TEST(RuntimeAtoms, FreedAtomIsRemovedAndIndexRecycled) {
    uint32_t baseCount = Runtime::instance->atomCount();
    // Kept outside the scope, because the index is looked up again after its atom has died.
    uint32_t index;
    {
        String a = String::intern("dynamic-atom-one");
        index = a.atomIndex();
        // Indexes up to 1499 belong to the built-in atoms.
        EXPECT_GT(index, 1499u);
        EXPECT_EQ(Runtime::instance->atomByIndex(index), a);
        EXPECT_EQ(Runtime::instance->atomCount(), baseCount + 1);
    }
    EXPECT_EQ(Runtime::instance->atomCount(), baseCount);
    // The table does not keep an atom alive: when the last owner goes, both its entry and its
    // index are freed.
    EXPECT_TRUE(Runtime::instance->atomByIndex(index).isNull());
    String again("dynamic-atom-one");
    String b = String::intern(again);
    EXPECT_EQ(b, again);  // the new string became the atom
    // The released index is handed to the next new atom, so an index is only meaningful while its
    // atom lives.
    EXPECT_EQ(b.atomIndex(), index);
}

TEST(RuntimeAtoms, GrowthKeepsEveryAtomFindable) {
    uint32_t baseCount = Runtime::instance->atomCount();
    // Holds the atoms alive; without it each would be freed before the next was made.
    std::vector<String> atoms;
    for (int i = 0; i < 5000; ++i) atoms.push_back(String::intern(("grow-" + std::to_string(i)).c_str()));
    // 1499 built-in and 5000 new atoms make 6499, more than 4096 slots, so the table must have
    // grown.
    EXPECT_GE(Runtime::instance->atomTableSize(), 8192u);
    for (int i = 0; i < 5000; ++i) {
        EXPECT_EQ(String::intern(("grow-" + std::to_string(i)).c_str()), atoms[i]);
        // Growth moves table entries but must leave atom indexes as they were.
        EXPECT_EQ(Runtime::instance->atomByIndex(atoms[i].atomIndex()), atoms[i]);
    }
    atoms.clear();
    EXPECT_EQ(Runtime::instance->atomCount(), baseCount);
}

TEST(RuntimeAlloc, PoolBoundaryAndBytesInUse) {
    uint64_t base = Runtime::instance->bytesInUse();
    void* a = Runtime::instance->alloc(Runtime::kPoolMax);
    void* b = Runtime::instance->alloc(Runtime::kPoolMax + 1);
    EXPECT_TRUE(Runtime::inArena(a));
    EXPECT_FALSE(Runtime::inArena(b));
    // Usage grows by the sizes asked for, kPoolMax + (kPoolMax + 1), whichever way each request
    // was served.
    EXPECT_EQ(Runtime::instance->bytesInUse(), base + 2 * Runtime::kPoolMax + 1);
    // The caller passes the size again on release, and it must be the size that was allocated.
    Runtime::instance->free(Runtime::kPoolMax, a);
    Runtime::instance->free(Runtime::kPoolMax + 1, b);
    EXPECT_EQ(Runtime::instance->bytesInUse(), base);
    // Freed chunks are reused by their class.
    void* c = Runtime::instance->alloc(Runtime::kPoolMax);
    EXPECT_EQ(c, a);
    Runtime::instance->free(Runtime::kPoolMax, c);
}

TEST(RuntimeAlloc, SmallestClassHoldsALink) {
    void* a = Runtime::instance->alloc(1);
    void* b = Runtime::instance->alloc(1);
    // A free chunk stores a pointer to the next one, so even one-byte requests must lie at least a
    // pointer's width apart.
    EXPECT_GE(static_cast<size_t>(std::abs(static_cast<char*>(b) - static_cast<char*>(a))),
              sizeof(void*));
    Runtime::instance->free(1, a);
    Runtime::instance->free(1, b);
}

TEST(RuntimeHash, Lookup2KnownValues) {
    // Values from an independent lookup2 computation (covers the 12-byte
    // rounds and every tail length branch used).
    EXPECT_EQ(hashBytes("", 0, 0), 0xbd49d10du);
    EXPECT_EQ(hashBytes("a", 1, 0), 0x29eec818u);
    // Twelve bytes make one full round with an empty tail; the 25 bytes below make two rounds and
    // a tail of one.
    EXPECT_EQ(hashBytes("hello world!", 12, 0), 0x1eccb293u);
    EXPECT_EQ(hashBytes("The quick brown fox jumps", 25, 0), 0x728393b1u);
}

// Both app threads make values and atoms; the shared state must stay
// consistent and return to its baseline.
TEST(RuntimeStress, MillionMixedValuesAcrossThreads) {
    uint64_t baseBytes = Runtime::instance->bytesInUse();
    uint32_t baseAtoms = Runtime::instance->atomCount();
    auto work = [](unsigned seed, int n) {
        std::mt19937 rng(seed);
        // Each worker owns 256 slots. Overwriting a slot releases its old value, so creation and
        // destruction are mixed throughout.
        std::vector<Value> live(256);
        for (int i = 0; i < n; ++i) {
            size_t slot = rng() % live.size();
            switch (rng() % 12) {
            case 0: live[slot] = String(std::string(rng() % 60, 'x').c_str()); break;
            // Both threads draw from the same 500 names, so they look up, create and free the same
            // atoms at the same time.
            case 1: live[slot] = String::intern(("s" + std::to_string(rng() % 500)).c_str()); break;
            case 2: live[slot] = Value::fromDouble(rng() * 0.001); break;
            case 3: live[slot] = live[rng() % live.size()]; break;
            case 4: {
                Vector v(0, rng() % 4);
                // A new container refers only to values made before it, so no cycle can form and
                // the counts can drop to zero.
                for (unsigned k = rng() % 6; k > 0; --k) v.append(live[rng() % live.size()]);
                live[slot] = v;
                break;
            }
            case 5: {
                Dict d(1);
                // Up to 29 insertions over 40 possible keys are enough to take some dictionaries
                // past 16 pairs and into the hash form.
                for (unsigned k = rng() % 30; k > 0; --k) d.set(Value::fromInt(int(rng() % 40)), live[rng() % live.size()]);
                live[slot] = d;
                break;
            }
            case 6: {
                StringBuffer b(8);
                for (unsigned k = rng() % 5; k > 0; --k) b.appendInt(int32_t(rng()));
                live[slot] = b.toValue();
                break;
            }
            case 7: live[slot] = Buffer::fromBytes("bytes", rng() % 6); break;
            case 8: live[slot] = URL(String("ab://h/p/q#f")); break;
            case 9: live[slot] = Date::makeValue(int64_t(rng()) * 1000); break;
            case 10: live[slot] = Tuple::of(live[rng() % live.size()], Value::fromInt(1)); break;
            default: live[slot].reset(); break;
            }
        }
    };
    std::thread t1(work, 1, 500000), t2(work, 2, 500000);
    t1.join();
    t2.join();
    // By now both workers have returned and destroyed their slots, so nothing they made should
    // remain.
    EXPECT_EQ(Runtime::instance->bytesInUse(), baseBytes);
    EXPECT_EQ(Runtime::instance->atomCount(), baseAtoms);
}

TEST(ValueCounting, CountSticksAtMaximumInsteadOfWrapping) {
    String s("sticky");
    Block* b = s.block();
    // The string already has one reference, so adding the full mask would overflow the count
    // field; it stops at the maximum instead.
    retainBlock(b, Block::kCountMask);  // saturates
    EXPECT_EQ(b->count(), Block::kCountMask);
    releaseBlock(b);
    // At the maximum the true number of owners is unknown, so a release no longer lowers the
    // count.
    EXPECT_EQ(b->count(), Block::kCountMask);
    // The block now lives for the process; drop the slot without freeing.
    (void)s.release();
}

}  // namespace
