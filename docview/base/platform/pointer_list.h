// qb: a growable array of pointers. It owns the array, never the objects
// pointed to. One thread at a time; growth throws std::bad_alloc.
#pragma once

#include <cstdint>

namespace qb {

class PointerList {
public:
    PointerList() = default;
    PointerList(const PointerList&) = delete;
    PointerList& operator=(const PointerList&) = delete;
    ~PointerList() { delete[] items_; }

    // Inserts at index (clamped to count); capacity grows 0 -> 2 -> doubling.
    void insertAt(uint32_t index, void* p);
    void append(void* p) { insertAt(count_, p); }
    // Caller keeps index < count.
    void removeAt(uint32_t index);
    // Removes the first element identical to p; false when absent.
    bool remove(const void* p);
    void* at(uint32_t index) const { return index < count_ ? items_[index] : nullptr; }
    uint32_t count() const { return count_; }
    uint32_t capacity() const { return capacity_; }

private:
    void** items_ = nullptr;
    uint32_t count_ = 0;
    uint32_t capacity_ = 0;
};

}  // namespace qb
