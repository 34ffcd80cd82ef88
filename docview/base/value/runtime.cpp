/*
 * Provides the storage and identity services beneath the value classes: a pool for small chunks
 * with malloc behind it, a ring of tracked blocks, and a table that maps equal string texts to one
 * block with a stable index. The pool and the ring live in file statics and need no runtime
 * object, while the atom table belongs to the single Runtime, which the first InitRegistration
 * builds in static storage. Pool, ring and table each have their own mutex. Construction sets up
 * the pools, then the table, then the compiled-in atoms, whose indexes depend on their being
 * interned first and in order.
 */
#include "base/value/runtime.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>

#include "base/value/atoms.h"
#include "base/value/buffer.h"
#include "base/value/types.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#define OVL_POISON(p, n) ASAN_POISON_MEMORY_REGION((p), (n))
#define OVL_UNPOISON(p, n) ASAN_UNPOISON_MEMORY_REGION((p), (n))
#else
#define OVL_POISON(p, n) ((void)(p), (void)(n))
#define OVL_UNPOISON(p, n) ((void)(p), (void)(n))
#endif

namespace ovl {

Runtime* Runtime::instance = nullptr;

namespace {

// ---- pooled allocator (process-wide, usable before and after the runtime) ----

constexpr size_t kClasses = Runtime::kPoolMax / Runtime::kGranule;
static_assert(Runtime::kGranule >= sizeof(void*), "a chunk must hold its free-list link");

alignas(16) unsigned char g_arena[Runtime::kArenaSize];
size_t g_bump = 0;
void* g_freeHeads[kClasses];
bool g_poolsReady = false;
// Sum of the sizes as requested, not of the rounded chunks. It includes requests that fell through
// to malloc, but not storage from rawAlloc.
uint64_t g_bytesInUse = 0;
std::mutex g_poolMutex;

// Rounds up to whole granules. With 8-byte granules a request of 13 becomes 16, and the callers'
// chunk / kGranule - 1 then selects class 1.
size_t roundedClassSize(size_t size) {
    size_t g = Runtime::kGranule;
    return (size + g - 1) / g * g;
}

// The caller holds g_poolMutex. The body runs once; a second reset would move g_bump back to 0 and
// hand out chunks that are still in use.
void poolsInitLocked() {
    if (g_poolsReady) return;
    for (size_t i = 0; i < kClasses; ++i) g_freeHeads[i] = nullptr;
    g_bump = 0;
    OVL_POISON(g_arena, sizeof g_arena);
    g_poolsReady = true;
}

// ---- tracked list ----

struct TrackNode {
    TrackNode* next;
    TrackNode* prev;
};
// The head is a sentinel linked to itself, so linking and unlinking a node need no test for a null
// neighbour.
TrackNode g_trackHead = {&g_trackHead, &g_trackHead};
// Guarded by g_trackMutex. Resting on the head means that no pass is under way.
TrackNode* g_trackCursor = &g_trackHead;
std::mutex g_trackMutex;

// ---- compiled-in atoms ----

constexpr const char* kBuiltinTexts[] = {
#define OVL_ATOM(id, text) text,
#define OVL_ATOM_X(text) text,
#include "base/value/atom_table.inc"
#undef OVL_ATOM
#undef OVL_ATOM_X
};
constexpr size_t kBuiltinCount = sizeof kBuiltinTexts / sizeof kBuiltinTexts[0];

// Room for the block header, the 4-byte atom word, the text and its NUL, rounded up so that the
// next block starts on a granule. The constructor advances by this same function, which keeps its
// walk inside the storage sized from it.
constexpr size_t builtinBlockSize(const char* text) {
    size_t n = 0;
    while (text[n]) ++n;
    size_t raw = sizeof(Block) + 4 + n + 1;
    return (raw + Runtime::kGranule - 1) / Runtime::kGranule * Runtime::kGranule;
}

constexpr size_t builtinStorageSize() {
    size_t total = 0;
    for (const char* t : kBuiltinTexts) total += builtinBlockSize(t);
    return total;
}

// Value words of the compiled-in atoms; filled by the runtime's constructor,
// which may run before this file's dynamic initialisation.
alignas(Value) unsigned char g_builtinValueStorage[sizeof(Value) * kBuiltinCount];
inline Value* builtinValues() { return reinterpret_cast<Value*>(g_builtinValueStorage); }
// The compiled-in atom blocks, laid out at start-up in static storage.
alignas(16) unsigned char g_builtinBlocks[builtinStorageSize()];

std::atomic<uint32_t> g_initCounter{0};
std::once_flag g_buildOnce;
// Raw bytes instead of a Runtime object, so neither constructor nor destructor runs by itself:
// build constructs in place and registers destroyRuntime for process exit.
alignas(Runtime) unsigned char g_runtimeStorage[sizeof(Runtime)];

void destroyRuntime() { reinterpret_cast<Runtime*>(g_runtimeStorage)->~Runtime(); }

constexpr uint32_t kInitialAtomBits = 10;

// Hashes the text alone. A string payload is a 4-byte atom word, the text and a NUL, so size is
// the text length plus 5: a 5-character text has size 10 and 5 bytes are hashed.
uint32_t stringHash(const Block* b) {
    const unsigned char* p = static_cast<const unsigned char*>(b->payload()) + 4;
    return hashBytes(p, b->size - 5, 0);
}

// The first payload word of a string block holds its atom index; 0 means that it is not interned.
uint32_t& atomWord(Block* b) { return *static_cast<uint32_t*>(b->payload()); }

}  // namespace

// The enum value is the zero-based position in kBuiltinTexts; the atom index of the same entry is
// one higher, as atomByIndex shows.
const Value& atom(Atom a) { return builtinValues()[static_cast<uint32_t>(a)]; }

// ---- lookup2 ----

#define OVL_MIX(a, b, c)                 \
    do {                                 \
        a -= b; a -= c; a ^= (c >> 13);  \
        b -= c; b -= a; b ^= (a << 8);   \
        c -= a; c -= b; c ^= (b >> 13);  \
        a -= b; a -= c; a ^= (c >> 12);  \
        b -= c; b -= a; b ^= (a << 16);  \
        c -= a; c -= b; c ^= (b >> 5);   \
        a -= b; a -= c; a ^= (c >> 3);   \
        b -= c; b -= a; b ^= (a << 10);  \
        c -= a; c -= b; c ^= (b >> 15);  \
    } while (0)

uint32_t hashBytes(const void* bytes, size_t length, uint32_t initial) {
    const unsigned char* k = static_cast<const unsigned char*>(bytes);
    uint32_t a = 0x9e3779b9u, b = 0x9e3779b9u, c = initial;
    size_t len = length;
    auto w = [](const unsigned char* p) {
        // Assembling the word byte by byte gives the same result for unaligned input and on hosts
        // of either byte order.
        return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) |
               (uint32_t(p[3]) << 24);
    };
    while (len >= 12) {
        a += w(k);
        b += w(k + 4);
        c += w(k + 8);
        OVL_MIX(a, b, c);
        k += 12;
        len -= 12;
    }
    // The total length enters at the low end of c, which is why the tail bytes for c start at bit
    // 8. For 14 bytes, one round takes 12, then the last two go into a and c gains 14.
    c += static_cast<uint32_t>(length);
    switch (len) {
    case 11: c += uint32_t(k[10]) << 24; [[fallthrough]];
    case 10: c += uint32_t(k[9]) << 16; [[fallthrough]];
    case 9: c += uint32_t(k[8]) << 8; [[fallthrough]];
    case 8: b += uint32_t(k[7]) << 24; [[fallthrough]];
    case 7: b += uint32_t(k[6]) << 16; [[fallthrough]];
    case 6: b += uint32_t(k[5]) << 8; [[fallthrough]];
    case 5: b += k[4]; [[fallthrough]];
    case 4: a += uint32_t(k[3]) << 24; [[fallthrough]];
    case 3: a += uint32_t(k[2]) << 16; [[fallthrough]];
    case 2: a += uint32_t(k[1]) << 8; [[fallthrough]];
    case 1: a += k[0]; [[fallthrough]];
    default: break;
    }
    OVL_MIX(a, b, c);
    return c;
}

