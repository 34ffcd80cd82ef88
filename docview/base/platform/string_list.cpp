// qb: the counted string list.
#include "base/platform/string_list.h"

namespace qb {

StringList* StringList::create(const ovl::Vector& items) {
    StringList* l = new StringList(items);
    l->addRef();
    return l;
}

void StringList::addRef() { ++count_; }

void StringList::release() {
    if (--count_ == 0) delete this;
}

String StringList::item(uint32_t index) const { return String(items_.at(index)->toString()); }

}  // namespace qb
