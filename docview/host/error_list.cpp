/*
 * Collects distinct error texts, counts them by their first letter, and hands them out by index
 * through a remembered iterator.
 */
#include "host/error_list.h"

namespace pdfhost {

void ErrorList::release() {
    if (--refCount_ <= 0) delete this;
}

bool ErrorList::addError(const qb::String& text) {
    std::string key(text.bytes() != nullptr ? text.bytes() : "", text.length());
    if (entries_.count(key) != 0) return false;
    switch (key.empty() ? 0 : key[0]) {
        case 'F': ++fatal_; break;
        case 'W': ++warnings_; break;
        case 'E': ++errors_; break;
        default: break;
    }
    changed_ = true;
    entries_.insert(key);
    return true;
}

qb::String ErrorList::getError(uint32_t index) {
    if (index >= entries_.size()) return qb::String();
    // The iterator rests one past the entry last read, so a smaller index must restart. So must a
    // changed set: an insert can shift positions, and clear() invalidates the iterator.
    if (changed_ || cachedIndex_ > index) {
        cachedIndex_ = 0;
        cachedAt_ = entries_.begin();
    }
    while (cachedIndex_ < index) {
        ++cachedAt_;
        ++cachedIndex_;
    }
    const std::string& entry = *cachedAt_;
    ++cachedAt_;
    ++cachedIndex_;
    changed_ = false;
    return qb::String(entry.data(), entry.size());
}

void ErrorList::clear() {
    entries_.clear();
    warnings_ = errors_ = fatal_ = 0;
    changed_ = true;
}

}  // namespace pdfhost