uint32_t hashWord(uintptr_t w) { return hashBytes(&w, sizeof w, 0); }

uint32_t hashTwoWords(uintptr_t a, uintptr_t b) {
    unsigned char buf[2 * sizeof(uintptr_t)];
    std::memcpy(buf, &b, sizeof b);
    std::memcpy(buf + sizeof b, &a, sizeof a);
    return hashBytes(buf, sizeof buf, 0);
}

// ---- initialisation ----

void Runtime::initCounter(Registration*) {
    // The build comes before the increment, so a nonzero count implies that the runtime exists.
    // Threads that both see 0 are sorted out by call_once in build.
    if (g_initCounter.load(std::memory_order_acquire) == 0) build();
    g_initCounter.fetch_add(1, std::memory_order_acq_rel);
}

InitRegistration::InitRegistration() { Runtime::initCounter(this); }

InitRegistration::~InitRegistration() {
    uint32_t c = g_initCounter.load(std::memory_order_relaxed);
    // A failed exchange reloads c, and the zero test keeps the counter from wrapping below zero.
    while (c != 0 && !g_initCounter.compare_exchange_weak(c, c - 1)) {
    }
}

uint32_t Runtime::initCount() { return g_initCounter.load(std::memory_order_acquire); }

void Runtime::build() {
    std::call_once(g_buildOnce, [] {
        new (g_runtimeStorage) Runtime();
        std::atexit(destroyRuntime);
    });
    // The constructor has already called registerTypes once, so it must tolerate being repeated.
    registerTypes();
}

