/*
 * Decodes x86 CPUID results held in two leaf tables, basic and extended, into vendor, brand,
 * model, topology and SIMD values. Queries read the tables anew on each call and test that a leaf
 * exists first, so a missing leaf gives a default such as 0 or an empty string. The topology
 * queries build on hasHyperThreading(), whose non-zero result also proves that basic leaf 1
 * exists.
 */
#include "runtime/processor_info.h"

#include <cstring>
#include <new>

namespace TlxTl {

bool LeafArray::resize(uint32_t n) {
  // An equal size keeps the current leaves and their contents; any other size discards them, and a
  // failed allocation leaves the array empty.
  if (n == count_) return true;
  delete[] leaves_;
  leaves_ = nullptr;
  count_ = 0;
  if (n == 0) return true;
  leaves_ = new (std::nothrow) CpuidLeaf[n]();
  if (!leaves_) return false;
  count_ = n;
  return true;
}

ProcessorInfo& ProcessorInfo::instance() {
  static ProcessorInfo info;
  return info;
}

void ProcessorInfo::vendorWords(uint32_t* o1, uint32_t* o2, uint32_t* o3) const {
  // Without leaf 0 the outputs keep the caller's values.
  if (basic.count() == 0) return;
  *o1 = basic[0].ebx;
  *o2 = basic[0].edx;
  *o3 = basic[0].ecx;
}

void ProcessorInfo::brandString(char* out) const {
  out[0] = 0;
  if (extended.count() <= 4) {
    if (extended.count() <= 2) return;
  }
  if (extended.count() < 5) return;  // leaves 2..4 must all exist
  for (uint32_t i = 0; i < 3; ++i) {
    const CpuidLeaf& l = extended[2 + i];
    uint32_t w[4] = {l.eax, l.ebx, l.ecx, l.edx};
    // Each register gives its low byte first: 0x65746E49 becomes "Inte".
    for (int j = 0; j < 4; ++j)
      for (int b = 0; b < 4; ++b) out[i * 16 + j * 4 + b] = static_cast<char>(w[j] >> (8 * b));
  }
  out[48] = 0;
}

uint32_t ProcessorInfo::stepping() const { return basic.count() < 2 ? 0 : basic[1].eax & 0xF; }

uint32_t ProcessorInfo::model() const {
  if (basic.count() < 2) return 0;
  uint32_t eax = basic[1].eax;
  uint32_t baseFamily = (eax >> 8) & 0xF;
  if (isAmd && baseFamily != 15) return (eax >> 4) & 0xF;
  // For eax 0x000306C3 this is 3 * 16 + 12 = 60.
  return ((eax >> 16) & 0xF) * 16 + ((eax >> 4) & 0xF);
}

uint32_t ProcessorInfo::family() const {
  if (basic.count() < 2) return 0;
  uint32_t eax = basic[1].eax;
  uint32_t baseFamily = (eax >> 8) & 0xF;
  if (isAmd) return baseFamily == 15 ? 15 + ((eax >> 20) & 0xFF) : baseFamily;
  return ((eax >> 20) & 0xFF) * 16 + baseFamily;
}

uint32_t ProcessorInfo::processorType() const {
  return basic.count() < 2 ? 0 : (basic[1].eax >> 12) & 0x3;
}

uint8_t ProcessorInfo::hasHyperThreading() {
  hasHyperThreading_ = 0;
  if (basic.count() >= 2) {
    bool intel = basic[0].ebx == 0x756E6547 && basic[0].edx == 0x49656E69 &&
                 basic[0].ecx == 0x6C65746E;
    if (intel || isAmd) hasHyperThreading_ = (basic[1].edx >> 28) & 1;
  }
  return hasHyperThreading_;
}

uint32_t ProcessorInfo::logicalPerPackage() {
  if (!hasHyperThreading()) return 1;
  return (basic[1].ebx >> 16) & 0xFF;
}

uint32_t ProcessorInfo::coresPerPackage() {
  if (!hasHyperThreading()) return 1;
  if (isAmd) {
    uint32_t ecx = extended.count() > 8 ? extended[8].ecx : 0;
    uint32_t s = (ecx >> 12) & 0xF;
    if (s) return 2u << s;
    return (ecx & 0xFF) + 1;
  }
  uint32_t eax = basic.count() > 4 ? basic[4].eax : 0;
  // A missing leaf 4 counts as eax 0 and gives one core; 0x1C000000 gives 7 + 1 = 8.
  return (eax >> 26) + 1;
}

bool ProcessorInfo::hyperThreadingActive() {
  if (!hasHyperThreading()) return false;
  uint32_t cores = coresPerPackage();
  return cores && logicalPerPackage() / cores > 1;
}

uint8_t ProcessorInfo::hyperThreadingState() { return hasHyperThreading() ? 0 : 255; }

uint8_t ProcessorInfo::simdLevel() {
  simdLevel_ = 0;
  if (basic.count() >= 2) {
    const CpuidLeaf& l = basic[1];
    // Tested from the highest level down, since each value is a mask that contains the lower ones
    // and the first match decides.
    if ((l.ecx >> 9) & 1) simdLevel_ = 15;
    else if (l.ecx & 1) simdLevel_ = 7;
    else if ((l.edx >> 26) & 1) simdLevel_ = 3;
    else if ((l.edx >> 25) & 1) simdLevel_ = 1;
  }
  return simdLevel_;
}

}  // namespace TlxTl
