// ovl: the process-wide value runtime: pooled allocator, tracked list of
// cache blocks, atom table and the initialisation counter.
//
// Threads: the allocator, the tracked list and the atom table are locked and
// may be used from any thread. Values themselves belong to one thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>

#include "base/value/value.h"

namespace ovl {

class StdBufferManager;
class BufferManager;

// The 20 operations of the runtime, in their fixed order.
class RuntimeBase {
public:
    virtual ~RuntimeBase() = default;
    virtual void* allocBlock(size_t size) = 0;
    virtual void* allocBlockSpare(size_t size) = 0;
    virtual void freeBlockStorage(Block* b) = 0;
    virtual void* allocTrackedBlock(size_t size) = 0;
    virtual void* allocTracked(size_t size, const char* name, int flag) = 0;
    virtual void freeTrackedBlock(Block* b) = 0;
    virtual void* alloc(size_t size) = 0;
    virtual void* allocNamed(size_t size, const char* name, int flag) = 0;
    virtual void free(size_t size, void* storage) = 0;
    virtual void nextTracked(int& passFlag, Value& out) = 0;
    virtual void rewindTracked() = 0;
    virtual uint64_t bytesInUse() = 0;
    virtual const TypeDescriptor* typeByName(const Value& name) = 0;
    virtual Value intern(const Value& str) = 0;
    virtual Value atomByIndex(uint32_t index) = 0;
    virtual void unintern(Block* b) = 0;
    virtual void copyBuiltinAtoms(Value* dst, size_t n) = 0;
    virtual BufferManager* defaultBufferManager() = 0;
};

// The one runtime. Built by the first initCounter registration; destroyed at
// process exit. alloc/allocTracked throw std::bad_alloc when the system has
// no memory. Callers of alloc/free pass the same size to both.
class Runtime final : public RuntimeBase {
public:
    // Registration object that every translation unit using values holds
    // statically (see the end of value.h).
    using Registration = InitRegistration;

    static Runtime* instance;
    static void initCounter(Registration* r);
    static uint32_t initCount();
    static void build();

    Runtime();
    ~Runtime() override;

    void* allocBlock(size_t size) override { return alloc(size); }
    void* allocBlockSpare(size_t size) override { return alloc(size); }
    void freeBlockStorage(Block* b) override;
    void* allocTrackedBlock(size_t size) override { return allocTracked(size, "Unknown Block", 0); }
    void* allocTracked(size_t size, const char* name, int flag) override;
    void freeTrackedBlock(Block* b) override;
    void* alloc(size_t size) override;
    void* allocNamed(size_t size, const char*, int) override { return alloc(size); }
    void free(size_t size, void* storage) override;
    void nextTracked(int& passFlag, Value& out) override;
    void rewindTracked() override;
    uint64_t bytesInUse() override;
    const TypeDescriptor* typeByName(const Value& name) override;
    Value intern(const Value& str) override;
    Value atomByIndex(uint32_t index) override;
    void unintern(Block* b) override;
    void copyBuiltinAtoms(Value* dst, size_t n) override;
    BufferManager* defaultBufferManager() override;

    // Introspection for tests and diagnostics.
    uint32_t atomCount();
    uint32_t atomTableSize();
    static size_t builtinAtomCount();
    static bool inArena(const void* p);
    std::mutex& atomLock() { return atomMutex_; }
    void uninternLocked(Block* b);  // atom lock held

    // Largest pooled request and the pool granule (a free-list link fits).
    static constexpr size_t kPoolMax = 40;
    static constexpr size_t kGranule = sizeof(void*);
    static constexpr size_t kArenaSize = 262144;

private:
    void initPools();
    void initAtomTable(uint32_t bits);
    size_t probeAtom(Block* b, uint32_t hash, bool byIdentity, size_t* firstDeleted);
    void rehashAtoms(uint32_t bits);
    Value internLocked(Block* b);

    uint32_t atomBits_ = 0;
    uint32_t atomCount_ = 0;
    uint32_t emptyLeft_ = 0;
    uintptr_t* atomSlots_ = nullptr;
    uintptr_t* atomIndex_ = nullptr;
    std::mutex atomMutex_;
};

// Lookup2 hash of bytes; of one word's bytes; of b's then a's bytes.
uint32_t hashBytes(const void* bytes, size_t length, uint32_t initial);
uint32_t hashWord(uintptr_t w);
uint32_t hashTwoWords(uintptr_t a, uintptr_t b);

// Raw storage through the pools (counted) and straight from the system.
void* valueAlloc(size_t size);
void* valueAllocNamed(size_t size, const char* name, int flag);
void valueFree(size_t size, void* p);
void* rawAlloc(size_t size);
void rawFree(void* p);

}  // namespace ovl