size_t Runtime::builtinAtomCount() { return kBuiltinCount; }

Runtime::Runtime() {
    instance = this;
    initPools();
    initAtomTable(kInitialAtomBits);

    // Lay the compiled-in atoms out as string blocks in their static storage.
    unsigned char* p = g_builtinBlocks;
    // Held until the constructor returns. The mutex is not recursive, which is why the loop calls
    // internLocked and not intern.
    std::lock_guard<std::mutex> lock(atomMutex_);
    for (size_t i = 0; i < kBuiltinCount; ++i) {
        size_t len = std::strlen(kBuiltinTexts[i]);
        Block* b = reinterpret_cast<Block*>(p);
        b->header = (uint32_t(BlockType::Ascii) << 28) | 1000u;
        b->size = len + 5;
        std::memcpy(static_cast<char*>(b->payload()) + 4, kBuiltinTexts[i], len + 1);
        // A fresh table hands out indexes 1, 2, 3 and so on, so entry i receives index i + 1. The
        // texts must therefore be distinct: a duplicate would take no index and shift the entries
        // after it away from what atomByIndex expects.
        new (&builtinValues()[i]) Value(Value::adoptBlock(b));
        // Interning returns one more reference; give it back so the count
        // stays at 1000.
        Value a = internLocked(b);
        (void)a.release();
        b->header -= 1;
        p += builtinBlockSize(kBuiltinTexts[i]);
    }
    registerTypes();
}

Runtime::~Runtime() {
    std::lock_guard<std::mutex> lock(atomMutex_);
    std::free(atomSlots_);
    std::free(atomIndex_);
    // Null tables are the signal that intern, atomByIndex and uninternLocked test for; intern then
    // returns its argument unchanged.
    atomSlots_ = nullptr;
    atomIndex_ = nullptr;
}

// ---- allocator ----

void Runtime::initPools() {
    std::lock_guard<std::mutex> lock(g_poolMutex);
    poolsInitLocked();
}

bool Runtime::inArena(const void* p) {
    uintptr_t a = reinterpret_cast<uintptr_t>(p);
    uintptr_t lo = reinterpret_cast<uintptr_t>(g_arena);
    return a >= lo && a < lo + sizeof g_arena;
}

void* Runtime::alloc(size_t size) { return valueAlloc(size); }
void Runtime::free(size_t size, void* storage) { valueFree(size, storage); }

uint64_t Runtime::bytesInUse() {
    std::lock_guard<std::mutex> lock(g_poolMutex);
    return g_bytesInUse;
}

// Small requests come from the free list of their class, then from unused arena space, and
// otherwise from malloc, as do larger ones. A chunk has no size header, so valueFree must get the
// same size to find the class again.
void* valueAlloc(size_t size) {
    if (size == 0) size = 1;
    {
        std::lock_guard<std::mutex> lock(g_poolMutex);
        // Allocation can happen before the Runtime is constructed, so the pools are prepared on
        // demand here.
        poolsInitLocked();
        g_bytesInUse += size;
        if (size <= Runtime::kPoolMax) {
            size_t chunk = roundedClassSize(size);
            size_t cls = chunk / Runtime::kGranule - 1;
            if (void* head = g_freeHeads[cls]) {
                OVL_UNPOISON(head, chunk);
                // The first bytes of a free chunk hold the link to the next one, so the chunk has
                // to be unpoisoned before it is read.
                std::memcpy(&g_freeHeads[cls], head, sizeof(void*));
                return head;
            }
            if (g_bump + chunk <= sizeof g_arena) {
                void* p = g_arena + g_bump;
                g_bump += chunk;
                OVL_UNPOISON(p, chunk);
                return p;
            }
        }
    }
    void* p = std::malloc(size);
    // The size was counted before malloc was tried and is taken back before throwing.
    if (!p) {
        std::lock_guard<std::mutex> lock(g_poolMutex);
        g_bytesInUse -= size;
        throw std::bad_alloc();
    }
    return p;
}

