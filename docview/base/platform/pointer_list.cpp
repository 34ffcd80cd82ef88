// qb: pointer list growth and removal.
#include "base/platform/pointer_list.h"

#include <cstring>
#include <new>

namespace qb {

void PointerList::insertAt(uint32_t index, void* p) {
    if (index > count_) index = count_;
    if (count_ == capacity_) {
        if (capacity_ > 0x3FFFFFFFu) throw std::bad_alloc();
        uint32_t cap = capacity_ ? capacity_ * 2 : 2;
        void** grown = new void*[cap];
        if (count_) std::memcpy(grown, items_, count_ * sizeof(void*));
        delete[] items_;
        items_ = grown;
        capacity_ = cap;
    }
    std::memmove(items_ + index + 1, items_ + index, (count_ - index) * sizeof(void*));
    items_[index] = p;
    ++count_;
}

void PointerList::removeAt(uint32_t index) {
    if (index >= count_) return;
    std::memmove(items_ + index, items_ + index + 1, (count_ - index - 1) * sizeof(void*));
    --count_;
}

bool PointerList::remove(const void* p) {
    for (uint32_t i = 0; i < count_; ++i) {
        if (items_[i] == p) {
            removeAt(i);
            return true;
        }
    }
    return false;
}

}  // namespace qb
