// qb: a counted list of texts over an ovl vector. Created with one reference
// (the caller's); release() deletes it at the last reference. One thread at a
// time.
#pragma once

#include <cstdint>

#include "base/platform/ref.h"
#include "base/value/vector.h"

namespace qb {

class StringList {
public:
    static StringList* create(const ovl::Vector& items);
    virtual ~StringList() = default;
    virtual void addRef();
    virtual void release();
    virtual uint32_t count() const { return items_.length(); }
    // The element as text ("null" for a null element); caller keeps index < count.
    virtual String item(uint32_t index) const;

private:
    explicit StringList(const ovl::Vector& items) : items_(items) {}
    uint32_t count_ = 0;
    ovl::Vector items_;
};

}  // namespace qb