void* valueAllocNamed(size_t size, const char*, int) { return valueAlloc(size); }

void valueFree(size_t size, void* p) {
    if (!p) return;
    if (size == 0) size = 1;
    {
        std::lock_guard<std::mutex> lock(g_poolMutex);
        g_bytesInUse -= size;
        // The address decides, not the size, because a small request may have come from malloc
        // once the arena was used up.
        if (Runtime::inArena(p)) {
            size_t chunk = roundedClassSize(size);
            size_t cls = chunk / Runtime::kGranule - 1;
            // The link is written before the chunk is poisoned; afterwards the write itself would
            // be reported.
            std::memcpy(p, &g_freeHeads[cls], sizeof(void*));
            g_freeHeads[cls] = p;
            OVL_POISON(p, chunk);
            return;
        }
    }
    std::free(p);
}

void* rawAlloc(size_t size) {
    void* p = std::malloc(size ? size : 1);
    if (!p) throw std::bad_alloc();
    return p;
}

void rawFree(void* p) { std::free(p); }

// Recomputes the allocated size from the block: types up to 4 carry it in size, structs take it
// from their descriptor. Other types have nothing released here.
void Runtime::freeBlockStorage(Block* b) {
    BlockType t = b->type();
    size_t n;
    if (uint32_t(t) <= 4)
        n = b->size + sizeof(Block);
    else if (t == BlockType::Struct)
        n = b->descriptor()->payloadSize + sizeof(Block);
    else
        return;
    valueFree(n, b);
}

// ---- tracked list ----

void* Runtime::allocTracked(size_t size, const char* name, int flag) {
    void* raw = allocNamed(size + sizeof(TrackNode), name, flag);
    TrackNode* n = static_cast<TrackNode*>(raw);
    // Zeroing comes before linking, so another thread walking the ring sees a count of zero and
    // passes over the block until it is first retained.
    std::memset(n + 1, 0, size);
    std::lock_guard<std::mutex> lock(g_trackMutex);
    n->next = &g_trackHead;
    n->prev = g_trackHead.prev;
    g_trackHead.prev->next = n;
    g_trackHead.prev = n;
    return n + 1;
}

void Runtime::freeTrackedBlock(Block* b) {
    TrackNode* n = reinterpret_cast<TrackNode*>(b) - 1;
    size_t size = b->descriptor()->payloadSize + sizeof(Block) + sizeof(TrackNode);
    {
        std::lock_guard<std::mutex> lock(g_trackMutex);
        // A pass may be resting on this node. Moving the cursor on keeps it from pointing into
        // freed storage; if the next node is the head, the pass simply ends.
        if (g_trackCursor == n) g_trackCursor = n->next;
        n->prev->next = n->next;
        n->next->prev = n->prev;
    }
    valueFree(size, n);
}

// Each call yields one live block, and passFlag tells the caller's own pass from another's. With
// blocks A and B, the first call sets the flag to 1 and yields A, the second yields B, and the
// third finds the cursor on the head, clears the flag and leaves out untouched.
void Runtime::nextTracked(int& passFlag, Value& out) {
    std::lock_guard<std::mutex> lock(g_trackMutex);
    for (;;) {
        if (g_trackCursor == &g_trackHead) {
            if (passFlag == 0) {
                if (g_trackHead.next == &g_trackHead) return;
                passFlag = 1;
                g_trackCursor = g_trackHead.next;
                continue;
            }
            passFlag = 0;
            return;
        }
        if (passFlag == 0) return;  // another caller's pass is under way
        TrackNode* n = g_trackCursor;
        g_trackCursor = n->next;
        Block* b = reinterpret_cast<Block*>(n + 1);
        // Yield only blocks that are alive (count above zero).
        uint32_t h = __atomic_load_n(&b->header, __ATOMIC_ACQUIRE);
        bool taken = false;
        // A count of zero belongs to a block not yet retained or already dying, so it must not be
        // raised again. The exchange adds a reference only while the count is still nonzero.
        while ((h & Block::kCountMask) != 0) {
            // A count with all its bits set is left as it is, since adding one would carry out of
            // the count field.
            if ((h & Block::kCountMask) == Block::kCountMask) {
                taken = true;
                break;
            }
            if (__atomic_compare_exchange_n(&b->header, &h, h + 1, true, __ATOMIC_ACQ_REL,
                                            __ATOMIC_ACQUIRE)) {
                taken = true;
                break;
            }
        }
        if (taken) {
            out = Value::adoptBlock(b);
            return;
        }
    }
}

