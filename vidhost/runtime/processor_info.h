// Storage and queries of x86 processor identification leaves. Nothing fills
// the leaves on ARM, where every query answers from empty tables.
#pragma once

#include <cstdint>

namespace TlxTl {

struct CpuidLeaf {
  uint32_t eax, ebx, ecx, edx;
};

// LeafArray: owned, zeroed leaves.
class LeafArray {
 public:
  LeafArray() = default;
  ~LeafArray() { delete[] leaves_; }
  LeafArray(const LeafArray&) = delete;
  LeafArray& operator=(const LeafArray&) = delete;
  bool resize(uint32_t n);
  uint32_t count() const { return count_; }
  CpuidLeaf& operator[](uint32_t i) { return leaves_[i]; }
  const CpuidLeaf& operator[](uint32_t i) const { return leaves_[i]; }

 private:
  CpuidLeaf* leaves_ = nullptr;
  uint32_t count_ = 0;
};

// ProcessorInfo: the identification record; fill the leaves, then query.
class ProcessorInfo {
 public:
  static ProcessorInfo& instance();

  LeafArray basic;     // leaf i at index i
  LeafArray extended;  // leaf 0x80000000 + i at index i
  uint8_t isAmd = 0;

  void vendorWords(uint32_t* out1, uint32_t* out2, uint32_t* out3) const;
  // 48 characters of extended leaves 2..4, or "" (out holds 49 bytes).
  void brandString(char* out) const;
  uint32_t stepping() const;
  uint32_t model() const;
  uint32_t family() const;
  uint32_t processorType() const;
  uint8_t hasHyperThreading();
  uint32_t logicalPerPackage();
  uint32_t coresPerPackage();
  bool hyperThreadingActive();
  // 255 without hyper-threading, 0 with it.
  uint8_t hyperThreadingState();
  uint8_t simdLevel();

 private:
  uint8_t simdLevel_ = 0;
  [[maybe_unused]] uint8_t reserved1_ = 0;  // keeps the record layout
  uint8_t hasHyperThreading_ = 0;
  [[maybe_unused]] uint8_t reserved2_ = 0;
};

}  // namespace TlxTl
