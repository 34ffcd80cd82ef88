/*
 * Hands out memory blocks behind a small prefix and keeps running totals, so that freeing a block
 * can subtract what its allocation added. An allocation that would pass the soft limit first has
 * the owning context evict cached values, then meets the hard limit, then goes to the system
 * allocator, with purges between retries. The arena draws its blocks from a heap and links them
 * for release together.
 */
#include "engine/runtime/heap.h"

#include <cstdlib>
#include <cstring>

#include "engine/runtime/app_context.h"
#include "engine/runtime/checked_size.h"
#include "engine/runtime/error.h"

namespace lumora {

namespace {

// Size prefix in front of every block: the requested size and whether the
// block was accounted, padded so the caller's address keeps kMaxAlign.
struct Prefix {
  uint32_t size;
  uint32_t accounted;
};
// With a 16-byte kMaxAlign the 8-byte prefix takes (8 + 15) / 16 * 16 = 16 bytes, so stepping over
// it keeps the alignment.
constexpr size_t kPrefix = (sizeof(Prefix) + kMaxAlign - 1) / kMaxAlign * kMaxAlign;

Prefix* prefixOf(const void* p) {
  return reinterpret_cast<Prefix*>(static_cast<unsigned char*>(const_cast<void*>(p)) - kPrefix);
}

// Clears a purging flag on every way out of its scope.
struct FlagGuard {
  uint8_t& flag;
  explicit FlagGuard(uint8_t& f) : flag(f) { flag = 1; }
  ~FlagGuard() { flag = 0; }
};

}  // namespace

Heap::Heap() : systemAlloc(std::malloc), systemFree(std::free) {}

// Needs a non-null owner. The goal is what the caches may still hold: 5,000,000 charged and a
// target of 2,097,152 give 2,902,848, and a target above the charge gives 0. Passes repeat only
// while the total keeps falling, so entries that cannot be evicted do not hang the loop.
void Heap::purgeFor(uint64_t target, bool rerankFirst) {
  FlagGuard guard(purging);
  uint32_t charged = owner->purgeList.chargedTotal;
  uint32_t goal = charged > target ? static_cast<uint32_t>(charged - target) : 0;
  uint32_t before = charged;
  uint32_t now = owner->purgeCaches(goal, rerankFirst);
  while (now < before && now > goal) {
    before = now;
    now = owner->purgeCaches(goal, false);
  }
}

void* Heap::allocateImpl(size_t n, bool throwing) {
  auto fail = [throwing]() -> void* {
    if (throwing) throwRuntimeErrorCopy(kErrOutOfMemory);
    return nullptr;
  };
  bool counted = n <= accountingThreshold;
  bool purged = false;
  if (owner != nullptr && counted) {
    uint64_t need = static_cast<uint64_t>(n) + 8ull * owner->purgeList.entryCount;
    // Allocations made while a purge runs skip this step, so purges do not nest.
    if (inUse + need > softLimit && purging == 0) {
      purgeFor(need > minimumPurge ? need : minimumPurge, true);
      purged = true;
    }
  }
  // The hard limit bounds all live engine memory, counted blocks or not.
  if (static_cast<uint64_t>(inUse) + largeInUse + n > hardLimit) return fail();

  // The prefix stores the size in 32 bits; the bound also keeps n + kPrefix from wrapping where
  // size_t is 32 bits wide.
  bool fits = n <= static_cast<size_t>(UINT32_MAX) - kPrefix;
  for (int retry = 0;; ++retry) {
    void* block = fits ? systemAlloc(n + kPrefix) : nullptr;
    if (block != nullptr) {
      Prefix* pre = static_cast<Prefix*>(block);
      pre->size = static_cast<uint32_t>(n);
      pre->accounted = counted ? 1 : 0;
      if (counted) {
        inUse += static_cast<uint32_t>(n);
        if (inUse > peak) peak = inUse;
      } else {
        largeInUse += n;
      }
      return static_cast<unsigned char*>(block) + kPrefix;
    }
    if (n == 0 || retry == 8) return fail();
    // The target doubles with each failure: for n = 200,000,000 it is 400, 800, 1,600, then 3,200
    // million, and the fifth failure gives up because 6,400 million exceeds 32 bits.
    uint64_t amount = static_cast<uint64_t>(n) << (retry + 1);
    if (amount > UINT32_MAX) return fail();
    if (owner != nullptr && purging == 0) {
      purgeFor(amount > minimumPurge ? amount : minimumPurge, !purged);
      purged = true;
    }
  }
}

void* Heap::allocate(size_t n) { return allocateImpl(n, true); }

void* Heap::tryAllocate(size_t n) {
  try {
    return allocateImpl(n, false);
  } catch (const error&) {
    return nullptr;
  }
}

void Heap::free(void* p) noexcept {
  if (p == nullptr) return;
  Prefix* pre = prefixOf(p);
  // The flag stored at allocation decides, because accountingThreshold can be changed while the
  // block is live.
  if (pre->accounted != 0)
    inUse -= pre->size;
  else
    largeInUse -= pre->size;
  systemFree(pre);
}

uint32_t Heap::blockSize(const void* p) { return prefixOf(p)->size; }

void* ChunkArena::allocate(size_t n) {
  if (n > UINT32_MAX) throwRuntimeError(kErrOverflow);
  uint32_t total = checkedAddSize(static_cast<uint32_t>(n), static_cast<uint32_t>(kHeader)).value;
  void* block = heap_->tryAllocate(total);
  if (block == nullptr) return nullptr;
  Links* links = static_cast<Links*>(block);
  links->next = head_;
  links->prev = nullptr;
  if (head_ != nullptr) head_->prev = links;
  head_ = links;
  return static_cast<unsigned char*>(block) + kHeader;
}

// p must come from this arena: a block without a predecessor is taken for the head, and its
// successor replaces head_.
void ChunkArena::free(void* p) noexcept {
  if (p == nullptr) return;
  Links* links = reinterpret_cast<Links*>(static_cast<unsigned char*>(p) - kHeader);
  if (links->prev != nullptr)
    links->prev->next = links->next;
  else
    head_ = links->next;
  if (links->next != nullptr) links->next->prev = links->prev;
  heap_->free(links);
}

void ChunkArena::freeAll() noexcept {
  while (head_ != nullptr) {
    Links* next = head_->next;
    heap_->free(head_);
    head_ = next;
  }
}

size_t ChunkArena::blockCount() const {
  size_t n = 0;
  for (Links* l = head_; l != nullptr; l = l->next) ++n;
  return n;
}

}  // namespace lumora