void Runtime::rewindTracked() {
    std::lock_guard<std::mutex> lock(g_trackMutex);
    // Ends the current pass: its owner, still holding flag 1, gets the end on its next call, and a
    // caller with flag 0 starts afresh.
    g_trackCursor = &g_trackHead;
}

// ---- atom table ----

void Runtime::initAtomTable(uint32_t bits) {
    size_t size = size_t(1) << bits;
    atomSlots_ = static_cast<uintptr_t*>(std::calloc(size, sizeof(uintptr_t)));
    atomIndex_ = static_cast<uintptr_t*>(std::malloc(size * sizeof(uintptr_t)));
    if (!atomSlots_ || !atomIndex_) throw std::bad_alloc();
    // Entry 0 heads a chain of free indexes. Links are stored doubled, so they are even, while a
    // used entry holds a block address plus 1 and is odd. A link of 0 ends the chain.
    for (size_t i = 0; i + 1 < size; ++i) atomIndex_[i] = (i + 1) * 2;
    atomIndex_[size - 1] = 0;
    atomBits_ = bits;
    emptyLeft_ = static_cast<uint32_t>(size);
    atomCount_ = 0;
}

uint32_t Runtime::atomCount() {
    std::lock_guard<std::mutex> lock(atomMutex_);
    return atomCount_;
}

uint32_t Runtime::atomTableSize() {
    std::lock_guard<std::mutex> lock(atomMutex_);
    return atomSlots_ ? uint32_t(1) << atomBits_ : 0;
}

// Returns the slot of a match or the empty slot that ends the search. Slots hold 0 for empty, 1
// for deleted, or a block address. The loop ends only because the table always keeps empty slots,
// which internLocked sees to. The caller holds the atom lock.
size_t Runtime::probeAtom(Block* b, uint32_t hash, bool byIdentity, size_t* firstDeleted) {
    size_t mask = (size_t(1) << atomBits_) - 1;
    size_t i = hash & mask;
    uint32_t hi = atomBits_ < 32 ? hash >> atomBits_ : 0;
    // The step is odd, from 3 to 33, and the table size is a power of two, so the probe reaches
    // every slot before it repeats.
    size_t step = 33 - 2 * (hi & 15);
    const unsigned char* bytes = static_cast<const unsigned char*>(b->payload()) + 4;
    for (;;) {
        uintptr_t s = atomSlots_[i];
        if (s == 0) return i;
        if (s == 1) {
            if (firstDeleted && *firstDeleted == SIZE_MAX) *firstDeleted = i;
        } else if (byIdentity) {
            if (s == reinterpret_cast<uintptr_t>(b)) return i;
        } else {
            Block* o = reinterpret_cast<Block*>(s);
            if (o->size == b->size &&
                std::memcmp(static_cast<const unsigned char*>(o->payload()) + 4, bytes,
                            b->size - 4) == 0)
                return i;
        }
        i = (i + step) & mask;
    }
}

Value Runtime::intern(const Value& str) {
    if (!str.isBlock()) return str;
    Block* b = str.block();
    BlockType t = b->type();
    // Other block types, Bytes among them, are returned as they came and never become atoms.
    if (t != BlockType::Utf8 && t != BlockType::Ascii) return str;
    std::lock_guard<std::mutex> lock(atomMutex_);
    if (!atomSlots_) return str;
    return internLocked(b);
}

