// Shared fixtures of the kernel-level tests: the three kernel levels built
// from feature words, seeded sample fills, and buffers whose end touches a
// protected page so a read past a kernel's window faults.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "codec/kernels/dsp_table.h"

namespace kernel_test {

inline TLXVC::DspTable Level(int32_t features) {
  TLXVC::DspTable t{};
  TLXVC::BuildDspTable(&t, features);
  return t;
}
inline const TLXVC::DspTable& Plain() {
  static const TLXVC::DspTable t = Level(0);
  return t;
}
inline const TLXVC::DspTable& Armv6() {
  static const TLXVC::DspTable t = Level(TLXVC::kCpuArmv6);
  return t;
}
inline const TLXVC::DspTable& Neon() {
  static const TLXVC::DspTable t = Level(TLXVC::kCpuArmv6 | TLXVC::kCpuNeon);
  return t;
}

// The levels that replace plain kernels, for tests run over both.
struct LevelCase {
  const char* name;
  const TLXVC::DspTable* table;
};
inline std::vector<LevelCase> OptimisedLevels() { return {{"armv6", &Armv6()}, {"neon", &Neon()}}; }

// Sample patterns: random, all 0, all 255, random 0/255 (the extremes of
// every filter and difference), and alternating columns 255 0 255 255 0 255
// (the largest and smallest six-tap sums) or their inverse.
enum Pattern { kRandom, kZero, kFull, kExtremes, kTapMax, kTapMin, kPatternCount };

inline void Fill(uint8_t* p, size_t n, Pattern pattern, uint32_t seed, size_t period = 0) {
  std::mt19937 rng(seed);
  static const uint8_t kTap[6] = {255, 0, 255, 255, 0, 255};
  for (size_t i = 0; i < n; ++i) {
    const size_t col = period ? i % period : i;
    switch (pattern) {
      case kRandom: p[i] = static_cast<uint8_t>(rng()); break;
      case kZero: p[i] = 0; break;
      case kFull: p[i] = 255; break;
      case kExtremes: p[i] = (rng() & 1) ? 255 : 0; break;
      case kTapMax: p[i] = kTap[col % 6]; break;
      default: p[i] = static_cast<uint8_t>(255 - kTap[col % 6]); break;
    }
  }
}

// `bytes` readable and writable bytes that end right before a protected
// page: end() is the first byte whose access faults.
class GuardedBuffer {
 public:
  explicit GuardedBuffer(size_t bytes) {
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    const size_t usable = (bytes + page - 1) / page * page;
    size_ = usable + page;
    void* m = mmap(nullptr, size_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    base_ = m == MAP_FAILED ? nullptr : static_cast<uint8_t*>(m);
    if (base_) mprotect(base_ + usable, page, PROT_NONE);
    end_ = base_ ? base_ + usable : nullptr;
    begin_ = end_ ? end_ - bytes : nullptr;
  }
  ~GuardedBuffer() {
    if (base_) munmap(base_, size_);
  }
  GuardedBuffer(const GuardedBuffer&) = delete;
  GuardedBuffer& operator=(const GuardedBuffer&) = delete;

  uint8_t* begin() const { return begin_; }
  uint8_t* end() const { return end_; }
  size_t size() const { return static_cast<size_t>(end_ - begin_); }
  // A block of `rows` rows `stride` apart whose last row's read window of
  // `lastRowBytes` bytes ends exactly at the protected page.
  uint8_t* BlockAtEnd(int32_t stride, int32_t rows, int32_t lastRowBytes) const {
    return end_ - static_cast<ptrdiff_t>(rows - 1) * stride - lastRowBytes;
  }

 private:
  uint8_t* base_ = nullptr;
  uint8_t* begin_ = nullptr;
  uint8_t* end_ = nullptr;
  size_t size_ = 0;
};

// A 16-byte aligned scratch of n bytes.
struct Aligned {
  explicit Aligned(size_t n) : storage(n + 16) {
    const uintptr_t a = reinterpret_cast<uintptr_t>(storage.data());
    data = storage.data() + ((16 - a % 16) % 16);
  }
  std::vector<uint8_t> storage;
  uint8_t* data;
};

}  // namespace kernel_test
