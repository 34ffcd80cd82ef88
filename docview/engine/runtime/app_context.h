// The process-wide engine context: budgeted heap, engine mutex and the
// record of the thread holding it, the yield countdown, the registry of
// caches with the recency list their entries share, the engine clock, the
// JPEG 2000 memory services, the device colour spaces, the FreeType handle
// and two string-keyed caches.
#pragma once

#include <pthread.h>

#include <cstddef>
#include <cstdint>

#include "engine/runtime/fixed.h"
#include "engine/runtime/geometry.h"
#include "engine/runtime/heap.h"
#include "engine/runtime/plane_layout.h"
#include "engine/runtime/purgeable_cache.h"
#include "engine/runtime/shared_object.h"

struct FT_LibraryRec_;

namespace lumora {

struct ThreadRecord;

// Memory services handed to the JPEG 2000 decoder, in table order. Blocks
// and handles are tracked by the process-wide context and freed at its
// teardown at the latest (the table of a private context serves the
// process-wide tracker too). Called on the engine thread that runs the
// decoder.
struct JP2KMemory {
  void* (*allocateHandle)(size_t n);  // handle whose third word is an n-byte block, or null
  void* (*lockHandle)(void* handle);  // the handle's block
  int (*unlockHandle)(void* handle);  // 0
  int (*freeHandle)(void* handle);    // frees block and handle; 0
  void* (*allocate)(size_t n);        // tracked block or null
  void (*free)(void* block);
  void* (*copy)(void* dst, const void* src, size_t n);
  void* (*fill)(void* dst, int value, size_t n);
};

// Handle record of JP2KMemory::allocateHandle.
struct JP2KHandle {
  uintptr_t size;
  uintptr_t reserved;
  void* block;
};

constexpr int32_t kYieldBudget = 1000000;
constexpr uint32_t kRerankLimit = 5000;

class AppContext {
 public:
  // The process-wide context, built on the first call (thread-safe) and torn
  // down at process exit. Runtime error 1 when the engine mutex cannot be
  // initialised; a later call tries again.
  static AppContext& instance();

  // A private context (tests, tools); it registers with no decoder.
  AppContext();
  ~AppContext();
  AppContext(const AppContext&) = delete;
  AppContext& operator=(const AppContext&) = delete;

  // Evicts least valuable entries until chargedTotal <= goal or nothing more
  // may go; with rerank the recency order is first made the score order
  // (skipped above kRerankLimit entries). Returns the remaining chargedTotal.
  // Re-entry returns at once. Engine mutex held.
  uint32_t purgeCaches(uint32_t goal, bool rerank);

  void registerCache(CacheRecord* record);
  void unregisterCache(CacheRecord* record);

  // Throws ThreadTerminationException when the current thread was told to stop.
  void checkTermination();
  // Runtime error 4 unless more than 4096 bytes of the current thread's
  // engine stack remain.
  void checkStackHeadroom();
  // Spends units of the shared work budget; when it runs out, gives the
  // engine mutex up, retakes it and checks for termination.
  void yieldPoint(int32_t units) {
    yieldCountdown -= units;
    if (yieldCountdown <= 0) yieldNow();
  }
  void yieldNow();

  // FreeType library of the font fallback, created on first use; runtime
  // error 5 when it cannot be initialised.
  FT_LibraryRec_* ensureFreeType();

  const JP2KMemory* jp2kMemory() const { return &jp2kMemoryTable; }
  ChunkArena* jp2kTracker() const { return jp2kBlocks; }

  struct PurgeList {
    uint32_t useCounter = 0;
    uint32_t chargedTotal = 0;
    uint32_t entryCount = 0;
    uint32_t rerankLimit = kRerankLimit;
    PurgeableCache::Entry head{};
    PurgeableCache::Entry tail{};
  };

  Heap heap;
  ThreadRecord* currentThread = nullptr;
  int32_t yieldCountdown = kYieldBudget;
  AppContext* self;
  pthread_mutex_t engineMutex;
  uint32_t lockWaiters = 0;       // threads blocked taking the engine mutex (atomic)
  uint32_t lockAcquisitions = 0;  // times the engine mutex was taken (atomic)
  PurgeList purgeList;
  uint8_t purging = 0;
  CacheRecord* cacheRegistry = nullptr;
  uint32_t peakChargedTotal = 0;
  EngineClock clock;
  // The default DeviceGray, DeviceRGB and DeviceCMYK colour-space objects.
  SharedObject* defaultColorSpaces[3] = {nullptr, nullptr, nullptr};
  ChunkArena* jp2kBlocks = nullptr;
  JP2KMemory jp2kMemoryTable;
  FT_LibraryRec_* freetypeLibrary = nullptr;
  uint8_t freetypeReady = 0;
  CacheRecord* stringCaches[2] = {nullptr, nullptr};
  // Layout of the compositing graph's constant planes {count -1, offset 0,
  // steps 0, row stride 0, exclusive 1} and, right after it, the unbounded
  // rectangle those planes are addressed against.
  raster::PlaneLayout constantPlaneLayout{-1, 0, 0, 0, 0, 1};
  IntRect unboundedRect{INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX};

 private:
  explicit AppContext(bool processWide);
  void build(bool processWide);
  void teardown() noexcept;
};

// Releases a counted value of a string-keyed cache (count in SharedObject).
void releaseSharedValue(AppContext* context, void* value);
int sharedValueCanPurge(void* value);
void retainSharedValue(void* value);

}  // namespace lumora

// Entry point of the JPEG 2000 decoder's memory set-up; the context calls it
// once while it is built when the decoder is part of the library.
int JP2KLibInitEx(const lumora::JP2KMemory* services);