Value Runtime::internLocked(Block* b) {
    if (atomWord(b) != 0) return Value::fromBlock(b);
    uint32_t h = stringHash(b);
    size_t firstDeleted = SIZE_MAX;
    size_t i = probeAtom(b, h, false, &firstDeleted);
    if (atomSlots_[i] != 0) return Value::fromBlock(reinterpret_cast<Block*>(atomSlots_[i]));
    if (atomIndex_[0] == 0) {
        // No free index left: grow, then probe again in the new table.
        rehashAtoms(atomBits_ + 1);
        firstDeleted = SIZE_MAX;
        i = probeAtom(b, h, false, &firstDeleted);
    }
    uintptr_t idx = atomIndex_[0] / 2;
    atomIndex_[0] = atomIndex_[idx];
    atomWord(b) = static_cast<uint32_t>(idx);
    atomIndex_[idx] = reinterpret_cast<uintptr_t>(b) + 1;
    ++atomCount_;
    Value out = Value::fromBlock(b);
    if (firstDeleted != SIZE_MAX) {
        // Reusing a deleted slot leaves emptyLeft_ alone, because that slot was not counted as
        // empty. The table stores a plain address and no reference, so a string has to be
        // uninterned before its storage is released.
        atomSlots_[firstDeleted] = reinterpret_cast<uintptr_t>(b);
    } else {
        atomSlots_[i] = reinterpret_cast<uintptr_t>(b);
        --emptyLeft_;
        uint32_t size = uint32_t(1) << atomBits_;
        // Deleted slots use up empty ones too. With 1024 slots, the 513th use of an empty slot
        // leaves 511 and triggers this: more than 256 live atoms double the table, fewer only
        // clear out the deleted marks.
        if (emptyLeft_ < size / 2) rehashAtoms(atomCount_ > size / 4 ? atomBits_ + 1 : atomBits_);
    }
    return out;
}

void Runtime::unintern(Block* b) {
    std::lock_guard<std::mutex> lock(atomMutex_);
    uninternLocked(b);
}

void Runtime::uninternLocked(Block* b) {
    if (!atomSlots_ || atomWord(b) == 0) return;
    size_t i = probeAtom(b, stringHash(b), true, nullptr);
    // Marked deleted, not empty, because an empty slot would cut short probes for atoms stored
    // further along.
    if (atomSlots_[i] == reinterpret_cast<uintptr_t>(b)) atomSlots_[i] = 1;
    uint32_t idx = atomWord(b);
    // The freed index goes to the front of the chain and is the next one handed out.
    atomIndex_[idx] = atomIndex_[0];
    atomIndex_[0] = uintptr_t(idx) * 2;
    atomWord(b) = 0;
    --atomCount_;
}

void Runtime::rehashAtoms(uint32_t bits) {
    size_t oldSize = size_t(1) << atomBits_;
    size_t size = size_t(1) << bits;
    uintptr_t* slots = static_cast<uintptr_t*>(std::calloc(size, sizeof(uintptr_t)));
    uintptr_t* index = static_cast<uintptr_t*>(std::malloc(size * sizeof(uintptr_t)));
    // Both arrays are obtained before any member changes, so a failure leaves the old table
    // usable.
    if (!slots || !index) {
        std::free(slots);
        std::free(index);
        throw std::bad_alloc();
    }
    for (size_t i = 0; i + 1 < size; ++i) index[i] = (i + 1) * 2;
    index[size - 1] = 0;
    // Keep every old entry; the old free chain's end continues into the new
    // entries when the table grows.
    for (size_t i = 0; i < oldSize; ++i) {
        uintptr_t e = atomIndex_[i];
        // Indexes survive a rehash, so atom words stay valid. The only zero entry is the end of
        // the free chain; growing from 1024 to 2048 turns it into 2048, the doubled link to index
        // 1024, the first new entry.
        index[i] = (e == 0 && size > oldSize) ? oldSize * 2 : e;
    }
    std::free(atomIndex_);
    atomIndex_ = index;
    uintptr_t* old = atomSlots_;
    atomSlots_ = slots;
    atomBits_ = bits;
    for (size_t i = 0; i < oldSize; ++i) {
        uintptr_t s = old[i];
        if (s > 1) {
            Block* b = reinterpret_cast<Block*>(s);
            atomSlots_[probeAtom(b, stringHash(b), true, nullptr)] = s;
        }
    }
    emptyLeft_ = static_cast<uint32_t>(size - atomCount_);
    std::free(old);
}

Value Runtime::atomByIndex(uint32_t index) {
    if (index == 0) return Value();
    // Read without the lock, since these values are not changed after construction.
    if (index <= kBuiltinCount) return builtinValues()[index - 1];
    std::lock_guard<std::mutex> lock(atomMutex_);
    if (!atomSlots_ || index >= (size_t(1) << atomBits_)) return Value();
    uintptr_t e = atomIndex_[index];
    // An even entry is a free-chain link, so the index has no atom now.
    if ((e & 1) == 0) return Value();
    return Value::retain(e);
}

void Runtime::copyBuiltinAtoms(Value* dst, size_t n) {
    for (size_t i = 0; i < n && i < kBuiltinCount; ++i) dst[i] = builtinValues()[i];
}

BufferManager* Runtime::defaultBufferManager() { return Buffer::defaultManager(); }

}  // namespace ovl
